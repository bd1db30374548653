#include "gui/app.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/error.h"
#include "base/files.h"
#include "base/subprocess.h"
#include "engine/card.h"

namespace gui {

namespace {

long long floor_div(long long a, long long b) {
  long long q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

void MessageQueue::push(Message m) {
  std::lock_guard<std::mutex> lock(mu_);
  items_.push_back(std::move(m));
}

std::optional<Message> MessageQueue::pop() {
  std::lock_guard<std::mutex> lock(mu_);
  if (items_.empty()) return std::nullopt;
  Message m = std::move(items_.front());
  items_.pop_front();
  return m;
}

App::App(tk::Interp& interp, AppConfig config) : ip(interp), config_(std::move(config)) {
  // 1. Title, place and minimum size.
  ip.call({"wm", "title", root, "ヴェルトラ"});
  ip.call({"update", "idletasks"});
  place_window();
  // 2. The look.
  fonts = apply_theme(ip, config_.theme_scale);
  // 3. Window state.
  settings_file = config_.settings_file.empty() ? settings_path() : config_.settings_file;
  font_map[FONT_DEFAULT] = {"", 0};
  font_names = {FONT_DEFAULT};
  can_v = config_.can_vertical.value_or(engine::can_vertical());
  // 4. Widgets.
  build();
  // 5. Settings, then the sources the application was opened with.
  load_settings();
  if (!config_.open_folder.empty() || !config_.open_pdf.empty()) {
    ip.set(v.at("use_dir"), config_.open_folder.empty() ? "0" : "1");
    if (!config_.open_folder.empty()) ip.set(v.at("folder"), config_.open_folder);
    ip.set(v.at("use_pdf"), config_.open_pdf.empty() ? "0" : "1");
    if (!config_.open_pdf.empty()) ip.set(v.at("pdf"), config_.open_pdf);
  }
  // 6. Enabling rules.
  sync();
  // 7. Watches attached after loading, so loading sets off no refresh per key.
  for (const FormField& f : form_fields()) ip.on_write(v.at(f.key), [this] { changed(); });
  // 8. Close request.
  ip.call({"wm", "protocol", root, "WM_DELETE_WINDOW", cmd([this] { on_close(); })});
  // 9. Queue poll.
  poll_id = ip.after(100, [this] { poll(); });
  // 10. Font scan.
  scan_fonts();
  // 11. First summary.
  changed();
}

App::~App() {
  for (uint64_t* id : {&poll_id, &after_id, &prev_after_id, &play_after_id}) ip.cancel(*id);
  // The widgets' bindings call into this object: they go first.
  if (ip.has_main_window()) ip.try_call({"destroy", root});
  if (worker.joinable()) worker.detach();
}

void App::place_window() {
  const long long sw = std::stoll(ip.call({"winfo", "screenwidth", root}));
  const long long sh = std::stoll(ip.call({"winfo", "screenheight", root}));
  const long long x = std::max(0LL, floor_div(sw - 1240, 2));
  const long long y = std::max(30LL, floor_div(sh - 800, 2) - 40);
  ip.call({"wm", "geometry", root, "1240x800+" + std::to_string(x) + "+" + std::to_string(y)});
  ip.call({"wm", "minsize", root, 1200, 780});
}

void App::create_variables() {
  for (const FormField& f : form_fields()) {
    const std::string name = "::vk::form_" + f.key;
    v[f.key] = name;
    ip.set(name, f.default_value);
  }
  trans_var = "::vk::trans";
  ip.set(trans_var, "");
  t_var = "::vk::t";
  ip.set(t_var, 0.45);
}

std::string App::card_text(const std::string& text_widget) {
  std::string s = ip.call({text_widget, "get", "1.0", "end"});
  if (!s.empty() && s.back() == '\n') s.pop_back();  // the newline Tk keeps at the end
  return s;
}

void App::set_card_text(const std::string& text_widget, const std::string& text) {
  const std::string state = ip.call({text_widget, "cget", "-state"});
  ip.call({text_widget, "configure", "-state", "normal"});
  ip.call({text_widget, "delete", "1.0", "end"});
  ip.call({text_widget, "insert", "1.0", text});
  ip.call({text_widget, "configure", "-state", state});
}

void App::load_settings() {
  std::string bytes;
  try {
    bytes = base::read_file(settings_file);
  } catch (const std::exception&) {
    return;  // first start, or unreadable: the defaults stay
  }
  const LoadedSettings s = parse_settings(bytes);
  for (const auto& [key, value] : s.values) ip.set(v.at(key), value);
  if (s.page_sfx) page_sfx = *s.page_sfx;
  if (s.intro_text) set_card_text(t_intro, *s.intro_text);
  if (s.outro_text) set_card_text(t_outro, *s.outro_text);
}

void App::save_settings() {
  try {
    SavedSettings s;
    for (const FormField& f : form_fields()) s.values[f.key] = ip.get(v.at(f.key));
    s.page_sfx = page_sfx;
    s.intro_text = card_text(t_intro);
    s.outro_text = card_text(t_outro);
    write_settings_file(settings_file, s);
  } catch (const std::exception&) {
    // Not remembered this time; the window carries on.
  }
}

void App::on_close() {
  if (closed_) return;
  if (build_running()) {
    const std::string answer =
        ip.call({"tk_messageBox", "-parent", root, "-type", "yesno", "-icon", "question", "-title",
                 "終了", "-message", "動画を作っている途中です。中止して終了しますか？"});
    if (answer != "yes") return;
    channel->cancel = true;
  }
  save_settings();
  for (uint64_t* id : {&poll_id, &after_id, &prev_after_id, &play_after_id}) {
    ip.cancel(*id);
    *id = 0;
  }
  closed_ = true;
  // A cancelled build stops its encoder and removes its files at its next check. It gets a
  // moment for that, no more: after it, whatever it still runs is ended from here, so no
  // encoder and no temporary file outlive the window.
  if (!wait_for_build(std::chrono::milliseconds(1000))) {
    base::kill_live_children();
    base::remove_live_temp_files();
    if (worker.joinable()) worker.detach();
  }
  ip.try_call({"destroy", root});
}

// ---- seams: the form logic, preview, runner and per-page sound editor fill these ----

void App::poll() {
  poll_id = 0;
  while (auto m = channel->q.pop()) handle(*m);
  poll_id = ip.after(100, [this] { poll(); });
}

int run_window(AppConfig config) {
  std::optional<tk::Interp> ip;
  try {
    ip.emplace();
  } catch (const tk::TclError& e) {
    std::fprintf(stderr, "ウィンドウを開けません: %s\n", e.what());
    return 1;
  }
  std::shared_ptr<WorkerChannel> channel;
  {
    App app(*ip, std::move(config));
    channel = app.channel;
    ip->main_loop();
  }
  // A build abandoned on closing may still be winding down: end here, without running the
  // destructors of state it may still use.
  if (channel->building) {
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return 0;
}

}  // namespace gui
