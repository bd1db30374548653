#include "engine/curl.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <opencv2/imgproc.hpp>
#include <vector>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ENGINE_SHADE_AVX2 1
#endif

#include "engine/base_frame.h"
#include "engine/constants.h"
#include "engine/kernel.h"

// Geometry of a curl frame. Everything is worked out as for a left-to-right book, spine at the
// page's left edge and the curl line moving leftwards; a right-to-left frame is the exact mirror
// of that. Instead of mirroring the frame twice, every output column o carries its page
// coordinate X(o) (o − x0, or x0 + bw − 1 − o when mirrored) and only a's body is mirrored
// for the remap. With Y the row relative to the page's mid-height and α the curl angle,
// A = X cos α + Y sin α runs across the curl line and B = −X sin α + Y cos α along it.
//
// A frame pixel at A < c is flat page (or under the flap), c <= A < c + r is under the roll,
// beyond it the revealed page. Paper layers are found by inverse mapping: for a pixel of a
// layer, s is the A position on the flat page it came from, B' = B / k undoes its growth.

namespace engine::detail {
namespace {

constexpr double MIN_ROLL_RADIUS = 4.0;
constexpr double MIN_SHADOW_DECAY = 6.0;
constexpr float PI_F = std::numbers::pi_v<float>;
constexpr float PAPER = 255.0f;        // colour of the back of the sheet
constexpr float SHOW_THROUGH = 0.07f;  // print seen through the back
constexpr float BACK_BASE = (1.0f - SHOW_THROUGH) * PAPER;
constexpr float EDGE_DARKEN = 0.28f;  // dark rim along the flap's free edge
constexpr float EDGE_WIDTH = 2.2f;
constexpr float GLOSS = 0.2f;  // highlight on the back of the roll
constexpr float GLOSS_AT = 2.25f;
constexpr float GLOSS_WIDTH = 0.32f;
constexpr float U_MAX = 0.9999f;
constexpr int STRIPE_ROWS = 16;

// Branch-free minimum and maximum (they compile to single vector instructions).
inline float min_f(float a, float b) { return b < a ? b : a; }
inline float max_f(float a, float b) { return a < b ? b : a; }
// 1 or 0 for a condition, and the choice w ? a : b as w × a + (1 − w) × b, exact for w of 1 or 0.
// Arithmetic instead of selects keeps the compiler from turning them into branches.
inline float flag(bool c) { return c ? 1.0f : 0.0f; }
inline float pick(float w, float a, float b) { return w * a + (1.0f - w) * b; }
// Clipped to 0..255 and truncated to 8 bits.
inline uint8_t to_u8(float v) {
  return static_cast<uint8_t>(static_cast<int>(min_f(max_f(v, 0.0f), 255.0f)));
}

// exp(x) for x <= 0 (inputs below −87 give about 1e−38), accurate to a couple of ulp. A plain
// branch-free function so that the loops calling it vectorise; results do not depend on the
// machine's maths library.
inline float exp_neg(float x) {
  x = min_f(max_f(x, -87.0f), 0.0f);
  const int n = static_cast<int>(x * 1.44269504088896341f - 0.5f);  // round to nearest, x <= 0
  const float fn = static_cast<float>(n);
  const float r = (x - fn * 0.693359375f) - fn * -2.12194440e-4f;
  const float y = ((((((1.9875691500e-4f * r + 1.3981999507e-3f) * r + 8.3334519073e-3f) * r +
                      4.1665795894e-2f) *
                         r +
                     1.6666665459e-1f) *
                        r +
                    5.0000001201e-1f) *
                   (r * r)) +
                  r + 1.0f;
  return y * std::bit_cast<float>((n + 127) << 23);
}

// arcsin(a) for 0 <= a < 1, branch-free.
inline float asin_unit(float a) {
  const bool big = a > 0.5f;
  const float z = big ? 0.5f * (1.0f - a) : a * a;
  const float x = big ? std::sqrt(z) : a;
  const float p =
      ((((4.2163199048e-2f * z + 2.4181311049e-2f) * z + 4.5470025998e-2f) * z + 7.4953002686e-2f) *
           z +
       1.6666752422e-1f) *
          z * x +
      x;
  return big ? 1.57079632679489662f - 2.0f * p : p;
}

// Per-frame constants of the pixel loops, in single precision. Passed by value so that the
// compiler keeps them in registers.
struct Geo {
  float ca = 1, sa = 0;  // cos α, sin α
  float c = 0, r = 1, cr = 0, a_free = 0, flap_s0 = 0, inv_ls = 0;
  float shadow = 0;  // shadow × curled
  float edge = 0;    // 0.28 × curled once the flap's edge is over, else 0
  float ov = 0, hb = 0, bw1 = 0, bh1 = 0, k_flap = 1;
};

struct Frame : Geo {
  int W = 0, H = 0, x0 = 0, y0 = 0, bw = 0, bh = 0;
  bool rtl = false;
  std::vector<float> xc;  // X of every output column
  cv::Mat src;            // a's body as seen in the working frame
  // Rows and A range in which paper layers can appear.
  int ly0 = 0, ly1 = 0;
  double a_lo = 0, a_hi = 0;
  bool all_columns = false;
};

Frame make_frame(const Page& a, double t, bool rtl, const FlipParams& p) {
  Frame f;
  f.W = a.bg.cols, f.H = a.bg.rows;
  f.x0 = a.box.x, f.y0 = a.box.y, f.bw = a.box.width, f.bh = a.box.height;
  f.rtl = rtl;
  const CurlGeometry g = curl_geometry(f.bw, t, p);
  const double ca = std::cos(p.angle), sa = std::sin(p.angle);
  f.ca = static_cast<float>(ca), f.sa = static_cast<float>(sa);
  f.c = static_cast<float>(g.c), f.r = static_cast<float>(g.r);
  f.cr = static_cast<float>(g.c + g.r);
  f.a_free = static_cast<float>(g.a_free);
  f.flap_s0 = static_cast<float>(2.0 * g.c + std::numbers::pi * g.r);
  f.inv_ls = static_cast<float>(1.0 / g.ls);
  f.shadow = static_cast<float>(p.shadow * g.curled);
  f.edge = g.a_free < g.c ? EDGE_DARKEN * static_cast<float>(g.curled) : 0.0f;
  f.ov = static_cast<float>(p.overhang);
  f.hb = static_cast<float>(f.bh / 2.0);
  f.bw1 = static_cast<float>(f.bw - 1), f.bh1 = static_cast<float>(f.bh - 1);
  f.k_flap = std::max(1e-3f, 1.0f + 2.0f * f.ov);
  f.xc.resize(f.W);
  for (int o = 0; o < f.W; ++o) {
    f.xc[o] = static_cast<float>(rtl ? f.x0 + f.bw - 1 - o : o - f.x0);
  }

  // Where layers can be: A from the flap's far end to the roll's end, |B| up to the page's
  // extent along the line times the largest growth. At angle 0 the flap begins exactly at
  // a_free; a tilted line lets page corners reach a little further.
  const double bm = std::fabs(sa) * f.bw + std::fabs(ca) * f.bh / 2.0 + 2.0;
  const double kmax = std::max(1.0, 1.0 + 2.0 * p.overhang);
  f.a_hi = g.c + g.r;
  f.all_columns = std::fabs(ca) < 0.01;
  const double reach =
      f.all_columns ? 0.0 : std::max(0.0, (f.bw + bm * std::fabs(sa)) / std::fabs(ca) - f.bw);
  f.a_lo = std::min(g.a_free - reach - 2.0, g.c);
  double ymin = 1e300, ymax = -1e300;
  for (double A : {f.a_lo, f.a_hi}) {
    for (double B : {-kmax * bm, kmax * bm}) {
      const double y = A * sa + B * ca + f.y0 + f.bh / 2.0;
      ymin = std::min(ymin, y), ymax = std::max(ymax, y);
    }
  }
  f.ly0 = static_cast<int>(std::clamp(std::floor(ymin) - 2.0, 0.0, static_cast<double>(f.H)));
  f.ly1 = static_cast<int>(std::clamp(std::ceil(ymax) + 3.0, 0.0, static_cast<double>(f.H)));
  if (f.all_columns) f.ly0 = 0, f.ly1 = f.H;
  return f;
}

// Columns [o1, o2) of row j that can hold layers (A within [a_lo, a_hi), with a margin).
void layer_span(const Frame& f, int j, int& o1, int& o2) {
  if (f.all_columns) {
    o1 = 0, o2 = f.W;
    return;
  }
  const double y = j - (f.y0 + f.bh / 2.0);
  double xa = (f.a_lo - y * f.sa) / f.ca, xb = (f.a_hi - y * f.sa) / f.ca;
  if (xa > xb) std::swap(xa, xb);
  double oa = xa + f.x0, ob = xb + f.x0;
  if (f.rtl) oa = f.x0 + f.bw - 1 - xb, ob = f.x0 + f.bw - 1 - xa;
  o1 = static_cast<int>(std::clamp(std::floor(oa) - 2.0, 0.0, static_cast<double>(f.W)));
  o2 = static_cast<int>(std::clamp(std::ceil(ob) + 3.0, 0.0, static_cast<double>(f.W)));
}

// A (and B) along columns [o1, o1 + n) of one row.
void across(const Frame& f, float ysa, int o1, int n, float* A) {
  const float* xc = f.xc.data() + o1;
  for (int i = 0; i < n; ++i) A[i] = xc[i] * f.ca + ysa;
}
void along(const Frame& f, float yca, int o1, int n, float* B) {
  const float* xc = f.xc.data() + o1;
  for (int i = 0; i < n; ++i) B[i] = xc[i] * -f.sa + yca;
}

// Along a row A is monotonic (rounding preserves order), so "A < v" and "A > v" each hold on
// one run of columns at one end; these find it exactly.
struct Run {
  int begin = 0, end = 0;
};
Run run_below(const float* A, int n, float v) {
  if (n == 0) return {};
  if (A[0] <= A[n - 1])
    return {0,
            static_cast<int>(std::partition_point(A, A + n, [v](float x) { return x < v; }) - A)};
  return {static_cast<int>(std::partition_point(A, A + n, [v](float x) { return x >= v; }) - A), n};
}
Run run_above(const float* A, int n, float v) {
  if (n == 0) return {};
  if (A[0] <= A[n - 1]) {
    return {static_cast<int>(std::partition_point(A, A + n, [v](float x) { return x <= v; }) - A),
            n};
  }
  return {0, static_cast<int>(std::partition_point(A, A + n, [v](float x) { return x > v; }) - A)};
}
// Columns with lo <= A < hi.
Run run_between(const float* A, int n, float lo, float hi) {
  if (n == 0) return {};
  const Run below_lo = run_below(A, n, lo), below_hi = run_below(A, n, hi);
  Run r = A[0] <= A[n - 1] ? Run{below_lo.end, below_hi.end} : Run{below_hi.begin, below_lo.begin};
  r.end = std::max(r.end, r.begin);
  return r;
}

// The shadow over a run of page pixels: factor 1 − shadow × exp(−distance / Ls), with the
// distance measured from the roll (A − (c + r), revealed page) or from the flap's edge
// (a_free − A, still-flat page). Pixels are multiplied, clipped and truncated to 8 bits.
ENGINE_KERNEL_WIDE void shade_factors(float* __restrict k, const float* __restrict A, int n,
                                      float from, float sign, float shadow, float inv_ls) {
  for (int i = 0; i < n; ++i) k[i] = 1.0f - shadow * exp_neg((from - A[i]) * sign * inv_ls);
}

#ifdef ENGINE_SHADE_AVX2
// Eight pixels (24 bytes) of s times their factors into d (s may be d); returns the pixels done.
__attribute__((target("avx2"))) int scale_pixels_avx2(uint8_t* d, const uint8_t* s, const float* k,
                                                      int n) {
  const __m256i spread[3] = {_mm256_setr_epi32(0, 0, 0, 1, 1, 1, 2, 2),
                             _mm256_setr_epi32(2, 3, 3, 3, 4, 4, 4, 5),
                             _mm256_setr_epi32(5, 5, 6, 6, 6, 7, 7, 7)};
  const __m256 zero = _mm256_setzero_ps(), top = _mm256_set1_ps(255.0f);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256 kk = _mm256_loadu_ps(k + i);
    const uint8_t* q = s + 3 * i;
    uint8_t* p = d + 3 * i;
    __m256i v[3];
    for (int part = 0; part < 3; ++part) {
      const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(q + 8 * part));
      const __m256 x = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(b)),
                                     _mm256_permutevar8x32_ps(kk, spread[part]));
      v[part] = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(x, zero), top));
    }
    const __m256i w01 = _mm256_permute4x64_epi64(_mm256_packs_epi32(v[0], v[1]), 0xd8);
    const __m256i w2 = _mm256_permute4x64_epi64(_mm256_packs_epi32(v[2], v[2]), 0xd8);
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(p),
        _mm_packus_epi16(_mm256_castsi256_si128(w01), _mm256_extracti128_si256(w01, 1)));
    const __m128i lo2 = _mm256_castsi256_si128(w2);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16), _mm_packus_epi16(lo2, lo2));
  }
  return i;
}

