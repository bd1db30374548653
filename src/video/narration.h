#pragma once
/// Narration timelines (`*_timeline.json`) and the pages they select.
///
/// A timeline says when the reading of each page begins and when each page turn happens in a
/// read-aloud recording. With `Options::voice_json` set, the narration decides which image pages
/// are used (select_voice_pages), and voice_plan places every used page on the narration clock
/// and says how the recording is cut: one trim, or a list of segments with silence between them.
/// Every failure is a base::InputError carrying the message for the user; nothing is written.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "video/options.h"
#include "video/selection.h"
#include "video/sources.h"

namespace video {

/// Audio file extensions tried, in this order, when the named audio file is missing.
inline const std::vector<std::string> VOICE_EXTS = {".wav", ".mp3",  ".m4a",
                                                    ".aac", ".flac", ".ogg"};
/// Standard turn length when the timeline gives none ("page_turn" missing, null or 0).
inline constexpr double DEFAULT_VOICE_TURN = 1.2;

/// One page on a narration clock (seconds).
struct VoicePage {
  int page = 0;
  double start = 0.0;       ///< fully shown (the previous turn has ended)
  double flip_start = 0.0;  ///< the turn to the next page begins
  double end = 0.0;         ///< that turn has ended (the next entry's start)
  double vstart = 0.0;      ///< the reading of this page begins (timeline and trim form)
  bool operator==(const VoicePage&) const = default;
};

/// A stretch of the recording placed on the narration clock.
struct VoiceSegment {
  double src = 0.0;  ///< source start second in the recording
  double len = 0.0;  ///< length in seconds
  double dst = 0.0;  ///< destination second on the narration clock
  bool operator==(const VoiceSegment&) const = default;
};

/// What load_voice reads from a timeline file. Shared and never modified once loaded.
struct VoiceTimeline {
  std::string audio;                 ///< narration audio path (may not exist; callers check)
  double duration = 0.0;             ///< "duration"
  double turn = DEFAULT_VOICE_TURN;  ///< standard turn length
  std::vector<VoicePage> pages;      ///< ascending page order
};

/// The narration plan: pages on the narration clock (0 = where the narration of the video
/// begins, before any title-card offset) and how the recording is cut. Exactly one form:
/// `trim` set (one continuous stretch, `segments` empty), or `trim` empty and the narration
/// pieced together from `segments` with silence between them.
struct NarrationPlan {
  std::string audio;
  double duration = 0.0;  ///< length of the plan in seconds
  double turn = DEFAULT_VOICE_TURN;
  std::vector<VoicePage> pages;
  std::optional<std::pair<double, double>> trim;  ///< (source start, length)
  std::vector<VoiceSegment> segments;
  bool segments_form() const { return !trim.has_value(); }
};

/// Reads a timeline file. Keeps the last one in a process-wide cache keyed by path, modification
/// time and size (guarded by a mutex; safe to call from several threads): the window selects
/// pages again on every change of its form, and an unchanged file is parsed only once. The audio is
/// the "audio" value beside the timeline (an absolute path is used unchanged), else `<stem>.wav`; a
/// missing file is also looked for with each of VOICE_EXTS.
std::shared_ptr<const VoiceTimeline> load_voice(const std::string& path);

/// Trim-form plan of the pages `first` to `last` of the timeline (0 = from the first / to the
/// last narrated page).
NarrationPlan voice_range(const VoiceTimeline& record, int first = 0, int last = 0);

/// Candidate numbers: timeline pages that exist as non-silent pages of the image folder and lie
/// within voice_from..voice_to. The window shows them as a hint.
std::vector<int> voice_candidates(const std::vector<NamedSource>& sources, const Options& o);
/// The pages of a narration-driven video, in page order, with notes for the user.
/// select_pages_multi hands over to this whenever voice_json is set.
Selection select_voice_pages(const std::vector<NamedSource>& sources, const Options& o);
/// The narration plan for the used pages (the result of select_voice_pages); without pages, the
/// plan of the narration range alone. Trim form when the used pages are consecutive narrated
/// pages without silent ones, else segments form.
NarrationPlan voice_plan(const VoiceTimeline& timeline, const Options& o,
                         const PageList* pages = nullptr);

namespace detail {

/// The narration audio for a timeline in `folder` with the "audio" value `audio` (may be empty)
/// and timeline stem `stem` ("_timeline" already removed). Returns the first candidate unchanged
/// when none of the tried files exists. The result is always a plain local path.
std::string find_audio(const std::string& folder, const std::string& audio,
                       const std::string& stem);

/// A title page (扉) of a narration: an image file whose name has letters after the number
/// (never a PDF page). Not to be confused with the door turn style (TurnStyle::Door).
bool is_title_page(const PageSource& src);
/// A title page, or a page not in `narrated` that is not numbered above its largest number.
bool is_silent(int number, const PageSource& src, const std::set<int>& narrated);

struct VoicePool {
  PageList folder;                     ///< the image folder's pages
  std::vector<int> numbers;            ///< the timeline's page numbers, ascending
  std::set<int> number_set;            ///< the same as a set
  std::map<int, PageEntry> by_number;  ///< number → first non-silent image page
  std::vector<int> candidates;         ///< ascending
};
VoicePool voice_pool(const std::vector<NamedSource>& sources, const Options& o);

/// "P" plus the number with at least three digits.
std::string p_number(int n);
/// General number format: up to six significant digits, no trailing zeros ("1", "1.5").
std::string general_number(double v);

}  // namespace detail
}  // namespace video
