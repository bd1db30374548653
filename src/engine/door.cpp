#include "engine/door.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "base/error.h"
#include "base/numeric.h"
#include "engine/constants.h"

namespace engine::detail {
namespace {

// The rising page darkens by up to this much.
constexpr double DOOR_DARKEN = 0.28;
// Below this cos θ the page is seen edge-on and left out.
constexpr double EDGE_ON_COS = 0.004;

// Linear crossfade of n bytes by w/256, floor.
void blend_bytes(const uint8_t* a, const uint8_t* b, uint8_t* d, int n, int w) {
  const uint16_t wa = static_cast<uint16_t>(256 - w), wb = static_cast<uint16_t>(w);
  for (int i = 0; i < n; ++i) {
    d[i] = static_cast<uint8_t>((static_cast<uint16_t>(a[i] * wa + b[i] * wb)) >> 8);
  }
}

// Solves the n×n system m·x = rhs in place by elimination with partial pivoting.
bool solve(std::array<std::array<double, 9>, 8>& m) {
  double scale = 0;
  for (const auto& row : m)
    for (int j = 0; j < 8; ++j) scale = std::max(scale, std::fabs(row[j]));
  if (scale == 0) return false;
  for (int col = 0; col < 8; ++col) {
    int piv = col;
    for (int r = col + 1; r < 8; ++r)
      if (std::fabs(m[r][col]) > std::fabs(m[piv][col])) piv = r;
    if (std::fabs(m[piv][col]) < 1e-12 * scale) return false;
    std::swap(m[piv], m[col]);
    for (int r = 0; r < 8; ++r) {
      if (r == col) continue;
      const double f = m[r][col] / m[col][col];
      if (f == 0) continue;
      for (int j = col; j < 9; ++j) m[r][j] -= f * m[col][j];
    }
  }
  for (int r = 0; r < 8; ++r) m[r][8] /= m[r][r];
  return true;
}

// Darkened copy of a's body as an opaque RGBA layer.
cv::Mat page_layer(const cv::Mat& body, double darken) {
  uint8_t lut[256];
  for (int v = 0; v < 256; ++v) {
    lut[v] = static_cast<uint8_t>(std::clamp(v * darken, 0.0, 255.0));
  }
  cv::Mat out(body.size(), CV_8UC4);
  for (int y = 0; y < body.rows; ++y) {
    const uint8_t* s = body.ptr<uint8_t>(y);
    uint8_t* d = out.ptr<uint8_t>(y);
    for (int x = 0; x < body.cols; ++x) {
      d[4 * x] = lut[s[3 * x]];
      d[4 * x + 1] = lut[s[3 * x + 1]];
      d[4 * x + 2] = lut[s[3 * x + 2]];
      d[4 * x + 3] = 255;
    }
  }
  return out;
}

// Premultiplied "over": the warped layer's colours already carry its alpha (the layer is opaque
// page on transparent black), so out = C + D × (255 − A) / 255.
void composite_over(const cv::Mat& layer, cv::Mat& frame, cv::Point at) {
  for (int y = 0; y < layer.rows; ++y) {
    const uint8_t* s = layer.ptr<uint8_t>(y);
    uint8_t* d = frame.ptr<uint8_t>(at.y + y) + 3 * at.x;
    for (int x = 0; x < layer.cols; ++x) {
      const int a = s[4 * x + 3];
      if (a == 0) continue;
      for (int c = 0; c < 3; ++c) {
        const int v = (s[4 * x + c] * 255 + d[3 * x + c] * (255 - a) + 127) / 255;
        d[3 * x + c] = static_cast<uint8_t>(std::min(v, 255));
      }
    }
  }
}

}  // namespace

int base_weight(double t) {
  return static_cast<int>(std::clamp<int64_t>(base::iround(t * 256.0), 0, 256));
}

void base_rows(const Page& a, const Page& b, int w, int y1, int y2, cv::Mat& out) {
  const int W = out.cols;
  const cv::Rect box = b.box;
  for (int y = y1; y < y2; ++y) {
    const uint8_t* pa = a.bg.ptr<uint8_t>(y);
    const uint8_t* pb = b.bg.ptr<uint8_t>(y);
    uint8_t* d = out.ptr<uint8_t>(y);
    if (y < box.y || y >= box.y + box.height) {
      blend_bytes(pa, pb, d, 3 * W, w);
      continue;
    }
    // Only the bands beside b's body are crossfaded; the body covers the rest.
    blend_bytes(pa, pb, d, 3 * box.x, w);
    const int right = 3 * (box.x + box.width);
    blend_bytes(pa + right, pb + right, d + right, 3 * W - right, w);
    std::copy_n(b.body.ptr<uint8_t>(y - box.y), 3 * box.width, d + 3 * box.x);
  }
}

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

cv::Mat base_frame(const Page& a, const Page& b, double t) {
  check_pair(a, b);
  cv::Mat out(a.bg.size(), CV_8UC3);
  base_rows(a, b, base_weight(t), 0, out.rows, out);
  return out;
}

std::optional<std::array<double, 8>> homography(const std::array<cv::Point2d, 4>& dst,
                                                 const std::array<cv::Point2d, 4>& src) {
  std::array<std::array<double, 9>, 8> m{};
  for (int i = 0; i < 4; ++i) {
    const double x = dst[i].x, y = dst[i].y, X = src[i].x, Y = src[i].y;
    m[2 * i] = {x, y, 1, 0, 0, 0, -X * x, -X * y, X};
    m[2 * i + 1] = {0, 0, 0, x, y, 1, -Y * x, -Y * y, Y};
  }
  if (!solve(m)) return std::nullopt;
  std::array<double, 8> c;
  for (int i = 0; i < 8; ++i) c[i] = m[i][8];
  return c;
}

DoorGeometry door_geometry(const cv::Rect& box, double t, bool rtl, const FlipParams& p) {
  const double x0 = box.x, y0 = box.y, bw = box.width, bh = box.height;
  DoorGeometry g;
  g.theta = t * M_PI / 2.0;
  const double c = std::cos(g.theta), s = std::sin(g.theta);
  if (rtl) {
    g.hinge_x = x0 + bw;
    g.free_x = g.hinge_x - bw * c;
    g.lo = static_cast<int>(base::iround(x0));
    g.hi = static_cast<int>(base::iround(g.free_x));
  } else {
    g.hinge_x = x0;
    g.free_x = x0 + bw * c;
    g.lo = static_cast<int>(base::iround(g.free_x));
    g.hi = static_cast<int>(base::iround(x0 + bw));
  }
  g.strength = p.shadow * std::sin(2.0 * g.theta);
  g.decay = std::max(8.0, 0.22 * bw);
  g.darken = 1.0 - DOOR_DARKEN * s;
  const double grow = 1.0 + p.lift * s;
  g.s_top = grow * (1.0 + p.tilt * s);
  g.s_bot = grow * (1.0 - p.tilt * s);
  g.edge_on = c < EDGE_ON_COS;
  const double cy = y0 + bh / 2.0;
  g.quad = {cv::Point2d(g.hinge_x, y0), cv::Point2d(g.free_x, cy - bh * g.s_top / 2.0),
            cv::Point2d(g.free_x, cy + bh * g.s_bot / 2.0), cv::Point2d(g.hinge_x, y0 + bh)};
  if (rtl) {
    g.corners = {cv::Point2d(x0 + bw, y0), cv::Point2d(x0, y0), cv::Point2d(x0, y0 + bh),
                 cv::Point2d(x0 + bw, y0 + bh)};
  } else {
    g.corners = {cv::Point2d(x0, y0), cv::Point2d(x0 + bw, y0), cv::Point2d(x0 + bw, y0 + bh),
                 cv::Point2d(x0, y0 + bh)};
  }
  return g;
}

double door_shadow(const DoorGeometry& g, double x) {
  return 1.0 - g.strength * std::exp(-std::fabs(g.free_x - x) / g.decay);
}

cv::Mat render_door(const Page& a, const Page& b, double t, const std::string& direction,
                    const FlipParams& params) {
  if (!(t > 0)) return a.canvas();
  if (t >= 1) return b.canvas();
  cv::Mat frame = base_frame(a, b, t);  // checks the pair
  const int W = frame.cols, H = frame.rows;
  const cv::Rect box = a.box;
  const DoorGeometry g = door_geometry(box, t, direction == DIR_RTL, params);

  // The rising page's shadow over the revealed strip, darkest at the free edge.
  if (g.hi - g.lo >= 2) {
    const int x1 = std::max(g.lo, 0), x2 = std::min(g.hi, W);
    std::vector<float> k(std::max(0, x2 - x1));
    for (int x = x1; x < x2; ++x) k[x - x1] = static_cast<float>(door_shadow(g, x));
    const int y1 = std::max(box.y, 0), y2 = std::min(box.y + box.height, H);
    for (int y = y1; y < y2; ++y) {
      uint8_t* d = frame.ptr<uint8_t>(y) + 3 * x1;
      for (int x = 0; x < x2 - x1; ++x) {
        for (int c = 0; c < 3; ++c) {
          const float v = std::clamp(d[3 * x + c] * k[x], 0.0f, 255.0f);
          d[3 * x + c] = static_cast<uint8_t>(v);
        }
      }
    }
  }
  if (g.edge_on) return frame;

  const auto coeffs = homography(g.quad, g.corners);
  if (!coeffs) return frame;

  // Warp only the quadrilateral's bounding box (plus the cubic filter's reach).
  double minx = g.quad[0].x, maxx = minx, miny = g.quad[0].y, maxy = miny;
  for (const auto& q : g.quad) {
    minx = std::min(minx, q.x), maxx = std::max(maxx, q.x);
    miny = std::min(miny, q.y), maxy = std::max(maxy, q.y);
  }
  const int bx0 = std::max(0, static_cast<int>(std::floor(minx)) - 2);
  const int by0 = std::max(0, static_cast<int>(std::floor(miny)) - 2);
  const int bx1 = std::min(W, static_cast<int>(std::ceil(maxx)) + 2);
  const int by1 = std::min(H, static_cast<int>(std::ceil(maxy)) + 2);
  if (bx1 <= bx0 || by1 <= by0) return frame;

  // Output pixel (u, v) of the box has its centre at frame point (bx0 + u + 0.5, by0 + v + 0.5);
  // the map gives a frame point on the flat page, whose pixel index is that point minus the
  // body's corner and half a pixel.
  const auto& c = *coeffs;
  const cv::Matx33d to_frame(1, 0, bx0 + 0.5, 0, 1, by0 + 0.5, 0, 0, 1);
  const cv::Matx33d map(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], 1.0);
  const cv::Matx33d to_body(1, 0, -(box.x + 0.5), 0, 1, -(box.y + 0.5), 0, 0, 1);
  const cv::Matx33d m = to_body * map * to_frame;

  const cv::Mat layer = page_layer(a.body, g.darken);
  cv::Mat warped;
  cv::warpPerspective(layer, warped, m, cv::Size(bx1 - bx0, by1 - by0),
                      cv::INTER_CUBIC | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT,
                      cv::Scalar::all(0));
  composite_over(warped, frame, {bx0, by0});
  return frame;
}

}  // namespace engine::detail
