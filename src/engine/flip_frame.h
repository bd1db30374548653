#pragma once
/// render_flip: the one entry point that draws every turn frame, whichever the turn style.
#include <opencv2/core.hpp>
#include <string>

#include "engine/flip.h"
#include "engine/page.h"

namespace engine {

/// One turn frame at eased progress t: a.canvas() for t <= 0, b.canvas() for t >= 1; otherwise
/// the curl for style "curl" (when remapping works), the door for any other style. Both pages
/// must have backgrounds of one size (ProcessingError otherwise). Byte-identical results for
/// equal inputs, whatever the thread count.
cv::Mat render_flip(const Page& a, const Page& b, double t, const std::string& direction = "rtl",
                    const FlipParams& params = {}, const std::string& style = "curl");
/// The same frame drawn into `out`, reusing its memory when it is already W×H RGB (a view into
/// a larger picture works too: it is written in place).
void render_flip(const Page& a, const Page& b, double t, const std::string& direction,
                 const FlipParams& params, const std::string& style, cv::Mat& out);

namespace detail {

/// The style decision of render_flip: the curl only for "curl" with remapping available.
bool use_curl(const std::string& style, bool remap_ok);

}  // namespace detail
}  // namespace engine
