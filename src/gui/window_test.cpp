// The real window under a private X server, driven through its interpreter.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "base/files.h"
#include "gui/app.h"
#include "gui/scrolling.h"
#include "gui/window_testing.h"

namespace gui {
namespace {

namespace fs = std::filesystem;
using testing::click;
using testing::hover;
using testing::pump;

// The X servers of the whole program: a Full HD screen (DISPLAY) and a small one.
testing::Xvfb* g_x = nullptr;
testing::Xvfb* g_small = nullptr;
class XEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_x = new testing::Xvfb(1920, 1080);
    g_small = new testing::Xvfb(1024, 768);
    ::setenv("DISPLAY", g_x->display().c_str(), 1);
  }
  void TearDown() override {
    delete g_small;
    delete g_x;
  }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new XEnvironment);

AppConfig config_at(const fs::path& settings) {
  AppConfig c;
  c.settings_file = settings;
  return c;
}

// A window with its settings file in a fresh folder.
struct Window {
  base::TempDir dir;
  std::unique_ptr<tk::Interp> ip = std::make_unique<tk::Interp>();
  fs::path settings = dir.path() / "vemi_drak_gui.json";
  std::unique_ptr<App> app;

  Window() { open(); }
  void open() {
    app = std::make_unique<App>(*ip, config_at(settings));
    pump(*ip, 60);
  }
  // Closes as the window manager would, then opens a new window on the same settings file.
  void reopen(const std::function<void()>& between = {}) {
    app->on_close();
    app.reset();
    ip.reset();
    if (between) between();
    ip = std::make_unique<tk::Interp>();
    open();
  }
  std::string get(const std::string& key) { return ip->get(app->var(key)); }
  void set(const std::string& key, const std::string& value) { ip->set(app->var(key), value); }
  std::string text(const std::string& w) { return ip->call({w, "cget", "-text"}); }
  bool disabled(const std::string& w) { return ip->call({w, "instate", "disabled"}) == "1"; }
  int geo(const char* what, const std::string& w) {
    return std::stoi(ip->call({"winfo", what, w}));
  }
};

// The knob's left edge of a switch: 3 when off, W − H + 3 when on.
int knob_x(tk::Interp& ip, const std::string& canvas) {
  const auto items = ip.call_list({canvas, "find", "all"});
  return static_cast<int>(std::stod(ip.call_list({canvas, "coords", items.back()})[0]));
}

std::string knob_fill(tk::Interp& ip, const std::string& canvas) {
  const auto items = ip.call_list({canvas, "find", "all"});
  return ip.call({canvas, "itemcget", items.back(), "-fill"});
}

// The label next to the switch knob in a switch row.
std::string switch_label(tk::Interp& ip, const std::string& row) {
  return ip.call_list({"winfo", "children", row}).at(1);
}

TEST(Window, FirstStartShowsTheDefaults) {
  Window w;
  for (const FormField& f : form_fields()) EXPECT_EQ(w.get(f.key), f.default_value) << f.key;
  EXPECT_EQ(w.ip->call({"wm", "title", "."}), "ヴェルトラ");
  EXPECT_EQ(w.text(w.app->lbl_status), "待機中");
  EXPECT_EQ(w.text(w.app->btn_run), "🎬 動画を作る");
  EXPECT_TRUE(w.disabled(w.app->btn_stop));
  EXPECT_TRUE(w.disabled(w.app->btn_open));
  EXPECT_EQ(w.app->card_text(w.app->t_intro), "");
  // The emoji of the tab titles come from the colour emoji font.
  EXPECT_EQ(w.ip->call({"font", "actual", w.app->fonts.base, "-family", "--", "📁"}),
            "Noto Color Emoji");
  EXPECT_EQ(w.app->fonts.family, "Noto Sans CJK JP");
  EXPECT_EQ(w.ip->call({"font", "actual", w.app->fonts.title, "-size"}), "18");
}

TEST(Window, GeometryOnAFullHdScreen) {
  Window w;
  EXPECT_EQ(w.ip->call({"wm", "geometry", "."}), "1240x800+340+100");
  EXPECT_EQ(w.ip->call({"wm", "minsize", "."}), "1200 780");
}

