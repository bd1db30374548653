#include "engine/page.h"

#include <algorithm>
#include <array>
#include <opencv2/imgproc.hpp>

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

// The background into out (of bg's size) everywhere but the box, which is left as it is:
// what the body will cover is not copied.
void background_around(const cv::Mat& bg, const cv::Rect& box, cv::Mat& out) {
  const size_t row = 3 * static_cast<size_t>(bg.cols), left = 3 * static_cast<size_t>(box.x),
               width = 3 * static_cast<size_t>(box.width);
  for (int y = 0; y < bg.rows; ++y) {
    const uint8_t* s = bg.ptr<uint8_t>(y);
    uint8_t* d = out.ptr<uint8_t>(y);
    if (y < box.y || y >= box.y + box.height) {
      std::copy_n(s, row, d);
      continue;
    }
    std::copy_n(s, left, d);
    std::copy_n(s + left + width, row - left - width, d + left + width);
  }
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
  background_around(bg, box, out);
  for (int y = 0; y < box.height; ++y)
    std::copy_n(body.ptr<uint8_t>(y), 3 * static_cast<size_t>(box.width),
                out.ptr<uint8_t>(box.y + y) + 3 * static_cast<size_t>(box.x));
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
                          ? base::read_image(std::get<std::string>(src))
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
                          ? base::read_image(std::get<std::string>(src))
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
  const detail::ZoomGeometry g = zoom_geometry_in(p.body.size(), area, z);
  out.create(p.bg.size(), CV_8UC3);
  background_around(p.bg, g.box, out);
  cv::Mat body = out(g.box);
  detail::resize_window(p.body, g.enlarged, g.window, Filter::Bilinear, body);
}

}  // namespace engine
