#pragma once
/// The short-video platforms a video can be made for, as data: the parts of a 9:16 picture each
/// one's interface covers (tabs at the top, caption and sound line at the bottom, the button
/// column at the side) and its longest video. docs/PLATFORMS.md gives the published source of
/// every figure.
#include <opencv2/core.hpp>
#include <vector>

#include "video/options.h"

namespace video {

/// What one platform's interface covers, as fractions of the frame's width (left, right) and
/// height (top, bottom), and how long a video it takes.
struct PlatformAreas {
  Platform platform;
  const char* name;  ///< as the user knows it, in messages ("TikTok", "Instagram リール")
  double top, bottom, left, right;
  double max_sec;  ///< longest video, seconds
};

/// The platforms, in the order the window lists them (Platform::NotSet is not one).
const std::vector<PlatformAreas>& platforms();
/// The covered areas and longest video of `p`; std::invalid_argument for Platform::NotSet.
const PlatformAreas& platform_areas(Platform p);

/// The part of a W×H frame the platform leaves uncovered: the covered fractions rounded
/// outwards, so a pixel partly covered counts as covered. The whole frame for Platform::NotSet.
cv::Rect uncovered_rect(Platform p, cv::Size frame);

/// The covered areas of a W×H frame as rectangles that do not overlap (the top and bottom bands
/// over the full width, the side bands between them); none for Platform::NotSet.
std::vector<cv::Rect> covered_rects(Platform p, cv::Size frame);

/// The part of a `frame` the job lays its pages and cards in: the platform's uncovered rectangle
/// with the safe area on, the whole frame otherwise (and always with the phone frame, whose
/// screen is placed by its own layout).
cv::Rect layout_area(const Options& o, cv::Size frame);

}  // namespace video
