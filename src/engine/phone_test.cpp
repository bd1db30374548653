/*
 * Tests of the phone frame: the screen rectangle for fixed sizes and for a sweep of sizes, that
 * layouts are cached once per size and colour even under concurrent calls, the outside colour,
 * where each part of the bezel lands, and that phone_wrap puts exactly the given picture in the
 * screen and rejects wrong input. Some tests also write their pictures as PNG files for a person
 * to inspect.
 */
#include "engine/phone.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/image_io.h"
#include "base/rng.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// Where the pictures of these tests are written for a person to look at.
fs::path picture_dir() {
  // create_directories does nothing when the directory already exists, so every test may call
  // this.
  fs::path dir = fs::path(VEMIDRAK_BUILD_DIR) / "test_out";
  fs::create_directories(dir);
  return dir;
}

// Size and type are checked first so that cv::norm only ever gets matching arrays; the infinity
// norm of the difference is 0 only when every channel of every pixel is equal.
bool same_pixels(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// Largest per-channel difference, used as a tolerance for smoothed colours; for example, (255, 0,
// 10) against (250, 3, 10) gives 5.
int channel_distance(const cv::Vec3b& a, const cv::Vec3b& b) {
  int d = 0;
  for (int i = 0; i < 3; ++i) d = std::max(d, std::abs(int(a[i]) - int(b[i])));
  return d;
}

// Traced for 360×640: m = 6.66 and top bezel 32 give sy = round(38.66) = 39; sx = round(16.02) =
// 16; sw = 360 − 32 = 328; sh = 640 − 39 − round(33.54) = 567, floored to even, which is 566.
TEST(PhoneLayout, ScreenGeometryOfKnownSizes) {
  const struct {
    int W, H, sw, sh, sx, sy;
  } cases[] = {
      {1080, 1920, 984, 1702, 48, 116},
      {540, 960, 492, 852, 24, 58},
      {360, 640, 328, 566, 16, 39},
  };
  for (const auto& c : cases) {
    const auto lay = phone_layout(c.W, c.H, PhoneOutside::White);
    const std::string name = std::to_string(c.W) + "x" + std::to_string(c.H);
    EXPECT_EQ(lay->sw, c.sw) << name;
    EXPECT_EQ(lay->sh, c.sh) << name;
    EXPECT_EQ(lay->sx, c.sx) << name;
    EXPECT_EQ(lay->sy, c.sy) << name;
    ASSERT_EQ(lay->base.type(), CV_8UC3) << name;
    EXPECT_EQ(lay->base.size(), cv::Size(c.W, c.H)) << name;
    ASSERT_EQ(lay->mask.type(), CV_8UC1) << name;
    EXPECT_EQ(lay->mask.size(), cv::Size(c.sw, c.sh)) << name;
    // mask != 255 is nonzero exactly where a mask pixel is not fully opaque.
    EXPECT_EQ(cv::countNonZero(lay->mask != 255), 0) << name << ": mask not fully opaque";
    EXPECT_EQ(cv::norm(lay->base(lay->screen()), cv::NORM_INF), 0) << name << ": screen not black";
  }
}

TEST(PhoneLayout, ScreenIsEvenCentredAndInsideForEverySize) {
  for (int W = 32; W <= 4000; W += 13) {
    for (int H : {W / 2 + 17, W, W * 16 / 9, W * 16 / 9 + 1, W * 3}) {
      const cv::Rect s = detail::phone_screen(W, H);
      const std::string name = std::to_string(W) + "x" + std::to_string(H);
      ASSERT_EQ(s.width % 2, 0) << name;
      ASSERT_EQ(s.height % 2, 0) << name;
      ASSERT_GT(s.width, 0) << name;
      ASSERT_GT(s.height, 0) << name;
      // The width is even, so W − width is even when W is, and this division is exact.
      ASSERT_EQ(s.x, (W - s.width) / 2) << name;
      ASSERT_GE(s.y, 0) << name;
      ASSERT_LE(s.y + s.height, H) << name;
      // The bezel is thin: margins and bezels take about 9 % of each side, plus rounding.
      ASSERT_GE(s.width, W - 0.089 * W - 3) << name;
      ASSERT_GE(s.height, H - 0.037 * W - 0.092 * H - 3) << name;
    }
  }
}

TEST(PhoneLayout, CacheReturnsTheSameRecordPerSizeAndColour) {
  const auto white = phone_layout(200, 356, PhoneOutside::White);
  EXPECT_EQ(phone_layout(200, 356, PhoneOutside::White).get(), white.get());
  // The default outside colour is White, so this must be the same record.
  EXPECT_EQ(phone_layout(200, 356).get(), white.get());
  const auto black = phone_layout(200, 356, PhoneOutside::Black);
  EXPECT_NE(black.get(), white.get());
  EXPECT_NE(phone_layout(202, 356, PhoneOutside::White).get(), white.get());

  // Many threads asking at once for a size nobody made yet all get one record.
  std::vector<const PhoneLayout*> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back(
        [&seen, i] { seen[i] = phone_layout(244, 432, PhoneOutside::Black).get(); });
  for (auto& t : threads) t.join();
  // The mutex is held while a missing layout is drawn, so one thread makes the record and the
  // others find it.
  for (const PhoneLayout* p : seen) EXPECT_EQ(p, seen[0]);
}

TEST(PhoneLayout, OutsideColour) {
  const struct {
    PhoneOutside outside;
    const char* name;
    cv::Vec3b want;
  } cases[] = {
      {PhoneOutside::White, "white", {255, 255, 255}},
      {PhoneOutside::Black, "black", {0, 0, 0}},
  };
  for (const auto& c : cases) {
    const auto lay = phone_layout(360, 640, c.outside);
    // These points are far from the body's rounded corners, so the outside colour must be exact.
    for (cv::Point p : {cv::Point(2, 2), cv::Point(357, 637)})
      EXPECT_EQ(lay->base.at<cv::Vec3b>(p), c.want) << c.name << " at " << p;
    // Near the body the smoothing may ripple by a level or two.
    for (cv::Point p : {cv::Point(180, 1), cv::Point(1, 320), cv::Point(358, 320)})
      EXPECT_LE(channel_distance(lay->base.at<cv::Vec3b>(p), c.want), 2) << c.name << " at " << p;
  }
}

// Sample points of the 1080×1920 phone, well inside each part so the smoothing at edges does
// not reach them.
TEST(PhoneLayout, PartsOfThePhoneAreWhereTheyBelong) {
  const auto lay = phone_layout(1080, 1920, PhoneOutside::White);
  base::write_image(picture_dir() / "phone_1080x1920.png", lay->base);
  const struct {
    const char* part;
    cv::Point at;
    cv::Vec3b colour;
  } cases[] = {
      {"outside", {3, 3}, {255, 255, 255}},
      {"front above the screen", {200, 68}, {18, 18, 24}},
      {"front beside the screen", {33, 1000}, {18, 18, 24}},
      {"front below the screen", {200, 1860}, {18, 18, 24}},
      {"left button", {14, 450}, {222, 224, 232}},
      {"right upper button", {1066, 350}, {222, 224, 232}},
      {"right lower button", {1066, 530}, {222, 224, 232}},
      {"between right buttons", {1066, 441}, {255, 255, 255}},
      {"camera", {560, 68}, {0, 0, 0}},
      {"lens", {545, 73}, {50, 80, 190}},
      {"glint", {534, 60}, {170, 190, 240}},
      {"speaker slot", {385, 68}, {6, 6, 10}},
      {"sensor", {617, 68}, {6, 6, 10}},
      {"home button", {560, 1860}, {12, 12, 18}},
      {"inside the home square", {540, 1860}, {12, 12, 18}},
  };
  // A per-channel tolerance of 12 allows for Lanczos ringing near a part's edges.
  for (const auto& c : cases)
    EXPECT_LE(channel_distance(lay->base.at<cv::Vec3b>(c.at), c.colour), 12)
        << c.part << " at " << c.at << " is " << lay->base.at<cv::Vec3b>(c.at);

  // The thin light square on the home button.
  EXPECT_GT(lay->base.at<cv::Vec3b>(1860, 551)[0], 150);

  // The light surround runs around the screen: just outside each of its four edges it is
  // brighter than the dark front further out.
  const cv::Rect s = lay->screen();
  // Each point's pixel centre lies 4.5 px outside an edge. At full size the surround lies between
  // 3.5 and 5 px out, because the screen is grown by 10 and 7 at double size.
  for (cv::Point p : {cv::Point(s.x - 5, 900), cv::Point(s.br().x + 4, 900),
                      cv::Point(540, s.y - 5), cv::Point(540, s.br().y + 4)})
    EXPECT_GT(lay->base.at<cv::Vec3b>(p)[0], 120) << "surround at " << p;

  // Edges are smoothed: the body's outline has in-between shades, not only the drawn colours.
  cv::Mat row = lay->base(cv::Rect(0, 1000, 60, 1)).clone();
  std::set<int> shades;
  for (int x = 0; x < row.cols; ++x) shades.insert(row.at<cv::Vec3b>(0, x)[0]);
  EXPECT_GE(shades.size(), 6u);
}

TEST(PhoneWrap, ScreenHoldsExactlyThePicture) {
  const auto lay = phone_layout(360, 640, PhoneOutside::Black);
  cv::Mat img(lay->sh, lay->sw, CV_8UC3);
  // A fixed seed makes the random picture the same on every run.
  base::Rng rng(7);
  for (int y = 0; y < img.rows; ++y)
    for (int x = 0; x < img.cols; ++x)
      for (int c = 0; c < 3; ++c) img.at<cv::Vec3b>(y, x)[c] = uint8_t(rng.below(256));

  // The copy shows afterwards that phone_wrap wrote to its output, not to the shared base.
  const cv::Mat before = lay->base.clone();
  const cv::Mat out = phone_wrap(img, *lay);
  ASSERT_EQ(out.size(), cv::Size(360, 640));
  ASSERT_EQ(out.type(), CV_8UC3);
  EXPECT_TRUE(same_pixels(out(lay->screen()), img));
  // Blanking the screen in both pictures compares only the frame around it.
  cv::Mat outside = out.clone(), base_outside = lay->base.clone();
  outside(lay->screen()).setTo(0);
  base_outside(lay->screen()).setTo(0);
  EXPECT_TRUE(same_pixels(outside, base_outside));
  // The shared record is untouched.
  EXPECT_TRUE(same_pixels(lay->base, before));
  base::write_image(picture_dir() / "phone_wrap_360x640.png", out);
}

TEST(PhoneWrap, RejectsAPictureOfTheWrongSize) {
  const auto lay = phone_layout(360, 640);
  // 640 rows by 360 columns is the whole frame's size, not the screen's.
  EXPECT_THROW(phone_wrap(cv::Mat(640, 360, CV_8UC3, cv::Scalar::all(0)), *lay),
               base::ProcessingError);
  // Right size, wrong type: four channels.
  EXPECT_THROW(phone_wrap(cv::Mat(lay->sh, lay->sw, CV_8UC4, cv::Scalar::all(0)), *lay),
               base::ProcessingError);
  // A width of 15 is below MIN_SIDE of 16.
  EXPECT_THROW(phone_layout(15, 640), base::ProcessingError);
  EXPECT_THROW(phone_layout(0, 0), base::ProcessingError);
}

}  // namespace
}  // namespace engine
