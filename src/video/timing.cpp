#include "video/timing.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "base/numeric.h"
#include "base/text.h"
#include "video/page_sfx.h"
#include "video/voice_track.h"

namespace video {

bool has_card(const CardSettings& card) {
  if (card.kind == CardKind::Video || !card.on) return false;
  return !base::is_blank(card.kind == CardKind::Image ? card.image : card.text);
}

std::map<std::string, double> measure_full_play_sounds(const Options& o, const PageList& pages) {
  std::map<std::string, double> seconds;
  if (!o.voice_json.empty()) return seconds;
  for (const auto& p : pages) {
    auto it = o.page_sfx.find(page_label(p));
    if (it == o.page_sfx.end() || it->second.sfx.empty() || !it->second.sfx_full) continue;
    if (!seconds.count(it->second.sfx))
      seconds.emplace(it->second.sfx, sfx_audible_sec(it->second.sfx));
  }
  return seconds;
}

PlanInputs read_plan_inputs(const Options& o, const PageList* pages) {
  PlanInputs in;
  if (!o.voice_json.empty()) in.timeline = load_voice(o.voice_json);
  if (pages) in.sound_sec = measure_full_play_sounds(o, *pages);
  return in;
}

Timing timing(int n_pages, const Options& o, const PlanInputs& in, const PageList* pages) {
  Timing t;
  t.intro = has_card(o.intro);
  t.outro = has_card(o.outro);

  // With a narration timeline the frame plan follows the narration.
  if (!o.voice_json.empty()) {
    if (!in.timeline) throw std::logic_error("timing: the narration timeline was not read");
    return detail::voice_timing(n_pages, o, *in.timeline, t.intro, t.outro, pages);
  }

  const double extra = (t.intro ? o.intro.sec : 0.0) + (t.outro ? o.outro.sec : 0.0);
  const double spp =
      o.total_mode ? std::max(0.0, (o.total_sec - extra) / std::max(1, n_pages)) : o.sec_per_page;
  t.spp = spp;

  std::vector<double> seconds;
  if (t.intro) seconds.push_back(o.intro.sec);
  for (int i = 0; i < n_pages; ++i) seconds.push_back(spp);
  if (t.outro) seconds.push_back(o.outro.sec);

  // Cumulative rounding: rounding errors never add up over many items.
  double c = 0.0;
  int64_t done = 0;
  for (double s : seconds) {
    c += s * o.fps;
    const int64_t end = base::iround(c);
    const int64_t fr = std::max<int64_t>(1, end - done);
    t.frames.push_back(static_cast<int>(fr));
    done += fr;
  }

  const int flip_n =
      o.flip_on ? static_cast<int>(std::max<int64_t>(1, base::iround(spp * o.flip_ratio * o.fps)))
                : 0;
  for (size_t i = 0; i < t.frames.size(); ++i) {
    const int fr = t.frames[i];
    const bool last = i + 1 == t.frames.size();
    const int turn = (last || flip_n == 0 || fr < 2) ? 0 : std::min(flip_n, fr - 1);
    t.plan.push_back({fr - turn, turn});
  }

  // Pages whose sound must play out in full are held longer.
  if (!o.page_sfx.empty() && pages) hold_full_play_pages(t, o, *pages, in.sound_sec);

  t.total_frames = 0;
  for (int f : t.frames) t.total_frames += f;
  t.total_sec = o.fps > 0 ? static_cast<double>(t.total_frames) / o.fps : 0.0;

  if (o.total_mode && spp <= 0) {
    t.warnings.push_back(TOTAL_TOO_SHORT_MESSAGE);
  } else if (spp < MIN_READABLE_SEC) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", spp);
    t.warnings.push_back(std::string("1枚 ") + buf + "秒は、速すぎて読めません");
  }
  return t;
}

std::vector<ItemPlan> plan_frames(int n_pages, const Options& o) { return timing(n_pages, o).plan; }

}  // namespace video