TEST(Window, GeometryOnASmallScreen) {
  // A screen smaller than the window: placed at x 0 and y 30.
  ::setenv("DISPLAY", g_small->display().c_str(), 1);
  {
    tk::Interp ip;
    base::TempDir dir;
    App app(ip, config_at(dir.path() / "s.json"));
    pump(ip, 50);
    EXPECT_EQ(ip.call({"winfo", "screenwidth", "."}), "1024");
    EXPECT_EQ(ip.call({"wm", "geometry", "."}), "1240x800+0+30");
  }
  ::setenv("DISPLAY", g_x->display().c_str(), 1);
}

TEST(Window, MinimumSizeKeepsFooterAndPlayRowVisible) {
  Window w;
  w.ip->call({"wm", "geometry", ".", "1200x780"});
  pump(*w.ip, 100);
  const int bottom = w.geo("rooty", ".") + 780;
  const int right = w.geo("rootx", ".") + 1200;
  for (const std::string& wid : {w.app->btn_run, w.app->btn_stop, w.app->btn_open, w.app->bar,
                                 w.app->lbl_status, w.app->btn_play, w.app->sc_t}) {
    EXPECT_EQ(w.ip->call({"winfo", "viewable", wid}), "1") << wid;
    EXPECT_LE(w.geo("rooty", wid) + w.geo("height", wid), bottom) << wid;
    EXPECT_LE(w.geo("rootx", wid) + w.geo("width", wid), right) << wid;
    EXPECT_GT(w.geo("height", wid), 5) << wid;
  }
}

TEST(Window, SettingsSurviveAReopen) {
  Window w;
  w.set("folder", "[exec touch /tmp/vk_injected] $y {");
  w.set("count", "12");
  w.set("sel", "count");
  w.set("use_pdf", "1");
  w.set("human", "1.5");
  w.set("size", "正方形 1080×1080");
  w.set("out", "/tmp/chosen.mp4");
  w.app->set_card_text(w.app->t_intro, "一行目\n二行目 📁");
  w.app->set_card_text(w.app->t_outro, "つづく");
  w.app->page_sfx["P002"] = {"/s/p2.mp3", 60, false};
  w.reopen();

  EXPECT_EQ(w.get("folder"), "[exec touch /tmp/vk_injected] $y {");
  EXPECT_FALSE(fs::exists("/tmp/vk_injected"));
  EXPECT_EQ(w.get("count"), "12");
  EXPECT_EQ(w.get("sel"), "count");
  EXPECT_EQ(w.get("use_pdf"), "1");
  EXPECT_EQ(w.get("human"), "1.5");
  EXPECT_EQ(w.get("size"), "正方形 1080×1080");
  EXPECT_EQ(w.get("out"), "") << "the output path is never remembered";
  EXPECT_EQ(w.app->card_text(w.app->t_intro), "一行目\n二行目 📁");
  EXPECT_EQ(w.app->card_text(w.app->t_outro), "つづく");
  ASSERT_EQ(w.app->page_sfx.count("P002"), 1u);
  EXPECT_EQ(w.app->page_sfx.at("P002").sfx_vol, 60);
  const std::string bytes = base::read_file(w.settings);
  EXPECT_NE(bytes.find("\"intro_text\": \"一行目\\n二行目 📁\""), std::string::npos) << bytes;
}

TEST(Window, ABadStoredChoiceKeepsItsDefaultOnly) {
  Window w;
  w.reopen([&] {
    base::write_file_atomic(w.settings, R"({"sel": "random", "count": "9", "bg": "黒"})");
  });
  EXPECT_EQ(w.get("sel"), "all");
  EXPECT_EQ(w.get("count"), "9");
  EXPECT_EQ(w.get("bg"), "黒");
}

TEST(Window, ClosingSavesCancelsTimersAndEndsTheLoop) {
  Window w;
  w.set("count", "44");
  w.app->changed();
  ASSERT_TRUE(w.ip->pending(w.app->poll_id));
  ASSERT_TRUE(w.ip->pending(w.app->after_id));
  const uint64_t poll = w.app->poll_id, refresh = w.app->after_id;
  w.app->on_close();
  EXPECT_FALSE(w.ip->pending(poll));
  EXPECT_FALSE(w.ip->pending(refresh));
  EXPECT_FALSE(w.ip->has_main_window());
  w.ip->main_loop();  // returns at once
  EXPECT_NE(base::read_file(w.settings).find("\"count\": \"44\""), std::string::npos);
}

