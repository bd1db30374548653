#include "engine/resample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "base/error.h"
#include "engine/kernel.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"  // the vector helpers are internal and inlined
#endif
#define ENGINE_PAIR_AVX2 1
#endif

namespace engine {
namespace {

// Weights are fixed point with 22 fractional bits: 8 bits of pixel, one sign bit and one bit
// of headroom for the negative lobes of the Lanczos kernel keep every sum inside int32.
constexpr int PRECISION_BITS = 32 - 8 - 2;
constexpr int32_t ROUNDING = 1 << (PRECISION_BITS - 1);
// Rows per band of the transposed pass along the rows.
constexpr int TRANSPOSED_BAND = 32;

double triangle(double x) {
  x = std::fabs(x);
  return x < 1.0 ? 1.0 - x : 0.0;
}

double sinc(double x) {
  if (x == 0.0) return 1.0;
  x *= std::numbers::pi;
  return std::sin(x) / x;
}

double lanczos3(double x) { return (-3.0 <= x && x < 3.0) ? sinc(x) * sinc(x / 3.0) : 0.0; }

// The taps of one axis: for output index o, `count[o]` source samples starting at `first[o]`
// with weights weight[o * ksize + i].
struct Taps {
  int ksize = 0;
  std::vector<int> first;
  std::vector<int> count;
  std::vector<int32_t> weight;
};

// Taps for outputs out_first .. out_first + out_count - 1 of a resize from in_size to
// out_full samples. The filter is centred on each output centre mapped into the source and
// widened by the reduction factor when shrinking; weights are normalised to sum 1.
Taps make_taps(int in_size, int out_full, int out_first, int out_count, Filter filter) {
  const double base_support = filter == Filter::Bilinear ? 1.0 : 3.0;
  const double scale = static_cast<double>(in_size) / out_full;
  const double filterscale = std::max(scale, 1.0);
  const double support = base_support * filterscale;
  const double inv = 1.0 / filterscale;

  Taps taps;
  taps.ksize = static_cast<int>(std::ceil(support)) * 2 + 1;
  taps.first.resize(out_count);
  taps.count.resize(out_count);
  taps.weight.assign(static_cast<size_t>(out_count) * taps.ksize, 0);
  std::vector<double> k(taps.ksize);
  for (int o = 0; o < out_count; ++o) {
    const double center = (out_first + o + 0.5) * scale;
    // Truncation (not floor) as in the classic resampler; negative values clamp to 0 anyway.
    // NOLINTBEGIN(bugprone-incorrect-roundings): the taps the pinned frames were made with
    const int lo = std::max(static_cast<int>(center - support + 0.5), 0);
    const int n =
        std::min(std::min(static_cast<int>(center + support + 0.5), in_size) - lo, taps.ksize);
    // NOLINTEND(bugprone-incorrect-roundings)
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
      const double x = (lo + i - center + 0.5) * inv;
      k[i] = filter == Filter::Bilinear ? triangle(x) : lanczos3(x);
      sum += k[i];
    }
    int32_t* w = &taps.weight[static_cast<size_t>(o) * taps.ksize];
    for (int i = 0; i < n; ++i) {
      const double v = (sum != 0.0 ? k[i] / sum : k[i]) * (1 << PRECISION_BITS);
      w[i] = static_cast<int32_t>(v < 0 ? std::trunc(v - 0.5) : std::trunc(v + 0.5));
    }
    taps.first[o] = lo;
    taps.count[o] = std::max(n, 0);
  }
  return taps;
}

inline uint8_t clip8(int32_t acc) {
  const int32_t v = acc >> PRECISION_BITS;
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Row kernels of the convolution: the accumulator starts with the first two taps, takes the
// middle ones two at a time, and the last one or two are added as the row is stored.
ENGINE_KERNEL void start2(int32_t* __restrict acc, const uint8_t* __restrict s0,
                          const uint8_t* __restrict s1, int32_t w0, int32_t w1, int n) {
  for (int j = 0; j < n; ++j) {
    acc[j] = ROUNDING + static_cast<int32_t>(s0[j]) * w0 + static_cast<int32_t>(s1[j]) * w1;
  }
}

ENGINE_KERNEL void add2(int32_t* __restrict acc, const uint8_t* __restrict s0,
                        const uint8_t* __restrict s1, int32_t w0, int32_t w1, int n) {
  for (int j = 0; j < n; ++j) {
    acc[j] += static_cast<int32_t>(s0[j]) * w0 + static_cast<int32_t>(s1[j]) * w1;
  }
}

ENGINE_KERNEL void store2(uint8_t* __restrict d, const int32_t* __restrict acc,
                          const uint8_t* __restrict s0, const uint8_t* __restrict s1, int32_t w0,
                          int32_t w1, int n) {
  for (int j = 0; j < n; ++j) {
    d[j] = clip8(acc[j] + static_cast<int32_t>(s0[j]) * w0 + static_cast<int32_t>(s1[j]) * w1);
  }
}

// Two taps as 16-bit pairs: a weight w is wh × 2048 + wl with wl = w & 2047 and wh = w >> 11
// (both fit 16 bits for |w| <= 2^22), packed into one 32-bit lane per pixel as (w0 part, w1 part),
// so that one multiply-add of 16-bit pairs gives s0 × w0h + s1 × w1h. Then
// s0 × w0 + s1 × w1 = (that << 11) + (the same with the low parts), exactly in 32-bit arithmetic.
inline int32_t pair16(int32_t a, int32_t b) {
  return static_cast<int32_t>((static_cast<uint32_t>(a) & 0xffffu) |
                              (static_cast<uint32_t>(b) << 16));
}
inline int32_t pair_hi(int32_t w0, int32_t w1) { return pair16(w0 >> 11, w1 >> 11); }
inline int32_t pair_lo(int32_t w0, int32_t w1) { return pair16(w0 & 2047, w1 & 2047); }

#ifdef ENGINE_PAIR_AVX2
// Eight output bytes: clip8(ROUNDING + s0 × w0 + s1 × w1) with the weights as pairs (hi, lo).
__attribute__((target("avx2"))) inline __m256i pair8(const uint8_t* s0, const uint8_t* s1,
                                                     __m256i hi, __m256i lo) {
  const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s0));
  const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s1));
  const __m256i s = _mm256_cvtepu8_epi16(_mm_unpacklo_epi8(a, b));
  const __m256i h = _mm256_slli_epi32(_mm256_madd_epi16(s, hi), 11);
  const __m256i acc =
      _mm256_add_epi32(_mm256_add_epi32(h, _mm256_madd_epi16(s, lo)), _mm256_set1_epi32(ROUNDING));
  return _mm256_srai_epi32(acc, PRECISION_BITS);
}

