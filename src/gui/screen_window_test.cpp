// The window on screens of several sizes and densities, with the keyboard, and the look of its
// states: each case under a private X server of that size.
#include <gtest/gtest.h>
// After GoogleTest, whose names Xlib's macros would replace.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef None
#undef Bool
#undef Status
#undef True
#undef False
#undef Success

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <tuple>
#include <vector>

#include "base/files.h"
#include "base/subprocess.h"
#include "gui/app.h"
#include "gui/kit.h"
#include "gui/screen.h"
#include "gui/window_testing.h"
#include "tests/support/env.h"

namespace gui {
namespace {

namespace fs = std::filesystem;
using testing::pump;
using W = form::Widget;

// ---- the pure arithmetic ----

TEST(Screen, PlaceWindow) {
  struct Case {
    const char* name;
    Area work;
    double scale;
    Placement want;
  };
  const Case cases[] = {
      // The design's geometry, exactly, where it fits.
      {"1920x1080", {0, 0, 1920, 1080}, 1, {1240, 800, 340, 100, 1200, 780}},
      {"2560x1440", {0, 0, 2560, 1440}, 1, {1240, 800, 660, 280, 1200, 780}},
      {"3840x2160 at 200 %", {0, 0, 3840, 2160}, 2, {2480, 1600, 680, 200, 2400, 1560}},
      // Too low or too narrow: the largest window that fits below a title bar's room, and a
      // minimum no larger than that.
      {"1366x768", {0, 0, 1366, 768}, 1, {1240, 738, 63, 30, 1200, 738}},
      {"1280x800", {0, 0, 1280, 800}, 1, {1240, 770, 20, 30, 1200, 770}},
      {"1280x720", {0, 0, 1280, 720}, 1, {1240, 690, 20, 30, 1200, 690}},
      {"1024x768", {0, 0, 1024, 768}, 1, {1024, 738, 0, 30, 1024, 738}},
      {"1920x1080 at 150 %", {0, 0, 1920, 1080}, 1.5, {1860, 1035, 30, 45, 1800, 1035}},
      {"1920x1080 at 200 %", {0, 0, 1920, 1080}, 2, {1920, 1020, 0, 60, 1920, 1020}},
      // A panel at the top and one on the left take their part of the screen.
      {"1366x768, panels", {48, 27, 1318, 741}, 1, {1240, 711, 87, 57, 1200, 711}},
  };
  for (const Case& c : cases) {
    const Placement p = place_window(c.work, c.scale);
    EXPECT_EQ(std::tie(p.width, p.height, p.x, p.y, p.min_width, p.min_height),
              std::tie(c.want.width, c.want.height, c.want.x, c.want.y, c.want.min_width,
                       c.want.min_height))
        << c.name << ": " << p.geometry() << " min " << p.min_width << "x" << p.min_height;
    EXPECT_LE(p.x + p.width, c.work.x + c.work.width) << c.name;
    EXPECT_LE(p.y + p.height, c.work.y + c.work.height) << c.name;
  }
}

TEST(Screen, FontScale) {
  struct Case {
    double xft_dpi, tk_scaling, want;
  };
  const Case cases[] = {
      {0, 96.0 / 72, 1},     // the design's screen
      {0, 100.0 / 72, 1},    // the X server's default: within a quarter step
      {0, 72.0 / 72, 1},     // a coarse screen: never below the design
      {0, 2.0, 1.5},         // 144 dpi
      {0, 2.67, 2},          // tk scaling 2.67
      {192, 100.0 / 72, 2},  // Xft.dpi wins over Tk's reading of the screen
      {144, 2.67, 1.5},     {120, 0, 1.25},
  };
  for (const Case& c : cases)
    EXPECT_EQ(font_scale_from(c.xft_dpi, c.tk_scaling), c.want)
        << "Xft.dpi " << c.xft_dpi << ", tk scaling " << c.tk_scaling;
}

// ---- screens ----

// X servers by size, Xft.dpi and Tk scaling, started when first asked for; Tk keeps its
// connections until the process ends, so they stay until then. "tk scaling" changes Tk's
// record of the screen on that connection, so a scaled window gets a server of its own.
std::map<std::tuple<int, int, int, double>, std::unique_ptr<testing::Xvfb>>* g_servers = nullptr;

class ServersEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { g_servers = new std::remove_pointer_t<decltype(g_servers)>; }
  void TearDown() override {
    delete g_servers;
    g_servers = nullptr;
  }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new ServersEnvironment);

const testing::Xvfb& server(int width, int height, int xft_dpi, double tk_scaling) {
  auto& s = (*g_servers)[{width, height, xft_dpi, tk_scaling}];
  if (!s) {
    s = std::make_unique<testing::Xvfb>(width, height);
    if (xft_dpi > 0) {
      // The desktop's resources, as a session would publish them (kept: the server never resets).
      Display* d = XOpenDisplay(s->display().c_str());
      const std::string res = "Xft.dpi:\t" + std::to_string(xft_dpi) + "\n";
      XChangeProperty(d, DefaultRootWindow(d), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(res.data()),
                      static_cast<int>(res.size()));
      XCloseDisplay(d);
    }
  }
  return *s;
}

fs::path screenshots() {
  const fs::path out = fs::path(VEMIDRAK_BUILD_DIR) / "screenshots";
  fs::create_directories(out);
  return out;
}

// The window on a screen of its own; DISPLAY names that screen while it lives (the screenshot
// tools read it too).
struct OnScreen : testing::Driving {
  std::string old_display;
  base::TempDir dir;
  std::unique_ptr<tk::Interp> ip;
  std::unique_ptr<App> app;