TEST(Window, ClosingDuringABuildAsksFirst) {
  Window w;
  // Dialogs are Tcl procedures: this one records its question and answers "no".
  w.ip->eval(R"(proc tk_messageBox {args} { set ::asked $args; return no })");
  w.app->channel->building = true;
  w.set("count", "55");
  w.app->on_close();
  EXPECT_TRUE(w.ip->has_main_window());
  EXPECT_FALSE(w.app->channel->cancel);
  EXPECT_FALSE(fs::exists(w.settings));
  const std::string asked = w.ip->get("::asked");
  EXPECT_NE(asked.find("動画を作っている途中です。中止して終了しますか？"), std::string::npos);
  EXPECT_NE(asked.find("終了"), std::string::npos);

  w.ip->eval(R"(proc tk_messageBox {args} { return yes })");
  w.app->on_close();
  EXPECT_TRUE(w.app->channel->cancel);
  EXPECT_FALSE(w.ip->has_main_window());
  EXPECT_TRUE(fs::exists(w.settings));
  w.app->channel->building = false;
}

TEST(Window, DialogsSpeakJapanese) {
  Window w;
  EXPECT_EQ(w.ip->call({"namespace", "eval", "::tk", "::msgcat::mc &Yes"}), "はい(&Y)");
  EXPECT_EQ(w.ip->call({"namespace", "eval", "::tk", "::msgcat::mc &Cancel"}), "キャンセル");
}

TEST(Window, DropDownListsAreDark) {
  Window w;
  const std::string pd = w.ip->call({"ttk::combobox::PopdownWindow", w.app->cmb_font});
  const std::string list = pd + ".f.l";
  EXPECT_EQ(w.ip->call({list, "cget", "-background"}), FIELD);
  EXPECT_EQ(w.ip->call({list, "cget", "-foreground"}), TEXT);
  EXPECT_EQ(w.ip->call({list, "cget", "-selectbackground"}), ACCENT);
  // The theme's field colours as clam reads them (not the light defaults of its classes).
  EXPECT_EQ(w.ip->call({"ttk::style", "lookup", "TCheckbutton", "-indicatorbackground"}), FIELD);
  EXPECT_EQ(w.ip->call({"ttk::style", "lookup", "TEntry", "-fieldbackground"}), FIELD);
  EXPECT_EQ(w.ip->call({"ttk::style", "lookup", "Treeview", "-background"}), FIELD);
}

TEST(Window, BackgroundErrorsGoToStandardError) {
  Window w;
  w.ip->eval("after 0 {error boom}");
  pump(*w.ip, 50);
  EXPECT_EQ(w.ip->call({"winfo", "exists", ".bgerrorDialog"}), "0");
}

TEST(Window, TextReadBackIsValidUtf8) {
  Window w;
  w.ip->set("::vk_t", "a📁b");
  // After a Unicode operation Tcl 8.6 holds the emoji as a surrogate pair.
  EXPECT_EQ(w.ip->call({"string", "range", w.ip->get("::vk_t"), 0, "end"}), "a📁b");
  EXPECT_EQ(w.ip->eval("string map {a A} $::vk_t"), "A📁b");
}

