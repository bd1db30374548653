// The per-page sound editor of the "🔊 音" tab: the list of the pages in use, the editor of the
// selected page's sound, the automatic assignment from a folder and the removal of all.
#include "gui/page_sounds.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "base/text.h"
#include "form/settings.h"
#include "video/page_sfx.h"

namespace gui {

namespace fs = std::filesystem;
using tk::Obj;

std::string page_sound_line(const std::string& label,
                            const std::map<std::string, video::PageSfx>& sounds) {
  auto it = sounds.find(label);
  if (it == sounds.end() || it->second.sfx.empty()) return label;
  return label + "　［音:" + fs::path(it->second.sfx).filename().string() +
         (it->second.sfx_full ? "・全再生" : "") + "］";
}

int page_sound_volume(const std::string& text) {
  // A decimal number as the form reads one: "0x10" is none.
  double x = 0.0;
  try {
    x = form::num(text, "音量", form::NumKind::Dec);
  } catch (const std::exception&) {
    return 100;
  }
  return static_cast<int>(std::clamp(std::trunc(x), 0.0, 300.0));
}

PageSounds::PageSounds(Kit& kit, std::function<void()> changed)
    : kit_(kit), ip_(kit.ip), changed_(std::move(changed)) {
  ip_.set(vars::SOUND_FILE, "");
  ip_.set(vars::SOUND_VOLUME, "100");
  ip_.set(vars::SOUND_FULL, 0);
  ip_.set(vars::AUTO_FULL, 1);
}

void PageSounds::build(const std::string& f) {
  Kit& k = kit_;
  // The list: keeps its selection when the focus leaves, marks no active row.
  const std::string box = k.make("ttk::frame", f, {"-style", "Panel.TFrame"});
  k.pack(box, {"-fill", "x", "-pady", 2});
  list_ = k.child(box);
  const std::string sb = k.child(box);
  ip_.call({"listbox",
            list_,
            "-height",
            2,
            "-exportselection",
            0,
            "-activestyle",
            "none",
            "-background",
            FIELD,
            "-foreground",
            TEXT,
            "-selectbackground",
            ACCENT,
            "-selectforeground",
            "#ffffff",
            "-highlightthickness",
            0,
            "-relief",
            "flat",
            "-borderwidth",
            0,
            "-font",
            k.fonts.base,
            "-yscrollcommand",
            tk::list({sb, "set"})});
  ip_.call({"ttk::scrollbar", sb, "-orient", "vertical", "-command", tk::list({list_, "yview"})});
  k.pack(sb, {"-side", "right", "-fill", "y"});
  k.pack(list_, {"-side", "left", "-fill", "both", "-expand", 1});
  ip_.call({"bind", list_, "<<ListboxSelect>>", k.cmd([this] { pick(); })});
  k.names.add(Name::PageSoundList, list_);

  // Automatic assignment and removal.
  {
    const std::string r = k.row(f);
    const std::string assign = k.make("ttk::button", r,
                                      {"-text", "📂 フォルダの音声を自動で割り付け…", "-command",
                                       k.cmd([this] { assign_from_folder(); })});
    k.pack(assign, {"-side", "left"});
    const std::string knob = k.child(r);
    k.controls.add_toggle(
        std::make_unique<Toggle>(ip_, knob, vars::AUTO_FULL, std::function<void()>{}));
    k.pack(knob, {"-side", "left", "-padx", gap(12, 0)});
    k.pack(k.make("ttk::label", r, {"-text", "  全再生にする"}), {"-side", "left"});
    const std::string clear_all =
        k.make("ttk::button", r, {"-text", "全部外す", "-command", k.cmd([this] { clear(); })});
    k.pack(clear_all, {"-side", "left", "-padx", gap(12, 0)});
    k.names.add(Name::AutoAssignButton, assign);
    k.names.add(Name::ClearSoundsButton, clear_all);
  }

  // The editor of the selected page.
  editor_ = k.make("ttk::frame", f, {"-style", "Panel.TFrame"});
  k.pack(editor_, {"-fill", "x"});
  k.names.add(Name::PageSoundEditor, editor_);
  k.names.add(Name::PageSoundBrowse, k.picker(editor_, vars::SOUND_FILE, [this] { pick_file(); }));
  {
    const std::string r = k.row(editor_);
    k.pack(k.make("ttk::label", r, {"-text", "音量"}), {"-side", "left"});
    k.pack(k.spin(r, vars::SOUND_VOLUME, 0, 300, 10, 5), {"-side", "left", "-padx", gap(6, 2)});
    k.pack(k.make("ttk::label", r, {"-text", "%　　"}), {"-side", "left"});
    const std::string knob = k.child(r);
    k.controls.add_toggle(
        std::make_unique<Toggle>(ip_, knob, vars::SOUND_FULL, std::function<void()>{}));
    k.pack(knob, {"-side", "left"});
    k.pack(k.make("ttk::label", r, {"-text", "  全再生（音が終わるまで、めくらずに見せる）"}),
           {"-side", "left"});
  }
  for (const char* name : {vars::SOUND_FILE, vars::SOUND_VOLUME, vars::SOUND_FULL})
    ip_.on_write(name, [this] { edit(); });
  set_enabled(ip_, k.controls, editor_, false);
}

void PageSounds::fill(const video::PageList& chosen) {
  std::string kept;
  const std::vector<std::string> sel = ip_.call_list({list_, "curselection"});
  if (!sel.empty()) {
    const size_t i = std::stoul(sel.front());
    if (i < rows_.size()) kept = rows_[i];
  }
  const int top = rows_.empty() ? 0 : std::max(0, std::stoi(ip_.call({list_, "nearest", 0})));

  rows_.clear();
  for (const video::PageEntry& p : chosen) rows_.push_back(video::page_label(p));
  ip_.call({list_, "delete", 0, "end"});
  for (const std::string& label : rows_)
    ip_.call({list_, "insert", "end", page_sound_line(label, sounds_)});
  ip_.call({list_, "yview", std::min(top, std::max(0, static_cast<int>(rows_.size()) - 1))});

  auto it = std::find(rows_.begin(), rows_.end(), kept);
  if (!kept.empty() && it != rows_.end()) {
    ip_.call({list_, "selection", "set", static_cast<int>(it - rows_.begin())});
    show_stored();
  } else {
    load_fields("");  // no page: nothing of a page that went stays in the fields
    set_enabled(ip_, kit_.controls, editor_, false);
  }
  update_line();
}

void PageSounds::set_sounds(std::map<std::string, video::PageSfx> sounds) {
  sounds_ = std::move(sounds);
  show_stored();
  update_line();
}

void PageSounds::build_source_line(const std::string& f) {
  Kit& k = kit_;
  line_row_ = k.make("ttk::frame", f, {"-style", "Panel.TFrame"});
  line_ = k.make("ttk::label", line_row_, {"-text", "", "-style", "Warn.TLabel"});
  k.pack(line_, {"-side", "left"});
  const std::string remove =
      k.make("ttk::button", line_row_, {"-text", "外す", "-command", k.cmd([this] { clear(); })});
  k.pack(remove, {"-side", "left", "-padx", gap(8, 0)});
  k.names.add(Name::PageSoundCount, line_);
  k.names.add(Name::PageSoundCountClear, remove);
  update_line();
}

void PageSounds::update_line() {
  if (line_.empty()) return;
  const auto n = std::count_if(sounds_.begin(), sounds_.end(),
                               [](const auto& e) { return !e.second.sfx.empty(); });
  if (n == 0) {
    ip_.call({"pack", "forget", line_row_});
    return;
  }
  kit_.set_label(line_, "ページごとの音: " + std::to_string(n) + "ページに設定あり");
  if (ip_.call({"winfo", "manager", line_row_}).empty())
    ip_.call({"pack", line_row_, "-anchor", "w", "-pady", gap(6, 0)});
}

void PageSounds::folder_changed() {
  const auto n = std::count_if(sounds_.begin(), sounds_.end(),
                               [](const auto& e) { return !e.second.sfx.empty(); });
  if (n == 0) return;
  const std::string answer =
      message_box(ip_, {"-parent", kit_.root, "-type", "yesno", "-icon", "question", "-title",
                        "ページごとの音", "-message",
                        "画像フォルダが変わりました。前のフォルダのページに付けた音声（" +
                            std::to_string(n) + "ページ）を外しますか？"});
  if (answer != "yes") return;
  sounds_.clear();
  show_stored();
  update_line();
  changed_();
}

bool PageSounds::editor_matches(const std::string& label) const {
  const auto it = sounds_.find(label);
  const std::string path = base::strip(ip_.get(vars::SOUND_FILE));
  if (path.empty()) return it == sounds_.end() || it->second.sfx.empty();
  return it != sounds_.end() && it->second.sfx == path &&
         it->second.sfx_vol == page_sound_volume(ip_.get(vars::SOUND_VOLUME)) &&
         it->second.sfx_full == form::parse_bool(ip_.get(vars::SOUND_FULL)).value_or(false);
}

void PageSounds::show_stored() {
  const std::string label = selected();
  if (!label.empty() && !editor_matches(label)) load_fields(label);
}

void PageSounds::load_fields(const std::string& label) {
  auto it = sounds_.find(label);
  loading_ = true;
  try {
    ip_.set(vars::SOUND_FILE, it != sounds_.end() ? it->second.sfx : "");
    ip_.set(vars::SOUND_VOLUME, it != sounds_.end() ? std::to_string(it->second.sfx_vol) : "100");
    ip_.set(vars::SOUND_FULL, it != sounds_.end() && it->second.sfx_full ? 1 : 0);
  } catch (...) {
    loading_ = false;
    throw;
  }
  loading_ = false;
}

std::string PageSounds::selected() const {
  const std::vector<std::string> sel = ip_.call_list({list_, "curselection"});
  if (sel.empty()) return "";
  const size_t i = std::stoul(sel.front());
  return i < rows_.size() ? rows_[i] : "";
}

void PageSounds::pick() {
  const std::string label = selected();
  if (label.empty()) return;
  load_fields(label);
  set_enabled(ip_, kit_.controls, editor_, true);
}

void PageSounds::edit() {
  if (loading_) return;
  const std::string label = selected();
  if (label.empty()) return;
  const std::string path = base::strip(ip_.get(vars::SOUND_FILE));
  if (path.empty()) {
    sounds_.erase(label);
  } else {
    sounds_[label] = video::PageSfx{path, page_sound_volume(ip_.get(vars::SOUND_VOLUME)),
                                    form::parse_bool(ip_.get(vars::SOUND_FULL)).value_or(false)};
  }
  update_line();
  changed_();
}

void PageSounds::pick_file() {
  const std::string path = ip_.call(
      {"tk_getOpenFile", "-parent", kit_.root, "-title", "このページの音声を選ぶ", "-filetypes",
       tk::list({tk::list({"音声", "*.mp3 *.wav *.m4a *.aac *.flac *.ogg"}),
                 tk::list({"すべて", "*.*"})})});
  if (!path.empty()) ip_.set(vars::SOUND_FILE, path);
}

void PageSounds::clear() {
  if (sounds_.empty()) return;
  const std::string answer =
      message_box(ip_, {"-parent", kit_.root, "-type", "yesno", "-icon", "question", "-title",
                        "全部外す", "-message", "ページ別の音声を、全部外しますか？"});
  if (answer != "yes") return;
  sounds_.clear();
  loading_ = true;
  ip_.set(vars::SOUND_FILE, "");
  loading_ = false;
  update_line();
  changed_();
}

void PageSounds::assign_from_folder() {
  const auto inform = [this](const std::string& text) {
    message_box(ip_, {"-parent", kit_.root, "-type", "ok", "-icon", "info", "-title",
                      "自動で割り付け", "-message", text});
  };
  if (rows_.empty()) {
    inform("先に、素材タブで使うページを選んでください。");
    return;
  }
  std::vector<Obj> ask = {"tk_chooseDirectory", "-parent", kit_.root, "-title",
                          "音声ファイルが入っているフォルダを選ぶ"};
  const std::string folder = base::strip(ip_.get(vars::form("folder")));
  if (!folder.empty()) {
    ask.push_back("-initialdir");
    ask.push_back(folder);
  }
  const std::string dir = ip_.call(ask);
  if (dir.empty()) return;

  std::vector<std::string> candidates;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    const std::string low = base::ascii_lower(name);
    for (const std::string& ext : video::AUDIO_EXTS) {
      if (low.size() > ext.size() && low.compare(low.size() - ext.size(), ext.size(), ext) == 0) {
        candidates.push_back(it->path().string());
        break;
      }
    }
  }
  if (candidates.empty()) {
    inform("そのフォルダに、音声ファイル（mp3・wav・m4a など）がありません。");
    return;
  }
  const video::AudioMatch m = video::match_audio_files(candidates, rows_);
  const bool full = form::parse_bool(ip_.get(vars::AUTO_FULL)).value_or(false);
  for (const auto& [label, file] : m.files) sounds_[label] = video::PageSfx{file, 100, full};
  show_stored();
  update_line();
  changed_();
  std::string report =
      std::to_string(m.files.size()) + "ページに、音声を割り付けました（" + m.method + "）。\n";
  for (const std::string& note : m.notes) report += "・" + note + "\n";
  if (!m.notes.empty()) report.pop_back();
  inform(report);
}

}  // namespace gui