  OnScreen(int width, int height, int xft_dpi = 0, double tk_scaling = 0) {
    const testing::Xvfb& x = server(width, height, xft_dpi, tk_scaling);
    if (const char* d = std::getenv("DISPLAY")) old_display = d;
    testing_support::set_env("DISPLAY", x.display().c_str());
    ip = std::make_unique<tk::Interp>();
    if (tk_scaling > 0) ip->call({"tk", "scaling", tk_scaling});
    AppConfig c;
    c.settings_file = dir.path() / "s.json";
    app = std::make_unique<App>(*ip, c);
    pump(*ip, 150);
  }
  ~OnScreen() override {
    app.reset();
    ip.reset();
    testing_support::set_env("DISPLAY", old_display.c_str());
  }
  int num(std::initializer_list<tk::Obj> words) { return std::stoi(ip->call(words)); }
  // A widget's box relative to the main window.
  struct Box {
    int x, y, w, h;
  };
  Box box(const std::string& w) {
    return {num({"winfo", "rootx", w}) - num({"winfo", "rootx", "."}),
            num({"winfo", "rooty", w}) - num({"winfo", "rooty", "."}), num({"winfo", "width", w}),
            num({"winfo", "height", w})};
  }
  // The header's title: the first label of the first frame packed in the main window.
  std::string title_label() {
    const std::string head = ip->call_list({"pack", "slaves", "."}).at(0);
    return ip->call_list({"winfo", "children", head}).at(0);
  }
  // The switch canvas of the row right above a box (its switch row).
  std::string switch_above(W box_name) {
    const std::string b = path(box_name);
    const auto rows = ip->call_list({"pack", "slaves", ip->call({"winfo", "parent", b})});
    for (size_t i = 0; i + 1 < rows.size(); ++i)
      if (rows[i + 1] == b) return ip->call_list({"winfo", "children", rows[i]}).at(0);
    return "";
  }
  // The first widget under top whose text is `text`.
  std::string with_text(const std::string& top, const std::string& text) {
    for (const std::string& c : ip->call_list({"winfo", "children", top})) {
      std::string t;
      if (ip->try_call({c, "cget", "-text"}, &t) && t == text) return c;
      const std::string below = with_text(c, text);
      if (!below.empty()) return below;
    }
    return "";
  }
  // The colour of one pixel of a widget as the X server shows it ("#rrggbb").
  std::string pixel(const std::string& w, int x, int y) {
    ip->call({"raise", ip->call({"winfo", "toplevel", w})});
    ip->update();
    const fs::path png = dir.path() / "pixel.png";
    const std::string cmd = "xwd -silent -id " + ip->call({"winfo", "id", w}) +
                            " | convert xwd:- '" + png.string() + "'";
    if (std::system(cmd.c_str()) != 0) return "?";
    const std::string img = ip->call({"image", "create", "photo", "-file", png.string()});
    const auto rgb = ip->call_list({img, "get", x, y});
    ip->call({"image", "delete", img});
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%02x%02x%02x", std::stoi(rgb[0]), std::stoi(rgb[1]),
                  std::stoi(rgb[2]));
    return hex;
  }
  // Gives w the keyboard focus as Tab would.
  void focus(const std::string& w) {
    ip->call({"focus", "-force", w});
    pump(*ip, 30);
  }
  void key(const std::string& w, const char* keysym) {
    focus(w);
    ip->call({"event", "generate", w, std::string("<Key-") + keysym + ">"});
    pump(*ip, 20);
  }
  // Writes a part of the window (a widget's box with a margin) as a PNG.
  void shoot(const std::string& w, const std::string& name, int margin = 12) {
    ip->call({"raise", "."});
    ip->update();
    const Box b = box(w);
    const std::string cmd = "xwd -silent -id " + ip->call({"winfo", "id", "."}) +
                            " | convert xwd:- -crop " + std::to_string(b.w + 2 * margin) + "x" +
                            std::to_string(b.h + 2 * margin) + "+" +
                            std::to_string(std::max(0, b.x - margin)) + "+" +
                            std::to_string(std::max(0, b.y - margin)) + " +repage -scale 300% '" +
                            (screenshots() / name).string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << name;
  }

 protected:
  tk::Interp& interp() override { return *ip; }
  const App& window() override { return *app; }
};

struct ScreenCase {
  const char* name;
  int width, height, xft_dpi;
  double tk_scaling;
  double scale;
  const char* geometry;
  const char* minsize;
  const char* screenshot;  // file name, or null
};

const ScreenCase SCREENS[] = {
    {"1366x768", 1366, 768, 0, 0, 1, "1240x738+63+30", "1200 738", "screen_1366x768.png"},
    {"1280x720", 1280, 720, 0, 0, 1, "1240x690+20+30", "1200 690", "screen_1280x720.png"},
    {"1920x1080", 1920, 1080, 0, 0, 1, "1240x800+340+100", "1200 780", nullptr},
    {"1366x768 Xft.dpi 192", 1366, 768, 192, 0, 2, "1366x708+0+60", "1366 708", nullptr},
    {"1280x720 Xft.dpi 192", 1280, 720, 192, 0, 2, "1280x660+0+60", "1280 660", nullptr},
    {"1920x1080 Xft.dpi 192", 1920, 1080, 192, 0, 2, "1920x1020+0+60", "1920 1020",
     "screen_1920x1080_200.png"},
    {"1920x1080 tk scaling 2.67", 1920, 1080, 0, 2.67, 2, "1920x1020+0+60", "1920 1020", nullptr},
    {"1920x1080 Xft.dpi 144", 1920, 1080, 144, 0, 1.5, "1860x1035+30+45", "1800 1035", nullptr},
};

