// The per-page sound editor of the "🔊 音" tab: the list of the pages in use, the editor of the
// selected page's sound, the automatic assignment from a folder and the removal of all.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "base/text.h"
#include "gui/app.h"
#include "video/page_sfx.h"

namespace gui {

namespace fs = std::filesystem;
using tk::Obj;

namespace {

Obj gap(int a, int b) { return tk::list({a, b}); }

/// The list line of a page: its label, and the sound's file name when it has one.
std::string list_line(const std::string& label,
                      const std::map<std::string, video::PageSfx>& page_sfx) {
  auto it = page_sfx.find(label);
  if (it == page_sfx.end() || it->second.sfx.empty()) return label;
  return label + "　［音:" + fs::path(it->second.sfx).filename().string() +
         (it->second.sfx_full ? "・全再生" : "") + "］";
}

}  // namespace

int ps_volume(const std::string& text) {
  const std::string t = base::strip(text);
  double x = 0.0;
  size_t used = 0;
  try {
    x = std::stod(t, &used);
  } catch (const std::exception&) {
    return 100;
  }
  if (used != t.size() || !std::isfinite(x)) return 100;
  return static_cast<int>(std::clamp(std::trunc(x), 0.0, 300.0));
}

void App::build_page_sounds(const std::string& f) {
  ps_file = "::vk::ps_file";
  ps_vol = "::vk::ps_vol";
  ps_full = "::vk::ps_full";
  ps_auto_full = "::vk::ps_auto_full";
  ip.set(ps_file, "");
  ip.set(ps_vol, "100");
  ip.set(ps_full, 0);
  ip.set(ps_auto_full, 1);

  // The list: keeps its selection when the focus leaves, marks no active row.
  const std::string box = make("ttk::frame", f, {"-style", "Panel.TFrame"});
  pack(box, {"-fill", "x", "-pady", 2});
  ps_list = child(box);
  const std::string sb = child(box);
  ip.call({"listbox",
           ps_list,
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
           fonts.base,
           "-yscrollcommand",
           tk::list({sb, "set"})});
  ip.call({"ttk::scrollbar", sb, "-orient", "vertical", "-command", tk::list({ps_list, "yview"})});
  pack(sb, {"-side", "right", "-fill", "y"});
  pack(ps_list, {"-side", "left", "-fill", "both", "-expand", 1});
  ip.call({"bind", ps_list, "<<ListboxSelect>>", cmd([this] { ps_pick(); })});

  // Automatic assignment and removal.
  {
    const std::string r = row(f);
    pack(make("ttk::button", r,
              {"-text", "📂 フォルダの音声を自動で割り付け…", "-command",
               cmd([this] { ps_auto(); })}),
         {"-side", "left"});
    const std::string knob = child(r);
    controls.add_toggle(std::make_unique<Toggle>(ip, knob, ps_auto_full, std::function<void()>{}));
    pack(knob, {"-side", "left", "-padx", gap(12, 0)});
    pack(make("ttk::label", r, {"-text", "  全再生にする"}), {"-side", "left"});
    pack(make("ttk::button", r, {"-text", "全部外す", "-command", cmd([this] { ps_clear(); })}),
         {"-side", "left", "-padx", gap(12, 0)});
  }

  // The editor of the selected page.
  ps_box = make("ttk::frame", f, {"-style", "Panel.TFrame"});
  pack(ps_box, {"-fill", "x"});
  picker(ps_box, ps_file, [this] { ps_pick_file(); });
  {
    const std::string r = row(ps_box);
    pack(make("ttk::label", r, {"-text", "音量"}), {"-side", "left"});
    pack(spin(r, ps_vol, 0, 300, 10, 5), {"-side", "left", "-padx", gap(6, 2)});
    pack(make("ttk::label", r, {"-text", "%　　"}), {"-side", "left"});
    const std::string knob = child(r);
    controls.add_toggle(std::make_unique<Toggle>(ip, knob, ps_full, std::function<void()>{}));
    pack(knob, {"-side", "left"});
    pack(make("ttk::label", r, {"-text", "  全再生（音が終わるまで、めくらずに見せる）"}),
         {"-side", "left"});
  }
  for (const std::string& name : {ps_file, ps_vol, ps_full})
    ip.on_write(name, [this] { ps_edit(); });
  set_enabled(ip, controls, ps_box, false);
}

void App::ps_fill(const video::PageList& chosen) {
  std::string kept;
  const std::vector<std::string> sel = ip.call_list({ps_list, "curselection"});
  if (!sel.empty()) {
    const size_t i = std::stoul(sel.front());
    if (i < ps_rows.size()) kept = ps_rows[i];
  }
  const int top = ps_rows.empty() ? 0 : std::max(0, std::stoi(ip.call({ps_list, "nearest", 0})));

  ps_rows.clear();
  for (const video::PageEntry& p : chosen) ps_rows.push_back(video::page_label(p));
  ip.call({ps_list, "delete", 0, "end"});
  for (const std::string& label : ps_rows)
    ip.call({ps_list, "insert", "end", list_line(label, page_sfx)});
  ip.call({ps_list, "yview", std::min(top, std::max(0, static_cast<int>(ps_rows.size()) - 1))});

  auto it = std::find(ps_rows.begin(), ps_rows.end(), kept);
  if (!kept.empty() && it != ps_rows.end()) {
    ip.call({ps_list, "selection", "set", static_cast<int>(it - ps_rows.begin())});
  } else {
    set_enabled(ip, controls, ps_box, false);
  }
}

/// The label of the selected row, or "" when none is selected.
std::string App::ps_selected() {
  const std::vector<std::string> sel = ip.call_list({ps_list, "curselection"});
  if (sel.empty()) return "";
  const size_t i = std::stoul(sel.front());
  return i < ps_rows.size() ? ps_rows[i] : "";
}

void App::ps_pick() {
  const std::string label = ps_selected();
  if (label.empty()) return;
  auto it = page_sfx.find(label);
  ps_loading = true;
  try {
    ip.set(ps_file, it != page_sfx.end() ? it->second.sfx : "");
    ip.set(ps_vol, it != page_sfx.end() ? std::to_string(it->second.sfx_vol) : "100");
    ip.set(ps_full, it != page_sfx.end() && it->second.sfx_full ? 1 : 0);
  } catch (...) {
    ps_loading = false;
    throw;
  }
  ps_loading = false;
  set_enabled(ip, controls, ps_box, true);
}

void App::ps_edit() {
  if (ps_loading) return;
  const std::string label = ps_selected();
  if (label.empty()) return;
  const std::string path = base::strip(ip.get(ps_file));
  if (path.empty()) {
    page_sfx.erase(label);
  } else {
    page_sfx[label] = video::PageSfx{path, ps_volume(ip.get(ps_vol)),
                                     parse_bool(ip.get(ps_full)).value_or(false)};
  }
  changed();
}

void App::ps_pick_file() {
  const std::string path =
      ip.call({"tk_getOpenFile", "-parent", root, "-title", "このページの音声を選ぶ", "-filetypes",
               tk::list({tk::list({"音声", "*.mp3 *.wav *.m4a *.aac *.flac *.ogg"}),
                         tk::list({"すべて", "*.*"})})});
  if (!path.empty()) ip.set(ps_file, path);
}

void App::ps_clear() {
  if (page_sfx.empty()) return;
  const std::string answer =
      ip.call({"tk_messageBox", "-parent", root, "-type", "yesno", "-icon", "question", "-title",
               "全部外す", "-message", "ページ別の音声を、全部外しますか？"});
  if (answer != "yes") return;
  page_sfx.clear();
  ps_loading = true;
  ip.set(ps_file, "");
  ps_loading = false;
  changed();
}

void App::ps_auto() {
  const auto inform = [this](const std::string& text) {
    ip.call({"tk_messageBox", "-parent", root, "-type", "ok", "-icon", "info", "-title",
             "自動で割り付け", "-message", text});
  };
  if (ps_rows.empty()) {
    inform("先に、素材タブで使うページを選んでください。");
    return;
  }
  std::vector<Obj> ask = {"tk_chooseDirectory", "-parent", root, "-title",
                          "音声ファイルが入っているフォルダを選ぶ"};
  const std::string folder = base::strip(ip.get(var("folder")));
  if (!folder.empty()) {
    ask.push_back("-initialdir");
    ask.push_back(folder);
  }
  const std::string dir = ip.call(ask);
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
  const video::AudioMatch m = video::match_audio_files(candidates, ps_rows);
  const bool full = parse_bool(ip.get(ps_auto_full)).value_or(false);
  for (const auto& [label, file] : m.files) page_sfx[label] = video::PageSfx{file, 100, full};
  changed();
  std::string report =
      std::to_string(m.files.size()) + "ページに、音声を割り付けました（" + m.method + "）。\n";
  for (const std::string& note : m.notes) report += "・" + note + "\n";
  if (!m.notes.empty()) report.pop_back();
  inform(report);
}

}  // namespace gui
