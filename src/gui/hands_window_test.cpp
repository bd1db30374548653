// The window as a user meets it: changing their mind half-way, a damaged settings file, files
// that are there or not. The real window under the private X server that window_test.cpp
// starts for this program, with real folders, PDFs, sounds and videos made here.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>

#include "base/error.h"
#include "base/files.h"
#include "base/subprocess.h"
#include "gui/app.h"
#include "gui/page_sounds.h"
#include "gui/window_testing.h"
#include "tests/support/env.h"
#include "tests/support/media.h"
#include "tests/support/pdf_maker.h"
#include "typeset/fonts.h"

namespace gui {
namespace {

namespace fs = std::filesystem;
using testing::Dialog;
using testing::pump;
using Clock = std::chrono::steady_clock;

// A window on a settings file in a fresh folder (written first when `settings_text` is given),
// its dialogs stubbed.
struct Win : testing::Driving {
  // Declared first on purpose: members are built in declaration order, and `settings` below uses
  // `dir.path()` in its initializer.
  base::TempDir dir;
  fs::path settings = dir.path() / "s.json";
  // Declared before `app`, so it is destroyed after it: the App is handed this interpreter by
  // reference and goes first when a Win ends.
  tk::Interp ip;
  // Held by pointer so the App is built in the constructor body, after the settings file has been
  // written.
  std::unique_ptr<App> app;

  explicit Win(AppConfig c = {}, const std::string* settings_text = nullptr) {
    // Binary mode keeps the given bytes exact. The temporary stream is flushed and closed at the
    // end of this statement, before the App reads the file.
    if (settings_text) std::ofstream(settings, std::ios::binary) << *settings_text;
    // Replaces any settings file the caller set, so each Win reads and saves only inside its own
    // temporary folder.
    c.settings_file = settings;
    // Without a font lister of its own, the window is given an empty font list.
    if (!c.list_fonts) c.list_fonts = [] { return std::vector<typeset::FontEntry>{}; };
    app = std::make_unique<App>(ip, c);
    // Dialogs are stubbed after the App exists; tests queue answers with `answers()` and read what
    // was asked with `dialogs()`.
    stub_dialogs();
    // Lets the start-up callbacks run before the test touches the window.
    pump(ip, 350);
  }
  // A build still running is waited for, pumping the event loop so the worker's messages are
  // handled. The wait gives up after 20 seconds, and then the window is closed either way.
  ~Win() override {
    if (app->build_running()) {
      // A copy of the shared channel, so the `building` flag stays readable while the loop pumps.
      const std::shared_ptr<WorkerChannel> ch = app->channel();
      const auto end = Clock::now() + std::chrono::seconds(20);
      while (ch->building && Clock::now() < end) pump(ip, 20);
    }
    // `on_close` runs only while the main window still exists.
    if (ip.has_main_window()) app->on_close();
  }
  // A folder of n pages P001.jpg … chosen as the source, summary done.
  fs::path pages(int n, const std::string& name = "ch1") {
    // Each name gives its own subfolder, so `pages(3, "ch2")` is a second folder beside the first,
    // which is what the folder-change questions need.
    const fs::path f = dir.path() / name;
    fs::create_directories(f);
    // Pages of 120×168 pixels, named P001.jpg upward.
    testing_support::write_pages(f, n, 120, 168);
    set("folder", f.string());
    // Gives the folder summary time to finish, so callers see the page list already updated.
    pump(ip, 350);
    return f;
  }
  // Polls `pred` after each short pump, so the event loop always runs at least once. Returns false
  // once `seconds` have passed without `pred` holding.
  bool until(const std::function<bool()>& pred, int seconds = 60) {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
      pump(ip, 20);
      if (pred()) return true;
    }
    return false;
  }
  // A copy of the stored per-page sounds, keyed by page name such as "P001".
  std::map<std::string, video::PageSfx> sounds() const { return app->form().page_sfx; }
  // The message of the only dialog since the last look ("" when there was none or more).
  std::string only_dialog(std::string* title = nullptr) {
    // Reading the dialogs also clears them. Zero or several dialogs both give "", so a test
    // expecting exactly one cannot tell these cases apart.
    const std::vector<Dialog> d = dialogs();
    if (d.size() != 1) return "";
    // `title` is written only when there was exactly one dialog; a dialog with no -title gives "".
    if (title) *title = d[0].opt.count("-title") ? d[0].opt.at("-title") : "";
    return d[0].opt.count("-message") ? d[0].opt.at("-message") : "";
  }

