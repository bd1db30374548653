#pragma once
/// Whether a video ffmpeg has just written is whole. ffmpeg may exit 0 although its output
/// could not be written to the end: the MP4's index (moov) goes in last, and a disk that fills
/// then leaves a file that no player opens. So a written video counts only once it opens and
/// has the frames and the length it was written with.
#include <filesystem>
#include <optional>
#include <string>

namespace video {

/// What ffmpeg reads of a video file.
struct VideoShape {
  int frames = 0;      ///< packets of the first video stream (one per frame)
  double seconds = 0;  ///< the container's length
};

/// The error number that ffmpeg's exit `status` and error `output` say its output failed with
/// when the file could not grow: ENOSPC for a full disk (also a full quota), EFBIG for the
/// size limit of a file; else 0.
int write_failure(int status, const std::string& output);

/// "動画を保存できません: {folder}（ディスクの空きが足りません）" for write_failure's `err`.
std::string cannot_save(const std::filesystem::path& folder, int err);

/// Opens the video at `path` with ffmpeg and counts its frames (nothing is decoded); none when
/// it does not open or has no video stream.
std::optional<VideoShape> probe_video(const std::string& ffmpeg, const std::string& path);

/// Checks the video that ffmpeg, exiting with 0 and `output` on its error stream, wrote at
/// `path` in `folder`: it must open and, when `want` is given, have its frames and, within two
/// frames at `fps`, its length. Returns what it has. Throws base::ProgramError carrying
/// ffmpeg's words: cannot_save() when they say the file could not grow or the folder is left
/// (nearly) full, else "動画を最後まで書けませんでした: {name}" (`name`: the video as the user
/// knows it).
VideoShape check_written(const std::string& ffmpeg, const std::string& path,
                         const std::filesystem::path& folder, const std::string& name,
                         const std::string& output, const std::optional<VideoShape>& want, int fps);

namespace detail {
/// Reads a probe run's output: the "Duration:" of the input and the last "frame=" count.
std::optional<VideoShape> parse_probe_output(const std::string& output);
}  // namespace detail

}  // namespace video
