#include "video/written_video.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "base/files.h"
#include "base/program_error.h"
#include "base/subprocess.h"
#include "video/encoder.h"

namespace video {
namespace {

namespace fs = std::filesystem;

std::string ffmpeg() { return find_ffmpeg().value_or("ffmpeg"); }

// A 2-second video of 20 frames with sound, its index at the start (`faststart`) or at the end.
void make_video(const fs::path& out, bool faststart) {
  std::vector<std::string> cmd = {ffmpeg(), "-y",      "-v",       "error",
                                  "-f",     "lavfi",   "-i",       "testsrc2=s=160x288:r=10:d=2",
                                  "-f",     "lavfi",   "-i",       "sine=d=2",
                                  "-c:v",   "libx264", "-pix_fmt", "yuv420p",
                                  "-c:a",   "aac",     "-t",       "2"};
  if (faststart) cmd.insert(cmd.end(), {"-movflags", "+faststart"});
  cmd.push_back(out.string());
  ASSERT_EQ(base::run_capture(cmd, std::chrono::seconds(120)).status, 0);
}

// A copy of `from` without its last `cut` bytes, as a disk that filled leaves it.
fs::path cut_copy(const fs::path& from, const fs::path& to, uintmax_t cut) {
  const std::string bytes = base::read_file(from);
  base::write_file_atomic(to, bytes.substr(0, bytes.size() - cut));
  return to;
}

std::string failure_of(const fs::path& video, const std::string& output, const VideoShape& want) {
  try {
    check_written(ffmpeg(), video.string(), video.parent_path(), "v.mp4", output, want, 10);
  } catch (const base::ProgramError& e) {
    return e.what();
  }
  return "(whole)";
}

// A written video counts only when it opens with the planned frames and length: a file cut
// short at its end (no index, or an index pointing past the data), a different frame count and
// a different length are refused; ffmpeg's own report of a full disk or a file-size limit is
// the disk's message, naming the folder.
TEST(WrittenVideo, OnlyAWholeFileWithThePlannedShapeCounts) {
  base::TempDir dir;
  const fs::path d = dir.path();
  make_video(d / "end.mp4", false);
  make_video(d / "start.mp4", true);
  const VideoShape plan{20, 2.0};
  const std::string broken = "動画を最後まで書けませんでした: v.mp4";
  const struct {
    const char* name;
    fs::path video;
    std::string output;
    VideoShape want;
    std::string message;
  } cases[] = {
      {"whole, index at the end", d / "end.mp4", "", plan, "(whole)"},
      {"whole, index at the start", d / "start.mp4", "", plan, "(whole)"},
      {"index missing", cut_copy(d / "end.mp4", d / "no_index.mp4", 400), "", plan, broken},
      {"data missing", cut_copy(d / "start.mp4", d / "short.mp4", 20000), "", plan, broken},
      {"a frame more planned", d / "end.mp4", "", {21, 2.1}, broken},
      {"longer planned", d / "end.mp4", "", {20, 2.5}, broken},
      {"full disk said", d / "end.mp4", "Error writing trailer of x.mp4: No space left on device\n",
       plan, "動画を保存できません: " + d.string() + "（ディスクの空きが足りません）"},
      {"size limit said", d / "end.mp4", "av_interleaved_write_frame(): File too large\n", plan,
       "動画を保存できません: " + d.string() + "（ファイルの大きさの上限を超えました）"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_of(c.video, c.output, c.want), c.message) << c.name;

  const auto shape = probe_video(ffmpeg(), (d / "start.mp4").string());
  ASSERT_TRUE(shape);
  EXPECT_EQ(shape->frames, 20);
  EXPECT_NEAR(shape->seconds, 2.0, 0.05);
  EXPECT_FALSE(probe_video(ffmpeg(), (d / "no_index.mp4").string()));
}

}  // namespace
}  // namespace video
