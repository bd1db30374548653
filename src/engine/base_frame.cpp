#include "engine/base_frame.h"

#include <algorithm>
#include <cstdint>

#include "base/error.h"
#include "base/numeric.h"

namespace engine::detail {
namespace {

// Linear crossfade of n bytes by w/256, floor.
void blend_bytes(const uint8_t* a, const uint8_t* b, uint8_t* d, int n, int w) {
  const uint16_t wa = static_cast<uint16_t>(256 - w), wb = static_cast<uint16_t>(w);
  for (int i = 0; i < n; ++i) {
    d[i] = static_cast<uint8_t>((static_cast<uint16_t>(a[i] * wa + b[i] * wb)) >> 8);
  }
}

}  // namespace

void check_pair(const Page& a, const Page& b) {
  if (a.bg.empty() || a.bg.size() != b.bg.size() || a.bg.type() != CV_8UC3 ||
      b.bg.type() != CV_8UC3) {
    throw base::ProcessingError("めくる2ページの背景の大きさが揃っていません。");
  }
  const cv::Rect frame(0, 0, a.bg.cols, a.bg.rows);
  for (const Page* p : {&a, &b}) {
    if (p->body.type() != CV_8UC3 || p->body.size() != p->box.size() || p->box.empty() ||
        (p->box & frame) != p->box) {
      throw base::ProcessingError("めくるページの本体がフレームに収まっていません。");
    }
  }
}

int base_weight(double t) {
  return static_cast<int>(std::clamp<int64_t>(base::iround(t * 256.0), 0, 256));
}

void base_row(const Page& a, const Page& b, int w, int y, int keep_from, int keep_to, uint8_t* d) {
  const int W = a.bg.cols;
  const cv::Rect box = b.box;
  const uint8_t* pa = a.bg.ptr<uint8_t>(y);
  const uint8_t* pb = b.bg.ptr<uint8_t>(y);
  if (y < box.y || y >= box.y + box.height) {
    blend_bytes(pa, pb, d, 3 * W, w);
    return;
  }
  // Only the bands beside b's body are crossfaded; the body covers the rest.
  blend_bytes(pa, pb, d, 3 * box.x, w);
  const int right = 3 * (box.x + box.width);
  blend_bytes(pa + right, pb + right, d + right, 3 * W - right, w);
  // The body's columns before and after the kept ones.
  const uint8_t* body = b.body.ptr<uint8_t>(y - box.y);
  const int end = box.x + box.width;
  const int from = std::clamp(keep_from, box.x, end), to = std::clamp(keep_to, from, end);
  std::copy_n(body, 3 * (from - box.x), d + 3 * box.x);
  std::copy_n(body + 3 * (to - box.x), 3 * (end - to), d + 3 * to);
}

void base_frame(const Page& a, const Page& b, double t, cv::Mat& out) {
  check_pair(a, b);
  out.create(a.bg.size(), CV_8UC3);
  const int w = base_weight(t);
  for (int y = 0; y < out.rows; ++y) base_row(a, b, w, y, 0, 0, out.ptr<uint8_t>(y));
}

cv::Mat base_frame(const Page& a, const Page& b, double t) {
  cv::Mat out;
  base_frame(a, b, t, out);
  return out;
}

}  // namespace engine::detail
