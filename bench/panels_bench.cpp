// The panel finder: one page of a 300 dpi A4 scan (2480×3508), a folder of 300 JPEG pages
// planned from scratch and then again from the cache, and how well it reads the fixture table
// (precision, recall and order over every layout, both reading directions).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/files.h"
#include "base/image_io.h"
#include "panels/cache.h"
#include "panels/fixtures.h"
#include "panels/panels.h"

namespace {

namespace fs = std::filesystem;

constexpr int FOLDER_PAGES = 300;
constexpr int DISTINCT_PAGES = 12;  // drawn once each, written 25 times under other names

void BM_FindPanelsA4Scan(benchmark::State& state) {
  const cv::Mat page = panels::fixtures::sample_page({2480, 3508}, 1).rgb;
  for (auto _ : state) {
    panels::Found f = panels::find_panels(page, panels::Reading::RightToLeft);
    benchmark::DoNotOptimize(f);
  }
}
BENCHMARK(BM_FindPanelsA4Scan)->Unit(benchmark::kMillisecond)->Repetitions(5);

// A chapter folder of 1240×1754 JPEG pages, written once for both folder benchmarks.
const std::vector<fs::path>& folder() {
  static const base::TempDir dir("vemidrak_panels_bench_");
  static const std::vector<fs::path> files = [] {
    std::vector<std::string> jpegs;
    for (int i = 0; i < DISTINCT_PAGES; ++i)
      jpegs.push_back(
          base::encode_jpeg(panels::fixtures::sample_page({1240, 1754}, i + 1).rgb, 90));
    std::vector<fs::path> out;
    for (int i = 0; i < FOLDER_PAGES; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "P%03d.jpg", i + 1);
      out.push_back(dir.path() / name);
      base::write_file_atomic(out.back(), jpegs[i % DISTINCT_PAGES]);
    }
    return out;
  }();
  return files;
}

fs::path cache_path() { return folder().front().parent_path() / "cache" / "panels_cache.json"; }

int plan(panels::Cache& cache) {
  int confident = 0;
  for (const fs::path& p : folder())
    confident += panels::panels_of_file(p, panels::Reading::RightToLeft, cache).confident;
  return confident;
}

// Every page read, decoded and looked at; the cache written at the end.
void BM_PlanFolderFirstTime(benchmark::State& state) {
  for (auto _ : state) {
    fs::remove(cache_path());
    panels::Cache cache(cache_path());
    state.counters["confident_pages"] = plan(cache);
    cache.save();
  }
}
BENCHMARK(BM_PlanFolderFirstTime)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same folder again in a new run: the cache file read, every page answered from it.
void BM_PlanFolderFromCache(benchmark::State& state) {
  if (!fs::exists(cache_path())) {
    panels::Cache cache(cache_path());
    plan(cache);
  }
  for (auto _ : state) {
    panels::Cache cache(cache_path());
    state.counters["confident_pages"] = plan(cache);
  }
}
BENCHMARK(BM_PlanFolderFromCache)->Unit(benchmark::kMillisecond);

// Precision (found panels that are true ones), recall (true panels found) and order (pages
// whose panels all came in the true order, declined pages declined) over the fixture table.
void BM_FixtureTable(benchmark::State& state) {
  const std::vector<panels::fixtures::Page> table = panels::fixtures::pages();
  double found = 0, truths = 0, matched = 0, pages = 0, in_order = 0;
  for (auto _ : state) {
    found = truths = matched = pages = in_order = 0;
    for (const panels::fixtures::Page& page : table) {
      for (const panels::Reading r : {panels::Reading::RightToLeft, panels::Reading::LeftToRight}) {
        const std::vector<cv::Rect>& truth =
            r == panels::Reading::RightToLeft ? page.rtl : page.ltr;
        const panels::Found f = panels::find_panels(page.rgb, r);
        found += f.boxes.size();
        truths += truth.size();
        std::vector<bool> used(f.boxes.size(), false);
        bool ordered = f.boxes.size() == truth.size() && f.confident == page.confident;
        for (size_t t = 0; t < truth.size(); ++t) {
          bool hit = false;
          for (size_t i = 0; i < f.boxes.size() && !hit; ++i) {
            if (used[i] || panels::fixtures::iou(f.boxes[i], truth[t]) < 0.85) continue;
            used[i] = hit = true;
            ++matched;
            ordered = ordered && i == t;
          }
          ordered = ordered && hit;
        }
        ++pages;
        in_order += ordered;
      }
    }
  }
  state.counters["precision"] = found > 0 ? matched / found : 1.0;
  state.counters["recall"] = truths > 0 ? matched / truths : 1.0;
  state.counters["order"] = pages > 0 ? in_order / pages : 0.0;
}
BENCHMARK(BM_FixtureTable)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
