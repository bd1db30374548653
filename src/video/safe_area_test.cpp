// Pages and cards laid inside what a platform leaves uncovered (--safe-area), drawn by the
// frame assembler as the build draws them.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "base/files.h"
#include "base/image_io.h"
#include "engine/card.h"
#include "video/frame_assembler.h"
#include "video/mode_text.h"
#include "video/platform.h"

namespace video {
namespace {

namespace fs = std::filesystem;

/// Where `img` has a pixel equal to `colour`: the mask and its bounding rectangle.
cv::Rect where(const cv::Mat& img, cv::Vec3b colour, int tolerance = 40) {
  cv::Mat mask;
  const cv::Scalar c(colour[0], colour[1], colour[2]);
  cv::inRange(img, c - cv::Scalar::all(tolerance), c + cv::Scalar::all(tolerance), mask);
  return cv::boundingRect(mask);
}

/// Whether every pixel of `img` outside `inside` is black.
bool black_outside(const cv::Mat& img, cv::Rect inside) {
  cv::Mat copy = img.clone();
  copy(inside).setTo(cv::Scalar::all(0));
  cv::Mat grey;
  cv::cvtColor(copy, grey, cv::COLOR_RGB2GRAY);
  return cv::countNonZero(grey) == 0;
}

struct Fixture {
  base::TempDir dir;
  FrameItem red, blue;
  Fixture() {
    // Plain pages of manga proportions (5:7): red and blue.
    base::write_image(dir.path() / "red.png", cv::Mat(1400, 1000, CV_8UC3, cv::Scalar(255, 0, 0)));
    base::write_image(dir.path() / "blue.png", cv::Mat(1400, 1000, CV_8UC3, cv::Scalar(0, 0, 255)));
    red.page = (dir.path() / "red.png").string();
    blue.page = (dir.path() / "blue.png").string();
  }
};

Options safe_job(Platform p) {
  Options o;
  o.width = 540;
  o.height = 960;
  o.bg_mode = Background::Black;
  o.platform = p;
  o.safe_area = true;
  return o;
}

TEST(SafeArea, PagesFitTheUncoveredRectZoomInsideItAndTurn) {
  Fixture fx;
  const cv::Size frame(540, 960);
  const cv::Vec3b RED(255, 0, 0), BLUE(0, 0, 255);
  for (const PlatformAreas& s : platforms()) {
    SCOPED_TRACE(s.name);
    const Options o = safe_job(s.platform);
    const cv::Rect u = uncovered_rect(s.platform, frame);
    FrameAssembler frames(o, frame);
    const engine::Page red = prepare_item(fx.red, frame.width, frame.height, o);
    const engine::Page blue = prepare_item(fx.blue, frame.width, frame.height, o);
    cv::Mat out;

    // The page box is inside the uncovered rectangle and fills its width or its height.
    EXPECT_EQ(red.box & u, red.box);
    EXPECT_TRUE(red.box.width == u.width || red.box.height == u.height) << red.box << " " << u;
    EXPECT_LE(std::abs((red.box.x + red.box.width / 2) - (u.x + u.width / 2)), 1);
    frames.still(red, out);
    EXPECT_EQ(where(out, RED), red.box);
    EXPECT_TRUE(black_outside(out, u));

    // The last held frame is pushed in about the rectangle's centre and clipped to it.
    frames.held(red, true, 29, 30, out);
    const cv::Rect zoomed = where(out, RED);
    EXPECT_EQ(zoomed & u, zoomed);
    EXPECT_GT(zoomed.area(), red.box.area());
    EXPECT_TRUE(black_outside(out, u));

    // Half-way through a turn both pages show; the paper may leave the page, as it always may.
    TurnMotion motion;
    frames.turn(frames.turning_page(red, true), blue, 0.5, motion, out);
    EXPECT_GT(where(out, RED).area(), 0);
    EXPECT_GT(where(out, BLUE).area(), 0);
    EXPECT_EQ(where(out, BLUE) & u, where(out, BLUE));
  }
}

TEST(SafeArea, CardTextStaysInsideTheUncoveredRect) {
  const cv::Size frame(540, 960);
  for (const PlatformAreas& s : platforms()) {
    SCOPED_TRACE(s.name);
    Options o = safe_job(s.platform);
    o.card_style = CardStyle::Black;
    CardSettings card;
    card.on = true;
    card.text = "第一話　とても長いタイトルの一行目\nふたつめの行";
    const engine::Page page = prepare_item(card_item(card), frame.width, frame.height, o);
    FrameAssembler frames(o, frame);
    cv::Mat out;
    frames.still(page, out);
    const cv::Vec3b bg = engine::card_colours(CardStyle::Black).bg;
    cv::Mat diff;
    cv::absdiff(out, cv::Scalar(bg[0], bg[1], bg[2]), diff);
    cv::Mat grey;
    cv::cvtColor(diff, grey, cv::COLOR_RGB2GRAY);
    const cv::Rect text = cv::boundingRect(grey > 0);
    const cv::Rect u = uncovered_rect(s.platform, frame);
    EXPECT_GT(text.area(), 0);
    EXPECT_EQ(text & u, text) << text << " " << u;
  }
}

TEST(SafeArea, OffOrWithoutAPlatformLaysOnTheWholeFrame) {
  Options o = safe_job(Platform::Reels);
  o.safe_area = false;
  EXPECT_EQ(layout_area(o, {540, 960}), cv::Rect(0, 0, 540, 960));
  o.safe_area = true;
  o.platform = Platform::NotSet;
  EXPECT_EQ(layout_area(o, {540, 960}), cv::Rect(0, 0, 540, 960));
  o.platform = Platform::Reels;
  o.phone_frame = true;  // the phone's screen has its own place
  EXPECT_EQ(layout_area(o, {540, 960}), cv::Rect(0, 0, 540, 960));
}

}  // namespace
}  // namespace video
