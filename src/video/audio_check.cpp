/*
 * Vets a sound file before a build: filesystem checks reject a missing path, a folder, a
 * non-regular file or a zero-byte file, then ffmpeg decodes up to two seconds of the first audio
 * stream into a temporary raw file to prove it holds samples. last_error_line picks the final
 * meaningful line out of ffmpeg's output for messages.
 */
#include "video/audio_check.h"

#include <chrono>
#include <filesystem>

#include "base/error.h"
#include "base/files.h"
#include "base/program_error.h"
#include "base/subprocess.h"
#include "base/text.h"
#include "video/encoder.h"

namespace video {

namespace {
constexpr auto DECODE_TIMEOUT = std::chrono::seconds(30);
constexpr size_t ERROR_TAIL_CHARS = 4000;  // of ffmpeg's output, for the log
}  // namespace

std::string last_error_line(const std::string& output) {
  const std::string text = base::utf8_replace_invalid(output);
  size_t end = text.size();
  while (end > 0) {
    // Walks backwards one line at a time. For "a\n[x @ 0x1] \n", the text after the last newline
    // is empty, so end moves back; the next line is emptied by dropping its prefix, and "a" is
    // returned.
    const size_t start = text.find_last_of("\r\n", end - 1);
    const size_t from = start == std::string::npos ? 0 : start + 1;
    std::string line = base::strip(std::string_view(text).substr(from, end - from));
    while (!line.empty() && line[0] == '[') {
      const size_t close = line.find(']');
      // Only a bracket containing " @ 0x" is a location prefix; "[error] disk full" is returned
      // whole.
      if (close == std::string::npos || line.find(" @ 0x") > close) break;
      line = base::strip(std::string_view(line).substr(close + 1));
    }
    if (!line.empty()) return line;
    if (start == std::string::npos) break;
    end = start;
  }
  return {};
}

std::string not_a_regular_file(const std::string& what, const std::string& path) {
  return what + "がふつうのファイルではありません（デバイスやパイプは使えません）: " + path;
}

void check_audio_file(const std::string& ffmpeg, const std::string& path, const std::string& what) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::exists(path, ec)) throw base::ProcessingError(what + "が見つかりません: " + path);
  if (fs::is_directory(path, ec))
    throw base::ProcessingError(
        what + "にフォルダが指定されています（音声ファイルを選んでください）: " + path);
  if (!fs::is_regular_file(path, ec)) throw base::ProcessingError(not_a_regular_file(what, path));
  // A size that could not be read (ec set) is not taken as empty.
  if (fs::file_size(path, ec) == 0 && !ec)
    throw base::ProcessingError(what + "に音声が入っていません: " + path);
  // The first audio stream's opening seconds, decoded to a small scratch file: a stream with
  // no samples at all (a WAV header and nothing else) leaves it empty.
  const base::TempFile pcm(".pcm");
  // "-map 0:a:0" makes ffmpeg fail with "matches no streams" when the file has no audio stream.
  const base::RunResult r = base::run_capture(
      {ffmpeg, "-hide_banner", "-nostdin", "-v", "error", "-i", ffmpeg_file_arg(path), "-map",
       "0:a:0", "-t", "2", "-ac", "1", "-ar", "8000", "-f", "s16le", "-y", pcm.path().string()},
      DECODE_TIMEOUT);
  if (r.status == 0) {
    // A successful decode that wrote no bytes means the stream has no samples.
    if (fs::file_size(pcm.path(), ec) == 0 && !ec)
      throw base::ProcessingError(what + "に音声が入っていません: " + path);
    return;
  }
  // The file opened, but the map found no audio stream in it.
  if (!r.timed_out && r.output.find("matches no streams") != std::string::npos)
    throw base::ProcessingError(what + "に音声が入っていません: " + path);
  const std::string cannot = what + "を音声として読めません: " + path;
  if (r.timed_out) throw base::ProcessingError(cannot + "\n30 秒たっても読み終わりませんでした");
  throw base::ProgramError(
      cannot, base::last_chars(base::utf8_replace_invalid(r.output), ERROR_TAIL_CHARS));
}

}  // namespace video
