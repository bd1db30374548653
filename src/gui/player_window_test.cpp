// The whole-video player of the real window on a 1366×768 X server of its own: the strip's
// marks and time, clicks and keys, play by the clock, a setting changed while playing, a close
// while playing; screenshots in the build folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "base/files.h"
#include "gui/app.h"
#include "gui/window_testing.h"
#include "tests/support/media.h"

namespace gui {
namespace {

namespace fs = std::filesystem;
using testing::pump;

// A window on a screen of 1366×768 (the laptop size), with a chapter of `pages` pages.
/// The 1366×768 server, started when first needed and stopped after the last test: Tk keeps a
/// display open after its interpreter is gone, so a server must outlive every window the
/// program opened on it.
testing::Xvfb* g_laptop = nullptr;
class LaptopScreen : public ::testing::Environment {
 public:
  void TearDown() override {
    delete g_laptop;
    g_laptop = nullptr;
  }
};
const auto* const g_laptop_env = ::testing::AddGlobalTestEnvironment(new LaptopScreen);
testing::Xvfb& laptop_screen() {
  if (!g_laptop) g_laptop = new testing::Xvfb(1366, 768);
  return *g_laptop;
}

struct PlayerWin : testing::Driving {
  testing::Xvfb& x = laptop_screen();
  std::string saved_display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  base::TempDir dir;
  std::unique_ptr<tk::Interp> ip;
  std::unique_ptr<App> app;
  explicit PlayerWin(int pages) {
    ::setenv("DISPLAY", x.display().c_str(), 1);
    ip = std::make_unique<tk::Interp>();
    AppConfig c;
    c.settings_file = dir.path() / "s.json";
    c.list_fonts = [] { return std::vector<typeset::FontEntry>{}; };
    app = std::make_unique<App>(*ip, c);
    ip->call({"wm", "geometry", ".", "1366x768+0+0"});
    pump(*ip, 150);
    const fs::path f = dir.path() / "chapter";
    fs::create_directory(f);
    testing_support::write_pages(f, pages, 240, 336);
    set("size", "540x960");
    set("folder", f.string());
    pump(*ip, 400);
    // The player's tab.
    const std::string whole = ip->call({"winfo", "parent", player().strip()});
    ip->call({ip->call({"winfo", "parent", whole}), "select", whole});
    pump(*ip, 100);
  }
  ~PlayerWin() override {
    if (app) app->on_close();
    app.reset();
    ip.reset();
    ::setenv("DISPLAY", saved_display.c_str(), 1);
  }
  Player& player() { return app->player(); }
  /// Pumps events until the frame at the position is on the picture (at most `ms`).
  bool wait_shown(int ms = 3000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      pump(*ip, 10);
      if (player().shown() == player().position()) return true;
    }
    return false;
  }
  int count(const std::string& tag) {
    return int(ip->call_list({player().strip(), "find", "withtag", tag}).size());
  }

 protected:
  tk::Interp& interp() override { return *ip; }
  const App& window() override { return *app; }
};

TEST(PlayerWindow, StripKeysAndClicks) {
  PlayerWin w(30);
  Player& p = w.player();
  const preview::Timeline& tl = p.timeline();
  ASSERT_EQ(tl.items(), 30u);
  EXPECT_TRUE(w.wait_shown());
  EXPECT_EQ(w.count("mark"), 30);
  EXPECT_GE(w.count("label"), 3);
  EXPECT_EQ(w.text(p.time_label()), tl.time_label(0));

  // A click in the middle of the strip shows the middle of the video.
  const int width = std::stoi(w.ip->call({"winfo", "width", p.strip()}));
  testing::click(*w.ip, p.strip(), width / 2, 20);
  EXPECT_NEAR(p.position(), tl.total_frames() / 2, tl.total_frames() / 50 + 1);
  EXPECT_TRUE(w.wait_shown());
  EXPECT_EQ(w.text(p.time_label()), tl.time_label(p.position()));

  // Keys on the strip.
  w.ip->call({"focus", "-force", p.strip()});
  auto press = [&](const char* key) {
    w.ip->call({"event", "generate", p.strip(), std::string("<") + key + ">"});
    pump(*w.ip, 10);
  };
  press("End");
  EXPECT_EQ(p.position(), tl.total_frames() - 1);
  press("Home");
  EXPECT_EQ(p.position(), 0);
  press("Right");
  EXPECT_EQ(p.position(), 1);
  press("Next");
  EXPECT_EQ(tl.item_at(p.position()), 1u);
  press("Next");
  press("Prior");
  EXPECT_EQ(tl.item_at(p.position()), 1u);
  press("Left");
  EXPECT_EQ(tl.item_at(p.position()), 0u);
  EXPECT_TRUE(w.wait_shown());
  // Mid-turn on the 12th page, for the screenshot.
  const size_t i = 11;
  w.player().seek(tl.step(tl.step(0, preview::TimelineKey::Home), preview::TimelineKey::Home));
  int at = 0;
  for (size_t k = 0; k <= i; ++k) at = tl.step(at, preview::TimelineKey::PageDown);
  at -= 3;  // the middle of the turn into page 13
  w.player().seek(at);
  EXPECT_TRUE(w.wait_shown());
  const std::string shot = std::string(VEMIDRAK_BUILD_DIR) + "/player_mid_turn.png";
  EXPECT_TRUE(testing::screenshot(*w.ip, shot));
}

// Play follows the clock (frames are dropped, never waited for), survives a setting changed
// while it plays, and a close while playing ends at once.
TEST(PlayerWindow, PlaysByTheClock) {
  PlayerWin w(30);
  Player& p = w.player();
  ASSERT_TRUE(w.wait_shown());
  const int fps = p.timeline().fps();
  const auto t0 = std::chrono::steady_clock::now();
  w.invoke(p.play_button());
  EXPECT_TRUE(p.playing());
  EXPECT_EQ(w.text(p.play_button()), "■");
  pump(*w.ip, 1200);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_NEAR(p.position(), s * fps, 2 + 0.1 * s * fps);
  EXPECT_GT(p.shown(), 0);
  const std::string shot = std::string(VEMIDRAK_BUILD_DIR) + "/player_playing.png";
  EXPECT_TRUE(testing::screenshot(*w.ip, shot));

  // A setting changed while playing: the new plan plays on.
  w.set("sec", "2");
  pump(*w.ip, 500);
  EXPECT_TRUE(p.playing());
  const int before = p.position();
  pump(*w.ip, 300);
  EXPECT_GT(p.position(), before);

  // Space stops and starts again.
  w.ip->call({"focus", "-force", p.strip()});
  w.ip->call({"event", "generate", p.strip(), "<space>"});
  pump(*w.ip, 10);
  EXPECT_FALSE(p.playing());
  EXPECT_EQ(w.text(p.play_button()), "▶");
  w.ip->call({"event", "generate", p.strip(), "<space>"});
  pump(*w.ip, 10);
  EXPECT_TRUE(p.playing());

  const auto c0 = std::chrono::steady_clock::now();
  w.app->on_close();
  w.app.reset();
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - c0).count(), 1.0);
}

}  // namespace
}  // namespace gui
