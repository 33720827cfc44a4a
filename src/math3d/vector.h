// Three-float vectors.
//
// Conventions of every 3D module: right-handed axes, Y up once the scene readers have exchanged the
// files' y and z; angles in radians; single-precision floats. Positions, directions, normals,
// colours (r, g, b in x, y, z) and scale factors are all vector3.
//
// Every operation takes pointers; an output may be the same object as an input (the operations are
// component-wise or read their inputs first).
#pragma once

#include <cmath>
#include <cstdio>

struct vector3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

inline void vector3_copy(const vector3* src, vector3* dst) { *dst = *src; }

inline vector3* vector3_set(vector3* v, float x, float y, float z) {
  v->x = x;
  v->y = y;
  v->z = z;
  return v;
}

inline void vector3_add(const vector3* a, const vector3* b, vector3* out) {
  out->x = a->x + b->x;
  out->y = a->y + b->y;
  out->z = a->z + b->z;
}

inline void vector3_sub(const vector3* a, const vector3* b, vector3* out) {
  out->x = a->x - b->x;
  out->y = a->y - b->y;
  out->z = a->z - b->z;
}

inline void vector3_negate(const vector3* src, vector3* dst) {
  dst->x = -src->x;
  dst->y = -src->y;
  dst->z = -src->z;
}

inline void vector3_scale(const vector3* v, float s, vector3* out) {
  out->x = s * v->x;
  out->y = s * v->y;
  out->z = s * v->z;
}

inline float vector3_dot(const vector3* a, const vector3* b) {
  return a->x * b->x + a->y * b->y + a->z * b->z;
}

inline void vector3_cross(const vector3* a, const vector3* b, vector3* out) {
  const float x = a->y * b->z - a->z * b->y;
  const float y = a->z * b->x - a->x * b->z;
  const float z = a->x * b->y - a->y * b->x;
  out->x = x;
  out->y = y;
  out->z = z;
}

inline float vector3_length(const vector3* v) { return std::sqrt(vector3_dot(v, v)); }

// No guard: the zero vector becomes non-finite.
inline void vector3_normalize(vector3* v) {
  const float f = 1.0f / std::sqrt(vector3_dot(v, v));
  v->x *= f;
  v->y *= f;
  v->z *= f;
}

inline vector3* vector3_swap_yz(vector3* v) {
  const float y = v->y;
  v->y = v->z;
  v->z = y;
  return v;
}

void vector3_print(const vector3* v, FILE* f);
