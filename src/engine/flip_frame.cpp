/*
 * Sends a turn frame to the curl or door renderer, or copies a page's canvas at either end. The
 * whole-frame, into-buffer and row-band entry points share the same end tests, so they agree on
 * which page shows.
 */
#include "engine/flip_frame.h"

#include <stdexcept>

#include "engine/curl.h"
#include "engine/door.h"

namespace engine {

void render_flip(const Page& a, const Page& b, double t, Direction direction,
                 const FlipParams& params, TurnStyle style, cv::Mat& out) {
  // Written as !(t > 0) so that a NaN progress also shows page a instead of reaching a renderer.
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

bool draws_in_rows(TurnStyle style) { return style == TurnStyle::Curl; }

void render_flip_rows(const Page& a, const Page& b, double t, Direction direction,
                      const FlipParams& params, TurnStyle style, int y0, cv::Mat& rows) {
  if (!(t > 0)) {
    a.canvas_rows(y0, rows);
  } else if (t >= 1) {
    b.canvas_rows(y0, rows);
  } else if (draws_in_rows(style)) {
    detail::render_curl_rows(a, b, t, direction, params, y0, rows);
  } else {
    throw std::invalid_argument("render_flip_rows: this turn style is drawn whole");
  }
}

cv::Mat render_flip(const Page& a, const Page& b, double t, Direction direction,
                    const FlipParams& params, TurnStyle style) {
  cv::Mat out;
  render_flip(a, b, t, direction, params, style, out);
  return out;
}

}  // namespace engine
