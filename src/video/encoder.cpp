#include "video/encoder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "base/numeric.h"
#include "base/resources.h"
#include "base/subprocess.h"

namespace video {

namespace fs = std::filesystem;

namespace detail {

bool runs(const std::string& path) {
  base::RunResult r = base::run_capture({path, "-version"}, std::chrono::seconds(8));
  return r.started && !r.timed_out && r.status == 0;
}

std::string short_decimal(double v) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);  // shortest round-trip form
  std::string s(buf, res.ptr);
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

std::string three_decimals(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

}  // namespace detail

namespace {

bool is_executable_file(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::string> find_ffmpeg() {
  if (base::is_packaged()) {
    std::vector<fs::path> shipped;
    if (auto res = base::resource_dir()) shipped.push_back(*res / "ffmpeg");
    shipped.push_back(base::executable_dir() / "ffmpeg");
    for (const auto& p : shipped)
      if (is_executable_file(p) && detail::runs(p.string())) return p.string();
  }
  const char* path = std::getenv("PATH");
  return detail::find_ffmpeg_from(path ? path : "", FFMPEG_CANDIDATES);
}

std::optional<std::string> detail::find_ffmpeg_from(const std::string& search_path,
                                                    const std::vector<std::string>& candidates) {
  if (std::string p = base::which("ffmpeg", search_path); !p.empty()) return p;
  for (const auto& c : candidates)
    if (fs::exists(c)) return c;
  return std::nullopt;
}

std::string ffmpeg_file_arg(const std::string& path) {
  std::error_code ec;
  fs::path abs = fs::absolute(path, ec);
  return "file:" + (ec ? path : abs.lexically_normal().string());
}

namespace {

/// The sound inputs and the mixing graph of a job: music (looped, faded out), the sound-effect
/// track and the narration, mixed (the music ducked under the narration) into one stereo track
/// labelled [a]. Inputs are numbered from `first_input`; `graph` is empty without any sound.
struct AudioGraph {
  std::vector<std::string> inputs;
  std::string graph;
};

AudioGraph audio_graph(const Options& o, double total_sec,
                       const std::optional<std::string>& sfx_wav,
                       const std::optional<VoiceInput>& voice, int first_input) {
  using detail::three_decimals;
  AudioGraph g;
  std::vector<std::string>& cmd = g.inputs;
  std::vector<std::string> chains;
  int input = first_input - 1;
  std::optional<size_t> voice_chain;

  if (!o.bgm.empty()) {
    ++input;
    cmd.insert(cmd.end(), {"-stream_loop", "-1", "-i", ffmpeg_file_arg(o.bgm)});
    // Each pass of the loop restarts the file's own timestamps, which for a compressed sound
    // shorter than its codec's padding leave gaps; the samples are timed by their count.
    std::string chain = "[" + std::to_string(input) +
                        ":a]asetpts=N/SR/TB,volume=" + detail::short_decimal(o.bgm_volume);
    const double fade = std::clamp(o.fade_out, 0.0, std::max(0.0, total_sec));
    if (fade > 0) {
      const double start = std::max(0.0, total_sec - fade);
      chain += ",afade=t=out:st=" + three_decimals(start) + ":d=" + three_decimals(fade);
    }
    chains.push_back(chain);
  }
  if (sfx_wav) {
    ++input;
    cmd.insert(cmd.end(), {"-i", ffmpeg_file_arg(*sfx_wav)});
    chains.push_back("[" + std::to_string(input) + ":a]anull");
  }
  if (voice) {
    ++input;
    if (voice->trim)
      cmd.insert(cmd.end(), {"-ss", three_decimals(voice->trim->first), "-t",
                             three_decimals(voice->trim->second)});
    cmd.insert(cmd.end(), {"-i", ffmpeg_file_arg(voice->path)});
    const std::string ms = std::to_string(base::iround(voice->offset * 1000.0));
    voice_chain = chains.size();
    chains.push_back("[" + std::to_string(input) + ":a]aformat=channel_layouts=stereo,adelay=" +
                     ms + "|" + ms + ",volume=" + detail::short_decimal(o.voice_volume));
  }
  if (chains.empty()) return g;

  std::vector<std::string> parts;
  for (size_t k = 0; k < chains.size(); ++k)
    parts.push_back(chains[k] + "[s" + std::to_string(k) + "]");
  std::optional<std::string> ratio;
  if (o.duck == DuckLevel::Weak) ratio = "1.6";
  if (o.duck == DuckLevel::Mid) ratio = "2.5";
  if (o.duck == DuckLevel::Strong) ratio = "4";
  // One stereo track at one rate whatever the inputs (a 7.1 or an 8 kHz mono music file).
  const std::string out_format = ",aresample=" + std::to_string(SAMPLE_RATE) +
                                 ",aformat=sample_rates=" + std::to_string(SAMPLE_RATE) +
                                 ":channel_layouts=stereo[a]";
  const std::string tail = "volume=0.88,alimiter=limit=0.95:level=0" + out_format;
  auto label = [](size_t k) { return "[s" + std::to_string(k) + "]"; };
  if (voice_chain && chains.size() >= 2 && ratio) {
    std::string others;
    size_t n = 0;
    for (size_t k = 0; k < chains.size(); ++k)
      if (k != *voice_chain) others += label(k), ++n;
    parts.push_back(n >= 2 ? others + "amix=inputs=" + std::to_string(n) +
                                 ":duration=longest:normalize=0[bg]"
                           : others + "anull[bg]");
    parts.push_back(label(*voice_chain) + "asplit=2[vm][vs0]");
    parts.push_back("[vs0]apad[vs]");
    parts.push_back("[bg][vs]sidechaincompress=threshold=0.03:ratio=" + *ratio +
                    ":attack=20:release=500:makeup=1[bgd]");
    parts.push_back("[bgd][vm]amix=inputs=2:duration=longest:normalize=0," + tail);
  } else if (chains.size() >= 2) {
    std::string all;
    for (size_t k = 0; k < chains.size(); ++k) all += label(k);
    parts.push_back(all + "amix=inputs=" + std::to_string(chains.size()) +
                    ":duration=longest:normalize=0," + tail);
  } else {
    parts.push_back("[s0]alimiter=limit=0.95:level=0" + out_format);
  }
  for (size_t i = 0; i < parts.size(); ++i) g.graph += (i ? ";" : "") + parts[i];
  return g;
}

}  // namespace

std::vector<std::string> ffmpeg_cmd(const std::string& ffmpeg, const Options& o, double total_sec,
                                    const std::optional<std::string>& sfx_wav,
                                    const std::optional<VoiceInput>& voice) {
  std::vector<std::string> cmd = {
      ffmpeg,      "-y",
      "-loglevel", "error",
      "-f",        "rawvideo",
      "-pix_fmt",  "yuv420p",
      "-s",        std::to_string(o.width) + "x" + std::to_string(o.height),
      "-r",        std::to_string(o.fps),
      "-i",        "-"};
  const AudioGraph audio = audio_graph(o, total_sec, sfx_wav, voice, 1);
  cmd.insert(cmd.end(), audio.inputs.begin(), audio.inputs.end());
  cmd.insert(cmd.end(), {"-map", "0:v"});
  if (!audio.graph.empty()) {
    cmd.insert(cmd.end(), {"-filter_complex", audio.graph, "-map", "[a]"});
    cmd.insert(cmd.end(), AAC_ARGS.begin(), AAC_ARGS.end());
    cmd.insert(cmd.end(), {"-t", detail::three_decimals(total_sec)});
  } else {
    cmd.push_back("-an");
  }
  cmd.insert(cmd.end(), H264_ARGS.begin(), H264_ARGS.end());
  cmd.insert(cmd.end(), {"-movflags", "+faststart", ffmpeg_file_arg(o.out_path)});
  return cmd;
}

std::optional<std::vector<std::string>> sound_track_cmd(const std::string& ffmpeg, const Options& o,
                                                        double total_sec,
                                                        const std::optional<std::string>& sfx_wav,
                                                        const std::optional<VoiceInput>& voice,
                                                        const std::string& out_wav) {
  const AudioGraph audio = audio_graph(o, total_sec, sfx_wav, voice, 0);
  if (audio.graph.empty()) return std::nullopt;
  std::vector<std::string> cmd = {ffmpeg, "-y", "-loglevel", "error"};
  cmd.insert(cmd.end(), audio.inputs.begin(), audio.inputs.end());
  cmd.insert(cmd.end(), {"-filter_complex", audio.graph, "-map", "[a]", "-c:a", "pcm_s16le", "-t",
                         detail::three_decimals(total_sec), ffmpeg_file_arg(out_wav)});
  return cmd;
}

FrameSink::FrameSink(base::Subprocess& encoder, cv::Size frame, int ahead)
    : encoder_(encoder),
      size_(frame.width, frame.height * 3 / 2),
      frame_bytes_(static_cast<size_t>(size_.area())),
      capacity_(encoder.input_capacity()),
      by_reference_(capacity_ > 0 && frame_bytes_ >= capacity_),
      rotation_(static_cast<size_t>(std::max(ahead, 1)) + 1) {}

cv::Mat FrameSink::take() {
  std::unique_lock<std::mutex> lock(mu_);
  returned_.wait(lock, [&] { return stopped_ || !free_.empty() || buffers_.size() < rotation_; });
  if (stopped_) return {};
  if (free_.empty()) {
    buffers_.emplace_back(size_, CV_8UC1);
    return buffers_.back();
  }
  const uint8_t* data = free_.back();
  free_.pop_back();
  const auto it = std::find_if(buffers_.begin(), buffers_.end(),
                               [&](const cv::Mat& b) { return b.data == data; });
  return *it;
}

bool FrameSink::send(const cv::Mat& frame, int repeat) {
  bool ours;
  {
    std::lock_guard<std::mutex> lock(mu_);
    ours = std::any_of(buffers_.begin(), buffers_.end(),
                       [&](const cv::Mat& b) { return b.data == frame.data; }) &&
           frame.isContinuous() && frame.size() == size_ && frame.type() == CV_8UC1;
  }
  const bool splice = ours && by_reference_;
  const cv::Mat bytes = frame.isContinuous() ? frame : frame.clone();
  const size_t n = bytes.total() * bytes.elemSize();
  bool ok = true;
  for (int r = 0; r < repeat && ok; ++r)
    ok = splice ? encoder_.splice(bytes.data, n) : encoder_.write(bytes.data, n);

  std::lock_guard<std::mutex> lock(mu_);
  // Once a whole pipe's worth has gone in after the buffer spliced before, the pipe holds none
  // of that buffer any more.
  if (in_pipe_ && in_pipe_ != frame.data &&
      n * static_cast<size_t>(std::max(repeat, 0)) >= capacity_) {
    free_.push_back(in_pipe_);
    in_pipe_ = nullptr;
  }
  if (splice && repeat > 0) {
    in_pipe_ = frame.data;
  } else if (ours && in_pipe_ != frame.data) {
    free_.push_back(frame.data);
  }
  returned_.notify_one();
  return ok;
}

void FrameSink::stop() {
  std::lock_guard<std::mutex> lock(mu_);
  stopped_ = true;
  returned_.notify_all();
}

}  // namespace video
