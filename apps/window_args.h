#pragma once
/// The command line of the window application: `vemidrak [FOLDER] [FILE.pdf]`, as the file
/// manager's "open with" gives it, and the diagnostic switches.
#include <string>
#include <vector>

#include "apps/command_doc.h"

namespace apps {

inline constexpr const char* SELFTEST_SWITCH = "--selftest";
inline constexpr const char* VERSION_SWITCH = "--version";

struct WindowArgs {
  bool selftest = false;  ///< --selftest anywhere: the self-test instead of the window
  bool version = false;   ///< --version without --selftest
  std::string folder;     ///< a page folder to open as the chosen source (absolute); empty: none
  std::string pdf;        ///< a PDF to open as the chosen source (absolute); empty: none
  std::vector<std::string> unused;  ///< paths that are neither a folder nor a PDF file, or extra
};

/// Reads the arguments (without the program name). The first existing folder is the page
/// folder and the first existing file ending in .pdf (any case) the PDF; other paths are
/// listed in `unused`. Other words starting with "-" are passed over, as the window always did.
WindowArgs parse_window_args(const std::vector<std::string>& args);

/// The arguments, for the manual page.
CommandDoc window_command_doc();

}  // namespace apps
