#include "video/written_video.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "base/os_error.h"
#include "base/program_error.h"
#include "base/subprocess.h"
#include "base/text.h"
#include "video/encoder.h"

namespace video {

namespace fs = std::filesystem;

namespace {

// Reading a file's index and its packets takes a moment; a stuck probe must not hold the build.
constexpr auto PROBE_TIMEOUT = std::chrono::seconds(120);
// A folder with less room than this after a failed write is taken to be full.
constexpr uintmax_t NEARLY_FULL_BYTES = 1 << 20;

bool says(const std::string& output, const char* text) {
  return output.find(text) != std::string::npos;
}

}  // namespace

namespace detail {

std::optional<VideoShape> parse_probe_output(const std::string& output) {
  const size_t d = output.find("Duration: ");
  if (d == std::string::npos) return std::nullopt;
  int h = 0, m = 0;
  double s = 0;
  if (std::sscanf(output.c_str() + d + 10, "%d:%d:%lf", &h, &m, &s) != 3) return std::nullopt;
  // -progress writes "frame=N" at every update and last; the stats line has "frame=   N".
  const size_t f = output.rfind("\nframe=");
  if (f == std::string::npos) return std::nullopt;
  char* end = nullptr;
  const long frames = std::strtol(output.c_str() + f + 7, &end, 10);
  if (end == output.c_str() + f + 7 || frames < 0) return std::nullopt;
  return VideoShape{static_cast<int>(frames), h * 3600.0 + m * 60.0 + s};
}

}  // namespace detail

int write_failure(int status, const std::string& output) {
  if (status == 128 + SIGXFSZ || says(output, "File too large")) return EFBIG;
  if (says(output, "No space left on device") || says(output, "Disk quota exceeded")) return ENOSPC;
  return 0;
}

std::string cannot_save(const fs::path& folder, int err) {
  return base::with_os_reason("動画を保存できません: " + folder.string(), err);
}

std::optional<VideoShape> probe_video(const std::string& ffmpeg, const std::string& path) {
  const base::RunResult r = base::run_capture(
      {ffmpeg, "-hide_banner", "-nostdin", "-nostats", "-i", ffmpeg_file_arg(path), "-map", "0:v:0",
       "-c", "copy", "-f", "null", "-progress", "pipe:1", "-"},
      PROBE_TIMEOUT);
  if (r.status != 0) return std::nullopt;
  return detail::parse_probe_output(r.output);
}

VideoShape check_written(const std::string& ffmpeg, const std::string& path, const fs::path& folder,
                         const std::string& name, const std::string& output,
                         const std::optional<VideoShape>& want, int fps) {
  const std::string said = base::utf8_replace_invalid(output);
  if (const int err = write_failure(0, said))
    throw base::ProgramError(cannot_save(folder, err), said);
  const std::optional<VideoShape> got = probe_video(ffmpeg, path);
  const double frame = 1.0 / std::max(fps, 1);
  if (got && (!want ||
              (got->frames == want->frames && std::abs(got->seconds - want->seconds) <= 2 * frame)))
    return *got;
  std::error_code ec;
  const fs::space_info room = fs::space(folder, ec);
  char found[160];
  if (got && want)
    std::snprintf(found, sizeof found, "書かれた動画: %d コマ・%.3f 秒（予定: %d コマ・%.3f 秒）",
                  got->frames, got->seconds, want->frames, want->seconds);
  else
    std::snprintf(found, sizeof found, "書かれた動画を開けません");
  const std::string detail = said + (said.empty() ? "" : "\n") + found;
  if (!ec && room.available < NEARLY_FULL_BYTES)
    throw base::ProgramError(cannot_save(folder, ENOSPC), detail);
  throw base::ProgramError("動画を最後まで書けませんでした: " + name, detail);
}

}  // namespace video
