#include "engine/flip_frame.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/constants.h"
#include "engine/curl.h"
#include "engine/door.h"
#include "tests/support/pages.h"

namespace engine::detail {
namespace {

using engine::testing::noise_page;
using engine::testing::same;

TEST(FlipFrame, EndsAreTheCanvasesWhateverTheStyle) {
  const Page a = noise_page(90, 160, {0, 17, 90, 126}, 1),
             b = noise_page(90, 160, {0, 20, 90, 120}, 3);
  for (TurnStyle style : {TurnStyle::Curl, TurnStyle::Door}) {
    for (double t : {0.0, -0.3, double(NAN)})
      EXPECT_TRUE(same(render_flip(a, b, t, Direction::Rtl, {}, style), a.canvas()));
    for (double t : {1.0, 2.0})
      EXPECT_TRUE(same(render_flip(a, b, t, Direction::Ltr, {}, style), b.canvas()));
  }
}

// The style is the job's: a curl is always drawn as a curl.
TEST(FlipFrame, StyleDecision) {
  const Page a = noise_page(360, 640, {0, 68, 360, 504}, 1),
             b = noise_page(360, 640, {0, 68, 360, 504}, 3);
  EXPECT_TRUE(same(render_flip(a, b, 0.4, Direction::Rtl, {}, TurnStyle::Door),
                   render_door(a, b, 0.4, Direction::Rtl)));
  EXPECT_TRUE(same(render_flip(a, b, 0.4, Direction::Rtl, {}, TurnStyle::Curl),
                   render_curl(a, b, 0.4, Direction::Rtl, {})));
}

// A curl drawn a band of rows at a time (bands of any height, each into a buffer left over from
// other rows) has the whole frame's bytes; the door is drawn whole only, except at its ends.
TEST(FlipFrame, BandsOfRowsGiveTheWholeFrame) {
  const Page a = noise_page(180, 320, {0, 40, 180, 240}, 1),
             b = noise_page(180, 320, {10, 30, 160, 260}, 3);
  FlipParams p;
  p.angle = 0.08, p.tilt = 0.03, p.shadow = 0.5;
  ASSERT_TRUE(draws_in_rows(TurnStyle::Curl));
  for (Direction dir : {Direction::Rtl, Direction::Ltr}) {
    for (double t : {0.0, 0.05, 0.4, 0.8, 0.97, 1.0}) {
      const cv::Mat whole = render_flip(a, b, t, dir, p, TurnStyle::Curl);
      for (int band : {1, 6, 32, 320}) {
        cv::Mat got(320, 180, CV_8UC3);
        cv::Mat rows = engine::testing::noise({180, band}, 9);
        for (int y0 = 0; y0 < 320; y0 += band) {
          cv::Mat r = rows.rowRange(0, std::min(band, 320 - y0));
          render_flip_rows(a, b, t, dir, p, TurnStyle::Curl, y0, r);
          r.copyTo(got.rowRange(y0, y0 + r.rows));
        }
        EXPECT_TRUE(same(got, whole)) << dir << " " << t << " " << band;
      }
    }
  }
  EXPECT_FALSE(draws_in_rows(TurnStyle::Door));
  cv::Mat rows(16, 180, CV_8UC3);
  EXPECT_THROW(render_flip_rows(a, b, 0.5, Direction::Rtl, p, TurnStyle::Door, 0, rows),
               std::invalid_argument);
  render_flip_rows(a, b, 1.0, Direction::Rtl, p, TurnStyle::Door, 16, rows);
  EXPECT_TRUE(same(rows, b.canvas().rowRange(16, 32)));
  EXPECT_THROW(render_flip_rows(a, b, 0.5, Direction::Rtl, p, TurnStyle::Curl, 310, rows),
               std::invalid_argument);
}

// Drawing into a buffer the caller owns gives the same frame as a fresh picture, whether the
// buffer holds an earlier frame (every pixel must be rewritten) or is a view into a larger
// picture (written in place, nothing outside it touched).
TEST(FlipFrame, DrawnIntoAGivenBuffer) {
  const Page a = noise_page(180, 320, {0, 40, 180, 240}, 1),
             b = noise_page(180, 320, {10, 30, 160, 260}, 3);
  FlipParams p;
  p.angle = 0.08, p.tilt = 0.03;
  for (TurnStyle style : {TurnStyle::Curl, TurnStyle::Door}) {
    for (Direction dir : {Direction::Rtl, Direction::Ltr}) {
      for (double t : {0.0, 0.05, 0.4, 0.8, 0.97, 1.0}) {
        const cv::Mat fresh = render_flip(a, b, t, dir, p, style);
        cv::Mat reused = engine::testing::noise({180, 320}, 9);
        const uint8_t* memory = reused.data;
        render_flip(a, b, t, dir, p, style, reused);
        EXPECT_EQ(reused.data, memory) << style << " " << dir << " " << t;
        EXPECT_TRUE(same(reused, fresh)) << style << " " << dir << " " << t;

        cv::Mat big = engine::testing::noise({200, 350}, 11);
        const cv::Mat before = big.clone();
        cv::Mat view = big(cv::Rect(7, 13, 180, 320));
        render_flip(a, b, t, dir, p, style, view);
        EXPECT_TRUE(same(view, fresh)) << style << " " << dir << " " << t;
        cv::Mat outside = big.clone(), outside_before = before.clone();
        outside(cv::Rect(7, 13, 180, 320)).setTo(0);
        outside_before(cv::Rect(7, 13, 180, 320)).setTo(0);
        EXPECT_TRUE(same(outside, outside_before)) << style << " " << dir << " " << t;
      }
    }
  }
}

}  // namespace
}  // namespace engine::detail
