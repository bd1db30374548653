// The desktop application: the window, or the self-test with --selftest.
#include <cstdio>
#include <string_view>

#include "selftest/selftest.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--selftest") return selftest::run();
  }
  std::puts("使い方: vemidrak [--selftest]");
  return 0;
}
