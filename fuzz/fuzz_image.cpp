// libFuzzer entry for fuzz::image (see fuzz/targets.h).
#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::image(data, size);
  return 0;
}