 protected:
  // Hooks for the Driving helpers (`set`, `get`, `text`, `invoke`, …), so they act on this
  // window's interpreter and app.
  tk::Interp& interp() override { return ip; }
  const App& window() override { return *app; }
};

// A build that only writes its output file: enough for the runner's side of things.
video::BuildResult fake_build(const video::PageList&, const video::Options& o,
                              const video::Progress&, const std::atomic<bool>*) {
  // "video" is 5 characters, which is the `bytes` reported below. The result only echoes the
  // options; nothing is encoded.
  std::ofstream(o.out_path) << "video";
  video::BuildResult r;
  r.out_path = o.out_path;
  r.bytes = 5;
  r.width = o.width;
  r.height = o.height;
  return r;
}

// A clip of `seconds` made by the real ffmpeg.
void make_clip(const fs::path& out, double seconds) {
  // A plain navy 64×64 clip at 10 fps lasting `seconds`, so its duration is known exactly. `-y`
  // overwrites, which lets a test make the same path again with a new length.
  base::run_capture({base::which("ffmpeg"), "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                     "color=c=navy:s=64x64:r=10:d=" + std::to_string(seconds), "-pix_fmt",
                     "yuv420p", out.string()},
                    std::chrono::seconds(60));
}

// ---- 3. the per-page sound editor shows what is stored ----

TEST(UserHands, PageSoundEditorShowsWhatIsStoredAfterEveryChange) {
  struct Case {
    const char* name;
    std::function<void(Win&, const fs::path& sounds)> change;
    std::string shown_file;  // what the editor shows after the change ("" for nothing)
  };
  // Every case starts the same way: page P001 is given P003.wav by hand. That file is never
  // created, so any change that picks real files shows a different name.
  const Case cases[] = {
      {"automatic assignment",
       [](Win& w, const fs::path& sounds) {
         w.answers({sounds.string()});
         w.invoke(Name::AutoAssignButton);
       },
       "P001.wav"},
      {"全部外す",
       [](Win& w, const fs::path&) {
         w.answers({"yes"});
         w.invoke(Name::ClearSoundsButton);
       },
       ""},
      {"the page drops out",
       [](Win& w, const fs::path&) {
         w.set("sel", "count");
         w.set("count", "1");
         w.set("start_page", "2");
       },
       ""},
      {"a new folder, sounds removed",
       [](Win& w, const fs::path&) {
         w.answers({"yes"});
         w.pages(3, "ch2");
       },
       ""},
  };
  for (const Case& c : cases) {
    // A fresh window for each case, so no case inherits another's sounds.
    Win w;
    const fs::path sounds = w.dir.path() / "voices";
    fs::create_directories(sounds);
    // Only P001.wav and P002.wav exist, so automatic assignment can give page P001 the file
    // P001.wav.
    for (const char* name : {"P001.wav", "P002.wav"})
      testing_support::make_tone(sounds / name, 0.3);
    w.pages(3);
    // The switch behind `vars::AUTO_FULL` is set to 0 before the manual edit below.
    w.ip.set(vars::AUTO_FULL, 0);
    // Selecting row 0 (page P001) makes the file variable below edit that page.
    w.select_row(Name::PageSoundList, 0);
    w.ip.set(vars::SOUND_FILE, (sounds / "P003.wav").string());
    // Drops the dialogs from the setup, so the later look covers only the change under test.
    w.dialogs();
    c.change(w, sounds);
    pump(w.ip, 350);
    // Any question the change raised has already been answered from the queue; its record is
    // discarded.
    w.dialogs();
    const std::string shown = w.ip.get(vars::SOUND_FILE);
    // Only the file name is compared; an empty path has an empty file name, which matches the ""
    // cases.
    EXPECT_EQ(fs::path(shown).filename().string(), c.shown_file) << c.name;
    // An edit of the volume never writes a file the user did not see.
    const auto file_of = [&w] {
      const auto stored = w.sounds();
      const auto it = stored.find("P001");
      return it == stored.end() ? std::string() : it->second.sfx;
    };
    const std::string before = file_of();
    // Changing the volume after the change under test must not store the file that was shown
    // earlier. When the editor does show a file, that file and the new volume are what is stored.
    w.ip.set(vars::SOUND_VOLUME, "70");
    EXPECT_EQ(file_of(), before) << c.name;
    if (!c.shown_file.empty()) {
      EXPECT_EQ(file_of(), shown) << c.name;
      EXPECT_EQ(w.sounds().at("P001").sfx_vol, 70) << c.name;
    }
  }
}

// ---- 4. a field that is not in use neither warns nor blocks ----

TEST(UserHands, AFieldNotInUseNeitherWarnsNorBlocks) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> steps;  // values set in order
    std::string key, text;                                   // the field and the text it keeps
  };
  // Each case leaves one field holding text that would fail its check, while the current modes
  // leave that field unused.
  const Case cases[] = {
      {"count emptied, then 全部", {{"sel", "count"}, {"count", ""}, {"sel", "all"}}, "count", ""},
      {"seconds per page in the total mode", {{"len_mode", "total"}, {"sec", "abc"}}, "sec", "abc"},
      {"total in the per-page mode", {{"total", "0"}}, "total", "0"},
      {"turn off, its length out of range", {{"ratio", "999"}, {"flip", "0"}}, "ratio", "999"},
      {"closing card off", {{"outro_sec", "x"}}, "outro_sec", "x"},
      {"seed without a random choice", {{"seed", "4.2"}}, "seed", "4.2"},
  };
  for (const Case& c : cases) {
    Win w;
    w.pages(3);
    for (const auto& [key, value] : c.steps) {
      w.set(key, value);
      // Pumped after each value, so every step's refresh runs in order, as when a user types field
      // by field.
      pump(w.ip, 30);
    }
    pump(w.ip, 350);
    EXPECT_EQ(w.text(Name::Warnings), "") << c.name;
    // "—" is what the length label shows for an invalid form; see the invalid-form test further
    // down.
    EXPECT_NE(w.text(Name::Length), "—") << c.name;
    EXPECT_EQ(w.get(c.key), c.text) << c.name << ": the user's text stays";
    EXPECT_NO_THROW(w.app->selected()) << c.name;
  }

  // A value from the settings file that is not in use: the same.
  const std::string file = R"({"count": "1e18", "sel": "all"})";
  // The same situation, but the unused bad value comes from the settings file rather than from
  // typing.
  Win w({}, &file);
  w.pages(3);
  EXPECT_EQ(w.text(Name::Warnings), "");
  EXPECT_EQ(w.get("count"), "1e18");
  EXPECT_NO_THROW(w.app->selected());
  // Once in use, the design's check is back.
  w.set("sel", "count");
  pump(w.ip, 350);
  EXPECT_EQ(w.text(Name::Warnings), "⚠ 「枚数」は数字で入力してください");
  EXPECT_THROW(w.app->selected(), base::InputError);
}

