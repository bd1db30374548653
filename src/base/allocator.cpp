#include "base/allocator.h"

#include <malloc.h>

namespace base {

void keep_large_blocks_for_reuse() {
  // Blocks up to 128 MB come from the heap; up to 256 MB of free heap is kept, not returned.
  ::mallopt(M_MMAP_THRESHOLD, 128 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
  ::mallopt(M_TOP_PAD, 64 << 20);
}

}  // namespace base
