// Stills of a 1080×1920 job: the memory a list of moments takes (each picture is written as
// soon as it is drawn, so the peak stays that of one picture however long the list), and a
// moment named many times drawn once.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <opencv2/imgproc.hpp>
#include <string>

#include "base/files.h"
#include "base/image_io.h"
#include "video/job_check.h"
#include "video/sources.h"
#include "video/still.h"

namespace {

namespace fs = std::filesystem;

// The peak resident memory of the process since the last reset (VmHWM), in MB.
double peak_mb() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

// Starts a new peak: the kernel sets VmHWM back to the present resident size.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Job {
  base::TempDir dir{"vemidrak_still_bench_"};
  video::PageList pages;
  video::Options o;
  video::Timing t;
  Job() {
    for (int i = 1; i <= 12; ++i) {
      cv::Mat page(2000, 1400, CV_8UC3, cv::Scalar::all(255));
      cv::circle(page, {700, 1000}, 100 + 40 * i, cv::Scalar(20 * i, 80, 200), cv::FILLED);
      char name[32];
      std::snprintf(name, sizeof name, "P%03d.jpg", i);
      base::write_image(dir.path() / name, page);
    }
    pages = video::list_pages(dir.path().string());
    o.seed = 1;
    o.sec_per_page = 3;
    t = *video::check_job(pages, o, video::CheckDepth::Plan).timing;
  }
};

Job& job() {
  static Job j;
  return j;
}

// `state.range(0)` distinct moments spread over the video's 36 s, each to its own file.
void BM_StillList(benchmark::State& state) {
  Job& j = job();
  const int n = static_cast<int>(state.range(0));
  std::vector<double> moments;
  for (int i = 0; i < n; ++i) moments.push_back(36.0 * i / n);
  const base::TempDir out("vemidrak_still_bench_out_");
  const auto files = video::still_files((out.path() / "f.png").string(), moments, true);
  double peak = 0;
  for (auto _ : state) {
    reset_peak();
    video::write_stills(j.pages, j.o, j.t, files, {});
    peak = std::max(peak, peak_mb());
  }
  state.counters["stills"] = n;
  state.counters["peak_MB"] = peak;
}
BENCHMARK(BM_StillList)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);

// One moment named `state.range(0)` times: one picture drawn, one file.
void BM_RepeatedMoment(benchmark::State& state) {
  Job& j = job();
  const std::vector<double> moments(static_cast<size_t>(state.range(0)), 7.5);
  const base::TempDir out("vemidrak_still_bench_out_");
  const auto files = video::still_files((out.path() / "f.png").string(), moments, true);
  int written = 0;
  for (auto _ : state) video::write_stills(j.pages, j.o, j.t, files, [&](auto&) { ++written; });
  state.counters["files_per_run"] = static_cast<double>(written) / state.iterations();
}
BENCHMARK(BM_RepeatedMoment)->Arg(1)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
