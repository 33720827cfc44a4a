/*
 * Tests the vector3 helpers and the matrix4 routines, which index matrices [row][column] and act
 * on column vectors, with the translation in the last column. The tests cover the rotation
 * builders, affine multiplication that reads b's last row as 0 0 0 1, the linear-block product,
 * the y/z axis swap, point, direction and xy transforms, row access and text printing. Several
 * routines are shown to accept an output that aliases an input. numbered() supplies a matrix with
 * distinct, non-affine entries so that any misplaced element shows.
 */
#include "math3d/matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include "math3d/vector.h"

namespace {

constexpr float kHalfPi = std::numbers::pi_v<float> / 2;

// The tolerance defaults to 1e-6; callers pass 0 to demand exact results.
void expect_near(const vector3& got, const vector3& want, float tol = 1e-6f) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
}

// Compares every element exactly and names the failing index.
void expect_equal(const matrix4& a, const matrix4& b) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(a[r][c], b[r][c]) << "[" << r << "][" << c << "]";
}

// Distinct, non-affine entries so that a misplaced element shows.
matrix4 numbered() {
  matrix4 m;
  // Odd indices are halved and negated, so row 0 is 1, -1, 3, -2 and row 3 is 13, -7, 15, -8:
  // every entry differs and the last row is not 0 0 0 1.
  for (int i = 0; i < 16; ++i) m[i / 4][i % 4] = static_cast<float>(i + 1) * (i % 2 ? -0.5f : 1.0f);
  return m;
}

