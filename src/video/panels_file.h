#pragma once
/// The panels file: the panels (枠) of each page, as the finder found them or as the user
/// corrected them, keyed by the page labels of the plan ("P001", "P005a", "PDF p.3"). Its format
/// is described in docs/PANELS.md.
#include <cstdint>
#include <filesystem>
#include <map>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "video/sources.h"

namespace video {

/// The file the pages of a folder keep beside them; a PDF's is "<name>.vemi_drak_panels.json".
inline constexpr const char* PANELS_FILE_NAME = "vemi_drak_panels.json";
inline constexpr int PANELS_FILE_VERSION = 1;
/// Limits of a file that is read: far above any real chapter.
inline constexpr uint64_t MAX_PANELS_FILE_BYTES = 4u << 20;
inline constexpr size_t MAX_PANELS_PER_PAGE = 200;
inline constexpr size_t MAX_PANELS_FILE_PAGES = 20000;

/// One page of the file.
struct PanelsEntry {
  cv::Size size;                 ///< the page's own pixels when the entry was written
  std::vector<cv::Rect> panels;  ///< in reading order, inside the page; empty: shown whole
  bool found = false;            ///< "auto": written by the finder; not read back
  double confidence = 0;         ///< written by the finder; not read back
  bool operator==(const PanelsEntry& e) const { return size == e.size && panels == e.panels; }
};

/// Page label → entry.
using PanelsFile = std::map<std::string, PanelsEntry>;

/// Reads a panels file. Anything wrong with it (not a regular file, larger than
/// MAX_PANELS_FILE_BYTES, not JSON, nested deeper than the format, wrong types, another version,
/// a box of zero size or outside its page, too many boxes or pages) is a base::InputError in
/// Japanese naming the file and, where it lies in one, the page.
PanelsFile read_panels_file(const std::filesystem::path& path);

/// The file's text: UTF-8 JSON, pages in label order, one page a line.
std::string panels_file_text(const PanelsFile& file);

/// Writes a new panels file atomically. A file already at `path` is never replaced: that is a
/// base::InputError naming it (the user's corrections may be in it).
void write_new_panels_file(const std::filesystem::path& path, const PanelsFile& file);

/// The panels file that belongs to a page: PANELS_FILE_NAME in an image's folder,
/// "<PDF name without .pdf>.vemi_drak_panels.json" beside a PDF.
std::filesystem::path panels_file_beside(const PageSource& src);

}  // namespace video
