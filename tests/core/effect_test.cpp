/*
 * Checks effect's time window: set_window clamps both ends into 0..1 and turns a NaN start into 0,
 * is_active counts both ends and never NaN, and lerp gives a + (b - a) * t.
 */
#include "core/effect.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(Effect, SetWindowClampsStartAndEnd) {
  struct Case {
    double s, e, want_start, want_end;
  };
  const Case cases[] = {
      {-0.1, 1.2, 0.0, 1.0},
      {0.2, 0.5, 0.2, 0.5},
      {NAN, 0.5, 0.0, 0.5},
      {0.81466, lerp(0.81466, 1.0, 1.371), 0.81466, 1.0},
  };
  for (const Case& c : cases) {
    effect e;
    e.set_window(c.s, c.e);
    EXPECT_DOUBLE_EQ(e.start, c.want_start);
    EXPECT_DOUBLE_EQ(e.end, c.want_end);
  }
}

TEST(Effect, WindowEndsAreInclusiveAndNaNIsNeverActive) {
  effect e;
  e.set_window(0.25, 0.5);
  EXPECT_TRUE(e.is_active(0.25));
  EXPECT_TRUE(e.is_active(0.5));
  EXPECT_FALSE(e.is_active(std::nextafter(0.25, 0.0)));
  EXPECT_FALSE(e.is_active(std::nextafter(0.5, 1.0)));
  EXPECT_FALSE(e.is_active(NAN));
}

TEST(Effect, LerpPlacesNestedWindows) {
  // 0.81466 + 0.18534 * 1.371 = 1.06876114, past 1, which is why the last set_window case clamps
  // its end to 1.
  EXPECT_NEAR(lerp(0.81466, 1.0, 1.371), 1.06876114, 1e-8);
  EXPECT_DOUBLE_EQ(lerp(0.0, 0.086, 0.0), 0.0);
}
