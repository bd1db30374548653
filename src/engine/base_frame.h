#pragma once
/// The frame under every page turn, whatever its style: the outgoing page's background
/// crossfaded to the incoming one's, the incoming page's body pasted opaque over it. The turning
/// paper (door or curl) is drawn on top of it.
#include <opencv2/core.hpp>

#include "engine/page.h"

namespace engine::detail {

/// Rows [y0, y0 + rows.rows) of a W×H frame, drawn into `rows` (W×n RGB): frame row y lives at
/// rows.ptr(y − y0). A whole frame is the rows of one with y0 = 0.
struct FrameRows {
  cv::Mat rows;
  int y0 = 0;

  int end() const { return y0 + rows.rows; }
  uint8_t* row(int y) const { return const_cast<uint8_t*>(rows.ptr<uint8_t>(y - y0)); }
};

/// Checks that two pages can be turned into each other: RGB backgrounds of one size, RGB bodies
/// of their boxes' sizes inside the frame. ProcessingError otherwise.
void check_pair(const Page& a, const Page& b);

/// Crossfade weight of b's background at t, in 256ths.
int base_weight(double t);

/// Row y of the base frame into `d` (W RGB pixels), crossfade weight w/256 (see base_weight):
/// a's background crossfaded to b's, b's body pasted opaque, except in columns
/// [keep_from, keep_to), where the body is not written because the caller paints over it.
void base_row(const Page& a, const Page& b, int w, int y, int keep_from, int keep_to, uint8_t* d);

/// The whole base frame at t into `out` (reusing its memory when it is already W×H RGB). Checks
/// the pair first (ProcessingError).
void base_frame(const Page& a, const Page& b, double t, cv::Mat& out);
/// The same as a new picture.
cv::Mat base_frame(const Page& a, const Page& b, double t);

}  // namespace engine::detail
