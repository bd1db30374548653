#include "video/preflight.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "base/error.h"
#include "base/files.h"
#include "base/image_io.h"
#include "tests/support/errors.h"
#include "tests/support/media.h"

namespace video {
namespace {

constexpr auto user_message = testing_support::message_of<base::UserError>;

namespace fs = std::filesystem;

TEST(Preflight, OutputPathIsCheckedBeforeAnyWork) {
  base::TempDir dir;
  const fs::path d = dir.path();
  fs::create_directory(d / "folder.mp4");
  std::ofstream(d / "file.txt") << "x";
  std::ofstream(d / "old.mp4") << "an earlier video";
  const struct {
    std::string path;
    const char* message;  // "" when the path is fine
  } cases[] = {
      {(d / "out.mp4").string(), ""},
      {(d / "OUT.MP4").string(), ""},
      {(d / "old.mp4").string(), ""},  // replaced only by a finished video
      {d.string(), "出力先がフォルダです。ファイル名（.mp4）を指定してください: "},
      {(d / "folder.mp4").string(), "出力先がフォルダです"},
      {(d / "out.mov").string(), "出力ファイルの拡張子は .mp4 にしてください: "},
      {(d / "out").string(), "出力ファイルの拡張子は .mp4 にしてください"},
      {(d / "nowhere" / "out.mp4").string(), "出力先のフォルダがありません: "},
      {(d / "file.txt" / "out.mp4").string(), "出力先のフォルダがありません"},
      {"/proc/out.mp4", "出力先のフォルダに書き込めません: /proc"},
  };
  for (const auto& c : cases) {
    const std::string m = user_message([&] { check_output_path(c.path); });
    if (*c.message == '\0')
      EXPECT_EQ(m, "") << c.path;
    else
      EXPECT_TRUE(m.starts_with(c.message)) << c.path << ": " << m;
  }
  // Nothing is left behind by the check.
  EXPECT_EQ(testing_support::entries(d).size(), 3u);
  EXPECT_EQ(base::read_file(d / "old.mp4"), "an earlier video");
}

TEST(Preflight, BrokenPagesAreFoundAndTheFirstIsNamed) {
  base::TempDir dir;
  testing_support::write_pages(dir.path(), 40, 600, 840);
  const auto cut = [&](int n) {
    const fs::path p = dir.path() / ("P0" + std::to_string(n) + ".jpg");
    const std::string bytes = base::read_file(p);
    base::write_file_atomic(p, bytes.substr(0, bytes.size() * 3 / 4));
  };
  const PageList pages = list_pages(dir.path().string());
  const std::vector<std::string> files = image_files_of(pages);
  ASSERT_EQ(files.size(), 40u);
  EXPECT_EQ(user_message([&] { check_page_files(files); }), "");

  cut(40);  // a truncated last page
  const auto start = std::chrono::steady_clock::now();
  const std::string m = user_message([&] { check_page_files(files); });
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(m, "画像を読み込めません（壊れているか、画像ではありません）: P040.jpg");
  std::cout << "40 pages checked in "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";

  cut(12);  // two broken pages: the first in page order is named, whichever thread finds it
  for (int run = 0; run < 5; ++run)
    EXPECT_EQ(user_message([&] { check_page_files(files); }),
              "画像を読み込めません（壊れているか、画像ではありません）: P012.jpg");

  // Image cards are checked too; a cancelled check is a cancellation.
  std::ofstream(dir.path() / "card.png") << "not a picture";
  EXPECT_NE(user_message([&] {
              check_page_files(image_files_of({}, {"", (dir.path() / "card.png").string()}));
            }).find("card.png"),
            std::string::npos);
  std::atomic<bool> cancel{true};
  EXPECT_EQ(user_message([&] { check_page_files(files, &cancel); }), base::CANCELLED_MESSAGE);
}

}  // namespace
}  // namespace video