TEST(Screens, WindowFitsAndKeepsItsHeaderFooterAndRunButton) {
  for (const ScreenCase& c : SCREENS) {
    SCOPED_TRACE(c.name);
    OnScreen w(c.width, c.height, c.xft_dpi, c.tk_scaling);
    tk::Interp& ip = *w.ip;
    EXPECT_EQ(pixel_scale(ip), c.scale);
    EXPECT_EQ(ip.call({"wm", "geometry", "."}), c.geometry);
    EXPECT_EQ(ip.call({"wm", "minsize", "."}), c.minsize);
    // Every tab, and the smallest window allowed: the header, the footer, the progress bar
    // and the run button stay whole inside the window, and the window on the screen.
    const auto check = [&](const std::string& when) {
      const int ww = w.num({"winfo", "width", "."}), wh = w.num({"winfo", "height", "."});
      EXPECT_LE(w.num({"winfo", "rootx", "."}) + ww, c.width) << when;
      EXPECT_LE(w.num({"winfo", "rooty", "."}) + wh, c.height) << when;
      for (const std::string& wid :
           {w.title_label(), w.path(Name::Progress), w.path(Name::RunButton),
            w.path(Name::StopButton), w.path(Name::Status)}) {
        const OnScreen::Box b = w.box(wid);
        EXPECT_EQ(ip.call({"winfo", "viewable", wid}), "1") << when << " " << wid;
        EXPECT_GE(b.y, 0) << when << " " << wid;
        EXPECT_LE(b.y + b.h, wh) << when << " " << wid;
        EXPECT_LE(b.x + b.w, ww) << when << " " << wid;
        EXPECT_GE(b.h, w.num({"winfo", "reqheight", wid})) << when << " " << wid << " squeezed";
      }
    };
    for (int tab = 0; tab < 7; ++tab) {
      w.set("adv_on", "1");
      w.select_tab(tab);
      pump(ip, 40);
      check("tab " + std::to_string(tab));
    }
    w.select_tab(0);
    if (c.screenshot) {
      pump(ip, 100);
      ASSERT_TRUE(testing::screenshot(ip, (screenshots() / c.screenshot).string()));
    }
    const auto min = ip.call_list({"wm", "minsize", "."});
    ip.call({"wm", "geometry", ".", min.at(0) + "x" + min.at(1)});
    pump(ip, 100);
    check("at the minimum size");
    // The drawn controls are drawn at the same scale.
    EXPECT_NEAR(w.num({"winfo", "reqwidth", w.switch_above(W::PdfBox)}),
                (Toggle::W + 2 * Toggle::RING) * c.scale, 1.0);
    EXPECT_EQ(w.num({"winfo", "reqheight", w.path(W::PositionSlider)}),
              std::lround(Slider::H * c.scale));
  }
}

// ---- under a window manager ----

// Skips a test that needs a program the machine lacks, or fails it where every test must run
// (VEMIDRAK_REQUIRE_ALL set, as in CI).
#define REQUIRE_PROGRAM(name)                                             \
  do {                                                                    \
    if (base::which(name).empty()) {                                      \
      const std::string reason = std::string(name) + " is not installed"; \
      if (std::getenv("VEMIDRAK_REQUIRE_ALL")) FAIL() << reason;          \
      GTEST_SKIP() << reason;                                             \
    }                                                                     \
  } while (false)

