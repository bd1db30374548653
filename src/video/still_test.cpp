#include "video/still.h"

#include <gtest/gtest.h>

#include "base/error.h"

namespace video {
namespace {

TEST(Still, FrameAtAMoment) {
  struct Case {
    double seconds;
    int fps, total, frame;
  } cases[] = {
      {0, 30, 90, 0},    {0.0333, 30, 90, 0},  {2.5, 8, 48, 20},    // a frame's start exactly
      {0.3, 10, 90, 3},  {2.9999, 30, 90, 89}, {3.0, 30, 90, 89},   // the very end: last frame
      {1e9, 30, 90, 89}, {0.5, 30, 1, 0},      {1.55, 10, 90, 15},  // on screen from 1.5 to 1.6
  };
  for (const Case& c : cases)
    EXPECT_EQ(frame_at(c.seconds, c.fps, c.total), c.frame) << c.seconds << " s at " << c.fps;
}

// Moments on the finished video's clock: a card video joined in front runs first, the rendered
// frames follow, then the closing card video; the very end is the last frame of what is there
// last, and a moment after it is refused with the video's whole length.
TEST(Still, MomentsOnTheVideosClock) {
  using P = Moment::Part;
  VideoClock pages_only;
  pages_only.fps = 10;
  pages_only.frames = 30;  // 3 s
  VideoClock both = pages_only;
  both.intro_clip = "intro.mp4";
  both.intro_sec = 2.0;
  both.outro_clip = "outro.mp4";
  both.outro_sec = 1.05;  // 11 frames, the last one short
  VideoClock unmeasured = pages_only;
  unmeasured.intro_clip = "broken.mp4";  // its length could not be read: it takes no time
  const struct {
    const char* name;
    const VideoClock& clock;
    double seconds;
    Moment want;
  } cases[] = {
      {"pages: start", pages_only, 0, {P::Frames, 0}},
      {"pages: on screen from 1.5 s", pages_only, 1.55, {P::Frames, 15}},
      {"pages: the very end", pages_only, 3.0, {P::Frames, 29}},
      {"title video: start", both, 0, {P::IntroVideo, 0}},
      {"title video: 1.0 s", both, 1.0, {P::IntroVideo, 10}},
      {"title video: its last frame", both, 1.99, {P::IntroVideo, 19}},
      {"pages after the title video", both, 2.0, {P::Frames, 0}},
      {"pages: 2.5 s into the video", both, 4.5, {P::Frames, 25}},
      {"closing video: start", both, 5.0, {P::OutroVideo, 0}},
      {"closing video: the very end", both, 6.05, {P::OutroVideo, 10}},
      {"a video of unknown length", unmeasured, 1.0, {P::Frames, 10}},
  };
  for (const auto& c : cases) {
    const Moment m = moment_at(c.seconds, c.clock, "--still");
    EXPECT_EQ(m.part, c.want.part) << c.name;
    EXPECT_EQ(m.frame, c.want.frame) << c.name;
  }
  const struct {
    const VideoClock& clock;
    double seconds;
    const char* message;
  } past[] = {
      {pages_only, 3.01, "「--still」の時刻（3.01秒）が動画の長さ（3.00秒）を超えています"},
      {both, 6.1, "「--still」の時刻（6.10秒）が動画の長さ（6.05秒）を超えています"},
      {both, 6.0501, "「--still」の時刻（6.0501秒）が動画の長さ（6.05秒）を超えています"},
  };
  for (const auto& p : past) {
    try {
      moment_at(p.seconds, p.clock, "--still");
      ADD_FAILURE() << p.seconds << " was taken";
    } catch (const base::InputError& e) {
      EXPECT_EQ(std::string(e.what()), p.message);
    }
  }
}

TEST(Still, NamesBesideTheFirstAndUnique) {
  const struct {
    std::string first;
    double seconds;
    std::string name;
  } names[] = {
      {"frame.png", 0, "frame_0.00.png"},
      {"out/f.png", 2.5, "out/f_2.50.png"},
      {"/tmp/a.b.png", 9.125, "/tmp/a.b_9.125.png"},  // as many decimals as the moment has
      {"f.png", 0.001, "f_0.001.png"},
      {"f.png", 1.000001, "f_1.000001.png"},
      {"f.png", 36000, "f_36000.00.png"},
  };
  for (const auto& n : names) EXPECT_EQ(still_name(n.first, n.seconds), n.name) << n.seconds;

  // A list: time order, one file per moment however often it is named; moments that agree to
  // two decimals keep apart.
  EXPECT_EQ(
      still_files("f.png", {9, 0.004, 0.001, 9, 2.5, 0.004}, true),
      (std::vector<StillFile>{
          {0.001, "f_0.001.png"}, {0.004, "f_0.004.png"}, {2.5, "f_2.50.png"}, {9, "f_9.00.png"}}));
  // One moment alone goes to the output itself; "frame.png" without one.
  EXPECT_EQ(still_files("", {1.5}, false), (std::vector<StillFile>{{1.5, "frame.png"}}));
  EXPECT_EQ(still_files("a/x.png", {2, 2}, false), (std::vector<StillFile>{{2, "a/x.png"}}));
}

}  // namespace
}  // namespace video
