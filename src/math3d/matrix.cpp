/*
 * Implements the matrix4 operations. The builders start from matrix4_identity and fill in a few
 * elements. The products work on a temporary that is copied to out at the end, so out may be an
 * input. Rotation signs follow the header's conventions.
 */
#include "math3d/matrix.h"

#include <cmath>
#include <utility>

void matrix4_copy(const matrix4* src, matrix4* dst) { *dst = *src; }

// Value-initialising clears all sixteen elements before the diagonal is set.
void matrix4_identity(matrix4* m) {
  *m = matrix4{};
  for (int i = 0; i < 4; ++i) m->m[i][i] = 1.0f;
}

// Writes dst while still reading src, so src and dst must differ.
void matrix4_transpose(const matrix4* src, matrix4* dst) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) dst->m[i][j] = src->m[j][i];
}

void matrix4_swap_yz(matrix4* m) {
  for (int r = 0; r < 3; ++r) std::swap(m->m[r][1], m->m[r][2]);
  for (int c = 0; c < 3; ++c) std::swap(m->m[1][c], m->m[2][c]);
}

void matrix4_set_row(matrix4* m, int i, const vector3* v) {
  m->m[i][0] = v->x;
  m->m[i][1] = v->y;
  m->m[i][2] = v->z;
}

void matrix4_get_row(const matrix4* m, int i, vector3* out) {
  out->x = m->m[i][0];
  out->y = m->m[i][1];
  out->z = m->m[i][2];
}

void matrix4_scaling(matrix4* m, float sx, float sy, float sz) {
  matrix4_identity(m);
  m->m[0][0] = sx;
  m->m[1][1] = sy;
  m->m[2][2] = sz;
}

void matrix4_translation(matrix4* m, const vector3* t) {
  // t is copied first because matrix4_identity would clear it if t points into m.
  const vector3 v = *t;
  matrix4_identity(m);
  m->m[0][3] = v.x;
  m->m[1][3] = v.y;
  m->m[2][3] = v.z;
}

void matrix4_rotation_x(matrix4* m, float a) {
  const float c = std::cos(a);
  const float s = std::sin(a);
  matrix4_identity(m);
  m->m[1][1] = c;
  m->m[1][2] = -s;
  m->m[2][1] = s;
  m->m[2][2] = c;
}

void matrix4_rotation_z(matrix4* m, float a) {
  const float c = std::cos(a);
  const float s = std::sin(a);
  matrix4_identity(m);
  m->m[0][0] = c;
  m->m[0][1] = s;
  m->m[1][0] = -s;
  m->m[1][1] = c;
}

void matrix4_multiply(const matrix4* a, const matrix4* b, matrix4* out) {
  matrix4 t;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j)
      t.m[i][j] = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] + a->m[i][2] * b->m[2][j];
    // Column 3 becomes a's linear part applied to b's translation plus a's own translation.
    t.m[i][3] += a->m[i][3];
  }
  *out = t;
}

void matrix4_multiply3(const matrix4* a, const matrix4* b, matrix4* out) {
  // t starts zeroed by its member initialiser, which is why elements outside the 3 x 3 block end
  // up 0.
  matrix4 t;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      t.m[i][j] = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] + a->m[i][2] * b->m[2][j] +
                  a->m[i][3] * b->m[3][j];
  *out = t;
}

void matrix4_print(const matrix4* m, FILE* f) {
  for (int r = 0; r < 4; ++r)
    std::fprintf(f, "[%d][0]=%f [%d][1]=%f [%d][2]=%f [%d][3]=%f \n", r, m->m[r][0], r, m->m[r][1],
                 r, m->m[r][2], r, m->m[r][3]);
}