// ---- 5. a damaged settings file ----

TEST(UserHands, ADamagedSettingsFileIsKeptAndTheUserToldOnce) {
  // Five kinds of damage: cut off mid-value, not JSON, JSON that is not an object, empty, and
  // bytes that are not UTF-8.
  const std::pair<const char*, std::string> cases[] = {
      {"cut short", R"({"folder": "/home/a/ch1", "sec": "2.)"},
      {"not JSON", "folder=/home/a"},
      {"not an object", "[1, 2, 3]"},
      {"empty", ""},
      {"not UTF-8", "{\"folder\": \"\xff\xfe\"}"},
  };
  for (const auto& [name, bytes] : cases) {
    // A fresh folder per case, so each case's ".broken" copy starts from the older file written
    // below.
    base::TempDir dir;
    const fs::path file = dir.path() / "s.json";
    fs::path copy = file;
    copy += ".broken";
    // An older copy is already there; the check below expects it to be replaced by this start's
    // damaged bytes.
    std::ofstream(copy) << "an older damaged file";
    std::ofstream(file, std::ios::binary) << bytes;
    {
      tk::Interp ip;
      AppConfig c;
      c.settings_file = file;
      c.list_fonts = [] { return std::vector<typeset::FontEntry>{}; };
      App app(ip, c);
      pump(ip, 350);
      // Reads the status label's text straight from Tk.
      const std::string status = ip.call({app.names()[Name::Status], "cget", "-text"});
      EXPECT_NE(status.find("保存していた設定を読めなかったため、初期設定で開きました"),
                std::string::npos)
          << name << ": " << status;
      // The notice names the copy's path, so the user can find the damaged bytes.
      EXPECT_NE(status.find(copy.string()), std::string::npos) << name << ": " << status;
      EXPECT_EQ(base::read_file(copy), bytes) << name << ": the newest damaged file";
      // A screenshot of the notice is saved for one case only.
      if (std::string(name) == "cut short") {
        const fs::path out = fs::path(VEMIDRAK_BUILD_DIR) / "screenshots";
        fs::create_directories(out);
        ASSERT_TRUE(testing::screenshot(ip, (out / "damaged_settings_notice.png").string()));
      }
      // Closing saves the settings over the damaged file; the check below shows the copy survives
      // that save.
      app.on_close();
    }
    EXPECT_EQ(base::read_file(copy), bytes) << name << ": the copy outlives the save";
    // The next start reads the file saved at closing: nothing to tell.
    tk::Interp ip;
    AppConfig c;
    c.settings_file = file;
    c.list_fonts = [] { return std::vector<typeset::FontEntry>{}; };
    App app(ip, c);
    pump(ip, 100);
    EXPECT_EQ(ip.call({app.names()[Name::Status], "cget", "-text"}), "待機中") << name;
    app.on_close();
  }
  // A file that reads: no copy, no notice.
  const std::string good = R"({"sec": "2.0"})";
  // A readable file makes no ".broken" copy and shows no notice, and its values reach the form.
  Win w({}, &good);
  EXPECT_FALSE(fs::exists(w.settings.string() + ".broken"));
  EXPECT_EQ(w.text(Name::Status), "待機中");
  EXPECT_EQ(w.get("sec"), "2.0");
}

