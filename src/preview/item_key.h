#pragma once
/// What a prepared item is and how it was prepared: the inputs of video::prepare_item that shape
/// its picture, so that a prepared item can be kept across changes that leave them alone
/// (timing, turns, zoom, sound). Display-free; any thread.
#include <compare>
#include <cstdint>
#include <string>

#include "video/frame_item.h"
#include "video/options.h"

namespace preview {

/// Two items of one key are prepared to the same picture: the item (kind and what it shows:
/// page file or PDF page, card text and QR address, card picture), the size it is prepared at,
/// the background and the area it is laid in, and for a text card the cards' look.
struct ItemKey {
  int kind = 0;
  std::string payload;
  int width = 0, height = 0;
  std::string place;  ///< background, and the layout area when it is not the whole frame
  std::string look;   ///< text cards: style, font, face, size, direction
  auto operator<=>(const ItemKey&) const = default;
};

/// The key of `item` prepared at W×H with the options' look.
ItemKey item_key(const video::FrameItem& item, int W, int H, const video::Options& o);

/// The file an item is read from (page file, PDF, card picture) as it was when looked at: a
/// prepared item is stale once its file has been saved again. A text card reads no file.
struct FileStamp {
  std::string path;      ///< "" for a text card
  int64_t modified = 0;  ///< file time in the clock's ticks (0: not found)
  int64_t size = -1;
  bool operator==(const FileStamp&) const = default;
};

/// The stamp of the file `item` is read from, now. Never throws.
FileStamp file_stamp(const video::FrameItem& item);
/// Whether the file of `stamp` is as it was (always true for a text card). Never throws.
bool unchanged(const FileStamp& stamp);

}  // namespace preview
