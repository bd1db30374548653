#pragma once
/// Vertical setting of a Japanese text into a rectangle of a picture: the largest font size at
/// which the columns fit, each cell rendered as its own transparent tile (brackets and long
/// marks turned, commas and full stops moved to the top-right corner, small kana moved up and
/// right, two-digit numbers set small side by side), the block centred in the rectangle.
#include <memory>
#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "typeset/freetype.h"
#include "typeset/vertical.h"

namespace typeset {

/// Row height and column width, as multiples of the font size.
inline constexpr double ROW_PITCH = 1.0;
inline constexpr double COL_PITCH = 1.13;
inline constexpr int FIT_SIZE_MAX = 64;
inline constexpr int FIT_SIZE_MIN = 9;
inline const cv::Vec3b DEFAULT_TEXT_COLOR = {20, 20, 20};

/// The range of sizes the automatic fit tries, largest first.
struct SizeLimits {
  int max = FIT_SIZE_MAX, min = FIT_SIZE_MIN;
  bool operator==(const SizeLimits&) const = default;
};
/// FIT_SIZE_MAX and FIT_SIZE_MIN suit pages up to PAGE_HEIGHT_FOR_LIMITS pixels tall; a taller
/// page scales both by its height over that (rounded to the nearest pixel), so lettering takes
/// the same share of a bubble on a 14000-pixel scan as on a 2000-pixel page.
inline constexpr int PAGE_HEIGHT_FOR_LIMITS = 2000;
SizeLimits size_limits_for_page(cv::Size page);

/// The chosen layout: size, columns, the face opened at that size, row height, column width.
struct Layout {
  int size = 0;
  Columns cols;
  std::shared_ptr<FontFace> font;  ///< opened at `size`; knows its file and face number
  double cell_h = 0, col_w = 0;
};

/// The largest size from size_max down to size_min at which at least one row fits box_h and
/// (unless allow_overflow) the columns fit box_w. The font is opened only for the accepted
/// size (base::ProcessingError when it cannot be). No result when no size is accepted.
std::optional<Layout> fit_layout(const std::vector<Cell>& cells, double box_w, double box_h,
                                 const std::string& font_path, int size_max = FIT_SIZE_MAX,
                                 int size_min = FIT_SIZE_MIN, double row_pitch = ROW_PITCH,
                                 double col_pitch = COL_PITCH, bool allow_overflow = false,
                                 int font_index = 0);

/// What draw_text_in_box set: font size, number of columns (empty ones included) and cells in
/// the longest column (a hanging comma or full stop included).
struct TextBoxResult {
  int size = 0, cols = 0, rows = 0;
};

/// Sets `text` vertically into `box` of an RGB (CV_8UC3) canvas, in place. A non-zero
/// `force_size` is used when a row of it fits the box's height and (unless allow_overflow)
/// its columns fit the width; otherwise the largest smaller size that fits is taken. `bold`
/// thickens every glyph by an outline of max(1, round(0.045 × size)) pixels; emphasised cells
/// (*…*) take `emph_color` when given. The automatic fit tries `limits` (a forced size may be
/// larger than limits.max). No result for an empty box, a blank text or a text that does not fit
/// even at limits.min. Throws base::ProcessingError when the font cannot be opened.
std::optional<TextBoxResult> draw_text_in_box(
    cv::Mat& canvas, cv::Rect box, const std::string& text, const std::string& font_path,
    std::optional<int> force_size = std::nullopt, bool allow_overflow = false,
    cv::Vec3b color = DEFAULT_TEXT_COLOR, int font_index = 0, bool bold = false,
    std::optional<cv::Vec3b> emph_color = std::nullopt, SizeLimits limits = {});

/// Side of a cell's tile for font size S: S + 2 × pad, pad = integer part of 0.6 × S.
inline int tile_side(int size) { return size + 2 * static_cast<int>(0.6 * size); }

/// One cell as a transparent RGBA tile (side tile_side(size), the cell the size×size square in
/// its middle), and the size. `font` must be set to `size`. A "tcy" cell uses a second face of
/// the same file at max(8, integer part of 0.62 × size). `stroke` > 0 adds an outline of that
/// many pixels in the text colour.
std::pair<cv::Mat, int> render_cell(const Cell& cell, const FontFace& font, int size,
                                    cv::Vec3b color = DEFAULT_TEXT_COLOR, int stroke = 0);

namespace detail {

/// Moves the ink of a tile to its place in vertical setting: TOPRIGHT_CHARS into the cell's
/// top-right corner (4 % of S in), SMALL_KANA 7 % of S right of and 6 % above the centre, any
/// other character centred by its ink. A tile without ink comes back unchanged.
cv::Mat anchor_glyph(const cv::Mat& tile, char32_t ch, int size, int tile_side);

}  // namespace detail
}  // namespace typeset
