#include "engine/yuv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace engine {
namespace {

using detail::YuvKernel;

cv::Mat noise(int w, int h, uint64_t seed) {
  cv::Mat m(h, w, CV_8UC3);
  cv::RNG rng(seed);
  rng.fill(m, cv::RNG::UNIFORM, 0, 256);
  return m;
}

std::vector<YuvKernel> kernels() {
  std::vector<YuvKernel> k = {YuvKernel::Scalar};
  if (detail::yuv_avx2_available()) k.push_back(YuvKernel::Avx2);
  return k;
}

const char* name(YuvKernel k) { return k == YuvKernel::Scalar ? "scalar" : "avx2"; }

// The three planes of a converted frame.
struct Planes {
  cv::Mat y, u, v;
};
Planes planes(const cv::Mat& yuv, int w, int h) {
  uint8_t* u = yuv.data + static_cast<size_t>(w) * h;
  uint8_t* v = u + static_cast<size_t>(w / 2) * (h / 2);
  return {cv::Mat(h, w, CV_8UC1, yuv.data), cv::Mat(h / 2, w / 2, CV_8UC1, u),
          cv::Mat(h / 2, w / 2, CV_8UC1, v)};
}

// The matrix straight from its definition, in double precision. The conversion rounds to
// 1/32768 steps, which moves a value by less than 0.01 of a level: it must give the nearest
// level, or either neighbour where the exact value lies within 0.02 of a half.
constexpr double KR = 0.2126, KB = 0.0722, KG = 1 - KR - KB;
double ref_y(double r, double g, double b) { return 16 + 219.0 / 255 * (KR * r + KG * g + KB * b); }
double ref_cb(double r, double g, double b) {
  return 128 + 224.0 / 255 * (b - (KR * r + KG * g + KB * b)) / (2 * (1 - KB));
}
double ref_cr(double r, double g, double b) {
  return 128 + 224.0 / 255 * (r - (KR * r + KG * g + KB * b)) / (2 * (1 - KR));
}
::testing::AssertionResult near_level(int got, double exact) {
  const double fl = std::floor(exact), frac = exact - fl;
  const int nearest = static_cast<int>(std::floor(exact + 0.5));
  if (got == nearest) return ::testing::AssertionSuccess();
  if (std::abs(frac - 0.5) < 0.02 && (got == fl || got == fl + 1))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << got << " for " << exact;
}

TEST(Yuv, FollowsTheMatrixDefinition) {
  // Noise, a view into a wider picture (rows with a gap) and every kernel.
  const cv::Mat wide = noise(70, 38, 5);
  const cv::Mat inputs[] = {noise(64, 32, 1), noise(38, 6, 2), wide(cv::Rect(3, 1, 50, 36))};
  for (const YuvKernel k : kernels()) {
    for (const cv::Mat& rgb : inputs) {
      cv::Mat yuv;
      detail::rgb_to_yuv420(rgb, yuv, k);
      const int w = rgb.cols, h = rgb.rows;
      ASSERT_EQ(yuv.total(), yuv420_bytes(rgb.size()));
      const Planes p = planes(yuv, w, h);
      // Stops at the first few mismatches instead of flooding the log.
      int bad = 0;
      auto check = [&](const char* plane, const cv::Mat& m, int i, int j, double exact) {
        const ::testing::AssertionResult ok = near_level(m.at<uint8_t>(j, i), exact);
        EXPECT_TRUE(ok) << name(k) << " " << w << "x" << h << " " << plane << " at " << i << ","
                        << j;
        bad += !ok;
      };
      for (int j = 0; j < h && bad < 5; ++j) {
        for (int i = 0; i < w; ++i) {
          const cv::Vec3b c = rgb.at<cv::Vec3b>(j, i);
          check("Y", p.y, i, j, ref_y(c[0], c[1], c[2]));
        }
      }
      for (int j = 0; j < h / 2 && bad < 5; ++j) {
        for (int i = 0; i < w / 2; ++i) {
          double r = 0, g = 0, b = 0;  // the block's mean colour
          for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx) {
              const cv::Vec3b c = rgb.at<cv::Vec3b>(2 * j + dy, 2 * i + dx);
              r += c[0] / 4.0, g += c[1] / 4.0, b += c[2] / 4.0;
            }
          check("U", p.u, i, j, ref_cb(r, g, b));
          check("V", p.v, i, j, ref_cr(r, g, b));
        }
      }
    }
  }
}

