#pragma once
/// Marks a hot pixel loop for multi-versioning: on x86-64 ELF systems the compiler emits an
/// AVX2 and a baseline version and the loader picks one for the processor. The loops are
/// element-wise integer or float arithmetic without fused operations, so both versions give
/// identical results.
///
/// ENGINE_KERNEL_WIDE adds an AVX-512 version, for the float loops that gain from it (others
/// lose: wider vectors do not pay for gathers and short rows). The engine is compiled without
/// fused multiply-adds, which AVX-512 would otherwise bring in.
///
/// The thread sanitizer's build has the baseline only: the loader runs the version picker
/// before the sanitizer's runtime is up, and an instrumented picker crashes there.
#if defined(__x86_64__) && defined(__ELF__) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(__SANITIZE_THREAD__)
#define ENGINE_KERNEL __attribute__((target_clones("avx2", "default")))
#define ENGINE_KERNEL_WIDE __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define ENGINE_KERNEL
#define ENGINE_KERNEL_WIDE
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