// A real window manager (openbox) on a server, from when it announces itself on the root
// window until the end.
class WindowManager {
 public:
  explicit WindowManager(const std::string& display) {
    pid_ = ::fork();
    if (pid_ == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      testing_support::set_env("DISPLAY", display.c_str());
      ::execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    Display* d = XOpenDisplay(display.c_str());
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", 0);
    for (int i = 0; i < 400 && !running_; ++i) {
      Atom type = 0;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, 0, XA_WINDOW, &type, &format, &count,
                         &after, &data);
      running_ = data && count == 1;
      if (data) XFree(data);
      if (!running_) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    XCloseDisplay(d);
  }
  ~WindowManager() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;
  bool running() const { return running_; }

 private:
  pid_t pid_ = -1;
  bool running_ = false;
};

// Under openbox, on the laptop screens too low for the design's height, the whole frame
// (title bar and borders) lies within the work area, and the run button within the screen.
TEST(Screens, UnderAWindowManagerTheFrameFitsTheWorkArea) {
  REQUIRE_PROGRAM("openbox");
  struct Case {
    int width, height;
    const char* shot;
  };
  for (const Case& c : {Case{1366, 768, "wm_1366x768.png"}, Case{1280, 720, "wm_1280x720.png"},
                        Case{1920, 1080, nullptr}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // A server of its own: the manager stays on it until the process ends.
    static std::vector<std::unique_ptr<testing::Xvfb>> servers;
    servers.push_back(std::make_unique<testing::Xvfb>(c.width, c.height));
    const std::string display = servers.back()->display();
    WindowManager wm(display);
    ASSERT_TRUE(wm.running());
    const std::string old_display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    testing_support::set_env("DISPLAY", display.c_str());
    {
      base::TempDir dir;
      tk::Interp ip;
      AppConfig config;
      config.settings_file = dir.path() / "s.json";
      App app(ip, config);
      testing::Driver drive(ip, app);
      // Mapped, framed by the manager, and placed again if the frame asked for it.
      ASSERT_TRUE(testing::pump_until(ip, [&] {
        return ip.call({"winfo", "ismapped", "."}) == "1" && frame_extents(ip).top > 0;
      }));
      pump(ip, 500);
      const FrameExtents f = frame_extents(ip);
      const Area frame = frame_area(ip), work = work_area(ip);
      EXPECT_GE(frame.x, work.x);
      EXPECT_GE(frame.y, work.y);
      EXPECT_LE(frame.x + frame.width, work.x + work.width);
      EXPECT_LE(frame.y + frame.height, work.y + work.height)
          << "frame " << frame.height << " high at " << frame.y;
      // The frame is the manager's: a title bar above the window.
      EXPECT_GE(f.top, 10);
      const int root_y = std::stoi(ip.call({"winfo", "rooty", "."}));
      EXPECT_EQ(root_y - frame.y, f.top);
      const std::string run = drive.path(Name::RunButton);
      EXPECT_LE(std::stoi(ip.call({"winfo", "rooty", run})) +
                    std::stoi(ip.call({"winfo", "height", run})),
                c.height);
      // The window keeps the design's width where the screen has it.
      EXPECT_EQ(std::stoi(ip.call({"winfo", "width", "."})),
                std::min(c.width - f.left - f.right, DESIGN_W));
      if (c.shot) {
        const std::string cmd =
            "xwd -silent -root | convert xwd:- '" + (screenshots() / c.shot).string() + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
      }
    }
    testing_support::set_env("DISPLAY", old_display.c_str());
  }
}

// At 200 % on a screen twice as large, everything sits where it sits at 100 %, twice as far.
TEST(Screens, TwiceTheScaleLooksTheSame) {
  std::map<std::string, OnScreen::Box> at1;
  const auto widgets = [](OnScreen& w) {
    return std::vector<std::pair<std::string, std::string>>{
        {"notebook", w.path(Name::Notebook)},
        {"run", w.path(Name::RunButton)},
        {"preview", w.path(Name::PreviewArea)},
        {"play", w.path(W::PlayButton)},
        {"position", w.path(W::PositionSlider)},
        {"pdf switch", w.switch_above(W::PdfBox)},
        {"header", w.title_label()},
        {"window", "."}};
  };
  {
    OnScreen w(1920, 1080);
    pump(*w.ip, 100);
    for (const auto& [name, path] : widgets(w)) at1[name] = w.box(path);
  }
  OnScreen w(3840, 2160, 192);
  ASSERT_EQ(w.ip->call({"wm", "geometry", "."}), "2480x1600+680+200");
  pump(*w.ip, 100);
  ASSERT_TRUE(testing::screenshot(*w.ip, (screenshots() / "screen_3840x2160_200.png").string()));
  for (const auto& [name, path] : widgets(w)) {
    const OnScreen::Box a = at1[name], b = w.box(path);
    // Text is measured by the font (the test server's 100 dpi against 192, sizes rounded to
    // whole pixels), and the preview takes the height the text leaves: a tenth.
    const auto near = [](int one, int two) { return std::abs(two - 2 * one) <= 8 + 2 * one / 10; };
    EXPECT_TRUE(near(a.x, b.x)) << name << " x " << a.x << " → " << b.x;
    EXPECT_TRUE(near(a.y, b.y)) << name << " y " << a.y << " → " << b.y;
    EXPECT_TRUE(near(a.w, b.w)) << name << " width " << a.w << " → " << b.w;
    // The preview's height is what the rows of text above and below it leave: a fifth.
    const bool height_near =
        name == "preview" ? std::abs(b.h - 2 * a.h) <= 8 + 2 * a.h / 5 : near(a.h, b.h);
    EXPECT_TRUE(height_near) << name << " height " << a.h << " → " << b.h;
  }
}

// ---- the keyboard ----

// Tab visits every control of a tab in the order it is seen: top to bottom, and left to right
// within a line; the switches too. Then the right panel, then the footer.
TEST(Keyboard, TabFollowsTheVisualOrder) {
  OnScreen w(1920, 1080);
  tk::Interp& ip = *w.ip;
  w.set("adv_on", "1");
  w.set("intro_on", "1");
  w.set("flip", "1");
  const std::string nb = w.path(Name::Notebook);
  for (int tab = 0; tab < 7; ++tab) {
    SCOPED_TRACE("tab " + std::to_string(tab));
    w.select_tab(tab);
    pump(ip, 60);
    const std::string page = ip.call_list({nb, "tabs"}).at(size_t(tab));
    std::vector<std::string> order;
    std::string at = nb;
    for (int i = 0; i < 300; ++i) {
      at = ip.call({"tk_focusNext", at});
      if (at == nb) break;
      order.push_back(at);
    }
    const auto inside = [&](const std::string& wid, const std::string& top) {
      return wid.rfind(top + ".", 0) == 0;
    };
    // The tab's controls first, in reading order.
    size_t n = 0;
    while (n < order.size() && inside(order[n], page)) ++n;
    ASSERT_GT(n, 1u);
    for (size_t i = 0; i + 1 < n; ++i) {
      const OnScreen::Box a = w.box(order[i]), b = w.box(order[i + 1]);
      const bool same_line = b.y < a.y + a.h && a.y < b.y + b.h;
      if (same_line)
        EXPECT_GT(b.x, a.x) << order[i] << " → " << order[i + 1];
      else
        EXPECT_GE(b.y, a.y + a.h - 2) << order[i] << " → " << order[i + 1];
    }
    if (tab == 0) {
      const std::string pdf_switch = w.switch_above(W::PdfBox);
      EXPECT_NE(std::find(order.begin(), order.begin() + n, pdf_switch), order.begin() + n);
    }
    // Then the right panel (its tabs, then the transition chooser), then the run button last
    // (stop and open are disabled).
    ASSERT_LT(n + 1, order.size());
    const std::string chooser = w.path(Name::TransitionChooser);
    EXPECT_TRUE(order[n] == chooser || (inside(chooser, order[n]) && order[n + 1] == chooser))
        << order[n];
    EXPECT_EQ(order.back(), w.path(Name::RunButton));
  }
}

// Space and Return act on the control that has the focus.
TEST(Keyboard, SpaceAndReturnAct) {
  OnScreen w(1920, 1080);
  tk::Interp& ip = *w.ip;
  w.stub_dialogs();
  const std::string pdf_switch = w.switch_above(W::PdfBox);
  const std::string src = ip.call_list({w.path(Name::Notebook), "tabs"}).at(0);
  const std::string count_seg = w.with_text(src, "指定した枚数だけ");
  const std::string all_seg = w.with_text(src, "全部");
  struct Case {
    const char* name;
    std::string widget;
    const char* key;
    const char* var;
    const char* want;
  };
  const Case cases[] = {
      {"switch, Space", pdf_switch, "space", "use_pdf", "1"},
      {"switch, Return", pdf_switch, "Return", "use_pdf", "0"},
      {"segment, Return", count_seg, "Return", "sel", "count"},
      {"segment, Space", all_seg, "space", "sel", "all"},
  };
  for (const Case& c : cases) {
    w.key(c.widget, c.key);
    EXPECT_EQ(w.get(c.var), c.want) << c.name;
  }
  // The slider steps with the arrows.
  w.select_tab(1);
  pump(ip, 40);
  const std::string slider =
      w.with_text(ip.call_list({w.path(Name::Notebook), "tabs"}).at(1), "人らしさ");
  const std::string human =
      ip.call_list({"winfo", "children", ip.call({"winfo", "parent", slider})}).at(1);
  w.set("human", "1.0");
  w.key(human, "Right");
  EXPECT_EQ(std::stod(w.get("human")), 1.1);
  w.key(human, "Home");
  EXPECT_EQ(std::stod(w.get("human")), 0.0);
  // Return on the run button runs it: with no pages, the refusal is a dialog.
  w.key(w.path(Name::RunButton), "Return");
  EXPECT_FALSE(w.dialogs().empty());
}

// Tab scrolls the control it reaches into view in a panel taller than the window (the switch
// of the advanced settings at the bottom of the source tab is never toggled unseen).
TEST(Keyboard, TabScrollsTheFocusedControlIntoView) {
  OnScreen w(1366, 768);
  tk::Interp& ip = *w.ip;
  w.set("adv_on", "1");
  w.set("intro_on", "1");
  const std::string nb = w.path(Name::Notebook);
  int scrolled_tabs = 0;
  for (int tab = 0; tab < 7; ++tab) {
    SCOPED_TRACE("tab " + std::to_string(tab));
    w.select_tab(tab);
    pump(ip, 80);
    const std::string canvas = w.tab_canvas(tab);
    ip.call({canvas, "yview", "moveto", 0});
    const std::string page = ip.call_list({nb, "tabs"}).at(size_t(tab));
    if (w.num({"winfo", "reqheight", w.tab_panel(tab)}) <= w.num({"winfo", "height", canvas}))
      continue;
    ++scrolled_tabs;
    w.focus(nb);
    bool saw_bottom = false;
    for (int i = 0; i < 200; ++i) {
      ip.call({"event", "generate", ip.call({"focus"}), "<Key-Tab>"});
      pump(ip, 15);
      const std::string f = ip.call({"focus"});
      if (f.rfind(page + ".", 0) != 0) break;
      const int top = w.num({"winfo", "rooty", f}) - w.num({"winfo", "rooty", canvas});
      const int bottom = top + w.num({"winfo", "height", f});
      EXPECT_GE(top, 0) << f;
      EXPECT_LE(bottom, w.num({"winfo", "height", canvas})) << f;
      if (ip.call({canvas, "canvasy", 0}) != "0.0") saw_bottom = true;
    }
    // The source tab's last controls (the advanced settings) lie below its first screen.
    if (tab == 0) {
      EXPECT_TRUE(saw_bottom) << "the panel scrolled";
    }
  }
  EXPECT_GE(scrolled_tabs, 1);
}

// The tab headers show the keyboard focus in the accent colour; Ctrl+Tab and Ctrl+Shift+Tab
// switch tabs from anywhere (a field, the card text); Ctrl+A selects a spin box's number.
TEST(Keyboard, TabHeadersCtrlTabAndCtrlA) {
  OnScreen w(1920, 1080);
  tk::Interp& ip = *w.ip;
  const std::string nb = w.path(Name::Notebook);
  // The focus ring: accent pixels in the selected tab's header with the focus, none without.
  const auto accent_in_header = [&] {
    ip.call({"raise", "."});
    ip.update();
    const fs::path png = w.dir.path() / "tabs.png";
    const std::string cmd = "xwd -silent -id " + ip.call({"winfo", "id", nb}) +
                            " | convert xwd:- -crop 200x50+0+0 +repage '" + png.string() + "'";
    if (std::system(cmd.c_str()) != 0) return -1;
    const std::string img = ip.call({"image", "create", "photo", "-file", png.string()});
    int n = 0;
    const int iw = w.num({"image", "width", img}), ih = w.num({"image", "height", img});
    char want[8];
    for (int y = 0; y < ih; ++y)
      for (int x = 0; x < iw; ++x) {
        const auto rgb = ip.call_list({img, "get", x, y});
        std::snprintf(want, sizeof want, "#%02x%02x%02x", std::stoi(rgb[0]), std::stoi(rgb[1]),
                      std::stoi(rgb[2]));
        n += std::string(want) == ACCENT;
      }
    ip.call({"image", "delete", img});
    return n;
  };
  w.select_tab(0);
  w.focus(nb);
  const int focused = accent_in_header();
  w.shoot(nb, "focus_tab_header.png", 0);
  w.focus(w.path(Name::RunButton));
  const int unfocused = accent_in_header();
  EXPECT_GT(focused, unfocused + 20) << focused << " vs " << unfocused;

  // Ctrl+Tab from a field of the first tab, on to the card text, and back.
  const auto index = [&] { return w.num({nb, "index", "current"}); };
  std::string field;
  for (const std::string& c : ip.call_list(
           {"winfo", "children", ip.call({"winfo", "parent", w.path(Name::FolderBrowse)})}))
    if (field.empty() && ip.call({"winfo", "class", c}) == "TEntry") field = c;
  ASSERT_FALSE(field.empty());
  w.focus(field);
  ip.call({"event", "generate", ip.call({"focus"}), "<Control-Key-Tab>"});
  pump(ip, 30);
  EXPECT_EQ(index(), 1);
  ip.call({"event", "generate", ip.call({"focus"}), "<Control-Key-Tab>"});
  pump(ip, 30);
  EXPECT_EQ(index(), 2);
  w.set("intro_on", "1");
  pump(ip, 60);
  w.focus(w.path(Name::IntroText));
  ip.call({"event", "generate", ip.call({"focus"}), "<Control-Key-Tab>"});
  pump(ip, 30);
  EXPECT_EQ(index(), 3) << "from the card text";
  ip.call({"event", "generate", ip.call({"focus"}), "<Control-Shift-Key-Tab>"});
  pump(ip, 30);
  EXPECT_EQ(index(), 2);

  // Ctrl+A in a spin box of the timing tab.
  w.select_tab(1);
  pump(ip, 60);
  std::string spin;
  std::function<void(const std::string&)> find = [&](const std::string& at) {
    for (const std::string& c : ip.call_list({"winfo", "children", at})) {
      if (spin.empty() && ip.call({"winfo", "class", c}) == "TSpinbox") spin = c;
      find(c);
    }
  };
  find(w.tab_panel(1));
  ASSERT_FALSE(spin.empty());
  w.focus(spin);
  ip.call({spin, "selection", "clear"});
  ip.call({spin, "icursor", 0});
  ip.call({"event", "generate", spin, "<Control-Key-a>"});
  pump(ip, 20);
  ASSERT_EQ(ip.call({spin, "selection", "present"}), "1");
  EXPECT_EQ(w.num({spin, "index", "sel.first"}), 0);
  EXPECT_EQ(w.num({spin, "index", "sel.last"}), w.num({spin, "index", "end"}));
}

TEST(Keyboard, EscapeClosesTkDialogs) {
  OnScreen w(1920, 1080);
  tk::Interp& ip = *w.ip;
  ip.eval("interp bgerror {} [list apply {{m o} {puts stderr $m}}]");
  struct Case {
    const char* name;
    std::vector<tk::Obj> call;
    const char* dialog;
    const char* answer;
  };
  const Case cases[] = {
      {"message box",
       {"tk_messageBox", "-type", "okcancel", "-message", "続けますか？"},
       ".__tk__messagebox",
       "cancel"},
      {"file dialog",
       {"tk_getOpenFile", "-initialdir", w.dir.path().string()},
       ".__tk_filedialog",
       ""},
      {"folder dialog",
       {"tk_chooseDirectory", "-initialdir", w.dir.path().string()},
       ".__tk_choosedir",
       ""},
  };
  for (const Case& c : cases) {
    const std::string dialog = c.dialog;
    ip.after(400, [&ip, dialog] {
      ip.call({"focus", "-force", dialog});
      ip.update();
      ip.call({"event", "generate", ip.call({"focus"}), "<Key-Escape>"});
    });
    EXPECT_EQ(ip.call(c.call), c.answer) << c.name;
  }
}

// ---- looks ----

// The focus ring in the accent colour, and the looks of disabled states, read from the screen.
TEST(Looks, FocusRingsAndDisabledStates) {
  OnScreen w(1920, 1080);
  tk::Interp& ip = *w.ip;
  const std::string pdf_switch = w.switch_above(W::PdfBox);
  const std::string src = ip.call_list({w.path(Name::Notebook), "tabs"}).at(0);
  const std::string count_seg = w.with_text(src, "指定した枚数だけ");
  const std::string all_seg = w.with_text(src, "全部");
  const std::string run = w.path(Name::RunButton);
  const auto mid = [&](const std::string& wid) { return w.box(wid).h / 2; };
  struct Case {
    const char* name;
    std::string widget;
    int x;                  // where on the left edge (at half the height)
    const char* focused;    // colour there with the focus
    const char* unfocused;  // and without
    const char* shot;
  };
  const Case cases[] = {
      {"switch", pdf_switch, 1, ACCENT, PANEL, "focus_switch.png"},
      {"segment", count_seg, 0, ACCENT, RAISED, "focus_segment.png"},
      {"selected segment, outer line", all_seg, 0, ACCENT, ACCENT, nullptr},
      {"selected segment, inner line", all_seg, 1, PANEL, ACCENT, nullptr},
      {"run button, outer line", run, 0, ACCENT, ACCENT, "focus_run_button.png"},
      {"run button, inner line", run, 1, BG, ACCENT, nullptr},
  };
  for (const Case& c : cases) {
    w.focus(c.widget);
    EXPECT_EQ(w.pixel(c.widget, c.x, mid(c.widget)), c.focused) << c.name;
    if (c.shot) w.shoot(c.widget, c.shot);
    w.focus(w.path(Name::Notebook));
    EXPECT_EQ(w.pixel(c.widget, c.x, mid(c.widget)), c.unfocused) << c.name;
  }

  // A disabled button under the pointer, a disabled selected segment: never the active look.
  struct State {
    const char* name;
    std::string widget;
    std::vector<const char*> states;
    const char* want;
  };
  const State states[] = {
      {"run button, pointer over it, then disabled", run, {"active", "disabled"}, ACCENT_OFF_BG},
      {"run button, pointer over it", run, {"active", "!disabled"}, ACCENT_HI},
      {"selected segment, disabled", all_seg, {"!active", "disabled"}, ACCENT_OFF_BG},
      {"segment, disabled, pointer over it", count_seg, {"active", "disabled"}, PANEL},
  };
  for (const State& s : states) {
    for (const char* st : s.states) ip.call({s.widget, "state", st});
    pump(ip, 20);
    EXPECT_EQ(w.pixel(s.widget, 4, mid(s.widget)), s.want) << s.name;
    ip.call({s.widget, "state", "!active"});
    ip.call({s.widget, "state", "!disabled"});
  }
}

// Tk's own layout of a text at a wrap width, read off a canvas text item: its lines.
constexpr const char* LINES_OF = R"tcl(
  proc lines_of {font width text} {
    catch {destroy .probe}
    canvas .probe
    set t [.probe create text 0 0 -anchor nw -font $font -width $width -text $text]
    set line [font metrics $font -linespace]
    set out {}
    set a 0
    for {set y [expr {$line / 2}]} {$y < [lindex [.probe bbox $t] 3]} {incr y $line} {
      set b [.probe index $t @0,$y]
      if {$b > $a} { lappend out [string range $text $a [expr {$b - 1}]] }
      set a $b
    }
    lappend out [string range $text $a end]
  }
)tcl";

// Wrapped texts never leave one character alone on a line, and the hint about the font tab is
// not broken right after its letter. Tk's own layout is read off a canvas text item.
TEST(Looks, WrappedTextsLeaveNoCharacterAlone) {
  struct Screen {
    int w, h, dpi;
  };
  for (const Screen& s : {Screen{1366, 768, 0}, Screen{1920, 1080, 0}, Screen{1920, 1080, 192}}) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h) + " dpi " + std::to_string(s.dpi));
    OnScreen w(s.w, s.h, s.dpi);
    tk::Interp& ip = *w.ip;
    ip.eval(LINES_OF);
    ip.eval(R"tcl(
      proc wrapped_labels {w} {
        set out {}
        foreach c [winfo children $w] {
          if {[winfo class $c] eq "TLabel" && [$c cget -wraplength] > 0 && [$c cget -text] ne ""} {
            set font [ttk::style lookup [$c cget -style] -font]
            if {$font eq ""} { set font TkDefaultFont }
            lappend out [list $font [winfo pixels $c [$c cget -wraplength]] [$c cget -text]]
          }
          lappend out {*}[wrapped_labels $c]
        }
        return $out
      }
    )tcl");
    int checked = 0;
    bool saw_font_hint = false;
    for (const std::string& entry : ip.call_list({"wrapped_labels", "."})) {
      const auto f = ip.call_list({"lrange", entry, 0, "end"});
      const auto lines = ip.call_list({"lines_of", f.at(0), f.at(1), f.at(2)});
      ++checked;
      for (size_t i = 0; i < lines.size(); ++i) {
        std::string core =
            ip.call({"regsub", "-all", "{[\\s。、，．」』）)!！?？…]}", lines[i], ""});
        const bool whole =
            lines.size() == 1 || (i > 0 && !lines[i - 1].empty() && lines[i - 1].back() == '\n' &&
                                  (i + 1 == lines.size() || lines[i].back() == '\n'));
        EXPECT_FALSE(!whole && ip.call({"string", "length", core}) == "1")
            << "line " << i << " of 「" << f.at(2) << "」 holds 「" << lines[i] << "」";
      }
      if (f.at(2).find("🅰") != std::string::npos &&
          f.at(2).find("タブで設定") != std::string::npos) {
        saw_font_hint = true;
        for (const std::string& l : lines)
          if (const size_t at = l.find("🅰"); at != std::string::npos) {
            EXPECT_NE(l.find("文字」", at), std::string::npos) << "broken after the letter: " << l;
          }
      }
    }
    EXPECT_GT(checked, 3);
    EXPECT_TRUE(saw_font_hint);
    // The preview's hint keeps its last word whole: never 「出」 at a line's end.
    const std::string hint = w.path(Name::Preview);
    std::string hint_font =
        ip.call({"ttk::style", "lookup", ip.call({hint, "cget", "-style"}), "-font"});
    if (hint_font.empty()) hint_font = "TkDefaultFont";
    const auto lines = ip.call_list({"lines_of", hint_font, ip.call({hint, "cget", "-wraplength"}),
                                     ip.call({hint, "cget", "-text"})});
    for (size_t i = 0; i + 1 < lines.size(); ++i)
      EXPECT_FALSE(lines[i].size() >= 3 && lines[i].substr(lines[i].size() - 3) == "出")
          << "「" << lines[i] << "」 / 「" << lines[i + 1] << "」";
  }
}

