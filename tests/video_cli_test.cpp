#include "apps/video_cli.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "base/colour_profile.h"
#include "base/error.h"
#include "base/files.h"
#include "base/image_io.h"
#include "base/subprocess.h"
#include "engine/yuv.h"
#include "form/settings.h"
#include "tests/support/env.h"
#include "tests/support/media.h"
#include "tests/support/nonregular_files.h"
#include "tests/support/pdf_maker.h"
#include "tests/support/sounds.h"
#include "tests/support/stand_in_encoder.h"
#include "video/still.h"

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

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

bool has_japanese(const std::string& text) {
  for (unsigned char c : text)
    if (c >= 0xE3) return true;  // the kana and kanji blocks start at U+3000
  return false;
}

// Every line of a message is Japanese: ffmpeg's own English stays out of it.
::testing::AssertionResult all_lines_japanese(const std::string& text) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (!has_japanese(line)) return ::testing::AssertionFailure() << "line: " << line;
  return ::testing::AssertionSuccess();
}

TEST(CommandLineValues, BoundsAndMessages) {
  base::TempDir dir;
  testing_support::write_pages(dir.path(), 2, 120, 160);
  const std::string folder = dir.path().string();
  const std::string noto = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc";
  const std::string text_file = (dir.path() / "font.ttf").string();
  std::ofstream(text_file) << "not a font";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string message;  // part of the first line of the error stream
  } cases[] = {
      {{"--sec", "0.05"}, 0, ""},
      {{"--sec", "0.04"}, 2, "「--sec」は 0.05〜60 の範囲で入力してください"},
      {{"--sec", "0"}, 2, "「--sec」は 0.05〜60 の範囲で入力してください"},
      {{"--sec", "-1"}, 2, "「--sec」は 0.05〜60 の範囲で入力してください"},
      {{"--sec", "60"}, 0, ""},
      {{"--sec", "100000"}, 2, "「--sec」は 0.05〜60 の範囲で入力してください"},
      {{"--sec", "abc"}, 2, "「--sec」は数字で入力してください"},
      {{"--count", "0"}, 0, ""},
      {{"--count", "-3"}, 2, "「--count」は 1〜100000 の範囲で入力してください"},
      {{"--count", "100000"}, 0, ""},
      {{"--count", "100001"}, 2, "「--count」は 1〜100000 の範囲で入力してください"},
      {{"--count", "many"}, 2, "「--count」は数字で入力してください"},
      {{"--start", "-1"}, 2, "「--start」は 0〜100000 の範囲で入力してください"},
      {{"--fps", "5"}, 0, ""},
      {{"--fps", "4"}, 2, "「--fps」は 5〜60 の範囲で入力してください"},
      {{"--fps", "60"}, 0, ""},
      {{"--fps", "1000"}, 2, "「--fps」は 5〜60 の範囲で入力してください"},
      {{"--fps", "2.5"}, 2, "「--fps」は数字で入力してください"},
      {{"--total", "0"}, 0, ""},
      {{"--total", "0.5"}, 2, "「--total」は 1〜3600 の範囲で入力してください"},
      {{"--total", "3600"}, 0, ""},
      {{"--total", "3601"}, 2, "「--total」は 1〜3600 の範囲で入力してください"},
      {{"--ratio", "0.95"}, 0, ""},
      {{"--ratio", "0.96"}, 2, "「--ratio」は 0.05〜0.95 の範囲で入力してください"},
      {{"--zoom", "20"}, 0, ""},
      {{"--zoom", "21"}, 2, "「--zoom」は 0〜20 の範囲で入力してください"},
      {{"--human", "2.5"}, 2, "「--human」は 0〜2 の範囲で入力してください"},
      {{"--overhang", "-1"}, 2, "「--overhang」は 0〜20 の範囲で入力してください"},
      {{"--shadow", "101"}, 2, "「--shadow」は 0〜100 の範囲で入力してください"},
      {{"--curl-radius", "2"}, 2, "「--curl-radius」は 3〜30 の範囲で入力してください"},
      {{"--intro-sec", "0.2"}, 2, "「--intro-sec」は 0.3〜30 の範囲で入力してください"},
      {{"--outro-sec", "31"}, 2, "「--outro-sec」は 0.3〜30 の範囲で入力してください"},
      {{"--card-size", "0"}, 0, ""},
      {{"--card-size", "1"}, 2, "「--card-size」は 2〜30 の範囲で入力してください"},
      {{"--volume", "3"}, 0, ""},
      {{"--volume", "3.5"}, 2, "「--volume」は 0〜3 の範囲で入力してください"},
      {{"--sfx-volume", "-0.1"}, 2, "「--sfx-volume」は 0〜3 の範囲で入力してください"},
      {{"--voice-volume", "301"}, 2, "「--voice-volume」は 0〜300 の範囲で入力してください"},
      {{"--fade", "61"}, 2, "「--fade」は 0〜60 の範囲で入力してください"},
      {{"--door-sec", "0.2"}, 2, "「--door-sec」は 0.3〜10 の範囲で入力してください"},
      {{"--seed", "1.5"}, 2, "「--seed」は数字で入力してください"},
      {{"--size", "4096x4096"}, 0, ""},
      {{"--size", "1280X720"}, 0, ""},
      {{"--size", "8000x8000"}, 1, "--size の幅と高さは 64〜4096 の偶数にしてください"},
      {{"--size", "4098x1080"}, 1, "4096"},
      {{"--size", "361x640"}, 1, "偶数"},
      {{"--size", "big"}, 1, "--size は 1080x1920 のように"},
      {{"--style", "fold"}, 2, "「--style」は curl, door のどれかで指定してください（指定: fold）"},
      {{"--bg", "red"}, 2, "「--bg」は blur, black, white のどれか"},
      {{"--duck", "loud"}, 2, "「--duck」は weak, mid, strong, off のどれか"},
      {{"--duck", "off"}, 0, ""},
      {{"--no-such-option"}, 2, "「--no-such-option」というオプションはありません"},
      {{"second-folder"}, 2, "余分な引数があります: second-folder"},
      {{"--intro-image", "a.png", "--intro-video", "a.mp4"},
       2,
       "--intro-image と --intro-video は一緒に指定できません"},
      {{"--card-font", "/no/such.ttf"},
       1,
       "--card-font のフォントファイルが見つかりません: /no/such.ttf"},
      {{"--card-font", text_file},
       1,
       "--card-font のファイルをフォントとして読めません: " + text_file},
      {{"--card-font", noto, "--card-font-index", "9"}, 0, ""},
      {{"--card-font", noto, "--card-font-index", "10"},
       2,
       "「--card-font-index」は 0〜9 の範囲で入力してください"},
      {{"--sec"}, 2, "「--sec」の値がありません"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {folder, "--plan"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = run(args);
    const std::string name = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
    EXPECT_EQ(r.status, c.status) << name << "\n" << r.err;
    if (c.status == 0) {
      EXPECT_NE(r.out.find("使うページ: P001, P002\n"), std::string::npos) << name << r.out;
      continue;
    }
    const std::string line = first_line(r.err);
    EXPECT_NE(line.find(c.message), std::string::npos) << name << "\n" << r.err;
    EXPECT_TRUE(has_japanese(line)) << name;
    EXPECT_NE(line.find(c.args[0]), std::string::npos) << name << ": the first line names it";
    EXPECT_TRUE(r.out.empty()) << name;
    if (c.status == 2) {
      EXPECT_NE(r.err.find("使い方: vemidrak-video"), std::string::npos) << name;
    }
  }
}

// Bad input files are reported before anything is rendered, in Japanese, naming the file, with
// more on the next lines where it helps; every line is Japanese (ffmpeg's words are not part of
// the message).
TEST(CommandLineValues, BadFilesNamedInJapanese) {
  base::TempDir dir;
  testing_support::write_pages(dir.path(), 2, 120, 160);
  const fs::path d = dir.path();
  std::ofstream(d / "text.mp3") << "hello, not a sound";
  std::ofstream(d / "zero.mp3") << "";
  std::ofstream(d / "id3.mp3", std::ios::binary) << std::string("ID3\x04\0\0\0\0\0\0", 10);
  {
    std::ofstream noise(d / "noise.mp3", std::ios::binary);
    cv::RNG rng(3);
    for (int i = 0; i < 200000; ++i) noise.put(static_cast<char>(rng.uniform(0, 256)));
  }
  fs::copy_file(d / "P001.jpg", d / "picture.wav");
  std::ofstream(d / "broken_timeline.json") << "{\"duration\": 3,";
  std::ofstream(d / "broken_sfx.json") << "{\"P001\": ";
  std::ofstream(d / "list_sfx.json") << "[1, 2]";
  std::ofstream(d / "text_sfx.json")
      << R"({"P002": {"sfx": "text.mp3"}, "P009": {"sfx": "no.mp3"}})";
  std::ofstream(d / "sec_settings.json") << R"({"sec": "0", "fps": "1000"})";
  std::ofstream(d / "latin1_sfx.json") << "{\"P001\": {\"sfx\": \"caf\xE9\xFF.wav\"}}";
  ASSERT_EQ(::mkfifo((d / "fifo.json").c_str(), 0600), 0);  // never opened: it would wait
  // A WAV header announcing 44.1 kHz stereo 16-bit, and no samples.
  std::ofstream(d / "empty.wav", std::ios::binary) << std::string(
      "RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\x02\0\x44\xAC\0\0"
      "\x10\xB1\x02\0\x04\0\x10\0data\0\0\0\0",
      44);
  std::ofstream(d / "comma_settings.json") << "{\"sec\": \"1\",\n  \"fps\": \"5\",}";
  std::ofstream(d / "stray_sfx.json")
      << R"({"P001": {"sfx": "silent.wav"}, "P01": {"sfx": "silent.wav"}, "P009": {"sfx": "x.wav"}})";
  video::testing::write_wav16(d / "silent.wav", std::vector<int16_t>(8820, 0));
  testing_support::write_pdf(d / "zero.pdf", {});  // a whole PDF whose page tree is empty
  base::TempDir others;
  const fs::path empty = others.path() / "empty", page1 = others.path() / "page1",
                 numbers = others.path() / "numbers";
  const fs::path webp = others.path() / "webp";
  for (const fs::path& f : {empty, page1, numbers, webp}) fs::create_directory(f);
  for (const char* name : {"P001.webp", "P002.WEBP"}) std::ofstream(webp / name) << "RIFF";
  for (int i = 1; i <= 2; ++i) {
    fs::copy_file(d / "P001.jpg", page1 / ("page" + std::to_string(i) + ".jpg"));
    fs::copy_file(d / "P001.jpg", numbers / ("00" + std::to_string(i) + ".jpg"));
  }
  std::ofstream(d / "v_timeline.json")
      << R"({"audio": "text.mp3", "duration": 2.0, "pages": [{"page": 1, "start": 0.0}, {"page": 2, "start": 1.0}]})";
  const std::string out = (d / "v.mp4").string();
  const struct {
    std::vector<std::string> args;
    std::string first_line;  // the start of the first line
    std::string more;        // on a later line
    int status = 1;          // 2 for a usage error; 0: first_line is a line of the output
    fs::path folder = {};    // the folder argument, when not `d`
    bool renders = false;    // found only once the sound is mixed, after the render began
  } cases[] = {
      {{"--bgm", (d / "text.mp3").string()},
       "BGMファイルを音声として読めません: " + (d / "text.mp3").string(),
       "（ffmpeg の出力は --verbose で表示できます）"},
      {{"--bgm", (d / "zero.mp3").string()},
       "BGMファイルに音声が入っていません: " + (d / "zero.mp3").string(),
       ""},
      {{"--sfx", (d / "id3.mp3").string()},
       "効果音ファイルを音声として読めません: " + (d / "id3.mp3").string(),
       ""},
      {{"--sfx", (d / "picture.wav").string()},
       "効果音ファイルに音声が入っていません: " + (d / "picture.wav").string(),
       ""},
      {{"--bgm", (d / "noise.mp3").string()},
       "BGMファイルを音声として読めません: " + (d / "noise.mp3").string(),
       ""},
      {{"--bgm", (d / "gone.mp3").string()}, "BGMファイルが見つかりません: ", ""},
      {{"--bgm", (d / "empty.wav").string()},
       "BGMファイルに音声が入っていません: " + (d / "empty.wav").string(),
       ""},
      // A broken file is not a mistake in the arguments: exit 1, no usage line.
      {{"--voice", (d / "broken_timeline.json").string()},
       "音声の時間割（JSON）を読めません: " + (d / "broken_timeline.json").string(),
       "JSON が途中で終わっています"},
      {{"--voice", (d / "v_timeline.json").string()},
       "読み上げ音声を音声として読めません: " + (d / "text.mp3").string(),
       ""},
      {{"--page-sfx", (d / "broken_sfx.json").string()},
       "--page-sfx のファイルを JSON として読めません: " + (d / "broken_sfx.json").string(),
       "JSON が途中で終わっています"},
      {{"--page-sfx", (d / "list_sfx.json").string()}, "--page-sfx のファイルは", ""},
      {{"--page-sfx", (d / "text_sfx.json").string()},
       "P002 の音声ファイルを音声として読めません: " + (d / "text.mp3").string(),
       ""},
      {{"--page-sfx", (d / "latin1_sfx.json").string()},
       "--page-sfx のファイルを読めません: " + (d / "latin1_sfx.json").string(),
       "文字コードを読み取れません（UTF-8・Shift-JIS・UTF-16 が使えます）: latin1_sfx.json（1 "
       "行目）"},
      {{"--page-sfx", (d / "fifo.json").string()},
       "--page-sfx のファイルを読めません: " + (d / "fifo.json").string(),
       ""},
      {{"--settings", (d / "fifo.json").string()},
       "設定ファイルを読めません: " + (d / "fifo.json").string(),
       ""},
      {{"--settings", (d / "none.json").string()},
       "設定ファイルを読めません: " + (d / "none.json").string(),
       ""},
      {{"--settings", (d / "broken_sfx.json").string()},
       "設定ファイルを JSON として読めません: " + (d / "broken_sfx.json").string(),
       "JSON が途中で終わっています"},
      {{"--settings", (d / "comma_settings.json").string()},
       "設定ファイルを JSON として読めません: " + (d / "comma_settings.json").string(),
       "JSON の書き方が正しくありません（2 行目 14 文字目）"},
      // An unknown option that takes a value is named before the value left over.
      {{"--speed", "2"}, "vemidrak-video: エラー: 「--speed」というオプションはありません", "", 2},
      {{"--bgm", d.string()},
       "BGMにフォルダが指定されています（音声ファイルを選んでください）: " + d.string(),
       ""},
      {{"--pdf", (d / "zero.pdf").string()}, "PDFにページがありません（0ページ）: zero.pdf", ""},
      {{"--sfx", (d / "silent.wav").string()},
       "効果音ファイルが無音です: " + (d / "silent.wav").string(),
       "",
       1,
       {},
       true},
      // Notes of a plan (status 0, on the output stream).
      {{"--page-sfx", (d / "stray_sfx.json").string(), "--plan"},
       "注意: ページ別の音声に、どのページにも当たらない名前があります（鳴りません）: P009, P01",
       "",
       0},
      // Folders that give no page: the reason alone, with the way out on the next line.
      {{},
       "画像フォルダにページ画像（P001.jpg など）がありません: " + empty.string(),
       "",
       1,
       empty},
      {{},
       "画像フォルダにページ画像（P001.jpg など）がありません: " + page1.string(),
       "page1.jpg なら P001.jpg",
       1,
       page1},
      {{},
       "画像フォルダにページ画像（P001.jpg など）がありません: " + numbers.string(),
       "001.jpg なら P001.jpg",
       1,
       numbers},
      {{},
       "画像フォルダにページ画像（P001.jpg など）がありません: " + webp.string(),
       "ページ画像に使えるのは jpg・jpeg・png です（P001.webp, P002.WEBP は使えません）",
       1,
       webp},
      // Something that is not a file where a sound is named: said so, never read.
      {{"--bgm", "/dev/zero"},
       "BGMファイルがふつうのファイルではありません（デバイスやパイプは使えません）: /dev/zero",
       ""},
      {{"--sfx", (d / "fifo.json").string()},
       "効果音ファイルがふつうのファイルではありません（デバイスやパイプは使えません）: " +
           (d / "fifo.json").string(),
       ""},
      {{},
       "画像フォルダのところに PDF が指定されています: " + (d / "zero.pdf").string(),
       "PDF は --pdf " + (d / "zero.pdf").string() + " のように指定してください",
       1,
       d / "zero.pdf"},
      {{"--settings", (d / "sec_settings.json").string()},
       "vemidrak-video: エラー: 設定ファイルの値が正しくありません: " +
           (d / "sec_settings.json").string(),
       "「1枚あたりの秒数」は 0.05〜60 の範囲で入力してください",
       2},
      // The job's own checks, after the options are read.
      {{"--sfx", (d / "gone.wav").string()},
       "効果音ファイルが見つかりません: " + (d / "gone.wav").string(),
       ""},
      {{"--intro-image", (d / "gone.png").string()},
       "冒頭カードの画像が見つかりません: " + (d / "gone.png").string(),
       ""},
      {{"--outro-image", (d / "gone.png").string()},
       "ラストカードの画像が見つかりません: " + (d / "gone.png").string(),
       ""},
      {{"--intro", "タイトル", "--intro-sec", "9", "--total", "3"},
       "全体の秒数が、カードの秒数より短すぎます",
       ""},
  };
  for (const auto& c : cases) {
    const std::string folder = c.folder.empty() ? d.string() : c.folder.string();
    const std::string name = c.args.empty() ? folder : c.args[0];
    std::vector<std::string> args = {folder, "--size", "180x320", "--fps", "5", "--out", out};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = run(args);
    EXPECT_EQ(r.status, c.status) << name;
    if (c.status == 0) {
      EXPECT_NE(("\n" + r.out).find("\n" + c.first_line + "\n"), std::string::npos)
          << name << r.out;
      continue;
    }
    // The first line is Japanese and names the file; nothing of a plan before it.
    EXPECT_EQ(first_line(r.err).rfind(c.first_line, 0), 0u) << name << "\n" << r.err;
    EXPECT_TRUE(has_japanese(first_line(r.err))) << name;
    if (c.status == 1) {
      EXPECT_EQ(r.err.find("使い方"), std::string::npos) << name << r.err;
    }
    if (!c.folder.empty()) {
      EXPECT_EQ(r.out, "") << name;
    }
    if (!c.more.empty()) {
      EXPECT_NE(r.err.find("\n"), std::string::npos) << name;
      EXPECT_NE(r.err.find(c.more), std::string::npos) << name << r.err;
    }
    if (!c.renders) {
      EXPECT_EQ(r.out.find("コマ"), std::string::npos) << name << ": nothing was rendered";
    }
    // ffmpeg's own words stay out of the message.
    EXPECT_TRUE(all_lines_japanese(r.err)) << name << "\n" << r.err;
    EXPECT_FALSE(fs::exists(out));
  }
}

TEST(VideoCommand, VersionOnEveryExecutable) {
  for (const char* exe : {"vemidrak-video", "vemidrak-typeset", "vemidrak"}) {
    base::UniqueFd out(base::anonymous_temp_fd());
    base::Subprocess p(
        {{std::string(VEMIDRAK_BUILD_DIR) + "/" + exe, "--version"}, false, out.get(), -1});
    EXPECT_EQ(p.wait(), 0) << exe;
    EXPECT_EQ(base::read_all_from_start(out.get()), std::string(exe) + " 0.1.0\n") << exe;
  }
}

TEST(VideoCommand, HelpGivesEveryOptionADefault) {
  const Result help = run({"--help"});
  ASSERT_EQ(help.status, 0);
  size_t options = 0;
  std::istringstream lines(help.out);
  std::string line, pending;
  while (std::getline(lines, line)) {
    if (line.rfind("  -", 0) == 0 || line.rfind("  folder", 0) == 0)
      pending = line;
    else if (!pending.empty() && line.rfind("    ", 0) == 0)
      pending += line;
    else
      continue;
    if (pending.find("  ", 4) == std::string::npos) continue;  // description on the next line
    ++options;
    const bool is_flag = pending.find("既定") == std::string::npos &&
                         (pending.find("表示して終わる") != std::string::npos ||
                          pending.find("--plan") != std::string::npos);
    EXPECT_TRUE(is_flag || pending.find("既定") != std::string::npos) << pending;
    EXPECT_TRUE(has_japanese(pending)) << pending;
    pending.clear();
  }
  EXPECT_GE(options, 54u);
  EXPECT_NE(help.out.find("カード文字のフォントファイル（空なら" +
                          std::string(fs::exists(std::string(VEMIDRAK_BUILD_DIR) +
                                                 "/share/vemidrak/fonts/GenEiAntiqueNv6-M.ttf")
                                          ? "源暎アンチック"
                                          : "Noto Sans CJK JP")),
            std::string::npos);
  EXPECT_NE(help.out.find("--out を指定しないと、動画は最初のページ"), std::string::npos);
}

// On a terminal one line is redrawn in place; into a pipe the plain lines stay as they were
// (VideoCommand.BuildsAndReports).
TEST(VideoCommand, ProgressInPlaceOnATerminal) {
  base::TempDir dir;
  testing_support::write_pages(dir.path(), 3, 120, 160);
  const std::string out = (dir.path() / "v.mp4").string();
  const std::string command =
      EXE + " " + dir.path().string() + " --size 180x320 --fps 10 --sec 2 --seed 1 --out " + out;
  const base::RunResult r = base::run_capture({"/usr/bin/script", "-qec", command, "/dev/null"},
                                              std::chrono::seconds(120));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("\r[....................]    0%  0/60 コマ  ページを確かめています…"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("\r[####################]  100%  60/60 コマ  完了\x1b[K\r\n出力: " + out),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("残り"), std::string::npos);
  EXPECT_EQ(r.output.find("  60/60 コマ  完了\r\n"), std::string::npos) << "no plain lines";
}

}  // namespace

