#pragma once
/// The frame plan of a job: how many frames each item (opening card, pages, closing card) gets
/// and how they split into held frames and turn frames. The window, the command line and the
/// build all ask this one function, so what the user is told is what gets rendered.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "video/camera.h"
#include "video/narration.h"
#include "video/options.h"
#include "video/page_panels.h"
#include "video/sources.h"

namespace video {

/// (held frames, turn frames) of one item; the turn leads to the next item.
struct ItemPlan {
  int hold = 0;
  int turn = 0;
  bool operator==(const ItemPlan&) const = default;
};

/// The warning of a whole length that leaves the pages no time.
inline constexpr const char* TOTAL_TOO_SHORT_MESSAGE = "全体の秒数が、カードの秒数より短すぎます";

struct Timing {
  double spp = 0.0;            ///< seconds per page
  std::vector<int> frames;     ///< frames per item, hold and turn together
  std::vector<ItemPlan> plan;  ///< one entry per item
  int total_frames = 0;
  double total_sec = 0.0;
  std::vector<std::string> warnings;  ///< at most one outside narration mode
  bool intro = false;                 ///< the opening card is rendered as frames
  bool outro = false;                 ///< the closing card is rendered as frames
  // Narration mode only (filled by the narration branch).
  std::optional<NarrationPlan> voice;  ///< the narration plan
  double voice_offset = 0.0;           ///< seconds the narration starts after the video
  std::optional<std::pair<double, double>> voice_trim;
  // Panels mode only (o.camera == CameraMode::Panels).
  std::vector<PageCamera> camera;         ///< one per item; cards and whole pages have no shots
  std::vector<std::string> panels_files;  ///< the panels files read
  std::vector<std::string> panels_notes;  ///< entries of those files that were not used
};

/// Whether a card is rendered as frames: never for a video card; otherwise when it is on and
/// has content (the image path for an image card, the text for a text card) that is not blank.
bool has_card(const CardSettings& card);

/// What planning needs from files, read before planning so that timing() itself reads no file
/// and starts no process (the window plans on its main thread).
struct PlanInputs {
  /// The job's narration timeline (voice_json); null without a narration.
  std::shared_ptr<const VoiceTimeline> timeline;
  /// Audible seconds of each full-play per-page sound, by path; a sound not in the map counts
  /// as 0 seconds (like one that cannot be read).
  std::map<std::string, double> sound_sec;
  /// Panels mode: the panels of each chosen page (read_page_panels). Without them, or when
  /// they are not one per page, every page is held as in page mode.
  PanelsRead panels;
};

/// Audible seconds of the full-play sounds in o.page_sfx of `pages` (sfx_audible_sec, which may
/// start ffmpeg); empty with a narration.
std::map<std::string, double> measure_full_play_sounds(const Options& o, const PageList& pages);
/// Reads the narration timeline (load_voice), measures the full-play sounds of `pages` and, in
/// panels mode, reads their panels (read_page_panels). `pages` may be null (no sounds measured,
/// no panels). Fails with the base::InputError of load_voice or read_page_panels.
PlanInputs read_plan_inputs(const Options& o, const PageList* pages);

/// The frame plan; pure. With o.voice_json set, `in` must carry the timeline. `pages` may be
/// null (then per-page sounds do not lengthen holds, and a narration plans its whole range).
/// In panels mode a page with panels is held long enough for them in per-page timing
/// (panels_hold_sec plus its turn), shares a total length's holds in proportion to what it
/// shows (a page shown whole counts as one panel; turns stay as in page mode), and
/// shares a narration's hold among its panels (page_camera).
Timing timing(int n_pages, const Options& o, const PlanInputs& in = {},
              const PageList* pages = nullptr);
/// Only the plan of timing(n_pages, o) (no narration).
std::vector<ItemPlan> plan_frames(int n_pages, const Options& o);

}  // namespace video
