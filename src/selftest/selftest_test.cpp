/*
 * Tests the self-test at three levels. The formatting helpers and Report are given results by
 * hand; run_with runs in this process with a replaced encoder search; and the built executable is
 * started with --selftest as a subprocess. Output goes to tmpfile streams or an anonymous file
 * descriptor and is read back from its start. ScopedEnv points VEMIDRAK_SELFTEST_OUT and TMPDIR
 * into a temporary folder, so the result file and the working folders are removed with it. Every
 * run must print exactly what it writes to the result file.
 */
#include "selftest/selftest.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>

#include "base/error.h"
#include "base/files.h"
#include "base/subprocess.h"
#include "selftest/checks.h"
#include "tests/support/env.h"
#include "video/encoder.h"

namespace selftest::detail {
namespace {

namespace fs = std::filesystem;

// The program under test, found in the build folder that the VEMIDRAK_BUILD_DIR macro names.
const std::string EXE = std::string(VEMIDRAK_BUILD_DIR) + "/vemidrak";

// A final newline ends the last line without adding an empty one: "a\nb\n" and "a\nb" both give
// {"a", "b"}, so the line counts below equal the printed lines.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// What a FILE* received, read back from its start.
std::string contents(std::FILE* f) {
  // The flush moves buffered output into the file, and rewind both returns to the start and meets
  // the rule that an update stream must be repositioned between writing and reading.
  std::fflush(f);
  std::rewind(f);
  std::string s;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
  return s;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  // The old value is copied because the pointer getenv returns may not survive set_env; a variable
  // that was unset before is unset again, not left empty.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    testing_support::set_env(name, value.c_str());
  }
  ~ScopedEnv() {
    if (saved_)
      testing_support::set_env(name_, saved_->c_str());
    else
      testing_support::unset_env(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; every use here passes a string
  // literal.
  const char* name_;
  std::optional<std::string> saved_;
};

Result ok(const std::string& name, const std::string& detail = "") {
  return {Status::Ok, name, detail};
}

// Each case lists one line per result followed by the summary. Warnings alone keep PASS and status
// 0, while a single NG gives FAIL and status 1.
TEST(SelftestReport, LinesSummaryAndStatusOfResultLists) {
  const Result warn{Status::Warn, "声・BGM・効果音の足し算", "ffmpeg が見つかりません"};
  const Result ng{Status::Ng, "スマホの枠",
                  "ProcessingError: スマホの枠のはめ込みが正しくありません"};
  const struct {
    const char* name;
    std::vector<Result> results;
    std::vector<std::string> lines;  // one per result, then the summary
    int status;
  } cases[] = {
      {"all OK",
       {ok("部品（OpenCV）", "OpenCV 4.6.0"), ok("スマホの枠")},
       {"[OK  ] 部品（OpenCV） — OpenCV 4.6.0", "[OK  ] スマホの枠", "SELFTEST: PASS（2/2 OK）"},
       0},
      {"warnings pass",
       {ok("a", "x"), warn, warn},
       {"[OK  ] a — x", "[WARN] 声・BGM・効果音の足し算 — ffmpeg が見つかりません",
        "[WARN] 声・BGM・効果音の足し算 — ffmpeg が見つかりません",
        "SELFTEST: PASS（1/3 OK、警告 2）"},
       0},
      {"a failure fails",
       {ok("a"), warn, ng},
       {"[OK  ] a", "[WARN] 声・BGM・効果音の足し算 — ffmpeg が見つかりません",
        "[NG  ] スマホの枠 — ProcessingError: スマホの枠のはめ込みが正しくありません",
        "SELFTEST: FAIL（1/3 OK、警告 1、失敗 1）"},
       1},
      {"only failures",
       {ng},
       {"[NG  ] スマホの枠 — ProcessingError: スマホの枠のはめ込みが正しくありません",
        "SELFTEST: FAIL（0/1 OK、失敗 1）"},
       1},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines;
    for (const Result& r : c.results) lines.push_back(result_line(r));
    lines.push_back(summary_line(c.results));
    EXPECT_EQ(lines, c.lines) << c.name;
    EXPECT_EQ(exit_status(c.results), c.status) << c.name;
  }
}

TEST(SelftestReport, ChecksTurnErrorsIntoResults) {
  File out(std::tmpfile());
  ASSERT_TRUE(out);
  Report report(out.get(), "UTF-8");
  report.check("返す", [] { return std::string("細部"); });
  report.check("空", [] { return std::string(); });
  report.check("警告", []() -> std::string { throw Warn("ffmpeg が見つかりません"); });
  report.check("処理", []() -> std::string { throw base::ProcessingError("壊れています"); });
  report.check("入力", []() -> std::string { throw base::InputError("指定が不正です"); });
  report.check("一般", []() -> std::string { throw std::runtime_error("plain"); });
  report.check("ファイル", []() -> std::string {
    throw fs::filesystem_error("no folder", fs::path("/x"), std::error_code());
  });
  const std::vector<Result> expected = {
      {Status::Ok, "返す", "細部"},
      {Status::Ok, "空", ""},
      {Status::Warn, "警告", "ffmpeg が見つかりません"},
      {Status::Ng, "処理", "ProcessingError: 壊れています"},
      {Status::Ng, "入力", "InputError: 指定が不正です"},
      {Status::Ng, "一般", "runtime_error: plain"},
  };
  ASSERT_EQ(report.results().size(), 7u);
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(report.results()[i], expected[i]) << i;
  // The filesystem_error detail is checked only by its prefix, because its what() text is built by
  // the standard library.
  EXPECT_EQ(report.results()[6].detail.rfind("filesystem_error: ", 0), 0u)
      << report.results()[6].detail;

  // Two OK, one WARN and four NG (three listed in expected plus the filesystem_error) give the
  // summary checked next.
  EXPECT_EQ(report.finish(), 1);
  EXPECT_EQ(report.log().back(), "SELFTEST: FAIL（2/7 OK、警告 1、失敗 4）");
  // Nothing is printed until the end, then exactly the log.
  EXPECT_EQ(contents(out.get()), log_text(report.log()));
}

// "ANSI_X3.4-1968" is given to console_text directly, so it converts through iconv without the
// UTF-8 substitution console_codeset makes; the full-width parentheses become "?" while the ASCII
// text is kept. The last case shows an invalid byte becoming "?" even on a UTF-8 console.
TEST(SelftestReport, ConsoleThatCannotShowACharacterGetsQuestionMarks) {
  const struct {
    const char* codeset;
    std::string line, shown;
  } cases[] = {
      {"UTF-8", "SELFTEST: PASS（10/10 OK）", "SELFTEST: PASS（10/10 OK）"},
      {"utf8", "🎬 動画", "🎬 動画"},
      {"ANSI_X3.4-1968", "SELFTEST: PASS（10/10 OK）", "SELFTEST: PASS?10/10 OK?"},
      {"ISO-8859-1", "[OK  ] é — 曲面",
       "[OK  ] \xe9"
       " ? ??"},
      {"EUC-JP", "曲面 🎬", "\xb6\xca\xcc\xcc ?"},
      {"UTF-8", "bad \xff byte", "bad ? byte"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(console_text(c.line, c.codeset), c.shown) << c.codeset << " " << c.line;

  // The log keeps the line whole; only the console sees the question marks.
  File out(std::tmpfile());
  Report report(out.get(), "ANSI_X3.4-1968");
  report.say("素材 OK");
  EXPECT_EQ(report.log(), std::vector<std::string>{"素材 OK"});
  EXPECT_EQ(contents(out.get()), "?? OK\n");
}

TEST(SelftestReport, ResultFileBytes) {
  EXPECT_EQ(log_text({"自己診断: a", "[OK  ] b — c", "SELFTEST: PASS（1/1 OK）"}),
            "自己診断: a\n[OK  ] b — c\nSELFTEST: PASS（1/1 OK）\n");
  EXPECT_EQ(log_text({}), "");
}

// The whole run in this process with an encoder search that finds nothing (as on a machine
// without ffmpeg), and one whose search breaks in the middle of the video check.
TEST(SelftestRun, WithoutEncoderTheEncoderChecksWarn) {
  base::TempDir dir;
  const fs::path result = dir.path() / "result.txt";
  ScopedEnv out_env("VEMIDRAK_SELFTEST_OUT", result.string());
  ScopedEnv tmp_env("TMPDIR", dir.path().string());  // the working folders go with `dir`
  // A stale result file is written first, so the equality below proves the run replaced it.
  base::write_file_atomic(result, "an earlier result that is replaced\n");
  const std::string path_before = std::getenv("PATH") ? std::getenv("PATH") : "";
  const fs::path empty = dir.path() / "empty";
  fs::create_directory(empty);

  std::vector<std::string> seen_paths;
  // Records PATH at each search, so the test can see which search ran under a changed PATH, and
  // searches with the empty folder as the only place to look.
  Environment env{[&]() -> std::optional<std::string> {
    seen_paths.push_back(std::getenv("PATH") ? std::getenv("PATH") : "");
    return video::detail::find_ffmpeg_from(empty.string(), {});
  }};
  File out(std::tmpfile());
  EXPECT_EQ(run_with(env, out.get()), 0);
  const std::string printed = contents(out.get());
  EXPECT_EQ(base::read_file(result), printed);

  const auto lines = split_lines(printed);
  // Thirteen lines: the header, the working folder, ten results and the summary; indexes 2 to 8
  // are the seven checks that need no encoder.
  ASSERT_EQ(lines.size(), 13u) << printed;
  EXPECT_EQ(lines[0].rfind("自己診断: ", 0), 0u);
  EXPECT_NE(lines[0].find("素材の置き場=(ソース実行)"), std::string::npos) << lines[0];
  for (int i = 2; i < 9; ++i) EXPECT_EQ(lines[i].rfind("[OK  ] ", 0), 0u) << lines[i];
  EXPECT_EQ(lines[9],
            "[WARN] ffmpeg "
            "の検出と、ダミー素材での動画づくり（カード・ズーム・曲面めくり・BGM・効果音） — " +
                std::string(NO_FFMPEG_VIDEO));
  EXPECT_EQ(lines[10], "[WARN] 声・BGM・効果音の足し算 — ffmpeg が見つかりません");
  EXPECT_EQ(lines[11],
            "[WARN] 読み上げ音声に合わせる（mp3・飛び飛びのページ・扉） — ffmpeg "
            "が無いため、音声連動は確かめられません");
  // Seven OK and three WARN still pass, so the exit status is 0.
  EXPECT_EQ(lines[12], "SELFTEST: PASS（7/10 OK、警告 3）");
  EXPECT_NE(std::string(NO_FFMPEG_VIDEO).find("sudo apt install ffmpeg"), std::string::npos);

  // The video check searches with the search path of the file manager; it is back afterwards.
  EXPECT_EQ(seen_paths, (std::vector<std::string>{"/usr/bin:/bin", path_before, path_before}));
  EXPECT_EQ(std::getenv("PATH") ? std::getenv("PATH") : "", path_before);

  // A search that fails: that check is "NG" with its kind, the run goes on, the path is back.
  int calls = 0;
  Environment broken{[&]() -> std::optional<std::string> {
    if (calls++ == 0) throw base::ProcessingError("検索が壊れています");
    return std::nullopt;
  }};
  File out2(std::tmpfile());
  EXPECT_EQ(run_with(broken, out2.get()), 1);
  const auto lines2 = split_lines(contents(out2.get()));
  ASSERT_EQ(lines2.size(), 13u);
  EXPECT_EQ(lines2[9].rfind("[NG  ] ffmpeg の検出", 0), 0u) << lines2[9];
  EXPECT_NE(lines2[9].find(" — ProcessingError: 検索が壊れています"), std::string::npos);
  EXPECT_EQ(lines2[12], "SELFTEST: FAIL（7/10 OK、警告 2、失敗 1）");
  EXPECT_EQ(std::getenv("PATH") ? std::getenv("PATH") : "", path_before);
}

struct Ran {
  int status = -1;
  std::string out, file;
};

// Runs an executable with --selftest and VEMIDRAK_SELFTEST_OUT pointing into `dir`.
Ran run_selftest(const std::string& exe, const fs::path& dir) {
  const fs::path result = dir / "selftest.txt";
  ScopedEnv out_env("VEMIDRAK_SELFTEST_OUT", result.string());
  ScopedEnv tmp_env("TMPDIR", dir.string());  // the working folder goes with `dir`
  base::UniqueFd out(base::anonymous_temp_fd());
  base::Subprocess p({{exe, "--window-size", "--selftest"}, false, out.get(), -1});
  Ran r;
  r.status = p.wait();
  // The child wrote into an anonymous file; reading it from its start after wait collects
  // everything the child printed.
  r.out = base::read_all_from_start(out.get());
  std::error_code ec;
  // A missing result file leaves file empty, and the callers' comparison with the printed output
  // then fails.
  if (fs::exists(result, ec)) r.file = base::read_file(result);
  return r;
}

TEST(SelftestProgram, PassesFromTheBuildFolder) {
  base::TempDir dir;
  const Ran r = run_selftest(EXE, dir.path());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.file, r.out);
  const auto lines = split_lines(r.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find("配布版=いいえ"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("素材の置き場=(ソース実行)"), std::string::npos) << lines[0];
  EXPECT_NE(
      lines[0].find("  設定ファイル=" + std::string(VEMIDRAK_BUILD_DIR) + "/vemi_drak_gui.json"),
      std::string::npos)
      << lines[0];
  EXPECT_EQ(lines.back(), "SELFTEST: PASS（10/10 OK）") << r.out;
  // The working folder is named on the second line and keeps the material and the videos.
  ASSERT_GE(lines.size(), 2u);
  // The path follows the first ": " on the second line, which run_with prints as "作業フォルダ: " and
  // the folder.
  const std::string work = lines[1].substr(lines[1].find(": ") + 2);
  // TMPDIR points at dir, so the working folder must be made directly inside it.
  EXPECT_EQ(fs::path(work).parent_path(), dir.path()) << lines[1];
  EXPECT_EQ(fs::path(work).filename().string().rfind("vemidrak_selftest_", 0), 0u) << lines[1];
  // The self-test leaves its working folder in place, so the material and videos the checks wrote
  // are still there after the run.
  for (const char* name : {"P001.png", "t.pdf", "out.mp4", "mix.mp4", "v.mp3", "v.mp4"})
    EXPECT_TRUE(fs::exists(fs::path(work) / name)) << name;
  EXPECT_NE(r.out.find("[OK  ] 部品（OpenCV・PDF・JPEG・PNG・WebP・FreeType・Tk） — OpenCV "),
            std::string::npos)
      << r.out;
  // Expects the encoder at /usr/bin/ffmpeg on the machine running the test.
  EXPECT_NE(r.out.find("ffmpeg=/usr/bin/ffmpeg / 動画 "), std::string::npos) << r.out;
}

// The program installed under a prefix with no font of its own, on a system whose fontconfig
// knows no font either: the standard font is missing.
TEST(SelftestProgram, MissingShippedFontFails) {
  base::TempDir prefix;
  fs::create_directories(prefix.path() / "bin");
  fs::create_directories(prefix.path() / "share/vemidrak/fonts");
  const fs::path exe = prefix.path() / "bin/vemidrak";
  // A copy under prefix/bin with share/vemidrak beside it runs as the packaged program, with that
  // share folder as its resource folder, as the header checks below expect.
  fs::copy_file(EXE, exe);
  // The fontconfig file names a font folder that is never created and a cache inside the prefix,
  // so no system font can stand in for the shipped one.
  const fs::path no_fonts = prefix.path() / "fonts.conf";
  base::write_file_atomic(no_fonts, "<?xml version=\"1.0\"?>\n<fontconfig><dir>" +
                                        (prefix.path() / "none").string() + "</dir><cachedir>" +
                                        (prefix.path() / "cache").string() +
                                        "</cachedir></fontconfig>\n");
  ScopedEnv fontconfig("FONTCONFIG_FILE", no_fonts.string());
  const Ran r = run_selftest(exe.string(), prefix.path());
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(r.file, r.out);
  const auto lines = split_lines(r.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find("配布版=はい"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("素材の置き場=" + (prefix.path() / "share/vemidrak").string()),
            std::string::npos)
      << lines[0];
  // The packaged program's settings path: under XDG_CONFIG_HOME when that is absolute, otherwise
  // under HOME/.config.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const fs::path settings =
      config && fs::path(config).is_absolute()
          ? fs::path(config) / "vemidrak/vemi_drak_settings.json"
          : fs::path(std::getenv("HOME")) / ".config/vemidrak/vemi_drak_settings.json";
  EXPECT_NE(lines[0].find("  設定ファイル=" + settings.string()), std::string::npos) << lines[0];
  EXPECT_NE(r.out.find("\n[NG  ] 同梱フォント（Noto Sans CJK JP） — ProcessingError: "
                       "同梱フォントが見つかりません\n"),
            std::string::npos)
      << r.out;
  // Only the font check fails: nine OK and no warnings, so the encoder checks pass here.
  EXPECT_EQ(lines.back(), "SELFTEST: FAIL（9/10 OK、失敗 1）") << r.out;
}

}  // namespace
}  // namespace selftest::detail
