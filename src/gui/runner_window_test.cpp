// The job runner, the font scan and the per-page sound editor of the real window, under the
// private X server that window_test.cpp starts for this program, with the real ffmpeg.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <system_error>

#include "base/files.h"
#include "base/subprocess.h"
#include "form/summary.h"
#include "gui/app.h"
#include "gui/window_testing.h"
#include "tests/support/media.h"
#include "typeset/fonts.h"
#include "video/page_sfx.h"
#include "video/timing.h"

namespace gui {
namespace {

namespace fs = std::filesystem;
using testing::pump;
using Clock = std::chrono::steady_clock;

using W = form::Widget;
using testing::Dialog;

// A window on a fresh settings file, its dialogs stubbed and the file manager recorded.
struct Win : testing::Driving {
  base::TempDir dir;
  tk::Interp ip;
  std::unique_ptr<App> app;
  fs::path settings = dir.path() / "s.json";
  std::vector<std::vector<std::string>> opened;  // the file-manager commands

  explicit Win(AppConfig c = {}) {
    c.settings_file = settings;
    c.open_command = [this](const std::vector<std::string>& argv) { opened.push_back(argv); };
    if (!c.list_fonts) c.list_fonts = [] { return std::vector<typeset::FontEntry>{}; };
    app = std::make_unique<App>(ip, c);
    stub_dialogs();
    pump(ip, 150);
  }
  ~Win() override {
    if (app->build_running()) {
      answers({"yes"});
      const std::shared_ptr<WorkerChannel> ch = app->channel();
      app->on_close();
      wait_channel(ch);
    }
    if (ip.has_main_window()) app->on_close();
  }
  static void wait_channel(const std::shared_ptr<WorkerChannel>& ch) {
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (ch->building && Clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::string status() { return text(Name::Status); }
  double bar(const char* what) { return std::stod(ip.call({path(Name::Progress), "cget", what})); }
  // A folder of n pages P001.jpg … chosen as the window's source, summary done.
  fs::path pages(int n, const std::string& name = "ch") {
    const fs::path f = dir.path() / name;
    fs::create_directories(f);
    testing_support::write_pages(f, n, 240, 336);
    set("folder", f.string());
    pump(ip, 350);
    return f;
  }
  // The quickest real build: the small size at 10 frames a second.
  void small_video(const char* sec = "0.5") {
    set("size", "縦型 720×1280（軽い）");
    set("fps", "10");
    set("sec", sec);
    pump(ip, 300);
  }
  // Pumps until pred holds (or the time is up); returns whether it held.
  bool until(const std::function<bool()>& pred, int seconds = 120) {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
      pump(ip, 20);
      if (pred()) return true;
    }
    return false;
  }
  void run() { ip.call({path(Name::RunButton), "invoke"}); }
  // Gives page `row` of the sound list a sound, as the editor does.
  void page_sound(int row, const std::string& file, int volume, bool full) {
    select_row(Name::PageSoundList, row);
    ip.set(vars::SOUND_FILE, file);
    ip.set(vars::SOUND_VOLUME, std::to_string(volume));
    ip.set(vars::SOUND_FULL, full ? 1 : 0);
  }
  std::map<std::string, video::PageSfx> sounds() const { return app->form().page_sfx; }

 protected:
  tk::Interp& interp() override { return ip; }
  const App& window() override { return *app; }
};

bool no_temporary_video(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind(".vemidrak_", 0) == 0) return false;
  return true;
}

// The temporary folder holds nothing but the test's own folder: every temporary file of the
// builds is gone.
::testing::AssertionResult only_the_window_folder(const fs::path& tmp, const Win& w) {
  const std::vector<std::string> names = testing_support::entries(tmp);
  if (names == std::vector<std::string>{w.dir.path().filename().string()})
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << ::testing::PrintToString(names);
}

std::vector<fs::path> videos_in(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".mp4") out.push_back(e.path());
  return out;
}

// The loudest sample of the video's sound between two times, in dB (-91 for silence).
double max_volume(const fs::path& video, double from, double length) {
  const base::RunResult r =
      base::run_capture({base::which("ffmpeg"), "-hide_banner", "-ss", std::to_string(from), "-t",
                         std::to_string(length), "-i", video.string(), "-vn", "-af", "volumedetect",
                         "-f", "null", "-"},
                        std::chrono::seconds(60));
  std::smatch m;
  static const std::regex re("max_volume: (-?[0-9.]+|-inf) dB");
  if (!std::regex_search(r.output, m, re)) return 0.0;
  return m[1] == "-inf" ? -91.0 : std::stod(m[1]);
}

TEST(Runner, AWholeBuildFromTheRunButtonWithAPageSound) {
  testing_support::PrivateTmp tmp;
  Win w;
  const fs::path folder = w.pages(4);
  w.small_video();
  // P003 carries a 1.5-second tone, played in full: its page stays until the tone is over.
  const fs::path tone = w.dir.path() / "p3.wav";
  testing_support::make_tone(tone, 1.5, 660);
  w.page_sound(2, tone.string(), 100, true);
  w.set("count", "30");  // any change refreshes the summary
  pump(w.ip, 350);

  // The plan the window will build.
  const form::Selected job = w.app->selected();
  const video::Timing plan =
      video::timing(static_cast<int>(job.pages.size()), job.options,
                    video::read_plan_inputs(job.options, &job.pages), &job.pages);
  ASSERT_GT(plan.plan[2].hold, 15) << "full play holds P003 for its sound";

  EXPECT_FALSE(fs::exists(w.settings));
  w.run();
  // The settings are written before the build begins.
  ASSERT_TRUE(fs::exists(w.settings));
  EXPECT_NE(base::read_file(w.settings).find("p3.wav"), std::string::npos);
  EXPECT_EQ(w.status(), "準備中…");
  EXPECT_TRUE(w.disabled(Name::RunButton));
  EXPECT_FALSE(w.disabled(Name::StopButton));
  EXPECT_TRUE(w.disabled(Name::OpenButton));

  // Progress: "{done}/{total} コマ　{text}", the bar part-way, then "完了！" and the loudness.
  const std::regex progress("([0-9]+)/([0-9]+) コマ　.+");
  std::vector<std::string> seen;
  bool part_way = false, shot = false;
  ASSERT_TRUE(w.until([&] {
    const std::string s = w.status();
    if (seen.empty() || seen.back() != s) seen.push_back(s);
    std::smatch m;
    if (std::regex_match(s, m, progress)) {
      EXPECT_EQ(std::stoi(m[2]), plan.total_frames) << s;
      EXPECT_EQ(w.bar("-maximum"), plan.total_frames);
      EXPECT_EQ(w.bar("-value"), std::stoi(m[1]));
      if (std::stoi(m[1]) > 0 && std::stoi(m[1]) < plan.total_frames) {
        part_way = true;
        if (!shot) {
          const fs::path out = fs::path(VEMIDRAK_BUILD_DIR) / "screenshots";
          fs::create_directories(out);
          shot = testing::screenshot(w.ip, (out / "runner_building.png").string());
        }
      }
    }
    return s.rfind("完了！", 0) == 0;
  })) << "last status: "
      << w.status();
  // The done line says how loud the finished video measures.
  EXPECT_TRUE(std::regex_match(
      w.status(), std::regex("完了！　音量: −?[0-9]+\\.[0-9] LUFS・ピーク −?[0-9]+\\.[0-9] dBTP")))
      << w.status();
  EXPECT_TRUE(part_way) << ::testing::PrintToString(seen);
  EXPECT_TRUE(shot);
  EXPECT_GE(seen.size(), 3u);
  EXPECT_EQ(w.bar("-value"), w.bar("-maximum"));
  EXPECT_FALSE(w.disabled(Name::RunButton));
  EXPECT_TRUE(w.disabled(Name::StopButton));
  EXPECT_FALSE(w.disabled(Name::OpenButton));
  EXPECT_TRUE(w.dialogs().empty());

  // The video: exactly the planned frames, and P003's sound in it once P003 is shown.
  const std::vector<fs::path> made = videos_in(folder);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(testing_support::probe(made[0], "v:0", "stream=nb_read_frames", true),
            std::to_string(plan.total_frames));
  int p3_start = plan.plan[0].hold + plan.plan[0].turn + plan.plan[1].hold + plan.plan[1].turn;
  const double at = p3_start / 10.0;
  EXPECT_GT(max_volume(made[0], at + 0.1, 1.0), -20.0);
  EXPECT_LT(max_volume(made[0], 0.0, at - 0.2), -60.0);
  EXPECT_TRUE(no_temporary_video(folder));
  EXPECT_TRUE(only_the_window_folder(tmp.path(), w));

  // The open button shows the folder of the video, without waiting for the file manager.
  w.invoke(Name::OpenButton);
  ASSERT_EQ(w.opened.size(), 1u);
  EXPECT_EQ(w.opened[0], (std::vector<std::string>{"xdg-open", folder.string()}));
}

// With 「表紙の画像も保存する」 on, the done line names the cover picture written beside the
// video.
TEST(Runner, TheDoneLineNamesTheCoverPicture) {
  Win w;
  w.pages(3);
  w.small_video();
  const fs::path out = w.dir.path() / "動画.mp4";
  w.set("out", out.string());
  w.set("cover_on", "1");
  pump(w.ip, 300);
  w.run();
  ASSERT_TRUE(w.until([&] { return w.status().rfind("完了！", 0) == 0; })) << w.status();
  ASSERT_TRUE(fs::exists(w.dir.path() / "動画.png"));
  EXPECT_NE(w.status().find("表紙"), std::string::npos) << w.status();
  EXPECT_NE(w.status().find("動画.png"), std::string::npos) << w.status();
}

TEST(Runner, StopMidBuildThenTwoBuildsInARow) {
  testing_support::PrivateTmp tmp;
  Win w;
  const fs::path folder = w.pages(6);
  w.small_video();
  const fs::path first = w.dir.path() / "first", second = w.dir.path() / "second";
  fs::create_directories(first);
  fs::create_directories(second);

  // 1. A finished build.
  w.set("out", (first / "a.mp4").string());
  w.run();
  ASSERT_TRUE(w.until([&] { return w.status() == "完了！"; }));
  w.invoke(Name::OpenButton);
  ASSERT_EQ(w.opened.size(), 1u);
  EXPECT_EQ(w.opened.back().at(1), first.string());

  // 2. Stopped part-way: nothing of it is left.
  w.set("sec", "3");
  w.set("out", (second / "b.mp4").string());
  pump(w.ip, 300);
  w.run();
  EXPECT_TRUE(w.disabled(Name::OpenButton));
  ASSERT_TRUE(w.until([&] { return w.bar("-value") > 0; })) << w.status();
  w.ip.call({w.path(Name::StopButton), "invoke"});
  EXPECT_EQ(w.status(), "中止しています…");
  EXPECT_TRUE(w.disabled(Name::RunButton));
  EXPECT_FALSE(w.disabled(Name::StopButton));
  ASSERT_TRUE(w.until([&] { return !w.disabled(Name::RunButton); }));
  EXPECT_EQ(w.status(), "中止しました（途中の動画は残していません）");
  EXPECT_TRUE(w.disabled(Name::StopButton));
  EXPECT_TRUE(w.disabled(Name::OpenButton));
  EXPECT_TRUE(videos_in(second).empty());
  EXPECT_TRUE(no_temporary_video(second));
  EXPECT_TRUE(only_the_window_folder(tmp.path(), w));
  EXPECT_TRUE(testing_support::children_named("ffmpeg").empty());

  // 3. Another finished build: the open button waits for it, then shows the newer file.
  w.set("sec", "0.5");
  pump(w.ip, 300);
  w.run();
  EXPECT_TRUE(w.disabled(Name::OpenButton));
  ASSERT_TRUE(w.until([&] { return w.status() == "完了！"; }));
  EXPECT_TRUE(fs::exists(second / "b.mp4"));
  w.invoke(Name::OpenButton);
  ASSERT_EQ(w.opened.size(), 2u);
  EXPECT_EQ(w.opened.back().at(1), second.string());
  EXPECT_TRUE(videos_in(folder).empty());
}

TEST(Runner, EachRefusalOfTheStart) {
  base::TempDir media;
  const fs::path timeline = media.path() / "voice_timeline.json";
  {
    std::ofstream(timeline) << R"({"duration": 4.0, "audio": "voice.wav",
                                   "pages": [{"page": 1, "start": 0}, {"page": 2, "start": 2}]})";
  }
  const fs::path nowhere = media.path() / "none";
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> form;
    const char* title;
    const char* icon;
    std::string message;  // contained in the dialog's message
    std::vector<std::string> answers = {};
  };
  const std::vector<Case> cases = {
      {"validation error",
       {{"sel", "count"}, {"count", "abc"}},
       "確認",
       "warning",
       "「枚数」は数字で入力してください"},
      {"cards longer than the total",
       {{"len_mode", "total"}, {"total", "1"}, {"intro_on", "1"}, {"intro_sec", "2"}},
       "確認",
       "warning",
       "全体の秒数が、カードの秒数より短すぎます"},
      {"missing title card image",
       {{"intro_on", "1"}, {"intro_kind", "image"}, {"intro_image", nowhere.string()}},
       "確認",
       "warning",
       "冒頭カードの画像が見つかりません"},
      {"missing closing card image",
       {{"outro_on", "1"}, {"outro_kind", "image"}, {"outro_image", nowhere.string()}},
       "確認",
       "warning",
       "ラストカードの画像が見つかりません"},
      {"warnings answered no",
       {{"sec", "0.1"}},
       "確認",
       "warning",
       "1枚 0.10秒は、速すぎて読めません\n\nこのまま作りますか？",
       {"no"}},
      {"missing music",
       {{"bgm", nowhere.string()}},
       "確認",
       "warning",
       "BGMファイルが見つかりません"},
      {"missing page-turn sound",
       {{"sfx", nowhere.string()}},
       "確認",
       "warning",
       "効果音ファイルが見つかりません"},
      {"missing narration audio",
       {{"adv_on", "1"}, {"voice", timeline.string()}},
       "確認",
       "warning",
       "読み上げ音声（wav・mp3など）が、時間割（JSON）の隣に見つかりません"},
      {"no encoder",
       {},
       "ffmpeg",
       "error",
       "ffmpeg が見つかりません。\nターミナルで  sudo apt install ffmpeg  を実行してください。"},
  };
  for (const Case& c : cases) {
    AppConfig config;
    if (std::string(c.name) == "no encoder")
      config.find_ffmpeg = [] { return std::optional<std::string>(); };
    Win w(config);
    w.pages(3);
    w.type_text(Name::IntroText, "第1話");
    for (const auto& [key, value] : c.form) w.set(key, value);
    pump(w.ip, 300);
    w.answers(c.answers);
    w.dialogs();
    w.run();
    const std::vector<Dialog> d = w.dialogs();
    ASSERT_EQ(d.size(), 1u) << c.name;
    EXPECT_EQ(d[0].kind, "tk_messageBox") << c.name;
    EXPECT_EQ(d[0].opt.at("-title"), c.title) << c.name;
    EXPECT_EQ(d[0].opt.at("-icon"), c.icon) << c.name;
    EXPECT_NE(d[0].opt.at("-message").find(c.message), std::string::npos)
        << c.name << ": " << d[0].opt.at("-message");
    EXPECT_FALSE(fs::exists(w.settings)) << c.name;
    EXPECT_FALSE(w.app->build_running()) << c.name;
    EXPECT_EQ(w.status(), "待機中") << c.name;
    EXPECT_FALSE(w.disabled(Name::RunButton)) << c.name;
    EXPECT_TRUE(w.disabled(Name::StopButton)) << c.name;
  }
}

