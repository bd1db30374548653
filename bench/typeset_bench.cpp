// Cards at the real frame size and the font scan of the window's start-up.
#include <benchmark/benchmark.h>

#include "engine/card.h"
#include "typeset/fonts.h"
#include "typeset/text_box.h"

namespace {

// The title holds a line break, so every card below lays out two lines; all four card benchmarks
// share it and the output size so their times compare.
const char* TITLE = "第12話\n星降る夜の約束";
const char* URL = "https://example.com/manga/chapter-12";

// Baseline card: Navy style at 1080×1920 with only the title, against which the three variants
// below differ by one or two arguments.
void BM_CardHorizontal(benchmark::State& state) {
  for (auto _ : state) {
    engine::Page p = engine::make_card_page(TITLE, 1080, 1920, engine::CardStyle::Navy);
    // Keeps the drawn body in use so the card building is not optimized away.
    benchmark::DoNotOptimize(p.body.data);
  }
}
BENCHMARK(BM_CardHorizontal)->Unit(benchmark::kMillisecond);

void BM_CardHorizontalWithCode(benchmark::State& state) {
  for (auto _ : state) {
    // Same call as BM_CardHorizontal plus URL as the last argument, so the difference in time is
    // what that argument adds.
    engine::Page p =
        engine::make_card_page(TITLE, 1080, 1920, engine::CardStyle::Navy, "", 0, 0, false, URL);
    benchmark::DoNotOptimize(p.body.data);
  }
}
BENCHMARK(BM_CardHorizontalWithCode)->Unit(benchmark::kMillisecond);

void BM_CardVertical(benchmark::State& state) {
  for (auto _ : state) {
    // Differs from the horizontal baseline by the Black style and the true flag before the URL
    // slot.
    engine::Page p =
        engine::make_card_page(TITLE, 1080, 1920, engine::CardStyle::Black, "", 0, 0, true);
    benchmark::DoNotOptimize(p.body.data);
  }
}
BENCHMARK(BM_CardVertical)->Unit(benchmark::kMillisecond);

void BM_CardVerticalWithCode(benchmark::State& state) {
  for (auto _ : state) {
    // The vertical call with URL added, mirroring BM_CardHorizontalWithCode.
    engine::Page p =
        engine::make_card_page(TITLE, 1080, 1920, engine::CardStyle::Black, "", 0, 0, true, URL);
    benchmark::DoNotOptimize(p.body.data);
  }
}
BENCHMARK(BM_CardVerticalWithCode)->Unit(benchmark::kMillisecond);

// A speech bubble's worth of text: the size search and one tile per cell.
void BM_DrawTextInBox(benchmark::State& state) {
  // The font is looked up once outside the loop, so only the size search and drawing are timed.
  const std::string font = typeset::find_font();
  // The canvas is reused, so each iteration draws over the previous text instead of allocating a
  // new picture.
  cv::Mat canvas(600, 400, CV_8UC3, cv::Scalar::all(255));
  for (auto _ : state) {
    auto r = typeset::draw_text_in_box(canvas, {20, 20, 360, 560},
                                       "えっ、本当に？「明日」は12時からだって…！", font);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_DrawTextInBox)->Unit(benchmark::kMillisecond);

void BM_ListJapaneseFonts(benchmark::State& state) {
  size_t n = 0;
  // Only the last iteration's count is kept; it is reported as the faces counter.
  for (auto _ : state) n = typeset::list_japanese_fonts().size();
  state.counters["faces"] = static_cast<double>(n);
}
BENCHMARK(BM_ListJapaneseFonts)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
