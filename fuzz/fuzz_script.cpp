// libFuzzer entry for fuzz::script (see fuzz/targets.h).
#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::script(data, size);
  return 0;
}
