#include "engine/yuv.h"

#include <cstdint>
#include <stdexcept>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ENGINE_YUV_AVX2 1
#endif

namespace engine {

namespace {

// The matrix in 1/32768 steps. Each chroma row sums to exactly 0, so a grey gets 128; the luma
// row sums to 28142 (219/255 of 32768 is 28141.93), so white still rounds to 235.
inline constexpr int Y_R = 5983, Y_G = 20127, Y_B = 2032;
inline constexpr int CB_R = -3298, CB_G = -11094, CB_B = 14392;
inline constexpr int CR_R = 14392, CR_G = -13072, CR_B = -1320;
// Offset plus half a step. Chroma is computed from the sum of the block's four pixels, so two
// more bits are shifted out.
inline constexpr int Y_SHIFT = 15, C_SHIFT = 17;
inline constexpr int32_t Y_ADD = (16 << Y_SHIFT) + (1 << (Y_SHIFT - 1));
inline constexpr int32_t C_ADD = (128 << C_SHIFT) + (1 << (C_SHIFT - 1));

struct Planes {
  uint8_t* y;
  uint8_t* u;
  uint8_t* v;
  int width;  // of the frame
};

inline uint8_t luma(const uint8_t* p) {
  return static_cast<uint8_t>((Y_R * p[0] + Y_G * p[1] + Y_B * p[2] + Y_ADD) >> Y_SHIFT);
}

// Pixels [x, width) of rows 2j and 2j + 1 (x even).
void row_pair_scalar(const uint8_t* top, const uint8_t* bottom, const Planes& out, int j, int x) {
  const int w = out.width;
  uint8_t* y0 = out.y + static_cast<size_t>(2 * j) * w;
  uint8_t* y1 = y0 + w;
  uint8_t* u = out.u + static_cast<size_t>(j) * (w / 2);
  uint8_t* v = out.v + static_cast<size_t>(j) * (w / 2);
  for (; x < w; x += 2) {
    const uint8_t* a = top + 3 * x;
    const uint8_t* b = bottom + 3 * x;
    y0[x] = luma(a);
    y0[x + 1] = luma(a + 3);
    y1[x] = luma(b);
    y1[x + 1] = luma(b + 3);
    const int r = a[0] + a[3] + b[0] + b[3];
    const int g = a[1] + a[4] + b[1] + b[4];
    const int bl = a[2] + a[5] + b[2] + b[5];
    u[x / 2] = static_cast<uint8_t>((CB_R * r + CB_G * g + CB_B * bl + C_ADD) >> C_SHIFT);
    v[x / 2] = static_cast<uint8_t>((CR_R * r + CR_G * g + CR_B * bl + C_ADD) >> C_SHIFT);
  }
}

#ifdef ENGINE_YUV_AVX2
// Pixels 0 … 3 of a 16-byte lane as 16-bit (R, G) pairs, and as B with a zero beside it: each
// pair makes one 32-bit multiply-add.
inline constexpr int8_t Z = -128;
alignas(32) inline constexpr int8_t RG_PAIRS[32] = {0, Z, 1, Z,  3, Z, 4, Z, 6,  Z, 7,
                                                    Z, 9, Z, 10, Z, 0, Z, 1, Z,  3, Z,
                                                    4, Z, 6, Z,  7, Z, 9, Z, 10, Z};
alignas(32) inline constexpr int8_t B_ZERO[32] = {2, Z, Z, Z, 5, Z, Z, Z, 8, Z, Z, Z, 11, Z, Z, Z,
                                                  2, Z, Z, Z, 5, Z, Z, Z, 8, Z, Z, Z, 11, Z, Z, Z};
// Packed chroma comes as Cb 0 1 4 5, Cr 0 1 4 5, Cb 2 3 6 7, Cr 2 3 6 7: put it in order.
alignas(16) inline constexpr int8_t CHROMA_ORDER[16] = {0, 1, 8,  9,  2, 3, 10, 11,
                                                        4, 5, 12, 13, 6, 7, 14, 15};

__attribute__((target("avx2"))) inline __m256i pairs(int16_t first, int16_t second) {
  return _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint16_t>(first)) |
                           (static_cast<int32_t>(static_cast<uint16_t>(second)) << 16));
}

