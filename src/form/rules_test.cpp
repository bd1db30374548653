#include "form/rules.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace form {
namespace {

using S = WidgetState;

TEST(Sync, RulesRunInOrderAndLaterOnesOverride) {
  const auto rules = sync(Form{});
  for (size_t i = 1; i < rules.size(); ++i) EXPECT_LE(rules[i - 1].step, rules[i].step);
  std::vector<std::string> names;
  for (const Rule& r : rules) names.push_back(r.widget);
  for (const char* w : WIDGETS) {
    if (std::string(w) == "rb_vert") continue;  // named only while vertical text is missing
    EXPECT_NE(std::find(names.begin(), names.end(), w), names.end()) << w;
  }
}

TEST(Sync, FormStateToWidgetStates) {
  struct Case {
    const char* name;
    std::function<void(Form&)> edit;
    std::vector<std::pair<const char*, S>> expect;
  };
  const Case cases[] = {
      {"defaults",
       [](Form&) {},
       {{"box_dir", S::Enabled},       {"box_pdf", S::Disabled},      {"e_count", S::Disabled},
        {"box_count", S::Disabled},    {"e_start", S::Disabled},      {"rnd_box", S::Disabled},
        {"voice_tab", S::Hidden},      {"voice_box", S::Disabled},    {"door_box", S::Disabled},
        {"row_sec", S::Enabled},       {"row_total", S::Enabled},     {"e_sec", S::Enabled},
        {"e_total", S::Disabled},      {"flip_box", S::Enabled},      {"sfx_box", S::Enabled},
        {"phone_box", S::Disabled},    {"intro_box", S::Disabled},    {"outro_box", S::Disabled},
        {"intro_text_box", S::Shown},  {"intro_file_box", S::Hidden}, {"outro_text_box", S::Shown},
        {"outro_file_box", S::Hidden}, {"font_box", S::Disabled},     {"e_csize", S::Disabled},
        {"sc_t", S::Enabled},          {"btn_play", S::Enabled}}},
      {"sources switched",
       [](Form& f) {
         f.use_dir = false;
         f.use_pdf = true;
       },
       {{"box_dir", S::Disabled}, {"box_pdf", S::Enabled}}},
      {"counted run from a start page",
       [](Form& f) { f.sel = "count"; },
       {{"e_count", S::Enabled},
        {"box_count", S::Enabled},
        {"e_start", S::Enabled},
        {"rnd_box", S::Disabled}}},
      {"counted random pick",
       [](Form& f) {
         f.sel = "count";
         f.start = "random";
       },
       {{"e_start", S::Disabled}, {"rnd_box", S::Enabled}}},
      {"random start while all pages",
       [](Form& f) { f.start = "random"; },
       {{"e_start", S::Disabled}, {"rnd_box", S::Disabled}}},
      {"advanced tab without a file",
       [](Form& f) {
         f.adv_on = true;
         f.voice = "  ";
       },
       {{"voice_tab", S::Shown},
        {"voice_box", S::Disabled},
        {"row_sec", S::Enabled},
        {"e_sec", S::Enabled}}},
      {"narration active",
       [](Form& f) {
         f.adv_on = true;
         f.voice = "/v/a_timeline.json";
         f.len_mode = LEN_TOTAL;
       },
       {{"voice_box", S::Enabled},
        {"door_box", S::Enabled},
        {"row_sec", S::Disabled},
        {"row_total", S::Disabled},
        {"e_sec", S::Disabled},
        {"e_total", S::Disabled}}},
      {"narration file while the advanced tab is off",
       [](Form& f) { f.voice = "/v/a_timeline.json"; },
       {{"voice_tab", S::Hidden},
        {"voice_box", S::Disabled},
        {"row_sec", S::Enabled},
        {"e_sec", S::Enabled}}},
      {"total length",
       [](Form& f) { f.len_mode = LEN_TOTAL; },
       {{"e_sec", S::Disabled}, {"e_total", S::Enabled}}},
      {"page turns off",
       [](Form& f) { f.flip = false; },
       {{"flip_box", S::Disabled},
        {"sfx_box", S::Disabled},
        {"sc_t", S::Disabled},
        {"btn_play", S::Disabled}}},
      {"phone frame", [](Form& f) { f.phone_on = true; }, {{"phone_box", S::Enabled}}},
      {"text title card, manual size",
       [](Form& f) {
         f.intro_on = true;
         f.card_size_mode = "manual";
       },
       {{"intro_box", S::Enabled}, {"font_box", S::Enabled}, {"e_csize", S::Enabled}}},
      {"image title card and video closing card",
       [](Form& f) {
         f.intro_on = true;
         f.intro_kind = "image";
         f.outro_on = true;
         f.outro_kind = "video";
         f.card_size_mode = "manual";
       },
       {{"intro_file_box", S::Shown},
        {"intro_text_box", S::Hidden},
        {"outro_file_box", S::Shown},
        {"outro_text_box", S::Hidden},
        {"font_box", S::Disabled},
        {"e_csize", S::Disabled}}},
      {"text card switched off",
       [](Form& f) { f.outro_kind = "text"; },
       {{"font_box", S::Disabled}}},
      {"no vertical text",
       [](Form& f) {
         f.outro_on = true;
         f.can_vertical = false;
       },
       {{"font_box", S::Enabled}, {"rb_vert", S::Disabled}}},
  };
  for (const Case& c : cases) {
    Form f;
    c.edit(f);
    const auto states = final_states(sync(f));
    for (const auto& [w, s] : c.expect) {
      ASSERT_TRUE(states.count(w)) << c.name << ": " << w;
      EXPECT_EQ(states.at(w), s) << c.name << ": " << w;
    }
  }
}

TEST(Sync, VerticalButtonDisabledAfterTheFontBox) {
  Form f;
  f.intro_on = true;
  f.can_vertical = false;
  const auto rules = sync(f);
  const auto font = std::find_if(rules.begin(), rules.end(),
                                 [](const Rule& r) { return std::string(r.widget) == "font_box"; });
  const auto vert = std::find_if(rules.begin(), rules.end(),
                                 [](const Rule& r) { return std::string(r.widget) == "rb_vert"; });
  ASSERT_NE(vert, rules.end());
  EXPECT_LT(font - rules.begin(), vert - rules.begin());
  f.can_vertical = true;
  EXPECT_EQ(final_states(sync(f)).count("rb_vert"), 0u);
}

}  // namespace
}  // namespace form
