// The player of the whole video at a 1080×1920 output (frames at 540×960, the default look):
// a frame whose items are prepared (drawn and fitted into the picture area), a jump to a moment
// whose items are not prepared, a change of the timing while a turn is on screen, and the
// memory of a player over a 300-page chapter after visiting every page. Medians: run with
// --benchmark_repetitions=9
// --benchmark_report_aggregates_only=true (and once more with a loaded machine).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/files.h"
#include "form/form.h"
#include "preview/player_frames.h"
#include "preview/preview.h"
#include "preview/timeline.h"
#include "video/job_check.h"
#include "video/sources.h"

namespace {

namespace fs = std::filesystem;

const fs::path CHAPTER = fs::path(VEMIDRAK_SOURCE_DIR) / "examples" / "chapter1";

/// `n` pages cycling through the example chapter's six (1000×1400 JPEGs), with both cards. Each
/// page is a file of its own (a link to one of the six), as in a real chapter: the player keeps
/// a prepared page by its file, so pages sharing a file would be prepared once.
struct Job {
  video::Options o;
  video::PageList pages;
  std::shared_ptr<const video::FramePlan> plan;
};
std::shared_ptr<const video::FramePlan> plan_of(const video::PageList& pages,
                                                const video::Options& o) {
  const video::JobCheck check = video::check_job(pages, o, video::CheckDepth::Plan);
  return std::make_shared<video::FramePlan>(video::frame_plan(pages, o, *check.timing));
}
Job job(int n, bool phone) {
  Job j;
  j.o = form::collect(form::Form{});
  j.o.phone_frame = phone;
  j.o.intro.on = true;
  j.o.intro.text = "第一話\nはじまり";
  const video::PageList six = video::list_pages(CHAPTER.string());
  static const base::TempDir links;
  for (int i = 0; i < n; ++i) {
    const fs::path page = links.path() / ("P" + std::to_string(1000 + i).substr(1) + ".jpg");
    if (!fs::exists(page)) {
      const fs::path from = std::get<std::string>(six[size_t(i) % six.size()].src);
      std::error_code ec;
      fs::create_hard_link(from, page, ec);
      if (ec) fs::copy_file(from, page);
    }
    j.pages.push_back({i + 1, page.string()});
  }
  j.plan = plan_of(j.pages, j.o);
  return j;
}

/// Frames of the first page's hold and its turn, items prepared: what play draws.
void BM_PlayerFramePrepared(benchmark::State& state) {
  const Job j = job(6, state.range(0) != 0);
  preview::PlayerFrames player(j.o, j.plan);
  const int from = j.plan->first_frame[1], to = j.plan->first_frame[2];
  cv::Mat frame;
  for (int k = from; k < to; ++k) player.draw(k, frame);  // prepared, and warm
  int k = from;
  for (auto _ : state) {
    if (!player.try_draw(k, frame)) state.SkipWithError("not prepared");
    const cv::Mat shown = preview::fit_preview(frame, 304, 537);
    benchmark::DoNotOptimize(shown.data);
    if (++k == to) k = from;
  }
}
BENCHMARK(BM_PlayerFramePrepared)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

/// A jump across a 300-page chapter to a moment mid-turn whose two pages are not prepared:
/// from the request to the frame drawn.
void BM_PlayerJumpUnprepared(benchmark::State& state) {
  const Job j = job(300, false);
  preview::PlayerFrames player(j.o, j.plan);
  cv::Mat frame;
  size_t item = 1;
  for (auto _ : state) {
    item = (item + 37) % (j.plan->items.size() - 1);
    const int k = j.plan->first_frame[item] + j.plan->counts[item].hold + 2;
    player.draw(k, frame);
    benchmark::DoNotOptimize(frame.data);
  }
}
BENCHMARK(BM_PlayerJumpUnprepared)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The seconds per page changed while the turn into the sixth item is on screen: from the new
/// plan's frames to the frame of that turn drawn. Arg 1: the prepared items are handed
/// over (take_prepared); Arg 0: the new frames prepare everything again.
void BM_PlayerTimingChange(benchmark::State& state) {
  const bool hand_over = state.range(0) != 0;
  Job j = job(30, false);
  auto frames = std::make_unique<preview::PlayerFrames>(j.o, j.plan);
  auto turn_frame = [](const video::FramePlan& plan) { return plan.first_frame[5] - 3; };
  cv::Mat frame;
  frames->draw(turn_frame(*j.plan), frame);
  for (auto _ : state) {
    state.PauseTiming();
    video::Options o = j.o;
    o.sec_per_page = j.o.sec_per_page == 1.0 ? 1.5 : 1.0;
    auto plan = plan_of(j.pages, o);
    preview::PlayerFrames::Store kept;
    if (hand_over) kept = frames->take_prepared();
    frames.reset();
    state.ResumeTiming();
    frames = std::make_unique<preview::PlayerFrames>(o, plan, std::move(kept));
    frames->draw(turn_frame(*plan), frame);
    benchmark::DoNotOptimize(frame.data);
    j.o = o;
  }
  state.counters["prepared"] = double(frames->prepared());
}
BENCHMARK(BM_PlayerTimingChange)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

long rss_kb() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

/// The player over 300 pages after every page was shown once: resident memory of the whole
/// process (counter rss_mb), which the bounded store keeps flat.
void BM_PlayerMemory300Pages(benchmark::State& state) {
  for (auto _ : state) {
    const Job j = job(300, false);
    preview::PlayerFrames player(j.o, j.plan);
    const preview::Timeline timeline(*j.plan, j.o.fps);
    benchmark::DoNotOptimize(timeline.marks(300).size());
    cv::Mat frame;
    for (size_t i = 0; i < j.plan->items.size(); ++i) player.draw(j.plan->first_frame[i], frame);
    state.counters["rss_mb"] = double(rss_kb()) / 1024;
    state.counters["stored"] = double(player.stored());
  }
}
BENCHMARK(BM_PlayerMemory300Pages)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
