#include "video/loudness.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <sstream>

#include "base/error.h"
#include "base/files.h"
#include "base/program_error.h"
#include "base/subprocess.h"
#include "base/text.h"
#include "video/encoder.h"
#include "video/written_video.h"

namespace video {

namespace fs = std::filesystem;

namespace {

// ebur128 gates everything under -70 LUFS out: such a track is silence.
inline constexpr double SILENCE_LUFS = -70.0;
// A gain this small is not worth a re-encoding of the sound.
inline constexpr double LEAST_GAIN_DB = 0.05;
// The AAC encoder may put the true peak a little above the one of its input.
inline constexpr double CODEC_MARGIN_DB = 0.3;

// What ffmpeg said, for the log.
std::string said(const base::RunResult& r) {
  return base::last_chars(base::utf8_replace_invalid(r.output), 4000);
}

// The value after `key` on the first line from `from` on that holds it.
std::optional<double> value_after(const std::string& text, size_t from, const std::string& key) {
  const size_t at = text.find(key, from);
  if (at == std::string::npos) return std::nullopt;
  std::istringstream in(text.substr(at + key.size(), 32));
  std::string word;
  in >> word;
  if (word == "-inf") return -std::numeric_limits<double>::infinity();
  try {
    size_t used = 0;
    const double v = std::stod(word, &used);
    if (used != word.size() || !std::isfinite(v)) return std::nullopt;
    return v;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// "−14.1": one decimal, the minus sign as the typeset one.
std::string figure(double v) {
  if (std::isinf(v)) return v < 0 ? "−∞" : "∞";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", std::abs(v));
  const bool negative = v < 0 && std::string(buf) != "0.0";
  return (negative ? "−" : "") + std::string(buf);
}

}  // namespace

namespace detail {

std::optional<Loudness> parse_ebur128(const std::string& report) {
  const size_t summary = report.rfind("Summary:");
  if (summary == std::string::npos) return std::nullopt;
  const auto integrated = value_after(report, summary, "I:");
  const size_t peak_part = report.find("True peak:", summary);
  if (!integrated || peak_part == std::string::npos) return std::nullopt;
  const auto peak = value_after(report, peak_part, "Peak:");
  if (!peak) return std::nullopt;
  return Loudness{*integrated, *peak};
}

}  // namespace detail

std::optional<Loudness> measure_loudness(const std::string& ffmpeg, const std::string& path,
                                         const std::string& name) {
  const base::RunResult r =
      base::run_capture({ffmpeg, "-hide_banner", "-nostats", "-i", ffmpeg_file_arg(path), "-map",
                         "0:a:0", "-af", "ebur128=peak=true", "-f", "null", "-"});
  const std::optional<Loudness> m = r.status == 0 ? detail::parse_ebur128(r.output) : std::nullopt;
  if (!m) throw base::ProgramError("音量を測れませんでした: " + name, said(r));
  if (m->integrated <= SILENCE_LUFS) return std::nullopt;
  return m;
}

double loudness_gain(const Loudness& m, double target) {
  if (m.integrated <= SILENCE_LUFS) return 0;
  const double gain = target - m.integrated;
  if (!std::isfinite(m.true_peak)) return gain;
  return std::min(gain, PEAK_CEILING - CODEC_MARGIN_DB - m.true_peak);
}

void apply_gain(const std::string& ffmpeg, const std::string& path, double gain_db,
                const std::string& name) {
  if (std::abs(gain_db) < LEAST_GAIN_DB) return;
  const fs::path target(path);
  fs::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  base::TempFile out(".mp4", dir, "." + target.filename().string() + ".");
  char gain[32];
  std::snprintf(gain, sizeof gain, "volume=%.2fdB", gain_db);
  std::vector<std::string> cmd = {
      ffmpeg, "-hide_banner", "-nostats", "-y",  "-i", ffmpeg_file_arg(path), "-map",
      "0",    "-c:v",         "copy",     "-af", gain};
  cmd.insert(cmd.end(), AAC_ARGS.begin(), AAC_ARGS.end());
  cmd.insert(cmd.end(), {"-movflags", "+faststart", ffmpeg_file_arg(out.path().string())});
  const base::RunResult r = base::run_capture(cmd);
  const std::string failed = "音量をそろえられませんでした: " + name;
  // ffmpeg may exit 0 although the end of the file could not be written.
  if (const int full = write_failure(r.status, r.output))
    throw base::ProgramError(cannot_save(dir, full), said(r));
  if (r.status != 0) throw base::ProgramError(failed, said(r));
  base::apply_default_permissions(out.path());
  std::error_code ec;
  fs::rename(out.path(), target, ec);
  if (ec) throw base::ProcessingError(failed + "（" + ec.message() + "）");
  out.release();
}

std::string loudness_text(const Loudness& m) {
  return "音量: " + figure(m.integrated) + " LUFS・ピーク " + figure(m.true_peak) + " dBTP";
}

std::string loudness_miss_text(LoudnessMiss miss, double target) {
  const std::string goal = "目標の " + figure(target) + " LUFS";
  switch (miss) {
    case LoudnessMiss::None:
      break;
    case LoudnessMiss::PeakLimited:
      return "ピークを " + figure(PEAK_CEILING) + " dBTP 以下に保つため、" + goal +
             " まで上げられません";
    case LoudnessMiss::Silent:
      return "音声が無音のため、" + goal + " にそろえられません";
    case LoudnessMiss::NoSound:
      return "動画に音声がないため、" + goal + " にそろえられません";
  }
  return {};
}

std::string loudness_line(const std::optional<Loudness>& m, std::optional<double> target,
                          LoudnessMiss miss) {
  const std::string why = target ? loudness_miss_text(miss, *target) : std::string();
  if (!m) return why.empty() ? std::string() : "音量: " + why;
  return loudness_text(*m) + (why.empty() ? std::string() : "（" + why + "）");
}

}  // namespace video
