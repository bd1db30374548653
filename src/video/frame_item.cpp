/*
 * Builds the item for an intro or outro card: an image card carries only its image path, any other
 * kind its text and QR address.
 */
#include "video/frame_item.h"

namespace video {

FrameItem card_item(const CardSettings& card) {
  FrameItem it;
  if (card.kind == CardKind::Image) {
    it.kind = FrameItem::Kind::CardImage;
    it.image = card.image;
  } else {
    it.kind = FrameItem::Kind::Card;
    it.text = card.text;
    it.url = card.url;
  }
  return it;
}

}  // namespace video
