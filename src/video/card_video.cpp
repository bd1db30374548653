/*
 * Makes a title or closing card that is a video file part of the finished video. card_video reads
 * the clip paths from the options, and probe asks ffmpeg for each file's length and whether it has
 * audio. Each clip is re-encoded into a temporary mp4 at the job's size, rate and stereo audio,
 * optionally inside the phone frame. Then the title clip, the main video and the closing clip are
 * concatenated into a hidden file beside the output, which replaces the output only after the join
 * succeeds. card_video_frame uses the same fit filter, so one decoded frame matches what the
 * joined video shows.
 */
#include "video/card_video.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <regex>
#include <string_view>

#include "base/error.h"
#include "base/files.h"
#include "base/image_io.h"
#include "base/os_error.h"
#include "base/program_error.h"
#include "base/subprocess.h"
#include "base/text.h"
#include "engine/phone.h"
#include "video/encoder.h"
#include "video/written_video.h"

namespace video {
namespace {

namespace fs = std::filesystem;

// Start of every join failure message; the clip names or the output path are appended after it.
constexpr const char* JOIN_FAILED = "動画のカードをつなげませんでした: ";
// Reading a file's description is quick; a stuck probe must not hold the build forever.
constexpr std::chrono::seconds PROBE_TIMEOUT{60};

// Every picture is brought to BT.709 limited-range yuv420p by a scale of its own, like the
// rendered frames (the clip's own tags say what it is; the matrix changes when it was another):
// a conversion that the filter graph inserted by itself would use BT.601.
constexpr const char* TO_BT709 = "out_color_matrix=bt709:out_range=tv,format=yuv420p";

// Silent stereo audio at SAMPLE_RATE, used as an extra input when a clip or the main video has no
// audio stream; its length comes from the -t placed before the -i that names it.
std::string silence_source() { return "anullsrc=r=" + std::to_string(SAMPLE_RATE) + ":cl=stereo"; }

// Runs one ffmpeg command to the end. A non-zero exit status, or an output that could not be
// written to its end, is a failure naming `what` (the clips as the user knows them) and
// carrying the end of ffmpeg's error output.
void run_ffmpeg(const std::vector<std::string>& cmd, const std::string& what) {
  // Unlike the probes, no timeout is passed here, so an encode runs until ffmpeg ends.
  const base::RunResult r = base::run_capture(cmd);
  // write_failure is consulted only when the status is 0. Only the last 4000 characters of
  // ffmpeg's output, with invalid UTF-8 replaced, go into the error.
  if (r.status != 0 || write_failure(r.status, r.output))
    throw base::ProgramError(JOIN_FAILED + what,
                             base::last_chars(base::utf8_replace_invalid(r.output), 4000));
}

// Appends args in order; used to build each ffmpeg argument list piece by piece.
void append(std::vector<std::string>& cmd, const std::vector<std::string>& args) {
  cmd.insert(cmd.end(), args.begin(), args.end());
}

// Removes only leading spaces and tabs. ffmpeg indents its report lines, and the probe regexes are
// anchored at the line start, so they need the indent gone.
std::string_view trim_left(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

}  // namespace

// Yields nothing for a card that is off or not of kind Video, even when a path is set. The path
// goes through base::strip, so a path of only blanks also yields nothing.
std::optional<std::string> card_video(const Options& o, bool intro) {
  const bool on = intro ? o.intro.on : o.outro.on;
  const CardKind kind = intro ? o.intro.kind : o.outro.kind;
  if (!on || kind != CardKind::Video) return std::nullopt;
  std::string path = base::strip(intro ? o.intro.image : o.outro.image);
  if (path.empty()) return std::nullopt;
  return path;
}

double card_video_sec(const std::string& path) {
  // Keyed by path and modification time, so a file changed on disk is probed again; entries are
  // never removed.
  struct Cache {
    std::mutex mu;
    std::map<std::pair<std::string, fs::file_time_type>, double> seconds;  // guarded by mu
  };
  static Cache cache;
  std::error_code ec;
  const auto mtime = fs::last_write_time(path, ec);
  // A file whose modification time cannot be read gives 0 and is not cached.
  if (ec) return 0.0;
  const auto key = std::make_pair(path, mtime);
  {
    std::lock_guard<std::mutex> lock(cache.mu);
    if (auto it = cache.seconds.find(key); it != cache.seconds.end()) return it->second;
  }
  // Probed outside the lock; two threads probing the same file store the same value.
  const std::optional<std::string> ffmpeg = find_ffmpeg();
  // When ffmpeg is not found, the 0 is cached as well, for this path and modification time.
  const double seconds = ffmpeg ? detail::probe(*ffmpeg, path).duration : 0.0;
  std::lock_guard<std::mutex> lock(cache.mu);
  cache.seconds[key] = seconds;
  return seconds;
}

void check_card_videos(const Options& o) {
  // The title card is checked first, so when both clips are missing the title card's clip is the
  // one reported.
  for (bool intro : {true, false}) {
    const auto path = card_video(o, intro);
    std::error_code ec;
    // With an error code, fs::exists returns false on error, so a path that cannot be examined is
    // reported as missing.
    if (path && !fs::exists(*path, ec))
      throw base::ProcessingError(std::string(intro ? "冒頭" : "ラスト") +
                                  "カードの動画が見つかりません: " + *path);
  }
}

detail::ProbeResult detail::parse_probe(const std::string& report, const std::string& input) {
  // Every echo of the input argument is erased from a copy of the report, so words such as
  // "Duration:" in a path cannot match. pos is not advanced after an erase, so an occurrence
  // formed by joining the text on both sides is found too.
  std::string text = report;
  if (!input.empty())
    for (size_t pos = text.find(input); pos != std::string::npos; pos = text.find(input, pos))
      text.erase(pos, input.size());

  // Hours, minutes and seconds with an optional fraction: "00:01:02.50" gives 0·3600 + 1·60 + 2.5
  // = 62.5. "Duration: N/A" does not match, which leaves duration 0.
  static const std::regex duration_re(R"(^Duration:[ \t]*(\d+):(\d+):(\d+(?:\.\d+)?))");
  // Matches a stream line such as "Stream #0:1[0x2](jpn): Audio:"; anything but a colon or newline
  // may sit between the stream number and the ": Audio:". Metadata lines like "title : Stream
  // #0:1: Audio:" fail because they do not start with "Stream".
  static const std::regex audio_re(R"(^Stream #\d+:\d+[^:\n]*: Audio:)");
  ProbeResult r;
  bool have_duration = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line(trim_left(std::string_view(text).substr(start, end - start)));
    std::smatch m;
    // Only the first matching Duration line is used.
    if (!have_duration && std::regex_search(line, m, duration_re)) {
      r.duration = std::stod(m[1]) * 3600 + std::stod(m[2]) * 60 + std::stod(m[3]);
      have_duration = true;
    }
    // Any one audio stream line is enough to set has_audio.
    if (std::regex_search(line, audio_re)) r.has_audio = true;
    // When the last line has no newline, end is text.size(), so start moves past the end and the
    // loop stops.
    start = end + 1;
  }
  return r;
}

detail::ProbeResult detail::probe(const std::string& ffmpeg, const std::string& path) {
  const std::string input = ffmpeg_file_arg(path);
  // The exit status is not looked at; only the text ffmpeg printed is parsed, within
  // PROBE_TIMEOUT.
  const base::RunResult r = base::run_capture({ffmpeg, "-hide_banner", "-i", input}, PROBE_TIMEOUT);
  return parse_probe(r.output, input);
}

std::string detail::fit_filter(int w, int h) {
  const std::string W = std::to_string(w), H = std::to_string(h);
  return "scale=" + W + ":" + H + ":force_original_aspect_ratio=decrease:" + TO_BT709 +
         ",pad=" + W + ":" + H + ":(ow-iw)/2:(oh-ih)/2:black,setsar=1";
}

std::vector<std::string> detail::normalize_cmd(const std::string& ffmpeg, const Options& o,
                                               const std::string& clip, const ProbeResult& info,
                                               const std::optional<PhoneFit>& phone,
                                               const std::string& out) {
  const std::string fps = std::to_string(o.fps);
  // Input 0 is always the clip.
  std::vector<std::string> cmd = {ffmpeg, "-y", "-loglevel", "error", "-i", ffmpeg_file_arg(clip)};
  // The phone frame picture is input 1, looped at the job's frame rate so that it lasts as long as
  // the clip.
  if (phone)
    append(cmd, {"-loop", "1", "-framerate", fps, "-i", ffmpeg_file_arg(phone->frame_png)});
  // The silence input, when added, is numbered after the clip and the optional frame picture.
  const int silent_input = phone ? 2 : 1;
  if (!info.has_audio)
    append(cmd, {"-f", "lavfi", "-t", three_decimals(std::max(info.duration, 0.1)), "-i",
                 silence_source()});

  // The clip's picture, fitted and then set to the job's frame rate.
  auto fit = [&](int w, int h) { return "[0:v]" + detail::fit_filter(w, h) + ",fps=" + fps; };
  // With the phone frame, the clip is fitted to the screen size sw×sh and the frame picture is
  // converted to BT.709. The clip is then overlaid on the frame picture at sx,sy; shortest=1 ends
  // the overlay with the clip, because the looped picture never ends.
  const std::string video = phone ? fit(phone->sw, phone->sh) + "[v];[1:v]scale=" + TO_BT709 +
                                        "[f];[f][v]overlay=" + std::to_string(phone->sx) + ":" +
                                        std::to_string(phone->sy) + ":shortest=1,format=yuv420p[vo]"
                                  : fit(o.width, o.height) + ",format=yuv420p[vo]";
  // A clip with sound is resampled to stereo at SAMPLE_RATE; otherwise the silence input passes
  // through unchanged.
  const std::string audio = info.has_audio ? "[0:a]aresample=" + std::to_string(SAMPLE_RATE) +
                                                 ",aformat=channel_layouts=stereo[ao]"
                                           : "[" + std::to_string(silent_input) + ":a]anull[ao]";
  // -t cuts the output to the clip's duration; an unknown duration falls back to a 3600 s limit.
  append(cmd, {"-filter_complex", video + ";" + audio, "-map", "[vo]", "-map", "[ao]", "-t",
               info.duration > 0 ? three_decimals(info.duration) : "3600"});
  // The same H.264 and AAC arguments as the main encode, so the normalised clip matches the main
  // video's form.
  append(cmd, H264_ARGS);
  append(cmd, AAC_ARGS);
  append(cmd, {ffmpeg_file_arg(out)});
  return cmd;
}

std::vector<std::string> detail::join_cmd(const std::string& ffmpeg, const Options& o,
                                          const std::vector<std::string>& parts, size_t main_index,
                                          const ProbeResult& main, const std::string& out) {
  std::vector<std::string> cmd = {ffmpeg, "-y", "-loglevel", "error"};
  // Inputs are numbered in part order, so part k is input k.
  for (const auto& p : parts) append(cmd, {"-i", ffmpeg_file_arg(p)});
  // When the main video has no audio, silence of its length becomes one more input, numbered
  // parts.size().
  if (!main.has_audio)
    append(cmd, {"-f", "lavfi", "-t", three_decimals(main.duration), "-i", silence_source()});

  const std::string fps = std::to_string(o.fps);
  std::string graph, labels;
  for (size_t k = 0; k < parts.size(); ++k) {
    const std::string K = std::to_string(k);
    // The main part takes its audio from that silence input. For example, with three parts and
    // main at 1, a1 reads [3:a] while v1 still reads [1:v]. The other parts are normalised clips,
    // which always carry audio.
    const size_t a = (k == main_index && !main.has_audio) ? parts.size() : k;
    if (k) graph += ";";
    // Every part's audio is resampled to stereo at SAMPLE_RATE and every picture is set to the
    // job's rate, so that all segments given to concat match.
    graph += "[" + std::to_string(a) + ":a]aresample=" + std::to_string(SAMPLE_RATE) +
             ",aformat=channel_layouts=stereo[a" + K + "];[" + K + ":v]fps=" + fps + "[v" + K + "]";
    labels += "[v" + K + "][a" + K + "]";
  }
  // The labels go in order v0 a0 v1 a1…, giving concat its segments as picture and sound pairs.
  graph += ";" + labels + "concat=n=" + std::to_string(parts.size()) + ":v=1:a=1[v][a]";
  append(cmd, {"-filter_complex", graph, "-map", "[v]", "-map", "[a]"});
  append(cmd, H264_ARGS);
  append(cmd, AAC_ARGS);
  // +faststart places the index at the file's start.
  append(cmd, {"-movflags", "+faststart", ffmpeg_file_arg(out)});
  return cmd;
}

void attach_card_videos(const std::string& ffmpeg, const Options& o,
                        const std::function<void(const std::string&)>& tell) {
  const auto intro = card_video(o, true);
  const auto outro = card_video(o, false);
  // Returns before the message, the checks and any ffmpeg run when neither card is a video.
  if (!intro && !outro) return;
  // Missing clips fail here, before any ffmpeg run.
  check_card_videos(o);
  if (tell) tell("動画のカードをつないでいます…");

  // Every temporary file below is a scoped object: removed however this function ends.
  std::optional<base::TempFile> frame_png;
  std::optional<detail::PhoneFit> fit;
  if (o.phone_frame) {
    // The layout's base picture is written out as the overlay picture, and the clip is fitted to
    // its screen sw×sh at sx,sy.
    const auto lay = engine::phone_layout(o.width, o.height, o.phone_outside);
    frame_png.emplace(".png");
    base::write_image(frame_png->path(), lay->base);
    fit = detail::PhoneFit{lay->sw, lay->sh, lay->sx, lay->sy, frame_png->path().string()};
  }

  // The main video is probed before anything is joined; when it has no sound, its duration sets
  // the length of the silence.
  const detail::ProbeResult main = detail::probe(ffmpeg, o.out_path);
  std::vector<base::TempFile> normalised;
  std::vector<std::string> parts;
  // Each clip is probed and normalised into its own temporary mp4. Its path is added to parts only
  // after ffmpeg succeeds, and the TempFile is moved into normalised so that the file stays until
  // the join is done.
  auto normalise = [&](const std::string& clip) {
    base::TempFile out(".mp4");
    run_ffmpeg(detail::normalize_cmd(ffmpeg, o, clip, detail::probe(ffmpeg, clip), fit,
                                     out.path().string()),
               clip);
    parts.push_back(out.path().string());
    normalised.push_back(std::move(out));
  };
  if (intro) normalise(*intro);
  // main_index is 0 without a title clip and 1 with one, so parts is always ordered title, main,
  // closing.
  const size_t main_index = parts.size();
  parts.push_back(o.out_path);
  if (outro) normalise(*outro);

  // The joined video is written beside the output, so that it can replace it in one step.
  const fs::path out_path(o.out_path);
  fs::path dir = out_path.parent_path();
  if (dir.empty()) dir = ".";
  // The hidden name starts with "." plus the output's file name plus "."; an empty parent folder
  // means the current folder.
  base::TempFile joined(".mp4", dir, "." + out_path.filename().string() + ".");
  // The clip names for a failure message, joined with an ideographic comma when both cards are
  // videos.
  const std::string clips = intro && outro ? *intro + "、" + *outro : intro ? *intro : *outro;
  run_ffmpeg(detail::join_cmd(ffmpeg, o, parts, main_index, main, joined.path().string()), clips);
  base::apply_default_permissions(joined.path());
  std::error_code ec;
  // rename replaces out_path in one step; on error, joined still holds the file at its temporary
  // path.
  fs::rename(joined.path(), out_path, ec);
  if (ec)
    throw base::ProcessingError(base::with_os_reason(JOIN_FAILED + out_path.string(), ec.value()));
  // Once the file has been renamed, it is taken out of the TempFile's care.
  joined.release();
}

cv::Mat card_video_frame(const std::string& ffmpeg, const Options& o, const std::string& clip,
                         double seconds) {
  // The job's size rounded down to even, for example 181×321 becomes 180×320.
  const int W = o.width - o.width % 2, H = o.height - o.height % 2;
  std::shared_ptr<const engine::PhoneLayout> phone;
  if (o.phone_frame) phone = engine::phone_layout(W, H, o.phone_outside);
  // The fit target is the phone screen when the frame is on, and the whole even-sized picture
  // otherwise.
  const int w = phone ? phone->sw : W, h = phone ? phone->sh : H;
  char at[32];
  // The seek time is printed with six decimals; negative seconds become 0.
  std::snprintf(at, sizeof at, "%.6f", std::max(seconds, 0.0));
  // The clip's picture as the normalising run makes it (fitted, BT.709 yuv420p), read back as
  // RGB the way a player shows it.
  const base::TempFile raw(".rgb");
  // -ss placed before -i seeks in the input. fit_filter and then a scale that reads BT.709 limited
  // range into RGB repeat how the normalised clip is fitted and how it is shown.
  const base::RunResult r = base::run_capture(
      {ffmpeg, "-y", "-nostdin", "-loglevel", "error", "-ss", at, "-i", ffmpeg_file_arg(clip),
       "-vf", detail::fit_filter(w, h) + ",scale=in_color_matrix=bt709:in_range=tv,format=rgb24",
       "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24",
       ffmpeg_file_arg(raw.path().string())},
      PROBE_TIMEOUT);
  std::string bytes;
  try {
    // At most w·h·3 bytes are read. A failed run, or a read that throws UserError, leaves bytes
    // empty.
    bytes = r.status == 0 ? base::read_file(raw.path(), uint64_t(w) * h * 3) : std::string();
  } catch (const base::UserError&) {
  }
  // Any size other than exactly one frame fails, naming the time, the clip and the end of ffmpeg's
  // output; for example, a seek past the clip's end gives no bytes.
  if (bytes.size() != size_t(w) * h * 3) {
    std::string why = base::last_chars(base::utf8_replace_invalid(r.output), 300);
    throw base::ProcessingError("カードの動画の " + detail::three_decimals(seconds) +
                                " 秒のコマを取り出せません: " + clip +
                                (why.empty() ? "" : "\n" + why));
  }
  cv::Mat rgb(h, w, CV_8UC3);
  std::memcpy(rgb.data, bytes.data(), bytes.size());
  // With the phone frame, the screen-sized picture is wrapped into the phone layout; otherwise the
  // fitted RGB picture is returned.
  return phone ? engine::phone_wrap(rgb, *phone) : rgb;
}

}  // namespace video
