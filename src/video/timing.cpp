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
  if (pages && o.camera == CameraMode::Panels) in.panels = read_page_panels(o, *pages);
  return in;
}

namespace {

/// Whether `in` has the panels of every page of a job in panels mode.
bool has_panels(int n_pages, const Options& o, const PlanInputs& in) {
  return o.camera == CameraMode::Panels && in.panels.pages.size() == static_cast<size_t>(n_pages);
}

/// Seconds a page asks for in per-page timing: sec_per_page, or the hold its panels need and
/// its turn.
double asked_sec(const PagePanels& p, const Options& o) {
  const int n = static_cast<int>(p.boxes.size());
  if (n < 2) return o.sec_per_page;
  const double turn = o.flip_on ? o.sec_per_page * o.flip_ratio : 0.0;
  return std::max(o.sec_per_page, panels_hold_sec(n, o.panel_sec) + turn);
}

/// The camera of every item from its hold.
void add_cameras(Timing& t, int n_pages, const Options& o, const PlanInputs& in) {
  const size_t first = t.intro ? 1 : 0;
  if (t.plan.size() != first + n_pages + (t.outro ? 1 : 0)) return;
  t.camera.assign(t.plan.size(), PageCamera{});
  for (int k = 0; k < n_pages; ++k)
    t.camera[first + k] = page_camera(in.panels.pages[k], t.plan[first + k].hold, o.fps);
  t.panels_files = in.panels.files;
  t.panels_notes = in.panels.notes;
}

}  // namespace

Timing timing(int n_pages, const Options& o, const PlanInputs& in, const PageList* pages) {
  Timing t;
  t.intro = has_card(o.intro);
  t.outro = has_card(o.outro);

  // With a narration timeline the frame plan follows the narration.
  if (!o.voice_json.empty()) {
    if (!in.timeline) throw std::logic_error("timing: the narration timeline was not read");
    Timing voiced = detail::voice_timing(n_pages, o, *in.timeline, t.intro, t.outro, pages);
    if (has_panels(n_pages, o, in)) add_cameras(voiced, n_pages, o, in);
    return voiced;
  }

  const double extra = (t.intro ? o.intro.sec : 0.0) + (t.outro ? o.outro.sec : 0.0);
  const double spp =
      o.total_mode ? std::max(0.0, (o.total_sec - extra) / std::max(1, n_pages)) : o.sec_per_page;
  t.spp = spp;

  // Panels mode: in per-page timing a page asks for the time its panels need. A total keeps
  // every turn of page mode and shares the rest among the holds in proportion to what they
  // show: a page shown whole counts as one panel, a page with panels as its lead-in, its panels
  // and its lead-out.
  const bool panels = has_panels(n_pages, o, in);
  std::vector<double> page_sec(std::max(0, n_pages), spp);
  if (panels && !o.total_mode) {
    for (int i = 0; i < n_pages; ++i) page_sec[i] = asked_sec(in.panels.pages[i], o);
  } else if (panels) {
    const double turn = o.flip_on ? spp * o.flip_ratio : 0.0;
    std::vector<double> shows(n_pages);
    double all = 0;
    for (int i = 0; i < n_pages; ++i) {
      const int n = static_cast<int>(in.panels.pages[i].boxes.size());
      all += shows[i] = n < 2 ? o.panel_sec : panels_hold_sec(n, o.panel_sec);
    }
    const double rest = (spp - turn) * n_pages;
    if (all > 0 && rest > 0)
      for (int i = 0; i < n_pages; ++i) page_sec[i] = turn + rest * shows[i] / all;
  }

  std::vector<double> seconds;
  if (t.intro) seconds.push_back(o.intro.sec);
  for (int i = 0; i < n_pages; ++i) seconds.push_back(page_sec[i]);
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
  if (panels) add_cameras(t, n_pages, o, in);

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
