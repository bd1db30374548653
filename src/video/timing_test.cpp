#include "video/timing.h"

#include <gtest/gtest.h>

namespace video {
namespace {

std::vector<ItemPlan> P(std::initializer_list<std::pair<int, int>> l) {
  std::vector<ItemPlan> out;
  for (auto [h, t] : l) out.push_back({h, t});
  return out;
}

TEST(Timing, PlansByCumulativeRounding) {
  Options three;
  Timing t = timing(3, three);
  EXPECT_EQ(t.frames, (std::vector<int>{30, 30, 30}));
  EXPECT_EQ(t.plan, P({{18, 12}, {18, 12}, {30, 0}}));
  EXPECT_EQ(t.total_frames, 90);
  EXPECT_DOUBLE_EQ(t.total_sec, 3.0);
  EXPECT_TRUE(t.warnings.empty());

  Options quick;
  quick.sec_per_page = 0.25;
  t = timing(4, quick);
  EXPECT_EQ(t.frames, (std::vector<int>{8, 7, 7, 8}));
  EXPECT_EQ(t.plan, P({{5, 3}, {4, 3}, {4, 3}, {8, 0}}));
  EXPECT_TRUE(t.warnings.empty());

  Options total;
  total.total_mode = true;
  total.intro.on = total.outro.on = true;
  total.intro.text = "タイトル";
  total.outro.text = "おわり";
  t = timing(10, total);
  EXPECT_NEAR(t.spp, 5.55, 1e-12);
  EXPECT_EQ(t.frames, (std::vector<int>{60, 166, 167, 167, 166, 166, 167, 167, 166, 166, 167, 75}));
  EXPECT_EQ(t.total_frames, 1800);
  EXPECT_DOUBLE_EQ(t.total_sec, 60.0);
  EXPECT_EQ(t.plan.front(), (ItemPlan{1, 59}));
  EXPECT_EQ(t.plan[1], (ItemPlan{99, 67}));
  EXPECT_EQ(t.plan[2], (ItemPlan{100, 67}));
  EXPECT_EQ(t.plan.back(), (ItemPlan{75, 0}));

  total.total_sec = 3;
  t = timing(2, total);
  EXPECT_EQ(t.spp, 0);
  EXPECT_EQ(t.frames, (std::vector<int>{60, 1, 1, 73}));
  EXPECT_EQ(t.plan, P({{59, 1}, {1, 0}, {1, 0}, {73, 0}}));
  EXPECT_EQ(t.warnings, std::vector<std::string>{"全体の秒数が、カードの秒数より短すぎます"});
}

TEST(Timing, WarningsAndDegenerateJobs) {
  Options fast;
  fast.sec_per_page = 0.2;
  EXPECT_EQ(timing(3, fast).warnings, std::vector<std::string>{"1枚 0.20秒は、速すぎて読めません"});

  Timing none = timing(0, Options{});
  EXPECT_TRUE(none.plan.empty());
  EXPECT_EQ(none.total_frames, 0);
  EXPECT_EQ(none.total_sec, 0.0);

  Timing one = timing(1, Options{});
  EXPECT_EQ(one.plan, P({{30, 0}}));

  Options tiny;
  tiny.sec_per_page = 0.01;  // every item still gets one frame and never turns
  Timing t = timing(3, tiny);
  EXPECT_EQ(t.plan, P({{1, 0}, {1, 0}, {1, 0}}));

  Options cut;
  cut.flip_on = false;
  EXPECT_EQ(plan_frames(2, cut), P({{30, 0}, {30, 0}}));
}

TEST(Timing, CardPresence) {
  const struct {
    bool on;
    CardKind kind;
    const char* text;
    const char* image;
    bool present;
  } cases[] = {
      {true, CardKind::Text, "タイトル", "", true},
      {false, CardKind::Text, "タイトル", "", false},
      {true, CardKind::Text, "\u3000\u3000", "", false},
      {true, CardKind::Text, " \n", "", false},
      {true, CardKind::Image, "", "a.png", true},
      {true, CardKind::Image, "文字", "", false},
      {true, CardKind::Video, "文字", "a.mp4", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(has_card({c.on, c.kind, c.text, c.image, {}, 2.0}), c.present)
        << c.text << " " << c.image;

  Options o;
  o.intro.on = true;
  o.intro.text = "\u3000\u3000";
  EXPECT_FALSE(timing(2, o).intro);
}

}  // namespace
}  // namespace video
