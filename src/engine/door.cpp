#include "engine/door.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "base/numeric.h"
#include "engine/base_frame.h"
#include "engine/constants.h"
#include "engine/kernel.h"

namespace engine::detail {
namespace {

// The rising page darkens by up to this much.
constexpr double DOOR_DARKEN = 0.28;
// Below this cos θ the page is seen edge-on and left out.
constexpr double EDGE_ON_COS = 0.004;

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

inline float min_f(float a, float b) { return b < a ? b : a; }
inline float max_f(float a, float b) { return a < b ? b : a; }
inline uint8_t to_u8(float v) {
  return static_cast<uint8_t>(static_cast<int>(min_f(max_f(v, 0.0f), 255.0f)));
}

// Catmull-Rom cubic weights (a = −0.5) of the taps at −1, 0, +1, +2 for the fraction t.
inline void cubic_weights(float t, float& w0, float& w1, float& w2, float& w3) {
  const float t2 = t * t, t3 = t2 * t;
  w0 = -0.5f * t3 + t2 - 0.5f * t;
  w1 = 1.5f * t3 - 2.5f * t2 + 1.0f;
  w2 = -1.5f * t3 + 2.0f * t2 + 0.5f * t;
  w3 = 0.5f * t3 - 0.5f * t2;
}

// Multiplies each pixel of a row by its column's factor, clipped and truncated.
ENGINE_KERNEL void scale_pixels(uint8_t* __restrict d, const float* __restrict k, int n) {
  for (int i = 0; i < n; ++i) {
    const float kk = k[i];
    d[3 * i] = to_u8(d[3 * i] * kk);
    d[3 * i + 1] = to_u8(d[3 * i + 1] * kk);
    d[3 * i + 2] = to_u8(d[3 * i + 2] * kk);
  }
}

// Splits a row of RGB into three planes.
ENGINE_KERNEL void split_row(const uint8_t* __restrict s, uint8_t* __restrict r,
                             uint8_t* __restrict g, uint8_t* __restrict b, int n) {
  for (int i = 0; i < n; ++i) r[i] = s[3 * i], g[i] = s[3 * i + 1], b[i] = s[3 * i + 2];
}

// The body's colour planes, each transposed so that source columns are contiguous rows, one
// above the other (3 × bw rows of bh). Every frame of a turn warps the same page, so the last
// result is kept per thread; the cache holds a reference to the body, whose pixels therefore
// cannot be freed and reused for another picture while cached (Pages are never modified).
const cv::Mat& transposed_planes(const cv::Mat& body) {
  thread_local cv::Mat cached_body, planes, planes_t;
  if (cached_body.data == body.data && cached_body.size() == body.size() &&
      cached_body.step == body.step) {
    return planes_t;
  }
  const int bw = body.cols, bh = body.rows;
  cached_body = cv::Mat();
  planes.create(3 * bh, bw, CV_8UC1);
  planes_t.create(3 * bw, bh, CV_8UC1);
  for (int y = 0; y < bh; ++y) {
    split_row(body.ptr<uint8_t>(y), planes.ptr<uint8_t>(y), planes.ptr<uint8_t>(bh + y),
              planes.ptr<uint8_t>(2 * bh + y), bw);
  }
  for (int k = 0; k < 3; ++k) {
    cv::Mat t = planes_t.rowRange(k * bw, (k + 1) * bw);
    cv::transpose(planes.rowRange(k * bh, (k + 1) * bh), t);
  }
  cached_body = body;
  return planes_t;
}

// One output column of the horizontal pass: four source columns (rows of the transposed page)
// weighted and rounded.
ENGINE_KERNEL void cubic_row(uint8_t* __restrict d, const uint8_t* __restrict s0,
                             const uint8_t* __restrict s1, const uint8_t* __restrict s2,
                             const uint8_t* __restrict s3, float w0, float w1, float w2, float w3,
                             int n) {
  for (int i = 0; i < n; ++i) {
    d[i] = to_u8(w0 * s0[i] + w1 * s1[i] + w2 * s2[i] + w3 * s3[i] + 0.5f);
  }
}

// Per output column of one frame row: the source row position split into its integer row and
// the cubic weights of the fraction.
ENGINE_KERNEL void row_taps(const float* __restrict alpha, const float* __restrict beta, float v,
                            int* __restrict iy, float* __restrict w0, float* __restrict w1,
                            float* __restrict w2, float* __restrict w3, int n) {
  for (int i = 0; i < n; ++i) {
    const float sy = alpha[i] + beta[i] * v;
    float fl = static_cast<float>(static_cast<int>(sy));
    fl -= fl > sy ? 1.0f : 0.0f;
    iy[i] = static_cast<int>(fl);
    cubic_weights(sy - fl, w0[i], w1[i], w2[i], w3[i]);
  }
}

// The vertical pass over a run of columns that share their source row iy: the four rows
// iy − 1 .. iy + 2 of each colour plane, weighted per column. Inside the page every tap lies on
// it: the plain weighted sum, with the column's coverage as alpha. At the page's top and bottom
// rows off the page are zero rows flagged 0 in `in`: the colour is normalised by the weight
// that falls on the page and the coverage is ax × ay.
struct FourRows {
  const uint8_t* p[3][4];
  float in[4];
};

// The four row pointers of plane k as restrict locals pl0..pl3, and their weighted sum at i.
#define DOOR_ROWS(pl, k)                          \
  const uint8_t* __restrict pl##0 = rows.p[k][0]; \
  const uint8_t* __restrict pl##1 = rows.p[k][1]; \
  const uint8_t* __restrict pl##2 = rows.p[k][2]; \
  const uint8_t* __restrict pl##3 = rows.p[k][3];
#define DOOR_TAPS(pl) (c0 * pl##0 [i] + c1 * pl##1 [i] + c2 * pl##2 [i] + c3 * pl##3 [i])

ENGINE_KERNEL void taps_inside(uint8_t* __restrict r, uint8_t* __restrict g, uint8_t* __restrict b,
                               float* __restrict alpha, const FourRows rows,
                               const float* __restrict w0, const float* __restrict w1,
                               const float* __restrict w2, const float* __restrict w3,
                               const float* __restrict ax, float dark, int n) {
  DOOR_ROWS(pr, 0)
  DOOR_ROWS(pg, 1)
  DOOR_ROWS(pb, 2)
  for (int i = 0; i < n; ++i) {
    const float c0 = w0[i] * dark, c1 = w1[i] * dark, c2 = w2[i] * dark, c3 = w3[i] * dark;
    alpha[i] = min_f(max_f(ax[i], 0.0f), 1.0f);
    r[i] = to_u8(DOOR_TAPS(pr) + 0.5f);
    g[i] = to_u8(DOOR_TAPS(pg) + 0.5f);
    b[i] = to_u8(DOOR_TAPS(pb) + 0.5f);
  }
}

ENGINE_KERNEL void taps_edge(uint8_t* __restrict r, uint8_t* __restrict g, uint8_t* __restrict b,
                             float* __restrict alpha, const FourRows rows,
                             const float* __restrict w0, const float* __restrict w1,
                             const float* __restrict w2, const float* __restrict w3,
                             const float* __restrict ax, float dark, int n) {
  DOOR_ROWS(pr, 0)
  DOOR_ROWS(pg, 1)
  DOOR_ROWS(pb, 2)
  const float in0 = rows.in[0], in1 = rows.in[1], in2 = rows.in[2], in3 = rows.in[3];
  for (int i = 0; i < n; ++i) {
    const float c0 = w0[i] * in0, c1 = w1[i] * in1, c2 = w2[i] * in2, c3 = w3[i] * in3;
    const float ay = c0 + c1 + c2 + c3;
    const float norm = dark / max_f(ay, 1e-3f);
    alpha[i] = min_f(max_f(ax[i] * ay, 0.0f), 1.0f);
    r[i] = to_u8(DOOR_TAPS(pr) * norm + 0.5f);
    g[i] = to_u8(DOOR_TAPS(pg) * norm + 0.5f);
    b[i] = to_u8(DOOR_TAPS(pb) * norm + 0.5f);
  }
}
#undef DOOR_ROWS
#undef DOOR_TAPS

// "Over": the page's colour planes with their coverage onto the frame row, rounded.
ENGINE_KERNEL void over_row(uint8_t* __restrict d, const uint8_t* __restrict r,
                            const uint8_t* __restrict g, const uint8_t* __restrict b,
                            const float* __restrict alpha, int n) {
  for (int i = 0; i < n; ++i) {
    const float a = alpha[i], keep = 1.0f - a;
    d[3 * i] = to_u8(r[i] * a + d[3 * i] * keep + 0.5f);
    d[3 * i + 1] = to_u8(g[i] * a + d[3 * i + 1] * keep + 0.5f);
    d[3 * i + 2] = to_u8(b[i] * a + d[3 * i + 2] * keep + 0.5f);
  }
}

// Where the page is opaque its colour planes simply replace the frame's pixels.
ENGINE_KERNEL void interleave_row(uint8_t* __restrict d, const uint8_t* __restrict r,
                                  const uint8_t* __restrict g, const uint8_t* __restrict b, int n) {
  for (int i = 0; i < n; ++i) d[3 * i] = r[i], d[3 * i + 1] = g[i], d[3 * i + 2] = b[i];
}

// The end of the run of columns from u0 that share its source row. Along a frame row the
// source row changes monotonically up to rounding; a binary search finds the end, and a scan
// takes over where rounding made the rows go back and forth.
int run_end(const int* iy, int u0, int n) {
  const int row = iy[u0];
  const bool rising = iy[n - 1] >= iy[u0];
  const int* end = rising ? std::partition_point(iy + u0, iy + n, [&](int v) { return v <= row; })
                          : std::partition_point(iy + u0, iy + n, [&](int v) { return v >= row; });
  const int u1 = static_cast<int>(end - iy);
  if (std::all_of(iy + u0, iy + u1, [&](int v) { return v == row; })) return u1;
  int u = u0 + 1;
  while (u < n && iy[u] == row) ++u;
  return u;
}

// Runs are processed in whole blocks of this many columns (the buffers are padded for it), so
// that the vector loops never fall back to their scalar remainder; a block's excess columns
// are overwritten by the next run.
constexpr int BLOCK = 16;

// The door's warp. Both edges of the door's quadrilateral are vertical, so each output column
// samples one source column position (X depends on x only) and a source row that is an affine
// function of the frame row: the warp separates into a horizontal pass per output column and a
// vertical pass per frame row, bicubic both ways. Colours are handled as planes.

// Where each output column u of the drawn box samples the page: source column sx[u], and source
// row alpha[u] + beta[u] × v for frame row v (body coordinates, pixel centres at .5). alpha and
// beta are padded with zeros for the whole-block runs.
struct ColumnMap {
  std::vector<float> sx, alpha, beta;
};

ColumnMap column_map(const std::array<double, 8>& c, const cv::Rect& box, const cv::Rect& out_box,
                     int padded) {
  const int n = out_box.width;
  const double ymid = box.y + box.height / 2.0;
  ColumnMap m{std::vector<float>(n), std::vector<float>(padded, 0.0f),
              std::vector<float>(padded, 0.0f)};
  for (int u = 0; u < n; ++u) {
    const double xc = out_box.x + u + 0.5;
    const double den = c[6] * xc + c[7] * ymid + 1.0;
    m.sx[u] = static_cast<float>((c[0] * xc + c[1] * ymid + c[2]) / den - box.x - 0.5);
    // Source row of frame row v: (c3 xc + c4 (v + 0.5) + c5) / den, as a body row index.
    const double b = c[4] / den;
    m.beta[u] = static_cast<float>(b);
    m.alpha[u] = static_cast<float>((c[3] * xc + c[5]) / den + 0.5 * b - box.y - 0.5);
  }
  return m;
}

// The horizontal pass: for every output column the page's rows sampled at its source column,
// normalised by the weight that falls on the page. `h` receives the three colour planes one
// above the other (3 × bh rows of n columns plus BLOCK columns of zeros, read by the whole-block
// runs of the vertical pass), `ax` each column's coverage, [opaque_lo, opaque_hi) the columns
// wholly on the page.
struct Columns {
  cv::Mat h;
  std::vector<float> ax;
  int opaque_lo = 0, opaque_hi = 0;
};

void sample_columns(const cv::Mat& body, const std::vector<float>& sx, int padded, Columns& out) {
  const int bw = body.cols, bh = body.rows, n = static_cast<int>(sx.size());
  // Big intermediates are kept per thread: fresh pages of memory cost more than the work.
  thread_local cv::Mat h_t_buf, h_buf;
  const cv::Mat& page_t = transposed_planes(body);
  cv::Mat h_t = scratch(h_t_buf, 3 * n, bh, CV_8UC1);
  out.h = scratch(h_buf, 3 * bh, padded, CV_8UC1);
  out.ax.assign(padded, 0.0f);
  out.opaque_lo = n, out.opaque_hi = 0;
  for (int u = 0; u < n; ++u) {
    const float fl = std::floor(sx[u]);
    const int ix = static_cast<int>(fl) - 1;
    float w[4];
    cubic_weights(sx[u] - fl, w[0], w[1], w[2], w[3]);
    int col[4];
    float cover = 0;
    for (int i = 0; i < 4; ++i) {
      const bool in = ix + i >= 0 && ix + i < bw;
      cover += in ? w[i] : 0.0f;
      col[i] = in ? ix + i : 0;
      if (!in) w[i] = 0;
    }
    // Inside the page the weights sum to 1 up to rounding: exactly opaque there.
    out.ax[u] = std::fabs(cover - 1.0f) < 1e-5f ? 1.0f : cover;
    if (out.ax[u] == 1.0f) out.opaque_lo = std::min(out.opaque_lo, u), out.opaque_hi = u + 1;
    const float norm = cover > 1e-3f ? 1.0f / cover : 0.0f;
    for (int k = 0; k < 3; ++k) {
      cubic_row(h_t.ptr<uint8_t>(k * n + u), page_t.ptr<uint8_t>(k * bw + col[0]),
                page_t.ptr<uint8_t>(k * bw + col[1]), page_t.ptr<uint8_t>(k * bw + col[2]),
                page_t.ptr<uint8_t>(k * bw + col[3]), w[0] * norm, w[1] * norm, w[2] * norm,
                w[3] * norm, bh);
    }
  }
  // Back to rows (the pass ran on columns as rows of h_t).
  out.h.colRange(n, padded).setTo(0);
  for (int k = 0; k < 3; ++k) {
    cv::Mat t = out.h.rowRange(k * bh, (k + 1) * bh).colRange(0, n);
    cv::transpose(h_t.rowRange(k * n, (k + 1) * n), t);
  }
}

// The vertical pass, one frame row at a time, in runs of columns that share their source row:
// colour planes and coverage of the page along the row. The page darkens by `dark` as it is
// sampled.
class RowSampler {
 public:
  RowSampler(const Columns& cols, const ColumnMap& map, int n, int padded, float dark)
      : cols_(cols),
        map_(map),
        n_(n),
        bh_(cols.h.rows / 3),
        dark_(dark),
        zero_(padded, 0),
        iy_(padded),
        w0_(padded),
        w1_(padded),
        w2_(padded),
        w3_(padded),
        cover_(padded),
        colour_(3 * static_cast<size_t>(padded)) {
    for (int k = 0; k < 3; ++k) plane_[k] = colour_.data() + k * padded;
  }

