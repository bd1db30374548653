#include "apps/video_cli.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <thread>

#include "base/error.h"
#include "base/files.h"
#include "base/subprocess.h"
#include "tests/support/media.h"

namespace {

namespace fs = std::filesystem;

const std::string EXE = std::string(VEMIDRAK_BUILD_DIR) + "/vemidrak-video";

struct Result {
  int status;
  std::string out, err;
};

Result run(std::vector<std::string> args) {
  args.insert(args.begin(), EXE);
  base::UniqueFd out(base::anonymous_temp_fd()), err(base::anonymous_temp_fd());
  base::Subprocess p({args, false, out.get(), err.get()});
  const int status = p.wait();
  return {status, base::read_all_from_start(out.get()), base::read_all_from_start(err.get())};
}

TEST(VideoCommand, UsageErrorsAndHelp) {
  Result none = run({});
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.err.find("画像フォルダか --pdf を指定してください"), std::string::npos)
      << none.err;
  EXPECT_NE(none.err.find("使い方"), std::string::npos);

  for (auto args : std::vector<std::vector<std::string>>{
           {"dir", "--no-such-option"}, {"dir", "--count", "many"}, {"dir", "--style", "fold"}}) {
    Result r = run(args);
    EXPECT_EQ(r.status, 2) << args[1];
    EXPECT_FALSE(r.err.empty());
  }

  Result help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* text : {"ページめくり動画を作る", "--voice-pages", "使う枚数（0で全部）",
                           "冒頭カードの文字（\\n で改行）", "紙がページの外へはみ出す量（%）"})
    EXPECT_NE(help.out.find(text), std::string::npos) << text;

  Result size = run({"/tmp", "--size", "big"});
  EXPECT_EQ(size.status, 1);
  EXPECT_NE(size.err.find("--size"), std::string::npos);

  Result missing = run({"/nonexistent/folder"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("/nonexistent/folder"), std::string::npos) << missing.err;
}

TEST(VideoCommand, BuildsAndReports) {
  base::TempDir dir;
  testing_support::write_pages(dir.path(), 3);
  const std::string out = (dir.path() / "v.mp4").string();
  Result r = run({dir.path().string(), "--size", "360X640", "--fps", "10", "--seed", "2", "--sec",
                  "0.2", "--out", out});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("警告: 1枚 0.20秒は、速すぎて読めません"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("使うページ: P001, P002, P003\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("動画の長さ: 約0.6秒（1枚 0.20秒）\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  6/6 コマ  完了\n出力: " + out + "\n"), std::string::npos) << r.out;
  EXPECT_EQ(testing_support::probe(out, "v:0", "stream=nb_read_frames", true), "6");

  Result notes = run({dir.path().string(), "--count", "2", "--start", "3", "--size", "360x640",
                      "--fps", "5", "--zoom", "0", "--out", out});
  ASSERT_EQ(notes.status, 0) << notes.err;
  EXPECT_NE(notes.out.find("注意: P003 以降は 1 枚しかありません"), std::string::npos) << notes.out;
}

TEST(VideoCommand, InterruptCancelsCleanly) {
  for (int sig : {SIGINT, SIGTERM}) {
    base::TempDir dir;
    testing_support::write_pages(dir.path(), 3, 1000, 1400);
    const std::string out = (dir.path() / "v.mp4").string();
    base::UniqueFd o(base::anonymous_temp_fd());
    base::Subprocess p(
        {{EXE, dir.path().string(), "--sec", "20", "--out", out}, false, o.get(), o.get()});
    // Wait for the first progress line, then interrupt.
    for (int i = 0; i < 300 && base::read_all_from_start(o.get()).find("コマ") == std::string::npos;
         ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::kill(p.pid(), sig);
    const int status = p.wait();
    EXPECT_EQ(status, sig == SIGINT ? 130 : 143);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(testing_support::entries(dir.path()).size(), 3u);
  }
}

TEST(CommandLineValues, SizeAndVoicePages) {
  EXPECT_EQ(video::detail::parse_size("1280X720"), std::make_pair(1280, 720));
  for (const char* bad : {"1080", "1080x", "x1920", "axb", "10x20x30", "1080×1920", "0x10"})
    EXPECT_THROW(video::detail::parse_size(bad), base::InputError) << bad;
  const struct {
    const char* in;
    int from, to;
  } cases[] = {{"3-6", 3, 6}, {"3", 3, 3}, {"3-", 3, 0}, {"-6", 0, 6}, {"", 0, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(video::detail::parse_voice_pages(c.in), std::make_pair(c.from, c.to)) << c.in;
  EXPECT_THROW(video::detail::parse_voice_pages("a-b"), base::InputError);
}

}  // namespace