// The window's dialog texts, in Tk's real message box, wrap by the labels' rule: no character
// alone on a line, and no line starting with 「、」 or 「？」.
TEST(Looks, DialogTextsWrapLikeTheLabels) {
  OnScreen w(1366, 768);
  tk::Interp& ip = *w.ip;
  ip.eval("interp bgerror {} [list apply {{m o} {puts stderr $m}}]");
  ip.eval(LINES_OF);
  const char* texts[] = {
      "動画を作っている途中です。中止して終了しますか？",
      "画像フォルダが変わりました。前のフォルダのページに付けた音声（12ページ）を外しますか？",
      "ページ別の音声を、全部外しますか？",
      "先に、素材タブで使うページを選んでください。",
      "ファイルマネージャーを開けませんでした。動画はここにあります:\n/home/user/動画/第1話.mp4",
      "ファイル「/home/user/動画/まとめて作った動画.mp4」はすでにあります。\n上書きしますか？",
  };
  const std::string box = ".__tk__messagebox";
  int n = 0;
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    std::vector<std::string> lines;
    int tries = 0;
    // Whatever happens in the look, the box is closed, so the test cannot hang.
    const std::string watchdog = ip.eval("after 20000 {catch {.__tk__messagebox.ok invoke}}");
    std::function<void()> look = [&] {
      if (ip.call({"winfo", "exists", box}) != "1" || ip.call({"winfo", "viewable", box}) != "1") {
        if (++tries < 200) ip.after(50, look);
        return;
      }
      pump(ip, 60);
      const std::string msg = box + ".msg";
      std::string font = ip.call({msg, "cget", "-font"});
      if (font.empty()) font = ip.call({"ttk::style", "lookup", "TLabel", "-font"});
      lines =
          ip.call_list({"lines_of", font,
                        ip.call({"winfo", "pixels", msg, ip.call({msg, "cget", "-wraplength"})}),
                        ip.call({msg, "cget", "-text"})});
      if (n < 2) {
        const std::string cmd =
            "xwd -silent -id " + ip.call({"winfo", "id", box}) + " | convert xwd:- '" +
            (screenshots() / ("dialog_text_" + std::to_string(n) + ".png")).string() + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
      }
      ip.call({box + ".ok", "invoke"});
    };
    ip.after(100, look);
    message_box(
        ip, {"-parent", ".", "-type", "ok", "-icon", "info", "-title", "確認", "-message", text});
    ip.call({"after", "cancel", watchdog});
    ++n;
    ASSERT_FALSE(lines.empty());
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string core =
          ip.call({"regsub", "-all", "{[\\s。、，．」』）)!！?？…:]}", lines[i], ""});
      const bool whole = lines.size() == 1 || ((i == 0 || lines[i - 1].back() == '\n') &&
                                               (i + 1 == lines.size() || lines[i].back() == '\n'));
      EXPECT_FALSE(!whole && ip.call({"string", "length", core}) == "1")
          << "line " << i << " holds 「" << lines[i] << "」";
      if (i > 0 && lines[i - 1].back() != '\n') {
        EXPECT_NE(ip.call({"regexp", "{^[、。？！」）]}", lines[i]}), "1")
            << "line " << i << " starts with punctuation: 「" << lines[i] << "」";
      }
    }
  }
}

