#include "video/platform.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "video/mode_text.h"

namespace video {
namespace {

TEST(Platform, UncoveredRectOfEachPlatformAt1080x1920) {
  struct Case {
    Platform p;
    cv::Rect expected;
  };
  const Case cases[] = {
      // top 150, bottom 35 % = 672, right 15 % = 162.
      {Platform::TikTok, {0, 150, 918, 1098}},
      // top 14 % = 268.8 → 269, bottom 672, sides 6 % = 64.8 → 65.
      {Platform::Reels, {65, 269, 950, 979}},
      {Platform::Shorts, {48, 288, 840, 960}},
      {Platform::NotSet, {0, 0, 1080, 1920}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(uncovered_rect(c.p, {1080, 1920}), c.expected) << mode_text(c.p);
}

TEST(Platform, CoveredRectsTileTheFrameWithTheUncoveredRect) {
  for (const PlatformAreas& s : platforms()) {
    for (const cv::Size frame : {cv::Size(1080, 1920), cv::Size(720, 1280), cv::Size(540, 960)}) {
      const cv::Rect u = uncovered_rect(s.platform, frame);
      cv::Mat count(frame, CV_8UC1, cv::Scalar(0));
      count(u) += 1;
      for (const cv::Rect& r : covered_rects(s.platform, frame)) count(r) += 1;
      double lo, hi;
      cv::minMaxLoc(count, &lo, &hi);
      EXPECT_EQ(lo, 1) << s.name << " " << frame;
      EXPECT_EQ(hi, 1) << s.name << " " << frame;
    }
  }
  EXPECT_TRUE(covered_rects(Platform::NotSet, {1080, 1920}).empty());
}

TEST(Platform, EveryPlatformHasItsTextAndALengthLimit) {
  for (const PlatformAreas& s : platforms()) {
    EXPECT_EQ(parse_mode<Platform>(mode_text(s.platform)), s.platform);
    EXPECT_GT(s.max_sec, 0) << s.name;
    EXPECT_LT(s.top + s.bottom, 1) << s.name;
  }
  EXPECT_THROW(parse_mode<Platform>("youtube"), base::InputError);
}

}  // namespace
}  // namespace video