// Known colours as small frames spelled out: two 2×2 blocks side by side, each one colour.
TEST(Yuv, PrimariesGreysAndLimits) {
  struct Case {
    const char* name;
    cv::Vec3b rgb;
    int y, u, v;
  } cases[] = {
      {"black", {0, 0, 0}, 16, 128, 128},       {"white", {255, 255, 255}, 235, 128, 128},
      {"grey", {128, 128, 128}, 126, 128, 128}, {"red", {255, 0, 0}, 63, 102, 240},
      {"green", {0, 255, 0}, 173, 42, 26},      {"blue", {0, 0, 255}, 32, 240, 118},
      {"yellow", {255, 255, 0}, 219, 16, 138},  {"cyan", {0, 255, 255}, 188, 154, 16},
      {"magenta", {255, 0, 255}, 78, 214, 230},
  };
  for (const YuvKernel k : kernels()) {
    for (const Case& c : cases) {
      cv::Mat rgb(2, 4, CV_8UC3, cv::Scalar(c.rgb[0], c.rgb[1], c.rgb[2]));
      rgb(cv::Rect(2, 0, 2, 2)).setTo(cv::Scalar::all(0));  // a black block beside it
      cv::Mat yuv;
      detail::rgb_to_yuv420(rgb, yuv, k);
      const std::vector<int> got(yuv.begin<uint8_t>(), yuv.end<uint8_t>());
      const std::vector<int> want = {c.y, c.y, 16, 16, c.y, c.y, 16, 16,  // Y, two rows
                                     c.u, 128,                            // U
                                     c.v, 128};                           // V
      EXPECT_EQ(got, want) << name(k) << " " << c.name;
    }
  }
}

// The AVX2 kernel covers 16 pixels per step and leaves the row's end to the scalar loop: every
// even width up to beyond two steps, a frame-sized row, and colours at the extremes of the
// multiply-adds.
TEST(Yuv, KernelsGiveTheSameBytes) {
  if (!detail::yuv_avx2_available()) GTEST_SKIP() << "no AVX2 on this processor";
  std::vector<cv::Mat> frames;
  for (int w = 2; w <= 52; w += 2) frames.push_back(noise(w, 4, w));
  frames.push_back(noise(1080, 8, 99));
  cv::Mat extremes(6, 48, CV_8UC3);
  for (int i = 0; i < static_cast<int>(extremes.total()); ++i)
    extremes.at<cv::Vec3b>(i / 48, i % 48) =
        cv::Vec3b((i & 1) * 255, (i >> 1 & 1) * 255, (i >> 2 & 1) * 255);
  frames.push_back(extremes);
  for (const cv::Mat& rgb : frames) {
    cv::Mat a, b;
    detail::rgb_to_yuv420(rgb, a, YuvKernel::Scalar);
    detail::rgb_to_yuv420(rgb, b, YuvKernel::Avx2);
    EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0) << rgb.size();
  }
}

// A frame converted a band of rows at a time, in any order, gives the whole frame's bytes; bands
// must have an even start and height, lie inside the frame and go to an allocated frame.
TEST(Yuv, BandsOfRowsConvertIntoTheirPlace) {
  const cv::Mat rgb = noise(1080, 96, 7);
  cv::Mat whole;
  rgb_to_yuv420(rgb, whole);
  for (int band : {2, 10, 32, 96}) {
    cv::Mat yuv(96 * 3 / 2, 1080, CV_8UC1, cv::Scalar(0));
    for (int y0 = (96 - 1) / band * band; y0 >= 0; y0 -= band) {  // last band first
      const int n = std::min(band, 96 - y0);
      rgb_rows_to_yuv420(rgb.rowRange(y0, y0 + n).clone(), y0, rgb.size(), yuv);
    }
    EXPECT_EQ(cv::norm(yuv, whole, cv::NORM_INF), 0) << band;
  }
  cv::Mat yuv(96 * 3 / 2, 1080, CV_8UC1), other;
  const cv::Mat rows = noise(1080, 4, 8);
  EXPECT_THROW(rgb_rows_to_yuv420(rows, 1, rgb.size(), yuv), std::invalid_argument);
  EXPECT_THROW(rgb_rows_to_yuv420(rows.rowRange(0, 3), 0, rgb.size(), yuv), std::invalid_argument);
  EXPECT_THROW(rgb_rows_to_yuv420(rows, 94, rgb.size(), yuv), std::invalid_argument);
  EXPECT_THROW(rgb_rows_to_yuv420(noise(1078, 4, 9), 0, rgb.size(), yuv), std::invalid_argument);
  EXPECT_THROW(rgb_rows_to_yuv420(rows, 0, rgb.size(), other), std::invalid_argument);
}

TEST(Yuv, RefusesOddSidesAndOtherPixels) {
  EXPECT_EQ(yuv420_bytes({1080, 1920}), 1080u * 1920u * 3 / 2);
  const cv::Mat bad[] = {cv::Mat(4, 3, CV_8UC3), cv::Mat(3, 4, CV_8UC3), cv::Mat(4, 4, CV_8UC4),
                         cv::Mat(4, 4, CV_8UC1)};
  for (const cv::Mat& rgb : bad) {
    cv::Mat yuv;
    EXPECT_THROW(rgb_to_yuv420(rgb, yuv), std::invalid_argument) << rgb.size;
  }
  // A buffer of the right size is written in place.
  cv::Mat yuv(6, 4, CV_8UC1);
  const uint8_t* data = yuv.data;
  rgb_to_yuv420(noise(4, 4, 3), yuv);
  EXPECT_EQ(yuv.data, data);
}

}  // namespace
}  // namespace engine
