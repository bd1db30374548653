#pragma once
/// The page curl, and render_flip: the one entry point that draws every turn frame.
///
/// The outgoing page rolls up around a paper cylinder whose axis (the curl line) sweeps from the
/// free edge across and past the spine. Paper that has gone over the top of the roll lies flat,
/// back up, on the rest of the page and then beyond the spine. The back is near-white with the
/// print showing through faintly; the roll is shaded with a highlight; lifted paper grows a
/// little along the curl line (it is nearer the viewer); roll and flap cast soft shadows.
#include <string>

#include <opencv2/core.hpp>

#include "engine/constants.h"
#include "engine/flip.h"
#include "engine/page.h"

namespace engine {

/// One turn frame at eased progress t: a.canvas() for t <= 0, b.canvas() for t >= 1; otherwise
/// the curl for style "curl" (when remapping works), the door for any other style. Both pages
/// must have backgrounds of one size (ProcessingError otherwise). Byte-identical results for
/// equal inputs, whatever the thread count.
cv::Mat render_flip(const Page& a, const Page& b, double t, const std::string& direction = "rtl",
                    const FlipParams& params = {}, const std::string& style = "curl");

namespace detail {

/// Whether the curl's remapping works here; tried once, then remembered.
bool remap_available();
/// The style decision of render_flip: the curl only for "curl" with remapping available.
bool use_curl(const std::string& style, bool remap_ok);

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

/// The curl frame for 0 < t < 1 ("rtl" is drawn as the mirror of "ltr", any other direction is
/// "ltr"). When `layers` is given it receives a W×H CV_8U map of CurlLayer values.
cv::Mat render_curl(const Page& a, const Page& b, double t, const std::string& direction,
                    const FlipParams& p, cv::Mat* layers = nullptr);

}  // namespace detail
}  // namespace engine
