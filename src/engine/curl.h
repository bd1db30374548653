#pragma once
/// The page curl, one of the two turn styles (see flip_frame.h for the entry that picks it).
///
/// The outgoing page rolls up around a paper cylinder whose axis (the curl line) sweeps from the
/// free edge across and past the spine. Paper that has gone over the top of the roll lies flat,
/// back up, on the rest of the page and then beyond the spine. The back is near-white with the
/// print showing through faintly; the roll is shaded with a highlight; lifted paper grows a
/// little along the curl line (it is nearer the viewer); roll and flap cast soft shadows.
#include <opencv2/core.hpp>

#include "engine/constants.h"
#include "engine/flip.h"
#include "engine/page.h"

namespace engine {

namespace detail {

/// Per-frame quantities of the curl for a page bw wide at progress t.
struct CurlGeometry {
  double r = 0;       ///< roll radius: max(4, radius × bw × (0.75 + 0.5 t))
  double c = 0;       ///< curl line on the axis across it: from bw at t = 0 to −(r + 8) at t = 1
  double curled = 0;  ///< wound fraction of the half turn around the roll, min(1, (bw − c) / πr)
  double a_free = 0;  ///< where the page's free edge lies once over: 2c − bw + πr
  double ls = 0;      ///< shadow decay length max(6, 2.2 r)
};
CurlGeometry curl_geometry(int bw, double t, const FlipParams& p);

/// The source point (px, py) and its right and lower neighbours lie on a bw×bh page.
bool in_page(double px, double py, int bw, int bh);

/// Which paper is on top of a frame pixel (the `layers` output of render_curl).
enum CurlLayer : uint8_t { LAYER_NONE = 0, LAYER_FRONT = 1, LAYER_BACK = 2, LAYER_FLAP = 3 };

/// One row of cells of a paper layer painted into `d` (n RGB pixels): a cell whose kind is not
/// LAYER_NONE takes the paper's colour, the print of `body` (RGB) sampled at (mx, my) times m
/// plus q, clipped to 0..255 and truncated; the other pixels are left as they are. Positions lie
/// in [0, w − 1) × [0, h − 1) for cells with paper. The sampling gives the very bytes of OpenCV's
/// bilinear remap (position in 32nds of a pixel rounded to nearest, weights in 1024ths).
void paper_cells(const cv::Mat& body, const float* mx, const float* my, const float* m,
                 const float* q, const float* kind, int n, uint8_t* d);

/// The curl frame for 0 < t < 1 (Direction::Rtl is drawn as the mirror of Direction::Ltr).
/// When `layers` is given it receives a W×H CV_8U map of CurlLayer values.
cv::Mat render_curl(const Page& a, const Page& b, double t, Direction direction,
                    const FlipParams& p, cv::Mat* layers = nullptr);
/// The same frame drawn into `out`, reusing its memory when it is already W×H RGB.
void render_curl(const Page& a, const Page& b, double t, Direction direction, const FlipParams& p,
                 cv::Mat& out, cv::Mat* layers = nullptr);
/// Rows [y0, y0 + rows.rows) of that frame drawn into `rows` (see check_rows): the same bytes.
void render_curl_rows(const Page& a, const Page& b, double t, Direction direction,
                      const FlipParams& p, int y0, cv::Mat& rows);

}  // namespace detail
}  // namespace engine
