#pragma once
/// The system's error numbers said in Japanese for the messages the user sees.
#include <string>

namespace base {

/// A short Japanese reason for the common error numbers ("ディスクの空きが足りません" for
/// ENOSPC), or empty for one we do not name.
std::string os_reason(int err);

/// `line` (a Japanese sentence naming what failed and the file) with the reason: in brackets
/// when it is one os_reason names, else the system's own text on the next line.
std::string with_os_reason(const std::string& line, int err);

}  // namespace base
