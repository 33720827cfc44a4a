/*
 * Tests quaternion routines on {x, y, z, w} values, with w the scalar part.
 * quaternion_from_axis_angle works in place, reading the axis from x, y, z and the angle from w,
 * and quaternion_to_axis_angle reverses it. The tests also cover the Hamilton product with
 * aliasing, inversion, log and exp of the vector part, slerp with extra spins, conversion to a
 * rotation matrix, and swapping y and z.
 */
#include "math3d/quaternion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

void expect_near(const quaternion& got, const quaternion& want, float tol = 1e-6f) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
  EXPECT_NEAR(got.w, want.w, tol);
}

// A zero axis gives a zero vector part with w = cos(angle/2), which is not unit length for a
// non-zero angle; other axes are normalised, so (3,0,4) becomes (0.6,0,0.8).
TEST(Quaternion, FromAxisAngleNormalisesTheAxisAndToleratesAZeroAxis) {
  struct Case {
    quaternion in, want;
  } cases[] = {
      {{0, 0, 0, 1.0f}, {0, 0, 0, std::cos(0.5f)}},
      {{0, 0, 0, 0.0f}, {0, 0, 0, 1}},
      {{0, 2, 0, kPi}, {0, 1, 0, 0}},
      {{3, 0, 4, 1.0f}, {0.6f * std::sin(0.5f), 0, 0.8f * std::sin(0.5f), std::cos(0.5f)}},
  };
  for (const Case& c : cases) {
    quaternion q = c.in;
    quaternion_from_axis_angle(&q);
    expect_near(q, c.want);
  }
}

TEST(Quaternion, MultiplyIsTheHamiltonProductAndAllowsAliasing) {
  // i j = k, j i = -k, i i = -1.
  const quaternion i{1, 0, 0, 0}, j{0, 1, 0, 0};
  quaternion out;
  quaternion_multiply(&i, &j, &out);
  expect_near(out, {0, 0, 1, 0}, 0);
  quaternion a = j;
  quaternion_multiply(&a, &i, &a);
  expect_near(a, {0, 0, -1, 0}, 0);
  a = i;
  // All three arguments alias here, so the routine must read every input component before writing
  // any output.
  quaternion_multiply(&a, &a, &a);
  expect_near(a, {0, 0, 0, -1}, 0);
}

TEST(Quaternion, InverseDividesByTheSquaredNorm) {
  quaternion out;
  const quaternion unit{0, 0.6f, 0, 0.8f};
  quaternion_inverse(&unit, &out);
  // Exact equality holds because the squared norm 0.36 + 0.64 is 1.
  EXPECT_EQ(out.y, -0.6f);
  const quaternion two{0, 0, 2, 0};
  quaternion_inverse(&two, &out);
  // The conjugate (0,0,-2,0) divided by the squared norm 4 gives -0.5.
  expect_near(out, {0, 0, -0.5f, 0});
}

TEST(Quaternion, LogAndExpSpecialCases) {
  const float s = std::sin(0.3f), c = std::cos(0.3f);
  struct Case {
    quaternion in, log;
  } cases[] = {
      {{0, 0, 0, 1}, {0, 0, 0, 0}},                                         // no vector part
      {{0, 0, 0, -1}, {0, 0, 0, 0}},      {{s, 0, 0, c}, {0.3f, 0, 0, 0}},  // angle times axis
      {{0, 0, 2, 0}, {0, 0, kPi / 2, 0}},                                   // w = 0: a quarter turn
      {{0, s, 0, -c}, {0, -0.3f, 0, 0}},  // atan keeps the angle in (-pi/2, pi/2)
  };
  for (const Case& k : cases) {
    quaternion out;
    quaternion_log(&k.in, &out);
    expect_near(out, k.log);
  }
  quaternion e{0, 0, 0, 5};
  // exp uses only the vector part: a pure scalar input of 5 becomes the identity.
  quaternion_exp(&e, &e);
  expect_near(e, {0, 0, 0, 1}, 0);
  quaternion v{0.3f, 0, 0, 0};
  quaternion_exp(&v, &v);
  // exp undoes the angle-times-axis log case above.
  expect_near(v, {s, 0, 0, c});
}

TEST(Quaternion, SlerpFollowsTheArcAndBlendsNearlyEqualInputsLinearly) {
  const quaternion p{0, 0, 0, 1};
  // q turns by 1 radian about y, so its half-angle is 0.5 and the slerp result has half-angle 0.5
  // t.
  const quaternion q{0, std::sin(0.5f), 0, std::cos(0.5f)};
  quaternion out;
  for (float t : {0.0f, 0.25f, 0.5f, 1.0f}) {
    quaternion_slerp(&p, &q, t, 0, &out);
    expect_near(out, {0, std::sin(0.5f * t), 0, std::cos(0.5f * t)});
  }
  // One spin at t = 1/2 goes half a turn of the 4D arc further.
  quaternion_slerp(&p, &q, 0.5f, 1, &out);
  // spin adds pi per spin to the 4D arc of 0.5, so at t = 1/2 the half-angle is 0.25 + pi/2.
  expect_near(out, {0, std::sin(0.25f + kPi / 2), 0, std::cos(0.25f + kPi / 2)}, 1e-5f);

  const quaternion near_p{0, 1e-4f, 0, 1};
  quaternion_slerp(&p, &near_p, 0.5f, 3, &out);
  // Nearly equal inputs give the exact blend (1-t)p + t q, unnormalised, and the spin count of 3
  // has no effect.
  expect_near(out, {0, 0.5e-4f, 0, 1}, 0);
  // Opposite inputs are not flipped to the shorter arc: they cancel.
  const quaternion minus_p{0, 0, 0, -1};
  quaternion_slerp(&p, &minus_p, 0.5f, 0, &out);
  // The blend of p and -p at t = 1/2 is the zero quaternion.
  expect_near(out, {0, 0, 0, 0}, 0);
}

TEST(Quaternion, ToMatrixIsARotationOfColumnVectors) {
  // A quarter turn about z takes x to y.
  const quaternion q{0, 0, std::sin(kPi / 4), std::cos(kPi / 4)};
  matrix4 m;
  m[3][0] = 7;
  quaternion_to_matrix(&q, &m);
  const vector3 x{1, 0, 0};
  vector3 out;
  matrix4_transform_point(&m, &x, &out);
  EXPECT_NEAR(out.x, 0, 1e-6f);
  EXPECT_NEAR(out.y, 1, 1e-6f);
  EXPECT_NEAR(out.z, 0, 1e-6f);
  // The preset 7 is overwritten, so quaternion_to_matrix writes the whole matrix, including the
  // affine last row.
  EXPECT_EQ(m[3][0], 0.0f);
  EXPECT_EQ(m[3][3], 1.0f);
}

TEST(Quaternion, AxisSwapAndAxisAngleRoundTrip) {
  quaternion q{1, 2, 3, 4};
  axis_swap_yz(&q);
  // Only the y and z components are exchanged; x and w stay put.
  expect_near(q, {1, 3, 2, 4}, 0);

  quaternion r{0, 0, 2, 1.2f};
  quaternion_from_axis_angle(&r);
  quaternion_to_axis_angle(&r);
  // The round trip returns the axis normalised, (0,0,2) to (0,0,1), and keeps the angle.
  expect_near(r, {0, 0, 1, 1.2f}, 1e-6f);
}

}  // namespace
