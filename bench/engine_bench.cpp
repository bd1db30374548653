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
#include "engine/yuv.h"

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

// A turn frame as the build draws it: into a frame buffer that is reused.
void BM_CurlFrameInto(benchmark::State& state) {
  const double t = state.range(0) / 10.0;
  cv::Mat frame;
  for (auto _ : state) {
    engine::render_flip(page(1), page(2), t, engine::Direction::Rtl, params(),
                        engine::TurnStyle::Curl, frame);
    benchmark::DoNotOptimize(frame.data);
  }
}
BENCHMARK(BM_CurlFrameInto)->Arg(5)->Unit(benchmark::kMillisecond);

// A finished frame to the encoder's yuv420p, with each kernel.
void BM_Yuv420(benchmark::State& state) {
  const auto kernel = static_cast<engine::detail::YuvKernel>(state.range(0));
  if (kernel == engine::detail::YuvKernel::Avx2 && !engine::detail::yuv_avx2_available()) {
    state.SkipWithError("no AVX2 here");
    return;
  }
  const cv::Mat rgb = engine::zoom_page(page(1), 1.04).canvas();
  cv::Mat yuv;
  for (auto _ : state) {
    engine::detail::rgb_to_yuv420(rgb, yuv, kernel);
    benchmark::DoNotOptimize(yuv.data);
  }
}
BENCHMARK(BM_Yuv420)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Frames as the build sends them to the encoder: drawn a band of rows at a time, each band
// converted to yuv420p while it is in cache. Held (pushed in) and curl frames; the argument is
// the band's height.
template <class DrawRows>
void yuv_in_bands(benchmark::State& state, DrawRows&& draw_rows) {
  const int band = static_cast<int>(state.range(0));
  cv::Mat yuv(H * 3 / 2, W, CV_8UC1), rows(band, W, CV_8UC3);
  for (auto _ : state) {
    for (int y0 = 0; y0 < H; y0 += band) {
      cv::Mat r = rows.rowRange(0, std::min(band, H - y0));
      draw_rows(y0, r);
      engine::rgb_rows_to_yuv420(r, y0, {W, H}, yuv);
    }
    benchmark::DoNotOptimize(yuv.data);
  }
}
void BM_HeldYuv(benchmark::State& state) {
  yuv_in_bands(state, [](int y0, cv::Mat& r) {
    engine::zoom_canvas_rows(page(1), 1.04, {0, 0, W, H}, y0, r);
  });
}
BENCHMARK(BM_HeldYuv)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);
void BM_CurlYuv(benchmark::State& state) {
  yuv_in_bands(state, [](int y0, cv::Mat& r) {
    engine::render_flip_rows(page(1), page(2), 0.5, engine::Direction::Rtl, params(),
                             engine::TurnStyle::Curl, y0, r);
  });
}
BENCHMARK(BM_CurlYuv)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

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
