#pragma once
/// The video command line: arguments → Options, page sources, selection, plan lines, build
/// with progress lines. Exit status 0 on success, 2 for usage errors, 1 for other failures,
/// 130 / 143 when interrupted by Ctrl+C / SIGTERM (the build is cancelled and cleaned up).
#include <map>
#include <string>
#include <vector>

#include "apps/command_doc.h"
#include "video/options.h"

namespace video {

/// Runs the command with `args` (without the program name).
int cli_main(const std::vector<std::string>& args);

/// The command's arguments as --help shows them, for the manual page and the completion.
apps::CommandDoc command_doc();

namespace detail {
/// Frame sides the encoder's levels allow; H.264 wants even sides.
inline constexpr int MIN_SIDE = 64;
inline constexpr int MAX_SIDE = 4096;
/// "1080x1920" (any letter case) → (1080, 1920): two integers joined by "x", each even and
/// within MIN_SIDE..MAX_SIDE; throws base::InputError otherwise.
std::pair<int, int> parse_size(const std::string& text);
/// "3-6" → (3, 6); "3" → (3, 3); "3-" → (3, 0); "-6" → (0, 6); "" → (0, 0).
std::pair<int, int> parse_voice_pages(const std::string& text);
/// --still's moments: decimal numbers of seconds (0 to MAX_MOMENT_SEC) joined by commas, each
/// kept to the microsecond, at most MAX_STILLS of them. Throws base::InputError for an empty
/// list or entry, a number that is not decimal ("0x10"), one out of range, or too many.
std::vector<double> parse_still_list(const std::string& text);
/// A per-page sound map in the settings file's "page_sfx" form: {"P001": {"sfx": path,
/// "sfx_vol": percent, "sfx_full": bool}, …}; relative sound paths are taken from the file's
/// folder, entries with an empty "sfx" are dropped. Throws base::InputError naming the file.
std::map<std::string, PageSfx> read_page_sfx(const std::string& path);
}  // namespace detail

}  // namespace video
