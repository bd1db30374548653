// libFuzzer entry for fuzz::narration (see fuzz/targets.h).
#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::narration(data, size);
  return 0;
}
