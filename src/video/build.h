#pragma once
/// The video build: checks, frame plan, sound tracks, the encoder fed frame by frame from the
/// frame engine, publishing the finished file; clean-up on every way out. Runs on the calling
/// thread (frames are rendered a few steps ahead on a helper thread); another thread may only
/// set the cancel flag.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "video/loudness.h"
#include "video/options.h"
#include "video/sources.h"

namespace video {

/// Where a build is. Front ends show text_of(step); the window moves its bar by the counts.
struct BuildProgress {
  enum class Kind {
    Item,        ///< an item (card or page) is on screen: `item`, its place `index` of `count`
    Turn,        ///< the turn from `item` to `next` is being rendered
    CheckPages,  ///< the page files are being decoded before the encoder starts
    Voice,       ///< the narration track is being laid out
    TurnSounds,  ///< the page-turn sound track is being made
    PageSounds,  ///< the per-page sounds are being placed
    CardVideos,  ///< the card videos are being joined
    Loudness,    ///< the sound is being brought to the job's loudness
    Done,        ///< the video is finished
  };
  Kind kind = Kind::Item;
  int written = 0;   ///< frames handed to the encoder so far
  int total = 0;     ///< frames of the whole video
  std::string item;  ///< Item, Turn: the item's name ("タイトル", "P003", "PDF p.2")
  std::string next;  ///< Turn: the name of the item turned to
  int index = 0;     ///< Item: 1-based place of the item
  int count = 0;     ///< Item: number of items
};

/// The Japanese line for a progress step ("P003（4/8）", "完了").
std::string text_of(const BuildProgress& step);

/// Called on the build's thread.
using Progress = std::function<void(const BuildProgress&)>;

/// What a finished build produced.
struct BuildResult {
  std::string out_path;  ///< the video (o.out_path, or the dated name beside the first page)
  uintmax_t bytes = 0;   ///< its size
  int width = 0;         ///< frame size used: the job's, rounded down to even
  int height = 0;
  std::string cover_path;  ///< the cover picture written beside it (o.cover), else empty
  /// The finished video's sound as measured after any gain (o.loudness); none without sound.
  std::optional<Loudness> loudness;
  /// Why the sound did not come out at o.loudness (None when it did, or without a target).
  LoudnessMiss loudness_miss = LoudnessMiss::None;
};

/// Builds the MP4. Fails with base::ProcessingError for a failure of the build (a
/// base::ProgramError, carrying ffmpeg's words apart, when ffmpeg failed), with the
/// base::InputError of a setting that cannot be used (unchanged), or with base::Cancelled when
/// `cancel` is set. A video counts as finished only when ffmpeg exited 0 and the file opens with
/// the planned frames and length. A failed or cancelled build leaves no partial video, no cover
/// and no temporary files, and an existing file at the output path is replaced only by a
/// finished video. With an empty
/// o.out_path the video gets the automatic name beside the first page, made unique with "_2",
/// "_3" … so that it never replaces a file (not even one of a build running at the same time).
BuildResult build_video(const PageList& pages, const Options& o, const Progress& progress = {},
                        const std::atomic<bool>* cancel = nullptr);

/// The video's sound alone, made as the build makes it (narration, page-turn and per-page
/// sounds, music, the same mixing graph) into `out_wav`, a 16-bit stereo WAV as long as the
/// video. False, with nothing written, when the job has no sound. Throws the errors of the
/// build's plan and of ffmpeg. Any thread; starts ffmpeg.
bool render_sound_track(const PageList& pages, const Options& o, const std::string& out_wav);

/// "vemidrak_%Y%m%d_%H%M%S.mp4" for the current local time.
std::string auto_output_name();

}  // namespace video
