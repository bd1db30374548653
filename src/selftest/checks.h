#pragma once
/// The ten checks of the self-test, in the order they run.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "selftest/selftest.h"

namespace selftest::detail {

/// One check: its name as printed and its body, which returns the detail of an "OK" result or
/// raises (Warn for a warning).
struct Check {
  std::string name;
  std::function<std::string()> body;
};

/// The checks, writing their made-up material into the folder `work`.
std::vector<Check> checks(const std::filesystem::path& work, const Environment& env);

/// The encoder's messages for a missing ffmpeg, by check (8, 9, 10). On Linux the first names
/// the Debian package, on macOS the Homebrew command.
extern const std::string NO_FFMPEG_VIDEO;
extern const std::string NO_FFMPEG_MIX;
extern const std::string NO_FFMPEG_VOICE;

}  // namespace selftest::detail
