#include "engine/page.h"

#include <algorithm>
#include <array>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "base/error.h"
#include "base/image_io.h"
#include "base/numeric.h"
#include "engine/constants.h"
#include "engine/kernel.h"
#include "engine/resample.h"

namespace engine {
namespace {

// Standard deviation of the background blur, in pixels of the eighth-size picture.
constexpr double BLUR_SIGMA = 6.0;
// Brightness left to the blurred background.
constexpr double BG_DARKEN = 0.55;

void check_frame(int W, int H) {
  if (W <= 0 || H <= 0) throw base::ProcessingError("フレームの大きさが不正です。");
}

cv::Mat plain(int W, int H, uint8_t v) { return cv::Mat(H, W, CV_8UC3, cv::Scalar::all(v)); }

// RGB background and body, the body of its box's size wholly inside the frame.
bool well_formed(const Page& p) {
  return p.bg.type() == CV_8UC3 && p.body.type() == CV_8UC3 && p.body.size() == p.box.size() &&
         (p.box & cv::Rect(0, 0, p.bg.cols, p.bg.rows)) == p.box;
}

// The integer part of v × 0.55 (255 becomes 140) as a multiply and a shift, which vectorise
// where a table lookup does not; equal for every byte value.
constexpr int darkened(int v) { return (v * 36045) >> 16; }
constexpr bool darkened_exact() {
  for (int v = 0; v < 256; ++v) {
    if (darkened(v) != static_cast<int>(v * BG_DARKEN)) return false;
  }
  return true;
}
static_assert(darkened_exact());

ENGINE_KERNEL void darken_bytes(uint8_t* __restrict p, size_t n) {
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(darkened(p[i]));
}

void darken(cv::Mat& img) {
  const size_t row = img.cols * img.elemSize();
  for (int y = 0; y < img.rows; ++y) darken_bytes(img.ptr<uint8_t>(y), row);
}

// Frame rows [y0, y0 + out.rows) of the background into `out` everywhere but the box, which is
// left as it is: what the body will cover is not copied.
void background_around(const cv::Mat& bg, const cv::Rect& box, int y0, cv::Mat& out) {
  const size_t row = 3 * static_cast<size_t>(bg.cols), left = 3 * static_cast<size_t>(box.x),
               width = 3 * static_cast<size_t>(box.width);
  for (int y = y0; y < y0 + out.rows; ++y) {
    const uint8_t* s = bg.ptr<uint8_t>(y);
    uint8_t* d = out.ptr<uint8_t>(y - y0);
    if (y < box.y || y >= box.y + box.height) {
      std::copy_n(s, row, d);
      continue;
    }
    std::copy_n(s, left, d);
    std::copy_n(s + left + width, row - left - width, d + left + width);
  }
}

// The frame rows of `box` that lie in [y0, y0 + rows): [first, end).
struct RowSpan {
  int first = 0, end = 0;
};
RowSpan rows_of(const cv::Rect& box, int y0, int rows) {
  const int first = std::max(box.y, y0), end = std::min(box.y + box.height, y0 + rows);
  return {first, std::max(first, end)};
}

}  // namespace

namespace detail {

cv::Rect fit_box(int iw, int ih, int W, int H) {
  const double sc = std::min(static_cast<double>(W) / iw, static_cast<double>(H) / ih);
  const int bw = static_cast<int>(std::clamp<int64_t>(base::iround(iw * sc), 1, W));
  const int bh = static_cast<int>(std::clamp<int64_t>(base::iround(ih * sc), 1, H));
  return {static_cast<int>(base::floor_div(W - bw, 2)),
          static_cast<int>(base::floor_div(H - bh, 2)), bw, bh};
}

cv::Size blur_size(int W, int H) { return {std::max(1, W / 8), std::max(1, H / 8)}; }

ZoomGeometry zoom_geometry(cv::Size body, cv::Size frame, double z) {
  const int nw = static_cast<int>(std::max<int64_t>(1, base::iround(body.width * z)));
  const int nh = static_cast<int>(std::max<int64_t>(1, base::iround(body.height * z)));
  const int vw = std::min(nw, frame.width);
  const int vh = std::min(nh, frame.height);
  ZoomGeometry g;
  g.enlarged = {nw, nh};
  g.window = {static_cast<int>(base::floor_div(nw - vw, 2)),
              static_cast<int>(base::floor_div(nh - vh, 2)), vw, vh};
  g.box = {static_cast<int>(base::floor_div(frame.width - vw, 2)),
           static_cast<int>(base::floor_div(frame.height - vh, 2)), vw, vh};
  return g;
}

cv::Mat to_rgb(const cv::Mat& img) {
  if (img.empty() || img.depth() != CV_8U) {
    throw base::ProcessingError("ページ画像が空か、対応していない画素形式です。");
  }
  switch (img.channels()) {
    case 3:
      return img;
    case 1: {
      cv::Mat out;
      cv::cvtColor(img, out, cv::COLOR_GRAY2RGB);
      return out;
    }
    case 4: {
      cv::Mat out;
      cv::cvtColor(img, out, cv::COLOR_RGBA2RGB);
      return out;
    }
    default:
      throw base::ProcessingError("ページ画像が対応していない画素形式です。");
  }
}

}  // namespace detail

cv::Mat Page::canvas() const {
  cv::Mat out;
  canvas(out);
  return out;
}

void Page::canvas(cv::Mat& out) const {
  if (!well_formed(*this)) {
    bg.copyTo(out);  // let OpenCV check and report
    body.copyTo(out(box));
    return;
  }
  out.create(bg.size(), CV_8UC3);
  canvas_rows(0, out);
}

void Page::canvas_rows(int y0, cv::Mat& rows) const {
  check_rows(bg.size(), y0, rows);
  if (!well_formed(*this)) {
    canvas()(cv::Rect(0, y0, bg.cols, rows.rows)).copyTo(rows);
    return;
  }
  background_around(bg, box, y0, rows);
  const RowSpan span = rows_of(box, y0, rows.rows);
  for (int y = span.first; y < span.end; ++y)
    std::copy_n(body.ptr<uint8_t>(y - box.y), 3 * static_cast<size_t>(box.width),
                rows.ptr<uint8_t>(y - y0) + 3 * static_cast<size_t>(box.x));
}

void check_rows(cv::Size frame, int y0, const cv::Mat& rows) {
  if (rows.type() != CV_8UC3 || rows.cols != frame.width || rows.rows <= 0 || y0 < 0 ||
      y0 + rows.rows > frame.height)
    throw std::invalid_argument("a band of RGB rows inside the frame is needed");
}

cv::Mat make_background(const cv::Mat& img, int W, int H, Background mode) {
  check_frame(W, H);
  if (mode == Background::Black) return plain(W, H, 0);
  if (mode == Background::White) return plain(W, H, 255);
  const cv::Mat rgb = detail::to_rgb(img);

  // Enlarge to cover the frame and keep the centred frame-sized window of it.
  const int iw = rgb.cols, ih = rgb.rows;
  const double sc = std::max(static_cast<double>(W) / iw, static_cast<double>(H) / ih);
  const int cw = static_cast<int>(std::max<int64_t>(W, base::iround(iw * sc)));
  const int ch = static_cast<int>(std::max<int64_t>(H, base::iround(ih * sc)));
  const cv::Rect window(static_cast<int>(base::floor_div(cw - W, 2)),
                        static_cast<int>(base::floor_div(ch - H, 2)), W, H);
  thread_local cv::Mat cover;  // an intermediate: its memory is reused from page to page
  detail::resize_window(rgb, {cw, ch}, window, Filter::Bilinear, cover);

  // The wide blur runs at an eighth of the frame size, then is enlarged back.
  cv::Mat small = resize(cover, detail::blur_size(W, H), Filter::Bilinear);
  cv::GaussianBlur(small, small, cv::Size(0, 0), BLUR_SIGMA, BLUR_SIGMA, cv::BORDER_REPLICATE);
  cv::Mat out = resize(small, {W, H}, Filter::Bilinear);

  darken(out);
  return out;
}

Page prepare_page(const PageInput& src, int W, int H, Background bg_mode) {
  check_frame(W, H);
  const cv::Mat rgb = std::holds_alternative<std::string>(src)
                          ? base::read_image(std::get<std::string>(src), {W, H})
                          : detail::to_rgb(std::get<cv::Mat>(src));
  Page p;
  p.box = detail::fit_box(rgb.cols, rgb.rows, W, H);
  p.body = resize(rgb, p.box.size(), Filter::Lanczos);
  p.bg = make_background(rgb, W, H, bg_mode);
  return p;
}

Page prepare_page_in(const PageInput& src, int W, int H, cv::Rect area, Background bg_mode) {
  check_frame(W, H);
  if ((area & cv::Rect(0, 0, W, H)) != area || area.empty())
    throw base::ProcessingError("ページを置く範囲が画面の外です");
  const cv::Mat rgb = std::holds_alternative<std::string>(src)
                          ? base::read_image(std::get<std::string>(src), area.size())
                          : detail::to_rgb(std::get<cv::Mat>(src));
  Page p;
  p.box = detail::fit_box(rgb.cols, rgb.rows, area.width, area.height) + area.tl();
  p.body = resize(rgb, p.box.size(), Filter::Lanczos);
  p.bg = make_background(rgb, W, H, bg_mode);
  return p;
}

namespace {

/// zoom_geometry inside `area` of the frame: the box centred on the area and clipped to it.
detail::ZoomGeometry zoom_geometry_in(cv::Size body, cv::Rect area, double z) {
  detail::ZoomGeometry g = detail::zoom_geometry(body, area.size(), z);
  g.box += area.tl();
  return g;
}

}  // namespace

Page zoom_page(const Page& p, double z) { return zoom_page(p, z, cv::Rect({0, 0}, p.bg.size())); }

Page zoom_page(const Page& p, double z, cv::Rect area) {
  if (!(z > 1.0001)) return p;
  const detail::ZoomGeometry g = zoom_geometry_in(p.body.size(), area, z);
  Page out;
  out.bg = p.bg;
  out.body = detail::resize_window(p.body, g.enlarged, g.window, Filter::Bilinear);
  out.box = g.box;
  return out;
}

void zoom_canvas(const Page& p, double z, cv::Mat& out) {
  zoom_canvas(p, z, cv::Rect({0, 0}, p.bg.size()), out);
}

void zoom_canvas(const Page& p, double z, cv::Rect area, cv::Mat& out) {
  if (!(z > 1.0001) || !well_formed(p)) return zoom_page(p, z, area).canvas(out);
  out.create(p.bg.size(), CV_8UC3);
  zoom_canvas_rows(p, z, area, 0, out);
}

void zoom_canvas_rows(const Page& p, double z, cv::Rect area, int y0, cv::Mat& rows) {
  if (!(z > 1.0001) || !well_formed(p)) return zoom_page(p, z, area).canvas_rows(y0, rows);
  check_rows(p.bg.size(), y0, rows);
  const detail::ZoomGeometry g = zoom_geometry_in(p.body.size(), area, z);
  background_around(p.bg, g.box, y0, rows);
  const RowSpan span = rows_of(g.box, y0, rows.rows);
  if (span.end <= span.first) return;
  // The enlarged body's rows for these frame rows, resampled straight into the band.
  const cv::Rect window(g.window.x, g.window.y + (span.first - g.box.y), g.window.width,
                        span.end - span.first);
  cv::Mat body = rows(cv::Rect(g.box.x, span.first - y0, g.box.width, span.end - span.first));
  detail::resize_window(p.body, g.enlarged, window, Filter::Bilinear, body);
}

}  // namespace engine
