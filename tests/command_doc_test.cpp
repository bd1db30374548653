// The manual pages and bash completions written from the commands' option tables, checked with
// the real man and bash; and the window's "open with" arguments.
#include "apps/command_doc.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "apps/bubble_tool.h"
#include "apps/video_cli.h"
#include "apps/window_args.h"
#include "base/files.h"
#include "base/subprocess.h"
#include "tests/support/skips.h"

namespace apps {
namespace {

namespace fs = std::filesystem;

// Resolves the program name on PATH first, so argv[0] becomes a full path; every call passes a
// 30-second limit to run_capture.
base::RunResult run(std::vector<std::string> argv) {
  argv[0] = base::which(argv[0]);
  return base::run_capture(argv, std::chrono::seconds(30));
}

// The page as man shows it (UTF-8), with the warnings of the formatter, as lintian asks for
// them. Lines are not wrapped for a terminal width (MANWIDTH large), so each help text stays
// on one line.
struct Rendered {
  // text is man's output after col -b; warnings is whatever the formatter wrote to stderr, read
  // back from a file.
  std::string text, warnings;
};
Rendered render(const std::string& page) {
  base::TempDir dir;
  const fs::path file = dir.path() / "page.1";
  base::write_file_atomic(file, page);
  const fs::path err = dir.path() / "err";
  // A shell is needed so stderr can go to a file while stdout is piped through col -b, which
  // strips the backspace overstrikes of bold and underline so plain substring searches match.
  const base::RunResult r = run({"sh", "-c",
                                 "MANWIDTH=400 LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l '" +
                                     file.string() + "' 2>'" + err.string() + "' | col -b"});
  // r.status is not checked, so a failing man shows up only as missing text or as warnings in the
  // assertions.
  return {r.output, base::read_file(err)};
}

// The man page of every command lists each argument, its value and its help text with the
// default, and man formats it without a warning.
TEST(ManualPage, EveryArgumentWithItsHelpAndNoFormatterWarnings) {
  if (base::which("man").empty()) SKIP_FOR_MISSING("man-db is not installed");
  for (const CommandDoc& doc :
       {video::command_doc(), typeset::command_doc(), window_command_doc()}) {
    const Rendered r = render(man_page(doc, "9.9", "2026-01-02"));
    // Any formatter warning fails, and the command name tells which page it came from.
    EXPECT_EQ(r.warnings, "") << doc.name;
    // The NAME section must read "name - summary".
    EXPECT_NE(r.text.find(doc.name + " - " + doc.summary), std::string::npos) << r.text;
    for (const ArgumentDoc& a : doc.arguments) {
      // Every alias in names must appear, not just the first.
      for (const std::string& n : a.names)
        EXPECT_NE(r.text.find(n), std::string::npos) << doc.name << " " << n;
      // The help must appear verbatim, which relies on MANWIDTH=400 in render so that no wrap
      // splits it.
      EXPECT_NE(r.text.find(a.help), std::string::npos) << doc.name << " " << a.names[0] << "\n"
                                                        << r.text;
    }
  }
}

TEST(ManualPage, VideoOptionsShowTheirDefaults) {
  if (base::which("man").empty()) SKIP_FOR_MISSING("man-db is not installed");
  const Rendered r = render(man_page(video::command_doc(), "9.9", "2026-01-02"));
  // Each row is an option followed by its value placeholder; the first one checks that choices are
  // joined with | in the synopsis.
  for (const char* row : {"--style curl|door", "--sec 数値", "--size 幅x高さ", "--pdf PDF"})
    EXPECT_NE(r.text.find(row), std::string::npos) << row << "\n" << r.text;
  // Each help ends with its default appended; the last one needs the literal backslash-n in the
  // help to survive as two characters rather than becoming a break.
  for (const char* help : {"（既定: curl）", "（既定: 1.0）", "（既定: 1080x1920）",
                           "冒頭カードの文字（\\n で改行）（既定: なし）"})
    EXPECT_NE(r.text.find(help), std::string::npos) << help << "\n" << r.text;
}

// What bash offers for the words typed so far (the last one is being completed), in `dir`.
std::vector<std::string> complete(const CommandDoc& doc, const fs::path& dir,
                                  const std::vector<std::string>& words) {
  base::TempDir scripts;
  const fs::path script = scripts.path() / doc.name;
  base::write_file_atomic(script, bash_completion(doc));
  // Each typed word is single-quoted, so an empty word '' stays its own element of COMP_WORDS.
  std::string array = doc.name;
  for (const std::string& w : words) array += " '" + w + "'";
  // Only two completion functions are known here: any doc other than vemidrak-video gets
  // _vemidrak_typeset.
  const std::string fn =
      "_" + std::string(doc.name == "vemidrak-video" ? "vemidrak_video" : "vemidrak_typeset");
  // COMP_CWORD is words.size() because index 0 is the command name, so it points at the last typed
  // word; {"--style", ""} gives COMP_CWORD=2, the empty word.
  const base::RunResult r =
      run({"bash", "--norc", "-c",
           "cd '" + dir.string() + "' && source '" + script.string() + "' && COMP_WORDS=(" + array +
               ") && COMP_CWORD=" + std::to_string(words.size()) + " && " + fn + " " + doc.name +
               " && printf '%s\\n' \"${COMPREPLY[@]}\" | LC_ALL=C sort"});
  EXPECT_EQ(r.status, 0) << r.output;
  std::vector<std::string> out;
  size_t start = 0;
  // Empty lines are dropped: an empty COMPREPLY still makes printf print one empty line, so
  // {"--count", ""} yields no replies.
  for (size_t nl; (nl = r.output.find('\n', start)) != std::string::npos; start = nl + 1)
    if (nl > start) out.push_back(r.output.substr(start, nl - start));
  return out;
}

using Words = std::vector<std::string>;

TEST(BashCompletion, OptionsChoicesAndFilesOfTheVideoCommand) {
  base::TempDir dir;
  // Upper-case extensions check that filtering ignores case; "my pages.txt" and notes.txt must
  // never be offered.
  for (const char* f :
       {"a.pdf", "B.PDF", "song.mp3", "hit.WAV", "notes.txt", "job.json", "my pages.txt"})
    base::write_file_atomic(dir.path() / f, "");
  fs::create_directories(dir.path() / "pages");
  // A folder name with a space checks that it comes back as one reply, not two words.
  fs::create_directories(dir.path() / "more pages");
  const CommandDoc doc = video::command_doc();
  const struct {
    Words typed;
    Words offered;
  } cases[] = {
      {{"--sty"}, {"--style"}},
      {{"--card-s"}, {"--card-size", "--card-style"}},
      {{"--style", ""}, {"curl", "door"}},
      {{"--bg", "b"}, {"black", "blur"}},
      {{"--card-style", ""}, {"black", "navy", "white"}},
      {{"--phone-bg", ""}, {"black", "white"}},
      {{"--duck", ""}, {"mid", "off", "strong", "weak"}},
      {{"--pdf", ""}, {"B.PDF", "a.pdf", "more pages", "pages"}},
      {{"--bgm", ""}, {"hit.WAV", "more pages", "pages", "song.mp3"}},
      {{"--sfx", "s"}, {"song.mp3"}},
      {{"--settings", ""}, {"job.json", "more pages", "pages"}},
      {{"--voice", "j"}, {"job.json"}},
      {{""}, {"more pages", "pages"}},  // the page folder
      {{"--count", ""}, {}},
  };
  for (const auto& c : cases) {
    std::string typed;
    // Words are bracketed so an empty word shows as [] in a failure message.
    for (const auto& w : c.typed) typed += "[" + w + "]";
    EXPECT_EQ(complete(doc, dir.path(), c.typed), c.offered) << typed;
  }
}

TEST(BashCompletion, TypesetCommand) {
  base::TempDir dir;
  base::write_file_atomic(dir.path() / "script.yaml", "");
  fs::create_directories(dir.path() / "pages");
  const CommandDoc doc = typeset::command_doc();
  EXPECT_EQ(complete(doc, dir.path(), {"--ima"}), (Words{"--image", "--image-dir"}));
  EXPECT_EQ(complete(doc, dir.path(), {"--image-dir", ""}), (Words{"pages"}));
  // -y offers the YAML file as well as folders.
  EXPECT_EQ(complete(doc, dir.path(), {"-y", ""}), (Words{"pages", "script.yaml"}));
}

// Per these cases, the first existing folder becomes folder and the first .pdf in any case becomes
// pdf; later ones, other files and missing paths go to unused, while switches are consumed.
TEST(WindowArgs, FoldersAndPdfsBecomeTheSources) {
  base::TempDir dir;
  const fs::path pages = dir.path() / "pages", other = dir.path() / "other";
  fs::create_directories(pages);
  fs::create_directories(other);
  base::write_file_atomic(dir.path() / "book.PDF", "%PDF-1.4");
  base::write_file_atomic(dir.path() / "second.pdf", "%PDF-1.4");
  base::write_file_atomic(dir.path() / "notes.txt", "");
  // Paths are kept as given, so "pages/" keeps its trailing slash in folder.
  const std::string d = dir.path().string() + "/";
  const struct {
    const char* name;
    Words args;
    std::string folder, pdf;
    Words unused;
    bool selftest;
  } cases[] = {
      {"folder", {d + "pages"}, d + "pages", "", {}, false},
      {"pdf, any case", {d + "book.PDF"}, "", d + "book.PDF", {}, false},
      {"both, either order",
       {d + "book.PDF", d + "pages/"},
       d + "pages/",
       d + "book.PDF",
       {},
       false},
      {"the first of each",
       {d + "pages", d + "other", d + "book.PDF", d + "second.pdf"},
       d + "pages",
       d + "book.PDF",
       {d + "other", d + "second.pdf"},
       false},
      {"neither", {d + "notes.txt", d + "gone"}, "", "", {d + "notes.txt", d + "gone"}, false},
      {"switches", {"--window-size", d + "pages", "--selftest"}, d + "pages", "", {}, true},
      {"self-test after the version", {"--version", "--selftest"}, "", "", {}, true},
  };
  for (const auto& c : cases) {
    const WindowArgs w = parse_window_args(c.args);
    EXPECT_EQ(w.folder, c.folder) << c.name;
    EXPECT_EQ(w.pdf, c.pdf) << c.name;
    EXPECT_EQ(w.unused, c.unused) << c.name;
    EXPECT_EQ(w.selftest, c.selftest) << c.name;
    // --version stays false in every case, including --version followed by --selftest, where only
    // selftest is set.
    EXPECT_FALSE(w.version) << c.name;
  }
  // --version on its own does set version.
  EXPECT_TRUE(parse_window_args({"--version"}).version);
  // A relative path becomes absolute: the window's working folder is not the caller's.
  const fs::path cwd = fs::current_path();
  // The working folder is switched so "pages" resolves against dir, and is put back right after
  // parsing so later tests run from the original folder.
  fs::current_path(dir.path());
  const WindowArgs w = parse_window_args({"pages"});
  fs::current_path(cwd);
  EXPECT_EQ(w.folder, (dir.path() / "pages").string());
}

}  // namespace
}  // namespace apps
