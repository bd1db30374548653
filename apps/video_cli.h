#pragma once
/// The video command line: arguments → Options, page sources, selection, plan lines, build
/// with progress lines. Exit status 0 on success, 2 for usage errors, 1 for other failures,
/// 130 / 143 when interrupted by Ctrl+C / SIGTERM (the build is cancelled and cleaned up).
#include <string>
#include <vector>

#include "video/options.h"

namespace video {

/// Runs the command with `args` (without the program name).
int cli_main(const std::vector<std::string>& args);

namespace detail {
/// "1080x1920" (any letter case) → (1080, 1920); throws base::InputError otherwise.
std::pair<int, int> parse_size(const std::string& text);
/// "3-6" → (3, 6); "3" → (3, 3); "3-" → (3, 0); "-6" → (0, 6); "" → (0, 0).
std::pair<int, int> parse_voice_pages(const std::string& text);
}  // namespace detail

}  // namespace video