bool has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}
#endif

// Pixels of s times their factors into d; s may be d (each pixel is read before it is written).
void scale_pixels(uint8_t* d, const uint8_t* s, const float* __restrict k, int n) {
  int i = 0;
#ifdef ENGINE_SHADE_AVX2
  if (has_avx2()) i = scale_pixels_avx2(d, s, k, n);
#endif
  for (; i < n; ++i) {
    for (int c = 0; c < 3; ++c) d[3 * i + c] = to_u8(s[3 * i + c] * k[i]);
  }
}

// The factors first (a plain float loop), then the pixels of s times their factors into d.
void shade_run(uint8_t* d, const uint8_t* s, const float* A, int n, float from, float sign,
               float shadow, float inv_ls) {
  thread_local std::vector<float> k;
  if (k.size() < static_cast<size_t>(n)) k.resize(n);
  shade_factors(k.data(), A, n, from, sign, shadow, inv_ls);
  scale_pixels(d, s, k.data(), n);
}

// Row j of the frame under the paper layers: the base frame (see base_row) with, in a's box,
// the still-flat page where A < c, the roll's shadow on the revealed page where A > c + r and the
// flap's shadow on the flat page where A < a_free. The shaded flat page is scaled straight from
// a's body, and the base frame leaves out what the flat page covers.
void page_row(const Frame& f, const Page& a, const Page& b, int w, int j, const FrameRows& out,
              std::vector<float>& abuf) {
  if (j < f.y0 || j >= f.y0 + f.bh) {
    base_row(a, b, w, j, 0, 0, out.row(j));
    return;
  }
  const int n = f.bw;
  float* A = abuf.data();
  const float ysa = static_cast<float>(j - (f.y0 + f.bh / 2.0)) * f.sa;
  across(f, ysa, f.x0, n, A);
  const Run flat = run_below(A, n, f.c);
  base_row(a, b, w, j, f.x0 + flat.begin, f.x0 + flat.end, out.row(j));
  uint8_t* d = out.row(j) + 3 * f.x0;
  const uint8_t* body = a.body.ptr<uint8_t>(j - f.y0);
  if (f.shadow == 0.0f) {  // every factor would be exactly 1
    std::copy(body + 3 * flat.begin, body + 3 * flat.end, d + 3 * flat.begin);
    return;
  }
  const Run lit = run_above(A, n, f.cr);
  shade_run(d + 3 * lit.begin, d + 3 * lit.begin, A + lit.begin, lit.end - lit.begin, f.cr, 1.0f,
            f.shadow, f.inv_ls);
  // The shaded run lies inside the flat one, at the same end; the rest of the flat run is copied.
  const Run shaded = run_below(A, n, min_f(f.c, f.a_free));
  const int s0 = std::clamp(shaded.begin, flat.begin, flat.end);
  const int s1 = std::clamp(shaded.end, s0, flat.end);
  std::copy(body + 3 * flat.begin, body + 3 * s0, d + 3 * flat.begin);
  std::copy(body + 3 * s1, body + 3 * flat.end, d + 3 * s1);
  shade_run(d + 3 * s0, body + 3 * s0, A + s0, s1 - s0, f.a_free, -1.0f, f.shadow, f.inv_ls);
}

