// The real window under a private X server, driven through its interpreter.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "base/error.h"
#include "base/files.h"
#include "form/settings.h"
#include "gui/app.h"
#include "gui/scrolling.h"
#include "gui/window_testing.h"
#include "tests/support/env.h"
#include "tests/support/media.h"

namespace gui {
namespace {

namespace fs = std::filesystem;
using testing::click;
using testing::hover;
using testing::pump;
using W = form::Widget;

// The X servers of the whole program: a Full HD screen (DISPLAY) and a small one.
testing::Xvfb* g_x = nullptr;
testing::Xvfb* g_small = nullptr;
// Starts both servers once for the whole test program, before any test runs, and stops them after
// the last one. Every interpreter is destroyed before TearDown, which is the order Xvfb needs.
class XEnvironment : public ::testing::Environment {
 public:
  // DISPLAY is pointed at the Full HD server, so each Interp built later opens there unless a test
  // switches the variable first.
  void SetUp() override {
    g_x = new testing::Xvfb(1920, 1080);
    g_small = new testing::Xvfb(1024, 768);
    testing_support::set_env("DISPLAY", g_x->display().c_str());
  }
  // Deletion runs in the reverse order of creation. Each destructor sends SIGTERM and waits for
  // its server process.
  void TearDown() override {
    delete g_small;
    delete g_x;
  }
};
// Registered during static initialisation so gtest runs SetUp before the first test. gtest takes
// ownership of the environment object; g_env is only kept so the registration has somewhere to
// happen.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new XEnvironment);

// A default AppConfig with only the settings file set, for tests that build their own App and
// Interp on another display.
AppConfig config_at(const fs::path& settings) {
  AppConfig c;
  c.settings_file = settings;
  return c;
}

// A window with its settings file in a fresh folder.
struct Window : testing::Driving {
  // Members are initialised in declaration order, so dir must come before settings, which is built
  // from its path.
  base::TempDir dir;
  // Held by pointer so reopen can destroy the interpreter and create a new one while the fixture
  // lives on.
  std::unique_ptr<tk::Interp> ip = std::make_unique<tk::Interp>();
  fs::path settings = dir.path() / "vemi_drak_gui.json";
  AppConfig config;
  // Declared last so it is destroyed first, before the interpreter it was built on.
  std::unique_ptr<App> app;

  // The given config is kept, but open always overwrites its settings_file with this fixture's
  // file.
  explicit Window(AppConfig c = {}) : config(std::move(c)) { open(); }
  // Runs on each open: the settings path is forced so a reopened window reads what the closed one
  // saved. The 60 ms pump lets start-up events and idle callbacks run before the test looks.
  void open() {
    config.settings_file = settings;
    app = std::make_unique<App>(*ip, config);
    pump(*ip, 60);
  }
  // Closes as the window manager would, then opens a new window on the same settings file.
  void reopen(const std::function<void()>& between = {}) {
    // on_close saves settings and cancels timers. The App is then dropped before the interpreter
    // it uses, and only then is `between` run, with no window or interpreter alive (for example,
    // to rewrite the settings file).
    app->on_close();
    app.reset();
    ip.reset();
    if (between) between();
    ip = std::make_unique<tk::Interp>();
    open();
  }
  // A folder of n pages P001.jpg … chosen as the window's source, summary done.
  fs::path pages(int n) {
    // Repeated calls reuse dir/pages; create_directories accepts an existing folder. Each page is
    // written at 120×168.
    const fs::path f = dir.path() / "pages";
    fs::create_directories(f);
    testing_support::write_pages(f, n, 120, 168);
    set("folder", f.string());
    pump(*ip, 350);
    return f;
  }