TEST(Runner, AFailedBuild) {
  Win w;
  // The bar keeps what the last progress said.
  w.app->channel()->q.push({Message::Kind::Progress, 7, 20, "P002（2/5）", {}, {}, {}});
  pump(w.ip, 150);
  EXPECT_EQ(w.status(), "7/20 コマ　P002（2/5）");
  w.app->channel()->q.push({Message::Kind::Failed, 0, 0, "P002 を読めません", {}, {}, {}});
  pump(w.ip, 150);
  EXPECT_EQ(w.bar("-value"), 7);
  EXPECT_EQ(w.bar("-maximum"), 20);
  EXPECT_EQ(w.status(), "失敗しました");

  // A real build that meets a page that is not an image.
  const fs::path folder = w.pages(3);
  std::ofstream(folder / "P002.jpg", std::ios::trunc) << "not a picture";
  w.small_video();
  w.dialogs();
  w.run();
  ASSERT_TRUE(w.until([&] { return !w.disabled(Name::RunButton); }));
  EXPECT_EQ(w.status(), "失敗しました");
  EXPECT_TRUE(w.disabled(Name::StopButton));
  EXPECT_TRUE(w.disabled(Name::OpenButton));
  const std::vector<Dialog> d = w.dialogs();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].opt.at("-title"), "失敗");
  EXPECT_EQ(d[0].opt.at("-icon"), "error");
  EXPECT_NE(d[0].opt.at("-message").find("P002"), std::string::npos) << d[0].opt.at("-message");
  EXPECT_TRUE(videos_in(folder).empty());
  EXPECT_TRUE(no_temporary_video(folder));
}