// One row's layer candidates are written as sampling positions mx, my on a's body (−1 where
// nothing is covered), the colour transform v = sample × m + q of the paper on top, and its
// CurlLayer (as a number).
#define CELLS                                                                           \
  float* __restrict mx, float* __restrict my, float* __restrict m, float* __restrict q, \
      float* __restrict kind

inline bool on_page(const Geo& f, float px, float py) {
  return (px >= 0.0f) & (px < f.bw1) & (py >= 0.0f) & (py < f.bh1);
}

// The flap: paper that went over the roll lies flat, back up, 1 + 2 × overhang times as tall.
ENGINE_KERNEL void flap_cells(const Geo f, const float* __restrict A, const float* __restrict B,
                              int n, CELLS) {
  for (int i = 0; i < n; ++i) {
    const float s = f.flap_s0 - A[i];
    const float bp = B[i] / f.k_flap;
    const float px = s * f.ca - bp * f.sa;
    const float py = s * f.sa + bp * f.ca + f.hb;
    const float cov = flag(on_page(f, px, py));
    mx[i] = pick(cov, px, -1.0f);
    my[i] = pick(cov, py, -1.0f);
    m[i] = SHOW_THROUGH;
    q[i] = BACK_BASE;
    kind[i] = cov * float{LAYER_FLAP};
  }
}

