// Bubble detection and the whole typesetting of one page at a generator's full size
// (2048×2900): eight oval and cloud bubbles over panels with artwork, stored as JPEG.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <opencv2/imgproc.hpp>
#include <sstream>

#include "apps/bubble_tool.h"
#include "base/files.h"
#include "base/image_io.h"
#include "typeset/bubbles.h"
#include "typeset/fonts.h"

namespace {

constexpr int W = 2048, H = 2900;

struct Bubble {
  cv::Point c;
  cv::Size axes;
  bool cloud;
};

const Bubble BUBBLES[] = {
    {{1700, 420}, {170, 280}, false}, {{1250, 380}, {150, 240}, true},
    {{420, 500}, {190, 260}, false},  {{1650, 1300}, {160, 230}, false},
    {{600, 1350}, {230, 170}, true},  {{1500, 2200}, {210, 300}, false},
    {{900, 2150}, {140, 200}, false}, {{350, 2400}, {120, 170}, false},
};

void draw_shape(cv::Mat& img, const Bubble& b, int grow, const cv::Scalar& color) {
  cv::Size axes = b.axes + cv::Size(grow, grow);
  if (!b.cloud) {
    cv::ellipse(img, b.c, axes, 0, 0, 360, color, cv::FILLED, cv::LINE_AA);
    return;
  }
  const int bump = std::min(b.axes.width, b.axes.height) / 4;
  cv::Size inner = b.axes - cv::Size(bump, bump);
  cv::ellipse(img, b.c, inner + cv::Size(grow, grow), 0, 0, 360, color, cv::FILLED, cv::LINE_AA);
  for (int k = 0; k < 16; ++k) {
    double t = 2 * std::numbers::pi * k / 16;
    cv::Point p(b.c.x + static_cast<int>(inner.width * std::cos(t)),
                b.c.y + static_cast<int>(inner.height * std::sin(t)));
    cv::circle(img, p, bump + grow, color, cv::FILLED, cv::LINE_AA);
  }
}

cv::Mat make_page() {
  cv::Mat page(H, W, CV_8UC3, cv::Scalar(252, 250, 245));
  // Panels with a tint, hatching and pink artwork, then the bubbles over them.
  const cv::Rect panels[] = {{60, 60, 1928, 880}, {60, 980, 1928, 800}, {60, 1820, 1928, 1020}};
  for (const cv::Rect& r : panels) {
    page(r).setTo(cv::Scalar(225, 235, 245));
    for (int x = r.x; x < r.x + r.width; x += 23)
      cv::line(page, {x, r.y}, {x + 300, r.y + r.height}, cv::Scalar(150, 150, 160), 2,
               cv::LINE_AA);
    for (int k = 0; k < 12; ++k)
      cv::circle(page, {r.x + 80 + k * 150, r.y + r.height - 120}, 50, cv::Scalar(245, 170, 205),
                 cv::FILLED, cv::LINE_AA);
    cv::rectangle(page, r, cv::Scalar(0, 0, 0), 8, cv::LINE_AA);
  }
  for (const Bubble& b : BUBBLES) {
    draw_shape(page, b, 7, cv::Scalar(0, 0, 0));
    draw_shape(page, b, 0, cv::Scalar(255, 0, 255));
  }
  std::string jpeg = base::encode_jpeg(page, 90);
  return base::decode_image(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size(), "bench.jpg",
                            false);
}

const cv::Mat& page() {
  static const cv::Mat p = make_page();
  return p;
}

void BM_DetectBubbles(benchmark::State& state) {
  const cv::Mat& img = page();
  for (auto _ : state) {
    typeset::BubbleDetection d = typeset::detect_bubbles(img);
    if (d.regions.size() != std::size(BUBBLES)) state.SkipWithError("wrong bubble count");
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_DetectBubbles)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The parts of the detection: the two masks, the erase mask, one large bubble's text box.
void BM_MagentaMasks(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(typeset::magenta_masks(page()));
}
BENCHMARK(BM_MagentaMasks)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_BuildEraseMask(benchmark::State& state) {
  typeset::MagentaMasks m = typeset::magenta_masks(page());
  for (auto _ : state) benchmark::DoNotOptimize(typeset::build_erase_mask(m.strict, m.dark));
}
BENCHMARK(BM_BuildEraseMask)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_TextBoxLargestBubble(benchmark::State& state) {
  cv::Mat sub = cv::Mat::zeros(601, 421, CV_8UC1);
  cv::ellipse(sub, {210, 300}, {210, 300}, 0, 0, 360, cv::Scalar(255), cv::FILLED);
  for (auto _ : state) benchmark::DoNotOptimize(typeset::text_box_from_mask(sub));
}
BENCHMARK(BM_TextBoxLargestBubble)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// Reading the JPEG, detecting, erasing, setting eight lines and writing the JPEG.
void BM_TypesetPage(benchmark::State& state) {
  base::TempDir dir;
  const auto in = dir.path() / "P001.jpg", out = dir.path() / "P001_typeset.jpg";
  base::write_image(in, page(), 90);
  const std::string font = typeset::find_font();
  std::vector<typeset::ScriptLine> lines;
  const char* texts[] = {"おはよう！今日はいい天気だね",
                         "（眠い……）",
                         "ねえ、さっきの話、本当なの？",
                         "本当だよ。来週には出発する",
                         "そんな急に言われても困るよ！",
                         "ごめん。でも、決めたことなんだ",
                         "……わかった",
                         "またね"};
  for (const char* t : texts) lines.push_back({t, "", std::nullopt, ""});
  std::ostringstream sink;
  for (auto _ : state) {
    auto report = typeset::typeset(in, lines, font, out, false, false, sink, sink);
    benchmark::DoNotOptimize(report);
  }
}
BENCHMARK(BM_TypesetPage)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
