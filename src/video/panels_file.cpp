/*
 * Reads, checks, formats and writes the file of panel boxes per page label. read_panels_file loads
 * the text under a size cap and parses it as JSON while a callback drops anything nested past
 * MAX_DEPTH. It then checks the version and the page count and hands each page object to
 * read_entry, which throws an InputError naming the page at its first fault. panels_file_text
 * builds the text by hand, one page a line, and write_new_panels_file writes it atomically only
 * where nothing exists yet. panels_file_beside picks that path for a PDF or an image source.
 */
#include "video/panels_file.h"

#include <nlohmann/json.hpp>
#include <sstream>

#include "base/error.h"
#include "base/files.h"
#include "base/text.h"
#include "base/text_file.h"

namespace video {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

/// Objects and arrays of the format: the file, "pages", a page, "panels", a box.
constexpr int MAX_DEPTH = 5;
/// Page sides a file may name: the largest picture the tools decode.
constexpr int64_t MAX_SIDE = 1 << 16;

std::string where(const fs::path& path) { return path.string(); }

base::InputError bad_file(const fs::path& path, const std::string& what) {
  return base::InputError("枠のファイルの形が正しくありません（" + what + "）: " + where(path));
}

base::InputError bad_page(const fs::path& path, const std::string& label, const std::string& what) {
  return base::InputError("枠のファイルの「" + label + "」" + what + ": " + where(path));
}

/// A whole number in [lo, hi]; NaN and fractions are not.
bool whole_in(const json& v, int64_t lo, int64_t hi, int64_t& out) {
  // nlohmann keeps large positive numbers as unsigned, so they are compared as uint64 before the
  // cast; a value above INT64_MAX would otherwise wrap negative and pass a negative lower bound.
  // Floats fail both type tests, so 2.0 is refused.
  if (v.is_number_unsigned()) {
    if (v.get<uint64_t>() > static_cast<uint64_t>(hi)) return false;
    out = static_cast<int64_t>(v.get<uint64_t>());
    // With lo = 1, an unsigned 0 is stored but still refused here.
    return out >= lo;
  }
  if (!v.is_number_integer()) return false;
  out = v.get<int64_t>();
  return out >= lo && out <= hi;
}

PanelsEntry read_entry(const fs::path& path, const std::string& label, const json& page) {
  if (!page.is_object())
    throw bad_page(path, label, "は {\"size\": [幅, 高さ], \"panels\": [...]} の形にしてください");
  PanelsEntry e;
  const auto size = page.find("size");
  int64_t w = 0, h = 0;
  // Both sides must be whole numbers in 1..65536, so the int casts below cannot lose anything;
  // [1200, 1800] gives w = 1200, h = 1800.
  if (size == page.end() || !size->is_array() || size->size() != 2 ||
      !whole_in((*size)[0], 1, MAX_SIDE, w) || !whole_in((*size)[1], 1, MAX_SIDE, h))
    throw bad_page(path, label, "の \"size\" は [幅, 高さ]（1 以上の整数）にしてください");
  e.size = {static_cast<int>(w), static_cast<int>(h)};
  const auto panels = page.find("panels");
  if (panels == page.end() || !panels->is_array())
    throw bad_page(path, label,
                   "の \"panels\" は [[x, y, 幅, 高さ], …] にしてください（全体を見せるなら []）");
  // The count is checked before the loop, so an oversized list is refused without reading its
  // boxes.
  if (panels->size() > MAX_PANELS_PER_PAGE)
    throw bad_page(path, label,
                   "の枠が多すぎます（" + std::to_string(panels->size()) + " 個。1ページ " +
                       std::to_string(MAX_PANELS_PER_PAGE) + " 個まで）");
  for (size_t k = 0; k < panels->size(); ++k) {
    const json& box = (*panels)[k];
    const std::string nth = "の " + std::to_string(k + 1) + " 番目の枠";
    int64_t v[4] = {0, 0, 0, 0};
    if (!box.is_array() || box.size() != 4)
      throw bad_page(path, label, nth + "は [x, y, 幅, 高さ] の4つの整数にしてください");
    for (int i = 0; i < 4; ++i)
      if (!whole_in(box[i], -MAX_SIDE, MAX_SIDE, v[i]))
        throw bad_page(path, label, nth + "は [x, y, 幅, 高さ] の4つの整数にしてください");
    if (v[2] <= 0 || v[3] <= 0) throw bad_page(path, label, nth + "の幅か高さが 0 以下です");
    // The right and bottom edges may equal the page side: on a page 1200 wide, x = 1000 with width
    // 200 passes, but width 201 is refused.
    if (v[0] < 0 || v[1] < 0 || v[0] + v[2] > w || v[1] + v[3] > h)
      throw bad_page(path, label,
                     nth + "がページ（" + std::to_string(w) + "×" + std::to_string(h) +
                         "）からはみ出しています");
    // Boxes are kept in the file's order; nothing sorts them, so the file decides the reading
    // order.
    e.panels.emplace_back(static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
                          static_cast<int>(v[3]));
  }
  return e;
}

}  // namespace

