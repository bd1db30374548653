#pragma once
/// The page-turn sound track: one sound placed at every page turn, its attack just after the
/// turn begins, with small random differences in loudness and timing.
#include <string>
#include <utility>
#include <vector>

#include "base/rng.h"
#include "video/options.h"
#include "video/timing.h"

namespace video {

/// One page turn of the video: (index of the first turning frame, number of turning frames).
using TurnEvent = std::pair<int, int>;

/// The turns of a frame plan: walking the items with a running frame count, every item with
/// turning frames gives (count + its held frames, its turning frames).
std::vector<TurnEvent> turn_events(const std::vector<ItemPlan>& plan);

/// Writes the page-turn sound track of `o.sfx` to `out_path`: WAV, stereo, 16-bit, 44100 Hz,
/// exactly total_sec × 44100 samples (fraction dropped). The sound (its first 8 seconds) is
/// normalised to a peak of 0.9; per turn its gain is sfx_volume × (1 + a × human) and its onset
/// falls 10 % into the turn, moved by b × human seconds (a, b uniform draws from `rng`, in that
/// order per turn). Pass a generator of its own, seeded with the job's seed. Fails with
/// base::ProcessingError ("効果音ファイルを読めません: {path}", "効果音ファイルが無音です:
/// {path}").
void make_sfx_track(const std::string& ffmpeg, const Options& o,
                    const std::vector<TurnEvent>& turns, double total_sec, base::Rng& rng,
                    const std::string& out_path);

}  // namespace video
