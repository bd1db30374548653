// libFuzzer entry for fuzz::wav (see fuzz/targets.h).
#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::wav(data, size);
  return 0;
}