// A build that fails in ffmpeg (here: the output's disk is full) shows the same Japanese
// message as the command line, without ffmpeg's English words; nothing is left on the disk.
TEST(Runner, AFullDiskIsSaidWithoutTheEncodersWords) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small filesystem needs root";
  Win w;
  const fs::path small = w.dir.path() / "small";
  fs::create_directories(small);
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=16384") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs: " << std::generic_category().message(errno);
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{small};
  w.pages(3);
  w.small_video();
  w.set("out", (small / "v.mp4").string());
  pump(w.ip, 300);
  w.dialogs();
  w.run();
  ASSERT_TRUE(w.until([&] { return !w.disabled(Name::RunButton); }));
  EXPECT_EQ(w.status(), "失敗しました");
  const std::vector<Dialog> d = w.dialogs();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].opt.at("-title"), "失敗");
  EXPECT_EQ(d[0].opt.at("-message"),
            "動画を保存できません: " + small.string() + "（ディスクの空きが足りません）");
  EXPECT_TRUE(testing_support::entries(small).empty());
}

TEST(Runner, ClosingDuringABuild) {
  testing_support::PrivateTmp tmp;
  {
    // "No": the build goes on and finishes.
    Win w;
    const fs::path folder = w.pages(3);
    w.small_video();
    w.run();
    w.answers({"no"});
    w.app->on_close();
    EXPECT_TRUE(w.ip.has_main_window());
    ASSERT_TRUE(w.until([&] { return w.status() == "完了！"; }));
    EXPECT_EQ(videos_in(folder).size(), 1u);
  }
  {
    // "Yes": the window ends within about a second, leaving no encoder and no temporary file.
    Win w;
    const fs::path folder = w.pages(8);
    w.set("size", "縦型 1080×1920（SNS）");
    w.set("sec", "3");
    pump(w.ip, 300);
    w.run();
    ASSERT_TRUE(w.until([&] { return w.bar("-value") > 0; }));
    ASSERT_FALSE(testing_support::children_named("ffmpeg").empty());
    const std::shared_ptr<WorkerChannel> ch = w.app->channel();
    w.set("count", "17");
    w.answers({"yes"});
    const auto t0 = Clock::now();
    w.app->on_close();
    const double took = std::chrono::duration<double>(Clock::now() - t0).count();
    EXPECT_FALSE(w.ip.has_main_window());
    EXPECT_LT(took, 1.6);
    EXPECT_TRUE(ch->cancel);
    EXPECT_NE(base::read_file(w.settings).find("\"count\": \"17\""), std::string::npos);
    Win::wait_channel(ch);  // only so that no zombie is counted below
    EXPECT_TRUE(testing_support::children_named("ffmpeg").empty());
    EXPECT_TRUE(videos_in(folder).empty());
    EXPECT_TRUE(no_temporary_video(folder));
    EXPECT_TRUE(only_the_window_folder(tmp.path(), w));
  }
}