// The dark rim along the flap's free edge: 1 − 0.28 × curled × exp(−((A − a_free) / 2.2)²).
// Further than EDGE_REACH from the edge the factor is exactly 1 in single precision.
constexpr float EDGE_REACH = 12.0f;
ENGINE_KERNEL void flap_edge(const Geo f, const float* __restrict A, int n, float* __restrict m,
                             float* __restrict q) {
  for (int i = 0; i < n; ++i) {
    const float d = (A[i] - f.a_free) / EDGE_WIDTH;
    const float e = 1.0f - f.edge * exp_neg(-d * d);
    m[i] = SHOW_THROUGH * e;
    q[i] = BACK_BASE * e;
  }
}

// The roll: its front (the print, shaded) and over it its back (near-white, shaded, glossy).
ENGINE_KERNEL_WIDE void roll_cells(const Geo f, const float* __restrict A,
                                   const float* __restrict B, int n, CELLS) {
  for (int i = 0; i < n; ++i) {
    const float u = min_f(max_f((A[i] - f.c) / f.r, 0.0f), U_MAX);
    const float phi = asin_unit(u);
    const float cphi = std::sqrt(1.0f - u * u);
    const float shade = 0.55f + 0.45f * cphi;
    const float g = (PI_F - phi - GLOSS_AT) / GLOSS_WIDTH;
    const float gloss = GLOSS * exp_neg(-g * g);

    const float sb = f.c + f.r * (PI_F - phi);
    const float bb = B[i] / max_f(1e-3f, 1.0f + f.ov * (1.0f + cphi));
    const float pxb = sb * f.ca - bb * f.sa;
    const float pyb = sb * f.sa + bb * f.ca + f.hb;
    const bool back = on_page(f, pxb, pyb);

    const float sf = f.c + f.r * phi;
    const float bf = B[i] / max_f(1e-3f, 1.0f + f.ov * (1.0f - cphi));
    const float pxf = sf * f.ca - bf * f.sa;
    const float pyf = sf * f.sa + bf * f.ca + f.hb;
    const bool front = on_page(f, pxf, pyf);

    const float wb = flag(back), wf = flag(front);
    mx[i] = pick(wb, pxb, pick(wf, pxf, -1.0f));
    my[i] = pick(wb, pyb, pick(wf, pyf, -1.0f));
    m[i] = pick(wb, SHOW_THROUGH * shade, shade);
    q[i] = pick(wb, BACK_BASE * shade + PAPER * gloss, 0.0f);
    kind[i] = pick(wb, float{LAYER_BACK}, pick(wf, float{LAYER_FRONT}, float{LAYER_NONE}));
  }
}

// The paper's colour at a covered pixel: its print sampled bilinearly at (x, y) on a's body, then
// sample × m + q clipped and truncated. The sampling is the classic fixed-point form (and gives
// the very bytes of OpenCV's INTER_LINEAR remap): the position in 32nds of a pixel rounded to
// nearest, ties to even; the four neighbours weighted in 1024ths; the sum rounded. The
// neighbours past the last row or column have weight 0 there and are read from the last.
struct Sampler {
  const uint8_t* data;
  size_t step;
  int w, h;
};

inline int to_32nds(float v) { return static_cast<int>(std::nearbyint(v * 32.0f)); }

