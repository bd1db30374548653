#include "engine/door.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <opencv2/core.hpp>

#include "base/error.h"
#include "engine/constants.h"
#include "tests/support/pages.h"

namespace engine::detail {
namespace {

using engine::testing::flat_page;
using engine::testing::mirror;
using engine::testing::mirrored;
using engine::testing::noise_page;
using engine::testing::same;

const cv::Rect BOX(0, 204, 1080, 1512);

TEST(Door, Geometry) {
  const FlipParams p;
  const DoorGeometry half = door_geometry(BOX, 0.5, true, p);
  EXPECT_NEAR(half.free_x, 316.3, 0.05);
  EXPECT_EQ(half.hinge_x, 1080);
  EXPECT_NEAR(half.s_top, 1.0849, 1e-4);
  EXPECT_NEAR(half.s_bot, 1.0849, 1e-4);
  EXPECT_NEAR(half.darken, 0.802, 1e-3);
  EXPECT_NEAR(half.decay, 237.6, 1e-9);
  EXPECT_NEAR(half.strength, 0.55, 1e-12);
  EXPECT_NEAR(door_shadow(half, half.free_x), 0.45, 1e-12);  // right at the free edge
  EXPECT_FALSE(half.edge_on);
  // The free edge is 1.0849 page heights tall, centred on the page.
  EXPECT_NEAR(half.quad[2].y - half.quad[1].y, 1.0849 * 1512, 0.1);
  EXPECT_NEAR((half.quad[2].y + half.quad[1].y) / 2, 960, 1e-9);

  const DoorGeometry early = door_geometry(BOX, 0.1, true, p);
  EXPECT_NEAR(early.free_x, 13.3, 0.05);
  EXPECT_EQ(early.lo, 0);
  EXPECT_EQ(early.hi, 13);
  EXPECT_NEAR(early.strength, 0.17, 0.005);

  // Left-to-right: the spine at x0, the free edge moving leftwards from x0 + bw.
  const DoorGeometry ltr = door_geometry(BOX, 0.5, false, p);
  EXPECT_EQ(ltr.hinge_x, 0);
  EXPECT_NEAR(ltr.free_x, 1080 - 316.3, 0.05);
  EXPECT_EQ(ltr.lo, 764);
  EXPECT_EQ(ltr.hi, 1080);

  FlipParams tilted;
  tilted.tilt = 0.05;
  const DoorGeometry t = door_geometry(BOX, 0.5, true, tilted);
  const double grow = 1 + 0.12 * std::sin(std::numbers::pi / 4),
               skew = 0.05 * std::sin(std::numbers::pi / 4);
  EXPECT_NEAR(t.s_top, grow * (1 + skew), 1e-12);
  EXPECT_NEAR(t.s_bot, grow * (1 - skew), 1e-12);
  EXPECT_NEAR(t.s_top, 1.0849 * 1.0354, 2e-4);
  EXPECT_NEAR(t.s_bot, 1.0849 * 0.9646, 2e-4);

  EXPECT_FALSE(door_geometry(BOX, 0.997, true, p).edge_on);
  EXPECT_TRUE(door_geometry(BOX, 0.998, true, p).edge_on);
}

TEST(Door, Homography) {
  const std::array<cv::Point2d, 4> dst = {cv::Point2d(1080, 204), cv::Point2d(316.3, 140),
                                          cv::Point2d(316.3, 1780), cv::Point2d(1080, 1716)};
  const std::array<cv::Point2d, 4> src = {cv::Point2d(1080, 204), cv::Point2d(0, 204),
                                          cv::Point2d(0, 1716), cv::Point2d(1080, 1716)};
  const auto c = homography(dst, src);
  ASSERT_TRUE(c.has_value());
  for (int i = 0; i < 4; ++i) {
    const double x = dst[i].x, y = dst[i].y, den = (*c)[6] * x + (*c)[7] * y + 1;
    EXPECT_NEAR(((*c)[0] * x + (*c)[1] * y + (*c)[2]) / den, src[i].x, 1e-6) << i;
    EXPECT_NEAR(((*c)[3] * x + (*c)[4] * y + (*c)[5]) / den, src[i].y, 1e-6) << i;
  }
  // Three points on one line: no perspective map exists.
  const std::array<cv::Point2d, 4> flat = {cv::Point2d(0, 0), cv::Point2d(1, 1), cv::Point2d(2, 2),
                                           cv::Point2d(5, 0)};
  EXPECT_FALSE(homography(flat, src).has_value());
}

TEST(Door, EndsAreTheCanvases) {
  const Page a = noise_page(90, 160, {0, 17, 90, 126}, 1),
             b = noise_page(90, 160, {0, 20, 90, 120}, 3);
  for (double t : {0.0, -0.5}) EXPECT_TRUE(same(render_door(a, b, t), a.canvas())) << t;
  for (double t : {1.0, 1.5}) EXPECT_TRUE(same(render_door(a, b, t), b.canvas())) << t;
}

TEST(Door, HalfWayPicture) {
  // a: grey page, b: white page, both on black.
  const Page a = flat_page(1080, 1920, BOX, cv::Scalar::all(0), cv::Scalar::all(200));
  const Page b = flat_page(1080, 1920, BOX, cv::Scalar::all(0), cv::Scalar::all(255));
  const cv::Mat f = render_door(a, b, 0.5, Direction::Rtl);
  // Left of the free edge (316.3): the revealed page under the shadow, 0.45 right at the edge.
  EXPECT_NEAR(f.at<cv::Vec3b>(960, 315)[0], 255 * (1 - 0.55 * std::exp(-1.3 / 237.6)), 1.0);
  EXPECT_NEAR(f.at<cv::Vec3b>(960, 100)[0], 255 * (1 - 0.55 * std::exp(-216.3 / 237.6)), 1.0);
  // Right of it: the rising page darkened to 0.802.
  EXPECT_EQ(f.at<cv::Vec3b>(960, 330), cv::Vec3b::all(160));
  EXPECT_EQ(f.at<cv::Vec3b>(960, 1000), cv::Vec3b::all(160));
  // Just inside the free edge the page is about 1.0849 page heights tall, centred on the page.
  auto top_of = [&](int x) {
    for (int y = 0; y < 1920; ++y) {
      if (f.at<cv::Vec3b>(y, x)[0] >= 80) return y;
    }
    return -1;
  };
  int bottom = -1;
  for (int y = 0; y < 1920; ++y) {
    if (f.at<cv::Vec3b>(y, 318)[0] >= 80) bottom = y;
  }
  EXPECT_NEAR(bottom - top_of(318) + 1, 1.0849 * 1512, 3);
  EXPECT_NEAR((bottom + top_of(318) + 1) / 2.0, 960, 1.5);
  // The top edge runs straight from the spine's corner (1080, 204) to the free edge's top.
  const double free_top = 960 - 1.0849 * 1512 / 2;
  for (int x : {400, 700, 1000, 1070}) {
    const double want = 204 + (free_top - 204) * (1080 - (x + 0.5)) / (1080 - 316.3);
    EXPECT_NEAR(top_of(x), want, 1.0) << x;
  }
  // Above the page nothing was shaded: the black background stays.
  EXPECT_EQ(f.at<cv::Vec3b>(100, 100), cv::Vec3b::all(0));
}

TEST(Door, EdgeOnShowsNothingOfThePage) {
  const Page a =
      flat_page(360, 640, {0, 68, 360, 504}, cv::Scalar::all(255), cv::Scalar(255, 0, 0));
  const Page b =
      flat_page(360, 640, {0, 68, 360, 504}, cv::Scalar::all(255), cv::Scalar(0, 0, 255));
  for (Direction dir : {Direction::Rtl, Direction::Ltr}) {
    const cv::Mat f = render_door(a, b, 0.998, dir);
    cv::Mat red;
    cv::inRange(f, cv::Scalar(1, 0, 0), cv::Scalar(255, 255, 0), red);
    EXPECT_EQ(cv::countNonZero(red), 0) << dir;
    // Just before, the page is still there as a sliver at the spine.
    cv::inRange(render_door(a, b, 0.99, dir), cv::Scalar(100, 0, 0), cv::Scalar(255, 60, 60), red);
    EXPECT_GT(cv::countNonZero(red), 0) << dir;
  }
}

TEST(Door, LeftToRightIsTheMirrorCase) {
  const Page a = noise_page(360, 640, {0, 68, 360, 504}, 5),
             b = noise_page(360, 640, {0, 70, 360, 500}, 7);
  FlipParams p;
  p.tilt = 0.03;
  for (double t : {0.2, 0.5, 0.8}) {
    const cv::Mat rtl = render_door(a, b, t, Direction::Rtl, p);
    const cv::Mat ltr = mirror(render_door(mirrored(a), mirrored(b), t, Direction::Ltr, p));
    cv::Mat diff;
    cv::absdiff(rtl, ltr, diff);
    // The warp quantises sub-pixel positions, so mirrored coordinates may sample noise a
    // little differently; a geometric fault would differ by tens of levels on average.
    EXPECT_LT(cv::mean(diff)[0], 0.25) << t;
  }
}

TEST(Door, PagesMustShareTheFrameSize) {
  const Page a = noise_page(90, 160, {0, 17, 90, 126}, 1),
             b = noise_page(100, 160, {0, 20, 90, 120}, 3);
  EXPECT_THROW(render_door(a, b, 0.5), base::ProcessingError);
  Page broken = a;
  broken.box = {10, 17, 90, 126};  // reaches past the frame
  EXPECT_THROW(render_door(broken, a, 0.5), base::ProcessingError);
}

}  // namespace
}  // namespace engine::detail
