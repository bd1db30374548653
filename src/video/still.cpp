#include "video/still.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "base/error.h"
#include "base/image_io.h"
#include "video/card_video.h"
#include "video/encoder.h"

namespace video {

namespace {

// A moment that is a frame's start in decimal ("2.5" at 8 frames/s) must not fall just short of
// it through rounding: moments are compared in frames with this much slack.
constexpr double FRAME_SLACK = 1e-6;

// Frame of a card video of `seconds` at `into` seconds: as frame_at, the last one at its end.
int clip_frame(double into, double seconds, int fps) {
  const int frames = std::max(1, static_cast<int>(std::ceil(seconds * fps - FRAME_SLACK)));
  return frame_at(into, fps, frames);
}

std::string two_decimals(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

}  // namespace

int frame_at(double seconds, int fps, int total_frames) {
  if (total_frames <= 0) return 0;
  const double k = std::floor(seconds * fps + FRAME_SLACK);
  if (!(k > 0)) return 0;
  return static_cast<int>(std::min<double>(k, total_frames - 1));
}

VideoClock video_clock(const Options& o, const Timing& t) {
  VideoClock c;
  c.fps = o.fps;
  c.frames = t.total_frames;
  if (const auto clip = card_video(o, true)) {
    c.intro_clip = *clip;
    c.intro_sec = card_video_sec(*clip);
  }
  if (const auto clip = card_video(o, false)) {
    c.outro_clip = *clip;
    c.outro_sec = card_video_sec(*clip);
  }
  return c;
}

Moment moment_at(double seconds, const VideoClock& c, const std::string& option) {
  const double total = c.total_sec();
  if (!(seconds >= 0) || seconds * c.fps > total * c.fps + FRAME_SLACK)
    throw base::InputError("「" + option + "」の時刻（" + seconds_text(seconds) +
                           "秒）が動画の長さ（" + two_decimals(total) + "秒）を超えています");
  // The card videos count only when they last: one that cannot be measured takes no time.
  if (c.intro_sec > 0 && seconds * c.fps + FRAME_SLACK < c.intro_sec * c.fps)
    return {Moment::Part::IntroVideo, clip_frame(seconds, c.intro_sec, c.fps)};
  const double after = std::max(0.0, seconds - c.intro_sec);
  if (c.outro_sec > 0 && after * c.fps + FRAME_SLACK >= c.frames)
    return {Moment::Part::OutroVideo,
            clip_frame(after - double(c.frames) / c.fps, c.outro_sec, c.fps)};
  return {Moment::Part::Frames, frame_at(after, c.fps, c.frames)};
}

double to_microseconds(double seconds) { return std::round(seconds * 1e6) / 1e6; }

std::string seconds_text(double seconds) {
  char buf[64];
  for (int decimals = 2; decimals < 6; ++decimals) {
    const double scale = std::pow(10.0, decimals);
    if (std::abs(std::round(seconds * scale) / scale - seconds) < 5e-7) {
      std::snprintf(buf, sizeof buf, "%.*f", decimals, seconds);
      return buf;
    }
  }
  std::snprintf(buf, sizeof buf, "%.6f", seconds);
  return buf;
}

StillDrawer::StillDrawer(const PageList& pages, const Options& o, const Timing& t)
    : StillDrawer(frame_plan(pages, with_even_frame(o), t), o) {}

StillDrawer::StillDrawer(FramePlan plan, const Options& o)
    : o_(with_even_frame(o)), plan_(std::move(plan)), frames_(o_, {o_.width, o_.height}) {}

void StillDrawer::draw(const Moment& m, cv::Mat& out) {
  if (m.part == Moment::Part::Frames) {
    frames_.draw(plan_, m.frame, out);
    return;
  }
  const bool intro = m.part == Moment::Part::IntroVideo;
  const std::optional<std::string> clip = card_video(o_, intro);
  if (!clip) throw std::logic_error("a moment in a card video the job does not have");
  if (!ffmpeg_) ffmpeg_ = find_ffmpeg();
  if (!ffmpeg_) throw base::ProcessingError(NO_FFMPEG);
  out = card_video_frame(*ffmpeg_, o_, *clip, frame_seconds(m.frame, o_.fps));
}

std::string still_name(const std::string& first, double seconds) {
  const std::filesystem::path p(first);
  return (p.parent_path() / (p.stem().string() + "_" + seconds_text(seconds) + ".png")).string();
}

std::vector<StillFile> still_files(const std::string& out, const std::vector<double>& moments,
                                   bool listed) {
  std::vector<double> sorted;
  for (double s : moments) sorted.push_back(to_microseconds(s));
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  const std::string first = out.empty() ? "frame.png" : out;
  std::vector<StillFile> files;
  for (double s : sorted) files.push_back({s, listed ? still_name(first, s) : first});
  return files;
}

void write_stills(const PageList& pages, const Options& o, const Timing& t,
                  const std::vector<StillFile>& files,
                  const std::function<void(const std::string&)>& wrote) {
  check_card_videos(o);
  const VideoClock clock = video_clock(o, t);
  std::vector<std::pair<Moment, const StillFile*>> todo;
  for (const StillFile& f : files) todo.emplace_back(moment_at(f.seconds, clock, "--still"), &f);
  std::stable_sort(todo.begin(), todo.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  StillDrawer drawer(pages, o, t);
  cv::Mat picture;
  std::optional<Moment> drawn;
  for (const auto& [moment, file] : todo) {
    if (drawn != moment) {
      drawer.draw(moment, picture);
      drawn = moment;
    }
    base::write_image(file->path, picture);
    if (wrote) wrote(file->path);
  }
}

}  // namespace video