void paper_pixel(const Sampler& src, float x, float y, float m, float q, uint8_t* d) {
  const int X = to_32nds(x), Y = to_32nds(y);
  const int ix = X >> 5, iy = Y >> 5, fx = X & 31, fy = Y & 31;
  const int ix1 = std::min(ix + 1, src.w - 1), iy1 = std::min(iy + 1, src.h - 1);
  const uint8_t* r0 = src.data + iy * src.step;
  const uint8_t* r1 = src.data + iy1 * src.step;
  const int w00 = (32 - fx) * (32 - fy), w01 = fx * (32 - fy), w10 = (32 - fx) * fy, w11 = fx * fy;
  for (int c = 0; c < 3; ++c) {
    const int v = (r0[3 * ix + c] * w00 + r0[3 * ix1 + c] * w01 + r1[3 * ix + c] * w10 +
                   r1[3 * ix1 + c] * w11 + 512) >>
                  10;
    d[c] = to_u8(min_f(max_f(static_cast<float>(v) * m + q, 0.0f), 255.0f));
  }
}

#ifdef ENGINE_SHADE_AVX2
// A byte shuffle that builds, in each 32-bit lane of its half of a lane, the 16-bit pair
// (channel c of a pixel, channel c of its right neighbour) from two cells of eight bytes (a pixel
// and its neighbour, read at once): the first two cells to bytes 0 … 7 (`high` false) or the
// second two to bytes 8 … 15, zeros elsewhere.
constexpr std::array<int8_t, 32> pair_bytes(int c, bool high) {
  std::array<int8_t, 32> ctrl{};
  for (int i = 0; i < 32; ++i) {
    const int at = i % 16, cell = at / 4, part = at % 4;  // output lane `cell`, byte `part`
    const bool mine = high ? cell >= 2 : cell < 2;
    const int src = 8 * (cell % 2) + (part == 0 ? c : 3 + c);
    ctrl[i] = static_cast<int8_t>(mine && (part == 0 || part == 2) ? src : -128);
  }
  return ctrl;
}
constexpr std::array<int8_t, 32> FIRST_TWO[3] = {pair_bytes(0, false), pair_bytes(1, false),
                                                 pair_bytes(2, false)};
constexpr std::array<int8_t, 32> SECOND_TWO[3] = {pair_bytes(0, true), pair_bytes(1, true),
                                                  pair_bytes(2, true)};

__attribute__((target("avx2"))) inline __m256i shuffle_of(const std::array<int8_t, 32>& ctrl) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ctrl.data()));
}

// Eight bytes at each of eight offsets, as two vectors: cells 0, 1, 4, 5 and cells 2, 3, 6, 7
// (so that pair_bytes puts the eight cells in order). Plain loads: gathers are slow on many
// processors, and one load here brings a pixel and its right neighbour.
__attribute__((target("avx2"))) inline void load_cells(const uint8_t* data, __m256i off,
                                                       __m256i& first, __m256i& second) {
  alignas(32) int32_t o[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(o), off);
  auto two = [&](int i, int j) {
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(data + o[i])),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(data + o[j])));
  };
  first = _mm256_inserti128_si256(_mm256_castsi128_si256(two(0, 1)), two(4, 5), 1);
  second = _mm256_inserti128_si256(_mm256_castsi128_si256(two(2, 3)), two(6, 7), 1);
}

// Channel c of eight cells' pixel and right neighbour as 16-bit pairs, one cell per 32-bit lane.
__attribute__((target("avx2"))) inline __m256i channel_pairs(__m256i first, __m256i second, int c) {
  return _mm256_or_si256(_mm256_shuffle_epi8(first, shuffle_of(FIRST_TWO[c])),
                         _mm256_shuffle_epi8(second, shuffle_of(SECOND_TWO[c])));
}

// Eight pixels' channels as bytes (R 0 … 7 and G 0 … 7 in one register, B 0 … 7 in another) to
// 24 interleaved bytes: the first 16 and the last 8.
constexpr int8_t X_ = -128;
alignas(16) constexpr int8_t RGB_HEAD_RG[16] = {0,  8, X_, 1,  9, X_, 2,  10,
                                                X_, 3, 11, X_, 4, 12, X_, 5};
alignas(16) constexpr int8_t RGB_HEAD_B[16] = {X_, X_, 0,  X_, X_, 1,  X_, X_,
                                               2,  X_, X_, 3,  X_, X_, 4,  X_};
alignas(16) constexpr int8_t RGB_TAIL_RG[16] = {13, X_, 6,  14, X_, 7,  15, X_,
                                                X_, X_, X_, X_, X_, X_, X_, X_};
alignas(16) constexpr int8_t RGB_TAIL_B[16] = {X_, 5,  X_, X_, 6,  X_, X_, 7,
                                               X_, X_, X_, X_, X_, X_, X_, X_};