// Sixteen shifted sums to bytes, saturating as clip8 does.
__attribute__((target("avx2"))) inline void store16(uint8_t* d, __m256i a, __m256i b) {
  const __m256i p = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xd8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                   _mm_packus_epi16(_mm256_castsi256_si128(p), _mm256_extracti128_si256(p, 1)));
}

__attribute__((target("avx2"))) int only2_avx2(uint8_t* d, const uint8_t* s0, const uint8_t* s1,
                                               int32_t w0, int32_t w1, int n) {
  const __m256i hi = _mm256_set1_epi32(pair_hi(w0, w1)), lo = _mm256_set1_epi32(pair_lo(w0, w1));
  int j = 0;
  for (; j + 16 <= n; j += 16) {
    store16(d + j, pair8(s0 + j, s1 + j, hi, lo), pair8(s0 + j + 8, s1 + j + 8, hi, lo));
  }
  return j;
}

__attribute__((target("avx2"))) inline __m256i at(const int32_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

__attribute__((target("avx2"))) int run_only2_avx2(uint8_t* d, const uint8_t* s0, const uint8_t* s1,
                                                   const int32_t* hi, const int32_t* lo, int n) {
  int j = 0;
  for (; j + 16 <= n; j += 16) {
    store16(d + j, pair8(s0 + j, s1 + j, at(hi + j), at(lo + j)),
            pair8(s0 + j + 8, s1 + j + 8, at(hi + j + 8), at(lo + j + 8)));
  }
  return j;
}

bool has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}
#endif

// A row of only two taps (or one, with s1 = s0 and w1 = 0): no accumulator at all.
void only2(uint8_t* __restrict d, const uint8_t* __restrict s0, const uint8_t* __restrict s1,
           int32_t w0, int32_t w1, int n) {
  int j = 0;
#ifdef ENGINE_PAIR_AVX2
  if (has_avx2()) j = only2_avx2(d, s0, s1, w0, w1, n);
#endif
  for (; j < n; ++j) {
    d[j] = clip8(ROUNDING + static_cast<int32_t>(s0[j]) * w0 + static_cast<int32_t>(s1[j]) * w1);
  }
}

