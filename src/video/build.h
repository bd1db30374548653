#pragma once
/// The video build: checks, frame plan, audio tracks, the encoder fed frame by frame from the
/// frame engine, clean-up on every way out. Runs on the calling thread (frames are rendered one
/// step ahead on a helper thread); another thread may only set the cancel flag.
#include <atomic>
#include <functional>
#include <string>

#include "video/options.h"
#include "video/sources.h"

namespace video {

/// (frames written, total frames, message). Called on the build's thread.
using Progress = std::function<void(int, int, const std::string&)>;

/// Builds the MP4 and returns its path. Writes out_path (when empty), and width and height
/// (made even) back into `o`. Fails with base::ProcessingError (or base::Cancelled when
/// `cancel` is set); a failed or cancelled build leaves no partial video and no temporary
/// files, and an existing file at out_path is replaced only by a finished video.
std::string build_video(const PageList& pages, Options& o, const Progress& progress = {},
                        const std::atomic<bool>* cancel = nullptr);

/// "vemidrak_%Y%m%d_%H%M%S.mp4" for the current local time.
std::string auto_output_name();

}  // namespace video
