#include "engine/flip_frame.h"

#include "engine/curl.h"
#include "engine/door.h"

namespace engine {

void render_flip(const Page& a, const Page& b, double t, Direction direction,
                 const FlipParams& params, TurnStyle style, cv::Mat& out) {
  if (!(t > 0)) {
    a.canvas(out);
  } else if (t >= 1) {
    b.canvas(out);
  } else if (style == TurnStyle::Curl) {
    detail::render_curl(a, b, t, direction, params, out);
  } else {
    detail::render_door(a, b, t, direction, params, out);
  }
}

cv::Mat render_flip(const Page& a, const Page& b, double t, Direction direction,
                    const FlipParams& params, TurnStyle style) {
  cv::Mat out;
  render_flip(a, b, t, direction, params, style, out);
  return out;
}

}  // namespace engine
