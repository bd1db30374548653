// The desktop application: the window, or the self-test with --selftest.
#include <cstdio>

int main(int, char**) {
  std::puts("使い方: vemidrak [--selftest]");
  return 0;
}