// ---- 6. a typed output path over an existing file ----

TEST(UserHands, ATypedOutputPathOverAFileAsksFirst) {
  struct Case {
    const char* name;
    bool exists;
    std::string answer;
    bool builds;
  };
  const Case cases[] = {
      {"a new file: no question", false, "", true},
      {"an existing file, no", true, "no", false},
      {"an existing file, yes", true, "yes", true},
  };
  for (const Case& c : cases) {
    AppConfig config;
    // The fake build only writes "video" to the output path, so the file's contents show whether a
    // build ran.
    config.build_video = fake_build;
    Win w(config);
    w.pages(2);
    const fs::path out = w.dir.path() / "動画.mp4";
    // "keep me" marks the old file, so the end check can tell a kept file from an overwritten one.
    if (c.exists) std::ofstream(out) << "keep me";
    w.set("out", out.string());
    pump(w.ip, 350);
    // Clears earlier dialogs, so the look after Run sees only the overwrite question.
    w.dialogs();
    // Queued before Run, so the stubbed question gets this answer. With no file there is no
    // question and the answer goes unused.
    w.answers({c.answer});
    w.invoke(Name::RunButton);
    const std::vector<Dialog> d = w.dialogs();
    if (c.exists) {
      ASSERT_EQ(d.size(), 1u) << c.name;
      EXPECT_EQ(d[0].opt.at("-message"),
                "ファイル「" + out.string() + "」はすでにあります。\n上書きしますか？")
          << c.name;
      EXPECT_EQ(d[0].opt.at("-type"), "yesno") << c.name;
      EXPECT_EQ(d[0].opt.at("-icon"), "warning") << c.name;
      // With "no" as the default button, pressing Return on its own keeps the file.
      EXPECT_EQ(d[0].opt.at("-default"), "no") << c.name << ": Return alone keeps the file";
      EXPECT_EQ(d[0].opt.at("-title"), "上書きの確認") << c.name;
    } else {
      EXPECT_TRUE(d.empty()) << c.name;
    }
    // Waits for the build, if one started, to end before its output and the status are checked.
    ASSERT_TRUE(w.until([&] { return !w.app->build_running(); })) << c.name;
    pump(w.ip, 250);
    // After "no" the old text is still there and the status stays idle; after "yes", or with no
    // old file, the fake build's text replaces it and the status shows done.
    EXPECT_EQ(base::read_file(out), c.builds ? "video" : "keep me") << c.name;
    EXPECT_EQ(w.text(Name::Status), c.builds ? "完了！" : "待機中") << c.name;
  }
}

// Tk's real message box for that question: it has a title, its focus is on 「いいえ」, so
// Return keeps the file, and its text is wrapped with no character alone on a line.
TEST(UserHands, TheRealOverwriteQuestionKeepsTheFileOnReturn) {
  AppConfig config;
  config.build_video = fake_build;
  Win w(config);
  w.pages(2);
  // A long file name, so the question's text has to wrap.
  const fs::path out = w.dir.path() / "まとめて作った動画の名前がとても長いファイル.mp4";
  std::ofstream(out) << "keep me";
  w.set("out", out.string());
  pump(w.ip, 350);
  // Tk's own dialog again in place of the stub.
  w.ip.eval("proc tk_messageBox {args} { return [tk::MessageBox {*}$args] }");
  // Background errors are printed to stderr instead of opening an error dialog of their own.
  w.ip.eval("interp bgerror {} [list apply {{m o} {puts stderr $m}}]");
  // The window path Tk's message box uses.
  const std::string box = ".__tk__messagebox";
  std::map<std::string, std::string> seen;
  int tries = 0;
  // Runs from the event loop while the box waits inside `invoke`. It retries every 50 ms, giving
  // up after 200 tries (about 10 s), until the box exists and is viewable.
  std::function<void()> look = [&] {
    if (w.ip.call({"winfo", "exists", box}) != "1" ||
        w.ip.call({"winfo", "viewable", box}) != "1") {
      if (++tries < 200) w.ip.after(50, look);
      return;
    }
    // Gives the box time to settle its focus and layout before it is read.
    pump(w.ip, 100);
    seen["title"] = w.ip.call({"wm", "title", box});
    seen["focus"] = w.ip.call({"focus"});
    // The box's label draws in the labels' font.
    seen["lone"] =
        w.ip.call({"::gui_bad_wrap", w.ip.call({"ttk::style", "lookup", "TLabel", "-font"}),
                   w.ip.call({box + ".msg", "cget", "-wraplength"}),
                   w.ip.call({box + ".msg", "cget", "-text"}), 0});
    const fs::path shots = fs::path(VEMIDRAK_BUILD_DIR) / "screenshots";
    fs::create_directories(shots);
    // Captures just the box window with xwd and converts it to PNG. `system` reports the
    // pipeline's exit status, which is 0 when it succeeds.
    const std::string cmd = "xwd -silent -id " + w.ip.call({"winfo", "id", box}) +
                            " | convert xwd:- '" + (shots / "overwrite_question.png").string() +
                            "'";
    // Return goes to the widget that has the focus. When that is the box's "no" button, the box
    // closes and the file is kept.
    seen["shot"] = std::system(cmd.c_str()) == 0 ? "ok" : "failed";
    w.ip.call({"event", "generate", seen["focus"], "<Key-Return>"});
  };
  // Scheduled before `invoke`, because `invoke` does not return until the box has been answered.
  w.ip.after(100, look);
  w.invoke(Name::RunButton);
  EXPECT_EQ(seen["title"], "上書きの確認");
  EXPECT_EQ(seen["focus"], box + ".no");
  EXPECT_EQ(seen["lone"], "0");
  EXPECT_EQ(seen["shot"], "ok");
  // After the "no" from Return, no build runs and the file keeps its old text.
  pump(w.ip, 200);
  EXPECT_FALSE(w.app->build_running());
  EXPECT_EQ(base::read_file(out), "keep me");
}

