#include "form/rules.h"

namespace form {

bool narration_active(const Form& f) { return !voice_path(f).empty(); }

std::vector<Rule> sync(const Form& f) {
  using S = WidgetState;
  std::vector<Rule> r;
  auto en = [&](int step, const char* w, bool on) {
    r.push_back({step, w, on ? S::Enabled : S::Disabled});
  };
  auto show = [&](int step, const char* w, bool on) {
    r.push_back({step, w, on ? S::Shown : S::Hidden});
  };
  const bool count = f.sel == "count";
  const bool random = f.start == "random";
  en(1, "box_dir", f.use_dir);
  en(2, "box_pdf", f.use_pdf);
  en(3, "e_count", count);
  en(4, "box_count", count);
  en(5, "e_start", count && !random);
  en(6, "rnd_box", count && random);
  show(7, "voice_tab", f.adv_on);
  const bool voice = narration_active(f);  // step 8; step 10 (the narration line) is the window's
  en(9, "voice_box", voice);
  en(11, "door_box", voice);
  en(12, "row_sec", !voice);
  en(12, "row_total", !voice);
  en(13, "e_sec", !voice && f.len_mode == LEN_PER);
  en(13, "e_total", !voice && f.len_mode == LEN_TOTAL);
  en(14, "flip_box", f.flip);
  en(14, "sfx_box", f.flip);
  en(15, "phone_box", f.phone_on);
  en(16, "intro_box", f.intro_on);
  en(16, "outro_box", f.outro_on);
  const bool intro_file = f.intro_kind == "image" || f.intro_kind == "video";
  const bool outro_file = f.outro_kind == "image" || f.outro_kind == "video";
  show(17, "intro_file_box", intro_file);
  show(17, "intro_text_box", !intro_file);
  show(17, "outro_file_box", outro_file);
  show(17, "outro_text_box", !outro_file);
  const bool text_card =
      (f.intro_on && f.intro_kind == "text") || (f.outro_on && f.outro_kind == "text");
  en(18, "font_box", text_card);
  en(19, "e_csize", text_card && f.card_size_mode == "manual");
  if (!f.can_vertical) en(20, "rb_vert", false);
  en(21, "sc_t", f.flip);
  en(21, "btn_play", f.flip);
  return r;
}

std::map<std::string, WidgetState> final_states(const std::vector<Rule>& rules) {
  std::map<std::string, WidgetState> out;
  for (const Rule& r : rules) out[r.widget] = r.state;
  return out;
}

}  // namespace form
