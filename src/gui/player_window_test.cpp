// The whole-video player of the real window on a 1366×768 X server of its own: the strip's
// marks and time, clicks and keys, the tooltip, play by the clock, the video's own sound played
// through SDL's disk driver, a setting changed while playing, a close while playing; screenshots
// in the build folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>

#include "base/files.h"
#include "gui/app.h"
#include "gui/window_testing.h"
#include "preview/sound_out.h"
#include "tests/support/env.h"
#include "tests/support/media.h"
#include "tests/support/sounds.h"
#include "video/build.h"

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

fs::path screenshots() {
  const fs::path out = fs::path(VEMIDRAK_BUILD_DIR) / "screenshots";
  fs::create_directories(out);
  return out;
}

struct PlayerWin : testing::Driving {
  testing::Xvfb& x = laptop_screen();
  std::string saved_display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  base::TempDir dir;
  std::unique_ptr<tk::Interp> ip;
  std::unique_ptr<App> app;
  explicit PlayerWin(int pages) {
    testing_support::set_env("DISPLAY", x.display().c_str());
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
    testing_support::set_env("DISPLAY", saved_display.c_str());
  }
  Player& player() { return app->player(); }
  /// Closes the window as its close button does and lets the application go: the seconds it
  /// took.
  double close_window() {
    const auto t0 = std::chrono::steady_clock::now();
    app->on_close();
    app.reset();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  /// Pumps events until the frame at the position is on the picture (at most `ms`).
  bool wait_shown(int ms = int(3000 * testing::SLOWER)) {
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
  /// Waits until the summary of the last change is on the player and its sound is made.
  bool settled() {
    return testing::pump_until(*ip, [&] {
      return !app->refresh_pending() && player().sound_ready() &&
             player().shown() == player().position();
    });
  }
  int winfo(const char* what, const std::string& w) {
    return std::stoi(ip->call({"winfo", what, w}));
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
  EXPECT_NEAR(p.position(), tl.total_frames() / 2.0, tl.total_frames() / 50.0 + 1);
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
  EXPECT_TRUE(testing::screenshot(*w.ip, (screenshots() / "player_mid_turn.png").string()));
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
  EXPECT_NEAR(p.position(), s * fps, (2 + 0.1 * s * fps) * testing::SLOWER);
  EXPECT_GT(p.shown(), 0);
  EXPECT_TRUE(testing::screenshot(*w.ip, (screenshots() / "player_playing.png").string()));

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

  EXPECT_LT(w.close_window(), 1.0 * testing::SLOWER);
}

// While playing, a click on the strip moves the position and plays on from there; a change of
// the length keeps the page on the picture (stopped or playing).
TEST(PlayerWindow, ClicksAndLengthChangesKeepThePlace) {
  PlayerWin w(30);
  Player& p = w.player();
  ASSERT_TRUE(w.settled());
  const int width = w.winfo("width", p.strip());
  w.invoke(p.play_button());
  ASSERT_TRUE(p.playing());
  pump(*w.ip, 300);
  testing::click(*w.ip, p.strip(), width * 3 / 4, 20);
  EXPECT_TRUE(p.playing()) << "a click moves the position, playing goes on";
  const int clicked = p.position();
  EXPECT_NEAR(clicked, p.timeline().total_frames() * 3 / 4.0,
              p.timeline().total_frames() / 20.0 + 2);
  pump(*w.ip, 400);
  EXPECT_TRUE(p.playing());
  EXPECT_GT(p.position(), clicked);
  w.invoke(p.play_button());
  ASSERT_FALSE(p.playing());

  // A page in the middle, a little way into it; then the length per page changes.
  struct Case {
    const char* sec;
    bool playing;
  };
  for (const Case& c : {Case{"2", false}, Case{"4", false}, Case{"2.5", true}}) {
    SCOPED_TRACE(std::string(c.sec) + (c.playing ? " s, playing" : " s"));
    const preview::Timeline& tl = p.timeline();
    int start = 0;
    for (int i = 0; i < 19; ++i) start = tl.step(start, preview::TimelineKey::PageDown);
    testing::click(*w.ip, p.strip(), int(tl.x_of(start + 2, width - 2)) + 2, 20);
    ASSERT_EQ(w.text(p.item_label()), "P020");
    if (c.playing) w.invoke(p.play_button());
    w.set("sec", c.sec);
    ASSERT_TRUE(testing::pump_until(*w.ip, [&] { return !w.app->refresh_pending(); }));
    pump(*w.ip, 10);
    const std::string now = w.text(p.item_label());
    EXPECT_TRUE(now == "P020" || (c.playing && now == "P021")) << now;
    if (c.playing) {
      EXPECT_TRUE(p.playing());
      w.invoke(p.play_button());
    }
  }
}

// Space plays and stops while the player has the keyboard: a click on 「▶」 gives it to the
// strip, and the hint under the player says so. Tab to another control hands Space to it.
TEST(PlayerWindow, SpaceBelongsToThePlayerWhileItHasTheFocus) {
  PlayerWin w(10);
  Player& p = w.player();
  ASSERT_TRUE(w.settled());
  EXPECT_NE(w.text(p.key_hint()).find("Space"), std::string::npos) << w.text(p.key_hint());
  w.ip->call({"focus", "-force", w.path(Name::TransitionChooser)});
  testing::click(*w.ip, p.play_button(), 6, 6);
  ASSERT_TRUE(p.playing());
  EXPECT_EQ(w.ip->call({"focus"}), p.strip());
  w.ip->call({"event", "generate", w.ip->call({"focus"}), "<Key-space>"});
  pump(*w.ip, 20);
  EXPECT_FALSE(p.playing());
  w.ip->call({"event", "generate", w.ip->call({"focus"}), "<Key-space>"});
  pump(*w.ip, 20);
  EXPECT_TRUE(p.playing());
  w.ip->call({"event", "generate", w.ip->call({"focus"}), "<Key-space>"});
  pump(*w.ip, 20);
  EXPECT_FALSE(p.playing());
}

// The covered-area switch is in the player's tab too: one click there switches the overlay of
// the player and of the turn preview.
TEST(PlayerWindow, TheCoveredAreasSwitchIsInThePlayersTab) {
  PlayerWin w(10);
  Player& p = w.player();
  ASSERT_TRUE(w.settled());
  const std::string whole = w.ip->call({"winfo", "parent", p.strip()});
  std::string knob;
  std::function<void(const std::string&)> find = [&](const std::string& at) {
    for (const std::string& c : w.ip->call_list({"winfo", "children", at})) {
      std::string t;
      if (w.ip->try_call({c, "cget", "-text"}, &t) && t.find("SNSの表示で隠れる部分") != t.npos)
        knob = w.ip->call_list({"winfo", "children", w.ip->call({"winfo", "parent", c})}).at(0);
      find(c);
    }
  };
  find(whole);
  ASSERT_FALSE(knob.empty());
  EXPECT_EQ(w.ip->call({"winfo", "viewable", knob}), "1");
  EXPECT_EQ(w.ip->get(vars::SHOW_COVERED), "0");
  testing::click(*w.ip, knob, 10, 8);
  EXPECT_EQ(w.ip->get(vars::SHOW_COVERED), "1");
  EXPECT_TRUE(w.wait_shown());
  EXPECT_TRUE(testing::screenshot(*w.ip, (screenshots() / "player_covered.png").string()));
  testing::click(*w.ip, knob, 10, 8);
  EXPECT_EQ(w.ip->get(vars::SHOW_COVERED), "0");
}

// Hovering the strip shows the name of the card or page under the pointer in a small window of
// its own beside the pointer (never under it, always on the screen, also at the right end of
// the strip near the screen's edge); the label under the strip keeps the name of the item at
// the position; leaving the strip hides the tooltip.
TEST(PlayerWindow, HoverShowsTheNameUnderThePointer) {
  PlayerWin w(30);
  w.type_text(Name::IntroText, "第1話");
  w.set("intro_on", "1");
  Player& p = w.player();
  ASSERT_TRUE(w.settled());
  const preview::Timeline& tl = p.timeline();
  ASSERT_EQ(tl.items(), 31u);
  const std::string position_name = w.text(p.item_label());
  // The page on show stays on show when the title card comes in front of it.
  EXPECT_EQ(position_name, "P001");
  const int width = w.winfo("width", p.strip()) - 2;
  const int screen_w = w.winfo("screenwidth", "."), screen_h = w.winfo("screenheight", ".");
  auto mapped = [&] { return w.ip->call({"winfo", "ismapped", p.tooltip()}) == "1"; };
  const struct {
    size_t item;
    const char* name;
    const char* colour;  // cards in the accent's colour
  } cases[] = {{0, "タイトル", ACCENT_HI}, {15, "P015", TEXT}, {30, "P030", TEXT}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The middle of the item's stretch of the strip.
    int start = 0, end = tl.total_frames();
    for (size_t i = 0; i < c.item; ++i) start = tl.step(start, preview::TimelineKey::PageDown);
    if (c.item + 1 < tl.items()) end = tl.step(start, preview::TimelineKey::PageDown);
    const int x = int((tl.x_of(start, width) + tl.x_of(end, width)) / 2) + 1, y = 20;
    w.ip->call({"event", "generate", p.strip(), "<Motion>", "-x", x, "-y", y});
    ASSERT_TRUE(testing::pump_until(*w.ip, mapped));
    pump(*w.ip, 20);
    EXPECT_EQ(w.text(p.tooltip_label()), c.name);
    EXPECT_EQ(w.ip->call({p.tooltip_label(), "cget", "-foreground"}), c.colour);
    EXPECT_EQ(w.text(p.item_label()), position_name);  // not written under the strip
    const int px = w.winfo("rootx", p.strip()) + x, py = w.winfo("rooty", p.strip()) + y;
    const int tx = w.winfo("rootx", p.tooltip()), ty = w.winfo("rooty", p.tooltip());
    const int tw = w.winfo("width", p.tooltip()), th = w.winfo("height", p.tooltip());
    EXPECT_GT(tw, 10);
    EXPECT_GE(tx, 0);
    EXPECT_GE(ty, 0);
    EXPECT_LE(tx + tw, screen_w);
    EXPECT_LE(ty + th, screen_h);
    EXPECT_LT(std::abs(tx - px), tw + 40) << tx << " " << px;
    EXPECT_LT(std::abs(ty - py), th + 40) << ty << " " << py;
    EXPECT_FALSE(px >= tx && px < tx + tw && py >= ty && py < ty + th) << "under the pointer";
    // Nor over the time and the play row below the strip.
    for (const std::string& below : {p.time_label(), p.play_button(), p.item_label()}) {
      const int bx = w.winfo("rootx", below), by = w.winfo("rooty", below);
      const int bw = w.winfo("width", below), bh = w.winfo("height", below);
      EXPECT_FALSE(tx < bx + bw && bx < tx + tw && ty < by + bh && by < ty + th)
          << below << " covered";
    }
    w.ip->call({"event", "generate", p.strip(), "<Leave>"});
    EXPECT_TRUE(testing::pump_until(*w.ip, [&] { return !mapped(); }));
  }

  // For the screenshot: over a page in the middle of the strip.
  w.ip->call({"event", "generate", p.strip(), "<Motion>", "-x", width / 2, "-y", 24});
  ASSERT_TRUE(testing::pump_until(*w.ip, mapped));
  pump(*w.ip, 50);
  EXPECT_TRUE(testing::screenshot_screen(*w.ip, (screenshots() / "player_tooltip.png").string()));
  w.ip->call({"event", "generate", p.strip(), "<Leave>"});
  EXPECT_TRUE(testing::pump_until(*w.ip, [&] { return !mapped(); }));
}

// A change of the timing keeps the pages prepared for the old plan: the frame at the position
// is on the picture at once, prepared by nobody; a change of the pictures (the background)
// prepares them again.
TEST(PlayerWindow, ASettingChangeKeepsPreparedPages) {
  PlayerWin w(30);
  Player& p = w.player();
  ASSERT_TRUE(w.wait_shown());
  // The page on show and the two after it.
  ASSERT_TRUE(testing::pump_until(*w.ip, [&] { return p.items_prepared() >= 3; }));
  for (const char* sec : {"2", "0.8"}) {
    SCOPED_TRACE(sec);
    w.set("sec", sec);
    ASSERT_TRUE(w.settled());
    EXPECT_EQ(p.items_prepared(), 0);
  }
  w.set("bg", "黒");
  ASSERT_TRUE(w.settled());
  EXPECT_GE(p.items_prepared(), 1);
}

/// SDL's disk driver for the sound, writing what it plays into `file`, while the object lives.
struct DiskSound {
  explicit DiskSound(const fs::path& file) {
    testing_support::set_env("SDL_AUDIODRIVER", "disk");
    testing_support::set_env("SDL_DISKAUDIOFILE", file.c_str());
  }
  ~DiskSound() {
    testing_support::unset_env("SDL_AUDIODRIVER");
    testing_support::unset_env("SDL_DISKAUDIOFILE");
  }
  DiskSound(const DiskSound&) = delete;
  DiskSound& operator=(const DiskSound&) = delete;
};

// Play sends the video's own sound (music and page-turn sounds, mixed by the build's own
// graph) to the device from the frame where play started, and the pictures follow the sound's
// clock. The disk driver writes everything the device is handed, in real time: silence while it
// is paused (whole buffers), then the track. What it wrote is compared, sample for sample, with
// the track the test renders itself: from the first frame of a play for as long as the clock
// says was played, then (after the silence of the pause, if any) a second play from the start.
// Then a setting changed while playing, and a close while playing.
TEST(PlayerWindow, PlaysTheVideosSoundAndFollowsItsClock) {
  base::TempDir sound_dir;
  const fs::path played = sound_dir.path() / "played.raw";
  DiskSound disk(played);
  PlayerWin w(6);
  Player& p = w.player();
  const fs::path music = w.dir.path() / "music.wav", turn = w.dir.path() / "turn.wav";
  video::testing::make_sine(music, 330, 12, 0.4, 2);
  video::testing::make_sine(turn, 990, 0.3, 0.6, 1);
  // A seeded choice of all six pages: the page-turn sound varies from turn to turn with the seed.
  w.set("sel", "count");
  w.set("count", "6");
  w.set("start", "random");
  w.set("seed", "5");
  w.set("sec", "1.2");
  w.set("bgm", music.string());
  w.set("sfx", turn.string());
  ASSERT_TRUE(w.settled());

  // The build's own track of the job the window shows.
  const form::Selected job = w.app->selected();
  ASSERT_EQ(job.pages.size(), 6u);
  base::TempFile wav(".wav");
  ASSERT_TRUE(video::render_sound_track(job.pages, job.options, wav.path().string()));
  const auto track = preview::read_sound_track(wav.path().string());

  // Play from inside the third page for two seconds of sound.
  const preview::Timeline& tl = p.timeline();
  const int fps = tl.fps();
  const int from =
      tl.step(tl.step(0, preview::TimelineKey::PageDown), preview::TimelineKey::PageDown) + 7;
  p.seek(from);
  ASSERT_TRUE(w.wait_shown());
  w.invoke(p.play_button());
  ASSERT_TRUE(p.playing());
  const int64_t start = tl.first_sample(from);
  ASSERT_TRUE(testing::pump_until(
      *w.ip, [&] { return p.sound_position() >= start + 2 * video::SAMPLE_RATE; }));
  w.invoke(p.play_button());
  ASSERT_FALSE(p.playing());
  const int64_t end = p.sound_position();
  const int buffer = p.sound_buffer_frames();
  ASSERT_GT(buffer, 0);
  const std::deque<Player::ShownWhilePlaying> log = p.play_log();

  // Every frame shown was the frame the sound's clock had reached when it was chosen, so never
  // ahead of the sound; the frames move forward. How late a frame reaches the picture depends
  // on how busy the machine is, so it is not a test: the rule that chooses the frame is. The
  // sanitizer builds draw too slowly to show many frames in two seconds.
  const bool full_speed = testing::SLOWER == 1;
  ASSERT_GE(log.size(), full_speed ? 10u : 1u);
  EXPECT_GT(log.front().frame, from);
  int last = from;
  for (const Player::ShownWhilePlaying& s : log) {
    EXPECT_TRUE(s.sound) << "frame " << s.frame;
    EXPECT_EQ(s.frame, tl.frame_at_sample(s.chosen)) << "chosen at sample " << s.chosen;
    EXPECT_LE(s.chosen, s.sample) << "frame " << s.frame;
    EXPECT_GE(double(s.sample) / video::SAMPLE_RATE, double(s.frame) / fps - 1e-9)
        << "frame " << s.frame << " ahead of the sound";
    EXPECT_GE(s.frame, last);
    last = s.frame;
  }
  if (full_speed) {
    EXPECT_GT(last, from + fps);  // the pictures moved on with two seconds of sound
  }

  // A second play from the start of the video (a click at the strip's left end).
  testing::click(*w.ip, p.strip(), 0, 20);
  ASSERT_EQ(p.position(), 0);
  w.invoke(p.play_button());
  ASSERT_TRUE(testing::pump_until(*w.ip, [&] { return p.sound_position() >= buffer * 4; }));

  // A setting changed while playing: the new plan and its sound play on.
  w.set("sec", "1.5");
  ASSERT_TRUE(testing::pump_until(
      *w.ip, [&] { return !w.app->refresh_pending() && p.sound_ready() && p.playing(); }));
  const int64_t changed = p.sound_position();
  ASSERT_TRUE(testing::pump_until(
      *w.ip, [&] { return p.sound_position() >= changed + video::SAMPLE_RATE / 2; }));
  EXPECT_TRUE(p.playing());

  // A close while playing ends at once; the device is closed and its file complete.
  EXPECT_LT(w.close_window(), 1.0 * testing::SLOWER);

  const std::string bytes = base::read_file(played, uint64_t(1) << 30);
  std::vector<int16_t> written(bytes.size() / 2);
  std::memcpy(written.data(), bytes.data(), written.size() * 2);
  const size_t step = size_t(buffer) * 2;  // one buffer of interleaved stereo samples
  auto silent_at = [&](size_t at) {
    return at + step <= written.size() &&
           std::all_of(written.begin() + long(at), written.begin() + long(at + step),
                       [](int16_t v) { return v == 0; });
  };
  // The first play: the first buffer that is not silence holds the track from `start`.
  size_t at = 0;
  while (silent_at(at)) at += step;
  const size_t n = size_t(end - start) * 2;
  ASSERT_EQ(n % step, 0u);
  ASSERT_LE(size_t(start) * 2 + n, track->samples.size());
  ASSERT_LE(at + n, written.size());
  const auto first = track->samples.begin() + long(start) * 2;
  const auto differ = std::mismatch(first, first + long(n), written.begin() + long(at));
  EXPECT_EQ(differ.first, first + long(n))
      << "sample " << (differ.first - first) << " of " << n << " written " << *differ.second
      << " instead of " << *differ.first;
  // What the clock counted was all that was written: after the pause's silence, the track
  // from its start.
  at += n;
  while (silent_at(at)) at += step;
  ASSERT_LE(at + step, written.size());
  EXPECT_TRUE(std::equal(track->samples.begin(), track->samples.begin() + long(step),
                         written.begin() + long(at)));
}

}  // namespace
}  // namespace gui