TEST(Window, ToggleClicksDisabledClicksAndRedraws) {
  Window w;
  App& a = *w.app;
  tk::Interp& ip = *w.ip;
  // The "use_pdf" switch is the first knob of the PDF switch row (after box_dir).
  const auto rows = ip.call_list({"winfo", "children", a.tab_frames[0]});
  std::string pdf_row;
  for (size_t i = 0; i + 1 < rows.size(); ++i)
    if (rows[i + 1] == a.box_pdf) pdf_row = rows[i];
  ASSERT_FALSE(pdf_row.empty());
  const std::string knob = ip.call_list({"winfo", "children", pdf_row})[0];
  ASSERT_NE(a.controls.toggle(knob), nullptr);
  ip.call({a.nb, "select", 0});
  pump(ip, 30);

  EXPECT_EQ(knob_x(ip, knob), 3);
  click(ip, knob);
  EXPECT_EQ(w.get("use_pdf"), "1");
  EXPECT_EQ(knob_x(ip, knob), Toggle::W - Toggle::H + 3);
  EXPECT_FALSE(w.disabled(ip.call_list({"winfo", "children", a.box_pdf})[1])) << "sync ran";

  // Written elsewhere: the knob follows.
  w.set("use_pdf", "0");
  EXPECT_EQ(knob_x(ip, knob), 3);

  // Disabled: clicks are ignored, the look dims; the label still flips it.
  set_enabled(ip, a.controls, pdf_row, false);
  EXPECT_EQ(knob_fill(ip, knob), KNOB_DISABLED);
  click(ip, knob);
  EXPECT_EQ(w.get("use_pdf"), "0");
  click(ip, switch_label(ip, pdf_row));
  EXPECT_EQ(w.get("use_pdf"), "1");
  EXPECT_EQ(knob_x(ip, knob), Toggle::W - Toggle::H + 3);
  set_enabled(ip, a.controls, pdf_row, true);
  EXPECT_EQ(knob_fill(ip, knob), "white");
  click(ip, switch_label(ip, pdf_row));
  EXPECT_EQ(w.get("use_pdf"), "0");
}

TEST(Window, KeepFirstLabelDoesNothing) {
  Window w;
  App& a = *w.app;
  tk::Interp& ip = *w.ip;
  w.set("sel", "count");
  w.set("start", "random");
  a.sync();
  const std::string r = ip.call_list({"winfo", "children", a.rnd_box})[0];
  const auto kids = ip.call_list({"winfo", "children", r});
  ASSERT_NE(a.controls.toggle(kids[0]), nullptr);
  EXPECT_EQ(w.text(kids[1]), "  先頭ページは必ず入れる");
  click(ip, kids[1]);
  EXPECT_EQ(w.get("keep_first"), "1");
  click(ip, kids[0]);
  EXPECT_EQ(w.get("keep_first"), "0");
}

TEST(Window, SliderPressDragDisabledAndRedraw) {
  Window w;
  App& a = *w.app;
  tk::Interp& ip = *w.ip;
  Slider* s = a.controls.slider(a.sc_t);
  ASSERT_NE(s, nullptr);
  pump(ip, 50);
  const int width = w.geo("width", a.sc_t);
  ASSERT_GT(width, 100);
  const auto value = [&] { return std::stod(ip.get(a.t_var)); };

  click(ip, a.sc_t, Slider::PAD + (width - 2 * Slider::PAD) / 4, 12);
  EXPECT_NEAR(value(), 0.25, 0.01);
  // Dragging past either end stops at the bounds.
  ip.call({"event", "generate", a.sc_t, "<ButtonPress-1>", "-x", 50, "-y", 12});
  ip.call({"event", "generate", a.sc_t, "<B1-Motion>", "-x", width + 200, "-y", 12, "-state", 256});
  EXPECT_DOUBLE_EQ(value(), 1.0);
  ip.call({"event", "generate", a.sc_t, "<B1-Motion>", "-x", -300, "-y", 12, "-state", 256});
  EXPECT_DOUBLE_EQ(value(), 0.0);
  ip.call({"event", "generate", a.sc_t, "<ButtonRelease-1>", "-x", -300, "-y", 12});

  // A value outside the range draws the knob at the nearer end; other writes move it.
  ip.set(a.t_var, 7.0);
  EXPECT_DOUBLE_EQ(s->knob_x(), width - Slider::PAD);
  ip.set(a.t_var, 0.5);
  const auto items = ip.call_list({a.sc_t, "find", "all"});
  const auto coords = ip.call_list({a.sc_t, "coords", items.back()});
  EXPECT_NEAR(std::stod(coords[0]) + 8, Slider::PAD + (width - 2 * Slider::PAD) * 0.5, 0.6);

  s->set_enabled(false);
  click(ip, a.sc_t, 20, 12);
  EXPECT_DOUBLE_EQ(value(), 0.5);
  EXPECT_EQ(ip.call({a.sc_t, "cget", "-cursor"}), "arrow");
}

