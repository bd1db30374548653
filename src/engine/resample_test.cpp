/*
 * Tests the resampler against an independent double-precision model of its convolution, then
 * checks single behaviours with small hand-traced inputs: centre alignment, averaging on shrink,
 * flat pictures, windows, transparency and rejected input. Noise pictures come from fixed seeds,
 * so every run sees the same pixels and a failure can be reproduced.
 */
#include "engine/resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "base/error.h"

namespace engine {
namespace {

// The upper bound 256 is exclusive, so every byte value 0 to 255 can occur.
cv::Mat noise(int w, int h, int type, uint64_t seed) {
  cv::Mat m(h, w, type);
  cv::RNG rng(seed);
  rng.fill(m, cv::RNG::UNIFORM, 0, 256);
  return m;
}

// Independent double-precision model of the resampler: the filter centred on each output
// centre mapped into the source, stretched by the reduction factor (zero outside its support),
// weights normalised; the horizontal pass rounded to 8 bits before the vertical one.
double filter_at(Filter f, double x) {
  if (f == Filter::Bilinear) return std::max(0.0, 1.0 - std::fabs(x));
  auto sinc = [](double v) {
    // The limit of sin(πv)/(πv) at 0 is 1; the explicit case avoids dividing zero by zero.
    return v == 0 ? 1.0 : std::sin(std::numbers::pi * v) / (std::numbers::pi * v);
  };
  // Lanczos lobes go negative, so model weights and sums can overshoot 0..255 before saturate_cast
  // clamps them.
  return std::fabs(x) < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0;
}

std::vector<std::vector<double>> weights(int in, int out, Filter f) {
  // fs widens the filter only when shrinking; e.g. 61 to 9 gives scale ≈ 6.78, so the bilinear
  // triangle reaches about 6.78 source pixels each side, while enlarging keeps support 1 (or 3 for
  // Lanczos).
  const double scale = double(in) / out, fs = std::max(scale, 1.0);
  std::vector<std::vector<double>> w(out, std::vector<double>(in, 0.0));
  for (int o = 0; o < out; ++o) {
    // Pixel centres are aligned: for 2 to 4 pixels (scale 0.5), output 1 maps to source 0.75.
    const double centre = (o + 0.5) * scale;
    double sum = 0;
    for (int i = 0; i < in; ++i) {
      w[o][i] = filter_at(f, (i + 0.5 - centre) / fs);
      sum += w[o][i];
    }
    // Normalising makes each row of weights sum to 1, so a flat picture stays flat and taps lost
    // past the edges are made up by the remaining ones.
    for (double& v : w[o]) v /= sum;
  }
  return w;
}

cv::Mat model(const cv::Mat& src, cv::Size size, Filter f) {
  const int C = src.channels();
  const auto wx = weights(src.cols, size.width, f), wy = weights(src.rows, size.height, f);
  cv::Mat mid(src.rows, size.width, src.type()), out(size, src.type());
  for (int y = 0; y < src.rows; ++y)
    for (int x = 0; x < size.width; ++x)
      for (int c = 0; c < C; ++c) {
        double v = 0;
        for (int i = 0; i < src.cols; ++i) v += wx[x][i] * src.ptr<uint8_t>(y)[i * C + c];
        // Rounding to 8 bits here mirrors the resampler's 8-bit intermediate, so the vertical pass
        // sees the same rounded values.
        mid.ptr<uint8_t>(y)[x * C + c] = cv::saturate_cast<uint8_t>(v);
      }
  for (int y = 0; y < size.height; ++y)
    for (int x = 0; x < size.width; ++x)
      for (int c = 0; c < C; ++c) {
        double v = 0;
        for (int j = 0; j < src.rows; ++j) v += wy[y][j] * mid.ptr<uint8_t>(j)[x * C + c];
        out.ptr<uint8_t>(y)[x * C + c] = cv::saturate_cast<uint8_t>(v);
      }
  return out;
}

double max_diff(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF); }

TEST(Resample, MatchesTheConvolutionModel) {
  struct Case {
    const char* name;
    cv::Size in, out;
    Filter f;
  };
  const Case cases[] = {
      {"bilinear enlarge", {13, 9}, {31, 20}, Filter::Bilinear},
      {"bilinear shrink", {61, 47}, {9, 7}, Filter::Bilinear},
      {"bilinear shrink, rows in several bands", {61, 101}, {9, 15}, Filter::Bilinear},
      {"bilinear mixed", {40, 11}, {17, 29}, Filter::Bilinear},
      {"lanczos enlarge", {13, 9}, {31, 20}, Filter::Lanczos},
      {"lanczos shrink", {61, 47}, {9, 7}, Filter::Lanczos},
      {"lanczos shrink, rows in several bands", {61, 101}, {9, 15}, Filter::Lanczos},
      {"lanczos mixed", {40, 11}, {17, 29}, Filter::Lanczos},
  };
  for (const Case& c : cases) {
    const cv::Mat src = noise(c.in.width, c.in.height, CV_8UC3, 7);
    // A difference of 1 is allowed for fixed-point weights against double precision.
    EXPECT_LE(max_diff(resize(src, c.out, c.f), model(src, c.out, c.f)), 1) << c.name;
  }
}

TEST(Resample, PixelCentresAreAligned) {
  const cv::Mat src = (cv::Mat_<uint8_t>(1, 2) << 0, 255);
  const cv::Mat out = resize(src, {4, 1}, Filter::Bilinear);
  const std::vector<uint8_t> got(out.begin<uint8_t>(), out.end<uint8_t>());
  // Trace: output 1 has centre 0.75, 0.25 from source 0 (weight 0.75) and 0.75 from source 1
  // (weight 0.25), giving 63.75, rounded to 64; output 0 at 0.25 is 1.25 from source 1, outside
  // the support, so only the 0 counts.
  EXPECT_EQ(got, (std::vector<uint8_t>{0, 64, 191, 255}));
}

TEST(Resample, ShrinkingAveragesEverySourcePixel) {
  // One-pixel stripes: a point sampler would keep stripes (0 or 255); a filter widened by the
  // reduction factor averages them to grey.
  cv::Mat stripes(64, 64, CV_8UC1);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) stripes.at<uint8_t>(y, x) = (x % 2) ? 255 : 0;
  for (Filter f : {Filter::Bilinear, Filter::Lanczos}) {
    // 64 to 8 is a factor of 8, so each output spans about 16 stripes and lands near 127.5.
    const cv::Mat out = resize(stripes, {8, 8}, f);
    double lo, hi;
    cv::minMaxLoc(out, &lo, &hi);
    EXPECT_GE(lo, 120) << int(f);
    EXPECT_LE(hi, 135) << int(f);
  }
}

