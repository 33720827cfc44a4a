/*
 * Implements quaternion arithmetic with x, y and z as the vector part and w as the scalar part,
 * plus conversions to and from axis-angle form and to rotation matrices. The axis-angle functions
 * work in place, with the axis in x, y, z and the angle in w. Every out-writing function builds
 * its result before storing it, so out may alias an input.
 */
#include "math3d/quaternion.h"

#include <cmath>
#include <utility>

void quaternion_copy(const quaternion* src, quaternion* dst) { *dst = *src; }

void quaternion_set(quaternion* q, float x, float y, float z, float w) { *q = {x, y, z, w}; }

// Example: axis (0, 0, 2) with w = pi gives len 2, half pi/2 and s 1/2, so the result is (0, 0, 1,
// cos pi/2). A zero axis leaves the vector part 0 and sets w = cos(half).
void quaternion_from_axis_angle(quaternion* q) {
  float len = std::sqrt(q->x * q->x + q->y * q->y + q->z * q->z);
  if (len == 0.0f) len = 1.0f;
  const float half = q->w * 0.5f;
  const float s = std::sin(half) / len;
  *q = {s * q->x, s * q->y, s * q->z, std::cos(half)};
}

// The formula gives a rotation only for a unit quaternion; the translation column and row 3 stay
// 0, apart from m[3][3] = 1.
void quaternion_to_matrix(const quaternion* q, matrix4* m) {
  const float x = q->x, y = q->y, z = q->z, w = q->w;
  matrix4 r;
  r.m[0][0] = 1.0f - 2.0f * (y * y + z * z);
  r.m[0][1] = 2.0f * (x * y - z * w);
  r.m[0][2] = 2.0f * (x * z + y * w);
  r.m[1][0] = 2.0f * (x * y + z * w);
  r.m[1][1] = 1.0f - 2.0f * (x * x + z * z);
  r.m[1][2] = 2.0f * (y * z - x * w);
  r.m[2][0] = 2.0f * (x * z - y * w);
  r.m[2][1] = 2.0f * (y * z + x * w);
  r.m[2][2] = 1.0f - 2.0f * (x * x + y * y);
  r.m[3][3] = 1.0f;
  *m = r;
}

void quaternion_add(const quaternion* a, const quaternion* b, quaternion* out) {
  *out = {a->x + b->x, a->y + b->y, a->z + b->z, a->w + b->w};
}

void quaternion_sub(const quaternion* a, const quaternion* b, quaternion* out) {
  *out = {a->x - b->x, a->y - b->y, a->z - b->z, a->w - b->w};
}

void quaternion_multiply(const quaternion* a, const quaternion* b, quaternion* out) {
  const quaternion t = {
      a->w * b->x + a->x * b->w + a->y * b->z - a->z * b->y,
      a->w * b->y - a->x * b->z + a->y * b->w + a->z * b->x,
      a->w * b->z + a->x * b->y - a->y * b->x + a->z * b->w,
      a->w * b->w - a->x * b->x - a->y * b->y - a->z * b->z,
  };
  *out = t;
}

void quaternion_scale(const quaternion* q, float s, quaternion* out) {
  *out = {q->x * s, q->y * s, q->z * s, q->w * s};
}

// The conjugate divided by the squared norm; an exactly unit norm skips the division.
void quaternion_inverse(const quaternion* q, quaternion* out) {
  const float n = q->x * q->x + q->y * q->y + q->z * q->z + q->w * q->w;
  const float f = n == 1.0f ? 1.0f : 1.0f / n;
  *out = {-q->x * f, -q->y * f, -q->z * f, q->w * f};
}

// The result is the half angle times the unit axis, with w = 0; for w = 0 the angle is pi/2, the
// limit of atan.
void quaternion_log(const quaternion* q, quaternion* out) {
  const float len = std::sqrt(q->x * q->x + q->y * q->y + q->z * q->z);
  if (len == 0.0f) {
    *out = {0.0f, 0.0f, 0.0f, 0.0f};
    return;
  }
  const float theta = q->w != 0.0f ? std::atan(len / q->w) : 1.5707964f;
  const float s = theta / len;
  *out = {s * q->x, s * q->y, s * q->z, 0.0f};
}

// q->w is not read; a zero vector part gives (0, 0, 0, 1).
void quaternion_exp(const quaternion* q, quaternion* out) {
  const float theta = std::sqrt(q->x * q->x + q->y * q->y + q->z * q->z);
  const float s = theta > 0.0f ? std::sin(theta) / theta : 1.0f;
  *out = {s * q->x, s * q->y, s * q->z, std::cos(theta)};
}

float quaternion_dot(const quaternion* a, const quaternion* b) {
  return a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
}

void quaternion_slerp(const quaternion* p, const quaternion* q, float t, int spins,
                      quaternion* out) {
  const float c = quaternion_dot(p, q);
  float kp, kq;
  // Nearly parallel inputs make sin(theta) close to 0, so plain linear weights are used instead.
  if (1.0f - std::fabs(c) < 0.000001f) {
    kp = 1.0f - t;
    kq = t;
  } else {
    const float theta = std::acos(c);
    // Each spin adds a half turn of angle; t = 0 gives kp = 1 and kq = 0, and so p.
    const float phi = t * (theta + static_cast<float>(spins) * 3.14159265f);
    const float st = std::sin(theta);
    kp = std::sin(theta - phi) / st;
    kq = std::sin(phi) / st;
  }
  *out = {kp * p->x + kq * q->x, kp * p->y + kq * q->y, kp * p->z + kq * q->z,
          kp * p->w + kq * q->w};
}

void axis_swap_yz(quaternion* q) { std::swap(q->y, q->z); }

float quaternion_length(const quaternion* q) { return std::sqrt(quaternion_dot(q, q)); }

void quaternion_normalize(quaternion* q) {
  const float len = quaternion_length(q);
  *q = {q->x / len, q->y / len, q->z / len, q->w / len};
}

void quaternion_conjugate(quaternion* q) { *q = {-q->x, -q->y, -q->z, q->w}; }

void quaternion_to_axis_angle(quaternion* q) {
  // q->w must lie in [-1, 1] for acos.
  const float half = std::acos(q->w);
  const float s = std::sin(half);
  *q = {q->x / s, q->y / s, q->z / s, 2.0f * half};
}
