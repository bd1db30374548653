#pragma once
/// render_flip: the one entry point that draws every turn frame, whichever the turn style.
#include <opencv2/core.hpp>

#include "engine/constants.h"
#include "engine/flip.h"
#include "engine/page.h"

namespace engine {

/// One turn frame at eased progress t: a.canvas() for t <= 0, b.canvas() for t >= 1; otherwise
/// the curl for TurnStyle::Curl, the door for TurnStyle::Door. Both pages
/// must have backgrounds of one size (ProcessingError otherwise). Byte-identical results for
/// equal inputs, whatever the thread count.
cv::Mat render_flip(const Page& a, const Page& b, double t, Direction direction = Direction::Rtl,
                    const FlipParams& params = {}, TurnStyle style = TurnStyle::Curl);
/// The same frame drawn into `out`, reusing its memory when it is already W×H RGB (a view into
/// a larger picture works too: it is written in place).
void render_flip(const Page& a, const Page& b, double t, Direction direction,
                 const FlipParams& params, TurnStyle style, cv::Mat& out);

/// Whether render_flip_rows draws this style a band at a time. The door cannot: it warps the
/// page along whole columns.
bool draws_in_rows(TurnStyle style);
/// Rows [y0, y0 + rows.rows) of that frame into `rows` (see check_rows), for a style that
/// draws_in_rows (std::invalid_argument for another, unless t <= 0 or t >= 1).
void render_flip_rows(const Page& a, const Page& b, double t, Direction direction,
                      const FlipParams& params, TurnStyle style, int y0, cv::Mat& rows);

}  // namespace engine
