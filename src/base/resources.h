#pragma once
/// Where the application's resources are.
///
/// The "packaged application" is the installed one: executables in <prefix>/bin (put there by
/// `cmake --install`) with their resources in <prefix>/share/vemidrak. Running from the build
/// tree, the resources are in <build>/share/vemidrak beside the executables (test programs in
/// <build>/tests find the same folder one level up).
#include <filesystem>
#include <optional>

namespace base {

/// The folder of the running executable.
std::filesystem::path executable_dir();
/// True when the running executable is the installed application.
bool is_packaged();
/// The resource folder ("share/vemidrak"), when one exists.
std::optional<std::filesystem::path> resource_dir();

}  // namespace base
