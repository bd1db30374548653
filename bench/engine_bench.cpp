// Frame engine timings on 1080×1920 frames with two 1000×1400 pages (the example chapter's
// first two pages when present). Runs on one thread unless VEMIDRAK_THREADS says otherwise.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "base/image_io.h"
#include "engine/flip_frame.h"
#include "engine/page.h"

namespace {

constexpr int W = 1080, H = 1920;

// A manga-like stand-in page: white paper, framed panels, screentone, figures and text lines.
cv::Mat synthetic_page(int seed) {
  cv::Mat page(1400, 1000, CV_8UC3, cv::Scalar::all(255));
  cv::RNG rng(seed);
  for (int i = 0; i < 5; ++i) {
    const cv::Rect panel(40 + (i % 2) * 470, 40 + (i / 2) * 440, 450, 420);
    for (int y = panel.y; y < panel.y + panel.height; y += 6)
      for (int x = panel.x + (y / 6 % 2) * 3; x < panel.x + panel.width; x += 6)
        cv::circle(page, {x, y}, 1, cv::Scalar::all(150), cv::FILLED);
    cv::circle(page, {panel.x + rng.uniform(100, 350), panel.y + 200}, 90, cv::Scalar::all(250),
               cv::FILLED);
    cv::rectangle(page, panel, cv::Scalar::all(0), 5);
    for (int l = 0; l < 4; ++l)
      cv::line(page, {panel.x + 30 + 20 * l, panel.y + 30}, {panel.x + 30 + 20 * l, panel.y + 150},
               cv::Scalar::all(20), 3);
  }
  return page;
}

cv::Mat example_page(int n) {
  const std::filesystem::path p = std::filesystem::path(VEMIDRAK_SOURCE_DIR) / "examples" /
                                  "chapter1" / (n == 1 ? "P001.jpg" : "P002.jpg");
  if (std::filesystem::exists(p)) return base::read_image(p);
  return synthetic_page(n);
}

const engine::Page& page(int n) {
  static const engine::Page a =
      engine::prepare_page(example_page(1), W, H, engine::Background::Blur);
  static const engine::Page b =
      engine::prepare_page(example_page(2), W, H, engine::Background::Blur);
  return n == 1 ? a : b;
}

// A typical turn's deviations (angle and tilt away from zero, as drawn at strength 1).
engine::FlipParams params() {
  engine::FlipParams p;
  p.lift = 0.13, p.tilt = 0.02, p.angle = 0.07;
  return p;
}

void BM_PreparePage(benchmark::State& state) {
  const cv::Mat img = example_page(1);
  for (auto _ : state)
    benchmark::DoNotOptimize(engine::prepare_page(img, W, H, engine::Background::Blur));
}
BENCHMARK(BM_PreparePage)->Unit(benchmark::kMillisecond);

void BM_ZoomCanvas(benchmark::State& state) {
  const engine::Page& a = page(1);
  for (auto _ : state) benchmark::DoNotOptimize(engine::zoom_page(a, 1.04).canvas());
}
BENCHMARK(BM_ZoomCanvas)->Unit(benchmark::kMillisecond);

// A held frame as the build draws it: zoomed straight into a frame buffer that is reused.
void BM_ZoomCanvasInto(benchmark::State& state) {
  const engine::Page& a = page(1);
  cv::Mat frame;
  for (auto _ : state) {
    engine::zoom_canvas(a, 1.04, frame);
    benchmark::DoNotOptimize(frame.data);
  }
}
BENCHMARK(BM_ZoomCanvasInto)->Unit(benchmark::kMillisecond);

void BM_DoorFrame(benchmark::State& state) {
  const double t = state.range(0) / 10.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(engine::render_flip(page(1), page(2), t, engine::Direction::Rtl,
                                                 params(), engine::TurnStyle::Door));
  }
}
BENCHMARK(BM_DoorFrame)->DenseRange(1, 9, 2)->Unit(benchmark::kMillisecond);

void BM_CurlFrame(benchmark::State& state) {
  const double t = state.range(0) / 10.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(engine::render_flip(page(1), page(2), t, engine::Direction::Rtl,
                                                 params(), engine::TurnStyle::Curl));
  }
}
BENCHMARK(BM_CurlFrame)->DenseRange(1, 9, 2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const char* threads = std::getenv("VEMIDRAK_THREADS");
  cv::setNumThreads(threads ? std::atoi(threads) : 1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