// Eight cells at a time; returns the cells done. A pixel and its right neighbour are read as
// eight bytes; a cell whose read would pass the picture's last byte (the bottom row's last
// pixels) is sampled by paper_pixel instead.
__attribute__((target("avx2"))) int paper_cells_avx2(const Sampler& src, const float* mx,
                                                     const float* my, const float* m,
                                                     const float* q, const float* kind, int n,
                                                     uint8_t* d) {
  const size_t bytes = (src.h - 1) * src.step + 3 * static_cast<size_t>(src.w);
  if (bytes < 8 || bytes > (size_t{1} << 30)) return 0;
  const __m256i c31 = _mm256_set1_epi32(31), c32 = _mm256_set1_epi32(32);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i max_x = _mm256_set1_epi32(src.w - 1), max_y = _mm256_set1_epi32(src.h - 1);
  const __m256i step = _mm256_set1_epi32(static_cast<int>(src.step));
  const __m256i round = _mm256_set1_epi32(512);
  // The last offset from which eight bytes can be read.
  const __m256i last = _mm256_set1_epi32(static_cast<int>(bytes - 8));
  const __m256 to32 = _mm256_set1_ps(32.0f), low = _mm256_setzero_ps(),
               high = _mm256_set1_ps(255.0f);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const int on = _mm256_movemask_ps(_mm256_cmp_ps(_mm256_loadu_ps(kind + i), low, _CMP_GT_OQ));
    if (on == 0) continue;
    const __m256i X = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_loadu_ps(mx + i), to32));
    const __m256i Y = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_loadu_ps(my + i), to32));
    const __m256i fx = _mm256_and_si256(X, c31), fy = _mm256_and_si256(Y, c31);
    // Cells without paper may hold any position: clamped into the picture, their result unused.
    const __m256i ix = _mm256_max_epi32(_mm256_min_epi32(_mm256_srai_epi32(X, 5), max_x), zero);
    const __m256i iy = _mm256_max_epi32(_mm256_min_epi32(_mm256_srai_epi32(Y, 5), max_y), zero);
    const __m256i iy1 = _mm256_min_epi32(_mm256_add_epi32(iy, _mm256_set1_epi32(1)), max_y);
    const __m256i r0 = _mm256_mullo_epi32(iy, step);
    const __m256i r1 = _mm256_add_epi32(r0, _mm256_and_si256(_mm256_cmpgt_epi32(iy1, iy), step));
    const __m256i x0 = _mm256_add_epi32(ix, _mm256_add_epi32(ix, ix));
    const __m256i top = _mm256_add_epi32(r0, x0), bottom = _mm256_add_epi32(r1, x0);
    const int past = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(bottom, last)));
    if (past & on) {
      for (int l = 0; l < 8; ++l)
        if (on >> l & 1)
          paper_pixel(src, mx[i + l], my[i + l], m[i + l], q[i + l], d + 3 * (i + l));
      continue;
    }
    // The right neighbour of a pixel in the last column has weight 0 (fx is 0 there): what is
    // read beside it does not count.
    __m256i t0, t1, b0, b1;
    load_cells(src.data, _mm256_min_epi32(top, last), t0, t1);
    load_cells(src.data, _mm256_min_epi32(bottom, last), b0, b1);
    // The weights as 16-bit pairs: (32 − fx, fx) times 32 − fy for the upper neighbours and
    // times fy for the lower ones (each product is at most 1024, so the halves stay apart).
    const __m256i across = _mm256_or_si256(_mm256_sub_epi32(c32, fx), _mm256_slli_epi32(fx, 16));
    const __m256i upper = _mm256_mullo_epi32(_mm256_sub_epi32(c32, fy), across);
    const __m256i lower = _mm256_mullo_epi32(fy, across);
    const __m256 mm = _mm256_loadu_ps(m + i), qq = _mm256_loadu_ps(q + i);
    __m256i v[3];
    for (int c = 0; c < 3; ++c) {
      const __m256i s = _mm256_add_epi32(_mm256_madd_epi16(channel_pairs(t0, t1, c), upper),
                                         _mm256_madd_epi16(channel_pairs(b0, b1, c), lower));
      const __m256 f = _mm256_add_ps(
          _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_add_epi32(s, round), 10)), mm),
          qq);
      v[c] = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(f, low), high));
    }
    if (on == 0xff) {  // all eight cells: packed to bytes and interleaved, 24 bytes at once
      const __m256i rg = _mm256_permute4x64_epi64(_mm256_packs_epi32(v[0], v[1]), 0xd8);
      const __m256i bb = _mm256_permute4x64_epi64(_mm256_packs_epi32(v[2], v[2]), 0xd8);
      const __m128i rg8 =
          _mm_packus_epi16(_mm256_castsi256_si128(rg), _mm256_extracti128_si256(rg, 1));
      const __m128i b8 = _mm_packus_epi16(_mm256_castsi256_si128(bb), _mm256_castsi256_si128(bb));
      const __m128i head = _mm_or_si128(
          _mm_shuffle_epi8(rg8, _mm_load_si128(reinterpret_cast<const __m128i*>(RGB_HEAD_RG))),
          _mm_shuffle_epi8(b8, _mm_load_si128(reinterpret_cast<const __m128i*>(RGB_HEAD_B))));
      const __m128i tail = _mm_or_si128(
          _mm_shuffle_epi8(rg8, _mm_load_si128(reinterpret_cast<const __m128i*>(RGB_TAIL_RG))),
          _mm_shuffle_epi8(b8, _mm_load_si128(reinterpret_cast<const __m128i*>(RGB_TAIL_B))));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * i), head);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 3 * i + 16), tail);
      continue;
    }
    alignas(32) int32_t out[3][8];
    for (int c = 0; c < 3; ++c) _mm256_store_si256(reinterpret_cast<__m256i*>(out[c]), v[c]);
    for (int l = 0; l < 8; ++l) {
      if (!(on >> l & 1)) continue;
      uint8_t* p = d + 3 * (i + l);
      p[0] = static_cast<uint8_t>(out[0][l]);
      p[1] = static_cast<uint8_t>(out[1][l]);
      p[2] = static_cast<uint8_t>(out[2][l]);
    }
  }
  return i;
}
#endif

