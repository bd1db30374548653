#pragma once
/// A prepared item of a video (a manga page or a card): its full-frame background and its body,
/// the picture scaled to fit the frame, with the body's place on the frame.
#include <opencv2/core.hpp>
#include <string>
#include <variant>

#include "engine/constants.h"

namespace engine {

/// An image file path, or an already decoded picture (RGB CV_8UC3; grey CV_8UC1 and RGBA
/// CV_8UC4 are accepted and converted, alpha dropped).
using PageInput = std::variant<std::string, cv::Mat>;

/// bg: W×H RGB background. body: RGB picture of size box.size(). box: the body's place on the
/// frame, wholly inside it. A Page is never modified once made; copies share pixels.
struct Page {
  cv::Mat bg;
  cv::Mat body;
  cv::Rect box;

  /// A new W×H RGB frame: bg with body pasted opaque at box.
  cv::Mat canvas() const;
  /// The same frame drawn into `out`, reusing its memory when it is already W×H RGB (a view
  /// into a larger picture works too: it is written in place).
  void canvas(cv::Mat& out) const;
  /// Rows [y0, y0 + rows.rows) of that frame into `rows` (see check_rows).
  void canvas_rows(int y0, cv::Mat& rows) const;
};

/// The band of a W×H frame that the *_rows drawing functions draw: frame rows [y0, y0 +
/// rows.rows), held in `rows`, which the caller allocates as W columns of RGB. A frame can be
/// drawn a band at a time while the band stays in cache; each band has the bytes of those rows
/// of the whole frame. std::invalid_argument for a band that is empty or not inside the frame.
void check_rows(cv::Size frame, int y0, const cv::Mat& rows);

/// Fits the picture into a W×H frame (full width unless that is too tall; enlarging or
/// shrinking with Lanczos), centred (odd spare pixel right or bottom), over make_background of
/// the whole picture. A path is decoded with base::read_image for the size it is fitted to (a
/// JPEG several times larger is decoded reduced; ProcessingError naming the file on failure).
/// Throws ProcessingError for an empty or unsupported picture or an empty frame.
Page prepare_page(const PageInput& src, int W, int H, Background bg_mode = Background::Blur);

/// prepare_page with the picture fitted into `area` of the frame instead of the whole frame (the
/// background still covers the whole frame). `area` must lie inside the frame.
Page prepare_page_in(const PageInput& src, int W, int H, cv::Rect area,
                     Background bg_mode = Background::Blur);

/// A W×H background for the RGB picture `img`: plain black, plain white, or (Blur) the page
/// enlarged to cover the frame, blurred at an eighth of the frame size and darkened to 55 %.
cv::Mat make_background(const cv::Mat& img, int W, int H, Background mode);

/// The page pushed in by the factor z about the frame's centre (bilinear), clipped to the
/// frame; the same background. z <= 1.0001 returns `p` itself.
Page zoom_page(const Page& p, double z);
/// zoom_page about the centre of `area` and clipped to it instead of the frame.
Page zoom_page(const Page& p, double z, cv::Rect area);
/// zoom_page(p, z).canvas() drawn into `out` (reused as by Page::canvas), without the zoomed
/// body as an intermediate: the enlarged body is resampled straight into the frame.
void zoom_canvas(const Page& p, double z, cv::Mat& out);
/// zoom_page(p, z, area).canvas() drawn into `out`.
void zoom_canvas(const Page& p, double z, cv::Rect area, cv::Mat& out);
/// Rows [y0, y0 + rows.rows) of zoom_canvas(p, z, area, …) into `rows` (see check_rows).
void zoom_canvas_rows(const Page& p, double z, cv::Rect area, int y0, cv::Mat& rows);

namespace detail {

/// Fit of a iw×ih picture into a W×H frame: the body's box.
cv::Rect fit_box(int iw, int ih, int W, int H);
/// Size at which the background blur runs: W/8 × H/8 (floor, at least 1×1).
cv::Size blur_size(int W, int H);
/// Enlarged size and the frame-clipped window of zoom_page: {nw×nh, window inside it, box}.
struct ZoomGeometry {
  cv::Size enlarged;
  cv::Rect window;
  cv::Rect box;
};
ZoomGeometry zoom_geometry(cv::Size body, cv::Size frame, double z);
/// The picture as 8-bit RGB (grey expanded, alpha dropped); ProcessingError otherwise.
cv::Mat to_rgb(const cv::Mat& img);

}  // namespace detail
}  // namespace engine