TEST(Runner, ClosingEndsABuildThatDoesNotStopInTime) {
  // A build stuck where it does not look at the cancel flag (here: waiting for a child of its
  // own): closing still ends within about a second, and its child and temporary file go.
  base::TempDir work;
  const fs::path folder = work.path() / "out";
  fs::create_directories(folder);
  std::atomic<int> child{0};
  AppConfig c;
  c.build_video = [folder, &child](const video::PageList&, const video::Options&,
                                   const video::Progress&,
                                   const std::atomic<bool>*) -> video::BuildResult {
    base::TempFile partial(".mp4", folder, ".vemidrak_");
    base::Subprocess p({{"/bin/sleep", "30"}});
    child = p.pid();
    p.wait();
    return {};
  };
  Win w(c);
  w.pages(3);
  w.run();
  const std::shared_ptr<WorkerChannel> ch = w.app->channel();
  ASSERT_TRUE(ch->building);
  while (child == 0 || no_temporary_video(folder))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  w.answers({"yes"});
  const auto t0 = Clock::now();
  w.app->on_close();
  const double took = std::chrono::duration<double>(Clock::now() - t0).count();
  // It waits its second for the build, then ends the child: far sooner than the child's 30 s
  // (the bound is loose because sanitizer builds and a loaded machine stretch the second).
  EXPECT_GT(took, 0.9);
  EXPECT_LT(took, 10.0);
  EXPECT_TRUE(no_temporary_video(folder));
  Win::wait_channel(ch);
  EXPECT_FALSE(ch->building) << "the stuck child was killed";
}

