#pragma once
/// The door flip: the outgoing page swings up about the spine, growing and darkening as it
/// rises, over the crossfaded backgrounds and the revealed page, which it shades.
#include <array>
#include <optional>
#include <string>

#include <opencv2/core.hpp>

#include "engine/flip.h"
#include "engine/page.h"

namespace engine::detail {

/// The frame under every turn: a's background crossfaded to b's by t, b's body pasted opaque.
/// Both backgrounds must have one size (ProcessingError otherwise).
cv::Mat base_frame(const Page& a, const Page& b, double t);
/// Checks that two pages can be turned into each other: RGB backgrounds of one size, RGB bodies
/// of their boxes' sizes inside the frame. ProcessingError otherwise.
void check_pair(const Page& a, const Page& b);
/// Rows [y1, y2) of base_frame into `out` (W×H RGB), crossfade weight w/256 (see base_weight).
void base_rows(const Page& a, const Page& b, int w, int y1, int y2, cv::Mat& out);
/// Crossfade weight of b's background at t, in 256ths.
int base_weight(double t);

/// One door frame at eased progress t; a.canvas() for t <= 0 and b.canvas() for t >= 1.
/// Any direction other than "rtl" is left-to-right.
cv::Mat render_door(const Page& a, const Page& b, double t, const std::string& direction = "rtl",
                    const FlipParams& params = {});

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