// ---- 7. a card video counts in the length ----

TEST(UserHands, CardVideosCountInTheLength) {
  Win w;
  w.pages(4);
  // Four pages with turning off make 4.0 s, the base for each sum below.
  w.set("flip", "0");
  pump(w.ip, 350);
  ASSERT_EQ(w.text(Name::Length), "約 4.0 秒");
  const fs::path clip2 = w.dir.path() / "title.mp4";
  const fs::path clip3 = w.dir.path() / "end.mp4";
  make_clip(clip2, 2.0);
  make_clip(clip3, 3.0);
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> values;
    const char* length;
  };
  // The cases run in order on one window, so each length builds on the one before: 4+2=6, then
  // 6+3=9, title off gives 9−2=7, and a missing closing video adds nothing, leaving 4.
  const Case cases[] = {
      {"a 2 s title video",
       {{"intro_on", "1"}, {"intro_kind", "video"}, {"intro_image", clip2.string()}},
       "約 6.0 秒"},
      {"and a 3 s closing video",
       {{"outro_on", "1"}, {"outro_kind", "video"}, {"outro_image", clip3.string()}},
       "約 9.0 秒"},
      {"the title card switched off", {{"intro_on", "0"}}, "約 7.0 秒"},
      {"a closing video that is not there",
       {{"outro_image", (w.dir.path() / "gone.mp4").string()}},
       "約 4.0 秒"},
  };
  for (const Case& c : cases) {
    for (const auto& [key, value] : c.values) w.set(key, value);
    pump(w.ip, 400);
    EXPECT_EQ(w.text(Name::Length), c.length) << c.name;
  }
  // The same path with new contents (a new modification time) is measured again.
  w.set("outro_image", clip3.string());
  pump(w.ip, 400);
  ASSERT_EQ(w.text(Name::Length), "約 7.0 秒");
  make_clip(clip3, 1.0);
  // The clip is remade at 1 s with its modification time moved 5 s ahead, so the change shows even
  // if both writes land in the same second. The expected length is 4+1=5.
  fs::last_write_time(clip3, fs::last_write_time(clip3) + std::chrono::seconds(5));
  w.set("fps", "30");  // any change: a refresh
  pump(w.ip, 400);
  EXPECT_EQ(w.text(Name::Length), "約 5.0 秒");
}

// ---- 8, 9. sources that cannot be used ----

