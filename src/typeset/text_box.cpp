#include "typeset/text_box.h"

#include <algorithm>
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "base/numeric.h"
#include "base/text.h"

namespace typeset {
namespace {

// The smaller face of two-digit cells. Re-opened only when the file, face or size changes; one
// per thread, since a face must not be used by two threads at once.
const FontFace& tcy_face(const FontFace& font, int size) {
  thread_local std::unique_ptr<FontFace> cached;
  if (!cached || cached->path() != font.path() || cached->index() != font.index() ||
      cached->size() != size) {
    cached.reset();
    auto f = std::make_unique<FontFace>(font.path(), font.index());
    f->set_size(size);
    cached = std::move(f);
  }
  return *cached;
}

// Draws the text into the alpha plane so that its reported box is centred in the tile; colour
// glyphs (emoji from a fallback font) come back with their places in the tile.
std::vector<ColourGlyph> draw_centred(cv::Mat& alpha, const FontFace& face,
                                      std::u32string_view text, int stroke) {
  TextImage img = face.render(text, stroke);
  const double t = alpha.cols;
  const GlyphBox& b = img.box;
  const int x = static_cast<int>(base::iround(t / 2 - b.width() / 2.0 - b.left));
  const int y = static_cast<int>(base::iround(t / 2 - b.height() / 2.0 - b.top));
  if (!img.coverage.empty()) add_coverage(alpha, img.coverage, cv::Point(x, y) + img.offset);
  for (ColourGlyph& g : img.colour) g.at += cv::Point(x, y);
  return std::move(img.colour);
}

// The tile in the text colour through the alpha plane, with any colour glyphs laid over it.
cv::Mat make_tile(const cv::Mat& alpha, cv::Vec3b color,
                  const std::vector<ColourGlyph>& colour = {}) {
  cv::Mat tile(alpha.size(), CV_8UC4, cv::Scalar(color[0], color[1], color[2], 0));
  const int from_to[] = {0, 3};
  cv::mixChannels(&alpha, 1, &tile, 1, from_to, 1);
  for (const ColourGlyph& g : colour) {
    const cv::Rect r = cv::Rect(g.at, g.rgba.size()) & cv::Rect(0, 0, tile.cols, tile.rows);
    for (int y = r.y; y < r.y + r.height; ++y) {
      cv::Vec4b* d = tile.ptr<cv::Vec4b>(y);
      const cv::Vec4b* s = g.rgba.ptr<cv::Vec4b>(y - g.at.y);
      for (int x = r.x; x < r.x + r.width; ++x) {
        const cv::Vec4b& p = s[x - g.at.x];
        const int sa = p[3], da = d[x][3];
        if (sa == 0) continue;
        // "over" with straight alpha
        const int oa = sa + da * (255 - sa) / 255;
        for (int k = 0; k < 3; ++k)
          d[x][k] = static_cast<uint8_t>((p[k] * sa + d[x][k] * da * (255 - sa) / 255) / oa);
        d[x][3] = static_cast<uint8_t>(oa);
      }
    }
  }
  return tile;
}

}  // namespace

SizeLimits size_limits_for_page(cv::Size page) {
  if (page.height <= PAGE_HEIGHT_FOR_LIMITS) return {};
  const double k = static_cast<double>(page.height) / PAGE_HEIGHT_FOR_LIMITS;
  return {static_cast<int>(base::iround(FIT_SIZE_MAX * k)),
          static_cast<int>(base::iround(FIT_SIZE_MIN * k))};
}

std::optional<Layout> fit_layout(const std::vector<Cell>& cells, double box_w, double box_h,
                                 const std::string& font_path, int size_max, int size_min,
                                 double row_pitch, double col_pitch, bool allow_overflow,
                                 int font_index) {
  for (int size = size_max; size >= size_min && size >= 1; --size) {
    const double cell_h = size * row_pitch, col_w = size * col_pitch;
    const double rows = std::floor(box_h / cell_h);
    if (!(rows >= 1)) continue;
    auto cols = wrap_cells(cells, static_cast<int>(std::min(rows, 1e6)));
    if (!cols) continue;
    if (!allow_overflow && !(static_cast<double>(cols->size()) * col_w <= box_w)) continue;
    auto font = std::make_shared<FontFace>(font_path, font_index);
    font->set_size(size);
    return Layout{size, std::move(*cols), std::move(font), cell_h, col_w};
  }
  return std::nullopt;
}

std::pair<cv::Mat, int> render_cell(const Cell& cell, const FontFace& font, int size,
                                    cv::Vec3b color, int stroke) {
  const int s = size;
  const int t = tile_side(s);
  stroke = std::max(0, stroke);
  cv::Mat alpha = cv::Mat::zeros(t, t, CV_8UC1);

  if (cell.kind == CellKind::Tcy) {
    const int small = std::max(8, static_cast<int>(0.62 * s));
    draw_centred(alpha, tcy_face(font, small), cell.text, stroke);
    return {make_tile(alpha, color), s};
  }
  const std::vector<ColourGlyph> colour = draw_centred(alpha, font, cell.text, stroke);
  cv::Mat tile = make_tile(alpha, color, colour);
  if (cell.text.size() != 1) return {tile, s};
  const char32_t ch = cell.text[0];
  if (in_set(ROTATE_CHARS, ch)) cv::rotate(tile, tile, cv::ROTATE_90_CLOCKWISE);
  if (in_set(BAR_CHARS, ch) || in_set(TOPRIGHT_CHARS, ch) || in_set(SMALL_KANA, ch))
    tile = detail::anchor_glyph(tile, ch, s, t);
  return {tile, s};
}

namespace detail {

cv::Mat anchor_glyph(const cv::Mat& tile, char32_t ch, int size, int tile_side) {
  cv::Mat alpha;
  cv::extractChannel(tile, alpha, 3);
  const cv::Rect ink = cv::boundingRect(alpha);
  if (ink.empty()) return tile;
  const double s = size, t = tile_side;
  const double iw = ink.width, ih = ink.height;
  double x, y;
  if (in_set(TOPRIGHT_CHARS, ch)) {
    const double m = 0.04 * s;
    x = (t / 2 + s / 2) - m - iw;
    y = (t / 2 - s / 2) + m;
  } else if (in_set(SMALL_KANA, ch)) {
    x = t / 2 + 0.07 * s - iw / 2;
    y = t / 2 - 0.06 * s - ih / 2;
  } else {
    x = t / 2 - iw / 2;
    y = t / 2 - ih / 2;
  }
  const int dx = static_cast<int>(base::iround(x - ink.x));
  const int dy = static_cast<int>(base::iround(y - ink.y));
  if (dx == 0 && dy == 0) return tile;
  cv::Mat out(tile.size(), tile.type(), cv::Scalar::all(0));
  const cv::Rect src =
      cv::Rect(0, 0, tile.cols, tile.rows) & cv::Rect(-dx, -dy, tile.cols, tile.rows);
  if (!src.empty()) tile(src).copyTo(out(src + cv::Point(dx, dy)));
  return out;
}

}  // namespace detail

std::optional<TextBoxResult> draw_text_in_box(cv::Mat& canvas, cv::Rect box,
                                              const std::string& text, const std::string& font_path,
                                              std::optional<int> force_size, bool allow_overflow,
                                              cv::Vec3b color, int font_index, bool bold,
                                              std::optional<cv::Vec3b> emph_color,
                                              SizeLimits limits) {
  if (box.width <= 0 || box.height <= 0 || base::is_blank(text)) return std::nullopt;
  const std::vector<Cell> cells = build_cells(text);
  const double bw = box.width, bh = box.height;

  std::optional<Layout> layout;
  if (force_size && *force_size != 0) {
    const int n = *force_size;
    layout = fit_layout(cells, bw, bh, font_path, n, n, ROW_PITCH, COL_PITCH, allow_overflow,
                        font_index);
    if (!layout)
      layout = fit_layout(cells, bw, bh, font_path, n, limits.min, ROW_PITCH, COL_PITCH, false,
                          font_index);
  }
  if (!layout)
    layout = fit_layout(cells, bw, bh, font_path, limits.max, limits.min, ROW_PITCH, COL_PITCH,
                        false, font_index);
  if (!layout) return std::nullopt;

  const int size = layout->size;
  const int stroke = bold ? std::max<int>(1, static_cast<int>(base::iround(0.045 * size))) : 0;
  size_t rows = 0;
  for (const Column& c : layout->cols) rows = std::max(rows, c.size());
  if (rows == 0) return std::nullopt;

  const double ncols = static_cast<double>(layout->cols.size());
  const double block_w = ncols * layout->col_w,
               block_h = static_cast<double>(rows) * layout->cell_h;
  const double ox = box.x + (bw - block_w) / 2, oy = box.y + (bh - block_h) / 2;
  for (size_t ci = 0; ci < layout->cols.size(); ++ci) {
    const double cx =
        ox + block_w - static_cast<double>(ci + 1) * layout->col_w + layout->col_w / 2;
    const Column& col = layout->cols[ci];
    for (size_t ri = 0; ri < col.size(); ++ri) {
      const double cy = oy + static_cast<double>(ri) * layout->cell_h + layout->cell_h / 2;
      const Cell& cell = col[ri];
      const cv::Vec3b c = (emph_color && cell.emph) ? *emph_color : color;
      auto [tile, s] = render_cell(cell, *layout->font, size, c, stroke);
      (void)s;
      const cv::Point at(static_cast<int>(base::iround(cx - tile.cols / 2.0)),
                         static_cast<int>(base::iround(cy - tile.rows / 2.0)));
      blend_rgba(canvas, tile, at);
    }
  }
  return TextBoxResult{size, static_cast<int>(layout->cols.size()), static_cast<int>(rows)};
}

}  // namespace typeset