TEST(Runner, OnlyTheChildrenOfTheBuildAreEndedAtTheLastMoment) {
  // What closing does when a build does not stop in time: its children and temporary files
  // go; a program started to outlive the application stays.
  base::TempDir d;
  std::optional<base::TempFile> kept(std::in_place, ".mp4", d.path(), ".vemidrak_");
  const fs::path path = kept->path();
  base::Subprocess build_child({{"/bin/sleep", "30"}});
  base::Subprocess file_manager({{"/bin/sleep", "30"}, false, -1, -1, true, true});
  base::kill_live_children();
  base::remove_live_temp_files();
  EXPECT_EQ(build_child.wait_for(std::chrono::seconds(5)), 128 + SIGKILL);
  EXPECT_FALSE(file_manager.wait_for(std::chrono::milliseconds(100)).has_value());
  EXPECT_FALSE(fs::exists(path));
  kept.reset();  // its owner lets go later without harm
}

TEST(Runner, FontScan) {
  const std::string standard = typeset::standard_font_path();
  EXPECT_EQ(form::FONT_DEFAULT, "標準（Noto Sans CJK JP）") << "the build ships Noto Sans CJK JP";
  {
    AppConfig c;
    c.list_fonts = [standard] {
      return std::vector<typeset::FontEntry>{
          {"Noto Sans CJK JP Bold", standard, 0},             // the standard font itself
          {"Noto Sans CJK KR Bold", standard, 1},             // another face of its file
          {"源暎アンチック", "/f/GenEiAntiqueNv6-M.ttf", 0},  // the design's own font
          {"明朝A", "/f/a.otf", 0},
          {"明朝A", "/g/a.otf", 0},  // a name seen before
          {"ゴシックB", "/f/b.ttc", 2},
      };
    };
    base::TempDir d;
    std::ofstream(d.path() / "s.json") << R"({"card_font": "もう無いフォント"})";
    c.settings_file = d.path() / "s.json";
    tk::Interp ip;
    App app(ip, c);
    testing::Driver drive(ip, app);
    EXPECT_EQ(drive.get("card_font"), "もう無いフォント");
    // The scan's message arrives with a later poll.
    const std::vector<std::string> found{form::FONT_DEFAULT, "Noto Sans CJK KR Bold", "明朝A",
                                         "ゴシックB"};
    EXPECT_TRUE(testing::pump_until(
        ip,
        [&] {
          return ip.call_list({drive.path(Name::FontChooser), "cget", "-values"}) == found;
        }))
        << ::testing::PrintToString(
               ip.call_list({drive.path(Name::FontChooser), "cget", "-values"}));
    const form::Form f = app.form();
    EXPECT_EQ(f.font_map.at("明朝A"), (form::FontRef{"/f/a.otf", 0}));
    EXPECT_EQ(f.font_map.at("ゴシックB"), (form::FontRef{"/f/b.ttc", 2}));
    EXPECT_EQ(f.font_map.size(), 4u);
    EXPECT_EQ(drive.text(Name::FontCount), "4種類から選べます（この環境の日本語フォント）");
    EXPECT_EQ(drive.get("card_font"), form::FONT_DEFAULT);
    EXPECT_TRUE(app.refresh_pending()) << "the summary follows";
    app.on_close();
  }
  {
    AppConfig c;
    c.list_fonts = []() -> std::vector<typeset::FontEntry> { throw std::runtime_error("x"); };
    Win w(c);
    const std::string count = "1種類から選べます（この環境の日本語フォント）";
    EXPECT_TRUE(w.until([&] { return w.text(Name::FontCount) == count; }, 60))
        << w.text(Name::FontCount);
    EXPECT_EQ(w.ip.call_list({w.path(Name::FontChooser), "cget", "-values"}),
              std::vector<std::string>{form::FONT_DEFAULT});
  }
  {
    // The real scan of this machine: the standard font is not listed twice.
    AppConfig c;
    c.list_fonts = [] { return typeset::list_japanese_fonts(); };
    Win w(c);
    ASSERT_TRUE(
        w.until([&] { return w.text(Name::FontCount).find("種類") != std::string::npos; }, 30));
    const auto names = w.ip.call_list({w.path(Name::FontChooser), "cget", "-values"});
    EXPECT_EQ(names.front(), form::FONT_DEFAULT);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Noto Sans CJK JP Bold"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Noto Sans CJK JP"), 1)
        << ::testing::PrintToString(names);
  }
}

