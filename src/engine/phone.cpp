#include "engine/phone.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

#include "base/error.h"
#include "base/numeric.h"
#include "engine/resample.h"

namespace engine {
namespace {

using Rgb = std::array<uint8_t, 3>;

// The pixel centres (x + 0.5) of one row that lie inside a shape: lo <= centre <= hi.
struct Span {
  double lo = 0;
  double hi = -1;
  bool empty() const { return hi < lo; }
};

// A rectangle (x0, y0)-(x1, y1) with corners rounded by radius r (clamped to fit).
struct RoundRect {
  double x0, y0, x1, y1, r;

  RoundRect grown(double d) const { return {x0 - d, y0 - d, x1 + d, y1 + d, r + d}; }
};

// The ellipse inscribed in the box (x0, y0)-(x1, y1).
struct Ellipse {
  double x0, y0, x1, y1;
};

Ellipse disc(double x, double y, double r) { return {x - r, y - r, x + r, y + r}; }

Span row_span(const RoundRect& s, double y) {
  if (s.x1 < s.x0 || s.y1 < s.y0 || y < s.y0 || y > s.y1) return {};
  const double r = std::clamp(s.r, 0.0, std::min(s.x1 - s.x0, s.y1 - s.y0) / 2);
  const double dy = std::max({s.y0 + r - y, y - (s.y1 - r), 0.0});
  const double dx = r - std::sqrt(std::max(0.0, r * r - dy * dy));
  return {s.x0 + dx, s.x1 - dx};
}

Span row_span(const Ellipse& e, double y) {
  const double a = (e.x1 - e.x0) / 2, b = (e.y1 - e.y0) / 2;
  if (a <= 0 || b <= 0) return {};
  const double cx = (e.x0 + e.x1) / 2, dy = (y - (e.y0 + e.y1) / 2) / b;
  if (std::fabs(dy) > 1) return {};
  const double half = a * std::sqrt(1 - dy * dy);
  return {cx - half, cx + half};
}

// Hard-edged filled shapes on an RGB picture: a pixel is painted when its centre lies inside
// the shape. Smoothness comes from drawing at double size and shrinking afterwards.
class Painter {
 public:
  explicit Painter(cv::Mat& img) : img_(img) {}

  template <class Shape>
  void fill(const Shape& s, const Rgb& c) {
    rows(s.y0, s.y1, [&](int y, double cy) { paint(y, row_span(s, cy), c); });
  }

  // The band of `outer` that `inner` does not cover.
  template <class Shape>
  void ring(const Shape& outer, const Shape& inner, const Rgb& c) {
    rows(outer.y0, outer.y1, [&](int y, double cy) {
      const Span o = row_span(outer, cy), i = row_span(inner, cy);
      if (i.empty() || i.lo > o.hi || i.hi < o.lo) {
        paint(y, o, c);
        return;
      }
      paint(y, {o.lo, std::nextafter(i.lo, -INFINITY)}, c);
      paint(y, {std::nextafter(i.hi, INFINITY), o.hi}, c);
    });
  }

 private:
  template <class F>
  void rows(double y0, double y1, F&& f) {
    const int first = std::max(0, static_cast<int>(std::ceil(y0 - 0.5)));
    const int last = std::min(img_.rows - 1, static_cast<int>(std::floor(y1 - 0.5)));
    for (int y = first; y <= last; ++y) f(y, y + 0.5);
  }

  void paint(int y, const Span& s, const Rgb& c) {
    if (s.empty()) return;
    const int first = std::max(0, static_cast<int>(std::ceil(s.lo - 0.5)));
    const int last = std::min(img_.cols - 1, static_cast<int>(std::floor(s.hi - 0.5)));
    auto* row = img_.ptr<cv::Vec3b>(y);
    for (int x = first; x <= last; ++x) row[x] = cv::Vec3b(c[0], c[1], c[2]);
  }