// The paper layers of one stripe of rows, as cells of the box [lo, lo + width) × rows: per cell
// the position mx, my on a's body that the paper on top shows, the colour transform m, q of that
// paper and its CurlLayer (as a number). The buffers are kept per thread (fresh memory costs
// more than the work) and only grow.
struct LayerCells {
  int lo = 0, width = 0, rows = 0;
  std::vector<int> o1, o2;  // per row, the columns [o1, o2) that can hold layers
  float *mx = nullptr, *my = nullptr, *m = nullptr, *q = nullptr,
        *kind = nullptr;  // rows × width, row-major

  // Cells [from, to) of row y hold no paper (the other values of such a cell are not used).
  void none(int y, int from, int to) {
    if (to <= from) return;
    const size_t at = static_cast<size_t>(y) * width;
    std::fill(kind + at + from, kind + at + to, float{LAYER_NONE});
  }
};

// The cells for rows [j0, j1): each row's span, and their union as the box. False when no row
// can hold layers.
bool layer_cells(const Frame& f, int j0, int j1, LayerCells& cells) {
  const int rows = j1 - j0;
  cells.rows = rows;
  cells.o1.resize(rows), cells.o2.resize(rows);
  int lo = f.W, hi = 0;
  for (int y = 0; y < rows; ++y) {
    layer_span(f, j0 + y, cells.o1[y], cells.o2[y]);
    if (cells.o2[y] > cells.o1[y]) lo = std::min(lo, cells.o1[y]), hi = std::max(hi, cells.o2[y]);
  }
  if (hi <= lo) return false;
  cells.lo = lo, cells.width = hi - lo;
  thread_local std::vector<float> mx, my, m, q, kind;
  const size_t n = static_cast<size_t>(rows) * cells.width;
  for (auto* v : {&mx, &my, &m, &q, &kind}) v->resize(std::max(v->size(), n));
  cells.mx = mx.data(), cells.my = my.data(), cells.m = m.data(), cells.q = q.data();
  cells.kind = kind.data();
  return true;
}

// Row y of the stripe (frame row j): the flap where A < c (with the dark rim along its free
// edge), the roll where c <= A < c + r, no paper elsewhere in the row's span. Widens `covered`
// to the cells that hold paper.
void layer_row(const Frame& f, int j, int y, LayerCells& cells, cv::Rect& covered) {
  const int o1 = cells.o1[y], n = cells.o2[y] - o1;
  if (n <= 0) return;
  thread_local std::vector<float> A, B;
  for (auto* v : {&A, &B}) v->resize(std::max(v->size(), static_cast<size_t>(n)));
  const float yr = static_cast<float>(j - (f.y0 + f.bh / 2.0));
  across(f, yr * f.sa, o1, n, A.data());
  along(f, yr * f.ca, o1, n, B.data());
  const int x = o1 - cells.lo;  // the span's first cell
  const size_t at = static_cast<size_t>(y) * cells.width + x;
  float *cx = cells.mx + at, *cy = cells.my + at;
  float *cm = cells.m + at, *cq = cells.q + at, *ck = cells.kind + at;

  const Run flap = run_below(A.data(), n, f.c);
  const Run roll = run_between(A.data(), n, f.c, f.cr);
  const Run paper = run_below(A.data(), n, f.cr);  // flap and roll together
  if (paper.begin == 0) {
    cells.none(y, x + paper.end, x + n);
  } else {
    cells.none(y, x, x + paper.begin);
  }
  flap_cells(f, A.data() + flap.begin, B.data() + flap.begin, flap.end - flap.begin,
             cx + flap.begin, cy + flap.begin, cm + flap.begin, cq + flap.begin, ck + flap.begin);
  if (f.edge != 0.0f) {
    const Run near = run_between(A.data() + flap.begin, flap.end - flap.begin,
                                 f.a_free - EDGE_REACH, f.a_free + EDGE_REACH);
    const int at_edge = flap.begin + near.begin;
    flap_edge(f, A.data() + at_edge, near.end - near.begin, cm + at_edge, cq + at_edge);
  }
  roll_cells(f, A.data() + roll.begin, B.data() + roll.begin, roll.end - roll.begin,
             cx + roll.begin, cy + roll.begin, cm + roll.begin, cq + roll.begin, ck + roll.begin);

  int first = n, last = -1;
  for (int i = 0; i < n; ++i) {
    if (ck[i] != float{LAYER_NONE}) first = std::min(first, i), last = i;
  }
  if (last >= 0) covered |= cv::Rect(x + first, y, last - first + 1, 1);
}

// Cells of the covered box outside each row's span were never written: no paper there.
void clear_outside_spans(LayerCells& cells, const cv::Rect& covered) {
  const int cx1 = covered.x, cx2 = covered.x + covered.width;
  for (int y = covered.y; y < covered.y + covered.height; ++y) {
    if (cells.o2[y] <= cells.o1[y]) {
      cells.none(y, cx1, cx2);
    } else {
      cells.none(y, cx1, std::min(cx2, cells.o1[y] - cells.lo));
      cells.none(y, std::max(cx1, cells.o2[y] - cells.lo), cx2);
    }
  }
}

