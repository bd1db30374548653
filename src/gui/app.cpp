#include "gui/app.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "engine/card.h"
#include "form/rules.h"
#include "gui/keyboard.h"
#include "gui/screen.h"
#include "gui/scrolling.h"

namespace gui {

namespace {

/// Title, then the look; then a size and place that fit the screen's work area at the
/// theme's scale. Returns the theme's fonts.
Fonts open_shell(tk::Interp& ip, int theme_scale) {
  ip.call({"wm", "title", ".", "ヴェルトラ"});
  ip.call({"update", "idletasks"});
  Fonts fonts = apply_theme(ip, theme_scale);
  install_keyboard(ip);
  place_main_window(ip);
  return fonts;
}

}  // namespace

App::App(tk::Interp& interp, AppConfig config)
    : ip_(interp),
      config_(std::move(config)),
      // 1–2. Title, the look, place and minimum size.
      kit_(interp, open_shell(interp, config_.theme_scale)),
      root_(kit_.root),
      // 3. The parts, with their variables.
      settings_(kit_, Hooks{[this] { sync(); }, [this] { changed(); }},
                config_.settings_file.empty() ? settings_path() : config_.settings_file,
                config_.can_vertical.value_or(engine::can_vertical())),
      sources_(kit_, Hooks{[this] { sync(); }, [this] { changed(); }}),
      page_sounds_(kit_, [this] { changed(); }),
      preview_(kit_),
      player_(kit_),
      runner_(kit_, RunnerHooks{[this] { return selected(); }, [this] { save_settings(); },
                                [this](const std::vector<typeset::FontEntry>& found) {
                                  settings_.set_fonts(found);
                                },
                                config_.list_fonts, config_.open_command, config_.build_video}) {
  // 4. Widgets.
  build();
  // 5. Settings.
  load_settings();
  if (!config_.open_folder.empty() || !config_.open_pdf.empty()) {
    ip_.set(vars::form("use_dir"), config_.open_folder.empty() ? "0" : "1");
    if (!config_.open_folder.empty()) ip_.set(vars::form("folder"), config_.open_folder);
    ip_.set(vars::form("use_pdf"), config_.open_pdf.empty() ? "0" : "1");
    if (!config_.open_pdf.empty()) ip_.set(vars::form("pdf"), config_.open_pdf);
  }
  if (!config_.unopened.empty()) {
    std::string text = "フォルダでも PDF でもないので開きませんでした: ";
    for (size_t i = 0; i < config_.unopened.size(); ++i)
      text += (i ? "、" : "") + config_.unopened[i];
    runner_.show_status(text);
  }
  // 6. Enabling rules.
  sync();
  // 7. Watches attached after loading, so loading sets off no refresh per key.
  for (const form::Field& f : form::fields())
    ip_.on_write(vars::form(f.key), [this] { changed(); });
  // 8. Close request.
  ip_.call({"wm", "protocol", root_, "WM_DELETE_WINDOW", kit_.cmd([this] { on_close(); })});
  // 9. Queue poll.
  runner_.start_polling();
  // 10. Font scan.
  runner_.scan_fonts();
  // 11. First summary.
  changed();
}

App::~App() {
  ip_.cancel(refresh_timer_);
  ip_.cancel(fit_timer_);
  preview_.cancel_timers();
  player_.close();
  // The widgets' bindings call into the parts: they go first.
  if (ip_.has_main_window()) ip_.try_call({"destroy", root_});
}

// ---- the shell ----

void App::build() {
  Kit& k = kit_;
  // Header.
  const std::string head = k.make("ttk::frame", root_, {"-style", "Bg.TFrame"});
  k.pack(head, {"-side", "top", "-fill", "x", "-padx", 24, "-pady", gap(16, 6)});
  k.pack(k.make("ttk::label", head, {"-text", "ヴェルトラ", "-style", "Head.TLabel"}),
         {"-side", "left"});
  k.pack(k.make("ttk::label", head,
                {"-text", "　マンガのページを、SNS向けの縦型動画に", "-style", "HeadSub.TLabel"}),
         {"-side", "left", "-pady", gap(8, 0)});

  // Footer, placed before the body so that it stays when the window gets small.
  const std::string foot = k.make("ttk::frame", root_, {"-style", "Bg.TFrame"});
  k.pack(foot, {"-side", "bottom", "-fill", "x", "-padx", 24, "-pady", gap(6, 16)});

  // Body: right panel, then the notebook in the rest.
  const std::string body = k.make("ttk::frame", root_, {"-style", "Bg.TFrame"});
  k.pack(body, {"-side", "top", "-fill", "both", "-expand", 1, "-padx", 24, "-pady", 6});
  const std::string right = k.make("ttk::frame", body, {"-style", "Panel.TFrame", "-padding", 16});
  k.pack(right, {"-side", "right", "-fill", "y", "-padx", gap(16, 0)});
  const std::string left = k.make("ttk::frame", body, {"-style", "Bg.TFrame"});
  k.pack(left, {"-side", "left", "-fill", "both", "-expand", 1});
  notebook_ = k.make("ttk::notebook", left, {});
  k.pack(notebook_, {"-fill", "both", "-expand", 1});
  k.names.add(Name::Notebook, notebook_);
  install_tab_switching(ip_, notebook_);

  const std::string source_tab = tab(notebook_, "📁 素材");
  sources_.build_tab(source_tab);
  page_sounds_.build_source_line(source_tab);
  settings_.build_timing_tab(tab(notebook_, "⏱ 長さ・動き"));
  settings_.build_cards_tab(tab(notebook_, "🎬 カード"));
  settings_.build_font_tab(tab(notebook_, "🅰 文字"));
  const std::string sound_panel = settings_.build_sound_tab(tab(notebook_, "🔊 音"));
  page_sounds_.build(sound_panel);
  grow_with_free_height(sound_panel, k.names[Name::PageSoundList]);
  const std::string voice = tab(notebook_, "🎙 声連動");
  k.names.add(form::Widget::VoiceTab, ip_.call_list({notebook_, "tabs"}).back());
  settings_.build_voice_tab(voice);
  settings_.build_output_tab(tab(notebook_, "⚙ 出力"));

  build_right(right);
  runner_.build(foot);
  order_tab_traversal(ip_, root_);
}

std::string App::tab(const std::string& notebook, const std::string& title) {
  Kit& k = kit_;
  const std::string page = k.make("ttk::frame", notebook, {"-style", "Panel.TFrame"});
  ip_.call({notebook, "add", page, "-text", title});
  const std::string canvas = k.child(page);
  const std::string scroller = k.child(page);
  ip_.call({"canvas", canvas, "-background", PANEL, "-highlightthickness", 0, "-borderwidth", 0});
  ip_.call(
      {"ttk::scrollbar", scroller, "-orient", "vertical", "-command", tk::list({canvas, "yview"})});
  ip_.call({canvas, "configure", "-yscrollcommand", tk::list({scroller, "set"})});
  k.pack(scroller, {"-side", "right", "-fill", "y"});
  k.pack(canvas, {"-side", "left", "-fill", "both", "-expand", 1});

  const std::string inner = k.make(
      "ttk::frame", canvas, {"-style", "Panel.TFrame", "-padding", tk::list({22, 10, 22, 18})});
  const std::string item =
      ip_.call({canvas, "create", "window", 0, 0, "-anchor", "nw", "-window", inner});
  ip_.call({"bind", inner, "<Configure>", k.cmd([this, canvas] {
              ip_.call({canvas, "configure", "-scrollregion", ip_.call({canvas, "bbox", "all"})});
            })});
  ip_.call({"bind", canvas, "<Configure>", ip_.callback([this, canvas, item](const tk::Args& a) {
              if (!a.empty()) ip_.call({canvas, "itemconfigure", item, "-width", a[0]});
            }) + " %w"});
  scrolling::attach_canvas_scroll(ip_, canvas, inner);
  return inner;
}

void App::grow_with_free_height(const std::string& part, const std::string& list) {
  // The tab's scrolling canvas and the panel it shows (the part may sit deeper inside it).
  std::string panel = part;
  std::string canvas = ip_.call({"winfo", "parent", panel});
  while (canvas != "." && ip_.call({"winfo", "class", canvas}) != "Canvas") {
    panel = canvas;
    canvas = ip_.call({"winfo", "parent", canvas});
  }
  const auto fit = [this, canvas, panel, list] {
    fit_timer_ = 0;
    // The panel's requested height must include the list's current rows.
    ip_.call({"update", "idletasks"});
    const auto num = [this](std::initializer_list<tk::Obj> words) {
      return std::atoi(ip_.call(words).c_str());
    };
    const int line =
        std::max(1, num({"font", "metrics", ip_.call({list, "cget", "-font"}), "-linespace"}));
    const int rows = num({list, "cget", "-height"});
    const int list_h = num({"winfo", "reqheight", list});
    // The panel without the list's rows, and the list's own frame around its rows.
    const int rest = num({"winfo", "reqheight", panel}) - list_h;
    const int frame = list_h - rows * line;
    const int free_h = num({"winfo", "height", canvas}) - rest - frame;
    // Bounded, whatever the measures say while the tab is laid out.
    const int want = std::clamp(free_h / line, MIN_LIST_ROWS, MAX_LIST_ROWS);
    if (want != rows) ip_.call({list, "configure", "-height", want});
  };
  const std::string later = kit_.cmd([this, fit] {
    if (!fit_timer_) fit_timer_ = ip_.after(0, fit);
  });
  ip_.call({"bind", canvas, "<Configure>", "+" + later});
  ip_.call({"bind", panel, "<Configure>", "+" + later});
}

void App::build_right(const std::string& panel) {
  sources_.build_summary(panel);
  // A one-pixel line in the palette: the themed separator draws a light bevel.
  kit_.pack(kit_.make("frame", panel, {"-height", 1, "-background", LINE, "-borderwidth", 0}),
            {"-fill", "x", "-pady", 4});
  // The turn preview and the whole video's player, one tab each.
  const std::string views = kit_.make("ttk::notebook", panel, {});
  kit_.pack(views, {"-fill", "both", "-expand", 1});
  const std::string turn = kit_.make("ttk::frame", views, {"-style", "Panel.TFrame"});
  const std::string whole = kit_.make("ttk::frame", views, {"-style", "Panel.TFrame"});
  ip_.call({views, "add", turn, "-text", "めくり"});
  ip_.call({views, "add", whole, "-text", "全体"});
  preview_.build(turn);
  player_.build(whole);
}

// ---- wiring ----

form::Form App::form() const {
  form::Form f;
  settings_.read(f);
  f.page_sfx = page_sounds_.sounds();
  return f;
}

form::Selected App::selected() { return sources_.selected(form(), config_.find_ffmpeg); }

void App::sync() {
  const form::Form f = form();
  for (const form::Rule& r : form::sync(f)) {
    const std::string& w = kit_.names[r.widget];
    if (r.widget == form::Widget::VoiceTab) {
      // A hidden tab comes back in its place.
      ip_.call({notebook_, r.state == form::WidgetState::Shown ? "add" : "hide", w});
      continue;
    }
    switch (r.state) {
      case form::WidgetState::Enabled:
      case form::WidgetState::Disabled:
        set_enabled(ip_, kit_.controls, w, r.state == form::WidgetState::Enabled);
        break;
      case form::WidgetState::Shown:
        if (ip_.call({"winfo", "manager", w}).empty()) ip_.call({"pack", w, "-fill", "x"});
        break;
      case form::WidgetState::Hidden:
        ip_.call({"pack", "forget", w});
        break;
    }
  }
  settings_.show_narration_line(f);
}

void App::changed() {
  sync();
  runner_.inputs_changed();
  ip_.cancel(refresh_timer_);
  refresh_timer_ = ip_.after(form::REFRESH_DELAY_MS, [this] {
    refresh_timer_ = 0;
    refresh();
  });
}

void App::refresh() {
  ip_.cancel(refresh_timer_);
  refresh_timer_ = 0;
  const form::Summary s = sources_.refresh(form());
  // Sounds made for the pages of one folder are asked about when another folder's pages come.
  if (const auto& scan = sources_.last_scan(); scan && !scan->pages.empty()) {
    if (!pages_folder_.empty() && scan->folder != pages_folder_) page_sounds_.folder_changed();
    pages_folder_ = scan->folder;
  }
  switch (s.state) {
    case form::Summary::State::NoSource:
      preview_.clear();
      player_.clear();
      return;
    case form::Summary::State::Invalid:
      preview_.mark_stale();
      player_.mark_stale();
      return;
    case form::Summary::State::Ready:
      break;
  }
  settings_.show_glyph_warning(s.glyph);
  page_sounds_.fill(s.chosen);
  preview_.show(s);
  player_.show(s);
}

// ---- the settings file and closing ----

void App::load_settings() {
  if (auto sounds = settings_.load()) page_sounds_.set_sounds(std::move(*sounds));
  if (!settings_.load_notice().empty()) runner_.show_status(settings_.load_notice());
}

void App::save_settings() { settings_.save(page_sounds_.sounds()); }

void App::on_close() {
  if (closed_) return;
  if (!runner_.may_close()) return;
  save_settings();
  ip_.cancel(refresh_timer_);
  refresh_timer_ = 0;
  ip_.cancel(fit_timer_);
  fit_timer_ = 0;
  preview_.cancel_timers();
  player_.close();
  closed_ = true;
  runner_.close();
  ip_.try_call({"destroy", root_});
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
    channel = app.channel();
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
