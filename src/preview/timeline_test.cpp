#include "preview/timeline.h"

#include <gtest/gtest.h>

#include "video/narration.h"
#include "video/timing.h"

namespace preview {
namespace {

using video::Options;

video::PageList pages(int n) {
  video::PageList list;
  for (int i = 1; i <= n; ++i)
    list.push_back({i, std::string("/nowhere/P") + std::to_string(1000 + i).substr(1) + ".png"});
  return list;
}

/// The plan of `n` pages as the build makes it.
video::FramePlan plan_of(int n, const Options& o, const video::PlanInputs& in = {}) {
  const video::PageList list = pages(n);
  return video::frame_plan(list, o, video::timing(n, o, in, &list));
}

Options with_cards() {
  Options o;
  o.intro.on = true;
  o.intro.text = "第一話";
  o.outro.on = true;
  o.outro.text = "おわり";
  return o;
}

/// A narration of four pages whose readings are of very different lengths.
video::PlanInputs narration() {
  auto tl = std::make_shared<video::VoiceTimeline>();
  tl->audio = "/nowhere/voice.wav";
  tl->duration = 30;
  tl->pages = {{1, 0, 1.5, 2.0, 0},
               {2, 2.0, 14.0, 14.5, 2.0},
               {3, 14.5, 15.5, 16.0, 14.5},
               {4, 16.0, 29.5, 30.0, 16.0}};
  video::PlanInputs in;
  in.timeline = tl;
  return in;
}

// Marks for a table of plans at the preview's strip width: one per item while they fit, in
// frame order at the item's first frame; never closer than the gap (cards excepted); labels
// never closer than their width; cards always marked and labelled when they fit; with hundreds
// of pages the kept pages fall on a 1-2-5 stride, so they stay evenly spread.
TEST(Timeline, MarksForPlans) {
  Options voice;
  voice.voice_json = "/nowhere/voice.json";
  struct Case {
    const char* name;
    video::FramePlan plan;
    int width;
    size_t marks;     // expected number of marks
    size_t labelled;  // expected number of labels
  } cases[] = {
      {"6 pages", plan_of(6, Options{}), 300, 6, 6},
      {"6 pages and both cards", plan_of(6, with_cards()), 300, 8, 5},
      {"narration, uneven holds", plan_of(4, voice, narration()), 300, 4, 2},
      {"1 page", plan_of(1, Options{}), 300, 1, 1},
      {"30 pages", plan_of(30, with_cards()), 300, 32, 4},
      {"300 pages", plan_of(300, with_cards()), 300, 61, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Timeline tl(c.plan, 30);
    const std::vector<TimelineMark> marks = tl.marks(c.width);
    EXPECT_EQ(marks.size(), c.marks);
    EXPECT_EQ(std::count_if(marks.begin(), marks.end(), [](auto& m) { return m.labelled; }),
              long(c.labelled));
    ASSERT_FALSE(marks.empty());
    EXPECT_EQ(marks.front().item, 0u);
    EXPECT_TRUE(marks.front().labelled);
    double last_label = -1e9;
    for (size_t k = 0; k < marks.size(); ++k) {
      const TimelineMark& m = marks[k];
      EXPECT_EQ(m.frame, c.plan.first_frame[m.item]);
      EXPECT_DOUBLE_EQ(m.x, tl.x_of(m.frame, c.width));
      EXPECT_GE(m.x, 0);
      EXPECT_LT(m.x, c.width);
      EXPECT_EQ(m.card, c.plan.items[m.item].kind != video::FrameItem::Kind::Page);
      if (k > 0) {
        EXPECT_GT(m.item, marks[k - 1].item);
        if (!m.card) {
          EXPECT_GE(m.x - marks[k - 1].x, 3) << "mark " << k;
        }
      }
      if (m.labelled) {
        EXPECT_GE(m.x - last_label, 44) << "label " << k;
        last_label = m.x;
      }
    }
    for (size_t i = 0; i < c.plan.items.size(); ++i)
      if (c.plan.items[i].kind != video::FrameItem::Kind::Page) {
        EXPECT_TRUE(std::any_of(marks.begin(), marks.end(), [&](auto& m) { return m.item == i; }))
            << "card " << i;
      }
  }
  // 300 pages on 300 pixels: every 5th page is marked (P001, P006, …), every 50th labelled.
  const Timeline many(plan_of(300, with_cards()), 30);
  for (const TimelineMark& m : many.marks(300)) {
    if (m.card) continue;
    EXPECT_EQ((m.item - 1) % 5, 0u) << many.name(m.item);
    if (m.labelled) {
      EXPECT_EQ((m.item - 1) % 50, 0u) << many.name(m.item);
    }
  }
  // The closing card's name wins over the page label just before it.
  const std::vector<TimelineMark> thirty = Timeline(plan_of(30, with_cards()), 30).marks(300);
  EXPECT_TRUE(thirty.back().labelled);
  // Wider strips keep more: every page on 3000 pixels.
  EXPECT_EQ(many.marks(3000).size(), 302u);
}

TEST(Timeline, TimeLabelAndStrip) {
  Options o;
  o.fps = 30;
  const Timeline tl(plan_of(14, o), 30);
  ASSERT_EQ(tl.total_frames(), 420);
  EXPECT_EQ(tl.time_label(96), "0:03.2 / 0:14.0");
  EXPECT_EQ(tl.time_label(0), "0:00.0 / 0:14.0");
  EXPECT_EQ(tl.time_label(9), "0:00.3 / 0:14.0");  // 0.3 s exactly, not 0.29…
  EXPECT_EQ(tl.time_label(419), "0:13.9 / 0:14.0");
  EXPECT_EQ(tenths_text(6005), "10:00.5");
  EXPECT_EQ(tenths_text(36612), "1:01:01.2");
  EXPECT_EQ(tl.frame_at_x(0, 300), 0);
  EXPECT_EQ(tl.frame_at_x(150, 300), 210);
  EXPECT_EQ(tl.frame_at_x(-5, 300), 0);
  EXPECT_EQ(tl.frame_at_x(299.99, 300), 419);
  EXPECT_EQ(tl.frame_at_x(400, 300), 419);
  EXPECT_EQ(tl.frame_at_x(tl.x_of(137, 300), 300), 137);
  EXPECT_EQ(Timeline().time_label(0), "0:00.0 / 0:00.0");
}

// The sound's clock counts samples. Frame k begins at the first sample at or after k / fps
// seconds (checked in long double, away from the integer code), that sample is at frame k and
// the one before it at frame k − 1, for frame rates that divide the sample rate and ones that do
// not (24 fps: 1837.5 samples a frame), over a long video.
TEST(Timeline, FramesOfTheSoundClock) {
  for (int fps : {1, 24, 25, 29, 30, 60}) {
    SCOPED_TRACE(fps);
    Options o;
    o.fps = fps;
    const Timeline tl(plan_of(2, o), fps);
    for (int k = 0; k < 3 * 3600 * fps; k += 1 + k / 1000) {
      const int64_t first = tl.first_sample(k);
      const long double start = (long double)k * video::SAMPLE_RATE / fps;
      ASSERT_GE((long double)first, start) << "frame " << k;
      ASSERT_LT((long double)first, start + 1) << "frame " << k;
      ASSERT_EQ(tl.frame_at_sample(first), k);
      if (k > 0) {
        ASSERT_EQ(tl.frame_at_sample(first - 1), k - 1);
      }
    }
    EXPECT_EQ(tl.frame_at_sample(-100), 0);
  }
}

TEST(Timeline, KeysStepFramesItemsAndEnds) {
  const video::FramePlan plan = plan_of(3, with_cards());
  const Timeline tl(plan, 30);
  const std::vector<int>& s = plan.first_frame;  // title, P001, P002, P003, closing card
  ASSERT_EQ(s.size(), 5u);
  const int last = tl.total_frames() - 1;
  struct Case {
    int from;
    TimelineKey key;
    int to;
  } cases[] = {
      {0, TimelineKey::Left, 0},
      {5, TimelineKey::Left, 4},
      {5, TimelineKey::Right, 6},
      {last, TimelineKey::Right, last},
      {s[2] + 3, TimelineKey::PageUp, s[2]},  // inside an item: to its start
      {s[2], TimelineKey::PageUp, s[1]},      // at its start: the previous one
      {0, TimelineKey::PageUp, 0},
      {s[2] - 1, TimelineKey::PageDown, s[2]},  // in the turn: to the page turned to
      {s[2], TimelineKey::PageDown, s[3]},
      {s[4] + 1, TimelineKey::PageDown, last},  // on the last item: to the end
      {s[3], TimelineKey::Home, 0},
      {0, TimelineKey::End, last},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tl.step(c.from, c.key), c.to) << c.from << " key " << int(c.key);
  EXPECT_EQ(tl.item_at(s[2] - 1), 1u);
  EXPECT_EQ(tl.name(tl.item_at(s[4])), "ラスト");

  const Timeline one(plan_of(1, Options{}), 30);
  EXPECT_EQ(one.step(0, TimelineKey::PageDown), one.total_frames() - 1);
  EXPECT_EQ(one.step(one.total_frames() - 1, TimelineKey::PageUp), 0);
}

}  // namespace
}  // namespace preview
