// The diagnostic run. Not available in this build yet.
#include "selftest/selftest.h"

#include <cstdio>

namespace selftest {

int run() {
  std::fputs("自己診断はこの版ではまだ使えません。\n", stderr);
  return 1;
}

}  // namespace selftest
