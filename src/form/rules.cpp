#include "form/rules.h"

#include <iterator>

#include "video/mode_text.h"

namespace form {

bool narration_active(const Form& f) { return !voice_path(f).empty(); }

const char* widget_name(Widget w) {
  static constexpr const char* NAMES[] = {
      "FolderBox",      "PdfBox",       "CountSpin",      "CountBox",     "StartPageSpin",
      "RandomBox",      "VoiceTab",     "VoiceVolumeRow", "DoorRow",      "SecondsRow",
      "TotalRow",       "SecondsSpin",  "TotalSpin",      "FlipBox",      "SfxBox",
      "PhoneBox",       "IntroBox",     "OutroBox",       "IntroTextBox", "IntroFileBox",
      "OutroTextBox",   "OutroFileBox", "FontBox",        "CardSizeSpin", "VerticalButton",
      "PositionSlider", "PlayButton"};
  static_assert(std::size(NAMES) == std::size(WIDGETS));
  return NAMES[static_cast<size_t>(w)];
}

std::vector<Rule> sync(const Form& f) {
  using S = WidgetState;
  using W = Widget;
  std::vector<Rule> r;
  auto en = [&](int step, W w, bool on) { r.push_back({step, w, on ? S::Enabled : S::Disabled}); };
  auto show = [&](int step, W w, bool on) { r.push_back({step, w, on ? S::Shown : S::Hidden}); };
  const bool count = f.sel == "count";
  const bool random = f.start == "random";
  en(1, W::FolderBox, f.use_dir);
  en(2, W::PdfBox, f.use_pdf);
  en(3, W::CountSpin, count);
  en(4, W::CountBox, count);
  en(5, W::StartPageSpin, count && !random);
  en(6, W::RandomBox, count && random);
  show(7, W::VoiceTab, f.adv_on);
  const bool voice = narration_active(f);  // step 8; step 10 (the narration line) is the window's
  en(9, W::VoiceVolumeRow, voice);
  en(11, W::DoorRow, voice);
  en(12, W::SecondsRow, !voice);
  en(12, W::TotalRow, !voice);
  en(13, W::SecondsSpin, !voice && f.len_mode == LEN_PER);
  en(13, W::TotalSpin, !voice && f.len_mode == LEN_TOTAL);
  en(14, W::FlipBox, f.flip);
  en(14, W::SfxBox, f.flip);
  en(15, W::PhoneBox, f.phone_on);
  en(16, W::IntroBox, f.intro_on);
  en(16, W::OutroBox, f.outro_on);
  const bool intro_file = f.intro_kind == "image" || f.intro_kind == "video";
  const bool outro_file = f.outro_kind == "image" || f.outro_kind == "video";
  show(17, W::IntroFileBox, intro_file);
  show(17, W::IntroTextBox, !intro_file);
  show(17, W::OutroFileBox, outro_file);
  show(17, W::OutroTextBox, !outro_file);
  const bool text_card =
      (f.intro_on && f.intro_kind == "text") || (f.outro_on && f.outro_kind == "text");
  en(18, W::FontBox, text_card);
  en(19, W::CardSizeSpin, text_card && f.card_size_mode == "manual");
  if (!f.can_vertical) en(20, W::VerticalButton, false);
  en(21, W::PositionSlider, f.flip);
  en(21, W::PlayButton, f.flip);
  return r;
}

bool field_in_use(const Form& f, std::string_view key) {
  using W = Widget;
  // The keys whose field sits in a part the rules can disable, with that part.
  static const std::map<std::string_view, W> HOLDER = {
      {"count", W::CountSpin},
      {"start_page", W::StartPageSpin},
      {"seed", W::RandomBox},
      {"sec", W::SecondsSpin},
      {"total", W::TotalSpin},
      {"ratio", W::FlipBox},
      {"human", W::FlipBox},
      {"overhang", W::FlipBox},
      {"shadow", W::FlipBox},
      {"curl_radius", W::FlipBox},
      {"sfx_volume", W::SfxBox},
      {"intro_sec", W::IntroBox},
      {"outro_sec", W::OutroBox},
      {"card_size", W::CardSizeSpin},
      {"voice_volume", W::VoiceVolumeRow},
      {"door_sec", W::DoorRow},
  };
  // Seconds per panel count only while the camera goes through the panels.
  if (key == "panel_sec") return f.camera == video::mode_text(video::CameraMode::Panels);
  const auto it = HOLDER.find(key);
  if (it == HOLDER.end()) return true;
  const std::map<Widget, WidgetState> states = final_states(sync(f));
  const auto st = states.find(it->second);
  return st == states.end() || st->second != WidgetState::Disabled;
}

std::map<Widget, WidgetState> final_states(const std::vector<Rule>& rules) {
  std::map<Widget, WidgetState> out;
  for (const Rule& r : rules) out[r.widget] = r.state;
  return out;
}

}  // namespace form
