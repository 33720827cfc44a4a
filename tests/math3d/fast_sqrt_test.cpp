/*
 * Checks that fast_sqrt returns the square root of its argument after the mantissa is cut to seven
 * bits. It also checks that build_sqrt_table reproduces the table already present at start-up,
 * that the error stays inside the seven-bit bound across many magnitudes, and that fast_normalize
 * divides by the table root rather than the exact length.
 */
#include "math3d/fast_sqrt.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(FastSqrt, KeepsSevenMantissaBitsOfTheArgument) {
  struct Case {
    float x, want;
  } cases[] = {
      {4.0f, 2.0f},
      {400.0f, 20.0f},
      {2.0f, 1.4142135f},
      {1.001f, 1.0f},                   // mantissa cut to 1.0
      {1.9f, 1.3778380f},               // sqrt(1.8984375)
      {0.25f, 0.5f},                    // negative even exponent
      {0.5f, 0.70710677f},              // negative odd exponent: the shift rounds down
      {1e-6f, std::sqrt(0x1.0cp-20f)},  // 1e-6 = 1.048576 2^-20, cut to 1.046875 2^-20
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(fast_sqrt(c.x), c.want) << c.x;
}

TEST(FastSqrt, BuiltTableMatchesTheOneReadyAtStartUp) {
  // The test passes only if the table at start-up already holds exactly what build_sqrt_table
  // writes.
  const auto before = fast_sqrt_table;
  build_sqrt_table();
  EXPECT_EQ(fast_sqrt_table, before);
}

TEST(FastSqrt, StaysWithinTheSevenBitErrorOverManyMagnitudes) {
  // Multiplying by 1.37 gives about 290 samples over forty decades, so both exponent parities and
  // many mantissas are visited.
  for (float x = 1e-20f; x < 1e20f; x *= 1.37f) {
    const float got = fast_sqrt(x);
    ASSERT_LE(got, std::sqrt(x) * 1.0000001f) << x;  // cutting the mantissa only lowers x
    // Cutting the mantissa lowers x by less than 1/128 of itself, and the square root halves that
    // relative loss, so the result stays above sqrt(x)(1 - 1/256).
    ASSERT_GT(got, std::sqrt(x) * (1 - 1.0f / 256)) << x;
  }
}

TEST(FastSqrt, FastNormalizeScalesByTheTableRoot) {
  vector3 v{0, 3, 4};
  fast_normalize(&v);
  // Both expected values use fast_sqrt(25), so the test demands the table root as divisor, not the
  // exact length 5.
  EXPECT_FLOAT_EQ(v.y, 3 / fast_sqrt(25.0f));
  EXPECT_FLOAT_EQ(v.z, 4 / fast_sqrt(25.0f));
}

}  // namespace
