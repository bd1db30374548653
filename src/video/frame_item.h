#pragma once
/// What is shown on screen in turn, as data without pixels: the frame assembler draws it, the
/// window lists it.
#include <string>

#include "video/options.h"
#include "video/sources.h"

namespace video {

/// One thing shown on screen in turn: a page, a text card or an image card.
struct FrameItem {
  enum class Kind { Page, Card, CardImage };
  Kind kind = Kind::Page;
  PageSource page;    ///< Page
  std::string text;   ///< Card
  std::string url;    ///< Card: the QR code's address
  std::string image;  ///< CardImage
  bool operator==(const FrameItem&) const = default;
};

/// The item of a card that takes part (an image card, or a text card with its QR address).
FrameItem card_item(const CardSettings& card);

}  // namespace video
