// The form logic of the window: enabling rules, changes, the summary, the narration line and
// the file pickers. The decisions live in the form library; this file moves values between it
// and the widgets.
#include <filesystem>

#include "base/text.h"
#include "form/rules.h"
#include "gui/app.h"

namespace gui {

form::Form App::read_form() {
  form::Form f;
  for (const form::Field& field : form::fields()) {
    const std::string value = ip.get(var(field.key));
    switch (field.kind) {
      case form::FieldKind::Text:
        f.*(field.text) = value;
        break;
      case form::FieldKind::Flag:
        f.*(field.flag) = parse_bool(value).value_or(false);
        break;
      case form::FieldKind::Number:
        try {
          f.*(field.number) = std::stod(value);
        } catch (const std::exception&) {
        }
        break;
    }
  }
  f.intro_text = card_text(t_intro);
  f.outro_text = card_text(t_outro);
  f.page_sfx = page_sfx;
  for (const auto& [name, font] : font_map) f.font_map[name] = {font.first, font.second};
  f.can_vertical = can_v;
  return f;
}

void App::set_label(const std::string& w, const std::string& text, const char* style) {
  if (style)
    ip.call({w, "configure", "-text", text, "-style", style});
  else
    ip.call({w, "configure", "-text", text});
}

void App::sync() {
  const form::Form f = read_form();
  const std::map<std::string, std::string> widgets = {
      {"box_dir", box_dir},
      {"box_pdf", box_pdf},
      {"e_count", e_count},
      {"box_count", box_count},
      {"e_start", e_start},
      {"rnd_box", rnd_box},
      {"voice_box", voice_box},
      {"door_box", door_box},
      {"row_sec", ip.call({"winfo", "parent", e_sec})},
      {"row_total", ip.call({"winfo", "parent", e_total})},
      {"e_sec", e_sec},
      {"e_total", e_total},
      {"flip_box", flip_box},
      {"sfx_box", sfx_box},
      {"phone_box", phone_box},
      {"intro_box", intro_box},
      {"outro_box", outro_box},
      {"intro_text_box", card_text_box["intro"]},
      {"intro_file_box", card_file_box["intro"]},
      {"outro_text_box", card_text_box["outro"]},
      {"outro_file_box", card_file_box["outro"]},
      {"font_box", font_box},
      {"e_csize", e_csize},
      {"rb_vert", rb_vert},
      {"sc_t", sc_t},
      {"btn_play", btn_play},
  };
  for (const form::Rule& r : form::sync(f)) {
    const std::string name = r.widget;
    if (name == "voice_tab") {
      // A hidden tab comes back in its place.
      ip.call({nb, r.state == form::WidgetState::Shown ? "add" : "hide", voice_tab_id});
      continue;
    }
    const std::string& w = widgets.at(name);
    switch (r.state) {
      case form::WidgetState::Enabled:
      case form::WidgetState::Disabled:
        set_enabled(ip, controls, w, r.state == form::WidgetState::Enabled);
        break;
      case form::WidgetState::Shown:
        if (ip.call({"winfo", "manager", w}).empty()) ip.call({"pack", w, "-fill", "x"});
        break;
      case form::WidgetState::Hidden:
        ip.call({"pack", "forget", w});
        break;
    }
  }
  voice_info();
}

void App::changed() {
  sync();
  ip.cancel(after_id);
  after_id = ip.after(form::REFRESH_DELAY_MS, [this] {
    after_id = 0;
    refresh();
  });
}

void App::scan(const form::Form& f) {
  scan_state = form::scan(f);
  scanned = std::pair{scan_state->folder, scan_state->pdf};
  pages = scan_state->pages;
  pdf_pages = scan_state->pdf_pages;
  set_label(lbl_found, scan_state->found.text, form::style_name(scan_state->found.style));
  set_label(lbl_pdf, scan_state->pdf_line.text, form::style_name(scan_state->pdf_line.style));
}

void App::set_cand(const std::string& text) {
  set_label(lbl_cand, text);
  if (text.empty())
    ip.call({"pack", "forget", lbl_cand});
  else
    ip.call({"pack", lbl_cand, "-before", cand_before, "-anchor", "w", "-pady", tk::list({0, 3})});
}

void App::refresh() {
  ip.cancel(after_id);
  after_id = 0;
  const form::Form f = read_form();
  if (form::scan_stale(f, scan_state)) scan(f);
  const form::Summary s = form::summarize(f, *scan_state);
  if (s.cand) set_cand(*s.cand);
  switch (s.state) {
    case form::Summary::State::NoSource:
      set_label(lbl_len, s.len);
      set_label(lbl_info, s.info);
      set_label(lbl_warn, "");
      set_label(lbl_pages, "");
      trans.clear();
      ip.call({cmb_trans, "configure", "-values", tk::list({})});
      ip.set(trans_var, "");
      show_text("フォルダを選ぶと、ここにプレビューが出ます");
      return;
    case form::Summary::State::Invalid:
      set_label(lbl_warn, s.warn);
      return;
    case form::Summary::State::Ready:
      break;
  }
  set_label(lbl_len, s.len);
  set_label(lbl_info, s.info);
  set_label(lbl_glyph, s.glyph);
  set_label(lbl_warn, s.warn);
  ps_fill(s.chosen);
  set_label(lbl_pages, s.pages_line);

  // The chooser keeps its position in the list, not its caption.
  const int old = std::stoi(ip.call({cmb_trans, "current"}));
  trans = s.transitions;
  std::vector<std::string> captions;
  for (const form::Transition& t : trans) captions.push_back(t.caption);
  ip.call({cmb_trans, "configure", "-values", tk::list_of(captions)});
  const int now = form::keep_index(old, int(trans.size()));
  if (now >= 0) ip.call({cmb_trans, "current", now});
  opts = s.options;
  render_preview();
}

form::Selected App::selected() {
  const form::Form f = read_form();
  std::optional<form::Scan> rescanned;
  try {
    form::Selected out = form::selected(f, rescanned);
    scan(f);
    return out;
  } catch (...) {
    if (rescanned) scan(f);
    throw;
  }
}

void App::voice_info() {
  const form::Line line = form::voice_info(read_form());
  set_label(lbl_voice, line.text, form::style_name(line.style));
}

// ---- pickers: Tk's dialogs, called by their command names so that tests can answer them ----

namespace {

tk::Obj types(std::initializer_list<std::pair<const char*, std::vector<std::string>>> rows) {
  std::vector<tk::Obj> out;
  for (const auto& [name, patterns] : rows) out.push_back(tk::list({name, tk::list_of(patterns)}));
  return tk::list(out);
}

const std::vector<std::string> AUDIO = {"*.mp3", "*.wav", "*.m4a", "*.aac", "*.flac", "*.ogg"};

}  // namespace

namespace {
// Runs a file dialog and writes a chosen path into the variable; cancelling changes nothing.
void ask(tk::Interp& ip, const std::string& variable, const std::vector<tk::Obj>& words) {
  const std::string path = ip.call(words);
  if (!path.empty()) ip.set(variable, path);
}
}  // namespace

void App::pick_folder() {
  std::vector<tk::Obj> w = {"tk_chooseDirectory", "-parent", root, "-title", "画像フォルダを選ぶ"};
  const std::string now = base::strip(ip.get(var("folder")));
  std::error_code ec;
  if (!now.empty() && std::filesystem::is_directory(now, ec)) {
    w.push_back("-initialdir");
    w.push_back(now);
  }
  ask(ip, var("folder"), w);
}

void App::pick_pdf() {
  ask(ip, var("pdf"),
      {"tk_getOpenFile", "-parent", root, "-title", "PDFを選ぶ", "-filetypes",
       types({{"PDF", {"*.pdf"}}, {"すべて", {"*.*"}}})});
}

void App::pick_bgm() {
  ask(ip, var("bgm"),
      {"tk_getOpenFile", "-parent", root, "-title", "BGMを選ぶ", "-filetypes",
       types({{"音声", AUDIO}, {"すべて", {"*.*"}}})});
}

void App::pick_sfx() {
  ask(ip, var("sfx"),
      {"tk_getOpenFile", "-parent", root, "-title", "めくり効果音を選ぶ", "-filetypes",
       types({{"音声", AUDIO}, {"すべて", {"*.*"}}})});
}

void App::pick_voice() {
  ask(ip, var("voice"),
      {"tk_getOpenFile", "-parent", root, "-title", "読み上げ音声の時間割（*_timeline.json）を選ぶ",
       "-filetypes", types({{"時間割", {"*_timeline.json", "*.json"}}, {"すべて", {"*.*"}}})});
}

void App::pick_card_image(const std::string& card) {
  const bool video = ip.get(var(card + "_kind")) == "video";
  ask(ip, var(card + "_image"),
      {"tk_getOpenFile", "-parent", root, "-title",
       video ? "カードに使う動画を選ぶ" : "カードに使う画像を選ぶ", "-filetypes",
       video
           ? types({{"動画", {"*.mp4", "*.mov", "*.m4v", "*.webm", "*.mkv"}}, {"すべて", {"*.*"}}})
           : types({{"画像", {"*.png", "*.jpg", "*.jpeg", "*.webp", "*.bmp"}},
                    {"すべて", {"*.*"}}})});
}

void App::pick_out() {
  ask(ip, var("out"),
      {"tk_getSaveFile", "-parent", root, "-title", "保存先", "-defaultextension", ".mp4",
       "-filetypes", types({{"MP4", {"*.mp4"}}})});
}

}  // namespace gui
