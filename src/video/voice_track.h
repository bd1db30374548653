#pragma once
/// Narration timing and track: the frame plan of a narration-driven video, and the narration
/// track of a segments-form plan (the chosen stretches of the recording at their places on the
/// narration clock, silence between them).
#include <string>

#include "video/narration.h"
#include "video/options.h"
#include "video/sources.h"
#include "video/timing.h"

namespace video {

/// Renders the narration track of a segments-form plan into `out_path`: WAV, mono, 16-bit,
/// 44100 Hz, lasting the plan's `duration`. ffmpeg decodes the recording (`plan.audio`) once into
/// a raw temporary file that is read in fixed-size blocks, so memory stays small however long
/// the narration is. Fails with base::ProcessingError ("読み上げ音声を読めません: " and the end
/// of ffmpeg's error output when the recording cannot be decoded). On failure a partly written
/// `out_path` is left for the caller's clean-up; the temporary files are always removed.
void render_voice_wav(const std::string& ffmpeg, const NarrationPlan& plan,
                      const std::string& out_path);

namespace detail {

/// The narration branch of timing(): frames of every item follow the narration plan
/// voice_plan(timeline, o, pages). Fills spp, frames, plan, totals, intro/outro, voice,
/// voice_offset (intro_sec with a title card, else 0) and voice_trim (trim form only); warnings
/// stay empty. Fails with base::InputError when n_pages differs from the plan's page count, or with
/// the errors of the narration plan.
Timing voice_timing(int n_pages, const Options& o, const VoiceTimeline& timeline, bool intro,
                    bool outro, const PageList* pages);

}  // namespace detail
}  // namespace video
