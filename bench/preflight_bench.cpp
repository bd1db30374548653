// The page check that runs before the encoder starts: 300 JPEG pages of 1400×2000 (a typical
// scan of a manga page), checked at 1/8 scale on every processor, against decoding each page
// whole on one thread (what the render itself costs per page, before any drawing).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "base/files.h"
#include "base/image_io.h"
#include "video/preflight.h"
#include "video/sources.h"

namespace {

namespace fs = std::filesystem;

constexpr int PAGES = 300;

// Framed panels over screentone and noise, so that each file is a realistic 0.5–1 MB JPEG.
cv::Mat page(int seed) {
  cv::Mat img(2000, 1400, CV_8UC3, cv::Scalar::all(255));
  cv::RNG rng(seed);
  for (int y = 0; y < img.rows; y += 5)
    for (int x = (y / 5 % 2) * 2; x < img.cols; x += 5)
      cv::circle(img, {x, y}, 1, cv::Scalar::all(160), cv::FILLED);
  for (int i = 0; i < 6; ++i) {
    const cv::Rect panel(60 + (i % 2) * 660, 60 + (i / 2) * 640, 620, 600);
    cv::circle(img, {panel.x + rng.uniform(150, 450), panel.y + 300}, 160, cv::Scalar::all(250),
               cv::FILLED);
    cv::rectangle(img, panel, cv::Scalar::all(0), 6);
  }
  cv::Mat noise(img.size(), CV_8UC3);
  rng.fill(noise, cv::RNG::NORMAL, 0, 12);
  cv::add(img, noise, img);
  return img;
}

const std::vector<std::string>& files() {
  static base::TempDir dir("vemidrak_preflight_bench_");
  static std::vector<std::string> list = [] {
    const std::string one = base::encode_jpeg(page(1), 92);
    const std::string two = base::encode_jpeg(page(2), 92);
    for (int i = 1; i <= PAGES; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "P%03d.jpg", i);
      base::write_file_atomic(dir.path() / name, i % 2 ? one : two);
    }
    return video::image_files_of(video::list_pages(dir.path().string()));
  }();
  return list;
}

void BM_CheckPages300(benchmark::State& state) {
  const auto& f = files();
  for (auto _ : state) video::check_page_files(f);
  state.counters["pages"] = static_cast<double>(f.size());
  double bytes = 0;
  for (const auto& p : f) bytes += static_cast<double>(fs::file_size(p));
  state.counters["MB"] = bytes / 1e6;
}
BENCHMARK(BM_CheckPages300)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_DecodeWhole300OneThread(benchmark::State& state) {
  const auto& f = files();
  for (auto _ : state)
    for (const auto& p : f) benchmark::DoNotOptimize(base::read_image(p));
}
BENCHMARK(BM_DecodeWhole300OneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
