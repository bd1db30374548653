// The form's enabling rules: what is enabled, shown or hidden for the current form.
#include "base/text.h"
#include "gui/app.h"
#include "video/mode_text.h"

namespace gui {

void App::sync() {
  const auto on = [this](const char* key) { return parse_bool(ip.get(var(key))).value_or(false); };
  const auto is = [this](const char* key, const char* value) { return ip.get(var(key)) == value; };
  const auto enable = [this](const std::string& w, bool ok) { set_enabled(ip, controls, w, ok); };

  enable(box_dir, on("use_dir"));
  enable(box_pdf, on("use_pdf"));
  const bool counted = is("sel", video::mode_text(video::SelectMode::Count));
  enable(e_count, counted);
  enable(box_count, counted);
  enable(e_start, counted && !is("start", video::mode_text(video::StartMode::Random)));
  enable(rnd_box, counted && is("start", video::mode_text(video::StartMode::Random)));

  const bool adv = on("adv_on");
  if (adv)
    ip.call({nb, "add", voice_tab_id});  // a hidden tab comes back in its place
  else
    ip.call({nb, "hide", voice_tab_id});
  const bool voice = adv && !base::strip(ip.get(var("voice"))).empty();
  enable(voice_box, voice);
  enable(door_box, voice);
  const std::string per_row = ip.call({"winfo", "parent", e_sec});
  const std::string total_row = ip.call({"winfo", "parent", e_total});
  enable(per_row, !voice);
  enable(total_row, !voice);
  enable(e_sec, !voice && is("len_mode", LEN_PER));
  enable(e_total, !voice && is("len_mode", LEN_TOTAL));

  const bool flip = on("flip");
  enable(flip_box, flip);
  enable(sfx_box, flip);
  enable(phone_box, on("phone_on"));

  bool text_card = false;
  for (const char* card : {"intro", "outro"}) {
    const std::string c = card;
    const bool card_on = on((c + "_on").c_str());
    enable(c == "intro" ? intro_box : outro_box, card_on);
    const std::string kind = ip.get(var(c + "_kind"));
    const bool file = kind == "image" || kind == "video";
    ip.call({"pack", "forget", card_text_box[c], card_file_box[c]});
    ip.call({"pack", file ? card_file_box[c] : card_text_box[c], "-fill", "x"});
    text_card = text_card || (card_on && !file);
  }
  enable(font_box, text_card);
  enable(e_csize, text_card && is("card_size_mode", "manual"));
  if (!can_v) enable(rb_vert, false);
  enable(sc_t, flip);
  enable(btn_play, flip);
}

}  // namespace gui
