#pragma once
/// Per-page sounds (`Options::page_sfx`): a sound that starts the moment its page is fully
/// shown. Normally only its first PANEL_SFX_MAX_SEC seconds play; a full-play page keeps the
/// whole sound and is held until it ends. Ignored when a narration is used.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "video/options.h"
#include "video/sources.h"
#include "video/timing.h"

namespace video {

inline constexpr double PANEL_SFX_MAX_SEC = 4.0;     ///< decoded of a sound that is not full play
inline constexpr double PANEL_SFX_FULL_SEC = 120.0;  ///< decoded of a full-play or measured sound
inline constexpr double FULL_TAIL_SEC = 0.25;        ///< a full-play page stays this much longer
/// Extensions (lower case) the window's automatic assignment accepts.
inline const std::vector<std::string> AUDIO_EXTS = {".mp3", ".wav",  ".m4a",
                                                    ".aac", ".flac", ".ogg"};

/// One per-page sound on the video clock.
struct SfxEvent {
  double time = 0.0;  ///< seconds from the start of the video
  std::string path;
  double volume = 1.0;  ///< sfx_vol / 100
  bool full = false;    ///< full play: the whole sound, not faded
  bool operator==(const SfxEvent&) const = default;
};

/// How long a sound is audible, in seconds (0 when it cannot be read): with ffmpeg, the decoded
/// length from its onset on; without ffmpeg, the WAV's length; at most PANEL_SFX_FULL_SEC.
/// Cached per (path, modification time) for the life of the process; the cache is guarded by a
/// mutex, so the window and a build may call this at the same time.
double sfx_audible_sec(const std::string& path);

/// Lengthens the holds of pages whose entry in o.page_sfx is full play: need = (audible seconds
/// from `sound_sec`, 0 when missing, + FULL_TAIL_SEC) × fps rounded half to even; a shorter hold
/// becomes need (turns stay). Updates `plan` and `frames` of `t` (page k is item k, or k + 1 after
/// a title card); the caller sums the totals. Part of timing(), outside narration mode.
void hold_full_play_pages(Timing& t, const Options& o, const PageList& pages,
                          const std::map<std::string, double>& sound_sec);

/// The per-page sound events of a frame plan: a used page whose label has an entry with a sound
/// gets (first held frame / fps, path, sfx_vol / 100, sfx_full). Empty in narration mode or
/// without a map. Throws base::ProcessingError "{label} の音声ファイルが見つかりません: {path}".
std::vector<SfxEvent> page_sfx_events(const Options& o, const PageList& pages, const Timing& t);

/// Mixes the events over `base_track` (the page-turn sound track, when one was made) into a WAV
/// at `out_path`: stereo, 16-bit, 44100 Hz, exactly total_sec × 44100 samples (fraction
/// dropped). Each sound is decoded once, normalised to a peak of 0.9 and starts at its onset;
/// sounds that are not full play are faded over their last 0.15 s. Fails with
/// base::ProcessingError ("効果音ファイルを読めません: {path}", "効果音ファイルが無音です:
/// {path}").
void mix_panel_sfx(const std::string& ffmpeg, const std::optional<std::string>& base_track,
                   const std::vector<SfxEvent>& events, double total_sec,
                   const std::string& out_path);

/// Sound files assigned to page labels (the window's automatic assignment).
struct AudioMatch {
  std::map<std::string, std::string> files;  ///< label → file
  std::string method;  ///< "番号で合わせた" or "名前の順に割り付けた"
  std::vector<std::string> notes;
};
/// Matches sound files to the labels of the used pages (in video order): by the page number in
/// the file names when enough of them name a page, else in natural name order.
AudioMatch match_audio_files(const std::vector<std::string>& files,
                             const std::vector<std::string>& labels);

namespace detail {

/// sfx_audible_sec without the cache, with the given ffmpeg (none: the WAV-header measure).
double audible_sec(const std::optional<std::string>& ffmpeg, const std::string& path);

/// Sort key for natural order: runs of digits compare as numbers, other runs in lower case
/// ("P2.mp3" < "P10.mp3"; "a.mp3" and "A.mp3" are equal). Compare keys with <.
std::vector<std::string> natural_key(const std::string& name);

}  // namespace detail
}  // namespace video
