#pragma once
/// Single frames of a job without encoding: the frame shown at a moment, drawn by the frame
/// assembler at the output size, as the build hands it to the encoder (before the conversion
/// to yuv420p).
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "video/frame_assembler.h"
#include "video/options.h"
#include "video/sources.h"
#include "video/timing.h"

namespace video {

/// The frame on screen at `seconds` into a video of `total_frames` at `fps`: floor(seconds ×
/// fps), and the last frame from the very end on. 0 ≤ result < total_frames for total_frames > 0.
int frame_at(double seconds, int fps, int total_frames);

/// The start of frame `index` in seconds.
inline double frame_seconds(int index, int fps) { return static_cast<double>(index) / fps; }

/// The frames of the job at `indices` (each 0 ≤ index < t.total_frames), RGB at the size the
/// build uses (the job's, rounded down to even). Throws what preparing a page throws.
std::vector<cv::Mat> draw_stills(const PageList& pages, const Options& o, const Timing& t,
                                 const std::vector<int>& indices);

/// The file name of the still at `seconds` among several: "<stem>_<seconds, 2 decimals>.png"
/// beside `first` ("frame.png" → "frame_2.50.png").
std::string still_name(const std::string& first, double seconds);

}  // namespace video