// One pass along the columns: output row y is a weighted sum of whole source rows, accumulated
// row by row so that the inner loops run along contiguous memory. `row(i)` gives source row i;
// rows are asked for in increasing order, output row by output row. The pass along the rows runs
// on the transposed picture, or on the rows themselves (see RowTaps).
template <class Row>
void convolve_rows(Row&& row, const Taps& ty, cv::Mat& dst) {
  const int n = dst.cols * dst.channels();
  std::vector<int32_t> acc(n);
  for (int y = 0; y < dst.rows; ++y) {
    const int32_t* k = &ty.weight[static_cast<size_t>(y) * ty.ksize];
    const int first = ty.first[y], count = ty.count[y];
    uint8_t* d = dst.ptr<uint8_t>(y);
    if (count <= 0) {
      std::fill(d, d + n, 0);
      continue;
    }
    if (count <= 2) {
      only2(d, row(first), row(first + count - 1), k[0], count == 2 ? k[1] : 0, n);
      continue;
    }
    // count >= 3: two taps to start, pairs in the middle, one or two to finish.
    start2(acc.data(), row(first), row(first + 1), k[0], k[1], n);
    int i = 2;
    for (; i + 2 < count; i += 2)
      add2(acc.data(), row(first + i), row(first + i + 1), k[i], k[i + 1], n);
    const bool two = i + 1 < count;
    store2(d, acc.data(), row(first + i), row(first + (two ? i + 1 : i)), k[i], two ? k[i + 1] : 0,
           n);
  }
}

void convolve_rows(const cv::Mat& src, int row_first, const Taps& ty, cv::Mat& dst) {
  convolve_rows([&](int i) { return src.ptr<uint8_t>(i - row_first); }, ty, dst);
}

// The pass along the rows on the interleaved rows themselves, without transposed copies, where
// the source position advances with the output position: enlarging, or shrinking a little.
// Output byte j of a row is clip8(sum over taps k of s[j' + k × channels] × w_k[j]), a pixel's
// taps past its count having weight 0. Along the row the row splits into runs of pixels whose
// taps start one source pixel after those of the pixel before (a few dozen per row; between runs
// the enlargement repeats a source pixel), and each run reads contiguous stretches of the source
// row, so the loops run along contiguous memory as in the transposed pass.
struct RowTaps {
  static constexpr int BLOCK = 32;  // runs are computed in whole blocks (buffers are padded)
  struct Run {
    int begin = 0, end = 0;  // output bytes [begin, end)
    int src = 0;             // the source byte of output byte `begin`'s first tap
    bool past_end = false;   // its whole blocks read past the end of the source row
  };
  int channels = 0;
  int taps = 0;                         // taps per pixel (the largest count)
  int out_bytes = 0;                    // output bytes per row
  int in_bytes = 0;                     // source bytes per row
  std::vector<std::vector<int32_t>> w;  // per tap, weights per output byte, zero in the padding
  std::vector<int32_t> hi, lo;          // with two taps at most, w[0] and w[1] as pairs
  std::vector<Run> runs;
  int tail = 0;  // the first source byte read by a run that reads past the row's end
};

// The row form of `tx`; false when the runs would be too short to pay (shrinking a lot).
bool make_row_taps(const Taps& tx, int in_size, int channels, RowTaps& rt) {
  const int n = static_cast<int>(tx.first.size());
  rt.channels = channels;
  rt.taps = std::max(1, *std::max_element(tx.count.begin(), tx.count.end()));
  rt.out_bytes = n * channels;
  rt.in_bytes = in_size * channels;
  rt.w.resize(rt.taps);
  for (auto& w : rt.w) w.assign(static_cast<size_t>(rt.out_bytes) + RowTaps::BLOCK, 0);
  rt.runs.clear();
  for (int x = 0; x < n; ++x) {
    const int count = tx.count[x];
    const int32_t* k = &tx.weight[static_cast<size_t>(x) * tx.ksize];
    // A pixel with no source pixel reads from pixel 0 with zero weights (giving 0, as in the
    // transposed pass).
    const int src = (count > 0 ? tx.first[x] : 0) * channels;
    for (int i = 0; i < count; ++i) std::fill_n(rt.w[i].begin() + x * channels, channels, k[i]);
    const int begin = x * channels;
    RowTaps::Run* last = rt.runs.empty() ? nullptr : &rt.runs.back();
    if (last && last->src + (begin - last->begin) == src) {
      last->end = begin + channels;
    } else {
      rt.runs.push_back({begin, begin + channels, src});
    }
  }
  rt.tail = rt.in_bytes;
  for (RowTaps::Run& r : rt.runs) {
    const int len = (r.end - r.begin + RowTaps::BLOCK - 1) / RowTaps::BLOCK * RowTaps::BLOCK;
    r.past_end = r.src + (rt.taps - 1) * channels + len > rt.in_bytes;
    if (r.past_end) rt.tail = std::min(rt.tail, r.src);
  }
  if (rt.taps <= 2) {
    const std::vector<int32_t>& w1 = rt.taps == 2 ? rt.w[1] : std::vector<int32_t>(rt.w[0].size());
    rt.hi.resize(rt.w[0].size()), rt.lo.resize(rt.w[0].size());
    for (size_t j = 0; j < rt.w[0].size(); ++j) {
      rt.hi[j] = pair_hi(rt.w[0][j], w1[j]), rt.lo[j] = pair_lo(rt.w[0][j], w1[j]);
    }
  }
  // A run costs at least a whole block: runs of a few pixels waste most of it.
  return static_cast<int64_t>(rt.runs.size()) * RowTaps::BLOCK <=
         2 * static_cast<int64_t>(rt.out_bytes);
}

