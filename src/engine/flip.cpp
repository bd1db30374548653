/*
 * Draws one turn's random deviations and turns linear progress into eased progress for each frame.
 */
#include "engine/flip.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace engine {

FlipParams make_flip_params(base::Rng& rng, double strength, double shadow, double radius,
                            double overhang) {
  const double s = std::max(0.0, strength);
  FlipParams p;
  // The order of the draws is part of the job's random sequence: keep it.
  p.lift = 0.12 + rng.uniform(-0.04, 0.04) * s;
  p.tilt = rng.uniform(-0.05, 0.05) * s;
  p.shadow = shadow + rng.uniform(-0.1, 0.1) * s * (shadow / 0.55);
  p.radius = radius + rng.uniform(-0.025, 0.025) * s * (radius / 0.09);
  p.angle = rng.uniform(-0.1, 0.1) * s;
  p.overhang = overhang;
  return p;
}

double ease_in_out(double t) { return t * t * (3.0 - 2.0 * t); }

double humanize_progress(double t, double bias) {
  // NaN is caught first because std::clamp would pass it through unchanged.
  t = std::isnan(t) ? 0.0 : std::clamp(t, 0.0, 1.0);
  const double e = ease_in_out(t);
  // sin(πt) is 0 at both ends, so bias only moves the middle: at t = 0.5 with bias 1, 0.5 becomes
  // 0.54.
  return std::clamp(e + bias * 0.04 * std::sin(std::numbers::pi * t), 0.0, 1.0);
}

}  // namespace engine
