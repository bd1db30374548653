#pragma once
/// Single frames of a job without encoding: the frame shown at a moment of the finished video,
/// as the build hands it to the encoder (before the conversion to yuv420p), or, inside a card
/// video joined to an end, that clip's frame as the joined video shows it.
#include <compare>
#include <functional>
#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <vector>

#include "video/frame_assembler.h"
#include "video/options.h"
#include "video/sources.h"
#include "video/timing.h"

namespace video {

/// The latest moment a still or the cover may name, in seconds (ten hours).
inline constexpr double MAX_MOMENT_SEC = 36000;

/// The frame on screen at `seconds` into a video of `total_frames` at `fps`: floor(seconds ×
/// fps), and the last frame from the very end on. 0 ≤ result < total_frames for total_frames > 0.
int frame_at(double seconds, int fps, int total_frames);

/// The start of frame `index` in seconds.
inline double frame_seconds(int index, int fps) { return static_cast<double>(index) / fps; }

/// The finished video's clock: the card video joined in front, the rendered frames, the card
/// video joined after them. The card videos last what the plan counts for them.
struct VideoClock {
  int fps = 30;
  int frames = 0;                       ///< rendered frames
  std::string intro_clip, outro_clip;   ///< the card videos, empty when there is none
  double intro_sec = 0, outro_sec = 0;  ///< their lengths
  double total_sec() const { return intro_sec + double(frames) / fps + outro_sec; }
};

/// The clock of job `o` rendered with timing `t` (the card videos measured by card_video_sec,
/// as the plan measures them).
VideoClock video_clock(const Options& o, const Timing& t);

/// What the video shows at a moment: a rendered frame, or frame `frame` of a card video (the
/// picture at frame / fps seconds into the clip).
struct Moment {
  enum class Part { IntroVideo, Frames, OutroVideo };
  Part part = Part::Frames;
  int frame = 0;
  auto operator<=>(const Moment&) const = default;
};

/// The moment `seconds` into the video of `clock`: the frame on screen then (frame_at's rule on
/// every part: floor(seconds × fps), the last frame at the very end). `option` names the value
/// in the message ("--still", "--cover-at"). Throws base::InputError past the end:
/// "「{option}」の時刻（{seconds_text}秒）が動画の長さ（{length, 2 decimals}秒）を超えています".
Moment moment_at(double seconds, const VideoClock& clock, const std::string& option);

/// Moments as their names and messages write them: at least 2 decimals, more as far as the
/// moment needs them to the microsecond ("2.50", "0.001", "1.000001").
std::string seconds_text(double seconds);

/// The moment `seconds` kept to the microsecond: moments that agree to it are one moment.
double to_microseconds(double seconds);

/// Draws the moments of one job, one at a time: holds the frame plan, one frame assembler and,
/// once a card video's frame is asked for, the encoder's path.
class StillDrawer {
 public:
  /// `o` as the build renders it; pictures at its size rounded down to even.
  StillDrawer(const PageList& pages, const Options& o, const Timing& t);
  /// The same with a plan already made.
  StillDrawer(FramePlan plan, const Options& o);
  /// The picture of `m`, RGB. Throws ProcessingError when a card video's frame cannot be read
  /// or ffmpeg is not found.
  void draw(const Moment& m, cv::Mat& out);
  cv::Size size() const { return {o_.width, o_.height}; }

 private:
  Options o_;
  FramePlan plan_;
  FrameAssembler frames_;
  std::optional<std::string> ffmpeg_;
};

/// The most moments one list of stills may name: each is a full-size PNG file of a few MB.
inline constexpr size_t MAX_STILLS = 1000;

/// One still to write: a moment of the video and its PNG file.
struct StillFile {
  double seconds = 0;
  std::string path;
  bool operator==(const StillFile&) const = default;
};

/// The files of a list of moments (each kept to the microsecond), in time order: `out` itself
/// ("frame.png" when empty) for one moment given alone (`listed` false), else still_name beside
/// it for each. A moment listed more than once has one file.
std::vector<StillFile> still_files(const std::string& out, const std::vector<double>& moments,
                                   bool listed);

/// Writes the stills of the job `o` rendered with timing `t`. Every moment is taken first
/// (moment_at, as "--still": base::InputError past the end, before anything is written); then
/// each distinct picture is drawn once, in time order, and written as soon as it is drawn (each
/// file whole or not at all), so that one picture is held at a time however long the list.
/// `wrote` is told each path written. A card video that is missing fails as the build fails.
void write_stills(const PageList& pages, const Options& o, const Timing& t,
                  const std::vector<StillFile>& files,
                  const std::function<void(const std::string&)>& wrote);

/// The file name of the still at `seconds` among several: "<stem>_<seconds_text>.png" beside
/// `first` ("frame.png" → "frame_2.50.png"); distinct microseconds give distinct names.
std::string still_name(const std::string& first, double seconds);

}  // namespace video