TEST(UserHands, ASwitchedOnSourceThatCannotBeUsedRefusesTheBuild) {
  struct Case {
    const char* name;
    std::function<void(Win&)> setup;
    std::string names;  // what the refusal names
  };
  // In each case one usable source sits beside one unusable source that is switched on. Run must
  // refuse, naming the unusable one.
  const Case cases[] = {
      {"a locked PDF beside a good folder",
       [](Win& w) {
         w.pages(2);
         const fs::path pdf = w.dir.path() / "locked.pdf";
         testing_support::write_pdf(pdf, {{300, 400}}, {true});
         w.set("pdf", pdf.string());
         w.set("use_pdf", "1");
       },
       "locked.pdf"},
      {"a damaged PDF beside a good folder",
       [](Win& w) {
         w.pages(2);
         const fs::path pdf = w.dir.path() / "broken.pdf";
         // Starts like a PDF header but has nothing after it.
         std::ofstream(pdf) << "%PDF-1.4 cut";
         w.set("pdf", pdf.string());
         w.set("use_pdf", "1");
       },
       "broken.pdf"},
      {"an empty folder beside a good PDF",
       [](Win& w) {
         const fs::path empty = w.dir.path() / "空のフォルダ";
         fs::create_directories(empty);
         const fs::path pdf = w.dir.path() / "book.pdf";
         testing_support::write_pdf(pdf, {{300, 400}, {300, 400}});
         w.set("folder", empty.string());
         w.set("pdf", pdf.string());
         w.set("use_pdf", "1");
       },
       "空のフォルダ"},
  };
  for (const Case& c : cases) {
    AppConfig config;
    config.build_video = fake_build;
    Win w(config);
    c.setup(w);
    pump(w.ip, 400);
    // Drops earlier dialogs, so `only_dialog` after Run sees just the refusal.
    w.dialogs();
    w.invoke(Name::RunButton);
    std::string title;
    const std::string message = w.only_dialog(&title);
    EXPECT_EQ(title, "確認") << c.name;
    EXPECT_NE(message.find(c.names), std::string::npos) << c.name << ": " << message;
    EXPECT_FALSE(w.app->build_running()) << c.name;
    // Switched off, the source no longer stops the build.
    w.set(c.names.find(".pdf") != std::string::npos ? "use_pdf" : "use_dir", "0");
    pump(w.ip, 350);
    EXPECT_NO_THROW(w.app->selected()) << c.name;
  }
}

// One window runs through the cases in order. Each sets a new folder value, and its line and style
// must follow it, from a warning back to the plain hint and to the found pages.
TEST(UserHands, AFolderThatCannotGivePagesIsWarnedUnderItsField) {
  base::TempDir dir;
  const fs::path empty = dir.path() / "empty";
  const fs::path other = dir.path() / "other";
  const fs::path pages = dir.path() / "pages";
  fs::create_directories(empty);
  fs::create_directories(other);
  // The folder has a file, but none named like a page.
  std::ofstream(other / "memo.txt") << "x";
  fs::create_directories(pages);
  testing_support::write_pages(pages, 2, 120, 168);
  const struct {
    const char* name;
    std::string folder;
    const char* line;
    const char* style;
  } cases[] = {
      {"missing", (dir.path() / "gone").string(), "⚠ 画像フォルダが見つかりません", "Warn.TLabel"},
      {"empty", empty.string(), "⚠ 画像フォルダに、P001.jpg のような画像がありません",
       "Warn.TLabel"},
      {"no page names", other.string(), "⚠ 画像フォルダに、P001.jpg のような画像がありません",
       "Warn.TLabel"},
      {"not chosen", "", "P001.jpg のような画像が対象（P005a.jpg で扉絵の差し込みも可）",
       "Sub.TLabel"},
      {"pages", pages.string(), "P001〜P002　2枚の画像が見つかりました", "Ok.TLabel"},
  };
  Win w;
  for (const auto& c : cases) {
    w.set("folder", c.folder);
    pump(w.ip, 350);
    EXPECT_EQ(w.text(Name::FolderResult), c.line) << c.name;
    EXPECT_EQ(w.style(Name::FolderResult), c.style) << c.name;
  }
}

// ---- 10. the figures of an invalid form ----

// The mean brightness of the preview picture (a grid of its pixels).
double preview_brightness(Win& w) {
  // -1 when the preview label has no image.
  const std::string img = w.ip.call({w.path(Name::Preview), "cget", "-image"});
  if (img.empty()) return -1;
  const int iw = std::stoi(w.ip.call({"image", "width", img}));
  const int ih = std::stoi(w.ip.call({"image", "height", img}));
  double sum = 0;
  int n = 0;
  // A 4×4 grid starting an eighth in. For a 120-wide image, x takes 15, 45, 75 and 105. `image
  // get` gives R, G and B, so dividing by 3n gives the mean channel value on a 0–255 scale.
  for (int y = ih / 8; y < ih; y += ih / 4)
    for (int x = iw / 8; x < iw; x += iw / 4) {
      for (const std::string& v : w.ip.call_list({img, "get", x, y})) sum += std::stod(v);
      ++n;
    }
  return sum / (3 * n);
}

