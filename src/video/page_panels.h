#pragma once
/// The panels (枠) of the chosen pages, for planning a job in panels mode: from the panels file
/// where it has the page (a corrected file given with --panels, or the file beside the pages),
/// otherwise from the panel finder.
#include <functional>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "video/camera.h"
#include "video/options.h"
#include "video/panels_file.h"
#include "video/sources.h"

namespace video {

/// A PDF page's own pixels: the page drawn at this many dots per inch.
inline constexpr double PDF_PANELS_DPI = 150;

/// The page as its panels are measured: an image in its upright pixels (base::read_image), a
/// PDF page drawn at PDF_PANELS_DPI. Throws ProcessingError as reading the page does.
cv::Mat read_page_pixels(const PageSource& src);

/// What a panel finder says about one page.
struct FoundPanels {
  std::vector<cv::Rect> boxes;  ///< the page's pixels, reading order
  double confidence = 0;        ///< 0..1
  bool confident = false;       ///< false: the page is shown whole
  std::string why;              ///< a short Japanese reason when not confident
};

/// Finds the panels of a page: `src` names it (for a cache), `rgb` is read_page_pixels(src).
using PanelFinder =
    std::function<FoundPanels(const PageSource& src, const cv::Mat& rgb, Direction reading)>;

/// The finder of the application.
FoundPanels find_page_panels(const PageSource& src, const cv::Mat& rgb, Direction reading);

/// The panels of every page of `pages` (in order) and what planning should tell about them.
struct PanelsRead {
  std::vector<PagePanels> pages;
  std::vector<std::string> files;  ///< the panels files read
  std::vector<std::string> notes;  ///< entries left out of a file, pages not found
};

/// The panels of `pages` for the job `o`: o.panels_file when set (it must exist), else the
/// files beside the pages that exist (panels_file_beside); a page missing from the file, or
/// whose entry's size is not the page's now (a note names it), is given to `finder` (the
/// application's when empty). Throws the base::InputError of read_panels_file, and what reading
/// a page throws.
PanelsRead read_page_panels(const Options& o, const PageList& pages,
                            const PanelFinder& finder = {});

/// What the finder says about every page of `pages`, as a panels file (the --find-panels file).
PanelsFile find_panels_file(const Options& o, const PageList& pages,
                            const PanelFinder& finder = {});

}  // namespace video