TEST(Resample, FlatPicturesStayFlat) {
  for (Filter f : {Filter::Bilinear, Filter::Lanczos}) {
    for (int type : {CV_8UC1, CV_8UC3, CV_8UC4}) {
      for (int v : {0, 1, 140, 254, 255}) {
        // Opaque for RGBA: the colour of a nearly transparent pixel is not kept (8-bit
        // premultiplication), its alpha is.
        const cv::Scalar colour = type == CV_8UC4 ? cv::Scalar(v, v, v, 255) : cv::Scalar::all(v);
        // Only the alpha channel is checked for this colour, which shows alpha survives exactly
        // even at v = 1, where the colour would not.
        const cv::Scalar alpha(90, 30, 200, v);
        for (cv::Size size : {cv::Size(270, 480), cv::Size(6, 5), cv::Size(53, 9)}) {
          const cv::Mat out = resize(cv::Mat(37, 53, type, colour), size, f);
          ASSERT_EQ(out.size(), size);
          ASSERT_EQ(out.type(), type);
          // Flat input must come back exactly, with no tolerance, for every size including the
          // enlargement.
          EXPECT_EQ(max_diff(out, cv::Mat(size, type, colour)), 0)
              << int(f) << " " << type << " " << v << " " << size;
          if (type != CV_8UC4) continue;
          cv::Mat a;
          cv::extractChannel(resize(cv::Mat(37, 53, type, alpha), size, f), a, 3);
          EXPECT_EQ(max_diff(a, cv::Mat(size, CV_8UC1, cv::Scalar(v))), 0) << int(f) << " " << v;
        }
      }
    }
  }
}

TEST(Resample, WindowEqualsCropOfTheWholeResult) {
  struct Case {
    cv::Size in, full;
    cv::Rect window;
  };
  const Case cases[] = {
      {{100, 140}, {137, 192}, {21, 0, 108, 192}},  // cover-and-cut of a background
      {{108, 151}, {112, 157}, {2, 3, 108, 151}},   // a zoom window
      {{90, 60}, {45, 30}, {0, 10, 45, 5}},         // a band of a shrink
      {{30, 30}, {30, 60}, {5, 7, 11, 13}},         // width unchanged, height doubled
  };
  for (int type : {CV_8UC1, CV_8UC3, CV_8UC4}) {
    for (Filter f : {Filter::Bilinear, Filter::Lanczos}) {
      for (const Case& c : cases) {
        const cv::Mat src = noise(c.in.width, c.in.height, type, 11);
        const cv::Mat whole = resize(src, c.full, f);
        // The window must match the crop byte for byte, not merely within rounding.
        EXPECT_EQ(max_diff(detail::resize_window(src, c.full, c.window, f), whole(c.window)), 0)
            << type << " " << int(f) << " " << c.window;
      }
    }
  }
}

TEST(Resample, TransparentPixelsLendNoColour) {
  cv::Mat src(1, 2, CV_8UC4);
  src.at<cv::Vec4b>(0, 0) = {255, 0, 0, 0};    // invisible red
  src.at<cv::Vec4b>(0, 1) = {0, 0, 255, 255};  // opaque blue
  const cv::Vec4b px = resize(src, {1, 1}, Filter::Bilinear).at<cv::Vec4b>(0, 0);
  // Trace: 2 to 1 puts both pixels 0.5 from the centre, weight 0.5 each, so alpha is 127.5,
  // rounded to 128; premultiplied, the transparent pixel adds nothing, keeping the first channel 0
  // and the third 255, where a straight average would give 128 and 128.
  EXPECT_EQ(px, cv::Vec4b(0, 0, 255, 128));
}

TEST(Resample, RejectsUnsupportedInput) {
  EXPECT_THROW(resize(cv::Mat(), {4, 4}, Filter::Bilinear), base::ProcessingError);
  EXPECT_THROW(resize(cv::Mat(4, 4, CV_16UC3), {4, 4}, Filter::Bilinear), base::ProcessingError);
  EXPECT_THROW(resize(cv::Mat(4, 4, CV_8UC2), {2, 2}, Filter::Bilinear), base::ProcessingError);
  EXPECT_THROW(resize(cv::Mat(4, 4, CV_8UC3), {0, 2}, Filter::Bilinear), base::ProcessingError);
  // The window ends at x = 9, past the 8-pixel width of the full result.
  EXPECT_THROW(detail::resize_window(cv::Mat(4, 4, CV_8UC3), {8, 8}, {4, 4, 5, 1}, Filter::Lanczos),
               base::ProcessingError);
}

}  // namespace
}  // namespace engine