namespace {

namespace vt = video::testing;

// The first frame (or the one at `at` seconds) of a video as a PNG.
fs::path frame_png(const std::string& video, const fs::path& png, double at = 0) {
  vt::run_ok({vt::ffmpeg(), "-y", "-v", "error", "-ss", std::to_string(at), "-i", video,
              "-frames:v", "1", png.string()});
  return png;
}

std::string qr_text(const fs::path& png) {
  std::string out = base::run_capture({base::which("zbarimg"), "-q", "--raw", png.string()},
                                      std::chrono::seconds(30))
                        .output;
  // zbar may mention a missing system bus; the code's text is its own line.
  std::istringstream lines(out);
  std::string line, last;
  while (std::getline(lines, line))
    if (line.rfind("http", 0) == 0) last = line;
  return last;
}

double seconds_of(const std::string& video) {
  return std::stod(testing_support::probe(video, "v:0", "stream=duration"));
}

// Music of every shape loops to the video's length and comes out as one stereo track at one
// rate: short compressed files, short WAVs, surround and narrow-band mono.
TEST(VideoCommand, MusicOfEveryShapeGivesOneStereoTrack) {
  base::TempDir dir;
  const fs::path d = dir.path();
  testing_support::write_pages(d, 2, 120, 160);
  const auto make = [&](const std::string& name, const std::string& source,
                        std::vector<std::string> format) {
    std::vector<std::string> args = {vt::ffmpeg(), "-y",    "-v", "error",
                                     "-f",         "lavfi", "-i", source};
    args.insert(args.end(), format.begin(), format.end());
    args.push_back((d / name).string());
    vt::run_ok(args);
    return (d / name).string();
  };
  const std::string tick = "sine=frequency=440:sample_rate=44100:duration=0.01";
  const std::string tone = "sine=frequency=440:sample_rate=44100:duration=1";
  const struct {
    const char* name;
    std::string file;
  } cases[] = {
      {"10 ms MP3", make("tick.mp3", tick, {"-ac", "2", "-c:a", "libmp3lame"})},
      {"10 ms WAV", make("tick.wav", tick, {"-ac", "2"})},
      {"7.1 WAV", make("surround.wav", tone, {"-ac", "8"})},
      {"8 kHz mono WAV", make("phone.wav", tone, {"-ac", "1", "-ar", "8000"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = (d / "v.mp4").string();
    const Result r = run({d.string(), "--size", "180x320", "--fps", "10", "--sec", "1.5", "--bgm",
                          c.file, "--out", out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testing_support::probe(out, "a", "stream=index"), "1");  // one audio stream
    EXPECT_EQ(testing_support::probe(out, "a:0", "stream=channels"), "2");
    EXPECT_EQ(testing_support::probe(out, "a:0", "stream=sample_rate"), "44100");
    const double video = seconds_of(out);
    const std::vector<float> track = vt::decode_mono(out);
    EXPECT_NEAR(double(track.size()) / 44100, video, 0.1);
    // Sound to the end, not a second of it spread over the video.
    for (double t = 0; t + 0.5 <= video - 0.3; t += 0.5)
      EXPECT_GT(vt::rms(track, t, t + 0.5), 0.01) << "at " << t << " s";
  }
}

// Colours as a player shows them: the video stream's colour tags, and one frame's yuv420p
// samples turned into RGB through the matrix those tags name (BT.709, limited range), in double
// precision, unclipped. A frame whose stream says anything else is not read.
struct Shown {
  std::string tags;  // ffprobe's color_range, color_space, color_transfer, color_primaries
  cv::Mat rgb;       // CV_64FC3, R G B
};
Shown as_shown(const std::string& video, const fs::path& raw, double at = 0) {
  Shown s;
  s.tags = testing_support::probe(video, "v:0",
                                  "stream=color_range,color_space,color_transfer,color_primaries");
  if (s.tags != "tv,bt709,bt709,bt709") return s;
  const std::string size = testing_support::probe(video, "v:0", "stream=width,height");
  const int w = std::stoi(size), h = std::stoi(size.substr(size.find(',') + 1));
  vt::run_ok({vt::ffmpeg(), "-y", "-v", "error", "-ss", std::to_string(at), "-i", video,
              "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "yuv420p", raw.string()});
  const std::string bytes = base::read_file(raw);
  if (bytes.size() != static_cast<size_t>(w) * h * 3 / 2) return s;
  const auto* y = reinterpret_cast<const uint8_t*>(bytes.data());
  const uint8_t* u = y + static_cast<size_t>(w) * h;
  const uint8_t* v = u + static_cast<size_t>(w / 2) * (h / 2);
  constexpr double KR = 0.2126, KB = 0.0722, KG = 1 - KR - KB;
  s.rgb.create(h, w, CV_64FC3);
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      const size_t c = static_cast<size_t>(j / 2) * (w / 2) + i / 2;
      const double luma = (y[static_cast<size_t>(j) * w + i] - 16) * 255.0 / 219;
      const double pb = (u[c] - 128) * 255.0 / 224, pr = (v[c] - 128) * 255.0 / 224;
      const double r = luma + 2 * (1 - KR) * pr, b = luma + 2 * (1 - KB) * pb;
      s.rgb.at<cv::Vec3d>(j, i) = {r, (luma - KR * r - KB * b) / KG, b};
    }
  }
  return s;
}

// The new options, each seen in a real build: a QR code on the cards, card videos at both ends,
// the ducking level in the mix, a per-page sound in the track.
TEST(VideoCommand, NewOptionsInRealBuilds) {
  base::TempDir dir;
  const fs::path d = dir.path();
  testing_support::write_pages(d, 2, 120, 160);
  const std::vector<std::string> small = {d.string(), "--size", "180x320", "--fps",
                                          "10",       "--seed", "4"};
  auto build = [&](const std::string& name, std::vector<std::string> extra) {
    std::vector<std::string> args = small;
    const std::string out = (d / name).string();
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"--out", out});
    const Result r = run(args);
    EXPECT_EQ(r.status, 0) << name << "\n" << r.err;
    return out;
  };

  // QR codes: decoded on the first and the last frame.
  const std::string qr = build(
      "qr.mp4", {"--size", "360x640", "--intro", "タイトル", "--intro-url", "https://example.com/a",
                 "--outro", "おわり", "--outro-url", "https://example.com/b"});
  EXPECT_EQ(qr_text(frame_png(qr, d / "first.png")), "https://example.com/a");
  EXPECT_EQ(qr_text(frame_png(qr, d / "last.png", seconds_of(qr) - 0.15)), "https://example.com/b");

  // Card videos: a 1 s red clip before and a 1 s blue clip after the 2 s of pages.
  for (const auto& [name, color] : {std::pair{"red.mp4", "red"}, std::pair{"blue.mp4", "blue"}})
    vt::run_ok({vt::ffmpeg(), "-y", "-v", "error", "-f", "lavfi", "-i",
                std::string("color=c=") + color + ":s=180x320:d=1:r=10", (d / name).string()});
  const std::string joined = build("joined.mp4", {"--intro-video", (d / "red.mp4").string(),
                                                  "--outro-video", (d / "blue.mp4").string()});
  EXPECT_NEAR(seconds_of(joined), 4.0, 0.15);
  const cv::Mat head = base::read_image(frame_png(joined, d / "head.png", 0.5));
  const cv::Mat tail = base::read_image(frame_png(joined, d / "tail.png", 3.5));
  const cv::Vec3b h = head.at<cv::Vec3b>(160, 90), t = tail.at<cv::Vec3b>(160, 90);
  EXPECT_GT(h[0], 200);  // red (RGB)
  EXPECT_LT(h[2], 60);
  EXPECT_GT(t[2], 200);  // blue
  EXPECT_LT(t[0], 60);
  // The clips were made with ffmpeg's own matrix (BT.601): normalised to BT.709 like the pages,
  // the red shows without the green that reading it through the other matrix adds.
  const Shown red = as_shown(joined, d / "head.yuv", 0.5);
  ASSERT_EQ(red.tags, "tv,bt709,bt709,bt709");
  const cv::Scalar rgb = cv::mean(red.rgb(cv::Rect(60, 120, 60, 80)));
  EXPECT_GT(rgb[0], 245) << rgb;
  EXPECT_LT(rgb[1], 10) << rgb;
  EXPECT_LT(rgb[2], 10) << rgb;

  // Ducking: music (200 Hz) under a narration (1000 Hz); the music's level while the voice
  // speaks follows --duck.
  vt::make_sine(d / "music.wav", 200, 6, 0.3, 2);
  vt::make_sine(d / "voice.wav", 1000, 2, 0.5, 1);
  std::ofstream(d / "v_timeline.json")
      << R"({"audio": "voice.wav", "duration": 2.0, "pages": [{"page": 1, "start": 0.0}, {"page": 2, "start": 1.0}]})";
  std::map<std::string, double> music;
  for (const char* level : {"off", "weak", "strong"}) {
    const std::string v = build(std::string("duck_") + level + ".mp4",
                                {"--bgm", (d / "music.wav").string(), "--voice",
                                 (d / "v_timeline.json").string(), "--duck", level});
    music[level] = vt::tone(vt::decode_mono(v), 200, 0.5, 1.5);
  }
  EXPECT_GT(music["off"], 0.1);
  EXPECT_LT(music["weak"], music["off"] * 0.9);
  EXPECT_LT(music["strong"], music["weak"] * 0.8);

  // A per-page sound: silent until P002 comes on screen at 1.0 s, then the beep.
  vt::make_sine(d / "beep.wav", 700, 0.5, 0.5, 1);
  // (saved by an editor that adds a byte-order mark)
  std::ofstream(d / "sounds.json") << "\xEF\xBB\xBF"
                                      R"({"P002": {"sfx": "beep.wav", "sfx_vol": 100}})";
  const std::string paged = build("paged.mp4", {"--page-sfx", (d / "sounds.json").string()});
  const std::vector<float> track = vt::decode_mono(paged);
  EXPECT_LT(vt::rms(track, 0.0, 0.9), 0.01);
  EXPECT_GT(vt::tone(track, 700, 1.05, 1.4), 0.2);
}

// The video stream's frames, one checksum each.
std::string frame_sums(const std::string& video) {
  const base::RunResult r = base::run_capture(
      {vt::ffmpeg(), "-v", "error", "-i", video, "-map", "0:v", "-f", "framemd5", "-"},
      std::chrono::seconds(60));
  EXPECT_EQ(r.status, 0) << r.output;
  return r.output;
}

// A look designed in the window renders the same from its settings file as from the same
// options typed out; an option given next to the file replaces the file's value.
TEST(VideoCommand, SettingsFileGivesTheSameFramesAsOptions) {
  base::TempDir dir;
  const fs::path d = dir.path();
  testing_support::write_pages(d, 4, 120, 160);
  vt::make_sine(d / "flip.wav", 500, 0.3, 0.5, 1);
  form::SavedSettings saved;  // as the window saves its variables
  saved.values = {{"folder", d.string()},
                  {"sel", "count"},
                  {"count", "3"},
                  {"start", "random"},
                  {"seed", "7"},
                  {"sec", "0.6"},
                  {"fps", "24"},
                  {"size", "縦型 720×1280（軽い）"},
                  {"ratio", "50"},
                  {"human", "1.5"},
                  {"dir", "左開き（洋書）"},
                  {"overhang", "8"},
                  {"shadow", "40"},
                  {"curl_radius", "12"},
                  {"zoom", "6"},
                  {"bg", "黒"},
                  {"intro_on", "1"},
                  {"intro_sec", "0.5"},
                  {"card_style", "濃紺"},
                  {"sfx", (d / "flip.wav").string()},
                  {"sfx_volume", "50"}};
  saved.intro_text = "第1話\nはじまり";
  const fs::path file = d / "vemi_drak_settings.json";
  ASSERT_TRUE(form::write_settings_file(file, saved));

  const std::string from_file = (d / "file.mp4").string(), typed = (d / "typed.mp4").string();
  Result r = run({"--settings", file.string(), "--fps", "10", "--out", from_file});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("動画の長さ: 約2.3秒（1枚 0.60秒）"), std::string::npos) << r.out;
  r = run({d.string(),
           "--count",
           "3",
           "--random",
           "--seed",
           "7",
           "--sec",
           "0.6",
           "--fps",
           "10",
           "--size",
           "720x1280",
           "--ratio",
           "0.5",
           "--human",
           "1.5",
           "--ltr",
           "--overhang",
           "8",
           "--shadow",
           "40",
           "--curl-radius",
           "12",
           "--zoom",
           "6",
           "--bg",
           "black",
           "--intro",
           "第1話\\nはじまり",
           "--intro-sec",
           "0.5",
           "--card-style",
           "navy",
           "--sfx",
           (d / "flip.wav").string(),
           "--sfx-volume",
           "0.5",
           "--out",
           typed});
  ASSERT_EQ(r.status, 0) << r.err;

  const std::string a = frame_sums(from_file);
  EXPECT_NE(a.find("0,         22,"), std::string::npos) << "23 frames at 10 per second\n" << a;
  EXPECT_EQ(a, frame_sums(typed));
}

// Options given next to a settings file replace its values, its modes included; the plan shows
// the job that results.
TEST(VideoCommand, SettingsFileUnderOptions) {
  base::TempDir dir;
  const fs::path d = dir.path(), other = d / "other";
  testing_support::write_pages(d, 4, 120, 160);
  fs::create_directory(other);
  testing_support::write_pages(other, 2, 120, 160);
  const auto settings = [&](const std::string& name, const std::string& json) {
    const fs::path file = d / name;
    std::ofstream(file) << R"({"folder": ")" << d.string() << R"(", )" << json << "}";
    return file.string();
  };
  const struct {
    std::string file;
    std::vector<std::string> args;
    std::string expect;  // in the plan
  } cases[] = {
      {settings("total.json", R"("len_mode": "total", "total": "30")"), {}, "1枚 7.50秒"},
      {settings("total.json", R"("len_mode": "total", "total": "30")"),
       {"--sec", "2"},
       "動画の長さ: 約8.0秒（1枚 2.00秒）"},
      {settings("random.json", R"("sel": "count", "count": "2", "start": "random")"),
       {"--start", "2"},
       "使うページ: P002, P003\n"},
      {settings("bad_sec.json", R"("sec": "0")"), {"--sec", "1.5"}, "1枚 1.50秒"},
      {settings("font.json", R"("card_font": "どこにもない書体", "intro_on": true)"),
       {},
       "警告: 設定ファイルのカード文字のフォント「どこにもない書体」が見つからないので"},
      {settings("folder.json", R"("count": "3")"), {other.string()}, "使うページ: P001, P002\n"},
      {settings("pdf_off.json", R"("use_pdf": false, "pdf": "/no/such.pdf")"),
       {},
       "使うページ: P001, P002, P003, P004\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--settings", c.file, "--plan"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = run(args);
    const std::string name =
        fs::path(c.file).filename().string() + " " + (c.args.empty() ? std::string() : c.args[0]);
    EXPECT_EQ(r.status, 0) << name << "\n" << r.err;
    EXPECT_NE(r.out.find(c.expect), std::string::npos) << name << "\n" << r.out;
  }
}

// A chart of primaries, secondaries, greys and skin tones on one still page, built by the
// command into a video and shown as a player shows it, comes back within 2 levels per channel:
// pure red stays (255, 0, 0) instead of gaining green under a guessed matrix. The encoder is
// the real one with only its quality raised to lossless (through a wrapper on the search path),
// so that what is measured is the colour handling, not compression.
TEST(VideoCommand, ChartColoursComeBackAsAPlayerShowsThem) {
  base::TempDir dir;
  const fs::path d = dir.path(), pages = d / "pages", bin = d / "bin";
  fs::create_directories(pages);
  fs::create_directories(bin);
  const cv::Vec3b chart[5][4] = {
      {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}},
      {{0, 255, 255}, {255, 0, 255}, {255, 255, 0}, {0, 0, 0}},
      {{64, 64, 64}, {128, 128, 128}, {192, 192, 192}, {16, 16, 16}},
      {{255, 224, 196}, {234, 192, 134}, {198, 134, 66}, {141, 85, 36}},
      {{224, 172, 105}, {92, 51, 23}, {200, 30, 40}, {30, 90, 200}},
  };
  constexpr int W = 360, H = 640, PW = W / 4, PH = H / 5;  // the page is the frame
  cv::Mat page(H, W, CV_8UC3);
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 4; ++c)
      page(cv::Rect(c * PW, r * PH, PW, PH)).setTo(cv::Scalar(chart[r][c]));
  base::write_image(pages / "P001.png", page);

  // Every argument passed on, the one after -crf replaced by 0 (lossless).
  const fs::path wrapper = bin / "ffmpeg";
  std::ofstream(wrapper) << "#!/bin/sh\nfor a; do shift; [ \"$prev\" = -crf ] && a=0; prev=$a; "
                            "set -- \"$@\" \"$a\"; done\nexec '"
                         << vt::ffmpeg() << "' \"$@\"\n";
  fs::permissions(wrapper, fs::perms::owner_all);
  const std::string path = std::getenv("PATH"), out = (d / "chart.mp4").string();
  testing_support::set_env("PATH", (bin.string() + ":" + path).c_str());
  const Result r = run({pages.string(), "--size", "360x640", "--fps", "10", "--sec", "0.3",
                        "--zoom", "0", "--bg", "black", "--out", out});
  testing_support::set_env("PATH", path.c_str());
  ASSERT_EQ(r.status, 0) << r.err;

  const Shown shown = as_shown(out, d / "frame.yuv");
  ASSERT_EQ(shown.tags, "tv,bt709,bt709,bt709");
  ASSERT_FALSE(shown.rgb.empty());
  for (int row = 0; row < 5; ++row) {
    for (int col = 0; col < 4; ++col) {
      // The patch's middle, away from the chroma blocks that straddle two patches.
      const cv::Scalar got =
          cv::mean(shown.rgb(cv::Rect(col * PW + 8, row * PH + 8, PW - 16, PH - 16)));
      for (int ch = 0; ch < 3; ++ch)
        EXPECT_NEAR(got[ch], chart[row][col][ch], 2.0)
            << "patch " << row << "," << col << " channel " << ch;
    }
  }
}

}  // namespace

