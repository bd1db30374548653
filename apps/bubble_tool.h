#pragma once
/// The bubble typesetting tool: erases the magenta bubbles of a page and sets the script's lines
/// into them vertically, in reading order, one line per bubble, each at the largest size that
/// fits its text box.
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "apps/command_doc.h"
#include "typeset/bubble_script.h"

namespace typeset {

inline constexpr const char* NOTE_TOO_SMALL = "枠が小さすぎて入りません";
inline constexpr const char* NOTE_TOO_LARGE =
    "ページの半分より大きいマゼンタはフキダシとみなしません";

/// What happened to one bubble (numbered from 1 in reading order).
struct ReportEntry {
  int number = 0;  ///< 0 for a magenta area refused as too large (no line was spent on it)
  std::string text;
  std::optional<int> size;  ///< font size in pixels; nothing when the text did not fit
  std::string note;         ///< "{columns}列 × 最大{rows}字", NOTE_TOO_SMALL or NOTE_TOO_LARGE
  std::string missing;      ///< characters no installed font can draw (set as boxes)
};

/// Typesets one page: detects and orders the bubbles, erases them to white, sets line i into
/// bubble i (extra bubbles stay blank, extra lines are dropped) and writes the result to
/// `output` (.jpg/.jpeg at quality 95, or .png; written atomically). With `debug`, also writes
/// "<output stem>_debug.png" beside it: the erased page without text, each filled bubble's
/// bounding box in red, its text box in (0, 160, 255) and its number. Progress goes to `out`
/// when `verbose`; the warning about differing counts always goes to `err`. A bubble whose line
/// does not fit even at the smallest size keeps its original pixels (it is not erased), and so
/// does a magenta area larger than half the page, which is refused on `err` and given no line.
/// The size limits follow the page's height (size_limits_for_page).
/// Throws base::ProcessingError for an unreadable image, a failed write or an output that
/// base::check_output_path refuses (a device, a FIFO, a missing folder; looked at before the
/// page is read), base::InputError for an output extension other than .jpg, .jpeg or .png.
std::vector<ReportEntry> typeset(const std::filesystem::path& image,
                                 const std::vector<ScriptLine>& lines, const std::string& font_path,
                                 const std::filesystem::path& output, bool debug = false,
                                 bool verbose = true, std::ostream& out = std::cout,
                                 std::ostream& err = std::cerr);

/// The debug image's path for an output path: <folder>/<stem>_debug.png.
std::filesystem::path debug_path_for(const std::filesystem::path& output);

/// The command `vemidrak-typeset`. Exit status 0 when at least one page was lettered (other
/// pages may have been skipped) and every bubble given a line was lettered; 1 when no page was,
/// a bubble could not be lettered or was refused, or the run fails (font, image, script or
/// output); 2 for a usage error.
int run_typeset_command(int argc, char** argv);

/// The command's arguments as --help shows them, for the manual page and the completion.
apps::CommandDoc command_doc();

}  // namespace typeset
