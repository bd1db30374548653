#pragma once
/// The panels (枠) of a manga page: where each picture of the page's layout (コマ割り) lies and
/// in which order it is read. A page the finder cannot read with confidence is shown whole.
#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace panels {

/// Manga read right to left (the default); western comics left to right.
enum class Reading { RightToLeft, LeftToRight };

/// Bumped whenever find_panels would give other boxes for the same page: cached results of an
/// older finder are then found afresh.
inline constexpr int FINDER_VERSION = 1;

struct Found {
  std::vector<cv::Rect> boxes;  // in the page's own pixels, in reading order; empty = show whole
  double confidence = 0;        // 0..1
  bool confident = false;       // false -> boxes is empty and the page is shown whole
  std::string why;              // short Japanese reason when not confident
  cv::Size page;                // the size of the picture the boxes were found in
};

/// Finds the panels of a page (CV_8UC3, RGB as the frames see it; any other type throws
/// std::invalid_argument). Works on a reduced copy (longest side about 720 px) and scales the
/// boxes back. Panels are cut apart along the page's gutters, row bands before column bands
/// (an XY-cut), so the order follows the layout rather than the boxes' centres; a panel is at
/// least 3 % of the page, smaller marks (page numbers, captions, logos) are ignored. Gutters
/// may be light or dark, slanted (the panel's bounding box is given), crossed by a bubble, or
/// missing where a panel bleeds off the page. Pure; safe to call from several threads.
Found find_panels(const cv::Mat& page_rgb, Reading reading);

}  // namespace panels
