/*
 * Builds the key that says whether two prepared items would be the same picture, and stamps the
 * file an item reads by its modification time and size so that a kept item can be checked for a
 * save since.
 */
#include "preview/item_key.h"

#include <filesystem>
#include <system_error>
#include <variant>

#include "video/mode_text.h"
#include "video/platform.h"

namespace preview {

using video::FrameItem;

// Each kind fills payload; only text cards fill look, so a change to the card options leaves the
// keys of pages and image cards equal.
ItemKey item_key(const FrameItem& item, int W, int H, const video::Options& o) {
  ItemKey key;
  key.kind = int(item.kind);
  key.width = W;
  key.height = H;
  switch (item.kind) {
    case FrameItem::Kind::Page:
      // The full path, not the PDF's file name alone: two books of one name in two folders
      // are two different books.
      if (const auto* pdf = std::get_if<video::PdfSrc>(&item.page))
        key.payload = pdf->pdf + "#" + std::to_string(pdf->index + 1);
      else
        key.payload = std::get<std::string>(item.page);
      break;
    case FrameItem::Kind::Card:
      // The '\0' separators keep fields apart: text "ab" with address "c" differs from "a" with
      // "bc".
      key.payload = item.text + '\0' + item.url;
      key.look = std::string(video::mode_text(o.card_style)) + '\0' + o.card_font + '\0' +
                 std::to_string(o.card_font_index) + '\0' + std::to_string(o.card_size) + '\0' +
                 (o.card_vertical ? "v" : "h");
      break;
    case FrameItem::Kind::CardImage:
      key.payload = item.image;
      break;
  }
  const cv::Rect area = video::layout_area(o, {W, H});
  key.place = video::mode_text(o.bg_mode);
  // The area is added only when it is not the whole W×H frame, so a full-frame layout keys on the
  // background alone.
  if (area != cv::Rect(0, 0, W, H))
    key.place += '\0' + std::to_string(area.x) + ',' + std::to_string(area.y) + ',' +
                 std::to_string(area.width) + ',' + std::to_string(area.height);
  return key;
}

namespace {

FileStamp stamp_of(const std::string& path) {
  // Starts as the not-found stamp (0, -1); the error_code overloads report a missing or unreadable
  // file instead of throwing, so a file that vanishes stops matching its earlier stamp.
  FileStamp s{path, 0, -1};
  if (path.empty()) return s;
  std::error_code ec;
  const auto modified = std::filesystem::last_write_time(path, ec);
  if (ec) return s;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return s;
  s.modified = int64_t(modified.time_since_epoch().count());
  s.size = int64_t(size);
  return s;
}

}  // namespace

FileStamp file_stamp(const FrameItem& item) {
  switch (item.kind) {
    case FrameItem::Kind::Page:
      if (const auto* pdf = std::get_if<video::PdfSrc>(&item.page)) return stamp_of(pdf->pdf);
      return stamp_of(std::get<std::string>(item.page));
    case FrameItem::Kind::CardImage:
      return stamp_of(item.image);
    case FrameItem::Kind::Card:
      break;
  }
  return {};
}

// An empty path is a text card's stamp; any other is stamped again and compared in path, time and
// size.
bool unchanged(const FileStamp& stamp) {
  return stamp.path.empty() || stamp_of(stamp.path) == stamp;
}

}  // namespace preview
