#pragma once
/// Checking a job before it is built: the one place that decides what is wrong with a job and
/// says so in Japanese. The build refuses a job with an error, the command line prints the
/// warnings, the window asks its questions in its own order and the summary shows the warnings,
/// all from the problems found here.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "video/narration.h"
#include "video/options.h"
#include "video/sources.h"
#include "video/timing.h"

namespace video {

/// The sentence for a job without pages.
inline constexpr const char* NO_PAGES_MESSAGE = "使うページがありません";

/// What is wrong, or worth a warning.
enum class ProblemKind {
  NoPages,             ///< no page is used
  NoEncoder,           ///< ffmpeg is not found
  MusicMissing,        ///< the music file does not exist
  TurnSoundMissing,    ///< the page-turn sound file does not exist
  CardVideoMissing,    ///< a card's video clip does not exist
  VoiceUnreadable,     ///< the narration timeline cannot be read
  VoiceAudioMissing,   ///< the narration's audio beside the timeline does not exist
  SoundUnreadable,     ///< a sound file does not decode
  OutputUnusable,      ///< the output path cannot take the video
  PlanFailed,          ///< the frame plan cannot be made
  IntroImageMissing,   ///< the opening card's picture does not exist
  OutroImageMissing,   ///< the closing card's picture does not exist
  TotalTooShort,       ///< the whole length leaves the pages no time
  TimingWarning,       ///< a note of the frame plan (warning)
  CardTextShrunk,      ///< a card's text is set smaller than asked (warning)
  GlyphsMissing,       ///< the card font cannot draw some characters (warning)
  TooLongForPlatform,  ///< the video is longer than the chosen platform takes (warning)
  CardTextCovered,     ///< a card's text lies partly where the platform's interface is (warning)
  PhoneScreenCovered,  ///< the phone frame's screen lies partly under the interface (warning)
  ProfileUnusable,     ///< a picture's colour profile cannot be used: taken as sRGB (warning)
};

struct JobProblem {
  ProblemKind kind;
  std::string field;     ///< the setting concerned ("bgm", "intro.image", "out_path", ...)
  std::string file;      ///< the file concerned, when there is one
  std::string text;      ///< the Japanese sentence, as the build and the command line say it
  bool warning = false;  ///< only warns: the video can be made anyway
  base::ErrorKind error = base::ErrorKind::Processing;  ///< the error a build ends with
  std::string program_output;  ///< what a failed ffmpeg said (base::ProgramError), else empty
};

/// How far check_job looks.
enum class CheckDepth {
  Plan,   ///< the frame plan and its warnings (reads the narration timeline; quick)
  Files,  ///< also every file named, the encoder and the output path
  Build,  ///< the build's checks: also the card videos and every sound decoded; no warnings;
          ///< stops at the first error
};

/// The result: the problems in the order the build meets them, and what the checks read.
struct JobCheck {
  std::vector<JobProblem> problems;
  std::optional<Timing> timing;                   ///< the frame plan, when it could be made
  std::shared_ptr<const VoiceTimeline> timeline;  ///< with a narration that could be read
  std::optional<std::string> ffmpeg;              ///< Files and Build: the encoder found
  std::string out_path;         ///< Files and Build: the output path, dated name filled in
  double card_video_sec = 0.0;  ///< with a plan: the card videos the build joins, in seconds

  /// The length of the finished video: the frame plan's and the card videos'; 0 without a plan.
  double video_sec() const;

  /// The first problem that is not a warning, or null.
  const JobProblem* first_error() const;
  /// The first problem of `kind`, or null.
  const JobProblem* find(ProblemKind kind) const;
  /// The sentences of the warnings, in order.
  std::vector<std::string> warnings() const;
};

/// How the encoder is looked for (find_ffmpeg when empty).
using EncoderLookup = std::function<std::optional<std::string>()>;

/// Checks `o` over the chosen `pages`. Never throws a base::UserError: what goes wrong is a
/// problem of the result.
JobCheck check_job(const PageList& pages, const Options& o, CheckDepth depth,
                   const EncoderLookup& find_encoder = {});

/// Throws the problem as the error the build ends with (base::InputError or ProcessingError).
[[noreturn]] void throw_problem(const JobProblem& p);

/// The window's sentence for a problem: the same finding said without the path, or with the
/// step to take.
std::string dialog_text(const JobProblem& p);

/// The glyph warning of check_job for a set of missing characters ("□" stands in for them).
std::string missing_glyphs_text(const std::string& missing);

}  // namespace video
