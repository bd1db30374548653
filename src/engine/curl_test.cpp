/*
 * Tests the curl turn, chiefly by checking the engine's renderer against literal_curl, a slow
 * reference that draws the same picture step by step over whole-frame float arrays. Small tests
 * pin curl_geometry to worked values, in_page to its bounds and paper_cells to the bytes of
 * OpenCV's bilinear remap. Whole-frame tests check that Rtl mirrors Ltr, that without shadow only
 * paper pixels change, how the flap overhangs and is coloured, that no flap appears early, and
 * that output does not depend on the thread count or break on extreme inputs. A contact sheet of
 * both turn styles is written to disk for viewing.
 */
#include "engine/curl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "base/image_io.h"
#include "engine/base_frame.h"
#include "engine/constants.h"
#include "engine/flip_frame.h"
#include "engine/resample.h"
#include "tests/support/pages.h"

namespace engine::detail {
namespace {

using engine::testing::flat_page;
using engine::testing::mirror;
using engine::testing::mirrored;
using engine::testing::noise_page;
using engine::testing::same;

// The curl drawn literally, step by step, over whole-frame arrays: the working frame mirrored
// for "rtl", every layer remapped over the whole frame. The engine's renderer restricts and
// fuses this work; it must give the same picture.
cv::Mat literal_curl(const Page& a, const Page& b, double t, bool rtl, const FlipParams& p,
                     cv::Mat* layers) {
  cv::Mat base = base_frame(a, b, t), body = a.body;
  const int W = base.cols, H = base.rows, bw = a.box.width, bh = a.box.height, y0 = a.box.y;
  int x0 = a.box.x;
  // Rtl is drawn as Ltr on mirrored pictures: the box's left edge moves to W − x0 − bw, e.g. W =
  // 360, x0 = 30, bw = 300 gives 30 again; the output and layer map are mirrored back at the end.
  if (rtl) base = mirror(base), body = mirror(body), x0 = W - x0 - bw;
  const CurlGeometry g = curl_geometry(bw, t, p);
  const double ca = std::cos(p.angle), sa = std::sin(p.angle), S = p.shadow * g.curled;
  cv::Mat F;
  base.convertTo(F, CV_32FC3);
  cv::Mat A(H, W, CV_32F), B(H, W, CV_32F), inside(H, W, CV_8U);
  for (int j = 0; j < H; ++j)
    for (int i = 0; i < W; ++i) {
      // X runs from the spine column and Y from the box's vertical middle; rotating by the angle
      // gives A, across the page away from the spine, and B, along the curl line, both held as
      // floats.
      const float X = static_cast<float>(i - x0), Y = static_cast<float>(j - (y0 + bh / 2.0));
      A.at<float>(j, i) = X * static_cast<float>(ca) + Y * static_cast<float>(sa);
      B.at<float>(j, i) = X * static_cast<float>(-sa) + Y * static_cast<float>(ca);
      inside.at<uint8_t>(j, i) =
          X >= 0 && X < static_cast<float>(bw) && Y >= -bh / 2.0 && Y < bh / 2.0;
    }
  // Flat paper first: where A lies beyond the roll (A > c + r) the pixel keeps the base frame, and
  // where A < c page a still lies flat; the band between is left for the roll layers.
  for (int j = 0; j < H; ++j)
    for (int i = 0; i < W; ++i) {
      if (!inside.at<uint8_t>(j, i)) continue;
      const double a_ = A.at<float>(j, i);
      cv::Vec3f& v = F.at<cv::Vec3f>(j, i);
      // The revealed base darkens by S·exp(−d/ls), d being the distance past the roll's far side,
      // so by 1 − S right beside it; S scales with curled, e.g. 0.4772 × shadow at t = 0.1.
      if (a_ > g.c + g.r) v *= static_cast<float>(1 - S * std::exp(-(a_ - (g.c + g.r)) / g.ls));
      if (a_ < g.c) {
        v = cv::Vec3f(body.at<cv::Vec3b>(j - y0, i - x0));
        // Flat paper under the flap (A < a_free) takes the flap's shadow, decaying inward from
        // where the free edge lies.
        if (a_ < g.a_free) v *= static_cast<float>(1 - S * std::exp(-(g.a_free - a_) / g.ls));
      }
    }
  cv::Mat covered(H, W, CV_8U, cv::Scalar(0));
  // Draws one paper layer: s_of maps A to a position along the flat page, B is shrunk by k because
  // lifted paper grows, and (s, B) is rotated back into page coordinates; later calls overwrite
  // earlier ones, so the flap ends up over the back and front.
  auto paste = [&](auto s_of, auto valid, auto shade_of, bool back, auto gloss_of, auto height_of,
                   uint8_t id) {
    cv::Mat mx(H, W, CV_32F, cv::Scalar(-1)), my(H, W, CV_32F, cv::Scalar(-1)), cov(H, W, CV_8U);
    for (int j = 0; j < H; ++j)
      for (int i = 0; i < W; ++i) {
        const double a_ = A.at<float>(j, i);
        // k grows with the paper's height above the page; the flap sits 2r high, so k = 1 + 2 ×
        // overhang, e.g. 1.12 at overhang 0.06.
        const double k = 1 + p.overhang * height_of(a_) / g.r;
        const double bp = B.at<float>(j, i) / k, s = s_of(a_);
        const double px = s * ca - bp * sa, py = s * sa + bp * ca + bh / 2.0;
        cov.at<uint8_t>(j, i) = valid(a_) && in_page(px, py, bw, bh);
        mx.at<float>(j, i) = static_cast<float>(px), my.at<float>(j, i) = static_cast<float>(py);
      }
    cv::Mat sample;
    cv::remap(body, sample, mx, my, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    for (int j = 0; j < H; ++j)
      for (int i = 0; i < W; ++i) {
        if (!cov.at<uint8_t>(j, i)) continue;
        const double a_ = A.at<float>(j, i);
        cv::Vec3f c(sample.at<cv::Vec3b>(j, i));
        // The back is 93 % white with 7 % of the print, e.g. a channel of 255 gives 237.15 + 17.85
        // = 255 and a channel of 0 gives 237.15.
        if (back) c = cv::Vec3f::all(0.93f * 255) + 0.07f * c;
        c *= static_cast<float>(shade_of(a_));
        c += cv::Vec3f::all(static_cast<float>(gloss_of(a_) * 255));
        F.at<cv::Vec3f>(j, i) = c;
        covered.at<uint8_t>(j, i) = id;
      }
  };
  // Angle around the roll for A in the band, clamped so that asin stays below a quarter turn.
  auto phi = [&](double a_) { return std::asin(std::clamp((a_ - g.c) / g.r, 0.0, 0.9999)); };
  auto band = [&](double a_) { return a_ >= g.c && a_ < g.c + g.r; };
  // Shading falls from 1 at the roll's foot towards 0.55 near its top.
  auto shade = [&](double a_) { return 0.55 + 0.45 * std::cos(phi(a_)); };
  auto none = [](double) { return 0.0; };
  // The front climbs the roll: s is c plus the arc length r·phi.
  paste([&](double a_) { return g.c + g.r * phi(a_); }, band, shade, false, none,
        [&](double a_) { return g.r * (1 - std::cos(phi(a_))); }, LAYER_FRONT);
  // The back is the second half of the turn, seen over the top: arc length r(π − phi), with a
  // highlight peaking at 0.2 × 255 where π − phi = 2.25.
  paste([&](double a_) { return g.c + g.r * (std::numbers::pi - phi(a_)); }, band, shade, true,
        [&](double a_) {
          return 0.2 * std::exp(-std::pow((std::numbers::pi - phi(a_) - 2.25) / 0.32, 2));
        },
        [&](double a_) { return g.r * (1 - std::cos(std::numbers::pi - phi(a_))); }, LAYER_BACK);
  // The flap mirrors A across the curl line past the half turn: at A = a_free, s = 2c − (2c − bw +
  // πr) + πr = bw, the free edge.
  paste([&](double a_) { return 2 * g.c - a_ + std::numbers::pi * g.r; },
        [&](double a_) { return a_ < g.c; }, [](double) { return 1.0; }, true, none,
        [&](double) { return 2 * g.r; }, LAYER_FLAP);
  // A contact shadow along the free edge, Gaussian of width 2.2 around a_free; only flap pixels
  // qualify, since front and back lie where A ≥ c.
  if (g.a_free < g.c) {
    for (int j = 0; j < H; ++j)
      for (int i = 0; i < W; ++i) {
        const double a_ = A.at<float>(j, i);
        if (covered.at<uint8_t>(j, i) && a_ < g.c) {
          F.at<cv::Vec3f>(j, i) *= static_cast<float>(
              1 - 0.28 * g.curled * std::exp(-std::pow((a_ - g.a_free) / 2.2, 2)));
        }
      }
  }
  cv::Mat out(H, W, CV_8UC3);
  for (int j = 0; j < H; ++j)
    for (int i = 0; i < W; ++i)
      for (int ch = 0; ch < 3; ++ch) {
        // Floats are clipped to 0..255 and truncated, not rounded.
        out.at<cv::Vec3b>(j, i)[ch] =
            static_cast<uint8_t>(std::clamp(F.at<cv::Vec3f>(j, i)[ch], 0.0f, 255.0f));
      }
  if (rtl) out = mirror(out), covered = mirror(covered);
  if (layers) *layers = covered;
  return out;
}

TEST(Curl, Geometry) {
  struct Case {
    double t, r, c, curled, a_free;
  };
  // Defaults, bw = 1080. NAN: not checked.
  const Case cases[] = {
      {0.1, 77.76, 963.42, 0.4772, NAN}, {0.25, 85.05, 786.74, 1.0, 760.67},
      {0.5, 97.2, 487.4, 1.0, 200.16},   {0.75, NAN, 181.99, 1.0, -372.49},
      {0.9, NAN, -4.18, 1.0, NAN},
  };
  for (const Case& c : cases) {
    // Worked example at t = 0.1: curled = (1080 − 963.42) / (π × 77.76) = 116.58 / 244.29 =
    // 0.4772; at t = 0.5, a_free = 2 × 487.4 − 1080 + π × 97.2 = 200.16.
    const CurlGeometry g = curl_geometry(1080, c.t, FlipParams{});
    if (!std::isnan(c.r)) {
      EXPECT_NEAR(g.r, c.r, 0.005) << c.t;
    }
    EXPECT_NEAR(g.c, c.c, 0.005) << c.t;
    EXPECT_NEAR(g.curled, c.curled, 0.0001) << c.t;
    if (!std::isnan(c.a_free)) {
      EXPECT_NEAR(g.a_free, c.a_free, 0.005) << c.t;
    }
    EXPECT_NEAR(g.ls, std::max(6.0, 2.2 * g.r), 1e-12);
  }
  // Before the free edge has gone over the top there is no flap yet: a_free lies beyond c.
  const CurlGeometry early = curl_geometry(1080, 0.1, FlipParams{});
  // Here a_free = 2 × 963.42 − 1080 + 244.29 ≈ 1091.1, beyond c.
  EXPECT_GT(early.a_free, early.c);
  // A tiny or negative radius rolls round the smallest roll of 4 pixels.
  for (double radius : {0.003, 0.0, -0.2}) {
    FlipParams p;
    p.radius = radius;
    EXPECT_EQ(curl_geometry(1080, 0.5, p).r, 4.0) << radius;
    // With r = 4, ls = max(6, 2.2 × 4) = 8.8.
    EXPECT_EQ(curl_geometry(1080, 0.5, p).ls, 8.8) << radius;
  }
}

TEST(Curl, InPage) {
  struct Case {
    double px, py;
    bool in;
  };
  // On a 10×20 page a point needs its right and lower neighbours, so px must lie in [0, 9) and py
  // in [0, 19): 8.99 passes, 9 fails.
  const Case cases[] = {{0, 0, true},       {8.99, 18.99, true}, {9, 5, false}, {5, 19, false},
                        {-0.001, 5, false}, {5, -0.5, false},    {8.5, 0, true}};
  for (const Case& c : cases) EXPECT_EQ(in_page(c.px, c.py, 10, 20), c.in) << c.px << "," << c.py;
}

TEST(Curl, SmallFrame) {
  // Two 300×420 pages prepared for a 360×640 frame.
  const Page a = prepare_page(engine::testing::noise({300, 420}, 1), 360, 640);
  const Page b = prepare_page(engine::testing::noise({300, 420}, 2), 360, 640);
  // Pages smaller than the frame still give a frame of the full 360×640 size.
  const cv::Mat f = render_flip(a, b, 0.5);
  EXPECT_EQ(f.size(), cv::Size(360, 640));
  EXPECT_EQ(f.type(), CV_8UC3);
}

// Pixels where two frames differ by more than `tol` in any channel.
int differing(const cv::Mat& x, const cv::Mat& y, int tol) {
  cv::Mat d;
  cv::absdiff(x, y, d);
  // One row per pixel with its three channels; the maximum across them is compared with tol.
  d = d.reshape(1, static_cast<int>(d.total()));
  cv::reduce(d, d, 1, cv::REDUCE_MAX);
  return cv::countNonZero(d > tol);
}

TEST(Curl, MatchesTheLiteralSteps) {
  struct Case {
    double t;
    Direction dir;
    double angle, overhang, shadow;
    cv::Rect box;
  };
  // Cases cover both directions, tilted curl lines, zero overhang, off-centre boxes and a box of
  // full frame height, from early to late in the turn.
  const Case cases[] = {
      {0.1, Direction::Ltr, 0.0, 0.06, 0.55, {0, 68, 360, 504}},
      {0.3, Direction::Rtl, 0.08, 0.06, 0.55, {0, 68, 360, 504}},
      {0.5, Direction::Rtl, -0.1, 0.06, 0.7, {30, 40, 300, 560}},
      {0.62, Direction::Ltr, 0.1, 0.0, 0.55, {0, 68, 360, 504}},
      {0.75, Direction::Rtl, 0.05, 0.1, 0.4, {0, 68, 360, 504}},
      {0.93, Direction::Ltr, -0.07, 0.06, 0.55, {45, 0, 270, 640}},
  };
  for (const Case& c : cases) {
    const Page a = noise_page(360, 640, c.box, 11, 30, 226);
    const Page b = noise_page(360, 640, {0, 60, 360, 520}, 13, 30, 226);
    FlipParams p;
    p.angle = c.angle, p.overhang = c.overhang, p.shadow = c.shadow;
    cv::Mat got_layers, want_layers;
    const cv::Mat got = render_curl(a, b, c.t, c.dir, p, &got_layers);
    const cv::Mat want = literal_curl(a, b, c.t, c.dir == Direction::Rtl, p, &want_layers);
    // Single-precision rounding may move a sample point across a remap step or a layer's
    // boundary by a hair: a handful of pixels, never a region.
    EXPECT_LE(cv::countNonZero(got_layers != want_layers), 8) << c.t << " " << c.dir;
    EXPECT_LE(differing(got, want, 2), 20) << c.t << " " << c.dir;
    // Mean absolute difference per pixel, summed over channels, must stay under 0.05.
    EXPECT_LE(cv::norm(got, want, cv::NORM_L1) / got.total(), 0.05) << c.t << " " << c.dir;
  }
}

// Paper is sampled with the very bytes of OpenCV's bilinear remap: positions anywhere on the
// page, next to its last row and column, on exact 32nds and halfway between them (ties); cells
// without paper keep their pixel. Rows of odd lengths reach the vector loop's leftovers.
TEST(Curl, PaperSamplesAsTheLibraryRemap) {
  cv::RNG rng(17);
  for (const cv::Size size : {cv::Size(2, 2), cv::Size(3, 7), cv::Size(301, 407)}) {
    cv::Mat body(size, CV_8UC3);
    rng.fill(body, cv::RNG::UNIFORM, 0, 256);
    // An odd count of cells, so vectorised code also runs its scalar tail.
    const int n = 1003;
    cv::Mat mx(1, n, CV_32F), my(1, n, CV_32F), m(1, n, CV_32F), q(1, n, CV_32F),
        kind(1, n, CV_32F);
    const float wmax = static_cast<float>(size.width - 1),
                hmax = static_cast<float>(size.height - 1);
    for (int i = 0; i < n; ++i) {
      float x = rng.uniform(0.0f, wmax), y = rng.uniform(0.0f, hmax);
      switch (i % 5) {
        case 1:  // just inside the last column and row
          x = std::nextafter(wmax, 0.0f) - rng.uniform(0.0f, 0.02f);
          y = std::nextafter(hmax, 0.0f) - rng.uniform(0.0f, 0.02f);
          break;
        case 2:  // halfway between two 32nds: rounds to the even one
          // Capped just below the last column or row, which stays off limits.
          x = std::min((std::floor(x * 32) + 0.5f) / 32, std::nextafter(wmax, 0.0f));
          y = std::min((std::floor(y * 32) + 0.5f) / 32, std::nextafter(hmax, 0.0f));
          break;
        case 3:  // on a pixel
          x = std::floor(x), y = std::floor(y);
          break;
      }
      mx.at<float>(i) = x, my.at<float>(i) = y;
      m.at<float>(i) = rng.uniform(-0.2f, 1.3f), q.at<float>(i) = rng.uniform(-40.0f, 300.0f);
      // Integers 0..3, so about a quarter of the cells are 0, without paper.
      kind.at<float>(i) = static_cast<float>(rng.uniform(0, 4));  // a quarter without paper
    }
    cv::Mat sample;
    cv::remap(body, sample, mx, my, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    cv::Mat before(1, n, CV_8UC3);
    rng.fill(before, cv::RNG::UNIFORM, 0, 256);
    cv::Mat got = before.clone();
    paper_cells(body, mx.ptr<float>(), my.ptr<float>(), m.ptr<float>(), q.ptr<float>(),
                kind.ptr<float>(), n, got.ptr<uint8_t>());
    for (int i = 0; i < n; ++i) {
      for (int c = 0; c < 3; ++c) {
        const float v =
            static_cast<float>(sample.at<cv::Vec3b>(i)[c]) * m.at<float>(i) + q.at<float>(i);
        // The reference: the library's remap byte scaled by m, offset by q, clipped and truncated;
        // cells without paper keep their random earlier byte.
        const int want = kind.at<float>(i) > 0 ? static_cast<int>(std::clamp(v, 0.0f, 255.0f))
                                               : before.at<cv::Vec3b>(i)[c];
        ASSERT_EQ(got.at<cv::Vec3b>(i)[c], want) << size << " cell " << i << " channel " << c;
      }
    }
  }
}

TEST(Curl, RightToLeftIsTheMirrorOfLeftToRight) {
  const Page a = noise_page(540, 960, {0, 100, 540, 756}, 21),
             b = noise_page(540, 960, {0, 90, 540, 780}, 23);
  FlipParams p;
  p.angle = 0.07, p.radius = 0.1;
  for (double t : {0.05, 0.2, 0.45, 0.7, 0.95}) {
    const cv::Mat rtl = render_flip(a, b, t, Direction::Rtl, p);
    // Mirrored pages turned Ltr, mirrored back, must match the Rtl frame byte for byte.
    const cv::Mat ltr = render_flip(mirrored(a), mirrored(b), t, Direction::Ltr, p);
    EXPECT_TRUE(same(rtl, mirror(ltr))) << t;
  }
}

TEST(Curl, WithoutShadowOnlyPaperChangesThePicture) {
  const cv::Rect box(0, 68, 360, 504);
  const Page a = noise_page(360, 640, box, 31), b = noise_page(360, 640, {0, 60, 360, 520}, 33);
  FlipParams p;
  // shadow = 0 removes every shadow scaled by it; the edge contact shadow uses only curled but
  // falls on flap pixels, which this check skips.
  p.shadow = 0;
  for (Direction dir : {Direction::Ltr, Direction::Rtl}) {
    for (double t : {0.15, 0.5, 0.85}) {
      cv::Mat layers;
      const cv::Mat f = render_curl(a, b, t, dir, p, &layers);
      const cv::Mat base = base_frame(a, b, t);
      const double c = curl_geometry(box.width, t, p).c;
      int changed = 0;
      for (int j = 0; j < 640; ++j)
        for (int i = 0; i < 360; ++i) {
          if (layers.at<uint8_t>(j, i) != LAYER_NONE) continue;
          // At angle 0, A is the distance from the spine.
          const int X = dir == Direction::Rtl ? box.x + box.width - 1 - i : i - box.x;
          // Bare pixels must show page a's flat body before the curl line and the unchanged base
          // everywhere else.
          const bool flat = box.contains({i, j}) && X < c;
          const cv::Vec3b want =
              flat ? a.body.at<cv::Vec3b>(j - box.y, i - box.x) : base.at<cv::Vec3b>(j, i);
          changed += f.at<cv::Vec3b>(j, i) != want;
        }
      EXPECT_EQ(changed, 0) << dir << " " << t;
    }
  }
}

// Rows of column x covered by the flap.
int flap_rows(const cv::Mat& layers, int x, int* first = nullptr) {
  int n = 0, top = -1;
  for (int y = 0; y < layers.rows; ++y) {
    // Counts flap pixels in the column and remembers the first row holding one.
    if (layers.at<uint8_t>(y, x) == LAYER_FLAP) n += 1, top = top < 0 ? y : top;
  }
  if (first) *first = top;
  return n;
}

TEST(Curl, FlapOverhangsThePage) {
  const cv::Rect box(0, 204, 1080, 1512);
  const Page a = flat_page(1080, 1920, box, cv::Scalar::all(0), cv::Scalar(0, 0, 255));
  const Page b = flat_page(1080, 1920, box, cv::Scalar::all(0), cv::Scalar(0, 255, 0));
  for (double overhang : {0.06, 0.0}) {
    FlipParams p;
    p.overhang = overhang;
    cv::Mat layers;
    const cv::Mat f = render_curl(a, b, 0.5, Direction::Ltr, p, &layers);
    // At t = 0.5 the flap spans A from 200 to 487 (ltr: columns from the spine).
    int top = 0;
    const int rows = flap_rows(layers, 340, &top);
    // The flap grows by k = 1 + 2 × overhang around the box's middle: 1512 × 1.12 ≈ 1693 rows at
    // 0.06.
    EXPECT_NEAR(rows, 1512 * (1 + 2 * overhang), 2) << overhang;
    // Top of the flap: centre 960 minus 756 × 1.12 ≈ 113.3, i.e. 204 − 0.06 × 1512.
    EXPECT_NEAR(top, 204 - overhang * 1512, 1.5) << overhang;
    // The flap is the back of the sheet: near-white, the blue print showing through at 7 %.
    const cv::Vec3b back = f.at<cv::Vec3b>(960, 340);
    // Column 340 lies about 140 px from a_free, far beyond the 2.2-wide contact shadow, so the
    // flap shows its plain back: 237 where the print is 0, 255 where it is 255.
    EXPECT_EQ(back, cv::Vec3b(237, 237, 255)) << overhang;
  }
}

TEST(Curl, EarlyInTheTurnThereIsNoFlap) {
  const cv::Rect box(0, 68, 360, 504);
  const Page a = noise_page(360, 640, box, 41), b = noise_page(360, 640, box, 43);
  cv::Mat layers;
  render_curl(a, b, 0.1, Direction::Rtl, {}, &layers);
  // With curled < 1, bw − c < πr, so every flap position s = 2c − A + πr exceeds c + πr > bw: no
  // flap pixel lands on the page.
  EXPECT_LT(curl_geometry(360, 0.1, {}).curled, 1.0);
  EXPECT_EQ(cv::countNonZero(layers == LAYER_FLAP), 0);
  EXPECT_GT(cv::countNonZero(layers == LAYER_FRONT), 0);
  render_curl(a, b, 0.5, Direction::Rtl, {}, &layers);
  EXPECT_GT(cv::countNonZero(layers == LAYER_FLAP), 0);
}

TEST(Curl, SameFramesOnEveryThreadCount) {
  const Page a = noise_page(1080, 1920, {0, 204, 1080, 1512}, 51),
             b = noise_page(1080, 1920, {0, 204, 1080, 1512}, 53);
  FlipParams p;
  p.angle = -0.06;
  // Frames at the default thread count are kept, redrawn on one thread, and must match byte for
  // byte; the count is restored afterwards.
  const int threads = cv::getNumThreads();
  std::vector<cv::Mat> many;
  for (TurnStyle style : {TurnStyle::Curl, TurnStyle::Door})
    many.push_back(render_flip(a, b, 0.4, Direction::Rtl, p, style));
  cv::setNumThreads(1);
  for (int i = 0; i < 2; ++i) {
    TurnStyle style = i == 0 ? TurnStyle::Curl : TurnStyle::Door;
    EXPECT_TRUE(same(render_flip(a, b, 0.4, Direction::Rtl, p, style), many[i])) << style;
  }
  cv::setNumThreads(threads);
  // Without a style argument render_flip is expected to draw the curl.
  EXPECT_TRUE(same(render_flip(a, b, 0.4, Direction::Rtl, p), many[0]));
}

TEST(Curl, ExtremePagesAndParameters) {
  // Tiny bodies, bodies at the frame's edge and parameters far outside their usual ranges: every
  // style draws a frame of the right size (and, under the sanitizers, touches no memory outside
  // its pictures).
  const cv::Rect boxes[] = {{0, 0, 1, 1}, {3, 5, 2, 3}, {0, 0, 64, 48}, {60, 40, 4, 8}};
  // wild[0] keeps the defaults; the others push angle, radius, shadow, overhang, lift and tilt far
  // out, some negative.
  FlipParams wild[4];
  wild[1].angle = 1.5, wild[1].radius = -1, wild[1].shadow = 2;
  wild[2].angle = -3.0, wild[2].overhang = -0.7, wild[2].lift = -2, wild[2].tilt = 3;
  wild[3].radius = 5, wild[3].overhang = 2, wild[3].shadow = -1;
  for (const cv::Rect& box : boxes) {
    const Page a = noise_page(64, 48, box, 3), b = noise_page(64, 48, {0, 4, 64, 40}, 5);
    for (const FlipParams& p : wild) {
      for (TurnStyle style : {TurnStyle::Curl, TurnStyle::Door}) {
        for (Direction dir : {Direction::Rtl, Direction::Ltr}) {
          // Progress just above 0 and just below 1 as well as mid-turn.
          for (double t : {1e-9, 0.3, 0.77, 0.999999}) {
            const cv::Mat f = render_flip(a, b, t, dir, p, style);
            ASSERT_EQ(f.size(), cv::Size(64, 48)) << box << style << dir << t;
            ASSERT_EQ(f.type(), CV_8UC3);
          }
        }
      }
    }
  }
}

// How far the frame is from a page, as the mean difference of its pixels.
double distance(const cv::Mat& frame, const Page& page) {
  cv::Mat diff;
  // Mean over all pixels and channels of the difference from the page's canvas.
  cv::absdiff(frame, page.canvas(), diff);
  const cv::Scalar m = cv::mean(diff);
  return (m[0] + m[1] + m[2]) / 3;
}

// The contact sheet: a curl turn and a door turn of the example chapter's first pages at
// several t, quarter size, plus a full-size detail of the roll. Written beside the tests (or
// where VEMIDRAK_CONTACT_SHEET says) to be looked at. Along each row every step leaves the
// page being turned further behind and comes nearer the next one.
TEST(Curl, ContactSheet) {
  const std::filesystem::path dir =
      std::filesystem::path(VEMIDRAK_SOURCE_DIR) / "examples" / "chapter1";
  // Noise pages stand in when the example images are absent, so the test runs either way.
  const bool real =
      std::filesystem::exists(dir / "P001.jpg") && std::filesystem::exists(dir / "P002.jpg");
  const cv::Mat one =
      real ? base::read_image(dir / "P001.jpg") : engine::testing::noise({1000, 1400}, 1, 120, 250);
  const cv::Mat two =
      real ? base::read_image(dir / "P002.jpg") : engine::testing::noise({1000, 1400}, 2, 120, 250);
  const Page a = zoom_page(prepare_page(one, 1080, 1920), 1.04), b = prepare_page(two, 1080, 1920);
  base::Rng rng(1);
  // A fixed seed gives the same turn parameters on every run.
  const FlipParams p = make_flip_params(rng, 1.0);
  const double ts[] = {0.1, 0.25, 0.4, 0.55, 0.7, 0.85};
  const int cw = 270, ch = 480;
  // Three rows of six tiles, each 270×480, a quarter of the 1080×1920 frame: curl Rtl, curl Ltr,
  // door Rtl.
  cv::Mat sheet(3 * ch, 6 * cw, CV_8UC3, cv::Scalar::all(40));
  cv::Mat detail, door_detail;
  double from_a[3][6] = {}, from_b[3][6] = {};
  for (int k = 0; k < 6; ++k) {
    const cv::Mat curl = render_flip(a, b, ts[k], Direction::Rtl, p, TurnStyle::Curl);
    const cv::Mat ltr = render_flip(a, b, ts[k], Direction::Ltr, p, TurnStyle::Curl);
    const cv::Mat door = render_flip(a, b, ts[k], Direction::Rtl, p, TurnStyle::Door);
    const cv::Mat* row_frames[3] = {&curl, &ltr, &door};
    for (int row = 0; row < 3; ++row) {
      from_a[row][k] = distance(*row_frames[row], a);
      from_b[row][k] = distance(*row_frames[row], b);
    }
    resize(curl, {cw, ch}, Filter::Bilinear).copyTo(sheet(cv::Rect(k * cw, 0, cw, ch)));
    resize(ltr, {cw, ch}, Filter::Bilinear).copyTo(sheet(cv::Rect(k * cw, ch, cw, ch)));
    resize(door, {cw, ch}, Filter::Bilinear).copyTo(sheet(cv::Rect(k * cw, 2 * ch, cw, ch)));
    // Both details are cut from the frames at t = 0.55.
    if (k == 3) detail = curl(cv::Rect(200, 60, 760, 640)).clone();
    if (k == 3) door_detail = door(cv::Rect(300, 60, 500, 400)).clone();
  }
  const char* env = std::getenv("VEMIDRAK_CONTACT_SHEET");
  const std::filesystem::path out =
      env ? env : std::string(VEMIDRAK_BUILD_DIR) + "/engine_contact_sheet.png";
  base::write_image(out, sheet);
  std::filesystem::path detail_path = out;
  // The detail files are named after the sheet's stem, beside it.
  detail_path.replace_filename(out.stem().string() + "_detail.png");
  base::write_image(detail_path, detail);
  detail_path.replace_filename(out.stem().string() + "_door_detail.png");
  base::write_image(detail_path, door_detail);
  for (int row = 0; row < 3; ++row) {
    // The turn starts nearer the page it turns and ends nearer the next one; every step moves.
    EXPECT_LT(from_a[row][0], from_b[row][0]) << "row " << row;
    EXPECT_LT(from_b[row][5], from_a[row][5]) << "row " << row;
    for (int k = 1; k < 6; ++k)
      EXPECT_NE(from_a[row][k], from_a[row][k - 1]) << "row " << row << " at t = " << ts[k];
  }
}

}  // namespace
}  // namespace engine::detail