TEST(PageSounds, VolumeTexts) {
  const std::pair<const char*, int> cases[] = {
      {"150.7", 150}, {"-5", 0}, {"400", 300}, {"abc", 100},   {"", 100},
      {" 80 ", 80},   {"0", 0},  {"-0.9", 0},  {"12abc", 100}, {"nan", 100},
  };
  for (const auto& [text, vol] : cases) EXPECT_EQ(page_sound_volume(text), vol) << text;
}

TEST(PageSounds, ListLines) {
  const std::map<std::string, video::PageSfx> sounds = {
      {"P001", {"/s/a.mp3", 100, false}},
      {"P002", {"/s/b.wav", 80, true}},
      {"P003", {"", 100, true}},  // no file: the label alone
      {"PDF p.4", {"/s/音声/d.m4a", 100, false}},
  };
  const std::pair<const char*, const char*> cases[] = {
      {"P001", "P001　［音:a.mp3］"},
      {"P002", "P002　［音:b.wav・全再生］"},
      {"P003", "P003"},
      {"P005", "P005"},
      {"PDF p.4", "PDF p.4　［音:d.m4a］"},
  };
  for (const auto& [label, line] : cases) EXPECT_EQ(page_sound_line(label, sounds), line) << label;
}

TEST(PageSounds, TheEditor) {
  Win w;
  const std::string list = w.path(Name::PageSoundList);
  const auto line = [&](int i) { return w.ip.call({list, "get", i}); };
  const auto select = [&](int i) { w.select_row(Name::PageSoundList, i); };
  const std::string base_font = w.ip.call({w.path(Name::IntroText), "cget", "-font"});
  // The theme's colours; the selection stays when the focus leaves; no active row is marked.
  const std::pair<const char*, std::string> looks[] = {
      {"-background", FIELD},           {"-foreground", TEXT},     {"-selectbackground", ACCENT},
      {"-selectforeground", "#ffffff"}, {"-exportselection", "0"}, {"-activestyle", "none"},
      {"-highlightthickness", "0"},     {"-relief", "flat"},       {"-font", base_font}};
  for (const auto& [opt, value] : looks) EXPECT_EQ(w.ip.call({list, "cget", opt}), value) << opt;
  w.pages(12);
  ASSERT_EQ(w.ip.call({list, "size"}), "12");
  EXPECT_EQ(line(0), "P001");

  // A page without a sound: empty file, 100, full play off.
  w.ip.set(vars::SOUND_FILE, "leftover");
  select(2);
  EXPECT_EQ(w.ip.get(vars::SOUND_FILE), "");
  EXPECT_EQ(w.ip.get(vars::SOUND_VOLUME), "100");
  EXPECT_EQ(w.ip.get(vars::SOUND_FULL), "0");
  EXPECT_TRUE(w.sounds().empty()) << "loading the fields is not an edit";

  // Edits go into the map at once; the list line follows the refresh.
  w.ip.set(vars::SOUND_FILE, "  /sounds/p3.mp3 ");
  w.ip.set(vars::SOUND_VOLUME, "150.7");
  w.ip.set(vars::SOUND_FULL, 1);
  ASSERT_TRUE(w.sounds().count("P003"));
  EXPECT_EQ(w.sounds()["P003"].sfx, "/sounds/p3.mp3");
  EXPECT_EQ(w.sounds()["P003"].sfx_vol, 150);
  EXPECT_TRUE(w.sounds()["P003"].sfx_full);
  w.ip.call({list, "yview", 1});
  const std::string top = w.ip.call({list, "nearest", 0});
  pump(w.ip, 350);
  EXPECT_EQ(line(2), "P003　［音:p3.mp3・全再生］");
  EXPECT_EQ(w.ip.call_list({list, "curselection"}), std::vector<std::string>{"2"});
  EXPECT_EQ(w.ip.call({list, "nearest", 0}), top) << "the scroll position stays";
  EXPECT_EQ(w.ip.get(vars::SOUND_VOLUME), "150.7") << "the editor keeps what was typed";

  // Another page, then back: the entry comes back into the fields.
  select(4);
  EXPECT_EQ(w.ip.get(vars::SOUND_FILE), "");
  w.ip.set(vars::SOUND_FILE, "/sounds/p5.wav");
  select(2);
  EXPECT_EQ(w.ip.get(vars::SOUND_FILE), "/sounds/p3.mp3");
  EXPECT_EQ(w.ip.get(vars::SOUND_VOLUME), "150");
  EXPECT_EQ(w.ip.get(vars::SOUND_FULL), "1");

  // Emptying the file field removes the entry.
  select(4);
  w.ip.set(vars::SOUND_FILE, " ");
  EXPECT_FALSE(w.sounds().count("P005"));
  pump(w.ip, 350);
  EXPECT_EQ(line(4), "P005");

  // The selected page drops out: the editor is disabled, the entry stays.
  select(2);
  w.set("sel", "count");
  w.set("count", "2");
  pump(w.ip, 350);
  EXPECT_EQ(w.ip.call({list, "size"}), "2");
  EXPECT_TRUE(w.ip.call_list({list, "curselection"}).empty());
  EXPECT_TRUE(w.sounds().count("P003"));
  const std::string vol_spin =
      w.ip.call_list({"winfo", "children", w.path(Name::PageSoundEditor)}).back();
  const std::string spin = w.ip.call_list({"winfo", "children", vol_spin})[1];
  EXPECT_TRUE(w.disabled(spin));
  w.set("count", "30");
  pump(w.ip, 350);
  EXPECT_EQ(line(2), "P003　［音:p3.mp3・全再生］");
  select(2);
  EXPECT_FALSE(w.disabled(spin));

  // "全部外す": no question while there is nothing; "no" keeps, "yes" empties.
  w.dialogs();
  w.answers({"no", "yes"});
  w.ip.set(vars::SOUND_VOLUME, "90");
  w.invoke(Name::ClearSoundsButton);
  EXPECT_TRUE(w.sounds().count("P003"));
  w.invoke(Name::ClearSoundsButton);
  EXPECT_TRUE(w.sounds().empty());
  EXPECT_EQ(w.ip.get(vars::SOUND_FILE), "");
  EXPECT_EQ(w.ip.get(vars::SOUND_VOLUME), "90");
  EXPECT_EQ(w.ip.call_list({list, "curselection"}), std::vector<std::string>{"2"});
  std::vector<Dialog> d = w.dialogs();
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].opt.at("-title"), "全部外す");
  EXPECT_EQ(d[0].opt.at("-message"), "ページ別の音声を、全部外しますか？");
  w.invoke(Name::ClearSoundsButton);
  EXPECT_TRUE(w.dialogs().empty());

  // The browse button writes the chosen file, which edits the entry.
  w.answers({"/sounds/chosen.ogg"});
  w.invoke(Name::PageSoundBrowse);
  EXPECT_EQ(w.sounds().at("P003").sfx, "/sounds/chosen.ogg");
  d = w.dialogs();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].kind, "tk_getOpenFile");
  EXPECT_EQ(d[0].opt.at("-title"), "このページの音声を選ぶ");
  EXPECT_EQ(d[0].opt.at("-filetypes"),
            "{音声 {*.mp3 *.wav *.m4a *.aac *.flac *.ogg}} {すべて *.*}");
}

