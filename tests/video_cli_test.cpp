#include "apps/video_cli.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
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

TEST(VideoCommand, BadOutputPathsFailBeforeTheRender) {
  base::TempDir dir;
  testing_support::write_pages(dir.path(), 2);
  fs::create_directory(dir.path() / "videos");
  const struct {
    std::string out;
    const char* message;
  } cases[] = {
      {(dir.path() / "videos").string(),
       "出力先がフォルダです。ファイル名（.mp4）を指定してください: "},
      {(dir.path() / "v.mov").string(), "出力ファイルの拡張子は .mp4 にしてください: "},
      {(dir.path() / "none" / "v.mp4").string(), "出力先のフォルダがありません: "},
      {"/proc/v.mp4", "出力先のフォルダに書き込めません: /proc"},
  };
  for (const auto& c : cases) {
    Result r = run({dir.path().string(), "--size", "360x640", "--out", c.out});
    EXPECT_EQ(r.status, 1) << c.out;
    EXPECT_TRUE(r.err.starts_with(c.message)) << c.out << ": " << r.err;
    EXPECT_EQ(r.out.find("コマ"), std::string::npos) << r.out;  // nothing was rendered
  }
  EXPECT_EQ(testing_support::entries(dir.path()).size(), 3u);
}

TEST(VideoCommand, TruncatedLastPageIsReportedAtOnce) {
  base::TempDir dir;
  testing_support::write_pages(dir.path(), 60, 1000, 1400);
  const fs::path last = dir.path() / "P060.jpg";
  const std::string bytes = base::read_file(last);
  base::write_file_atomic(last, bytes.substr(0, bytes.size() - 2000));
  const std::string out = (dir.path() / "v.mp4").string();
  const auto start = std::chrono::steady_clock::now();
  // 60 pages of 3 s at 30 frames a second: 5400 frames that are never rendered.
  Result r = run({dir.path().string(), "--sec", "3", "--out", out});
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "画像を読み込めません（壊れているか、画像ではありません）: P060.jpg\n");
  EXPECT_NE(r.out.find("0/"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("P001（1/60）"), std::string::npos) << r.out;  // no page was rendered
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(testing_support::entries(dir.path()).size(), 60u);
  std::cout << "the broken page was reported after " << took << " s\n";
}

TEST(VideoCommand, PlanNotesSkippedFilesSharedNumbersAndShrunkCards) {
  base::TempDir dir;
  testing_support::write_pages(dir.path(), 2);
  fs::copy_file(dir.path() / "P002.jpg", dir.path() / "P002.png");
  std::ofstream(dir.path() / "P003.webp") << "x";
  const std::string out = (dir.path() / "v.mp4").string();
  std::string outro;
  while (outro.size() < 900) outro += "最後まで読んでくれてありがとう。";
  // The opening card has an emoji (drawn from the colour emoji font: no warning) and a
  // character that no installed font has (U+10FFFD, private use).
  Result r = run({dir.path().string(), "--size", "360x640", "--fps", "5", "--sec", "0.4", "--intro",
                  "第一話🎉\U0010FFFD", "--outro", outro, "--card-size", "8", "--out", out});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* line :
       {"注意: ページとして使わないファイルがあります（ページ画像は P001.jpg のような jpg / jpeg / "
        "png です）: P003.webp\n",
        "注意: 同じページ番号のファイルが複数あります（どれも使います）: P002.jpg と P002.png\n",
        "警告: ラストカードの文字は指定の大きさ（8.0%）では入りきらないため、",
        "使うページ: P001, P002, P002\n",
        "警告: このフォントでは「\U0010FFFD」を表示できません（□になります）。別のフォントを選んで"
        "ください\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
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
