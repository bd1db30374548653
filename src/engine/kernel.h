#pragma once
/// Marks a hot pixel loop for multi-versioning: on x86-64 ELF systems the compiler emits an
/// AVX2 and a baseline version and the loader picks one for the processor. The loops are
/// element-wise integer or float arithmetic without fused operations, so both versions give
/// identical results.
#if defined(__x86_64__) && defined(__ELF__) && (defined(__GNUC__) || defined(__clang__))
#define ENGINE_KERNEL __attribute__((target_clones("avx2", "default")))
#else
#define ENGINE_KERNEL
#endif

#include <algorithm>
#include <opencv2/core.hpp>

namespace engine::detail {

/// A rows×cols view of a per-thread buffer that only ever grows: big intermediates reuse their
/// memory from frame to frame instead of faulting in fresh pages each time.
inline cv::Mat scratch(cv::Mat& buf, int rows, int cols, int type) {
  if (buf.type() != type || buf.rows < rows || buf.cols < cols) {
    buf.create(std::max(rows, buf.type() == type ? buf.rows : 0),
               std::max(cols, buf.type() == type ? buf.cols : 0), type);
  }
  return buf(cv::Rect(0, 0, cols, rows));
}

}  // namespace engine::detail