// The covered pixels of frame rows from j0 take the paper's colour (and `layers` its kind).
void paint_layers(const Frame& f, int j0, const LayerCells& cells, const cv::Rect& covered,
                  const FrameRows& out, cv::Mat* layers) {
  const int x0 = cells.lo + covered.x, n = covered.width;
  for (int y = covered.y; y < covered.y + covered.height; ++y) {
    const size_t at = static_cast<size_t>(y) * cells.width + covered.x;
    paper_cells(f.src, cells.mx + at, cells.my + at, cells.m + at, cells.q + at, cells.kind + at, n,
                out.row(j0 + y) + 3 * x0);
    if (layers) {
      uint8_t* lay = layers->ptr<uint8_t>(j0 + y) + x0;
      for (int i = 0; i < n; ++i) lay[i] = static_cast<uint8_t>(cells.kind[at + i]);
    }
  }
}

// Paper layers over rows [j0, j1): the cells row by row, one remap of the box they cover, then
// the covered pixels take the paper's colour.
void layer_rows(const Frame& f, int j0, int j1, const FrameRows& out, cv::Mat* layers) {
  LayerCells cells;
  if (!layer_cells(f, j0, j1, cells)) return;
  cv::Rect covered;
  for (int y = 0; y < cells.rows; ++y) layer_row(f, j0 + y, y, cells, covered);
  if (covered.empty()) return;
  clear_outside_spans(cells, covered);
  paint_layers(f, j0, cells, covered, out, layers);
}

// a's body mirrored left to right. Every frame of a turn mirrors the same page, so the last
// result is kept per thread; the cache holds a reference to the body, whose pixels therefore
// cannot be freed and reused for another picture while cached (Pages are never modified).
cv::Mat mirrored_body(const cv::Mat& body) {
  thread_local cv::Mat cached_body, mirrored;
  if (cached_body.data != body.data || cached_body.size() != body.size() ||
      cached_body.step != body.step) {
    cached_body = cv::Mat();
    cv::flip(body, mirrored, 1);
    cached_body = body;
  }
  return mirrored;
}

}  // namespace

void paper_cells(const cv::Mat& body, const float* mx, const float* my, const float* m,
                 const float* q, const float* kind, int n, uint8_t* d) {
  const Sampler src{body.ptr<uint8_t>(0), body.step, body.cols, body.rows};
  int i = 0;
#ifdef ENGINE_SHADE_AVX2
  if (has_avx2()) i = paper_cells_avx2(src, mx, my, m, q, kind, n, d);
#endif
  for (; i < n; ++i) {
    if (kind[i] > 0.0f) paper_pixel(src, mx[i], my[i], m[i], q[i], d + 3 * i);
  }
}

CurlGeometry curl_geometry(int bw, double t, const FlipParams& p) {
  CurlGeometry g;
  g.r = std::max(MIN_ROLL_RADIUS, p.radius * bw * (0.75 + 0.5 * t));
  g.c = bw + (-(g.r + 8.0) - bw) * t;
  g.curled = std::min(1.0, (bw - g.c) / (std::numbers::pi * g.r));
  g.a_free = 2.0 * g.c - bw + std::numbers::pi * g.r;
  g.ls = std::max(MIN_SHADOW_DECAY, 2.2 * g.r);
  return g;
}

bool in_page(double px, double py, int bw, int bh) {
  return px >= 0 && px < bw - 1 && py >= 0 && py < bh - 1;
}

namespace {

// Rows [out.y0, out.end()) of the curl frame (`layers`, when given, is the whole frame's map).
void curl_rows(const Page& a, const Page& b, double t, Direction direction, const FlipParams& p,
               const FrameRows& out, cv::Mat* layers) {
  Frame f = make_frame(a, t, direction == Direction::Rtl, p);
  f.src = f.rtl ? mirrored_body(a.body) : a.body;
  const int w = base_weight(t);
  thread_local std::vector<float> abuf;
  abuf.resize(std::max<size_t>(abuf.size(), f.bw));
  // Stripe by stripe, so that each stripe's rows are still in cache for the next step.
  for (int j0 = out.y0; j0 < out.end(); j0 += STRIPE_ROWS) {
    const int j1 = std::min(out.end(), j0 + STRIPE_ROWS);
    for (int j = j0; j < j1; ++j) page_row(f, a, b, w, j, out, abuf);
    const int l0 = std::max(j0, f.ly0), l1 = std::min(j1, f.ly1);
    if (l1 > l0) layer_rows(f, l0, l1, out, layers);
  }
}

}  // namespace

void render_curl(const Page& a, const Page& b, double t, Direction direction, const FlipParams& p,
                 cv::Mat& out, cv::Mat* layers) {
  check_pair(a, b);
  out.create(a.bg.size(), CV_8UC3);
  if (layers) *layers = cv::Mat::zeros(a.bg.size(), CV_8U);
  curl_rows(a, b, t, direction, p, {out, 0}, layers);
}

void render_curl_rows(const Page& a, const Page& b, double t, Direction direction,
                      const FlipParams& p, int y0, cv::Mat& rows) {
  check_pair(a, b);
  check_rows(a.bg.size(), y0, rows);
  curl_rows(a, b, t, direction, p, {rows, y0}, nullptr);
}

cv::Mat render_curl(const Page& a, const Page& b, double t, Direction direction,
                    const FlipParams& p, cv::Mat* layers) {
  cv::Mat out;
  render_curl(a, b, t, direction, p, out, layers);
  return out;
}

}  // namespace engine::detail