namespace {

// Builds started together into one folder, all with the automatic name, mostly in the same
// second: each keeps its own video ("…_2.mp4", "…_3.mp4" for the later ones), none is lost.
TEST(VideoCommand, BuildsStartedTogetherKeepEveryVideo) {
  base::TempDir dir;
  testing_support::write_pages(dir.path(), 2, 120, 160);
  constexpr int N = 4;
  std::vector<base::UniqueFd> outs;
  std::vector<std::unique_ptr<base::Subprocess>> runs;
  for (int i = 0; i < N; ++i) {
    outs.emplace_back(base::anonymous_temp_fd());
    runs.push_back(std::make_unique<base::Subprocess>(
        base::Subprocess::Launch{{EXE, dir.path().string(), "--size", "180x320", "--fps", "5",
                                  "--sec", "0.4", "--seed", std::to_string(i)},
                                 false,
                                 outs.back().get(),
                                 -1}));
  }
  std::set<std::string> printed;
  for (int i = 0; i < N; ++i) {
    EXPECT_EQ(runs[i]->wait(), 0) << i;
    const std::string out = base::read_all_from_start(outs[i].get());
    const size_t at = out.find("出力: ");
    ASSERT_NE(at, std::string::npos) << out;
    printed.insert(out.substr(at + std::string("出力: ").size(),
                              out.find('\n', at) - at - std::string("出力: ").size()));
  }
  std::set<std::string> videos;
  for (const std::string& name : testing_support::entries(dir.path()))
    if (name.ends_with(".mp4")) videos.insert((dir.path() / name).string());
  EXPECT_EQ(videos.size(), static_cast<size_t>(N));
  EXPECT_EQ(printed, videos);
  for (const std::string& v : videos)
    EXPECT_EQ(testing_support::probe(v, "v:0", "stream=nb_read_frames", true), "4") << v;

  // A build that fails after claiming its name gives the name back.
  std::ofstream(dir.path() / "P003.jpg") << "not a picture";
  EXPECT_EQ(run({dir.path().string(), "--size", "180x320"}).status, 1);
  EXPECT_EQ(testing_support::entries(dir.path()).size(), 3u + N);
}

// --report writes the job's result as JSON, for a finished video and for every kind of failure
// (with the message the error stream shows); the file appears whole, nothing is left beside it.
TEST(VideoCommand, ReportOfEveryOutcome) {
  base::TempDir dir;
  const fs::path d = dir.path(), reports = d / "reports";
  testing_support::write_pages(d, 3, 120, 160);
  fs::create_directories(reports);
  const std::string out = (d / "v.mp4").string();
  auto report = [&](const std::string& name) {
    return nlohmann::json::parse(base::read_file(reports / name));
  };

  Result r = run({d.string(), "--size", "180x320", "--fps", "5", "--sec", "0.2", "--out", out,
                  "--count", "5", "--report", (reports / "ok.json").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  nlohmann::json ok = report("ok.json");
  EXPECT_EQ(ok["status"], 0);
  EXPECT_EQ(ok["output"], out);
  EXPECT_EQ(ok["frames"], 3);
  EXPECT_DOUBLE_EQ(ok["seconds"].get<double>(), 0.6);
  EXPECT_EQ(ok["width"], 180);
  EXPECT_EQ(ok["height"], 320);
  EXPECT_EQ(ok["bytes"], fs::file_size(out));
  EXPECT_EQ(ok["message"], "");
  EXPECT_EQ(ok["warnings"], nlohmann::json({"1枚 0.20秒は、速すぎて読めません"})) << ok;
  ASSERT_EQ(ok["notes"].size(), 1u) << ok;
  EXPECT_NE(ok["notes"][0].get<std::string>().find("3"), std::string::npos) << ok;
  EXPECT_GT(ok["elapsed_seconds"].get<double>(), 0.0);
  // A video without sound: no loudness figures, and no line for them.
  EXPECT_TRUE(ok["loudness_lufs"].is_null()) << ok;
  EXPECT_TRUE(ok["true_peak_dbtp"].is_null()) << ok;
  EXPECT_EQ(r.out.find("音量: "), std::string::npos) << r.out;

  const struct {
    std::vector<std::string> args;
    int status;
    std::string message;
  } failures[] = {
      {{(d / "none").string()}, 1, "画像フォルダが見つかりません: " + (d / "none").string()},
      {{d.string(), "--no-such-option"}, 2, "「--no-such-option」というオプションはありません"},
      {{"--count", "2"}, 2, "画像フォルダか --pdf を指定してください"},
      {{d.string(), "--out", (d / "v.mov").string()},
       1,
       "出力ファイルの拡張子は .mp4 にしてください: " + (d / "v.mov").string()},
  };
  for (const auto& f : failures) {
    std::vector<std::string> args = f.args;
    args.push_back("--report=" + (reports / "failed.json").string());
    r = run(args);
    EXPECT_EQ(r.status, f.status) << f.message;
    const nlohmann::json j = report("failed.json");
    EXPECT_EQ(j["status"], f.status) << f.message;
    EXPECT_TRUE(j["output"].is_null()) << j;
    EXPECT_TRUE(j["message"].get<std::string>().starts_with(f.message)) << j;
    EXPECT_NE(r.err.find(j["message"].get<std::string>()), std::string::npos) << r.err;
  }
  std::vector<std::string> left = testing_support::entries(reports);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"failed.json", "ok.json"}));