TEST(Vector3, CrossProductOfAxesFollowsTheRightHand) {
  struct Case {
    vector3 a, b, want;
  } cases[] = {
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
      {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
      {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
  };
  for (const Case& c : cases) {
    vector3 out;
    vector3_cross(&c.a, &c.b, &out);
    expect_near(out, c.want, 0.0f);
    vector3 a = c.a;  // the output may be an input
    // The output is the first input here, so the routine must read both components it needs before
    // writing.
    vector3_cross(&a, &c.b, &a);
    expect_near(a, c.want, 0.0f);
  }
}

// Normalizing the zero vector yields non-finite components, so callers must check the length
// first.
TEST(Vector3, NormalizeScalesToUnitLengthAndHasNoZeroGuard) {
  vector3 v{3, 0, 4};
  vector3_normalize(&v);
  expect_near(v, {0.6f, 0, 0.8f});
  vector3 zero{};
  vector3_normalize(&zero);
  EXPECT_FALSE(std::isfinite(zero.x));
}

TEST(Matrix4, RotationBuildersAtQuarterTurn) {
  struct Case {
    const char* name;
    void (*build)(matrix4*, float);
    vector3 in, want;
  } cases[] = {
      // rotation_z turns y towards x: a clockwise quarter turn seen from +z.
      {"z: x", matrix4_rotation_z, {1, 0, 0}, {0, -1, 0}},
      {"z: y", matrix4_rotation_z, {0, 1, 0}, {1, 0, 0}},
      {"z: z", matrix4_rotation_z, {0, 0, 1}, {0, 0, 1}},
      {"x: y", matrix4_rotation_x, {0, 1, 0}, {0, 0, 1}},
      {"x: z", matrix4_rotation_x, {0, 0, 1}, {0, -1, 0}},
      {"x: x", matrix4_rotation_x, {1, 0, 0}, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    matrix4 m;
    c.build(&m, kHalfPi);
    vector3 out;
    matrix4_transform_point(&m, &c.in, &out);
    expect_near(out, c.want);
    // The builder fills the whole matrix, including the affine last row and column, not just the
    // 3x3 block.
    EXPECT_EQ(m[3][3], 1.0f);
    EXPECT_EQ(m[0][3], 0.0f);
  }
}

TEST(Matrix4, MultiplyComposesAffineTransforms) {
  const vector3 t{5, -2, 7};
  matrix4 tr, rot, out;
  matrix4_translation(&tr, &t);
  matrix4_rotation_x(&rot, kHalfPi);

  // Rotate first, then move: the translation is the last column as it was.
  matrix4_multiply(&tr, &rot, &out);
  // For tr times rot, the translation column of out equals t unchanged.
  expect_near({out[0][3], out[1][3], out[2][3]}, t);
  const vector3 p{0, 1, 0};
  vector3 q;
  matrix4_transform_point(&out, &p, &q);
  // rotation_x at a quarter turn takes (0,1,0) to (0,0,1); adding t gives (5,-2,8).
  expect_near(q, {5, -2, 8});

  // Move first, then rotate: the translation is rotated too.
  matrix4_multiply(&rot, &tr, &out);
  // For rot times tr, the column is rot applied to t: (x,y,z) becomes (x,-z,y), so (5,-2,7)
  // becomes (5,-7,-2). The looser tolerance absorbs the inexact float cos of pi/2, which is scaled
  // by entries up to 7.
  expect_near({out[0][3], out[1][3], out[2][3]}, {5, -7, -2}, 1e-5f);
  EXPECT_EQ(out[3][3], 1.0f);
}

TEST(Matrix4, MultiplyTakesTheLastRowOfBAsAffineAndAllowsAliasing) {
  const matrix4 a = numbered();
  matrix4 b = numbered();
  // b is the transpose of a, so its last row is 4, -2, 12, -8 rather than 0 0 0 1; the expected
  // product ignores that row.
  matrix4_transpose(&a, &b);
  matrix4 expected;
  // Each element is the sum over k < 3 of a[i][k] b[k][j], plus a[i][3] in column 3 only, which
  // amounts to reading b's last row as 0 0 0 1.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      expected[i][j] =
          a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j] + (j == 3 ? a[i][3] : 0);

  matrix4 out;
  matrix4_multiply(&a, &b, &out);
  expect_equal(out, expected);

  matrix4 alias_a = a;
  // Exact equality when out aliases a, and when out aliases b, means the routine must keep both
  // inputs intact until every element has been computed.
  matrix4_multiply(&alias_a, &b, &alias_a);
  expect_equal(alias_a, expected);

  matrix4 alias_b = b;
  matrix4_multiply(&a, &alias_b, &alias_b);
  expect_equal(alias_b, expected);
}

TEST(Matrix4, Multiply3KeepsOnlyTheLinearBlock) {
  const matrix4 a = numbered();
  matrix4 b;
  matrix4_rotation_z(&b, 0.3f);
  b[3][0] = 2.0f;  // row 3 takes part in the sums
  matrix4 out = a;
  // out starts as a copy of a, so zeros outside the 3x3 block show that multiply3 clears the last
  // row and column.
  matrix4_multiply3(&a, &b, &out);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float want = 0.0f;
      if (i < 3 && j < 3)
        for (int k = 0; k < 4; ++k) want += a[i][k] * b[k][j];
      EXPECT_NEAR(out[i][j], want, 1e-5f) << i << "," << j;
    }
}

TEST(Matrix4, SwapYzExchangesAxesOfTheLinearBlockOnly) {
  const matrix4 m = numbered();
  matrix4 s = m;
  matrix4_swap_yz(&s);
  // p swaps indices 1 and 2, so s[1][2] must equal m[2][1].
  const int p[3] = {0, 2, 1};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(s[r][c], m[p[r]][p[c]]);
  for (int r = 0; r < 4; ++r) EXPECT_EQ(s[r][3], m[r][3]);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(s[3][c], m[3][c]);
  matrix4_swap_yz(&s);
  // The swap is its own inverse.
  expect_equal(s, m);
}

TEST(Matrix4, VectorTransformsAndRows) {
  matrix4 m = numbered();
  const vector3 v{1, 2, 3};
  vector3 point, dir, xy{9, 9, 9};
  matrix4_transform_point(&m, &v, &point);
  matrix4_rotate_vector(&m, &v, &dir);
  matrix4_transform_xy(&m, &v, &xy);
  for (int r = 0; r < 3; ++r) {
    // The 3x3 block applied to v = (1,2,3); transform_point adds the column-3 entry, rotate_vector
    // does not.
    const float lin = m[r][0] * 1 + m[r][1] * 2 + m[r][2] * 3;
    // Reads components by index starting from x.
    EXPECT_FLOAT_EQ((&dir.x)[r], lin);
    EXPECT_FLOAT_EQ((&point.x)[r], lin + m[r][3]);
  }
  EXPECT_EQ(xy.x, dir.x);
  EXPECT_EQ(xy.y, dir.y);
  // transform_xy writes x and y as rotate_vector does and leaves z at its sentinel 9.
  EXPECT_EQ(xy.z, 9.0f);

  const float keep = m[1][3];
  matrix4_set_row(&m, 1, &v);
  // set_row writes only the first three entries of the row and keeps column 3.
  EXPECT_EQ(m[1][3], keep);
  vector3 row;
  matrix4_get_row(&m, 1, &row);
  expect_near(row, v, 0.0f);
}

TEST(Matrix4, PrintWritesRowByRow) {
  matrix4 m;
  matrix4_identity(&m);
  m[2][3] = 1.5f;
  // The output is captured in a temporary file so the exact text can be compared.
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  matrix4_print(&m, f);
  // Rewinding is needed before reading, since the write left the position at the end.
  std::rewind(f);
  std::string text;
  for (int ch; (ch = std::fgetc(f)) != EOF;) text += static_cast<char>(ch);
  std::fclose(f);
  // Each element prints as [r][c]= with six decimals and a trailing space, and each row ends in a
  // newline.
  EXPECT_EQ(text,
            "[0][0]=1.000000 [0][1]=0.000000 [0][2]=0.000000 [0][3]=0.000000 \n"
            "[1][0]=0.000000 [1][1]=1.000000 [1][2]=0.000000 [1][3]=0.000000 \n"
            "[2][0]=0.000000 [2][1]=0.000000 [2][2]=1.000000 [2][3]=1.500000 \n"
            "[3][0]=0.000000 [3][1]=0.000000 [3][2]=0.000000 [3][3]=1.000000 \n");
}

}  // namespace
