#pragma once
/// The external ffmpeg program: finding it, the argument list of the main encoding run, and the
/// way the frames go into its input.
#include <condition_variable>
#include <mutex>
#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/subprocess.h"
#include "video/options.h"

namespace video {

/// The command that installs ffmpeg on this system, as the messages name it.
#if defined(__APPLE__)
inline constexpr const char* INSTALL_FFMPEG = "brew install ffmpeg";
#else
inline constexpr const char* INSTALL_FFMPEG = "sudo apt install ffmpeg";
#endif

/// The sentence for an encoder that is not there.
inline constexpr const char* NO_FFMPEG = "ffmpeg が見つかりません";
/// NO_FFMPEG with what needs it and the install command: "…（動画の書き出しには、…）".
inline std::string no_ffmpeg_for(const std::string& what) {
  return std::string(NO_FFMPEG) + "（" + what + "には、別途 ffmpeg が必要です。" + INSTALL_FFMPEG +
         "）";
}
/// What cannot be tried without the encoder: "ffmpeg が無いため、<what>は確かめられません".
inline std::string no_ffmpeg_to_check(const std::string& what) {
  return "ffmpeg が無いため、" + what + "は確かめられません";
}

/// Fixed install places looked at last.
inline const std::vector<std::string> FFMPEG_CANDIDATES = {
    "/opt/homebrew/bin/ffmpeg", "/usr/local/bin/ffmpeg", "/usr/bin/ffmpeg"};

/// The output codec arguments every encoding run of the system uses: H.264 (CRF 20, yuv420p,
/// tagged BT.709 limited range, so that players do not guess the matrix) and AAC at 192 kb/s.
inline const std::vector<std::string> H264_ARGS = {
    "-c:v",         "libx264",     "-preset", "medium",           "-crf",  "20",         "-pix_fmt",
    "yuv420p",      "-colorspace", "bt709",   "-color_primaries", "bt709", "-color_trc", "bt709",
    "-color_range", "tv"};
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

/// The full argument list (program first) of the encoding run: raw yuv420p frames (BT.709,
/// limited range: engine::rgb_to_yuv420) on standard input, music / sound-effect track / narration
/// mixed under them, H.264 + AAC MP4 output.
std::vector<std::string> ffmpeg_cmd(const std::string& ffmpeg, const Options& o, double total_sec,
                                    const std::optional<std::string>& sfx_wav,
                                    const std::optional<VoiceInput>& voice);

/// The argument list of a run that writes the sound of the encoding run alone, mixed by the same
/// graph, into `out_wav` (16-bit stereo WAV at SAMPLE_RATE, total_sec long): what the player
/// plays. None when the job has no sound.
std::optional<std::vector<std::string>> sound_track_cmd(const std::string& ffmpeg, const Options& o,
                                                        double total_sec,
                                                        const std::optional<std::string>& sfx_wav,
                                                        const std::optional<VoiceInput>& voice,
                                                        const std::string& out_wav);

/// The frames of the encoding run on their way into the encoder's input, as yuv420p: a frame
/// of W×H pixels is a (H·3/2)×W one-channel picture holding the Y, U and V planes back to back.
/// Each frame is converted straight into a buffer taken from a small rotation owned here, and
/// the buffer is handed to
/// the pipe by reference (Subprocess::splice): no frame is copied on its way to the encoder. A
/// buffer returns to the rotation once the pipe can no longer hold any of it, that is once a
/// whole further frame has gone in after it. Frames smaller than the pipe are copied into it
/// instead, and their buffers return at once.
///
/// Threads: take() on the drawing thread, send() on the writing thread, stop() on either.
/// Lifetime: the encoder outlives the sink, and has finished reading (wait()) before the sink is
/// destroyed; otherwise the last frames it reads may be garbage, which is fine only when its
/// output is thrown away.
class FrameSink {
 public:
  /// `ahead`: how many taken frames are at most on their way at once, drawn but not yet sent
  /// (the one being drawn, a queue, the one being written). The rotation holds one more.
  FrameSink(base::Subprocess& encoder, cv::Size frame, int ahead);
  FrameSink(const FrameSink&) = delete;
  FrameSink& operator=(const FrameSink&) = delete;

  /// A yuv420p buffer for the next frame, with whatever an earlier frame left in it; blocks
  /// while every buffer is on its way. Empty once stop() was called.
  cv::Mat take();
  /// Writes `frame` `repeat` times: a buffer from take() (which must not be changed after), or
  /// any other yuv420p picture of the frame size, which is copied. False when the encoder is
  /// gone.
  bool send(const cv::Mat& frame, int repeat);
  /// Wakes a waiting take(); every later take() returns an empty picture.
  void stop();

 private:
  base::Subprocess& encoder_;
  const cv::Size size_;  // of a buffer: W × (H·3/2), one channel
  const size_t frame_bytes_;
  const size_t capacity_;    // of the encoder's input pipe
  const bool by_reference_;  // whole frames are at least as big as the pipe
  const size_t rotation_;

  std::mutex mu_;
  std::condition_variable returned_;
  std::vector<cv::Mat> buffers_;      // every buffer made so far (GUARDED_BY mu_)
  std::vector<const uint8_t*> free_;  // buffers ready for take() (GUARDED_BY mu_)
  const uint8_t* in_pipe_ = nullptr;  // last buffer spliced: the pipe may read it (GUARDED_BY mu_)
  bool stopped_ = false;              // (GUARDED_BY mu_)
};

}  // namespace video