  // A report that could not be written fails the job before anything is rendered.
  fs::remove(out);
  r = run({d.string(), "--size", "180x320", "--fps", "5", "--out", out, "--report",
           (d / "no" / "r.json").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "出力先のフォルダがありません: " + (d / "no").string() + "\n");
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(fs::exists(out));
}

// The plan counts the card videos that the build joins to the video.
TEST(CommandLinePlan, CardVideosCountInTheLength) {
  base::TempDir dir;
  const fs::path pages = dir.path() / "pages";
  fs::create_directories(pages);
  testing_support::write_pages(pages, 2, 120, 160);
  const fs::path clip = dir.path() / "title.mp4";
  base::run_capture({base::which("ffmpeg"), "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                     "color=c=navy:s=64x64:r=10:d=2", "-pix_fmt", "yuv420p", clip.string()},
                    std::chrono::seconds(60));
  const struct {
    std::vector<std::string> args;
    const char* length;
  } cases[] = {
      {{}, "動画の長さ: 約2.0秒"},
      {{"--intro-video", clip.string()}, "動画の長さ: 約4.0秒"},
      {{"--intro-video", clip.string(), "--outro-video", clip.string()}, "動画の長さ: 約6.0秒"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {pages.string(), "--plan", "--sec", "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(c.length), std::string::npos) << c.args.size() << "\n" << r.out;
  }
}

}  // namespace

namespace {

// --still draws the frame the build hands to the encoder: each PNG, converted as the build
// converts its frames, is byte for byte the stand-in encoder's frame of that moment. Moments on
// the title card, inside turns, on a hold and at the very end; curl and door, cards and the
// phone frame; the even size the build uses.
TEST(VideoCommand, StillIsTheBuildsFrame) {
  const std::string chapter = std::string(VEMIDRAK_SOURCE_DIR) + "/examples/chapter1";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string moments;
  } cases[] = {
      {"curl, title card, phone frame",
       {"--style", "curl", "--intro", "第一話\\nはじまり", "--phone"},
       "0,2.4,3.0,5.25"},
      {"door, closing image card, odd moments",
       {"--style", "door", "--ltr", "--outro-image", chapter + "/P003a.jpg"},
       "0.1,1.7,4.44,7.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::TempDir dir;
    std::vector<std::string> job = {chapter,  "--size", "270x480", "--fps", "8",
                                    "--seed", "7",      "--sec",   "1.5"};
    job.insert(job.end(), c.args.begin(), c.args.end());
    std::string frames;
    {
      testing_support::StandInEncoder encoder;
      std::vector<std::string> build = job;
      build.insert(build.end(), {"--out", (dir.path() / "v.mp4").string()});
      const Result r = run(build);
      ASSERT_EQ(r.status, 0) << r.err;
      frames = base::read_file(encoder.frames(), uint64_t(1) << 32);
    }
    const size_t frame_bytes = 270 * 480 * 3 / 2;
    ASSERT_GT(frames.size(), 0u);
    ASSERT_EQ(frames.size() % frame_bytes, 0u);
    const int total = int(frames.size() / frame_bytes);

    std::vector<std::string> still = job;
    still.insert(still.end(), {"--still", c.moments, "--out", (dir.path() / "f.png").string()});
    const Result r = run(still);
    ASSERT_EQ(r.status, 0) << r.err;
    std::stringstream in(c.moments);
    for (std::string m; std::getline(in, m, ',');) {
      const double s = std::stod(m);
      const fs::path png = video::still_name((dir.path() / "f.png").string(), s);
      ASSERT_TRUE(fs::exists(png)) << png << "\n" << r.out;
      EXPECT_NE(r.out.find("出力: " + png.string() + "\n"), std::string::npos) << r.out;
      const cv::Mat rgb = base::read_image(png);
      ASSERT_EQ(rgb.size(), cv::Size(270, 480)) << m;
      cv::Mat yuv;
      engine::rgb_to_yuv420(rgb, yuv);
      const int k = video::frame_at(s, 8, total);
      EXPECT_EQ(std::memcmp(yuv.data, frames.data() + size_t(k) * frame_bytes, frame_bytes), 0)
          << "moment " << m << " frame " << k;
    }
    // Nothing but the pictures: no video, no temporary file left beside them.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename());
    EXPECT_EQ(left.size(), 5u) << ::testing::PrintToString(left);
  }
}

// One moment goes to --out itself; moments past the end, bad lists and a video name are usage
// errors that write nothing.
TEST(VideoCommand, StillNamesAndRefusals) {
  const std::string chapter = std::string(VEMIDRAK_SOURCE_DIR) + "/examples/chapter1";
  base::TempDir dir;
  const std::string one = (dir.path() / "one.png").string();
  const std::vector<std::string> job = {chapter, "--size", "180x320", "--fps", "6"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = job;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  Result r = run(with({"--still", "2.5", "--out", one}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(base::read_image(one).size(), cv::Size(180, 320));
  std::string too_many = "0";
  for (size_t i = 1; i <= video::MAX_STILLS; ++i) too_many += "," + std::to_string(i % 10);
  struct Bad {
    std::vector<std::string> args;
    std::string message;
  } bad[] = {
      {{"--still", "99", "--out", one}, "「--still」の時刻（99.00秒）が動画の長さ（"},
      {{"--still", "1,,2", "--out", one}, "「--still」は 0 以上の秒数"},
      {{"--still", "-1", "--out", one}, "「--still」は 0 以上の秒数"},
      {{"--still", "", "--out", one}, "「--still」は 0 以上の秒数（10進数）をカンマ区切りで"},
      {{"--still", "1,", "--out", one}, "「--still」は 0 以上の秒数"},
      {{"--still", "0x10", "--out", one}, "をカンマ区切りで指定してください（指定: 0x10）"},
      {{"--still", "1e308", "--out", one}, "「--still」は 0〜36000 の範囲で入力してください"},
      {{"--still", too_many, "--out", one},
       "「--still」の時刻は " + std::to_string(video::MAX_STILLS) +
           " 個までにしてください（指定: " + std::to_string(video::MAX_STILLS + 1) + " 個）"},
      {{"--still", "1", "--out", (dir.path() / "v.mp4").string()}, "出力は .png のファイル"},
  };
  for (const Bad& b : bad) {
    const std::string name = b.args[1].substr(0, 20);
    fs::remove(one);
    const Result e = run(with(b.args));
    EXPECT_EQ(e.status, 2) << name;
    EXPECT_NE(e.err.find(b.message), std::string::npos) << name << ": " << e.err;
    EXPECT_LT(e.err.size(), 600u) << name;  // the value is not echoed at length
    EXPECT_FALSE(fs::exists(one)) << name;
  }
  const std::string limit = std::to_string(video::MAX_STILLS);
  EXPECT_NE(run({"--help"}).out.find("0,2.5,9。" + limit + " 個まで"), std::string::npos);

  // A list: one file per moment, in time order, with as many decimals as keep the names apart;
  // a moment named twice is one file. 0.001 and 0.004 s are both the first frame.
  const std::string f = (dir.path() / "f.png").string();
  r = run(with({"--still", "2.5,0.004,0.001,0.004", "--out", f}));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> names = {"f_0.001.png", "f_0.004.png", "f_2.50.png"};
  std::string lines;
  for (const std::string& n : names) lines += "出力: " + (dir.path() / n).string() + "\n";
  EXPECT_NE(r.out.find(lines), std::string::npos) << r.out;
  size_t written = 0;
  for (size_t at = 0; (at = r.out.find("出力: ", at)) != std::string::npos; ++at) ++written;
  EXPECT_EQ(written, names.size()) << r.out;
  EXPECT_EQ(base::read_file(dir.path() / names[0], 1 << 24),
            base::read_file(dir.path() / names[1], 1 << 24));
  EXPECT_NE(base::read_file(dir.path() / names[0], 1 << 24),
            base::read_file(dir.path() / names[2], 1 << 24));
}

// A page whose colour profile cannot be used (its tag table points past its end) is read as if
// it had none, so its colours may be wrong: the plan warns, naming the file; a page with a
// sound profile gives no warning.
TEST(VideoCommand, PagesWithAnUnusableColourProfileAreNamed) {
  base::TempDir dir;
  const fs::path d = dir.path();
  testing_support::write_pages(d, 3, 120, 160);
  fs::remove(d / "P002.jpg");
  const double white[2] = {0.3127, 0.3290};
  const double primaries[3][2] = {{0.30, 0.60}, {0.64, 0.33}, {0.15, 0.06}};
  const std::string icc = base::detail::profile_from_chromaticities(white, primaries, 0);
  std::string damaged = icc;
  const auto* b = reinterpret_cast<const uint8_t*>(icc.data());
  for (uint32_t i = 0, n = uint32_t(b[128]) << 24 | b[129] << 16 | b[130] << 8 | b[131]; i < n; ++i)
    damaged.replace(132 + 12 * i + 4, 4, "\x7F\xFF\xFF\x00", 4);
  const std::string warning =
      "警告: 色の設定（ICC プロファイル）が壊れているか使えないため、色を sRGB として読みます"
      "（色が違って見えることがあります）: ";
  for (const auto& [profile, warned] : {std::pair{damaged, true}, std::pair{icc, false}}) {
    base::write_file_atomic(d / "P002.png",
                            base::encode_png(testing_support::make_page(2, 120, 160), profile));
    const Result r = run({d.string(), "--plan"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find(warning + "P002.png\n") != std::string::npos, warned) << r.out;
    if (!warned) {
      EXPECT_EQ(r.out.find("ICC"), std::string::npos) << r.out;
    }
  }
}

// Frame `n` of a video, decoded as RGB (the frame on screen from n / fps seconds).
cv::Mat decoded_frame(const fs::path& video, int n) {
  const fs::path png = video.parent_path() / ("decoded_" + std::to_string(n) + ".png");
  const base::RunResult r = base::run_capture(
      {base::which("ffmpeg"), "-y", "-v", "error", "-i", video.string(), "-vf",
       "select=eq(n\\," + std::to_string(n) + ")", "-frames:v", "1", png.string()});
  EXPECT_EQ(r.status, 0) << r.output;
  cv::Mat rgb = base::read_image(png);
  fs::remove(png);
  return rgb;
}

double mean_difference(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat diff;
  cv::absdiff(a, b, diff);
  const cv::Scalar m = cv::mean(diff);
  return (m[0] + m[1] + m[2]) / 3;
}

// An "ffmpeg" first on PATH that writes each run's arguments to a log, then runs the real one.
class LoggedFfmpeg {
 public:
  LoggedFfmpeg() : saved_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    const fs::path script = dir_.path() / "ffmpeg";
    std::ofstream(script) << "#!/bin/sh\necho \"$*\" >> '" << log().string() << "'\nexec '"
                          << base::which("ffmpeg") << "' \"$@\"\n";
    fs::permissions(script, fs::perms::owner_all);
    testing_support::set_env("PATH", (dir_.path().string() + ":" + saved_).c_str());
  }
  ~LoggedFfmpeg() { testing_support::set_env("PATH", saved_.c_str()); }
  LoggedFfmpeg(const LoggedFfmpeg&) = delete;
  LoggedFfmpeg& operator=(const LoggedFfmpeg&) = delete;
  fs::path log() const { return dir_.path() / "runs.log"; }
  /// The runs whose arguments contain `word`.
  int runs_with(const std::string& word) const {
    std::ifstream in(log());
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line.find(word) != std::string::npos;
    return n;
  }

 private:
  base::TempDir dir_;
  std::string saved_;
};

// Moments are on the finished video's clock. With a title video of 2 s before 3 s of pages,
// 0.5 and 1.5 s are the title video's own frames, 2.5 and 4.5 s the pages' frames at 0.5 and
// 2.5 s, as the built video shows them; 5 s is the end for --still and --cover-at alike. The
// cover is the still of its moment (1.45 s at 6 frames/s is frame 8, not the nearest frame 9),
// and a card video's frame named twice is decoded once.
TEST(VideoCommand, StillsAndCoverOnTheVideosClock) {
  base::TempDir dir;
  const fs::path d = dir.path();
  testing_support::write_pages(d, 3, 120, 160);
  const fs::path clip = d / "title clip.mp4";  // red for a second, then green
  vt::run_ok({vt::ffmpeg(), "-y", "-v", "error", "-f", "lavfi", "-i",
              "color=c=red:s=320x180:r=25:d=1", "-f", "lavfi", "-i",
              "color=c=green:s=320x180:r=25:d=1", "-filter_complex", "[0:v][1:v]concat=n=2:v=1:a=0",
              "-c:v", "libx264", "-pix_fmt", "yuv420p", clip.string()});
  const std::vector<std::string> job = {d.string(), "--size", "180x320", "--fps", "6",
                                        "--seed",   "4",      "--sec",   "1"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = job;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  auto picture = [&](const std::string& name) { return base::read_image(d / name); };

  Result r = run(with({"--still", "0.5,2.5", "--out", (d / "p.png").string()}));
  ASSERT_EQ(r.status, 0) << r.err;
  {
    LoggedFfmpeg ffmpeg;
    r = run(with({"--intro-video", clip.string(), "--still", "0.5,0.6,1.5,2.5,4.5,1.5", "--out",
                  (d / "v.png").string()}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ffmpeg.runs_with(" -ss "), 2);  // 0.5 and 0.6 s are one frame of the clip
  }
  EXPECT_NE(r.out.find("動画の長さ: 約5.0秒"), std::string::npos) << r.out;
  const cv::Vec3b red = picture("v_0.50.png").at<cv::Vec3b>(160, 90),
                  green = picture("v_1.50.png").at<cv::Vec3b>(160, 90);
  EXPECT_GT(red[0], 200);
  EXPECT_LT(red[1], 60);
  EXPECT_GT(green[1], 100);
  EXPECT_LT(green[0], 60);
  EXPECT_EQ(cv::norm(picture("v_0.60.png"), picture("v_0.50.png"), cv::NORM_INF), 0);
  EXPECT_EQ(cv::norm(picture("v_2.50.png"), picture("p_0.50.png"), cv::NORM_INF), 0);
  EXPECT_EQ(cv::norm(picture("v_4.50.png"), picture("p_2.50.png"), cv::NORM_INF), 0);

  // The built video shows the same pictures at those moments; its cover at 1.5 s is the still.
  const fs::path video = d / "v.mp4";
  r = run(with({"--intro-video", clip.string(), "--cover-at", "1.5", "--out", video.string()}));
  ASSERT_EQ(r.status, 0) << r.err;
  // (Each still is as near its own frame of the compressed video as to either neighbour, which
  // in the clip's plain colour are the same picture.)
  for (const auto& [name, frame] : {std::pair{"v_0.50.png", 3}, std::pair{"v_1.50.png", 9},
                                    std::pair{"v_2.50.png", 15}, std::pair{"v_4.50.png", 27}}) {
    const double own = mean_difference(decoded_frame(video, frame), picture(name));
    EXPECT_LT(own, 10.0) << name;
    for (int next : {frame - 1, frame + 1})
      EXPECT_LE(own, mean_difference(decoded_frame(video, next), picture(name)) + 0.5) << name;
  }
  EXPECT_EQ(cv::norm(picture("v.png"), picture("v_1.50.png"), cv::NORM_INF), 0);

  // Without a card video too, the cover is the frame on screen at its moment, as the still.
  r = run(with({"--still", "1.45", "--out", (d / "at.png").string()}));
  ASSERT_EQ(r.status, 0) << r.err;
  r = run(with({"--cover-at", "1.45", "--out", (d / "w.mp4").string()}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(cv::norm(picture("w.png"), picture("at.png"), cv::NORM_INF), 0);
  EXPECT_GT(mean_difference(decoded_frame(d / "w.mp4", 9), picture("at.png")),
            mean_difference(decoded_frame(d / "w.mp4", 8), picture("at.png")));

  // Past the end: the same refusal for both, with the length the plan says; nothing written.
  const struct {
    std::vector<std::string> args;
    std::string message;
    fs::path not_written;
  } past[] = {
      {{"--still", "5.5", "--out", (d / "late.png").string()},
       "「--still」の時刻（5.50秒）が動画の長さ（5.00秒）を超えています",
       d / "late.png"},
      {{"--cover", "--cover-at", "5.01", "--out", (d / "late.mp4").string()},
       "「--cover-at」の時刻（5.01秒）が動画の長さ（5.00秒）を超えています",
       d / "late.mp4"},
  };
  for (const auto& p : past) {
    std::vector<std::string> args = {"--intro-video", clip.string()};
    args.insert(args.end(), p.args.begin(), p.args.end());
    r = run(with(args));
    EXPECT_EQ(r.status, 2) << p.message;
    EXPECT_NE(r.err.find(p.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("コマ"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(p.not_written));
  }
  // A title video that is not there is named before any picture is drawn.
  r = run(with({"--intro-video", (d / "gone.mp4").string(), "--still", "1", "--out",
                (d / "gone.png").string()}));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("冒頭カードの動画が見つかりません: " + (d / "gone.mp4").string()),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(d / "gone.png"));
}

}  // namespace

namespace {

// The done line says the finished video's loudness, with --loudness as brought to the target and
// without it as mixed; the report carries the same figures.
TEST(VideoCommand, LoudnessOfTheFinishedVideo) {
  base::TempDir dir;
  const fs::path d = dir.path();
  testing_support::write_pages(d, 2, 120, 160);
  testing_support::make_tone(d / "music.wav", 3);  // mixed, about -26 LUFS
  const std::string out = (d / "v.mp4").string(), json = (d / "r.json").string();
  const std::regex line(R"(音量: −([0-9]+\.[0-9]) LUFS・ピーク −([0-9]+\.[0-9]) dBTP\n)");
  for (const char* target : {"", "-14", "-30"}) {
    SCOPED_TRACE(target);
    std::vector<std::string> args = {d.string(), "--size", "180x320",
                                     "--fps",    "5",      "--sec",
                                     "1",        "--bgm",  (d / "music.wav").string(),
                                     "--out",    out,      "--report",
                                     json};
    if (*target) args.insert(args.end(), {"--loudness", target});
    const Result r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, line)) << r.out;
    const double lufs = -std::stod(m[1]), peak = -std::stod(m[2]);
    if (*target)
      EXPECT_NEAR(lufs, std::stod(target), 0.5);
    else
      EXPECT_LT(lufs, -20.0);
    EXPECT_LE(peak, *target ? -1.0 : 0.0);
    const nlohmann::json j = nlohmann::json::parse(base::read_file(json));
    EXPECT_NEAR(j["loudness_lufs"].get<double>(), lufs, 0.051) << j;
    EXPECT_NEAR(j["true_peak_dbtp"].get<double>(), peak, 0.051) << j;
  }
}

// The platform comes from --platform or from the window's settings file (「投稿先」), and the
// plan warns with its name and limit; --safe-area without a platform is noted and not used, as
// in the window.
TEST(VideoCommand, PlatformFromOptionOrSettingsFile) {
  base::TempDir dir;
  const fs::path d = dir.path();
  testing_support::write_pages(d, 3, 120, 160);
  const fs::path settings = d / "s.json";
  std::ofstream(settings) << R"({"folder": ")" << d.string()
                          << R"(", "platform": "YouTube ショート", "safe_area": true})";
  const struct {
    std::vector<std::string> args;
    std::string expect;
  } cases[] = {
      {{d.string(), "--platform", "reels", "--total", "183"},
       "警告: Instagram リール に載せられる長さ（3分）を超えています（動画は約183.0秒）\n"},
      {{"--settings", settings.string(), "--total", "181"},
       "警告: YouTube ショート に載せられる長さ"},
      {{"--settings", settings.string(), "--platform", "tiktok", "--total", "601"},
       "警告: TikTok に載せられる長さ（10分）"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("--plan");
    const Result r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(c.expect), std::string::npos) << c.expect << "\n" << r.out;
  }
  const Result r = run({d.string(), "--safe-area", "--plan"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("注意: 投稿先が決まっていないため、隠れない範囲には収めません"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(run({d.string(), "--platform", "youtube", "--plan"}).status, 2);
}

}  // namespace

namespace {

// The command run with `cwd` as its current folder, so that relative spellings of a path mean
// what they mean to a user.
Result run_in(const fs::path& cwd, std::vector<std::string> args) {
  args.insert(args.begin(), {base::which("env"), "-C", cwd.string(), EXE});
  base::UniqueFd out(base::anonymous_temp_fd()), err(base::anonymous_temp_fd());
  base::Subprocess p({args, false, out.get(), err.get()});
  const int status = p.wait();
  return {status, base::read_all_from_start(out.get()), base::read_all_from_start(err.get())};
}

// Outputs that are no file (a device, a FIFO, a socket, also behind a link), two outputs that are
// one file in any spelling, and output folders that are missing, a file or read-only: each is
// refused before anything is rendered, in Japanese, and nothing in the folder changes (an earlier
// video at the output included); the report is not written over another output.
TEST(VideoCommand, OutputsThatAreNoFileOrOneFileAreRefusedFirst) {
  base::TempDir dir;
  const fs::path d = dir.path();
  fs::create_directories(d / "pages");
  testing_support::write_pages(d / "pages", 3, 120, 160);
  base::write_file_atomic(d / "v.mp4", "an earlier video");
  fs::create_symlink("v.mp4", d / "v_link.mp4");
  const std::string device = testing_support::make_device(d / "dev.mp4");
  const std::string fifo = testing_support::make_fifo(d / "fifo.png");
  const std::string socket = testing_support::make_socket(d / "sock.json");
  fs::create_symlink("dev.mp4", d / "link.json");
  fs::create_symlink("fifo.png", d / "w.png");  // the cover of w.mp4
  testing_support::ReadOnlyFolder read_only(d / "ro");
  const std::string abs_v = (d / "v.mp4").string();

  const std::string DEVICE =
      "出力先がデバイスなので書き出しません（普通のファイルか新しい名前だけに"
      "書き出せます）: ";
  const std::string FIFO = "出力先がFIFO（名前付きパイプ）なので書き出しません";
  const std::string SAME = "」が同じファイルになっています。別々の名前にしてください: ";
  const std::string READ_ONLY = "出力先のフォルダに書き込めません: ro（";
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string message;
    std::string skip;
  } cases[] = {
      {"report to a device",
       {"--out", "v.mp4", "--report", "dev.mp4"},
       1,
       DEVICE + "dev.mp4",
       device},
      {"report through a link to a device",
       {"--report", "link.json"},
       1,
       DEVICE + "link.json → dev.mp4",
       device},
      {"report to a FIFO", {"--report", "fifo.png"}, 1, FIFO, fifo},
      {"report to a socket",
       {"--report", "sock.json"},
       1,
       "出力先がソケットなので書き出しません",
       socket},
      {"video to a device", {"--out", "dev.mp4"}, 1, DEVICE + "dev.mp4", device},
      {"still to a FIFO", {"--still", "0", "--out", "fifo.png"}, 1, FIFO, fifo},
      {"cover through a link to a FIFO", {"--out", "w.mp4", "--cover"}, 1, FIFO, fifo},
      {"report is the video",
       {"--out", "v.mp4", "--report", "v.mp4"},
       2,
       "「--out」と「--report" + SAME + "v.mp4",
       ""},
      {"report is ./video", {"--out", "v.mp4", "--report", "./v.mp4"}, 2, SAME, ""},
      {"report is the video by another path",
       {"--out", abs_v, "--report", "pages/../v.mp4"},
       2,
       SAME,
       ""},
      {"report is a link to the video", {"--out", "v.mp4", "--report", "v_link.mp4"}, 2, SAME, ""},
      {"video is a link to the report", {"--out", "v_link.mp4", "--report", abs_v}, 2, SAME, ""},
      {"both new, two spellings", {"--out", "new.mp4", "--report", "./new.mp4"}, 2, SAME, ""},
      {"report is the cover",
       {"--out", "v.mp4", "--cover", "--report", "v.png"},
       2,
       "「表紙の画像」と「--report" + SAME,
       ""},
      {"report is a still",
       {"--still", "0,0.4", "--out", "f.png", "--report", "f_0.40.png"},
       2,
       "「--still の画像」と「--report" + SAME,
       ""},
      {"report folder missing",
       {"--out", "v.mp4", "--report", "none/r.json"},
       1,
       "出力先のフォルダがありません: none",
       ""},
      {"report folder is a file",
       {"--report", "pages/P001.jpg/r.json"},
       1,
       "出力先のフォルダがありません（フォルダではなくファイルです）: pages/P001.jpg",
       ""},
      {"report folder read-only",
       {"--out", "v.mp4", "--report", "ro/r.json"},
       1,
       READ_ONLY,
       read_only.skip_reason()},
      {"video folder read-only", {"--out", "ro/v.mp4"}, 1, READ_ONLY, read_only.skip_reason()},
      {"still folder read-only",
       {"--still", "0", "--out", "ro/f.png"},
       1,
       READ_ONLY,
       read_only.skip_reason()},
  };
  const std::map<std::string, std::string> before = testing_support::snapshot(d);
  for (const auto& c : cases) {
    if (!c.skip.empty()) {
      std::cout << "skipped " << c.name << ": " << c.skip << "\n";
      continue;
    }
    std::vector<std::string> args = {"pages", "--size", "180x320", "--fps", "5", "--sec", "0.2"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = run_in(d, args);
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(r.out.find("使うページ"), std::string::npos) << c.name << ": " << r.out;
    EXPECT_EQ(r.out.find("出力: "), std::string::npos) << c.name << ": " << r.out;
    EXPECT_EQ(testing_support::snapshot(d), before) << c.name;
  }
}

// A link is written through (the file it points to is replaced, the link stays); "-" sends the
// report to standard output and everything else to the error stream; the report lists every
// file the run wrote, the stills of --still included.
TEST(VideoCommand, OutputsThroughLinksAndTheFilesOfTheReport) {
  base::TempDir dir;
  const fs::path d = dir.path();
  fs::create_directories(d / "pages");
  testing_support::write_pages(d / "pages", 3, 120, 160);
  fs::create_directories(d / "kept");
  for (const char* name : {"real.mp4", "real.json", "real.png"})
    base::write_file_atomic(d / "kept" / name, "old");
  fs::create_symlink("kept/real.mp4", d / "v.mp4");
  fs::create_symlink(d / "kept" / "real.json", d / "r.json");
  fs::create_symlink("kept/real.png", d / "still.png");
  fs::create_symlink("kept/made.json", d / "dangling.json");
  const std::vector<std::string> job = {"pages", "--size", "180x320", "--fps", "5", "--sec", "0.2"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = job;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  auto abs = [&](const std::string& name) { return (d / name).string(); };
  auto is_link = [&](const std::string& name) { return fs::is_symlink(d / name); };

  Result r = run_in(d, with({"--out", "v.mp4", "--cover", "--report", "r.json"}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(is_link("v.mp4") && is_link("r.json"));
  EXPECT_EQ(testing_support::probe(d / "kept" / "real.mp4", "v:0", "stream=nb_read_frames", true),
            "3");
  nlohmann::json j = nlohmann::json::parse(base::read_file(d / "kept" / "real.json"));
  EXPECT_EQ(j["output"], abs("v.mp4")) << j;
  EXPECT_EQ(j["files"], nlohmann::json({abs("v.mp4"), abs("v.png")})) << j;

  r = run_in(d, with({"--still", "0", "--out", "still.png", "--report", "dangling.json"}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(is_link("still.png") && is_link("dangling.json"));
  EXPECT_EQ(base::read_image(d / "kept" / "real.png").size(), cv::Size(180, 320));
  j = nlohmann::json::parse(base::read_file(d / "kept" / "made.json"));
  EXPECT_TRUE(j["output"].is_null()) << j;
  EXPECT_EQ(j["files"], nlohmann::json({abs("still.png")})) << j;
  // Nothing was left beside the links or their files.
  std::vector<std::string> kept = testing_support::entries(d / "kept");
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"made.json", "real.json", "real.mp4", "real.png"}));

  r = run_in(d, with({"--still", "0,0.4", "--out", "f.png", "--report", "-"}));
  ASSERT_EQ(r.status, 0) << r.err;
  j = nlohmann::json::parse(r.out);  // standard output holds the report alone
  EXPECT_EQ(j["status"], 0);
  EXPECT_TRUE(j["output"].is_null()) << j;
  EXPECT_EQ(j["files"], nlohmann::json({abs("f_0.00.png"), abs("f_0.40.png")})) << j;
  EXPECT_NE(r.err.find("使うページ: P001, P002, P003\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("出力: f_0.40.png\n"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(d / "-"));

  // A failure goes to standard output as well.
  r = run_in(d, with({"--out", "v.mov", "--report=-"}));
  EXPECT_EQ(r.status, 1);
  j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["status"], 1);
  EXPECT_EQ(j["files"], nlohmann::json::array());
  EXPECT_TRUE(j["message"].get<std::string>().starts_with("出力ファイルの拡張子は .mp4")) << j;
}

// A small filesystem of its own (tmpfs), mounted for the test when it runs as root and
// unmounted in TearDown, however the test ends.
class SmallDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small filesystem needs root";
    fs::create_directories(mount_point_);
  }
  void TearDown() override { unmount(); }

  // Mounts an empty tmpfs of `bytes` (whole pages) at disk(); false when the system refuses.
  bool mount(uintmax_t bytes) {
    unmount();
    const std::string size = "size=" + std::to_string(bytes);
    if (::mount("tmpfs", mount_point_.c_str(), "tmpfs", 0, size.c_str()) != 0) {
      reason_ = std::strerror(errno);
      return false;
    }
    mounted_ = true;
    return true;
  }
  void unmount() {
    if (mounted_) ::umount2(mount_point_.c_str(), MNT_DETACH);
    mounted_ = false;
  }
  const fs::path& disk() const { return mount_point_; }
  const std::string& reason() const { return reason_; }

  base::TempDir dir_;  // pages, music, reports: on the ordinary disk

 private:
  fs::path mount_point_ = dir_.path() / "small";
  bool mounted_ = false;
  std::string reason_;
};

// A disk that fills while the video is finished: ffmpeg exits 0 without the file's index, yet
// the command says so in Japanese, naming the folder, exits 1 and leaves nothing on the disk
// (no video, no cover, no hidden file); the report says failure and ffmpeg's own words go to
// the log beside it. The same job on a disk with room is a whole video: the sizes are right.
TEST_F(SmallDisk, FullDiskWhileFinishingLeavesNothing) {
  const fs::path pages = dir_.path() / "pages", music = dir_.path() / "music.wav";
  fs::create_directories(pages);
  testing_support::write_pages(pages, 3, 600, 900);
  testing_support::make_tone(music, 4);
  const std::vector<std::string> job = {pages.string(), "--size", "360x640", "--fps", "10",
                                        "--seed",       "4",      "--sec",   "1.2"};
  const std::vector<std::string> sound = {"--bgm", music.string(), "--loudness", "-30"};
  const struct {
    const char* name;
    std::vector<std::string> args;
    double room;  // free space, as a share of the finished video
  } cases[] = {
      {"plain", {}, 0.97},
      {"with a cover", {"--cover"}, 0.97},
      {"music brought to a loudness", sound, 0.97},
      // Room for the encoded video, not for its copy at the new loudness.
      {"music, the disk fills while the loudness is applied", sound, 1.6},
  };
  const fs::path roomy = dir_.path() / "roomy";
  fs::create_directories(roomy);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = job;
    args.insert(args.end(), c.args.begin(), c.args.end());

    // The same job where there is room: its size tells how small the disk must be.
    std::vector<std::string> whole = args;
    whole.insert(whole.end(), {"--out", (roomy / "v.mp4").string()});
    const Result ok = run(whole);
    ASSERT_EQ(ok.status, 0) << ok.err;
    const uintmax_t size = fs::file_size(roomy / "v.mp4");
    ASSERT_GT(size, 100000u) << "a video long enough to fill the disk near its end";
    const uintmax_t bytes = static_cast<uintmax_t>(static_cast<double>(size) * c.room);
    if (!mount(bytes / 4096 * 4096)) GTEST_SKIP() << "cannot mount a tmpfs: " << reason();

    const fs::path report = dir_.path() / "r.json";
    args.insert(args.end(), {"--out", (disk() / "v.mp4").string(), "--report", report.string()});
    const Result r = run(args);
    EXPECT_EQ(r.status, 1) << r.out;
    const std::string message =
        "動画を保存できません: " + disk().string() + "（ディスクの空きが足りません）";
    EXPECT_EQ(first_line(r.err), message) << r.err;
    EXPECT_TRUE(all_lines_japanese(r.err)) << r.err;
    EXPECT_EQ(r.out.find("出力: "), std::string::npos) << r.out;
    EXPECT_EQ(testing_support::entries(disk()), std::vector<std::string>{});
    const nlohmann::json j = nlohmann::json::parse(base::read_file(report));
    EXPECT_EQ(j["status"], 1);
    EXPECT_TRUE(j["output"].is_null()) << j;
    EXPECT_EQ(j["message"], message);
    const std::string log = report.string() + ".log";
    EXPECT_EQ(j["log"], log);
    EXPECT_NE(base::read_file(log).find("No space left on device"), std::string::npos)
        << base::read_file(log);
    fs::remove(log);
    unmount();
  }
}

// ffmpeg's own words are never part of the message: a hint says where they are; --verbose
// shows them after it, and --report writes them to "{report}.log", which the report names.
TEST(VideoCommand, EncoderWordsOnlyInTheLogOrWithVerbose) {
  base::TempDir dir;
  const fs::path d = dir.path();
  testing_support::write_pages(d, 2, 120, 160);
  std::ofstream(d / "id3.mp3", std::ios::binary) << std::string("ID3\x04\0\0\0\0\0\0", 10);
  const std::string report = (d / "r.json").string(), log = report + ".log";
  const std::string message = "BGMファイルを音声として読めません: " + (d / "id3.mp3").string();
  const struct {
    std::vector<std::string> args;
    std::string err;  // the error stream after the message
  } cases[] = {
      {{}, "（ffmpeg の出力は --verbose で表示できます）\n"},
      {{"--verbose"}, "ffmpeg の出力:\n"},
      {{"--report", report}, "（ffmpeg の出力: " + log + "）\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {d.string(), "--size", "180x320", "--bgm",
                                     (d / "id3.mp3").string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with(message + "\n" + c.err)) << r.err;
    EXPECT_EQ(r.err.find("Invalid") != std::string::npos,
              c.args == std::vector<std::string>{"--verbose"})
        << r.err;
  }
  const nlohmann::json j = nlohmann::json::parse(base::read_file(report));
  EXPECT_EQ(j["message"], message);
  EXPECT_EQ(j["log"], log);
  const std::string logged = base::read_file(log);
  EXPECT_TRUE(logged.starts_with(message + "\n\nffmpeg の出力:\n")) << logged;
  EXPECT_NE(logged.find("Invalid"), std::string::npos) << logged;
}

// A --loudness that cannot be met says what was reached and why, on the done line and in the
// report: music whose peaks leave no room to raise it, silent music, no sound at all. The done
// line comes before "出力: {path}", which stays the last line.
TEST(VideoCommand, LoudnessThatCannotBeMetSaysWhy) {
  base::TempDir dir;
  const fs::path d = dir.path();
  testing_support::write_pages(d, 2, 120, 160);
  // A quiet tone (about −30 LUFS) with a click at full scale every half second.
  std::vector<float> spiky(3 * video::SAMPLE_RATE);
  for (size_t i = 0; i < spiky.size(); ++i)
    spiky[i] = 0.04f * std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / video::SAMPLE_RATE) +
               (i % (video::SAMPLE_RATE / 2) < 4 ? 0.95f : 0.0f);
  vt::write_wav(d / "spiky.wav", spiky, 1);
  vt::write_wav16(d / "silent.wav", std::vector<int16_t>(3 * video::SAMPLE_RATE, 0));
  const std::string out = (d / "v.mp4").string(), json = (d / "r.json").string();
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string why;
    bool measured;
  } cases[] = {
      {"peaks",
       {"--bgm", (d / "spiky.wav").string(), "--volume", "1"},
       "ピークを −1.0 dBTP 以下に保つため、目標の −14.0 LUFS まで上げられません",
       true},
      {"silent music",
       {"--bgm", (d / "silent.wav").string()},
       "音声が無音のため、目標の −14.0 LUFS にそろえられません",
       false},
      {"no sound", {}, "動画に音声がないため、目標の −14.0 LUFS にそろえられません", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {d.string(), "--size",     "180x320", "--fps", "5",
                                     "--sec",    "1",          "--out",   out,     "--report",
                                     json,       "--loudness", "-14"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = nlohmann::json::parse(base::read_file(json));
    EXPECT_EQ(j["loudness_note"], c.why) << j;
    EXPECT_EQ(j["loudness_target_lufs"], -14.0) << j;
    std::string line = "音量: " + c.why;
    if (c.measured) {
      ASSERT_TRUE(j["loudness_lufs"].is_number()) << j;
      const double lufs = j["loudness_lufs"].get<double>(), peak = j["true_peak_dbtp"];
      EXPECT_LT(lufs, -20.0) << j;  // far from the target
      EXPECT_LE(peak, -1.0) << j;
      char figures[128];
      std::snprintf(figures, sizeof figures, "音量: −%.1f LUFS・ピーク −%.1f dBTP（", -lufs, -peak);
      line = figures + c.why + "）";
    } else {
      EXPECT_TRUE(j["loudness_lufs"].is_null()) << j;
    }
    EXPECT_TRUE(r.out.ends_with("完了\n" + line + "\n出力: " + out + "\n")) << r.out;
  }
}

}  // namespace