// Tk's file dialog in the palette: with the pointer over its folder field the field is a dark
// hover colour and its text light; the file list is dark with light names.
TEST(Looks, FileDialogIsDark) {
  OnScreen w(1920, 1080);
  tk::Interp& ip = *w.ip;
  ip.eval("interp bgerror {} [list apply {{m o} {puts stderr $m}}]");
  for (const char* name : {"ページ1.png", "ページ2.png", "表紙.jpg"})
    base::write_file_atomic(w.dir.path() / name, "x");
  // The dialog waits in its own event loop for this variable: whatever happens below, the
  // watchdog ends that wait, so the test cannot hang.
  const std::string watchdog = ip.eval("after 20000 {set ::tk::Priv(selectFilePath) {}}");
  const std::string d = ".__tk_filedialog";
  std::map<std::string, std::string> seen;
  int tries = 0;
  std::function<void()> look = [&] {
    if (ip.call({"winfo", "exists", d}) != "1" || ip.call({"winfo", "viewable", d}) != "1") {
      if (++tries < 100) ip.after(50, look);
      return;
    }
    try {
      const std::string menu = d + ".contents.f1.menu";
      ip.call({"raise", d});
      pump(ip, 60);
      // The pointer over the folder field, as a user's hover.
      ip.call({"event", "generate", menu, "<Motion>", "-warp", 1, "-x", 20, "-y", 8});
      pump(ip, 100);
      seen["hovered"] = ip.call({menu, "instate", "active"});
      seen["folder field"] = w.pixel(menu, 3, 3);
      std::string canvas;
      const std::function<void(const std::string&)> find = [&](const std::string& at) {
        for (const std::string& c : ip.call_list({"winfo", "children", at}))
          if (ip.call({"winfo", "class", c}) == "Canvas")
            canvas = c;
          else
            find(c);
      };
      find(d + ".contents");
      seen["file list"] = ip.call({canvas, "cget", "-background"});
      const auto texts = ip.call_list({canvas, "find", "withtag", "text"});
      seen["file names"] =
          texts.empty() ? "" : ip.call({canvas, "itemcget", texts.back(), "-fill"});
      const std::string shot = (screenshots() / "file_dialog_dark.png").string();
      const std::string cmd =
          "xwd -silent -id " + ip.call({"winfo", "id", d}) + " | convert xwd:- '" + shot + "'";
      seen["shot"] = std::system(cmd.c_str()) == 0 ? "ok" : "failed";
    } catch (const std::exception& e) {
      seen["error"] = e.what();
    }
    // The pointer goes back to the screen's corner, away from the window's buttons.
    ip.call({"event", "generate", d, "<Motion>", "-warp", 1, "-x", -w.num({"winfo", "rootx", d}),
             "-y", -w.num({"winfo", "rooty", d})});
    ip.call({d + ".contents.f2.cancel", "invoke"});
  };
  ip.after(100, look);
  EXPECT_EQ(ip.call({"tk_getOpenFile", "-initialdir", w.dir.path().string()}), "");
  ip.call({"after", "cancel", watchdog});
  EXPECT_EQ(seen["error"], "");
  EXPECT_EQ(seen["hovered"], "1");
  EXPECT_EQ(seen["folder field"], HOVER);
  EXPECT_EQ(seen["file list"], FIELD);
  EXPECT_EQ(seen["file names"], TEXT);
  EXPECT_EQ(seen["shot"], "ok");
  EXPECT_EQ(ip.call({"ttk::style", "lookup", "TMenubutton", "-foreground", "active"}), TEXT);
}

