#include "base/settings_place.h"

#include <cstdlib>
#include <system_error>

namespace base {

namespace fs = std::filesystem;

namespace {

fs::path home_of(const EnvLookup& env) {
  const std::string home = env("HOME");
  return home.empty() ? fs::path(".") : fs::path(home);
}

// An absolute path from a variable, else nothing (the XDG rule: relative paths are invalid).
fs::path absolute_from(const EnvLookup& env, const char* name) {
  const fs::path p = env(name);
  return p.is_absolute() ? p : fs::path();
}

// Moves a file, across file systems too; false when it could not be moved whole.
bool move_file(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (!ec) return true;
  if (!fs::copy_file(from, to, fs::copy_options::none, ec) || ec) {
    fs::remove(to, ec);
    return false;
  }
  fs::remove(from, ec);
  return true;
}

}  // namespace

std::string process_env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

fs::path former_settings_dir(const EnvLookup& env) {
#ifdef __APPLE__
  return home_of(env) / "Library" / "Application Support" / "Tavrinex";
#else
  const std::string appdata = env("APPDATA");
  return (appdata.empty() ? home_of(env) : fs::path(appdata)) / "Tavrinex";
#endif
}

fs::path user_settings_file(const EnvLookup& env) {
#if defined(__linux__)
  fs::path config = absolute_from(env, "XDG_CONFIG_HOME");
  if (config.empty()) config = home_of(env) / ".config";
  return config / "vemidrak" / SETTINGS_FILE_NAME;
#else
  return former_settings_dir(env) / SETTINGS_FILE_NAME;
#endif
}

fs::path prepare_settings_file(const EnvLookup& env) {
  const fs::path file = user_settings_file(env);
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);  // a failure only means "not remembered"
#if defined(__linux__)
  const fs::path former_dir = former_settings_dir(env);
  const fs::path former = former_dir / SETTINGS_FILE_NAME;
  if (fs::exists(file, ec) || !fs::is_regular_file(former, ec)) return file;
  if (!move_file(former, file)) return former;
  fs::remove(former_dir, ec);  // only when empty; anything else the user put there stays
#endif
  return file;
}

}  // namespace base
