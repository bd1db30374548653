// Frames as the build hands them to the encoder: the assembler's yuv420p frames are the RGB
// frames it draws, converted, whichever way it draws them (a band of rows at a time, or whole
// with the phone frame and the door).
#include "video/frame_assembler.h"

#include <gtest/gtest.h>

#include "engine/yuv.h"
#include "tests/support/pages.h"

namespace video {
namespace {

using engine::testing::same;

cv::Mat yuv_of(const cv::Mat& rgb) {
  cv::Mat yuv;
  engine::rgb_to_yuv420(rgb, yuv);
  return yuv;
}

TEST(FrameAssembler, EncoderFramesAreTheDrawnFramesConverted) {
  struct Case {
    const char* name;
    bool phone;
    engine::TurnStyle style;
    Direction direction;
  };
  const Case cases[] = {
      {"curl", false, engine::TurnStyle::Curl, Direction::Rtl},
      {"curl left to right", false, engine::TurnStyle::Curl, Direction::Ltr},
      {"door", false, engine::TurnStyle::Door, Direction::Rtl},
      {"phone frame", true, engine::TurnStyle::Curl, Direction::Rtl},
  };
  for (const Case& c : cases) {
    Options o;
    o.width = 540, o.height = 962;  // not a whole number of bands
    o.phone_frame = c.phone, o.style = c.style, o.direction = c.direction;
    FrameAssembler frames(o, {o.width, o.height});
    const cv::Size r = frames.render_size();
    const engine::Page a =
        engine::prepare_page(engine::testing::noise({500, 700}, 1), r.width, r.height, o.bg_mode);
    const engine::Page b =
        engine::prepare_page(engine::testing::noise({700, 500}, 2), r.width, r.height, o.bg_mode);
    TurnMotion motion;
    motion.params.angle = 0.05, motion.params.lift = 0.1, motion.bias = 0.3;
    cv::Mat rgb, yuv(o.height * 3 / 2, o.width, CV_8UC1);
    cv::randu(yuv, 0, 256);  // a buffer holding an earlier frame's bytes

    for (int k : {0, 17, 29}) {
      frames.held(a, true, k, 30, rgb);
      frames.held_yuv(a, true, k, 30, yuv);
      EXPECT_TRUE(same(yuv, yuv_of(rgb))) << c.name << " held " << k;
    }
    frames.still(b, rgb);
    frames.still_yuv(b, yuv);
    EXPECT_TRUE(same(yuv, yuv_of(rgb))) << c.name << " still";
    const engine::Page from = frames.turning_page(a, true);
    for (double position : {0.0, 0.1, 0.5, 0.9, 1.0}) {
      frames.turn(from, b, position, motion, rgb);
      frames.turn_yuv(from, b, position, motion, yuv);
      EXPECT_TRUE(same(yuv, yuv_of(rgb))) << c.name << " turn at " << position;
    }
  }
}

}  // namespace
}  // namespace video