PanelsFile read_panels_file(const fs::path& path) {
  std::string text;
  try {
    // read_text_file enforces the byte cap; its error is wrapped so the message names the panels
    // file and keeps the reader's reason on the next line.
    text = base::read_text_file(path, MAX_PANELS_FILE_BYTES).text;
  } catch (const base::UserError& e) {
    throw base::InputError("枠のファイルを読めません: " + where(path) + "\n" + e.what());
  }
  // Values nested deeper than the format are dropped as they are read (so that a file of
  // brackets costs nothing), and the file is refused.
  bool too_deep = false;
  // Returning false makes the parser discard that value. too_deep records the discard, so the file
  // is refused instead of being read with parts silently missing.
  const json::parser_callback_t depth_check = [&](int depth, json::parse_event_t, json&) {
    if (depth > MAX_DEPTH) too_deep = true;
    return depth <= MAX_DEPTH;
  };
  json doc;
  try {
    doc = json::parse(text, depth_check);
  } catch (const json::parse_error& e) {
    throw base::InputError("枠のファイルを JSON として読めません: " + where(path) + "\n" +
                           base::json_syntax_error(text, e.byte));
  } catch (const json::exception&) {
    throw base::InputError("枠のファイルを JSON として読めません: " + where(path) +
                           "\n読めない数があります（大きすぎる数など）");
  }
  // This is tested before the shape checks, because the dropped values would otherwise make the
  // document look merely incomplete.
  if (too_deep) throw bad_file(path, "入れ子が深すぎます");
  if (!doc.is_object()) throw bad_file(path, "{\"version\": 1, \"pages\": {…}} の形ではありません");
  const auto version = doc.find("version");
  // Only an integer equal to PANELS_FILE_VERSION passes; a float such as 1.0 fails
  // is_number_integer.
  if (version == doc.end() || !version->is_number_integer() ||
      version->get<int64_t>() != PANELS_FILE_VERSION)
    throw bad_file(path, "\"version\" が 1 ではありません");
  const auto pages = doc.find("pages");
  if (pages == doc.end() || !pages->is_object())
    throw bad_file(path, "\"pages\" がページ名ごとの {…} ではありません");
  if (pages->size() > MAX_PANELS_FILE_PAGES) throw bad_file(path, "ページが多すぎます");
  PanelsFile file;
  for (const auto& [label, page] : pages->items()) file[label] = read_entry(path, label, page);
  return file;
}

std::string panels_file_text(const PanelsFile& file) {
  // One page a line, so that a person can correct it in a text editor.
  std::ostringstream out;
  out << "{\"version\": " << PANELS_FILE_VERSION << ", \"pages\": {";
  bool first = true;
  for (const auto& [label, e] : file) {
    // The label goes through json's dump so that quotes or backslashes in it still give valid
    // JSON.
    out << (first ? "\n  " : ",\n  ") << json(label).dump() << ": {\"size\": [" << e.size.width
        << ", " << e.size.height << "], \"panels\": [";
    for (size_t k = 0; k < e.panels.size(); ++k) {
      const cv::Rect& b = e.panels[k];
      out << (k ? ", " : "") << "[" << b.x << ", " << b.y << ", " << b.width << ", " << b.height
          << "]";
    }
    // "auto" and "confidence" are written for the user only: read_entry never reads them and
    // PanelsEntry's == ignores them.
    out << "], \"auto\": " << (e.found ? "true" : "false");
    if (e.found) out << ", \"confidence\": " << json(e.confidence).dump();
    out << "}";
    first = false;
  }
  // With no pages the text is {"version": 1, "pages": {}} on one line; otherwise the closing
  // braces get their own line.
  out << (first ? "}}\n" : "\n}}\n");
  return out.str();
}

void write_new_panels_file(const fs::path& path, const PanelsFile& file) {
  std::error_code ec;
  // symlink_status is used so that a link counts as present even when its target is missing, and
  // is never followed.
  if (fs::exists(fs::symlink_status(path, ec)))
    throw base::InputError(
        "枠のファイルがもうあります（直した内容を消さないよう、上書きしません。別の名前を指定するか"
        "、"
        "今のファイルを動かしてください）: " +
        where(path));
  try {
    // A failed write is a ProcessingError, not an InputError, and names the path with the writer's
    // reason.
    base::write_file_atomic(path, panels_file_text(file));
  } catch (const base::UserError& e) {
    throw base::ProcessingError("枠のファイルを書けません: " + where(path) + "\n" + e.what());
  }
}

fs::path panels_file_beside(const PageSource& src) {
  // /x/book.pdf gives /x/book.vemi_drak_panels.json; otherwise the source holds a page image's
  // path and the file goes into that image's folder.
  if (const auto* pdf = std::get_if<PdfSrc>(&src)) {
    const fs::path p(pdf->pdf);
    return p.parent_path() / (p.stem().string() + "." + PANELS_FILE_NAME);
  }
  return fs::path(std::get<std::string>(src)).parent_path() / PANELS_FILE_NAME;
}

}  // namespace video
