#include "form/rules.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace form {
namespace {

using S = WidgetState;
using W = Widget;

TEST(Sync, RulesRunInOrderAndLaterOnesOverride) {
  const auto rules = sync(Form{});
  for (size_t i = 1; i < rules.size(); ++i) EXPECT_LE(rules[i - 1].step, rules[i].step);
  std::vector<Widget> named;
  for (const Rule& r : rules) named.push_back(r.widget);
  for (const Widget w : WIDGETS) {
    if (w == W::VerticalButton) continue;  // named only while vertical text is missing
    EXPECT_NE(std::find(named.begin(), named.end(), w), named.end()) << widget_name(w);
  }
}

TEST(Sync, FormStateToWidgetStates) {
  struct Case {
    const char* name;
    std::function<void(Form&)> edit;
    std::vector<std::pair<Widget, S>> expect;
  };
  const Case cases[] = {
      {"defaults", [](Form&) {}, {{W::FolderBox, S::Enabled},      {W::PdfBox, S::Disabled},
                                  {W::CountSpin, S::Disabled},     {W::CountBox, S::Disabled},
                                  {W::StartPageSpin, S::Disabled}, {W::RandomBox, S::Disabled},
                                  {W::VoiceTab, S::Hidden},        {W::VoiceVolumeRow, S::Disabled},
                                  {W::DoorRow, S::Disabled},       {W::SecondsRow, S::Enabled},
                                  {W::TotalRow, S::Enabled},       {W::SecondsSpin, S::Enabled},
                                  {W::TotalSpin, S::Disabled},     {W::FlipBox, S::Enabled},
                                  {W::SfxBox, S::Enabled},         {W::PhoneBox, S::Disabled},
                                  {W::IntroBox, S::Disabled},      {W::OutroBox, S::Disabled},
                                  {W::IntroTextBox, S::Shown},     {W::IntroFileBox, S::Hidden},
                                  {W::OutroTextBox, S::Shown},     {W::OutroFileBox, S::Hidden},
                                  {W::FontBox, S::Disabled},       {W::CardSizeSpin, S::Disabled},
                                  {W::PositionSlider, S::Enabled}, {W::PlayButton, S::Enabled}}},
      {"sources switched",
       [](Form& f) {
         f.use_dir = false;
         f.use_pdf = true;
       },
       {{W::FolderBox, S::Disabled}, {W::PdfBox, S::Enabled}}},
      {"counted run from a start page",
       [](Form& f) { f.sel = "count"; },
       {{W::CountSpin, S::Enabled},
        {W::CountBox, S::Enabled},
        {W::StartPageSpin, S::Enabled},
        {W::RandomBox, S::Disabled}}},
      {"counted random pick",
       [](Form& f) {
         f.sel = "count";
         f.start = "random";
       },
       {{W::StartPageSpin, S::Disabled}, {W::RandomBox, S::Enabled}}},
      {"random start while all pages",
       [](Form& f) { f.start = "random"; },
       {{W::StartPageSpin, S::Disabled}, {W::RandomBox, S::Disabled}}},
      {"advanced tab without a file",
       [](Form& f) {
         f.adv_on = true;
         f.voice = "  ";
       },
       {{W::VoiceTab, S::Shown},
        {W::VoiceVolumeRow, S::Disabled},
        {W::SecondsRow, S::Enabled},
        {W::SecondsSpin, S::Enabled}}},
      {"narration active",
       [](Form& f) {
         f.adv_on = true;
         f.voice = "/v/a_timeline.json";
         f.len_mode = LEN_TOTAL;
       },
       {{W::VoiceVolumeRow, S::Enabled},
        {W::DoorRow, S::Enabled},
        {W::SecondsRow, S::Disabled},
        {W::TotalRow, S::Disabled},
        {W::SecondsSpin, S::Disabled},
        {W::TotalSpin, S::Disabled}}},
      {"narration file while the advanced tab is off",
       [](Form& f) { f.voice = "/v/a_timeline.json"; },
       {{W::VoiceTab, S::Hidden},
        {W::VoiceVolumeRow, S::Disabled},
        {W::SecondsRow, S::Enabled},
        {W::SecondsSpin, S::Enabled}}},
      {"total length",
       [](Form& f) { f.len_mode = LEN_TOTAL; },
       {{W::SecondsSpin, S::Disabled}, {W::TotalSpin, S::Enabled}}},
      {"page turns off",
       [](Form& f) { f.flip = false; },
       {{W::FlipBox, S::Disabled},
        {W::SfxBox, S::Disabled},
        {W::PositionSlider, S::Disabled},
        {W::PlayButton, S::Disabled}}},
      {"phone frame", [](Form& f) { f.phone_on = true; }, {{W::PhoneBox, S::Enabled}}},
      {"text title card, manual size",
       [](Form& f) {
         f.intro_on = true;
         f.card_size_mode = "manual";
       },
       {{W::IntroBox, S::Enabled}, {W::FontBox, S::Enabled}, {W::CardSizeSpin, S::Enabled}}},
      {"image title card and video closing card",
       [](Form& f) {
         f.intro_on = true;
         f.intro_kind = "image";
         f.outro_on = true;
         f.outro_kind = "video";
         f.card_size_mode = "manual";
       },
       {{W::IntroFileBox, S::Shown},
        {W::IntroTextBox, S::Hidden},
        {W::OutroFileBox, S::Shown},
        {W::OutroTextBox, S::Hidden},
        {W::FontBox, S::Disabled},
        {W::CardSizeSpin, S::Disabled}}},
      {"text card switched off",
       [](Form& f) { f.outro_kind = "text"; },
       {{W::FontBox, S::Disabled}}},
      {"no vertical text",
       [](Form& f) {
         f.outro_on = true;
         f.can_vertical = false;
       },
       {{W::FontBox, S::Enabled}, {W::VerticalButton, S::Disabled}}},
  };
  for (const Case& c : cases) {
    Form f;
    c.edit(f);
    const auto states = final_states(sync(f));
    for (const auto& [w, s] : c.expect) {
      ASSERT_TRUE(states.count(w)) << c.name << ": " << widget_name(w);
      EXPECT_EQ(states.at(w), s) << c.name << ": " << widget_name(w);
    }
  }
}

TEST(Sync, VerticalButtonDisabledAfterTheFontBox) {
  Form f;
  f.intro_on = true;
  f.can_vertical = false;
  const auto rules = sync(f);
  const auto font = std::find_if(rules.begin(), rules.end(),
                                 [](const Rule& r) { return r.widget == W::FontBox; });
  const auto vert = std::find_if(rules.begin(), rules.end(),
                                 [](const Rule& r) { return r.widget == W::VerticalButton; });
  ASSERT_NE(vert, rules.end());
  EXPECT_LT(font - rules.begin(), vert - rules.begin());
  f.can_vertical = true;
  EXPECT_EQ(final_states(sync(f)).count(W::VerticalButton), 0u);
}

}  // namespace
}  // namespace form
