/*
 * Checks that make_flip_params takes its random variations from the given generator in a fixed
 * order, scaled by strength, and that humanize_progress maps time to progress inside [0, 1]
 * without running backwards. Twin generators with one seed let a test replay exactly the draws the
 * function made.
 */
#include "engine/flip.h"

#include <gtest/gtest.h>

#include <cmath>

namespace engine {
namespace {

TEST(FlipParams, DefaultsInOrder) {
  const FlipParams p;
  EXPECT_EQ(p.lift, 0.12);
  EXPECT_EQ(p.tilt, 0.0);
  EXPECT_EQ(p.shadow, 0.55);
  EXPECT_EQ(p.radius, 0.09);
  EXPECT_EQ(p.angle, 0.0);
  EXPECT_EQ(p.overhang, 0.06);
}

TEST(FlipParams, FiveDrawsWhateverTheStrength) {
  for (double strength : {0.0, -1.0}) {
    base::Rng rng(42), twin(42);
    const FlipParams p = make_flip_params(rng, strength, 0.4, 0.12, 0.03);
    EXPECT_EQ(p.lift, 0.12);
    EXPECT_EQ(p.tilt, 0.0);
    EXPECT_EQ(p.shadow, 0.4);
    EXPECT_EQ(p.radius, 0.12);
    EXPECT_EQ(p.angle, 0.0);
    EXPECT_EQ(p.overhang, 0.03);
    // With no variation the function still takes five uniform draws, so rng afterwards matches a
    // twin advanced by five, and later users of the generator see the same stream at any strength.
    for (int i = 0; i < 5; ++i) twin.uniform(0, 1);
    EXPECT_EQ(rng.next_u64(), twin.next_u64()) << strength;
  }
}

TEST(FlipParams, DrawOrderAndRanges) {
  base::Rng rng(7), twin(7);
  const FlipParams p = make_flip_params(rng, 1.5, 0.55, 0.18, 0.06);
  EXPECT_DOUBLE_EQ(p.lift, 0.12 + twin.uniform(-0.04, 0.04) * 1.5);
  EXPECT_DOUBLE_EQ(p.tilt, twin.uniform(-0.05, 0.05) * 1.5);
  EXPECT_DOUBLE_EQ(p.shadow, 0.55 + twin.uniform(-0.1, 0.1) * 1.5);
  // The radius's draw is doubled: at strength 1.5 it can move by up to 0.025 × 1.5 × 2 = 0.075.
  EXPECT_DOUBLE_EQ(p.radius, 0.18 + twin.uniform(-0.025, 0.025) * 1.5 * 2.0);
  EXPECT_DOUBLE_EQ(p.angle, twin.uniform(-0.1, 0.1) * 1.5);

  // A radius setting of 0.18 varies by up to ±0.05 at strength 1; a shadow of 0 stays 0.
  base::Rng many(3);
  double lo = 1, hi = 0;
  for (int i = 0; i < 2000; ++i) {
    const FlipParams q = make_flip_params(many, 1.0, 0.0, 0.18);
    EXPECT_EQ(q.shadow, 0.0);
    lo = std::min(lo, q.radius), hi = std::max(hi, q.radius);
    EXPECT_LE(std::fabs(q.lift - 0.12), 0.04);
    EXPECT_LE(std::fabs(q.angle), 0.1);
  }
  // At strength 1 the radius stays in 0.18 ± 0.05. Over 2000 draws it must also come within 0.005
  // of each end, so the whole range is reached.
  EXPECT_GE(lo, 0.13);
  EXPECT_LE(hi, 0.23);
  EXPECT_LT(lo, 0.135);
  EXPECT_GT(hi, 0.225);
}

TEST(FlipParams, SameSeedSameTurns) {
  base::Rng a(2024), b(2024);
  for (int turn = 0; turn < 10; ++turn) {
    const FlipParams p = make_flip_params(a, 1.0), q = make_flip_params(b, 1.0);
    EXPECT_EQ(p.lift, q.lift);
    EXPECT_EQ(p.tilt, q.tilt);
    EXPECT_EQ(p.shadow, q.shadow);
    EXPECT_EQ(p.radius, q.radius);
    EXPECT_EQ(p.angle, q.angle);
    // A draw made after the parameters must agree too, so both generators are still in step.
    EXPECT_EQ(a.uniform(-1, 1), b.uniform(-1, 1));  // the turn's bias
  }
}

TEST(Progress, Values) {
  struct Case {
    double t, bias, want;
  };
  // Bias 1 at t = 0.5 raises progress by 0.04. The ends stay 0 and 1 whatever the bias, and t
  // outside [0, 1] gives the nearer end. 0.15625 at t = 0.25 equals 3t² − 2t³.
  const Case cases[] = {
      {0.5, 0, 0.5}, {0.5, 1, 0.54}, {0.5, -1, 0.46}, {0, 1, 0},   {0, -1, 0},
      {1, 1, 1},     {1, -1, 1},     {-0.2, 0, 0},    {1.3, 0, 1}, {0.25, 0, 0.15625},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(humanize_progress(c.t, c.bias), c.want, 1e-12) << c.t << " " << c.bias;
  }
  EXPECT_EQ(ease_in_out(0.5), 0.5);
  // A NaN time gives 0 instead of spreading NaN.
  EXPECT_EQ(humanize_progress(NAN, 0.5), 0.0);
  for (double bias : {-1.0, -0.3, 0.0, 0.7, 1.0}) {
    double last = 0;
    for (int k = 0; k <= 200; ++k) {
      const double v = humanize_progress(k / 200.0, bias);
      EXPECT_GE(v, 0.0);
      EXPECT_LE(v, 1.0);
      EXPECT_GE(v, last - 1e-12) << "progress runs backwards at " << k;
      last = v;
    }
  }
}

}  // namespace
}  // namespace engine