// Eight pixels at p: four in each 128-bit lane (bytes 0 … 11 of each), 16 bytes read per lane.
__attribute__((target("avx2"))) inline __m256i load8(const uint8_t* p) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
}

// Sixteen 32-bit luma values (two vectors of eight pixels in order) to sixteen bytes.
__attribute__((target("avx2"))) inline void store_luma(__m256i lo, __m256i hi, uint8_t* d) {
  const __m256i w16 = _mm256_permute4x64_epi64(_mm256_packs_epi32(lo, hi), 0xd8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                   _mm_packus_epi16(_mm256_castsi256_si128(w16), _mm256_extracti128_si256(w16, 1)));
}

// Sixteen pixels of both rows per step; returns where the scalar tail starts. A step reads 52
// bytes from its first pixel (48 used), so it stops 18 pixels before the row's end.
__attribute__((target("avx2"))) int row_pair_avx2(const uint8_t* top, const uint8_t* bottom,
                                                  const Planes& out, int j) {
  const int w = out.width;
  uint8_t* y0 = out.y + static_cast<size_t>(2 * j) * w;
  uint8_t* y1 = y0 + w;
  uint8_t* u = out.u + static_cast<size_t>(j) * (w / 2);
  uint8_t* v = out.v + static_cast<size_t>(j) * (w / 2);
  const __m256i rg_ctrl = _mm256_load_si256(reinterpret_cast<const __m256i*>(RG_PAIRS));
  const __m256i b_ctrl = _mm256_load_si256(reinterpret_cast<const __m256i*>(B_ZERO));
  const __m128i chroma_order = _mm_load_si128(reinterpret_cast<const __m128i*>(CHROMA_ORDER));
  const __m256i y_rg = pairs(Y_R, Y_G), y_b = pairs(Y_B, 0);
  const __m256i cb_rg = pairs(CB_R, CB_G), cb_b = pairs(CB_B, 0);
  const __m256i cr_rg = pairs(CR_R, CR_G), cr_b = pairs(CR_B, 0);
  const __m256i y_add = _mm256_set1_epi32(Y_ADD), c_add = _mm256_set1_epi32(C_ADD);

  int x = 0;
  for (; x + 18 <= w; x += 16) {
    __m256i rg[2][2], b[2][2];  // [row][half]
    for (int half = 0; half < 2; ++half) {
      const __m256i t = load8(top + 3 * (x + 8 * half));
      const __m256i s = load8(bottom + 3 * (x + 8 * half));
      rg[0][half] = _mm256_shuffle_epi8(t, rg_ctrl);
      b[0][half] = _mm256_shuffle_epi8(t, b_ctrl);
      rg[1][half] = _mm256_shuffle_epi8(s, rg_ctrl);
      b[1][half] = _mm256_shuffle_epi8(s, b_ctrl);
    }
    __m256i luma[2][2];
    for (int row = 0; row < 2; ++row)
      for (int half = 0; half < 2; ++half)
        luma[row][half] = _mm256_srai_epi32(
            _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(rg[row][half], y_rg),
                                              _mm256_madd_epi16(b[row][half], y_b)),
                             y_add),
            Y_SHIFT);
    store_luma(luma[0][0], luma[0][1], y0 + x);
    store_luma(luma[1][0], luma[1][1], y1 + x);

    // Columns summed over the two rows (16-bit, at most 510), weighted, then neighbouring
    // columns added: lane 0 holds blocks 0 1 4 5, lane 1 blocks 2 3 6 7.
    __m256i cb[2], cr[2];
    for (int half = 0; half < 2; ++half) {
      const __m256i rg2 = _mm256_add_epi16(rg[0][half], rg[1][half]);
      const __m256i b2 = _mm256_add_epi16(b[0][half], b[1][half]);
      cb[half] = _mm256_add_epi32(_mm256_madd_epi16(rg2, cb_rg), _mm256_madd_epi16(b2, cb_b));
      cr[half] = _mm256_add_epi32(_mm256_madd_epi16(rg2, cr_rg), _mm256_madd_epi16(b2, cr_b));
    }
    const __m256i cb8 =
        _mm256_srai_epi32(_mm256_add_epi32(_mm256_hadd_epi32(cb[0], cb[1]), c_add), C_SHIFT);
    const __m256i cr8 =
        _mm256_srai_epi32(_mm256_add_epi32(_mm256_hadd_epi32(cr[0], cr[1]), c_add), C_SHIFT);
    const __m256i both = _mm256_packs_epi32(cb8, cr8);
    const __m128i bytes = _mm_shuffle_epi8(
        _mm_packus_epi16(_mm256_castsi256_si128(both), _mm256_extracti128_si256(both, 1)),
        chroma_order);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(u + x / 2), bytes);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(v + x / 2), _mm_unpackhi_epi64(bytes, bytes));
  }
  return x;
}

