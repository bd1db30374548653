#pragma once
/// The modes of the engine. Pages, cards and the phone frame take them typed; the job's
/// options convert them to and from the texts that the command line and the settings file
/// carry (video/mode_text.h).

namespace engine {

/// The reading direction of the book.
enum class Direction {
  Rtl,  ///< right-to-left (manga): spine at the right edge, the turning page travels rightwards
  Ltr,  ///< left-to-right: spine at the left edge, the turning page travels leftwards
};

/// What fills the frame around a page.
enum class Background {
  Blur,   ///< blurred, darkened enlargement of the page behind it
  Black,  ///< plain black (0, 0, 0)
  White,  ///< plain white (255, 255, 255)
};

/// How a page turns to the next.
enum class TurnStyle {
  Curl,  ///< the page rolls over a paper cylinder
  Door,  ///< the page swings about the spine (the light style)
};

/// The colour scheme of a title or closing card.
enum class CardStyle { Black, Navy, White };

/// The colour around the phone's body.
enum class PhoneOutside { White, Black };

}  // namespace engine
