#pragma once
/// The text values the engine shares with the job options, the command line and the settings
/// file: reading direction, background mode and page-turn style.

namespace engine {

/// Right-to-left book (manga): spine at the right edge, the turning page travels rightwards.
inline constexpr const char* DIR_RTL = "rtl";
/// Left-to-right book: spine at the left edge, the turning page travels leftwards.
inline constexpr const char* DIR_LTR = "ltr";

/// Blurred, darkened enlargement of the page behind it.
inline constexpr const char* BG_BLUR = "blur";
/// Plain black (0, 0, 0).
inline constexpr const char* BG_BLACK = "black";
/// Plain white (255, 255, 255).
inline constexpr const char* BG_WHITE = "white";

/// Page curl: the page rolls over a paper cylinder.
inline constexpr const char* STYLE_CURL = "curl";
/// Door flip: the page swings about the spine (the light style).
inline constexpr const char* STYLE_DOOR = "door";

}  // namespace engine
