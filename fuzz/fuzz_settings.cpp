// libFuzzer entry for fuzz::settings (see fuzz/targets.h).
#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::settings(data, size);
  return 0;
}