// Units keep to their numbers and stand apart from the next field's name; the card text shows
// three lines; the page sound list takes the sound tab's free height.
TEST(Looks, SpacingAndHeights) {
  for (const auto& [sw, sh] : {std::pair{1366, 768}, std::pair{1920, 1080}}) {
    SCOPED_TRACE(std::to_string(sw) + "x" + std::to_string(sh));
    OnScreen w(sw, sh);
    tk::Interp& ip = *w.ip;
    const auto tabs = ip.call_list({w.path(Name::Notebook), "tabs"});
    w.select_tab(1);
    pump(ip, 60);
    for (const char* name : {"影", "巻き"}) {
      const std::string label = w.with_text(tabs.at(1), name);
      ASSERT_FALSE(label.empty()) << name;
      const auto row = ip.call_list({"winfo", "children", ip.call({"winfo", "parent", label})});
      const size_t i = size_t(std::find(row.begin(), row.end(), label) - row.begin());
      const OnScreen::Box unit = w.box(row.at(i - 1)), number = w.box(row.at(i - 2)),
                          me = w.box(label);
      EXPECT_EQ(ip.call({row.at(i - 1), "cget", "-text"}), "%");
      EXPECT_LE(unit.x - (number.x + number.w), 6) << name;
      EXPECT_GE(me.x - (unit.x + unit.w), 10) << name;
    }
    w.set("intro_on", "1");
    w.select_tab(2);
    pump(ip, 60);
    const std::string text = w.path(Name::IntroText);
    const int line = w.num({"font", "metrics", ip.call({text, "cget", "-font"}), "-linespace"});
    EXPECT_GE(w.num({"winfo", "height", text}), 3 * line);

    w.select_tab(4);
    pump(ip, 200);
    const std::string list = w.path(Name::PageSoundList);
    const std::string canvas = w.tab_canvas(4);
    const std::string panel = w.tab_panel(4);
    const int rows = w.num({list, "cget", "-height"});
    const int lline = w.num({"font", "metrics", ip.call({list, "cget", "-font"}), "-linespace"});
    const int free_h = w.num({"winfo", "height", canvas}) - w.num({"winfo", "reqheight", panel});
    EXPECT_GE(rows, 2);
    if (rows > 2) {
      EXPECT_GE(free_h, 0) << "the tab needs no scrolling";
      EXPECT_LT(free_h, lline + 4) << "the free height went to the list";
    }
    if (sh == 1080) {
      EXPECT_GT(rows, 2) << "the design-size window has room for more than the fewest rows";
    }
  }
}

}  // namespace
}  // namespace gui
