// The desktop application: the window, or the self-test with --selftest. Folders and PDF files
// among the arguments ("open with" from the file manager) open as the chosen sources.
#include <cstdio>
#include <string>
#include <vector>

#include "apps/window_args.h"
#include "base/subprocess.h"
#include "gui/app.h"
#include "selftest/selftest.h"

int main(int argc, char** argv) {
  // A write to a child that has died (ffmpeg) is an error to report, not the end of the program.
  base::ignore_sigpipe();
  const apps::WindowArgs args = apps::parse_window_args({argv + 1, argv + argc});
  if (args.selftest) return selftest::run();
  if (args.version) {
    std::printf("vemidrak %s\n", VEMIDRAK_VERSION);
    return 0;
  }
  for (const std::string& path : args.unused)
    std::fprintf(stderr, "vemidrak: フォルダでも PDF でもないので使いません: %s\n", path.c_str());
  gui::AppConfig config;
  config.open_folder = args.folder;
  config.open_pdf = args.pdf;
  config.unopened = args.unused;
  return gui::run_window(std::move(config));
}
