#include "video/still.h"

#include <gtest/gtest.h>

namespace video {
namespace {

TEST(Still, FrameAtAMoment) {
  struct Case {
    double seconds;
    int fps, total, frame;
  } cases[] = {
      {0, 30, 90, 0},    {0.0333, 30, 90, 0},  {2.5, 8, 48, 20},   // a frame's start exactly
      {0.3, 10, 90, 3},  {2.9999, 30, 90, 89}, {3.0, 30, 90, 89},  // the very end: last frame
      {1e9, 30, 90, 89}, {0.5, 30, 1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(frame_at(c.seconds, c.fps, c.total), c.frame) << c.seconds << " s at " << c.fps;
}

TEST(Still, NamesBesideTheFirst) {
  EXPECT_EQ(still_name("frame.png", 0), "frame_0.00.png");
  EXPECT_EQ(still_name("out/f.png", 2.5), "out/f_2.50.png");
  EXPECT_EQ(still_name("/tmp/a.b.png", 9.125), "/tmp/a.b_9.12.png");
}

}  // namespace
}  // namespace video
