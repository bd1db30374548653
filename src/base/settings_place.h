#pragma once
/// Where the installed application keeps the window's settings file.
///
/// Linux follows the XDG base directories: "$XDG_CONFIG_HOME/vemidrak/vemi_drak_settings.json",
/// with "~/.config" when XDG_CONFIG_HOME is unset, empty or not an absolute path. macOS uses
/// "~/Library/Application Support/Tavrinex", other systems "Tavrinex" under APPDATA (else the
/// home folder). A development run keeps "vemi_drak_gui.json" beside the executable instead:
/// that choice is the caller's.
#include <filesystem>
#include <functional>
#include <string>

namespace base {

inline constexpr const char* SETTINGS_FILE_NAME = "vemi_drak_settings.json";

/// Reads one environment variable; empty when it is not set.
using EnvLookup = std::function<std::string(const char* name)>;
/// The process's own environment.
std::string process_env(const char* name);

/// The settings file of the installed application, computed only (nothing is created).
std::filesystem::path user_settings_file(const EnvLookup& env = process_env);
/// The folder "Tavrinex" where earlier versions kept the settings file on every system.
std::filesystem::path former_settings_dir(const EnvLookup& env = process_env);

/// The settings file to use, made ready: its folder is created (a failure is ignored; the
/// settings are then simply not remembered). On Linux a file left in former_settings_dir() is
/// moved to the new place once, when the new place has none, and that folder is removed when
/// it is left empty. When the move fails, the file stays where it is and is used there.
std::filesystem::path prepare_settings_file(const EnvLookup& env = process_env);

}  // namespace base