// Kernels over a run: the first two taps, two more, the last one or two into the row, or all
// of at most two taps at once.
ENGINE_KERNEL void run_start2(int32_t* __restrict acc, const uint8_t* __restrict s0,
                              const uint8_t* __restrict s1, const int32_t* __restrict w0,
                              const int32_t* __restrict w1, int n) {
  for (int j = 0; j < n; ++j) {
    acc[j] = ROUNDING + static_cast<int32_t>(s0[j]) * w0[j] + static_cast<int32_t>(s1[j]) * w1[j];
  }
}

ENGINE_KERNEL void run_add2(int32_t* __restrict acc, const uint8_t* __restrict s0,
                            const uint8_t* __restrict s1, const int32_t* __restrict w0,
                            const int32_t* __restrict w1, int n) {
  for (int j = 0; j < n; ++j) {
    acc[j] += static_cast<int32_t>(s0[j]) * w0[j] + static_cast<int32_t>(s1[j]) * w1[j];
  }
}

ENGINE_KERNEL void run_store2(uint8_t* __restrict d, const int32_t* __restrict acc,
                              const uint8_t* __restrict s0, const uint8_t* __restrict s1,
                              const int32_t* __restrict w0, const int32_t* __restrict w1, int n) {
  for (int j = 0; j < n; ++j) {
    d[j] =
        clip8(acc[j] + static_cast<int32_t>(s0[j]) * w0[j] + static_cast<int32_t>(s1[j]) * w1[j]);
  }
}

// `hi` and `lo` are the weights as pairs (see pair_hi), used where the processor has AVX2.
void run_only2(uint8_t* __restrict d, const uint8_t* __restrict s0, const uint8_t* __restrict s1,
               const int32_t* __restrict w0, const int32_t* __restrict w1,
               [[maybe_unused]] const int32_t* hi, [[maybe_unused]] const int32_t* lo, int n) {
  int j = 0;
#ifdef ENGINE_PAIR_AVX2
  if (has_avx2()) j = run_only2_avx2(d, s0, s1, hi, lo, n);
#endif
  for (; j < n; ++j) {
    d[j] =
        clip8(ROUNDING + static_cast<int32_t>(s0[j]) * w0[j] + static_cast<int32_t>(s1[j]) * w1[j]);
  }
}

// One row through the row pass. Runs read the source row `row` itself, or, those that read past
// its end, `line`: a copy of the row from byte `tail` on with room after it (see RowLines); `d`
// has BLOCK bytes of room after the row. A run's excess bytes are overwritten by
// the next run. An odd tap count ends with a pair whose second weight is all zeros.
void row_pass(const RowTaps& rt, const uint8_t* row, const uint8_t* line, const int32_t* zeros,
              int32_t* acc, uint8_t* d) {
  const int ch = rt.channels, K = rt.taps;
  for (const RowTaps::Run& r : rt.runs) {
    const int len = (r.end - r.begin + RowTaps::BLOCK - 1) / RowTaps::BLOCK * RowTaps::BLOCK;
    const uint8_t* s = (r.past_end ? line : row) + r.src;
    auto w = [&](int k) { return k < K ? rt.w[k].data() + r.begin : zeros; };
    auto tap = [&](int k) { return s + std::min(k, K - 1) * ch; };
    if (K <= 2) {
      run_only2(d + r.begin, tap(0), tap(1), w(0), w(1), rt.hi.data() + r.begin,
                rt.lo.data() + r.begin, len);
      continue;
    }
    run_start2(acc, tap(0), tap(1), w(0), w(1), len);
    int k = 2;
    for (; k + 2 < K; k += 2) run_add2(acc, tap(k), tap(k + 1), w(k), w(k + 1), len);
    run_store2(d + r.begin, acc, tap(k), tap(k + 1), w(k), w(k + 1), len);
  }
}

