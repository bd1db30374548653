// The desktop application: the window, or the self-test with --selftest.
#include <string_view>

#include "gui/app.h"
#include "selftest/selftest.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--selftest") return selftest::run();
  }
  return gui::run_window();
}