  // Samples frame row v; true when every column's rows lie inside the page.
  bool sample(int v) {
    row_taps(map_.alpha.data(), map_.beta.data(), static_cast<float>(v), iy_.data(), w0_.data(),
             w1_.data(), w2_.data(), w3_.data(), static_cast<int>(iy_.size()));
    bool all_inside = true;
    for (int u0 = 0; u0 < n_;) {
      const int u1 = run_end(iy_.data(), u0, n_);
      all_inside = sample_run(u0, u1) && all_inside;
      u0 = u1;
    }
    return all_inside;
  }

  const uint8_t* plane(int k) const { return plane_[k]; }
  const float* cover() const { return cover_.data(); }

 private:
  // Columns [u0, u1) sharing source row iy[u0], computed in whole blocks (the excess is
  // overwritten by the next run). True when all four rows lie on the page.
  bool sample_run(int u0, int u1) {
    const int base = iy_[u0];
    if (base + 2 < 0 || base - 1 >= bh_) {  // wholly off the page
      std::fill(cover_.begin() + u0, cover_.begin() + u1, 0.0f);
      return false;
    }
    FourRows rows;
    for (int j = 0; j < 4; ++j) {
      const int r = base - 1 + j;
      const bool in = r >= 0 && r < bh_;
      for (int k = 0; k < 3; ++k)
        rows.p[k][j] = in ? cols_.h.ptr<uint8_t>(k * bh_ + r) + u0 : zero_.data() + u0;
      rows.in[j] = in ? 1.0f : 0.0f;
    }
    const bool inside = base - 1 >= 0 && base + 2 < bh_;
    const int len = std::min(n_ + BLOCK - u0, (u1 - u0 + BLOCK - 1) / BLOCK * BLOCK);
    (inside ? taps_inside : taps_edge)(
        plane_[0] + u0, plane_[1] + u0, plane_[2] + u0, cover_.data() + u0, rows, w0_.data() + u0,
        w1_.data() + u0, w2_.data() + u0, w3_.data() + u0, cols_.ax.data() + u0, dark_, len);
    return inside;
  }

