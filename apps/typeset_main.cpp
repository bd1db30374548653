// The bubble typesetting tool.
#include <cstdio>

int main(int, char**) {
  std::puts("使い方: vemidrak-typeset IMAGE SCRIPT");
  return 0;
}