bool has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}
#endif

}  // namespace

size_t yuv420_bytes(cv::Size size) {
  return static_cast<size_t>(size.area()) +
         2 * static_cast<size_t>(size.width / 2) * static_cast<size_t>(size.height / 2);
}

bool detail::yuv_avx2_available() {
#ifdef ENGINE_YUV_AVX2
  return has_avx2();
#else
  return false;
#endif
}

namespace {

// Rows [y0, y0 + rgb.rows) of a frame of yuv.cols × rows into their place in `yuv`.
void convert_rows(const cv::Mat& rgb, int y0, int rows, cv::Mat& yuv, detail::YuvKernel kernel) {
  const int w = yuv.cols;
  uint8_t* y = yuv.data;
  uint8_t* u = y + static_cast<size_t>(w) * rows;
  const Planes out{y, u, u + static_cast<size_t>(w / 2) * (rows / 2), w};
  for (int j = y0 / 2; j < (y0 + rgb.rows) / 2; ++j) {
    const uint8_t* top = rgb.ptr<uint8_t>(2 * j - y0);
    const uint8_t* bottom = rgb.ptr<uint8_t>(2 * j + 1 - y0);
    int x = 0;
#ifdef ENGINE_YUV_AVX2
    if (kernel == detail::YuvKernel::Avx2) x = row_pair_avx2(top, bottom, out, j);
#endif
    row_pair_scalar(top, bottom, out, j, x);
  }
}

detail::YuvKernel best_kernel() {
  return detail::yuv_avx2_available() ? detail::YuvKernel::Avx2 : detail::YuvKernel::Scalar;
}

}  // namespace

void detail::rgb_to_yuv420(const cv::Mat& rgb, cv::Mat& yuv, YuvKernel kernel) {
  if (rgb.type() != CV_8UC3 || rgb.cols % 2 != 0 || rgb.rows % 2 != 0)
    throw std::invalid_argument("rgb_to_yuv420: an RGB frame with even sides is needed");
  if (kernel == YuvKernel::Avx2 && !yuv_avx2_available())
    throw std::invalid_argument("rgb_to_yuv420: AVX2 is not available");
  if (!yuv.isContinuous()) yuv.release();  // the planes follow one another
  yuv.create(rgb.rows * 3 / 2, rgb.cols, CV_8UC1);
  convert_rows(rgb, 0, rgb.rows, yuv, kernel);
}

void rgb_rows_to_yuv420(const cv::Mat& rows, int y0, cv::Size frame, cv::Mat& yuv) {
  if (rows.type() != CV_8UC3 || rows.cols != frame.width || frame.width % 2 != 0 ||
      frame.height % 2 != 0 || y0 % 2 != 0 || rows.rows % 2 != 0 || y0 < 0 ||
      y0 + rows.rows > frame.height)
    throw std::invalid_argument(
        "rgb_rows_to_yuv420: even RGB rows inside an even frame are needed");
  if (yuv.type() != CV_8UC1 || !yuv.isContinuous() || yuv.cols != frame.width ||
      yuv.rows != frame.height * 3 / 2)
    throw std::invalid_argument("rgb_rows_to_yuv420: the yuv420p frame is not allocated");
  convert_rows(rows, y0, frame.height, yuv, best_kernel());
}

void rgb_to_yuv420(const cv::Mat& rgb, cv::Mat& yuv) {
  detail::rgb_to_yuv420(rgb, yuv, best_kernel());
}

}  // namespace engine
