#pragma once
/// Card videos: a title or closing card that is a video file. Such a card is not rendered frame
/// by frame; after the main video is encoded, each clip is brought to the job's size, frame
/// rate and audio form (inside the phone frame when that is on) and joined to the main video's
/// ends with ffmpeg.
#include <functional>
#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <vector>

#include "video/options.h"

namespace video {

/// The card's video file (its path without surrounding blanks) when the title card (`intro`)
/// or the closing card is on, of kind "video" and has a path; otherwise nothing.
std::optional<std::string> card_video(const Options& o, bool intro);

/// The length in seconds of a card video as the build joins it (ffmpeg's report; 0 when the
/// file is missing, unreadable or ffmpeg is not found). Measured once per path and modification
/// time for the life of the process; the cache is guarded by a mutex, so the window's thread and
/// a build's thread may both ask.
double card_video_sec(const std::string& path);

/// For the title card, then the closing card: a card video whose file does not exist fails
/// with ProcessingError "冒頭カードの動画が見つかりません: {path}" or
/// "ラストカードの動画が見つかりません: {path}". The build calls this before rendering.
void check_card_videos(const Options& o);

/// Joins the card videos to the video at o.out_path: title clip, main video, closing clip.
/// Does nothing when neither card is a video. Reports "動画のカードをつないでいます…" through
/// `tell` (when given). The file at o.out_path is replaced in one step, and only by a finished
/// joined video; on any failure it keeps the main video. Temporary files are removed on every
/// way out. Fails with ProcessingError: a missing clip (as check_card_videos), or
/// "動画のカードをつなげませんでした: {clips}" (a base::ProgramError carrying the end of
/// ffmpeg's error output).
void attach_card_videos(const std::string& ffmpeg, const Options& o,
                        const std::function<void(const std::string&)>& tell = {});

/// The frame of the card video `clip` shown `seconds` into it, as the joined video has it:
/// fitted into the job's picture (into the phone's screen, inside the phone frame, when that is
/// on), RGB at the job's size rounded down to even. Decodes that one frame with ffmpeg (seeking
/// with -ss). Throws ProcessingError naming the clip when no frame comes out (a moment at or
/// past the clip's end, a file that does not decode).
cv::Mat card_video_frame(const std::string& ffmpeg, const Options& o, const std::string& clip,
                         double seconds);

namespace detail {

/// The filter that fits a clip's picture into w×h as the joined video shows it: scaled keeping
/// its aspect ratio into BT.709 limited-range yuv420p, centred on black.
std::string fit_filter(int w, int h);

/// What ffmpeg reports about a media file: duration in seconds (0 when unknown) and whether
/// it has an audio stream.
struct ProbeResult {
  double duration = 0.0;
  bool has_audio = false;
};

/// Asks ffmpeg ("-hide_banner -i file", no output) about the file; its exit status is ignored.
ProbeResult probe(const std::string& ffmpeg, const std::string& path);

/// Reads ffmpeg's report. Only the report's own lines count: the "Duration:" line and the
/// "Stream #…: Audio:" lines. Every occurrence of `input` (the input argument as given, which
/// ffmpeg echoes) is ignored, so a path or title that contains those words changes nothing.
ProbeResult parse_probe(const std::string& report, const std::string& input);

/// Where a clip goes inside the phone frame, and the frame picture as a PNG file.
struct PhoneFit {
  int sw = 0, sh = 0, sx = 0, sy = 0;
  std::string frame_png;
};

/// The normalising run for one clip (argument list, program first): fitted (aspect kept,
/// centred on black) to width×height, or into the phone's screen over the looping frame
/// picture; frame rate fps; silent audio added when the clip has none; H.264/AAC into `out`.
std::vector<std::string> normalize_cmd(const std::string& ffmpeg, const Options& o,
                                       const std::string& clip, const ProbeResult& info,
                                       const std::optional<PhoneFit>& phone,
                                       const std::string& out);

/// The joining run: `parts` in order concatenated into `out`. The part at `main_index` is the
/// main video described by `main`; when it has no audio, silence of its length stands in.
std::vector<std::string> join_cmd(const std::string& ffmpeg, const Options& o,
                                  const std::vector<std::string>& parts, size_t main_index,
                                  const ProbeResult& main, const std::string& out);

}  // namespace detail
}  // namespace video
