#pragma once
/// Title and closing cards: a plain frame in one of three styles with the card's text set large
/// in the middle (horizontally, or vertically with the typesetting library), a short coral
/// accent bar, and optionally a QR code for a URL in the lower third. The card is a full-frame
/// Page, held and turned like a manga page.
#include <map>
#include <memory>
#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/constants.h"
#include "engine/page.h"
#include "typeset/freetype.h"

namespace engine {

/// Background and text colour (RGB) of a card style.
struct CardColours {
  cv::Vec3b bg, fg;
};

/// The colours of a card style.
CardColours card_colours(CardStyle style);

/// A W×H card. `size_pct` > 0 sets the text size as a percentage of H (0: the largest size
/// that fits); `vertical` sets the text in columns when a font is available; a non-blank
/// `qr_url` adds a QR code below the text. The background is a plain W×H picture of the
/// style's colour, the body the card, the box the whole frame. Every failure degrades the card
/// (no code, horizontal setting, no text, a built-in Latin font) instead of failing, except a
/// font file that exists but cannot be opened for vertical setting (base::ProcessingError).
Page make_card_page(const std::string& text, int W, int H, CardStyle style = CardStyle::Black,
                    const std::string& font_path = "", int font_index = 0, double size_pct = 0,
                    bool vertical = false, const std::string& qr_url = "");

/// Text shrunk to fit (below the automatic size's floor, or below a size given) is still
/// readable down to this share of the card's height (38 pixels on a 1920-pixel frame, about
/// the size of a phone's small print when the video fills the screen).
inline constexpr double CARD_READABLE_SHARE = 0.02;

/// What a text card's setting comes to: its size in pixels, the size a given percentage asked
/// for when it had to be reduced so that the text fits (0 otherwise), whether it was shrunk
/// below CARD_READABLE_SHARE of the card's height, and whether it does not fit even at the
/// smallest size (part of it is cut off at the frame's edges, or a vertical text is left out).
struct CardTextFit {
  int size = 0;
  int reduced_from = 0;
  bool unreadable = false;
  bool cut = false;
};
CardTextFit card_text_fit(const std::string& text, int W, int H, const std::string& font_path = "",
                          int font_index = 0, double size_pct = 0, bool vertical = false,
                          const std::string& qr_url = "");

/// The characters of `text` that the font (the given one when it exists, else the card's
/// default) cannot draw and no installed fallback font has either (those come out as boxes):
/// each once, in code point order, white space never. Empty when all can
/// be drawn or the font cannot be examined. Character maps are cached for the life of the
/// process; safe to call from several threads.
std::string missing_glyphs(const std::string& text, const std::string& font_path = "",
                           int font_index = 0);

/// True when vertical setting is available (it is compiled in).
bool can_vertical();

/// The QR code (level M) of `url` as an RGB picture: black modules on white with a 4-module
/// quiet zone, each module a whole number of pixels, at most `size` wide unless even one pixel
/// a module exceeds it. Throws base::ProcessingError when no code can be made (too long).
cv::Mat make_qr_tile(const std::string& url, int size);

namespace detail {

/// Accent colour of the bar, in every style.
inline const cv::Vec3b ACCENT(255, 93, 74);

/// The card renderer's own fonts, in order: the application's (design, then shipped), then
/// well-known Japanese fonts of macOS and Windows.
std::vector<std::string> font_candidates();
/// The first existing candidate; else the typesetting's discovery (its candidates, then
/// fontconfig); else "".
std::string first_font_path();

/// A font for horizontal card text: an outline face, or (when no Japanese font can be opened)
/// OpenCV's Hershey font, which draws ASCII only. Not for use by two threads at once.
class CardFont {
 public:
  explicit CardFont(std::unique_ptr<typeset::FontFace> face, int size);
  /// The built-in fallback.
  explicit CardFont(int size);
  void set_size(int size);
  int size() const { return size_; }
  bool is_builtin() const { return !face_; }
  const typeset::FontFace* face() const { return face_.get(); }
  /// Advance width of the text in pixels.
  double advance(std::u32string_view text) const;
  /// Draws the text with its ascender line's left end at (x, top).
  void draw(cv::Mat& rgb, std::u32string_view text, double x, double top, cv::Vec3b color) const;

 private:
  std::unique_ptr<typeset::FontFace> face_;
  int size_ = 0;
  mutable std::unordered_map<char32_t, double> advances_;  // at size_
};

/// Opens the caller's font (with its face number), else each existing candidate (face 0), else
/// the discovered fonts; a file that fails to open is passed over. Without any, the built-in
/// Latin font.
CardFont load_font(int size, const std::string& path = "", int index = 0);

/// One line broken into lines no wider than `maxw`, with the fewest lines of greedy breaking but
/// balanced lengths. Breaks fall between any two characters that the Japanese line-breaking
/// rules allow to part (no line begins with 、。」ー… and the like, none ends with an opening
/// bracket); a comma or full stop may hang past `maxw` at a line's end.
std::vector<std::u32string> wrap(const std::u32string& line, const CardFont& font, double maxw);

/// Horizontal text is kept within this share of the text area's height, and is never set
/// smaller than CARD_MIN_SIZE pixels.
inline constexpr double CARD_TEXT_HEIGHT = 0.84;
inline constexpr int CARD_MIN_SIZE = 8;

/// What the horizontal setting chose: font size and the lines drawn, and the size asked for
/// when a given size had to be reduced for the text to fit (0 otherwise).
struct HorizontalText {
  int size = 0;
  std::vector<std::u32string> lines;
  int reduced_from = 0;
  bool shrunk = false;  ///< set smaller than the automatic floor or the size given
  bool cut = false;     ///< taller or wider than the area even at CARD_MIN_SIZE
};
HorizontalText card_horizontal(cv::Mat& img, const std::string& text, int W, int H, cv::Vec3b fg,
                               const std::string& font_path, int font_index, double size_pct);
/// Vertical setting; false when no font is available (the caller then sets it horizontally).
/// `fit`, when given, learns the size, whether the size is smaller than asked (the automatic 7 %
/// or the size given) and whether the text is cut (wider than the area at a size given, or not
/// set at all).
bool card_vertical(cv::Mat& img, const std::string& text, int W, int H, cv::Vec3b fg,
                   const std::string& font_path, int font_index, double size_pct,
                   HorizontalText* fit = nullptr);

/// A filled rectangle with both corners included, corners at their integer parts, clipped.
void fill_rect(cv::Mat& img, double x0, double y0, double x1, double y1, cv::Vec3b color);

}  // namespace detail
}  // namespace engine
