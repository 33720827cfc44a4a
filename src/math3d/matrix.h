// 4 x 4 float matrices.
//
// Row-major: m[r][c] is float number 4r + c. Points and directions are column vectors multiplied
// on the right, p' = M p. An affine transform keeps its translation in column 3 (m[0][3], m[1][3],
// m[2][3]) and (0, 0, 0, 1) as its last row; the upper-left 3 x 3 block is the linear part.
// Applying B first and then A is A x B. Angles are radians.
//
// Products and transforms read all their inputs before writing, so out may alias an input, except
// where noted (matrix4_transpose).
#pragma once

#include <cstdio>

#include "math3d/vector.h"

struct matrix4 {
  float m[4][4] = {};

  float* operator[](int r) { return m[r]; }
  const float* operator[](int r) const { return m[r]; }
};

void matrix4_copy(const matrix4* src, matrix4* dst);
void matrix4_identity(matrix4* m);
// dst must not be src.
void matrix4_transpose(const matrix4* src, matrix4* dst);
// P M P on the 3 x 3 block, P the y/z exchange; m[1][3], m[2][3] and row 3 stay as they are.
void matrix4_swap_yz(matrix4* m);
// Row i, columns 0..2; column 3 is left alone.
void matrix4_set_row(matrix4* m, int i, const vector3* v);
void matrix4_get_row(const matrix4* m, int i, vector3* out);
void matrix4_scaling(matrix4* m, float sx, float sy, float sz);
void matrix4_translation(matrix4* m, const vector3* t);
// Turns y towards z for a positive angle (m[2][1] = +sin a).
void matrix4_rotation_x(matrix4* m, float a);
// Turns y towards x for a positive angle (m[0][1] = +sin a): a rotation by -a in the right-handed
// sense. The twist modifier depends on exactly these signs.
void matrix4_rotation_z(matrix4* m, float a);
// Affine product a x b, taking b's last row as (0, 0, 0, 1) whatever it holds.
void matrix4_multiply(const matrix4* a, const matrix4* b, matrix4* out);
// Product of the 3 x 3 blocks (sums over k = 0..3, so a[i][3] b[3][j] counts); every other element
// of out is 0.
void matrix4_multiply3(const matrix4* a, const matrix4* b, matrix4* out);

inline void matrix4_transform_point(const matrix4* m, const vector3* p, vector3* out) {
  const float x = m->m[0][0] * p->x + m->m[0][1] * p->y + m->m[0][2] * p->z + m->m[0][3];
  const float y = m->m[1][0] * p->x + m->m[1][1] * p->y + m->m[1][2] * p->z + m->m[1][3];
  const float z = m->m[2][0] * p->x + m->m[2][1] * p->y + m->m[2][2] * p->z + m->m[2][3];
  out->x = x;
  out->y = y;
  out->z = z;
}

// No translation.
inline void matrix4_rotate_vector(const matrix4* m, const vector3* v, vector3* out) {
  const float x = m->m[0][0] * v->x + m->m[0][1] * v->y + m->m[0][2] * v->z;
  const float y = m->m[1][0] * v->x + m->m[1][1] * v->y + m->m[1][2] * v->z;
  const float z = m->m[2][0] * v->x + m->m[2][1] * v->y + m->m[2][2] * v->z;
  out->x = x;
  out->y = y;
  out->z = z;
}

// x and y of matrix4_rotate_vector only; out->z is not written.
inline void matrix4_transform_xy(const matrix4* m, const vector3* v, vector3* out) {
  const float x = m->m[0][0] * v->x + m->m[0][1] * v->y + m->m[0][2] * v->z;
  const float y = m->m[1][0] * v->x + m->m[1][1] * v->y + m->m[1][2] * v->z;
  out->x = x;
  out->y = y;
}

void matrix4_print(const matrix4* m, FILE* f);
