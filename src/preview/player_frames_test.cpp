#include "preview/player_frames.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <opencv2/imgproc.hpp>

#include "base/error.h"
#include "base/files.h"
#include "engine/yuv.h"
#include "preview/preview.h"
#include "tests/support/stand_in_encoder.h"
#include "video/build.h"
#include "video/job_check.h"
#include "video/sources.h"

namespace preview {
namespace {

namespace fs = std::filesystem;

fs::path chapter() { return fs::path(VEMIDRAK_SOURCE_DIR) / "examples" / "chapter1"; }

/// The example chapter with cards on both ends, curl or door turns, with or without the phone.
video::Options chapter_job(video::TurnStyle style, bool phone) {
  video::Options o;
  o.width = 360;
  o.height = 640;
  o.fps = 8;
  o.seed = 11;
  o.sec_per_page = 1.5;
  o.style = style;
  o.phone_frame = phone;
  o.intro.on = true;
  o.intro.text = "第一話\nはじまり";
  o.outro.on = true;
  o.outro.kind = video::CardKind::Image;
  o.outro.image = (chapter() / "P003a.jpg").string();
  return o;
}

std::shared_ptr<const video::FramePlan> plan_of(const video::PageList& pages,
                                                const video::Options& o) {
  const video::JobCheck check = video::check_job(pages, o, video::CheckDepth::Plan);
  EXPECT_TRUE(check.timing.has_value());
  return std::make_shared<video::FramePlan>(video::frame_plan(pages, o, *check.timing));
}

/// The Y plane of the build's raw frames (yuv420p), one picture per frame.
std::vector<cv::Mat> build_luma(const video::PageList& pages, video::Options o) {
  base::TempDir out;
  testing_support::StandInEncoder encoder;
  o.out_path = (out.path() / "v.mp4").string();
  video::build_video(pages, o);
  const std::string raw = base::read_file(encoder.frames(), uint64_t(1) << 32);
  const size_t frame = size_t(o.width) * o.height * 3 / 2;
  std::vector<cv::Mat> luma;
  for (size_t at = 0; at + frame <= raw.size(); at += frame)
    luma.push_back(cv::Mat(o.height, o.width, CV_8UC1, const_cast<char*>(raw.data() + at)).clone());
  return luma;
}

/// Mean difference of two luma pictures seen at a quarter of the preview's size, where the
/// screen tones of the pages, which the two sizes resample differently, have averaged out.
double mean_abs(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat sa, sb, d;
  const cv::Size small(a.cols / 4, a.rows / 4);
  cv::resize(a, sa, small, 0, 0, cv::INTER_AREA);
  cv::resize(b, sb, small, 0, 0, cv::INTER_AREA);
  cv::absdiff(sa, sb, d);
  return cv::mean(d)[0];
}

// Every frame of the chapter, asked for in an order that jumps about (backwards, then across
// the whole video): the player's frame is the assembler's frame of that index at preview size,
// byte for byte, and it is the build's frame of that index scaled down (luma within a small
// mean difference, nearer than the neighbouring frames of a turn). The two differ only where
// the two sizes resample differently (screen tones, the blurred background).
TEST(PlayerFrames, AreTheBuildsFramesAtPreviewSize) {
  const video::PageList pages = video::list_pages(chapter().string());
  for (auto [style, phone] :
       {std::pair{video::TurnStyle::Curl, true}, std::pair{video::TurnStyle::Door, false},
        std::pair{video::TurnStyle::Curl, false}}) {
    const video::Options o = chapter_job(style, phone);
    SCOPED_TRACE(std::string(style == video::TurnStyle::Curl ? "curl" : "door") +
                 (phone ? " in the phone" : ""));
    const std::vector<cv::Mat> built = build_luma(pages, o);
    const auto plan = plan_of(pages, o);
    ASSERT_EQ(int(built.size()), plan->total_frames);

    PlayerFrames player(o, plan);
    ASSERT_EQ(player.size(), preview_size(o));
    video::FrameAssembler reference(o, preview_size(o), {o.width, o.height});
    std::vector<int> order;
    for (int k = plan->total_frames - 1; k >= 0; k -= 2) order.push_back(k);
    for (int k = 0; k < plan->total_frames; k += 2) order.push_back((k * 37) % plan->total_frames);
    cv::Mat frame, expected, yuv, scaled;
    for (int k : order) {
      player.draw(k, frame);
      reference.draw(*plan, k, expected);
      ASSERT_EQ(frame.size(), player.size());
      ASSERT_EQ(cv::norm(frame, expected, cv::NORM_INF), 0) << "frame " << k;
      engine::rgb_to_yuv420(frame, yuv);
      const cv::Mat y = yuv(cv::Rect(0, 0, frame.cols, frame.rows));
      cv::resize(built[k], scaled, frame.size(), 0, 0, cv::INTER_AREA);
      EXPECT_LT(mean_abs(y, scaled), 7.0) << "frame " << k;
    }
    // The same measure tells frames apart: mid-turn, the build's frame of that index is
    // nearer than the frames two before and two after.
    for (size_t i = 0; i + 1 < plan->items.size(); ++i) {
      const int turn = plan->counts[i].turn;
      if (turn < 5) continue;
      const int k = plan->first_frame[i] + plan->counts[i].hold + turn / 2;
      player.draw(k, frame);
      engine::rgb_to_yuv420(frame, yuv);
      const cv::Mat y = yuv(cv::Rect(0, 0, frame.cols, frame.rows));
      double near[3];
      for (int d : {-2, 0, 2}) {
        cv::resize(built[k + d], scaled, frame.size(), 0, 0, cv::INTER_AREA);
        near[d / 2 + 1] = mean_abs(y, scaled);
      }
      EXPECT_LT(near[1], near[0]) << "frame " << k;
      EXPECT_LT(near[1], near[2]) << "frame " << k;
    }
    EXPECT_LE(player.stored(), PlayerFrames::MAX_ITEMS);
  }
}

// try_draw never prepares on the caller's thread: an unprepared frame leaves the picture as
// it was and the worker prepares it; a page that cannot be read fails draw() with its error,
// and the items of other frames are still drawn.
TEST(PlayerFrames, TryDrawWaitsForTheWorkerAndErrorsAreKept) {
  base::TempDir dir;
  for (const char* name : {"P001.jpg", "P002.jpg", "P003.jpg"})
    fs::copy_file(chapter() / name, dir.path() / name);
  const video::PageList pages = video::list_pages(dir.path().string());
  video::Options o = chapter_job(video::TurnStyle::Door, false);
  o.intro.on = o.outro.on = false;
  const auto plan = plan_of(pages, o);
  { std::ofstream(dir.path() / "P002.jpg", std::ios::trunc) << "not a picture"; }
  PlayerFrames player(o, plan);
  cv::Mat frame(1, 1, CV_8UC3, cv::Scalar(1, 2, 3));
  const int last = plan->total_frames - 1;
  if (!player.try_draw(last, frame)) {
    EXPECT_EQ(frame.size(), cv::Size(1, 1));
    player.draw(last, frame);
  }
  EXPECT_EQ(frame.size(), player.size());
  const int second = plan->first_frame[1];
  try {
    player.draw(second, frame);
    ADD_FAILURE() << "an unreadable page was drawn";
  } catch (const base::ProcessingError& e) {
    EXPECT_NE(std::string(e.what()).find("P002"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(player.try_draw(second, frame));
  player.draw(0, frame);  // the first page still is
  EXPECT_EQ(player.prepared(), 2);
}

// A setting change hands the prepared items to the frames of the new plan. What only moves the
// frames (timing, turns, zoom, frame rate) prepares nothing again; what changes an item's
// picture prepares again exactly the items it changes (the background, the size, the phone or
// the safe area: all six; a text card's text, address or look: the title card, not the image
// card); a page file saved again since is read again. Every frame of the new plan is the
// assembler's frame of that plan, which prepares everything itself.
TEST(PlayerFrames, ASettingChangeKeepsWhatItCan) {
  struct Case {
    const char* name;
    std::function<void(video::Options&)> change;
    int again;  // items the new frames prepare
    const char* saved_again = nullptr;
  };
  const Case cases[] = {
      {"seconds per page", [](video::Options& o) { o.sec_per_page = 2.5; }, 0},
      {"turns",
       [](video::Options& o) {
         o.style = video::TurnStyle::Door;
         o.direction = video::Direction::Ltr;
         o.flip_ratio = 0.6;
         o.human = 0.3;
         o.shadow = 0.9;
       },
       0},
      {"zoom and frame rate",
       [](video::Options& o) {
         o.zoom = 0.1;
         o.fps = 12;
       },
       0},
      {"background", [](video::Options& o) { o.bg_mode = video::Background::Black; }, 6},
      {"output size",
       [](video::Options& o) {
         o.width = 400;
         o.height = 712;
       },
       6},
      {"phone frame", [](video::Options& o) { o.phone_frame = true; }, 6},
      {"safe area",
       [](video::Options& o) {
         o.platform = video::Platform::TikTok;
         o.safe_area = true;
       },
       6},
      {"title card's text", [](video::Options& o) { o.intro.text = "第二話"; }, 1},
      {"title card's address", [](video::Options& o) { o.intro.url = "https://example.com/"; }, 1},
      {"cards' colours", [](video::Options& o) { o.card_style = video::CardStyle::White; }, 1},
      {"cards' text size", [](video::Options& o) { o.card_size = 4; }, 1},
      {"vertical card text", [](video::Options& o) { o.card_vertical = true; }, 1},
      {"a page saved again", [](video::Options& o) { o.sec_per_page = 2; }, 1, "P002.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::TempDir dir;
    for (const char* name : {"P001.jpg", "P002.jpg", "P003.jpg", "P004.jpg"})
      fs::copy_file(chapter() / name, dir.path() / name);
    const video::PageList pages = video::list_pages(dir.path().string());
    const video::Options before = chapter_job(video::TurnStyle::Curl, false);
    const auto plan = plan_of(pages, before);
    ASSERT_EQ(plan->items.size(), 6u);  // the title card, four pages, the closing image card

    PlayerFrames old(before, plan);
    cv::Mat frame, expected;
    for (size_t i = 0; i < plan->items.size(); ++i) old.draw(plan->first_frame[i], frame);
    ASSERT_EQ(old.stored(), plan->items.size());

    video::Options o = before;
    c.change(o);
    if (c.saved_again) {
      fs::copy_file(chapter() / "P005.jpg", dir.path() / c.saved_again,
                    fs::copy_options::overwrite_existing);
      fs::last_write_time(
          dir.path() / c.saved_again,
          fs::last_write_time(dir.path() / c.saved_again) + std::chrono::seconds(2));
    }
    const auto next_plan = plan_of(pages, o);
    PlayerFrames next(o, next_plan, old.take_prepared());
    EXPECT_EQ(old.stored(), 0u);
    video::FrameAssembler reference(o, preview_size(o), {o.width, o.height});
    for (int k = 0; k < next_plan->total_frames; ++k) {
      next.draw(k, frame);
      reference.draw(*next_plan, k, expected);
      ASSERT_EQ(frame.size(), expected.size()) << "frame " << k;
      ASSERT_EQ(cv::norm(frame, expected, cv::NORM_INF), 0) << "frame " << k;
    }
    EXPECT_EQ(next.prepared(), c.again);
    EXPECT_LE(next.stored(), PlayerFrames::MAX_ITEMS);
  }
}

}  // namespace
}  // namespace preview