 protected:
  // Both hooks dereference the current pointers, so the Driving helpers follow a reopen to the new
  // interpreter and App.
  tk::Interp& interp() override { return *ip; }
  const App& window() override { return *app; }
};

// The knob's left edge of a switch: 3 when off, W − H + 3 when on, inside the focus ring's
// margin.
constexpr int KNOB_OFF = Toggle::RING + 3, KNOB_ON = Toggle::RING + Toggle::W - Toggle::H + 3;
// Takes the last item on the canvas, the one drawn last, and returns the first coordinate of its
// coords, truncated to int. For a switch that is the knob's left edge: KNOB_OFF when off, KNOB_ON
// when on.
int knob_x(tk::Interp& ip, const std::string& canvas) {
  const auto items = ip.call_list({canvas, "find", "all"});
  return static_cast<int>(std::stod(ip.call_list({canvas, "coords", items.back()})[0]));
}

// Reads the -fill of the same last canvas item, which shows whether the switch is drawn as
// enabled.
std::string knob_fill(tk::Interp& ip, const std::string& canvas) {
  const auto items = ip.call_list({canvas, "find", "all"});
  return ip.call({canvas, "itemcget", items.back(), "-fill"});
}

// The label next to the switch knob in a switch row.
std::string switch_label(tk::Interp& ip, const std::string& row) {
  // A row's second child; at(1) throws if the row has fewer than two children.
  return ip.call_list({"winfo", "children", row}).at(1);
}

TEST(Window, FirstStartShowsTheDefaults) {
  Window w;
  // Every form field's variable must start out holding that field's default text.
  for (const form::Field& f : form::fields())
    EXPECT_EQ(w.get(f.key), form::default_text(f)) << f.key;
  EXPECT_EQ(w.ip->call({"wm", "title", "."}), "ヴェルトラ");
  EXPECT_EQ(w.text(Name::Status), "待機中");
  EXPECT_EQ(w.text(Name::RunButton), "🎬 動画を作る");
  // With no build running and nothing made, the stop and open buttons start disabled.
  EXPECT_TRUE(w.disabled(Name::StopButton));
  EXPECT_TRUE(w.disabled(Name::OpenButton));
  EXPECT_EQ(w.field_text(Name::IntroText), "");
  // The emoji of the tab titles come from the colour emoji font.
  const std::string base = w.ip->call({w.path(Name::IntroText), "cget", "-font"});
  // With "--" and a character, font actual reports the family Tk uses for that character, here the
  // emoji font.
  EXPECT_EQ(w.ip->call({"font", "actual", base, "-family", "--", "📁"}), "Noto Color Emoji");
  EXPECT_EQ(w.ip->call({"font", "actual", base, "-family"}), "Noto Sans CJK JP");
  const std::string title = w.ip->call({"ttk::style", "lookup", "Head.TLabel", "-font"});
  EXPECT_EQ(w.ip->call({"font", "actual", title, "-size"}), "18");
}

TEST(Window, GeometryOnAFullHdScreen) {
  Window w;
  // On the 1920×1080 server the 1240-wide window sits centred horizontally: (1920 − 1240) / 2 =
  // 340.
  EXPECT_EQ(w.ip->call({"wm", "geometry", "."}), "1240x800+340+100");
  EXPECT_EQ(w.ip->call({"wm", "minsize", "."}), "1200 780");
}

TEST(Window, GeometryOnASmallScreen) {
  // A screen smaller than the window: the window shrinks to it, below a title bar's room.
  testing_support::set_env("DISPLAY", g_small->display().c_str());
  {
    // Built inside a block so the App and interpreter on the small server are gone before DISPLAY
    // is restored.
    tk::Interp ip;
    base::TempDir dir;
    App app(ip, config_at(dir.path() / "s.json"));
    pump(ip, 50);
    EXPECT_EQ(ip.call({"winfo", "screenwidth", "."}), "1024");
    // The height is the 768-pixel screen less 30 at the top: 768 − 30 = 738, placed at y = 30. The
    // minimum size equals this size.
    EXPECT_EQ(ip.call({"wm", "geometry", "."}), "1024x738+0+30");
    EXPECT_EQ(ip.call({"wm", "minsize", "."}), "1024 738");
  }
  // Reached even when an expectation above fails, because EXPECT does not return early. Later
  // tests then open on the Full HD server again.
  testing_support::set_env("DISPLAY", g_x->display().c_str());
}

TEST(Window, MinimumSizeKeepsFooterAndPlayRowVisible) {
  Window w;
  w.ip->call({"wm", "geometry", ".", "1200x780"});
  pump(*w.ip, 100);
  // The window's outer edges at the minimum size; each widget below must end inside them, be
  // viewable and be taller than 5 pixels.
  const int bottom = w.geo("rooty", ".") + 780;
  const int right = w.geo("rootx", ".") + 1200;
  for (const std::string& wid :
       {w.path(Name::RunButton), w.path(Name::StopButton), w.path(Name::OpenButton),
        w.path(Name::Progress), w.path(Name::Status), w.path(W::PlayButton),
        w.path(W::PositionSlider)}) {
    EXPECT_EQ(w.ip->call({"winfo", "viewable", wid}), "1") << wid;
    EXPECT_LE(w.geo("rooty", wid) + w.geo("height", wid), bottom) << wid;
    EXPECT_LE(w.geo("rootx", wid) + w.geo("width", wid), right) << wid;
    EXPECT_GT(w.geo("height", wid), 5) << wid;
  }
}

TEST(Window, SettingsSurviveAReopen) {
  Window w;
  // A page's sound, given in the editor while a folder of pages is chosen.
  w.pages(3);
  // Row 1 is the second page, so the sound is stored under "P002".
  w.select_row(Name::PageSoundList, 1);
  w.ip->set(vars::SOUND_FILE, "/s/p2.mp3");
  w.ip->set(vars::SOUND_VOLUME, "60");
  w.set("folder", "[exec touch /tmp/vk_injected] $y {");
  w.set("count", "12");
  w.set("sel", "count");
  w.set("use_pdf", "1");
  w.set("human", "1.5");
  w.set("size", "正方形 1080×1080");
  w.set("out", "/tmp/chosen.mp4");
  w.type_text(Name::IntroText, "一行目\n二行目 📁");
  w.type_text(Name::OutroText, "つづく");
  w.reopen();

  EXPECT_EQ(w.get("folder"), "[exec touch /tmp/vk_injected] $y {");
  EXPECT_FALSE(fs::exists("/tmp/vk_injected"));
  EXPECT_EQ(w.get("count"), "12");
  EXPECT_EQ(w.get("sel"), "count");
  EXPECT_EQ(w.get("use_pdf"), "1");
  EXPECT_EQ(w.get("human"), "1.5");
  EXPECT_EQ(w.get("size"), "正方形 1080×1080");
  // The output path is cleared on reopen, while every other value set above comes back.
  EXPECT_EQ(w.get("out"), "") << "the output path is never remembered";
  EXPECT_EQ(w.field_text(Name::IntroText), "一行目\n二行目 📁");
  EXPECT_EQ(w.field_text(Name::OutroText), "つづく");
  const form::Form f = w.app->form();
  ASSERT_EQ(f.page_sfx.count("P002"), 1u);
  EXPECT_EQ(f.page_sfx.at("P002").sfx, "/s/p2.mp3");
  EXPECT_EQ(f.page_sfx.at("P002").sfx_vol, 60);
  EXPECT_FALSE(f.page_sfx.at("P002").sfx_full);
  const std::string bytes = base::read_file(w.settings);
  // The saved JSON escapes the newline as \n but writes the emoji as raw UTF-8.
  EXPECT_NE(bytes.find("\"intro_text\": \"一行目\\n二行目 📁\""), std::string::npos) << bytes;
}

TEST(Window, ABadStoredChoiceKeepsItsDefaultOnly) {
  Window w;
  w.reopen([&] {
    // Written after the old window saved on close and before the new one loads, so the new window
    // reads exactly this text. "random" is not a valid choice for sel, so only that key falls back
    // to its default, "all".
    base::write_file_atomic(w.settings, R"({"sel": "random", "count": "9", "bg": "黒"})");
  });
  EXPECT_EQ(w.get("sel"), "all");
  EXPECT_EQ(w.get("count"), "9");
  EXPECT_EQ(w.get("bg"), "黒");
}

TEST(Window, ClosingSavesCancelsTimersAndEndsTheLoop) {
  Window w;
  w.set("count", "44");
  // A new window has both its poll timer and a pending refresh. on_close must cancel both and
  // destroy the main window, which lets main_loop return at once.
  ASSERT_TRUE(w.app->polling());
  ASSERT_TRUE(w.app->refresh_pending());
  w.app->on_close();
  EXPECT_FALSE(w.app->polling());
  EXPECT_FALSE(w.app->refresh_pending());
  EXPECT_FALSE(w.ip->has_main_window());
  w.ip->main_loop();  // returns at once
  EXPECT_NE(base::read_file(w.settings).find("\"count\": \"44\""), std::string::npos);
}

TEST(Window, ClosingDuringABuildAsksFirst) {
  // A build that runs until it is cancelled.
  AppConfig c;
  // The build function from the config only ends when the cancel flag is set. It then throws
  // base::Cancelled, so the build stays running until a close asks for cancellation.
  c.build_video = [](const video::PageList&, const video::Options&, const video::Progress&,
                     const std::atomic<bool>* cancel) -> video::BuildResult {
    while (!*cancel) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    throw base::Cancelled();
  };
  Window w(c);
  w.pages(3);
  w.invoke(Name::RunButton);
  ASSERT_TRUE(w.app->build_running());
  // The channel is kept by shared_ptr so its flags can still be read after the App has handled the
  // close.
  const std::shared_ptr<WorkerChannel> channel = w.app->channel();
  // Dialogs are Tcl procedures: this one records its question and answers "no".
  w.ip->eval(R"(proc tk_messageBox {args} { set ::asked $args; return no })");
  w.set("count", "55");
  w.app->on_close();
  EXPECT_TRUE(w.ip->has_main_window());
  EXPECT_FALSE(channel->cancel);
  EXPECT_TRUE(w.app->build_running());
  EXPECT_EQ(base::read_file(w.settings).find("\"count\": \"55\""), std::string::npos);
  const std::string asked = w.ip->get("::asked");
  EXPECT_NE(asked.find("動画を作っている途中です。中止して終了しますか？"), std::string::npos);
  EXPECT_NE(asked.find("終了"), std::string::npos);

  // Answering "yes" sets the cancel flag, closes the window and saves settings. The worker has
  // finished by the time on_close returns.
  w.ip->eval(R"(proc tk_messageBox {args} { return yes })");
  w.app->on_close();
  EXPECT_TRUE(channel->cancel);
  EXPECT_FALSE(w.ip->has_main_window());
  EXPECT_NE(base::read_file(w.settings).find("\"count\": \"55\""), std::string::npos);
  EXPECT_FALSE(channel->building) << "the build ended on the cancel flag";
}

TEST(Window, DialogsSpeakJapanese) {
  Window w;
  // Tk's own dialog strings are looked up through msgcat in the ::tk namespace and must come back
  // in Japanese.
  EXPECT_EQ(w.ip->call({"namespace", "eval", "::tk", "::msgcat::mc &Yes"}), "はい(&Y)");
  EXPECT_EQ(w.ip->call({"namespace", "eval", "::tk", "::msgcat::mc &Cancel"}), "キャンセル");
}

TEST(Window, DropDownListsAreDark) {
  Window w;
  // PopdownWindow returns the combobox's pop-down toplevel; its listbox lives at .f.l inside it.
  const std::string pd = w.ip->call({"ttk::combobox::PopdownWindow", w.path(Name::FontChooser)});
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
  // A script error in a timer would normally open Tk's background-error dialog. Only the absence
  // of that dialog is checked here.
  w.ip->eval("after 0 {error boom}");
  pump(*w.ip, 50);
  EXPECT_EQ(w.ip->call({"winfo", "exists", ".bgerrorDialog"}), "0");
}

TEST(Window, TextReadBackIsValidUtf8) {
  Window w;
  w.ip->set("::vk_t", "a📁b");
  // After a Unicode operation Tcl 8.6 holds the emoji as a surrogate pair.
  EXPECT_EQ(w.ip->call({"string", "range", w.ip->get("::vk_t"), 0, "end"}), "a📁b");
  // string map is a second Unicode operation whose result must also come back as the same UTF-8.
  EXPECT_EQ(w.ip->eval("string map {a A} $::vk_t"), "A📁b");
}

TEST(Window, ToggleClicksDisabledClicksAndRedraws) {
  Window w;
  tk::Interp& ip = *w.ip;
  // The "use_pdf" switch is the first knob of the PDF switch row (just before the PDF box).
  const auto rows = ip.call_list({"winfo", "children", w.tab_panel(0)});
  std::string pdf_row;
  // The switch row is the panel child just before the PDF box; i + 1 < size keeps rows[i + 1] in
  // range.
  for (size_t i = 0; i + 1 < rows.size(); ++i)
    if (rows[i + 1] == w.path(W::PdfBox)) pdf_row = rows[i];
  ASSERT_FALSE(pdf_row.empty());
  // A switch row's first child is the knob canvas and its second is the label, as switch_label
  // assumes.
  const std::string knob = ip.call_list({"winfo", "children", pdf_row})[0];
  ASSERT_EQ(ip.call({"winfo", "class", knob}), "Canvas");
  w.select_tab(0);
  pump(ip, 30);

  EXPECT_EQ(knob_x(ip, knob), KNOB_OFF);
  // One click flips use_pdf to "1", redraws the knob on the right, and runs the enabling rules,
  // which enable the PDF box's second child.
  click(ip, knob);
  EXPECT_EQ(w.get("use_pdf"), "1");
  EXPECT_EQ(knob_x(ip, knob), KNOB_ON);
  EXPECT_FALSE(w.disabled(ip.call_list({"winfo", "children", w.path(W::PdfBox)})[1])) << "sync ran";

  // Written elsewhere: the knob follows.
  w.set("use_pdf", "0");
  EXPECT_EQ(knob_x(ip, knob), KNOB_OFF);

  // Disabled (the door row, while no narration is chosen): clicks are ignored, the look dims;
  // the label still flips it.
  w.set("adv_on", "1");
  w.select_tab(5);
  pump(ip, 30);
  const std::string door_row = w.path(W::DoorRow);
  const std::string door_knob = ip.call_list({"winfo", "children", door_row})[0];
  EXPECT_EQ(knob_fill(ip, door_knob), KNOB_DISABLED);
  EXPECT_EQ(w.get("voice_doors"), "1");
  // A click on a disabled knob leaves the value alone, but a click on its label still flips it and
  // the knob moves to the off position.
  click(ip, door_knob);
  EXPECT_EQ(w.get("voice_doors"), "1");
  click(ip, switch_label(ip, door_row));
  EXPECT_EQ(w.get("voice_doors"), "0");
  EXPECT_EQ(knob_x(ip, door_knob), KNOB_OFF);
  // Narration chosen: the row is enabled again.
  w.set("voice", "/v/a_timeline.json");
  EXPECT_EQ(knob_fill(ip, door_knob), "white");
  click(ip, switch_label(ip, door_row));
  EXPECT_EQ(w.get("voice_doors"), "1");
  click(ip, door_knob);
  EXPECT_EQ(w.get("voice_doors"), "0");
}

TEST(Window, KeepFirstLabelDoesNothing) {
  Window w;
  tk::Interp& ip = *w.ip;
  w.set("sel", "count");
  w.set("start", "random");
  // With sel "count" and start "random" the RandomBox is shown; its first child is the keep_first
  // switch row.
  const std::string r = ip.call_list({"winfo", "children", w.path(W::RandomBox)})[0];
  const auto kids = ip.call_list({"winfo", "children", r});
  ASSERT_EQ(ip.call({"winfo", "class", kids[0]}), "Canvas");
  EXPECT_EQ(w.text(kids[1]), "  先頭ページは必ず入れる");
  // After a click on the label keep_first holds "1". A click on the knob then turns it to "0".
  click(ip, kids[1]);
  EXPECT_EQ(w.get("keep_first"), "1");
  click(ip, kids[0]);
  EXPECT_EQ(w.get("keep_first"), "0");
}

TEST(Window, SliderPressDragDisabledAndRedraw) {
  Window w;
  tk::Interp& ip = *w.ip;
  const std::string slider = w.path(W::PositionSlider);
  ASSERT_EQ(ip.call({"winfo", "class", slider}), "Canvas");
  pump(ip, 50);
  const int width = w.geo("width", slider);
  ASSERT_GT(width, 100);
  // POSITION holds the slider's value as a fraction from 0 to 1.
  const auto value = [&] { return std::stod(ip.get(vars::POSITION)); };
  const auto knob_centre = [&] {
    const auto items = ip.call_list({slider, "find", "all"});
    // The knob's left edge (first coordinate of the last canvas item) plus 8.
    return std::stod(ip.call_list({slider, "coords", items.back()})[0]) + 8;
  };

  // The track runs from PAD to width − PAD. A click a quarter along it gives 0.25: if width −
  // 2·PAD is 400, x = PAD + 100 and 100 / 400 = 0.25.
  click(ip, slider, Slider::PAD + (width - 2 * Slider::PAD) / 4, 12);
  EXPECT_NEAR(value(), 0.25, 0.01);
  // Dragging past either end stops at the bounds.
  ip.call({"event", "generate", slider, "<ButtonPress-1>", "-x", 50, "-y", 12});
  // -state 256 is X's Button1 mask, so the motion counts as a drag. Positions beyond the canvas
  // clamp the value to 1.0 and 0.0.
  ip.call({"event", "generate", slider, "<B1-Motion>", "-x", width + 200, "-y", 12, "-state", 256});
  EXPECT_DOUBLE_EQ(value(), 1.0);
  ip.call({"event", "generate", slider, "<B1-Motion>", "-x", -300, "-y", 12, "-state", 256});
  EXPECT_DOUBLE_EQ(value(), 0.0);
  ip.call({"event", "generate", slider, "<ButtonRelease-1>", "-x", -300, "-y", 12});

  // A value outside the range draws the knob at the nearer end; other writes move it.
  ip.set(vars::POSITION, 7.0);
  // Writing 7.0 draws the knob centred at the far end of the track, width − PAD, without changing
  // the variable.
  EXPECT_DOUBLE_EQ(knob_centre(), width - Slider::PAD);
  ip.set(vars::POSITION, 0.5);
  // The 0.6-pixel tolerance absorbs rounding of the knob's drawn position.
  EXPECT_NEAR(knob_centre(), Slider::PAD + (width - 2 * Slider::PAD) * 0.5, 0.6);

  // Page turns off: the rules disable the slider, which then ignores the pointer.
  w.set("flip", "0");
  click(ip, slider, 20, 12);
  EXPECT_DOUBLE_EQ(value(), 0.5);
  // A disabled slider keeps its value on a click and shows the arrow cursor.
  EXPECT_EQ(ip.call({slider, "cget", "-cursor"}), "arrow");
}

TEST(Window, DisabledGroupDimsAndComesBack) {
  Window w;
  tk::Interp& ip = *w.ip;
  const std::string text = w.path(Name::IntroText);
  // The title card is off by default, so its text field starts disabled and drawn in DIM. Each
  // intro_on write switches state and colour together.
  EXPECT_EQ(ip.call({text, "cget", "-state"}), "disabled") << "the title card is off";
  EXPECT_EQ(ip.call({text, "cget", "-foreground"}), DIM);
  w.set("intro_on", "1");
  EXPECT_EQ(ip.call({text, "cget", "-state"}), "normal");
  EXPECT_EQ(ip.call({text, "cget", "-foreground"}), TEXT);
  w.set("intro_on", "0");
  EXPECT_EQ(ip.call({text, "cget", "-state"}), "disabled");
  EXPECT_EQ(ip.call({text, "cget", "-foreground"}), DIM);
}

TEST(Window, NarrationTabAppearsWithTheAdvancedSwitch) {
  Window w;
  tk::Interp& ip = *w.ip;
  const std::string nb = w.path(Name::Notebook);
  // The narration tab exists from the start but stays hidden until adv_on is set. It then sits
  // between the sound tab and the output tab, making 7 tabs.
  EXPECT_EQ(ip.call({nb, "tab", w.path(W::VoiceTab), "-state"}), "hidden");
  w.set("adv_on", "1");
  EXPECT_EQ(ip.call({nb, "tab", w.path(W::VoiceTab), "-state"}), "normal");
  const auto tabs = ip.call_list({nb, "tabs"});
  ASSERT_EQ(tabs.size(), 7u);
  EXPECT_EQ(ip.call({nb, "tab", tabs[4], "-text"}), "🔊 音");
  EXPECT_EQ(tabs[5], w.path(W::VoiceTab));
  EXPECT_EQ(ip.call({nb, "tab", tabs[6], "-text"}), "⚙ 出力");
}

TEST(Window, TypingInCardFieldsAsksForARefresh) {
  Window w;
  tk::Interp& ip = *w.ip;
  w.select_tab(2);
  // The start-up refresh runs.
  ASSERT_TRUE(testing::pump_until(ip, [&] { return !w.app->refresh_pending(); }));
  // Keys go to the focus, as they would from the keyboard.
  const std::string text = w.path(Name::IntroText);
  ip.call({"focus", "-force", text});
  ip.update();
  // The key release goes to the focused field, as typing would, and must set refresh_pending
  // again.
  ip.call({"event", "generate", text, "<KeyRelease>", "-keysym", "a"});
  EXPECT_TRUE(w.app->refresh_pending());
  EXPECT_TRUE(testing::pump_until(ip, [&] { return !w.app->refresh_pending(); }));
  // The closing card's link field, wherever the box lays it out.
  std::string url_entry;
  // Walks every descendant of the box and keeps the last widget whose -textvariable is the
  // outro_url form variable. try_call skips widgets that have no such option.
  const std::function<void(const std::string&)> find = [&](const std::string& at) {
    for (const std::string& c : ip.call_list({"winfo", "children", at})) {
      std::string var;
      if (ip.try_call({c, "cget", "-textvariable"}, &var) && var == vars::form("outro_url"))
        url_entry = c;
      find(c);
    }
  };
  find(w.path(W::OutroTextBox));
  ASSERT_FALSE(url_entry.empty());
  ip.call({"focus", "-force", url_entry});
  ip.update();
  ip.call({"event", "generate", url_entry, "<KeyRelease>", "-keysym", "a"});
  EXPECT_TRUE(w.app->refresh_pending());
}

TEST(Window, CardKindSwapsTextFieldAndPicker) {
  Window w;
  w.type_text(Name::IntroText, "題名");
  EXPECT_TRUE(w.shown(W::IntroTextBox));
  EXPECT_FALSE(w.shown(W::IntroFileBox));
  // Switching the kind unpacks the text box and packs the file picker. Switching back restores the
  // text box with its typed contents kept.
  w.set("intro_kind", "video");
  EXPECT_FALSE(w.shown(W::IntroTextBox));
  EXPECT_TRUE(w.shown(W::IntroFileBox));
  w.set("intro_kind", "text");
  EXPECT_TRUE(w.shown(W::IntroTextBox));
  EXPECT_EQ(w.field_text(Name::IntroText), "題名");
}

// A tab made taller than the window, a list that can scroll and one that cannot.
struct ScrollFixture {
  Window w;
  std::string canvas, inner, long_list, short_list;
  // Adds to tab 0 a 3-row list holding 40 lines, which can scroll, and a 5-row list holding 2
  // lines, which cannot. A 1500-pixel frame is added under them so the panel is taller than its
  // canvas.
  ScrollFixture() {
    tk::Interp& ip = *w.ip;
    w.select_tab(0);
    canvas = w.tab_canvas(0);
    inner = w.tab_panel(0);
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
  // The first fraction of a widget's yview, 0.0 when scrolled to the top.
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
  // Clicking 30 pixels above the bottom of the trough lands below the slider, so the canvas pages
  // down; it is then moved back to the top.
  click(ip, bar, 5, f.w.geo("height", bar) - 30);
  EXPECT_GT(f.top(f.canvas), 0.0);
  ip.call({f.canvas, "yview", "moveto", 0});

  // The X11 wheel (button 5 = down, 4 = up) and <MouseWheel> over the panel.
  hover(ip, f.canvas);
  // The widget under the canvas's centre, whichever child of the panel that is, so wheel events
  // reach whatever the pointer is over.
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
  // Two steps up after two steps down must bring the canvas back to exactly 0.
  EXPECT_DOUBLE_EQ(f.top(f.canvas), 0.0);

  // Leaving the panel removes the application-wide wheel.
  const std::string preview = f.w.path(Name::Preview);
  // When the pointer leaves the panel for the preview, the application-wide <Button-5> binding is
  // removed, so the wheel no longer scrolls the panel.
  hover(ip, preview);
  ip.call({"event", "generate", preview, "<Button-5>"});
  EXPECT_DOUBLE_EQ(f.top(f.canvas), 0.0);
  EXPECT_EQ(ip.call({"bind", "all", "<Button-5>"}), "");
}

TEST(Window, AListThatCanScrollTakesTheWheel) {
  ScrollFixture f;
  tk::Interp& ip = *f.w.ip;
  hover(ip, f.long_list);
  // A list with more rows than it shows scrolls itself and keeps the wheel event from reaching the
  // canvas.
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
  w.select_tab(3);
  pump(ip, 50);
  const std::string inner = w.tab_panel(3);
  hover(ip, inner);
  // Tab 3's panel fits its canvas, so a wheel step leaves its yview at 0.
  ip.call({"event", "generate", inner, "<Button-5>"});
  EXPECT_DOUBLE_EQ(std::stod(ip.call_list({w.tab_canvas(3), "yview"})[0]), 0.0);
  EXPECT_FALSE(scrolling::has_touchpad_event(ip));
  EXPECT_EQ(scrolling::precise_deltas(ip, "120"), std::make_pair(0, 0));
}

TEST(Window, VerticalTextWarningWhenUnavailable) {
  AppConfig config;
  // can_vertical false shows a warning in the same parent as the vertical button and keeps that
  // button disabled. The card size spin still follows card_size_mode.
  config.can_vertical = false;
  Window w(config);
  tk::Interp& ip = *w.ip;
  const std::string warning = w.path(Name::VerticalWarning);
  ASSERT_FALSE(warning.empty());
  EXPECT_EQ(w.text(warning), "　縦書きの部品（FreeType）が見つかりません");
  EXPECT_EQ(ip.call({"winfo", "parent", warning}),
            ip.call({"winfo", "parent", w.path(W::VerticalButton)}));
  w.set("intro_on", "1");
  EXPECT_TRUE(w.disabled(W::VerticalButton));
  EXPECT_TRUE(w.disabled(W::CardSizeSpin));
  w.set("card_size_mode", "manual");
  EXPECT_TRUE(w.disabled(W::VerticalButton)) << "stays disabled";
  EXPECT_FALSE(w.disabled(W::CardSizeSpin));
}

TEST(Window, SpinArrowsStopAtTheBoundsTypedTextStays) {
  Window w;
  tk::Interp& ip = *w.ip;
  const std::string count = w.path(W::CountSpin);
  w.set("sel", "count");
  w.set("count", "999");
  // The arrows stop at 999 going up and at 1 going down, while 1 goes up to 2. Text written
  // through the spinbox's set keeps 5000, beyond the arrows' bound.
  ip.call({"ttk::spinbox::Spin", count, 1});
  EXPECT_EQ(w.get("count"), "999");
  w.set("count", "1");
  ip.call({"ttk::spinbox::Spin", count, -1});
  EXPECT_EQ(w.get("count"), "1");
  ip.call({"ttk::spinbox::Spin", count, 1});
  EXPECT_EQ(w.get("count"), "2");
  ip.call({count, "set", "5000"});
  EXPECT_EQ(w.get("count"), "5000");
}

TEST(TkLayer, WordsAreDataAndExceptionsStayOnTheCppSide) {
  Window w;
  tk::Interp& ip = *w.ip;
  const std::string nasty = "[exec touch /tmp/vk_injected2] $y {brace \\ \"q\" ; 日本 📁";
  std::vector<std::string> got;
  const std::string cb = ip.callback([&](const tk::Args& a) { got = a; });
  // tk::list quotes the callback word and the nasty text as separate list elements. invoke must
  // hand the callback exactly {nasty, "2"}, the -text option must read back unchanged, and the
  // touch inside must never run.
  ip.call({"ttk::button", ".nasty", "-text", nasty, "-command", tk::list({cb, nasty, "2"})});
  EXPECT_EQ(ip.call({".nasty", "cget", "-text"}), nasty);
  ip.call({".nasty", "invoke"});
  EXPECT_EQ(got, (std::vector<std::string>{nasty, "2"}));
  EXPECT_FALSE(fs::exists("/tmp/vk_injected2"));

  // A C++ exception thrown in a callback reaches the caller of ip.call as a tk::TclError with the
  // same message.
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
  tk::Interp& ip = *w.ip;
  // PNGs go under the build directory, first the default look and then each of the 7 tabs with the
  // advanced, title card and PDF switches on.
  const fs::path out = fs::path(VEMIDRAK_BUILD_DIR) / "screenshots";
  fs::create_directories(out);
  ASSERT_TRUE(testing::screenshot(ip, (out / "window_default.png").string()));
  w.set("adv_on", "1");
  w.set("intro_on", "1");
  w.set("use_pdf", "1");
  w.type_text(Name::IntroText, "ヴェルトラ\n第一話 🎬");
  const auto tabs = ip.call_list({w.path(Name::Notebook), "tabs"});
  ASSERT_EQ(tabs.size(), 7u);
  for (size_t i = 0; i < tabs.size(); ++i) {
    w.select_tab(int(i));
    pump(ip, 80);
    const fs::path png = out / ("tab" + std::to_string(i + 1) + ".png");
    ASSERT_TRUE(testing::screenshot(ip, png.string()));
    // A capture over 10000 bytes rules out a blank or failed image.
    EXPECT_GT(fs::file_size(png), 10000u) << png;
  }
}

}  // namespace
}  // namespace gui