// The rows of the row pass as the vertical pass asks for them, kept in a small ring: the
// vertical pass reads each source row for a few neighbouring output rows only, so the whole
// intermediate picture never exists.
class RowLines {
 public:
  RowLines(const cv::Mat& src, const RowTaps& rt, int ring)
      : src_(src),
        rt_(rt),
        ring_(ring),
        tag_(ring, -1),
        stride_(static_cast<size_t>(rt.out_bytes) + RowTaps::BLOCK) {
    line_.assign(static_cast<size_t>(rt.in_bytes + rt.taps * rt.channels) + RowTaps::BLOCK, 0);
    rows_.assign(stride_ * ring, 0);
    zeros_.assign(stride_, 0);
    acc_.assign(RowTaps::BLOCK * ((rt.out_bytes + RowTaps::BLOCK - 1) / RowTaps::BLOCK + 1), 0);
  }

  const uint8_t* operator()(int i) {
    const int slot = i % ring_;
    uint8_t* d = rows_.data() + slot * stride_;
    if (tag_[slot] != i) {
      const uint8_t* row = src_.ptr<uint8_t>(i);
      std::copy(row + rt_.tail, row + rt_.in_bytes, line_.data() + rt_.tail);
      row_pass(rt_, row, line_.data(), zeros_.data(), acc_.data(), d);
      tag_[slot] = i;
    }
    return d;
  }

 private:
  const cv::Mat& src_;
  const RowTaps& rt_;
  const int ring_;
  std::vector<int> tag_;
  const size_t stride_;
  std::vector<uint8_t> line_, rows_;
  std::vector<int32_t> zeros_, acc_;
};

// The pass along the rows of one resize, kept per thread for the next call: a frame drawn a band
// of rows at a time asks for the same columns band after band.
struct RowPassTaps {
  int in_size = -1, out_full = 0, out_first = 0, out_count = 0, channels = 0;
  Filter filter = Filter::Bilinear;
  Taps tx;
  RowTaps rt;
  bool on_rows = false;  // make_row_taps accepted: the pass runs on the rows themselves
};

const RowPassTaps& row_pass_taps(const cv::Mat& src, int out_full, int out_first, int out_count,
                                 Filter filter) {
  thread_local RowPassTaps last;
  if (last.in_size != src.cols || last.out_full != out_full || last.out_first != out_first ||
      last.out_count != out_count || last.channels != src.channels() || last.filter != filter) {
    last.in_size = -1;  // not valid until both are made
    last.tx = make_taps(src.cols, out_full, out_first, out_count, filter);
    last.on_rows = make_row_taps(last.tx, src.cols, src.channels(), last.rt);
    last.in_size = src.cols, last.out_full = out_full, last.out_first = out_first;
    last.out_count = out_count, last.channels = src.channels(), last.filter = filter;
  }
  return last;
}

// Colour times alpha / 255, rounded (straight RGBA to premultiplied).
cv::Mat premultiply(const cv::Mat& src) {
  cv::Mat out(src.size(), CV_8UC4);
  for (int y = 0; y < src.rows; ++y) {
    const uint8_t* s = src.ptr<uint8_t>(y);
    uint8_t* d = out.ptr<uint8_t>(y);
    for (int x = 0; x < src.cols * 4; x += 4) {
      const int a = s[x + 3];
      for (int c = 0; c < 3; ++c) {
        const int v = s[x + c] * a + 128;
        d[x + c] = static_cast<uint8_t>((v + (v >> 8)) >> 8);
      }
      d[x + 3] = static_cast<uint8_t>(a);
    }
  }
  return out;
}

void unpremultiply(cv::Mat& img) {
  for (int y = 0; y < img.rows; ++y) {
    uint8_t* p = img.ptr<uint8_t>(y);
    for (int x = 0; x < img.cols * 4; x += 4) {
      const int a = p[x + 3];
      for (int c = 0; c < 3; ++c) {
        p[x + c] = a == 0 ? 0 : static_cast<uint8_t>(std::min(255, (p[x + c] * 255 + a / 2) / a));
      }
    }
  }
}

