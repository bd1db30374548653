#pragma once
/// The external ffmpeg program: finding it and the argument list of the main encoding run.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "video/options.h"

namespace video {

/// The command that installs ffmpeg on this system, as the messages name it.
#if defined(__APPLE__)
inline constexpr const char* INSTALL_FFMPEG = "brew install ffmpeg";
#else
inline constexpr const char* INSTALL_FFMPEG = "sudo apt install ffmpeg";
#endif

/// Fixed install places looked at last.
inline const std::vector<std::string> FFMPEG_CANDIDATES = {
    "/opt/homebrew/bin/ffmpeg", "/usr/local/bin/ffmpeg", "/usr/bin/ffmpeg"};

/// The output codec arguments every encoding run of the system uses: H.264 (CRF 20, yuv420p)
/// and AAC at 192 kb/s.
inline const std::vector<std::string> H264_ARGS = {"-c:v", "libx264", "-preset",  "medium",
                                                   "-crf", "20",      "-pix_fmt", "yuv420p"};
inline const std::vector<std::string> AAC_ARGS = {"-c:a", "aac", "-b:a", "192k"};

/// A usable ffmpeg: for the installed application first a program shipped in its resource
/// folder or beside the executable (only when it starts), then the search path, then the
/// fixed places. Looked up afresh on every call; empty when there is none.
std::optional<std::string> find_ffmpeg();

/// The narration as the encoder reads it: file, delay in seconds, optional (start, length).
struct VoiceInput {
  std::string path;
  double offset = 0.0;
  std::optional<std::pair<double, double>> trim;
};

/// How a file path is handed to ffmpeg: always read as a plain local file, never as an option
/// or a protocol ("file:" plus the absolute path).
std::string ffmpeg_file_arg(const std::string& path);

namespace detail {
/// The lookup without the installed application's own program: the first "ffmpeg" on
/// `search_path` (a PATH-style list), else the first existing candidate.
std::optional<std::string> find_ffmpeg_from(const std::string& search_path,
                                            const std::vector<std::string>& candidates);
/// Whether the program at `path` runs "-version" successfully within 8 seconds.
bool runs(const std::string& path);
/// Shortest decimal that reads back as the same double ("0.8", "1.5", "1.0").
std::string short_decimal(double v);
/// Exactly three decimals ("58.500").
std::string three_decimals(double v);
}  // namespace detail

/// The full argument list (program first) of the encoding run: raw RGB frames on standard
/// input, music / sound-effect track / narration mixed under them, H.264 + AAC MP4 output.
std::vector<std::string> ffmpeg_cmd(const std::string& ffmpeg, const Options& o, double total_sec,
                                    const std::optional<std::string>& sfx_wav,
                                    const std::optional<VoiceInput>& voice);

}  // namespace video
