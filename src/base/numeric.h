#pragma once
/// Rounding rules used across the system: halves go to the even integer; "integer part"
/// truncates toward zero; floor division rounds down.
#include <cmath>
#include <cstdint>

namespace base {

/// Nearest integer, ties to the even one (2.5 -> 2, 3.5 -> 4, -2.5 -> -2).
inline double round_half_even(double v) {
  double r = std::round(v);  // ties away from zero
  if (std::fabs(v - std::trunc(v)) == 0.5) r = 2.0 * std::round(v / 2.0);
  return r;
}

inline int64_t iround(double v) { return static_cast<int64_t>(round_half_even(v)); }

/// Floor division for integers (rounds toward negative infinity).
inline int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace base
