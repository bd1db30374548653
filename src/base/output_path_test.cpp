#include "base/output_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "base/error.h"
#include "base/files.h"
#include "tests/support/errors.h"
#include "tests/support/nonregular_files.h"

namespace base {
namespace {

namespace fs = std::filesystem;

// What is at `p` now, without following a link: "file:<content>", "link", "char", "fifo",
// "socket", "folder", "none".
std::string what_is(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return "none";
  if (S_ISLNK(st.st_mode)) return "link";
  if (S_ISCHR(st.st_mode)) return "char";
  if (S_ISFIFO(st.st_mode)) return "fifo";
  if (S_ISSOCK(st.st_mode)) return "socket";
  if (S_ISDIR(st.st_mode)) return "folder";
  return "file:" + read_file(p);
}

// Where the link at `p` points, or nothing when `p` is no link.
fs::path link_of(const fs::path& p) {
  std::error_code ec;
  return fs::is_symlink(p, ec) ? fs::read_symlink(p, ec) : fs::path();
}

size_t entries(const fs::path& dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

// Every kind of thing an output path can name, checked and then written atomically (each case
// writes its own name): a regular file or a new name is written (through any links, which stay
// links), everything else is refused with a Japanese message naming the path and left exactly as
// it was, without a temporary file beside it.
TEST(OutputPath, OnlyRegularFilesAndNewNamesAreWritten) {
  TempDir dir;
  const fs::path d = dir.path();
  fs::create_directories(d / "sub");
  fs::create_directories(d / "folder");
  write_file_atomic(d / "old.txt", "old");
  write_file_atomic(d / "sub" / "target.txt", "old");
  write_file_atomic(d / "plain", "old");
  fs::create_symlink("old.txt", d / "link");
  fs::create_symlink(d / "sub" / "target.txt", d / "abs_link");
  fs::create_symlink("link", d / "chain");
  fs::create_symlink("sub/made.txt", d / "dangling");
  fs::create_symlink("none/x.txt", d / "dangling_nowhere");
  fs::create_symlink("loop_b", d / "loop_a");
  fs::create_symlink("loop_a", d / "loop_b");
  fs::create_symlink("folder", d / "folder_link");
  const std::string device = testing_support::make_device(d / "dev");
  const std::string fifo = testing_support::make_fifo(d / "fifo");
  const std::string socket = testing_support::make_socket(d / "sock");
  if (device.empty()) fs::create_symlink("dev", d / "dev_link");
  if (fifo.empty()) fs::create_symlink("fifo", d / "fifo_link");
  testing_support::ReadOnlyFolder read_only(d / "ro");

  const struct {
    const char* name;
    fs::path path;
    fs::path written;     // where the new content lands ("" when refused)
    std::string message;  // start of the refusal ("" when written)
    std::string skip;     // why the case cannot be made here
  } cases[] = {
      {"new name", d / "new.txt", d / "new.txt", "", ""},
      {"regular file", d / "old.txt", d / "old.txt", "", ""},
      {"relative link", d / "link", d / "old.txt", "", ""},
      {"absolute link", d / "abs_link", d / "sub" / "target.txt", "", ""},
      {"link to a link", d / "chain", d / "old.txt", "", ""},
      {"dangling link", d / "dangling", d / "sub" / "made.txt", "", ""},
      {"dangling link into no folder", d / "dangling_nowhere", "",
       "出力先のフォルダがありません: " + (d / "none").string(), ""},
      {"loop of links", d / "loop_a", "", "出力先のシンボリックリンクをたどれません", ""},
      {"folder", d / "folder", "", "出力先がフォルダです", ""},
      {"link to a folder", d / "folder_link", "", "出力先がフォルダです", ""},
      {"device", d / "dev", "", "出力先がデバイスなので書き出しません", device},
      {"link to a device", d / "dev_link", "", "出力先がデバイスなので書き出しません", device},
      {"FIFO", d / "fifo", "", "出力先がFIFO（名前付きパイプ）なので書き出しません", fifo},
      {"link to a FIFO", d / "fifo_link", "", "出力先がFIFO", fifo},
      {"socket", d / "sock", "", "出力先がソケットなので書き出しません", socket},
      {"missing folder", d / "none" / "x.txt", "",
       "出力先のフォルダがありません: " + (d / "none").string(), ""},
      {"folder is a file", d / "plain" / "x.txt", "",
       "出力先のフォルダがありません（フォルダではなくファイルです）: " + (d / "plain").string(),
       ""},
      {"read-only folder", d / "ro" / "x.txt", "",
       "出力先のフォルダに書き込めません: " + (d / "ro").string(), read_only.skip_reason()},
  };
  for (const auto& c : cases) {
    if (!c.skip.empty()) {
      std::cout << "skipped " << c.name << ": " << c.skip << "\n";
      continue;
    }
    const std::string before = what_is(c.path), target_before = what_is(output_target(c.path));
    const fs::path link_before = link_of(c.path);
    const size_t in_folder = entries(d);
    const std::string checked =
        testing_support::message_of<ProcessingError>([&] { check_output_path(c.path); });
    const std::string wrote =
        testing_support::message_of<ProcessingError>([&] { write_file_atomic(c.path, c.name); });
    if (c.message.empty()) {
      EXPECT_EQ(checked, "") << c.name;
      EXPECT_EQ(wrote, "") << c.name;
      EXPECT_EQ(what_is(c.written), std::string("file:") + c.name) << c.name;
      // A link stays a link, to the same place.
      EXPECT_EQ(link_of(c.path), link_before) << c.name;
    } else {
      EXPECT_TRUE(checked.starts_with(c.message)) << c.name << ": " << checked;
      EXPECT_EQ(wrote, checked) << c.name;
      // The thing refused is named by the path given (the folder for a folder's fault).
      if (c.message.starts_with("出力先が")) {
        EXPECT_NE(checked.find(c.path.string()), std::string::npos) << c.name << ": " << checked;
      }
      EXPECT_EQ(what_is(c.path), before) << c.name;
      EXPECT_EQ(what_is(output_target(c.path)), target_before) << c.name;
      EXPECT_EQ(entries(d), in_folder) << c.name;  // no temporary file left
    }
    if (read_only.skip_reason().empty()) {
      EXPECT_EQ(entries(read_only.path()), 0u) << c.name;
    }
  }
}

// The finished file of a long job is renamed into place only over what the check let through:
// a name that became a FIFO meanwhile is refused and the finished file stays for the caller.
TEST(OutputPath, RenameIntoPlaceLooksAgain) {
  TempDir dir;
  const fs::path d = dir.path(), tmp = d / ".tmp";
  write_file_atomic(tmp, "video");
  fs::create_symlink("real.mp4", d / "v.mp4");
  check_output_path(d / "v.mp4");
  rename_into_place(tmp, d / "v.mp4", "保存できません");
  EXPECT_EQ(what_is(d / "v.mp4"), "link");
  EXPECT_EQ(what_is(d / "real.mp4"), "file:video");

  const std::string fifo = testing_support::make_fifo(d / "w.mp4");
  if (!fifo.empty()) GTEST_SKIP() << fifo;
  write_file_atomic(tmp, "video");
  const std::string m = testing_support::message_of<ProcessingError>(
      [&] { rename_into_place(tmp, d / "w.mp4", "保存できません"); });
  EXPECT_TRUE(m.starts_with("出力先がFIFO")) << m;
  EXPECT_EQ(what_is(d / "w.mp4"), "fifo");
  EXPECT_EQ(what_is(tmp), "file:video");
}

// Two spellings of one file are one output; different files, even with equal names elsewhere,
// are two.
TEST(OutputPath, SameOutputInEverySpelling) {
  TempDir dir;
  const fs::path d = dir.path();
  fs::create_directories(d / "sub" / "deeper");
  fs::create_symlink("sub/deeper", d / "deep_link");
  write_file_atomic(d / "a.mp4", "x");
  write_file_atomic(d / "sub" / "a.mp4", "y");
  fs::create_symlink("a.mp4", d / "link.mp4");
  fs::create_hard_link(d / "a.mp4", d / "hard.mp4");
  fs::create_symlink("sub", d / "sub_link");
  fs::create_symlink("new.json", d / "dangling.json");
  const struct {
    fs::path a, b;
    bool same;
  } cases[] = {
      {d / "a.mp4", d / "a.mp4", true},
      {d / "a.mp4", d / "." / "a.mp4", true},
      {d / "a.mp4", d / "sub" / ".." / "a.mp4", true},
      {d / "a.mp4", d / "link.mp4", true},
      {d / "a.mp4", d / "hard.mp4", true},
      {d / "sub" / "a.mp4", d / "sub_link" / "a.mp4", true},
      {d / "new.json", d / "." / "new.json", true},  // neither exists yet
      {d / "new.json", d / "dangling.json", true},
      // ".." after a link is the parent of the folder it points to, as the system takes it.
      {d / "sub" / "new.json", d / "deep_link" / ".." / "new.json", true},
      {d / "new.json", d / "deep_link" / ".." / "new.json", false},
      {d / "a.mp4", d / "sub" / "a.mp4", false},
      {d / "a.mp4", d / "A.mp4", false},
      {d / "a.mp4", d / "new.json", false},
  };
  for (const auto& c : cases) EXPECT_EQ(same_output(c.a, c.b), c.same) << c.a << " and " << c.b;

  const std::string m = testing_support::message_of<InputError>([&] {
    check_distinct_outputs(
        {{"--out", d / "a.mp4"}, {"--cover", d / "a.png"}, {"--report", d / "link.mp4"}});
  });
  EXPECT_EQ(m, "「--out」と「--report」が同じファイルになっています。別々の名前にしてください: " +
                   (d / "link.mp4").string());
  EXPECT_NO_THROW(check_distinct_outputs({{"--out", d / "a.mp4"}, {"--report", d / "a.json"}}));
}

}  // namespace
}  // namespace base