TEST(UserHands, FiguresOfAnInvalidFormShowTheyAreOutOfDate) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> bad, good;
  };
  // The second case breaks the form in one order and repairs it in reverse, so every value in
  // between stays valid.
  const Case cases[] = {
      {"seconds per page not a number", {{"sec", "abc"}}, {{"sec", "1.0"}}},
      {"a whole length shorter than the cards",
       {{"outro_on", "1"}, {"len_mode", "total"}, {"total", "2"}},
       {{"total", "60"}, {"len_mode", "per"}, {"outro_on", "0"}}},
  };
  Win w;
  // Closing-card text is typed first, so switching the closing card on in the second case has text
  // to show.
  w.type_text(Name::OutroText, "つづく");
  w.pages(3);
  pump(w.ip, 300);
  // Figures from the valid form, which each repair must bring back exactly.
  const std::string length = w.text(Name::Length), info = w.text(Name::Info);
  const double bright = preview_brightness(w);
  // A bright enough baseline, so "less than half" below means visibly dimmed and not just noise.
  ASSERT_GT(bright, 20);
  for (const Case& c : cases) {
    for (const auto& [k, v] : c.bad) w.set(k, v);
    pump(w.ip, 400);
    EXPECT_EQ(w.text(Name::Length), "—") << c.name;
    EXPECT_EQ(w.text(Name::Info), "—") << c.name;
    EXPECT_EQ(w.text(Name::PagesLine), "") << c.name;
    EXPECT_NE(w.text(Name::Warnings), "") << c.name;
    EXPECT_LT(preview_brightness(w), bright * 0.5) << c.name << ": the preview is dimmed";
    for (const auto& [k, v] : c.good) w.set(k, v);
    pump(w.ip, 400);
    EXPECT_EQ(w.text(Name::Length), length) << c.name;
    EXPECT_EQ(w.text(Name::Info), info) << c.name;
    EXPECT_NEAR(preview_brightness(w), bright, 1.0) << c.name;
  }

  // Opened on an invalid form: never the start-up hint beside a folder that has pages.
  const std::string file = R"({"sec": "0"})";
  // A form that is invalid from its settings file: once a folder with pages is chosen, the figures
  // must still show "—".
  Win w2({}, &file);
  w2.pages(2);
  EXPECT_EQ(w2.text(Name::Info), "—");
  EXPECT_EQ(w2.text(Name::Length), "—");
}

// ---- 11. per-page sounds when the folder changes ----

TEST(UserHands, PageSoundsMadeForAnotherFolder) {
  struct Case {
    const char* name;
    std::string answer;
    size_t left;
  };
  // The answer to the folder-change question decides whether both page sounds stay (2) or go (0).
  const Case cases[] = {{"kept", "no", 2}, {"removed", "yes", 0}};
  for (const Case& c : cases) {
    Win w;
    w.pages(3);
    // The line that counts per-page sounds is hidden while no page has a sound.
    EXPECT_FALSE(w.shown(w.ip.call({"winfo", "parent", w.path(Name::PageSoundCount)})));
    for (int row : {0, 2}) {
      w.select_row(Name::PageSoundList, row);
      // Rows 0 and 2 are given sound paths that do not exist.
      w.ip.set(vars::SOUND_FILE, "/voices/v" + std::to_string(row) + ".wav");
    }
    pump(w.ip, 350);
    const std::string line_row = w.ip.call({"winfo", "parent", w.path(Name::PageSoundCount)});
    EXPECT_TRUE(w.shown(line_row)) << c.name;
    EXPECT_EQ(w.text(Name::PageSoundCount), "ページごとの音: 2ページに設定あり") << c.name;
    w.dialogs();
    // Queued for the question that choosing the second folder asks.
    w.answers({c.answer});
    w.pages(3, "ch2");
    std::string title;
    EXPECT_EQ(w.only_dialog(&title),
              "画像フォルダが変わりました。前のフォルダのページに付けた音声（2ページ）を外します"
              "か？")
        << c.name;
    EXPECT_EQ(title, "ページごとの音") << c.name;
    EXPECT_EQ(w.sounds().size(), c.left) << c.name;
    // The count line stays shown only while some sounds remain.
    EXPECT_EQ(w.shown(line_row), c.left > 0) << c.name;
    // The same folder again asks nothing.
    w.set("sec", "2.0");
    pump(w.ip, 350);
    EXPECT_TRUE(w.dialogs().empty()) << c.name;
  }
  // The line's own button removes them, after the question of "全部外す".
  Win w;
  w.pages(2);
  w.select_row(Name::PageSoundList, 1);
  w.ip.set(vars::SOUND_FILE, "/voices/a.wav");
  pump(w.ip, 350);
  w.dialogs();
  w.answers({"yes"});
  w.invoke(Name::PageSoundCountClear);
  // The count line's own button asks the same question as the clear-all button, with that button's
  // title.
  EXPECT_EQ(w.dialogs().at(0).opt.at("-title"), "全部外す");
  EXPECT_TRUE(w.sounds().empty());
  EXPECT_FALSE(w.shown(w.ip.call({"winfo", "parent", w.path(Name::PageSoundCount)})));
}

// ---- 12. the open button without a file manager ----