  cv::Mat& img_;
};

// A rounded rectangle filled with `fill` and outlined inside its edge with `outline`.
void outlined(Painter& p, const RoundRect& s, const Rgb& fill, const Rgb& outline, double width) {
  p.fill(s, fill);
  p.ring(s, s.grown(-width), outline);
}

constexpr Rgb RIM{150, 152, 162};
constexpr Rgb METAL{214, 216, 224};
constexpr Rgb INNER_RIM{78, 80, 90};
constexpr Rgb FRONT{18, 18, 24};
constexpr Rgb BUTTON{222, 224, 232};
constexpr Rgb BUTTON_EDGE{120, 122, 134};
constexpr Rgb SILVER{200, 202, 212};
constexpr Rgb BLACK{0, 0, 0};
constexpr Rgb LENS{50, 80, 190};
constexpr Rgb GLINT{170, 190, 240};
constexpr Rgb SLOT{6, 6, 10};
constexpr Rgb HOME{12, 12, 18};
constexpr Rgb HOME_SQUARE{170, 172, 184};
constexpr Rgb SCREEN_SURROUND{205, 207, 216};

// Below this the bezel's fixed details no longer fit.
constexpr int MIN_SIDE = 16;

struct CacheKey {
  int w, h;
  PhoneOutside outside;
  bool operator<(const CacheKey& o) const {
    return std::tie(w, h, outside) < std::tie(o.w, o.h, o.outside);
  }
};

// Every layout made so far; entries are never removed. Guarded by cache_mutex().
std::map<CacheKey, std::shared_ptr<const PhoneLayout>>& phone_cache() {
  static std::map<CacheKey, std::shared_ptr<const PhoneLayout>> cache;
  return cache;
}

std::mutex& cache_mutex() {
  static std::mutex mu;
  return mu;
}

}  // namespace

std::array<uint8_t, 3> outside_rgb(PhoneOutside outside) {
  if (outside == PhoneOutside::Black) return {0, 0, 0};
  return {255, 255, 255};
}

cv::Rect detail::phone_screen(int W, int H) {
  const double m = 0.0185 * W, b = 0.026 * W, t = 0.05 * H, u = 0.042 * H;
  const int64_t sy = base::iround(m + t);
  int64_t sx = base::iround(m + b);
  const int64_t sw = base::floor_div(W - 2 * sx, 2) * 2;
  const int64_t sh = base::floor_div(H - sy - base::iround(m + u), 2) * 2;
  sx = base::floor_div(W - sw, 2);
  return {static_cast<int>(sx), static_cast<int>(sy), static_cast<int>(sw), static_cast<int>(sh)};
}

cv::Mat detail::draw_phone(int W, int H, const cv::Rect& screen, const Rgb& outside) {
  // Everything below is in double-size pixels.
  const double m = 2 * 0.0185 * W, t = 2 * 0.05 * H, u = 2 * 0.042 * H;
  const double R = 2 * 0.085 * W;
  const double W2 = 2.0 * W, H2 = 2.0 * H;
  cv::Mat big(2 * H, 2 * W, CV_8UC3, cv::Scalar(outside[0], outside[1], outside[2]));
  Painter p(big);

  // Body: outer rim, metal band, inner rim, front glass.
  const RoundRect body{m, m, W2 - m, H2 - m, R};
  p.fill(body.grown(5), RIM);
  p.fill(body.grown(1), METAL);
  p.fill(body.grown(-3), INNER_RIM);
  p.fill(body.grown(-8), FRONT);

  // Side buttons straddling the body's edges: one on the left, two on the right.
  const double k = std::max(6.0, 2 * 0.011 * W);
  const struct {
    double x, y0, y1;
  } buttons[] = {{m, 0.20, 0.27}, {W2 - m, 0.15, 0.22}, {W2 - m, 0.24, 0.31}};
  for (const auto& bt : buttons)
    outlined(p, {bt.x - k, bt.y0 * H2, bt.x + k, bt.y1 * H2, k / 2}, BUTTON, BUTTON_EDGE, 3);

  // Camera with its lens and glint in the middle of the top bezel.
  const double c = std::max(6.0, 2 * 0.021 * W);
  const double cx = W, cy = m + 0.5 * t;
  p.fill(disc(cx, cy, 1.15 * c + 5), SILVER);
  p.fill(disc(cx, cy, 1.15 * c), BLACK);
  p.fill(disc(cx, cy, 0.6 * c), LENS);
  p.fill(Ellipse{cx - 0.3 * c, cy - 0.5 * c, cx - 0.05 * c, cy - 0.2 * c}, GLINT);

  // Speaker slot left of the camera, sensor right of it, on the camera's line.
  const double l = 2 * 0.11 * W, e = 0.6 * c, q = cx - 4.2 * c - l / 2;
  const RoundRect slot{q - l / 2, cy - e, q + l / 2, cy + e, e};
  p.fill(slot.grown(5), SILVER);
  p.fill(slot, SLOT);
  const double s = 0.7 * c;
  p.fill(disc(cx + 3.4 * c, cy, s + 4), SILVER);
  p.fill(disc(cx + 3.4 * c, cy, s), SLOT);

  // Home button in the middle of the bottom bezel.
  const double h = 2 * std::min(0.4 * u / 2, 0.05 * W);
  const double hx = W, hy = H2 - m - 0.5 * u;
  p.fill(disc(hx, hy, h + 5), SILVER);
  p.fill(disc(hx, hy, h), HOME);
  const RoundRect square{hx - 0.38 * h, hy - 0.38 * h, hx + 0.38 * h, hy + 0.38 * h, 0.1 * h};
  p.ring(square, square.grown(-4), HOME_SQUARE);

  // The screen with a thin light surround and a black border.
  const RoundRect scr{2.0 * screen.x, 2.0 * screen.y, 2.0 * (screen.x + screen.width),
                      2.0 * (screen.y + screen.height), 0};
  p.fill(scr.grown(10), SCREEN_SURROUND);
  p.fill(scr.grown(7), BLACK);
  p.fill(scr, BLACK);

  cv::Mat out = resize(big, cv::Size(W, H), Filter::Lanczos);
  out(screen).setTo(cv::Scalar::all(0));
  return out;
}

std::shared_ptr<const PhoneLayout> phone_layout(int W, int H, PhoneOutside outside) {
  const CacheKey key{W, H, outside};

  // Held while a missing layout is drawn, so it is made once and published complete.
  std::lock_guard<std::mutex> lock(cache_mutex());
  auto& cache = phone_cache();
  if (auto it = cache.find(key); it != cache.end()) return it->second;

  if (W < MIN_SIDE || H < MIN_SIDE)
    throw base::ProcessingError("動画の大きさが小さすぎて、スマホの枠を描けません（" +
                                std::to_string(W) + "x" + std::to_string(H) + "）");
  const cv::Rect screen = detail::phone_screen(W, H);
  auto lay = std::make_shared<PhoneLayout>();
  lay->sx = screen.x;
  lay->sy = screen.y;
  lay->sw = screen.width;
  lay->sh = screen.height;
  lay->base = detail::draw_phone(W, H, screen, outside_rgb(outside));
  lay->mask = cv::Mat(screen.height, screen.width, CV_8UC1, cv::Scalar(255));
  std::shared_ptr<const PhoneLayout> shared = std::move(lay);
  cache.emplace(key, shared);
  return shared;
}

cv::Mat phone_wrap(const cv::Mat& img, const PhoneLayout& lay) {
  cv::Mat out;
  phone_wrap(img, lay, out);
  return out;
}

void phone_wrap(const cv::Mat& img, const PhoneLayout& lay, cv::Mat& out) {
  if (img.type() != CV_8UC3 || img.cols != lay.sw || img.rows != lay.sh)
    throw base::ProcessingError("スマホの枠に入れる画像の大きさが画面と合いません（" +
                                std::to_string(img.cols) + "x" + std::to_string(img.rows) +
                                "、画面は " + std::to_string(lay.sw) + "x" +
                                std::to_string(lay.sh) + "）");
  lay.base.copyTo(out);
  cv::Mat screen = out(lay.screen());
  img.copyTo(screen, lay.mask);
}

}  // namespace engine