TEST(Window, DisabledGroupDimsAndComesBack) {
  Window w;
  App& a = *w.app;
  tk::Interp& ip = *w.ip;
  w.set("intro_on", "1");
  a.sync();
  set_enabled(ip, a.controls, a.intro_box, false);
  EXPECT_EQ(ip.call({a.t_intro, "cget", "-state"}), "disabled");
  EXPECT_EQ(ip.call({a.t_intro, "cget", "-foreground"}), DIM);
  set_enabled(ip, a.controls, a.intro_box, true);
  EXPECT_EQ(ip.call({a.t_intro, "cget", "-state"}), "normal");
  EXPECT_EQ(ip.call({a.t_intro, "cget", "-foreground"}), TEXT);
}

TEST(Window, NarrationTabAppearsWithTheAdvancedSwitch) {
  Window w;
  App& a = *w.app;
  tk::Interp& ip = *w.ip;
  EXPECT_EQ(ip.call({a.nb, "tab", a.voice_tab_id, "-state"}), "hidden");
  w.set("adv_on", "1");
  a.sync();
  EXPECT_EQ(ip.call({a.nb, "tab", a.voice_tab_id, "-state"}), "normal");
  const auto tabs = ip.call_list({a.nb, "tabs"});
  ASSERT_EQ(tabs.size(), 7u);
  EXPECT_EQ(ip.call({a.nb, "tab", tabs[4], "-text"}), "🔊 音");
  EXPECT_EQ(tabs[5], a.voice_tab_id);
  EXPECT_EQ(ip.call({a.nb, "tab", tabs[6], "-text"}), "⚙ 出力");
}

TEST(Window, TypingInCardFieldsAsksForARefresh) {
  Window w;
  App& a = *w.app;
  tk::Interp& ip = *w.ip;
  ip.call({a.nb, "select", 2});
  pump(ip, 300);  // the start-up refresh has run
  ASSERT_FALSE(ip.pending(a.after_id));
  // Keys go to the focus, as they would from the keyboard.
  ip.call({"focus", "-force", a.t_intro});
  ip.update();
  ip.call({"event", "generate", a.t_intro, "<KeyRelease>", "-keysym", "a"});
  EXPECT_TRUE(ip.pending(a.after_id));
  pump(ip, 300);
  EXPECT_FALSE(ip.pending(a.after_id));
  const std::string url_entry = ip.call_list(
      {"winfo", "children", ip.call_list({"winfo", "children", a.card_text_box["outro"]})[0]})[1];
  EXPECT_EQ(ip.call({url_entry, "cget", "-textvariable"}), a.var("outro_url"));
  ip.call({"focus", "-force", url_entry});
  ip.update();
  ip.call({"event", "generate", url_entry, "<KeyRelease>", "-keysym", "a"});
  EXPECT_TRUE(ip.pending(a.after_id));
}

TEST(Window, CardKindSwapsTextFieldAndPicker) {
  Window w;
  App& a = *w.app;
  tk::Interp& ip = *w.ip;
  a.set_card_text(a.t_intro, "題名");
  const auto shown = [&](const std::string& box) {
    return ip.call({"winfo", "manager", box}) == "pack";
  };
  EXPECT_TRUE(shown(a.card_text_box["intro"]));
  EXPECT_FALSE(shown(a.card_file_box["intro"]));
  w.set("intro_kind", "video");
  a.sync();
  EXPECT_FALSE(shown(a.card_text_box["intro"]));
  EXPECT_TRUE(shown(a.card_file_box["intro"]));
  w.set("intro_kind", "text");
  a.sync();
  EXPECT_TRUE(shown(a.card_text_box["intro"]));
  EXPECT_EQ(a.card_text(a.t_intro), "題名");
}

// A tab made taller than the window, a list that can scroll and one that cannot.
struct ScrollFixture {
  Window w;
  std::string canvas, inner, long_list, short_list;
  ScrollFixture() {
    App& a = *w.app;
    tk::Interp& ip = *w.ip;
    ip.call({a.nb, "select", 0});
    canvas = a.tab_canvases[0];
    inner = a.tab_frames[0];
    long_list = inner + ".longlist";
    short_list = inner + ".shortlist";
    ip.call({"listbox", long_list, "-height", 3});
    ip.call({"listbox", short_list, "-height", 5});
    for (int i = 0; i < 40; ++i) ip.call({long_list, "insert", "end", "行 " + std::to_string(i)});
    ip.call({short_list, "insert", "end", "一", "二"});
    ip.call({"pack", long_list, short_list, "-anchor", "w"});
    ip.call({"pack", ip.call({"frame", inner + ".tall", "-height", 1500, "-background", PANEL})});
    pump(ip, 100);
  }
  double top(const std::string& w_) { return std::stod(w.ip->call_list({w_, "yview"})[0]); }
};