TEST(UserHands, TheOpenButtonWithAndWithoutALauncher) {
  AppConfig config;
  config.build_video = fake_build;
  Win w(config);
  w.pages(2);
  const fs::path out = w.dir.path() / "out" / "v.mp4";
  fs::create_directories(out.parent_path());
  w.set("out", out.string());
  pump(w.ip, 350);
  w.invoke(Name::RunButton);
  // The open button becomes enabled once the fake build has finished.
  ASSERT_TRUE(w.until([&] { return !w.disabled(Name::OpenButton); }));
  w.dialogs();

  // PATH is saved so it can be restored right after each press.
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  const fs::path bin = w.dir.path() / "bin";
  const fs::path marker = w.dir.path() / "opened.txt";
  fs::create_directories(bin);
  const struct {
    const char* name;
    bool launcher;
  } cases[] = {{"no launcher", false}, {"a launcher", true}};
  for (const auto& c : cases) {
    if (c.launcher) {
      std::ofstream(bin / "xdg-open")
          << "#!/bin/sh\nprintf '%s' \"$1\" > '" + marker.string() + "'\n";
      // Owner read, write and execute, so it can be run through PATH.
      fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    }
    // PATH holds only `bin`, so without the script there is no launcher to find.
    testing_support::set_env("PATH", bin.c_str());
    w.invoke(Name::OpenButton);
    testing_support::set_env("PATH", old_path.c_str());
    std::string title;
    const std::string message = w.only_dialog(&title);
    if (c.launcher) {
      EXPECT_EQ(message, "") << c.name;
      // The launcher may run after `invoke` returns, so the test waits until the marker has
      // content; that content must be the output's folder.
      ASSERT_TRUE(w.until([&] { return fs::exists(marker) && fs::file_size(marker) > 0; }, 10));
      EXPECT_EQ(base::read_file(marker), out.parent_path().string()) << c.name;
    } else {
      // Without a launcher, the user is shown where the video is.
      EXPECT_EQ(title, "保存先") << c.name;
      EXPECT_EQ(message,
                "ファイルマネージャーを開けませんでした。動画はここにあります:\n" + out.string())
          << c.name;
    }
  }
}

// ---- 13. the previewed pair when the list changes ----

TEST(UserHands, ThePreviewKeepsItsPairWhenTheListChanges) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> values;
    const char* shown;
  };
  // The cases run in order on one window. Cards switched on keep the chosen pair. A selection that
  // drops the pair shows the pair at the same place in the new list.
  const Case cases[] = {
      {"title card on", {{"intro_on", "1"}}, "P002 → P003"},
      {"closing card on", {{"outro_on", "1"}}, "P002 → P003"},
      {"the pair goes: the same place in the list",
       {{"sel", "count"}, {"count", "2"}, {"start_page", "3"}},
       "P004 → ラスト"},
  };
  Win w;
  w.type_text(Name::IntroText, "第1話");
  w.type_text(Name::OutroText, "つづく");
  w.pages(5);
  // Choosing an entry with `current` alone raises no event, so the next line sends the selection
  // event a user's choice would.
  w.ip.call({w.path(Name::TransitionChooser), "current", 1});
  w.ip.call({"event", "generate", w.path(Name::TransitionChooser), "<<ComboboxSelected>>"});
  ASSERT_EQ(w.ip.get(vars::TRANSITION), "P002 → P003");
  for (const Case& c : cases) {
    for (const auto& [k, v] : c.values) w.set(k, v);
    pump(w.ip, 400);
    EXPECT_EQ(w.ip.get(vars::TRANSITION), c.shown) << c.name;
  }
}

// ---- 14. the status line after a failure, the per-page volume ----

TEST(UserHands, AFailureGivesWayWhenTheInputsChange) {
  Win w;
  w.pages(2);
  // A failure message is pushed straight onto the channel, as the worker would send one.
  w.app->channel()->q.push({Message::Kind::Failed, 0, 0, "P002 を読めません", {}, {}, {}});
  pump(w.ip, 250);
  ASSERT_EQ(w.text(Name::Status), "失敗しました");
  // Drops any dialog the failure opened.
  w.dialogs();
  // Any change to the inputs takes the failure off the status line.
  w.set("sec", "2.0");
  pump(w.ip, 50);
  EXPECT_EQ(w.text(Name::Status), "待機中");
  // A notice that is no failure stays.
  w.app->channel()->q.push({Message::Kind::Stopped, 0, 0, "", {}, {}, {}});
  pump(w.ip, 250);
  w.set("sec", "1.0");
  pump(w.ip, 50);
  EXPECT_EQ(w.text(Name::Status), "中止しました（途中の動画は残していません）");
}

TEST(UserHands, APageVolumeIsADecimalNumber) {
  // The expected volumes: hex prefixes are not read as hex and give 100; full-width digits read as
  // 150; "16" gives 16; " 2.5 " gives 2.
  const std::pair<const char*, int> cases[] = {
      {"0x10", 100}, {"0X1A", 100}, {"１５０", 150}, {"16", 16}, {" 2.5 ", 2},
  };
  for (const auto& [text, vol] : cases) EXPECT_EQ(page_sound_volume(text), vol) << text;
}

}  // namespace
}  // namespace gui
