#include "video/platform.h"

#include <cmath>
#include <stdexcept>

namespace video {

const std::vector<PlatformAreas>& platforms() {
  // 1080×1920 figures from the published guidance (docs/PLATFORMS.md); where two sources
  // disagree the larger area is taken.
  static const std::vector<PlatformAreas> table = {
      // top 150 px; bottom 35 % (one source says 440 px); right 15 % (one says 150 px).
      {Platform::TikTok, "TikTok", 150.0 / 1920, 0.35, 0.0, 0.15, 600.0},
      {Platform::Reels, "Instagram リール", 0.14, 0.35, 0.06, 0.06, 180.0},
      // top 288 px, bottom 672 px, left 48 px, right 192 px.
      {Platform::Shorts, "YouTube ショート", 288.0 / 1920, 672.0 / 1920, 48.0 / 1080, 192.0 / 1080,
       180.0},
  };
  return table;
}

const PlatformAreas& platform_areas(Platform p) {
  for (const PlatformAreas& s : platforms())
    if (s.platform == p) return s;
  throw std::invalid_argument("no platform");
}

namespace {

int covered_px(double fraction, int side) {
  // A small tolerance keeps an exact pixel figure (150/1920 of 1920) from rounding up a pixel.
  return std::min(side, static_cast<int>(std::ceil(fraction * side - 1e-9)));
}

}  // namespace

cv::Rect uncovered_rect(Platform p, cv::Size frame) {
  if (p == Platform::NotSet) return {0, 0, frame.width, frame.height};
  const PlatformAreas& s = platform_areas(p);
  const int x0 = covered_px(s.left, frame.width);
  const int x1 = frame.width - covered_px(s.right, frame.width);
  const int y0 = covered_px(s.top, frame.height);
  const int y1 = frame.height - covered_px(s.bottom, frame.height);
  return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

std::vector<cv::Rect> covered_rects(Platform p, cv::Size frame) {
  std::vector<cv::Rect> out;
  if (p == Platform::NotSet) return out;
  const cv::Rect u = uncovered_rect(p, frame);
  auto add = [&](cv::Rect r) {
    if (r.width > 0 && r.height > 0) out.push_back(r);
  };
  add({0, 0, frame.width, u.y});
  add({0, u.y + u.height, frame.width, frame.height - u.y - u.height});
  add({0, u.y, u.x, u.height});
  add({u.x + u.width, u.y, frame.width - u.x - u.width, u.height});
  return out;
}

cv::Rect layout_area(const Options& o, cv::Size frame) {
  if (!o.safe_area || o.phone_frame) return {0, 0, frame.width, frame.height};
  const cv::Rect u = uncovered_rect(o.platform, frame);
  if (u.width < 2 || u.height < 2) return {0, 0, frame.width, frame.height};
  return u;
}

}  // namespace video