TEST(Window, TallTabScrollsWithBarAndWheel) {
  ScrollFixture f;
  tk::Interp& ip = *f.w.ip;
  ASSERT_EQ(f.top(f.canvas), 0.0);

  // The scroll bar: a click in its trough below the slider pages down.
  const std::string bar =
      ip.call_list({"winfo", "children", ip.call({"winfo", "parent", f.canvas})})[1];
  ASSERT_EQ(ip.call({"winfo", "class", bar}), "TScrollbar");
  click(ip, bar, 5, f.w.geo("height", bar) - 30);
  EXPECT_GT(f.top(f.canvas), 0.0);
  ip.call({f.canvas, "yview", "moveto", 0});

  // The X11 wheel (button 5 = down, 4 = up) and <MouseWheel> over the panel.
  hover(ip, f.canvas);
  const auto under = [&] {
    const int x = f.w.geo("rootx", f.canvas) + f.w.geo("width", f.canvas) / 2;
    const int y = f.w.geo("rooty", f.canvas) + f.w.geo("height", f.canvas) / 2;
    return ip.call({"winfo", "containing", x, y});
  };
  ip.call({"event", "generate", under(), "<Button-5>"});
  const double after_down = f.top(f.canvas);
  EXPECT_GT(after_down, 0.0);
  ip.call({"event", "generate", under(), "<MouseWheel>", "-delta", -120});
  EXPECT_GT(f.top(f.canvas), after_down);
  ip.call({"event", "generate", under(), "<Button-4>"});
  ip.call({"event", "generate", under(), "<MouseWheel>", "-delta", 120});
  EXPECT_DOUBLE_EQ(f.top(f.canvas), 0.0);

  // Leaving the panel removes the application-wide wheel.
  hover(ip, f.w.app->lbl_prev);
  ip.call({"event", "generate", f.w.app->lbl_prev, "<Button-5>"});
  EXPECT_DOUBLE_EQ(f.top(f.canvas), 0.0);
  EXPECT_EQ(ip.call({"bind", "all", "<Button-5>"}), "");
}

TEST(Window, AListThatCanScrollTakesTheWheel) {
  ScrollFixture f;
  tk::Interp& ip = *f.w.ip;
  hover(ip, f.long_list);
  ip.call({"event", "generate", f.long_list, "<Button-5>"});
  EXPECT_GT(f.top(f.long_list), 0.0);
  EXPECT_DOUBLE_EQ(f.top(f.canvas), 0.0) << "the list stopped the event";
  ip.call({"event", "generate", f.long_list, "<MouseWheel>", "-delta", 120});
  EXPECT_DOUBLE_EQ(f.top(f.long_list), 0.0);

  // A list with everything in view lets the panel scroll.
  hover(ip, f.short_list);
  ip.call({"event", "generate", f.short_list, "<Button-5>"});
  EXPECT_GT(f.top(f.canvas), 0.0);
}

TEST(Window, PanelThatFitsDoesNotScroll) {
  Window w;
  tk::Interp& ip = *w.ip;
  ip.call({w.app->nb, "select", 3});
  pump(ip, 50);
  const std::string inner = w.app->tab_frames[3];
  hover(ip, inner);
  ip.call({"event", "generate", inner, "<Button-5>"});
  EXPECT_DOUBLE_EQ(std::stod(ip.call_list({w.app->tab_canvases[3], "yview"})[0]), 0.0);
  EXPECT_FALSE(scrolling::has_touchpad_event(ip));
  EXPECT_EQ(scrolling::precise_deltas(ip, "120"), std::make_pair(0, 0));
}

