#pragma once
/// The cover picture: one frame of the video as a PNG beside it (same name, .png), drawn by the
/// frame assembler, so its pixels are the video's frame before compression.
#include <filesystem>
#include <opencv2/core.hpp>
#include <string>

#include "video/frame_assembler.h"
#include "video/still.h"

namespace video {

/// The PNG path of a video's cover: the video's path with .png.
std::filesystem::path cover_path(const std::string& video_path);

/// The moment the cover shows: `o.cover_at` seconds into the video when given, on the video's
/// clock as a still takes it (moment_at: the frame on screen then, a card video's own frame
/// inside it; base::InputError past the end), else the first rendered frame: the title card's,
/// or the first page's.
Moment cover_moment(const Options& o, const VideoClock& clock);

/// Throws base::InputError when a file other than an earlier cover of this video (same name)
/// is at the cover's path: the cover never replaces it; and the base::ProcessingError of
/// base::check_output_path for a path that is no output (a device, a FIFO, …).
void check_cover_place(const std::string& video_path);

/// Draws the moment `at` of the job `o` with the frame plan `plan` and writes it atomically,
/// marked as this video's cover. Throws ProcessingError when it cannot be drawn or written.
void write_cover(const FramePlan& plan, const Options& o, const Moment& at,
                 const std::string& video_path);

namespace detail {
/// The PNG bytes of an RGB picture with a text chunk naming the video it is the cover of.
std::string cover_png(const cv::Mat& rgb, const std::string& video_name);
/// Whether the PNG bytes carry the cover mark of the video `video_name`.
bool is_cover_of(const std::string& png, const std::string& video_name);
}  // namespace detail

}  // namespace video
