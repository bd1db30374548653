#pragma once
/// The one seeded pseudo-random generator of the system.
///
/// Algorithm: xoshiro256** (Blackman and Vigna), its four state words filled from the seed by
/// SplitMix64. Every derived draw is computed here from the raw 64-bit outputs, so one seed
/// gives the same sequence on every platform and standard library. Without a seed the state
/// comes from the system's entropy source and every run differs.
#include <cstdint>
#include <optional>
#include <vector>

namespace base {

class Rng {
 public:
  explicit Rng(std::optional<int64_t> seed);

  /// Next raw 64-bit output.
  uint64_t next_u64();
  /// Uniform double in [0, 1), 53 random bits.
  double uniform01();
  /// Uniform double between a and b: a + (b - a) * uniform01().
  double uniform(double a, double b);
  /// Uniform integer in [0, n), without modulo bias. n must be positive.
  uint64_t below(uint64_t n);
  /// k distinct indices of [0, n) as one uniform draw of a k-subset (partial Fisher-Yates),
  /// in the order drawn. k is clamped to n.
  std::vector<size_t> sample_indices(size_t n, size_t k);

 private:
  uint64_t s_[4];
};

}  // namespace base
