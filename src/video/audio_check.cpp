#include "video/audio_check.h"

#include <chrono>
#include <filesystem>

#include "base/error.h"
#include "base/subprocess.h"
#include "base/text.h"
#include "video/encoder.h"

namespace video {

namespace {
constexpr auto DECODE_TIMEOUT = std::chrono::seconds(30);
constexpr size_t ERROR_TAIL_CHARS = 300;
}  // namespace

void check_audio_file(const std::string& ffmpeg, const std::string& path, const std::string& what) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec))
    throw base::ProcessingError(what + "が見つかりません: " + path);
  // The first audio stream's opening seconds, decoded and thrown away.
  const base::RunResult r =
      base::run_capture({ffmpeg, "-hide_banner", "-nostdin", "-v", "error", "-i",
                         ffmpeg_file_arg(path), "-map", "0:a:0", "-t", "2", "-f", "null", "-"},
                        DECODE_TIMEOUT);
  if (r.status == 0) return;
  // The file opened, but the map found no audio stream in it.
  if (!r.timed_out && r.output.find("matches no streams") != std::string::npos)
    throw base::ProcessingError(what + "に音声が入っていません: " + path);
  std::string tail =
      base::strip(base::last_chars(base::utf8_replace_invalid(r.output), ERROR_TAIL_CHARS));
  if (r.timed_out) tail = "30 秒たっても読み終わりませんでした";
  throw base::ProcessingError(what + "を音声として読めません: " + path +
                              (tail.empty() ? std::string() : "\n" + tail));
}

}  // namespace video
