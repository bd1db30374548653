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
