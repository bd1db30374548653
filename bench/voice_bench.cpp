// Memory and time of rendering the narration track of a one-hour narration in segments form.
//
// The narration is a one-hour sine made by ffmpeg's lavfi generator (mono WAV, 44100 Hz); the
// plan takes 360 stretches of 9.5 s with 0.5 s of silence between them, like a long narrated
// chapter with title pages. Reported counters:
//   peak_rss_growth_MB — the process's peak resident size during the render minus its peak
//                        before it (target: at most 64 MB);
//   baseline_MB        — the peak before the render;
//   audio_hours        — length of the narration rendered.
// Run: build/bench/voice_bench (needs ffmpeg and about 650 MB of free temporary space).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>

#include "base/files.h"
#include "base/subprocess.h"
#include "video/encoder.h"
#include "video/narration.h"
#include "video/voice_track.h"

namespace {

namespace fs = std::filesystem;

constexpr double HOUR = 3600.0;

double peak_rss_mb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

void BM_VoiceTrackOneHourSegments(benchmark::State& state) {
  const auto ffmpeg = video::find_ffmpeg();
  if (!ffmpeg) {
    state.SkipWithError("ffmpeg not found");
    return;
  }
  base::TempDir dir;
  const fs::path narration = dir.path() / "hour.wav";
  const base::RunResult made =
      base::run_capture({*ffmpeg, "-y", "-v", "error", "-f", "lavfi", "-i",
                         "sine=frequency=220:sample_rate=44100:duration=" + std::to_string(HOUR),
                         "-ac", "1", narration.string()});
  if (made.status != 0) {
    state.SkipWithError(("ffmpeg could not make the narration: " + made.output).c_str());
    return;
  }

  video::NarrationPlan plan;
  plan.audio = narration.string();
  for (double t = 0.0; t + 10.0 <= HOUR; t += 10.0) {
    plan.segments.push_back({t, 9.5, t});
    plan.pages.push_back({static_cast<int>(t / 10) + 1, t, t + 9.5, t + 10.0, 0.0});
  }
  plan.duration = HOUR;

  const fs::path out = dir.path() / "track.wav";
  const double before = peak_rss_mb();
  for (auto _ : state) video::render_voice_wav(*ffmpeg, plan, out.string());
  state.counters["peak_rss_growth_MB"] = peak_rss_mb() - before;
  state.counters["baseline_MB"] = before;
  state.counters["audio_hours"] = HOUR / 3600.0;
  state.counters["track_MB"] = static_cast<double>(fs::file_size(out)) / (1024.0 * 1024.0);
}
BENCHMARK(BM_VoiceTrackOneHourSegments)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
