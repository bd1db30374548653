#include "base/resources.h"

#include <unistd.h>

#include <system_error>

namespace base {

namespace fs = std::filesystem;

fs::path executable_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fs::current_path(ec);
  return exe.parent_path();
}

bool is_packaged() {
  fs::path dir = executable_dir();
  std::error_code ec;
  return dir.filename() == "bin" && fs::is_directory(dir.parent_path() / "share/vemidrak", ec);
}

std::optional<fs::path> resource_dir() {
  fs::path dir = executable_dir();
  std::error_code ec;
  for (const fs::path& cand : {dir / "share/vemidrak", dir.parent_path() / "share/vemidrak"})
    if (fs::is_directory(cand, ec)) return cand;
  return std::nullopt;
}

}  // namespace base