TEST(PageSounds, AutomaticAssignment) {
  Win w;
  const std::string list = w.path(Name::PageSoundList);
  // Without pages: the information dialog only.
  w.invoke(Name::AutoAssignButton);
  std::vector<Dialog> d = w.dialogs();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].opt.at("-title"), "自動で割り付け");
  EXPECT_EQ(d[0].opt.at("-message"), "先に、素材タブで使うページを選んでください。");

  const fs::path folder = w.pages(5);
  const fs::path sounds = w.dir.path() / "sounds";
  fs::create_directories(sounds);
  testing_support::make_tone(sounds / "p1.wav", 0.4, 500);
  testing_support::make_tone(sounds / "P3.WAV", 0.4, 600);
  testing_support::make_tone(sounds / "p4.mp3", 0.4, 700);
  testing_support::make_tone(sounds / ".p2.wav", 0.4, 800);  // hidden
  std::ofstream(sounds / "p5.txt") << "not a sound";
  fs::create_directories(w.dir.path() / "empty");

  // Cancelled: nothing; the dialog starts in the image folder.
  w.invoke(Name::AutoAssignButton);
  d = w.dialogs();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].kind, "tk_chooseDirectory");
  EXPECT_EQ(d[0].opt.at("-title"), "音声ファイルが入っているフォルダを選ぶ");
  EXPECT_EQ(d[0].opt.at("-initialdir"), folder.string());

  // A folder without sounds.
  w.answers({(w.dir.path() / "empty").string()});
  w.invoke(Name::AutoAssignButton);
  d = w.dialogs();
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[1].opt.at("-message"),
            "そのフォルダに、音声ファイル（mp3・wav・m4a など）がありません。");

  // Hand-made entries: P001 is replaced, P002 (no file of its own) stays.
  w.page_sound(0, "/old/one.wav", 40, false);
  w.page_sound(1, "/mine/two.wav", 70, true);
  w.ip.set(vars::AUTO_FULL, 0);
  w.answers({sounds.string()});
  w.invoke(Name::AutoAssignButton);
  const std::vector<std::string> labels = {"P001", "P002", "P003", "P004", "P005"};
  const video::AudioMatch m = video::match_audio_files(
      {(sounds / "p1.wav").string(), (sounds / "P3.WAV").string(), (sounds / "p4.mp3").string()},
      labels);
  ASSERT_EQ(m.files.size(), 3u);
  for (const auto& [label, file] : m.files) {
    EXPECT_EQ(w.sounds().at(label).sfx, file) << label;
    EXPECT_EQ(w.sounds().at(label).sfx_vol, 100) << label;
    EXPECT_FALSE(w.sounds().at(label).sfx_full) << label;
  }
  EXPECT_EQ(w.sounds().at("P001").sfx, (sounds / "p1.wav").string());
  EXPECT_EQ(w.sounds().at("P002").sfx, "/mine/two.wav");
  d = w.dialogs();
  ASSERT_EQ(d.size(), 2u);
  std::string expected = "3ページに、音声を割り付けました（" + m.method + "）。\n";
  for (size_t i = 0; i < m.notes.size(); ++i) expected += (i ? "\n・" : "・") + m.notes[i];
  EXPECT_EQ(d[1].opt.at("-message"), expected);
  EXPECT_EQ(d[1].opt.at("-icon"), "info");

  // The list shows them; the tab as a picture.
  pump(w.ip, 350);
  EXPECT_EQ(w.ip.call({list, "get", 2}), "P003　［音:P3.WAV］");
  w.select_row(Name::PageSoundList, 2);
  w.ip.call({list, "see", 2});
  w.select_tab(4);
  pump(w.ip, 100);
  const fs::path out = fs::path(VEMIDRAK_BUILD_DIR) / "screenshots";
  fs::create_directories(out);
  ASSERT_TRUE(testing::screenshot(w.ip, (out / "runner_sound_tab.png").string()));
}

}  // namespace
}  // namespace gui