  const Columns& cols_;
  const ColumnMap& map_;
  const int n_, bh_;
  const float dark_;
  const std::vector<uint8_t> zero_;
  std::vector<int> iy_;
  std::vector<float> w0_, w1_, w2_, w3_, cover_;
  std::vector<uint8_t> colour_;
  uint8_t* plane_[3];
};

// The sampled row onto the frame: "over" with the coverage, except on [o1, o2) where the page is
// opaque and simply replaces the frame's pixels.
void put_row(uint8_t* d, const RowSampler& row, int o1, int o2, int n) {
  const uint8_t *r = row.plane(0), *g = row.plane(1), *b = row.plane(2);
  over_row(d, r, g, b, row.cover(), o1);
  interleave_row(d + 3 * o1, r + o1, g + o1, b + o1, o2 - o1);
  over_row(d + 3 * o2, r + o2, g + o2, b + o2, row.cover() + o2, n - o2);
}

// Warps a's body, darkened by `darken`, with the door's perspective map c onto the frame's box
// out_box, its outline anti-aliased.
void warp_page(const cv::Mat& body, double darken, const std::array<double, 8>& c,
               const cv::Rect& box, const cv::Rect& out_box, cv::Mat& frame) {
  const int n = out_box.width, padded = n + BLOCK;
  const ColumnMap map = column_map(c, box, out_box, padded);
  Columns cols;
  sample_columns(body, map.sx, padded, cols);
  RowSampler row(cols, map, n, padded, static_cast<float>(darken));
  for (int v = out_box.y; v < out_box.y + out_box.height; ++v) {
    // Rows wholly inside the page are opaque between the page's side edges.
    const bool inside = row.sample(v);
    const int o1 = inside ? cols.opaque_lo : n, o2 = inside ? std::max(cols.opaque_hi, o1) : n;
    put_row(frame.ptr<uint8_t>(v) + 3 * out_box.x, row, o1, o2, n);
  }
}

}  // namespace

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
  g.theta = t * std::numbers::pi / 2.0;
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

void render_door(const Page& a, const Page& b, double t, Direction direction,
                 const FlipParams& params, cv::Mat& frame) {
  if (!(t > 0)) return a.canvas(frame);
  if (t >= 1) return b.canvas(frame);
  base_frame(a, b, t, frame);  // checks the pair
  const int W = frame.cols, H = frame.rows;
  const cv::Rect box = a.box;
  const DoorGeometry g = door_geometry(box, t, direction == Direction::Rtl, params);

  // The rising page's shadow over the revealed strip, darkest at the free edge.
  if (g.hi - g.lo >= 2) {
    const int x1 = std::max(g.lo, 0), x2 = std::min(g.hi, W);
    std::vector<float> k(std::max(0, x2 - x1));
    for (int x = x1; x < x2; ++x) k[x - x1] = static_cast<float>(door_shadow(g, x));
    const int y1 = std::max(box.y, 0), y2 = std::min(box.y + box.height, H);
    for (int y = y1; y < y2; ++y) scale_pixels(frame.ptr<uint8_t>(y) + 3 * x1, k.data(), x2 - x1);
  }
  if (g.edge_on) return;

  const auto coeffs = homography(g.quad, g.corners);
  if (!coeffs) return;

  // Only the quadrilateral's bounding box (plus the cubic filter's reach) is drawn.
  double minx = g.quad[0].x, maxx = minx, miny = g.quad[0].y, maxy = miny;
  for (const auto& q : g.quad) {
    minx = std::min(minx, q.x), maxx = std::max(maxx, q.x);
    miny = std::min(miny, q.y), maxy = std::max(maxy, q.y);
  }
  const int bx0 = static_cast<int>(std::clamp(std::floor(minx) - 2.0, 0.0, double(W)));
  const int by0 = static_cast<int>(std::clamp(std::floor(miny) - 2.0, 0.0, double(H)));
  const int bx1 = static_cast<int>(std::clamp(std::ceil(maxx) + 2.0, 0.0, double(W)));
  const int by1 = static_cast<int>(std::clamp(std::ceil(maxy) + 2.0, 0.0, double(H)));
  if (bx1 <= bx0 || by1 <= by0) return;
  warp_page(a.body, g.darken, *coeffs, box, {bx0, by0, bx1 - bx0, by1 - by0}, frame);
}

cv::Mat render_door(const Page& a, const Page& b, double t, Direction direction,
                    const FlipParams& params) {
  cv::Mat frame;
  render_door(a, b, t, direction, params, frame);
  return frame;
}

}  // namespace engine::detail
