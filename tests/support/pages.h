#pragma once
/// Pages for the engine's tests (not part of the library).
#include <cstdint>
#include <opencv2/core.hpp>
#include <ostream>

#include "engine/constants.h"
#include "engine/page.h"

namespace engine {

// The turn's modes by name in test failure messages.
inline std::ostream& operator<<(std::ostream& os, Direction d) {
  return os << (d == Direction::Rtl ? "rtl" : "ltr");
}
inline std::ostream& operator<<(std::ostream& os, TurnStyle s) {
  return os << (s == TurnStyle::Curl ? "curl" : "door");
}

}  // namespace engine

namespace engine::testing {

inline cv::Mat noise(cv::Size size, uint64_t seed, int lo = 0, int hi = 256) {
  cv::Mat m(size, CV_8UC3);
  cv::RNG rng(seed);
  rng.fill(m, cv::RNG::UNIFORM, lo, hi);
  return m;
}

/// A page of `box` on a W×H frame with noise in both background and body.
inline Page noise_page(int W, int H, cv::Rect box, uint64_t seed, int lo = 0, int hi = 256) {
  return {noise({W, H}, seed, lo, hi), noise(box.size(), seed + 1, lo, hi), box};
}

/// A page of one body colour on one background colour.
inline Page flat_page(int W, int H, cv::Rect box, cv::Scalar bg, cv::Scalar body) {
  return {cv::Mat(H, W, CV_8UC3, bg), cv::Mat(box.size(), CV_8UC3, body), box};
}

inline cv::Mat mirror(const cv::Mat& m) {
  cv::Mat out;
  cv::flip(m, out, 1);
  return out;
}

/// The page seen in a mirror: background and body flipped, the box moved across.
inline Page mirrored(const Page& p) {
  return {mirror(p.bg),
          mirror(p.body),
          {p.bg.cols - p.box.x - p.box.width, p.box.y, p.box.width, p.box.height}};
}

inline bool same(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

}  // namespace engine::testing
