// The desktop application: the window, or the self-test with --selftest.
#include <string_view>

#include "base/subprocess.h"
#include "gui/app.h"
#include "selftest/selftest.h"

int main(int argc, char** argv) {
  // A write to a child that has died (ffmpeg) is an error to report, not the end of the program.
  base::ignore_sigpipe();
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--selftest") return selftest::run();
  }
  return gui::run_window();
}
