#pragma once
/// The door flip: the outgoing page swings up about the spine, growing and darkening as it
/// rises, over the crossfaded backgrounds and the revealed page, which it shades.
#include <array>
#include <opencv2/core.hpp>
#include <optional>

#include "engine/constants.h"
#include "engine/flip.h"
#include "engine/page.h"

namespace engine::detail {

/// One door frame at eased progress t; a.canvas() for t <= 0 and b.canvas() for t >= 1.
cv::Mat render_door(const Page& a, const Page& b, double t, Direction direction = Direction::Rtl,
                    const FlipParams& params = {});
/// The same frame drawn into `out`, reusing its memory when it is already W×H RGB.
void render_door(const Page& a, const Page& b, double t, Direction direction,
                 const FlipParams& params, cv::Mat& out);

/// Coefficients c0..c7 of the perspective map taking each output point (x, y) to its source
/// point: X = (c0 x + c1 y + c2) / (c6 x + c7 y + 1), Y = (c3 x + c4 y + c5) / (c6 x + c7 y + 1),
/// such that dst[i] maps to src[i]. Empty when the four points are degenerate.
std::optional<std::array<double, 8>> homography(const std::array<cv::Point2d, 4>& dst,
                                                const std::array<cv::Point2d, 4>& src);

/// Everything a door frame derives from the page box, t, direction and parameters.
struct DoorGeometry {
  double theta = 0;      ///< t × π / 2
  double hinge_x = 0;    ///< the spine
  double free_x = 0;     ///< the page's free edge
  int lo = 0, hi = 0;    ///< revealed strip [lo, hi), rounded
  double strength = 0;   ///< shadow × sin 2θ
  double decay = 0;      ///< shadow decay length L = max(8, 0.22 bw)
  double darken = 1;     ///< brightness of the rising page, 1 − 0.28 sin θ
  double s_top = 1;      ///< top half of the free edge relative to half the page height
  double s_bot = 1;      ///< bottom half likewise
  bool edge_on = false;  ///< cos θ < 0.004: the page is seen edge-on and not drawn
  /// Output corners: hinge top, free top, free bottom, hinge bottom.
  std::array<cv::Point2d, 4> quad;
  std::array<cv::Point2d, 4> corners;  ///< matching corners of the flat page
};
DoorGeometry door_geometry(const cv::Rect& box, double t, bool rtl, const FlipParams& p);

/// Shadow factor of the revealed strip at column x: 1 − strength × exp(−|free_x − x| / L).
double door_shadow(const DoorGeometry& g, double x);

}  // namespace engine::detail