TEST(Window, VerticalTextWarningWhenUnavailable) {
  base::TempDir dir;
  tk::Interp ip;
  AppConfig config = config_at(dir.path() / "s.json");
  config.can_vertical = false;
  App a(ip, config);
  ASSERT_FALSE(a.lbl_vert_warn.empty());
  EXPECT_EQ(ip.call({a.lbl_vert_warn, "cget", "-text"}),
            "　縦書きの部品（FreeType）が見つかりません");
  EXPECT_EQ(ip.call({"winfo", "parent", a.lbl_vert_warn}), ip.call({"winfo", "parent", a.rb_vert}));
  ip.set(a.var("intro_on"), "1");
  a.sync();
  EXPECT_EQ(ip.call({a.rb_vert, "instate", "disabled"}), "1");
  EXPECT_EQ(ip.call({a.e_csize, "instate", "disabled"}), "1");
  ip.set(a.var("card_size_mode"), "manual");
  a.sync();
  EXPECT_EQ(ip.call({a.rb_vert, "instate", "disabled"}), "1") << "stays disabled";
  EXPECT_EQ(ip.call({a.e_csize, "instate", "disabled"}), "0");
}

TEST(Window, SpinArrowsStopAtTheBoundsTypedTextStays) {
  Window w;
  tk::Interp& ip = *w.ip;
  w.set("sel", "count");
  w.app->sync();
  w.set("count", "999");
  ip.call({"ttk::spinbox::Spin", w.app->e_count, 1});
  EXPECT_EQ(w.get("count"), "999");
  w.set("count", "1");
  ip.call({"ttk::spinbox::Spin", w.app->e_count, -1});
  EXPECT_EQ(w.get("count"), "1");
  ip.call({"ttk::spinbox::Spin", w.app->e_count, 1});
  EXPECT_EQ(w.get("count"), "2");
  ip.call({w.app->e_count, "set", "5000"});
  EXPECT_EQ(w.get("count"), "5000");
}

TEST(TkLayer, WordsAreDataAndExceptionsStayOnTheCppSide) {
  Window w;
  tk::Interp& ip = *w.ip;
  const std::string nasty = "[exec touch /tmp/vk_injected2] $y {brace \\ \"q\" ; 日本 📁";
  std::vector<std::string> got;
  const std::string cb = ip.callback([&](const tk::Args& a) { got = a; });
  ip.call({"ttk::button", ".nasty", "-text", nasty, "-command", tk::list({cb, nasty, "2"})});
  EXPECT_EQ(ip.call({".nasty", "cget", "-text"}), nasty);
  ip.call({".nasty", "invoke"});
  EXPECT_EQ(got, (std::vector<std::string>{nasty, "2"}));
  EXPECT_FALSE(fs::exists("/tmp/vk_injected2"));

  const std::string thrower =
      ip.callback([](const tk::Args&) { throw std::runtime_error("だめ"); });
  try {
    ip.call({thrower});
    ADD_FAILURE() << "no error";
  } catch (const tk::TclError& e) {
    EXPECT_STREQ(e.what(), "だめ");
  }
  // In a trace and in a timer the failure is reported, and the window goes on.
  ip.on_write("::vk_traced", [] { throw std::runtime_error("trace"); });
  ip.set("::vk_traced", 1);
  ip.after(0, [] { throw std::runtime_error("timer"); });
  pump(ip, 20);
  EXPECT_TRUE(ip.has_main_window());
}

TEST(Window, Screenshots) {
  Window w;
  App& a = *w.app;
  tk::Interp& ip = *w.ip;
  const fs::path out = fs::path(VEMIDRAK_BUILD_DIR) / "screenshots";
  fs::create_directories(out);
  ASSERT_TRUE(testing::screenshot(ip, (out / "window_default.png").string()));
  w.set("adv_on", "1");
  w.set("intro_on", "1");
  w.set("use_pdf", "1");
  a.set_card_text(a.t_intro, "ヴェルトラ\n第一話 🎬");
  a.sync();
  const auto tabs = ip.call_list({a.nb, "tabs"});
  ASSERT_EQ(tabs.size(), 7u);
  for (size_t i = 0; i < tabs.size(); ++i) {
    ip.call({a.nb, "select", tabs[i]});
    pump(ip, 80);
    const fs::path png = out / ("tab" + std::to_string(i + 1) + ".png");
    ASSERT_TRUE(testing::screenshot(ip, png.string()));
    EXPECT_GT(fs::file_size(png), 10000u) << png;
  }
}

}  // namespace
}  // namespace gui