// Writes the window of the resized picture into `out` (reusing its memory when it already has
// the window's size and type). Intermediates live in per-thread buffers: fresh memory costs
// more than the arithmetic.
void resample(const cv::Mat& src, cv::Size full, cv::Rect window, Filter filter, cv::Mat& out) {
  out.create(window.height, window.width, src.type());
  const bool need_h = !(full.width == src.cols && window.x == 0 && window.width == src.cols);
  const bool need_v = full.height != src.rows;
  if (!need_h && !need_v) {
    src(window).copyTo(out);
    return;
  }

  // Source rows the vertical pass reads (with an unchanged height: the window's own rows).
  Taps ty;
  int row_first = window.y;
  int row_end = window.y + window.height;
  if (need_v) {
    ty = make_taps(src.rows, full.height, window.y, window.height, filter);
    row_first = ty.first.front();
    row_end = row_first;
    for (int y = 0; y < window.height; ++y) row_end = std::max(row_end, ty.first[y] + ty.count[y]);
  }

  if (!need_h) {
    convolve_rows(src, 0, ty, out);
    return;
  }
  const RowPassTaps& taps = row_pass_taps(src, full.width, window.x, window.width, filter);
  const Taps& tx = taps.tx;
  const RowTaps& rt = taps.rt;
  if (taps.on_rows) {
    // Straight on the rows, the intermediate rows made as the vertical pass reads them.
    if (need_v) {
      RowLines lines(src, rt, ty.ksize);
      convolve_rows(lines, ty, out);
    } else {
      RowLines lines(src, rt, 1);
      for (int y = 0; y < window.height; ++y)
        std::copy_n(lines(window.y + y), rt.out_bytes, out.ptr<uint8_t>(y));
    }
    return;
  }

  // The pass along the rows on transposed rows, a band of rows at a time: a band and its
  // transposes stay in cache, where transposing the whole picture walks memory a column at a
  // time (several times slower on a large page).
  thread_local cv::Mat src_t_buf, mid_t_buf, mid_buf;
  cv::Mat mid =
      need_v ? detail::scratch(mid_buf, row_end - row_first, window.width, src.type()) : out;
  for (int r0 = row_first; r0 < row_end; r0 += TRANSPOSED_BAND) {
    const int r1 = std::min(row_end, r0 + TRANSPOSED_BAND);
    cv::Mat src_t = detail::scratch(src_t_buf, src.cols, r1 - r0, src.type());
    cv::Mat mid_t = detail::scratch(mid_t_buf, window.width, r1 - r0, src.type());
    cv::transpose(src.rowRange(r0, r1), src_t);
    convolve_rows(src_t, 0, tx, mid_t);
    cv::Mat band = mid.rowRange(r0 - row_first, r1 - row_first);
    cv::transpose(mid_t, band);
  }
  if (need_v) convolve_rows(mid, row_first, ty, out);
}

void check_input(const cv::Mat& src) {
  if (src.empty() || src.depth() != CV_8U ||
      (src.channels() != 1 && src.channels() != 3 && src.channels() != 4)) {
    throw base::ProcessingError("画像の拡大縮小に対応していない画素形式です。");
  }
}

}  // namespace

namespace detail {

void resize_window(const cv::Mat& src, cv::Size full, cv::Rect window, Filter filter,
                   cv::Mat& out) {
  check_input(src);
  if (full.width <= 0 || full.height <= 0 || window.width <= 0 || window.height <= 0 ||
      window.x < 0 || window.y < 0 || window.x + window.width > full.width ||
      window.y + window.height > full.height) {
    throw base::ProcessingError("画像の拡大縮小の大きさが不正です。");
  }
  if (full == src.size()) {
    src(window).copyTo(out);
  } else if (src.channels() == 4) {
    resample(premultiply(src), full, window, filter, out);
    unpremultiply(out);
  } else {
    resample(src, full, window, filter, out);
  }
}

cv::Mat resize_window(const cv::Mat& src, cv::Size full, cv::Rect window, Filter filter) {
  cv::Mat out;
  resize_window(src, full, window, filter, out);
  return out;
}

}  // namespace detail

cv::Mat resize(const cv::Mat& src, cv::Size size, Filter filter) {
  return detail::resize_window(src, size, cv::Rect(0, 0, size.width, size.height), filter);
}

}  // namespace engine
