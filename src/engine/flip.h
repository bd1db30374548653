#pragma once
/// The motion of one page turn: its random deviations and its progress curve.
#include "base/rng.h"

namespace engine {

/// The deviations of one page turn, drawn once per turn and read by every frame of it.
struct FlipParams {
  double lift = 0.12;    ///< door: the free edge grows to 1 + lift × sin θ
  double tilt = 0.0;     ///< door: free edge's top half × (1 + tilt sin θ), bottom × (1 − …)
  double shadow = 0.55;  ///< darkness of the cast shadows (0 none, 1 black at the darkest)
  double radius = 0.09;  ///< curl: roll radius as a fraction of the page width
  double angle = 0.0;    ///< curl: curl line against the vertical, radians, + is clockwise
  double overhang = 0.06;  ///< curl: lifted paper grows 1 + overhang × height / radius
};

/// Draws a turn's deviations: exactly five uniform draws (lift, tilt, shadow, radius, angle)
/// whatever the strength, so the rest of the sequence does not depend on it. A negative
/// strength counts as 0; shadow and radius vary in proportion to their settings; overhang is
/// copied. Nothing is clamped.
FlipParams make_flip_params(base::Rng& rng, double strength = 1.0, double shadow = 0.55,
                            double radius = 0.09, double overhang = 0.06);

/// Smoothstep t² (3 − 2t).
double ease_in_out(double t);

/// Eased progress of a turn at linear progress t (clamped to [0, 1]) with a per-turn bias in
/// [−1, 1] shifting the middle by up to ±0.04; 0 at t = 0, 1 at t = 1, always in [0, 1].
double humanize_progress(double t, double bias = 0.0);

}  // namespace engine
