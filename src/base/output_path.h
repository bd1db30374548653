#pragma once
/// Output paths: the file a write to a path changes, and the checks every writer makes before a
/// run writes anything. A writer replaces only a regular file or a new name; a symbolic link
/// is followed to the file it points to, which is replaced while the link stays a link. A
/// device, a FIFO or a socket is never an output.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace base {

/// The file a write to `path` changes: `path` itself, or for a symbolic link the file it points
/// to (links of links followed, a relative target taken from the link's folder), which need not
/// exist. A loop of links gives the last link looked at.
std::filesystem::path output_target(const std::filesystem::path& path);

/// Refuses, with a base::ProcessingError in Japanese naming the path, an output whose target
/// (output_target) is a folder, a device, a FIFO, a socket or a loop of links, or whose folder
/// does not exist, is not a folder or takes no new file (tried by creating one). A regular file
/// or a new name in a usable folder passes.
void check_output_path(const std::filesystem::path& path);

/// Renames `tmp`, a finished file in the folder of output_target(path), over that target. The
/// target is looked at again first: a name that is no longer a regular file or free is refused
/// as check_output_path refuses it. On failure `tmp` stays and a base::ProcessingError is
/// thrown: `failed` (the sentence naming the file) with the system's reason.
void rename_into_place(const std::filesystem::path& tmp, const std::filesystem::path& path,
                       const std::string& failed);

/// Whether two output paths name one file: the same existing file (device and inode, so links
/// and hard links count), or for names that do not exist yet the same place once links, "."
/// and ".." and the current folder are resolved.
bool same_output(const std::filesystem::path& a, const std::filesystem::path& b);

/// One output of a run: what the user calls it ("--report") and its path.
struct NamedOutput {
  std::string name;
  std::filesystem::path path;
};

/// Refuses, with a base::InputError naming both and the path, two outputs of one run that
/// would be the same file (same_output).
void check_distinct_outputs(const std::vector<NamedOutput>& outputs);

}  // namespace base
