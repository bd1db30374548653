// libFuzzer entry for fuzz::page_name (see fuzz/targets.h).
#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::page_name(data, size);
  return 0;
}
