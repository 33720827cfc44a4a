// Quaternions for rotations: x, y, z is the vector part, w the scalar part.
//
// A unit quaternion turns into the rotation matrix of math3d/matrix.h (row-major, column vectors).
// Every operation takes pointers and reads its inputs before writing, so outputs may alias inputs.
#pragma once

#include "math3d/matrix.h"

struct quaternion {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 0.0f;
};

void quaternion_copy(const quaternion* src, quaternion* dst);
void quaternion_set(quaternion* q, float x, float y, float z, float w);
// In place: reads an axis in x, y, z (any length; a zero axis counts as length 1) and an angle in
// radians in w, and writes the unit quaternion of that rotation.
void quaternion_from_axis_angle(quaternion* q);
void quaternion_to_matrix(const quaternion* q, matrix4* m);
void quaternion_add(const quaternion* a, const quaternion* b, quaternion* out);
void quaternion_sub(const quaternion* a, const quaternion* b, quaternion* out);
// Hamilton product a b: the rotation b first, then a.
void quaternion_multiply(const quaternion* a, const quaternion* b, quaternion* out);
void quaternion_scale(const quaternion* q, float s, quaternion* out);
// (-x, -y, -z, w) / |q|^2; exactly the conjugate when |q|^2 is exactly 1.
void quaternion_inverse(const quaternion* q, quaternion* out);
// Result has w = 0 and (x, y, z) = angle * axis, the angle being atan(|v| / w) (pi/2 when w = 0);
// (0, 0, 0, 0) when the vector part is zero.
void quaternion_log(const quaternion* q, quaternion* out);
// Inverse of quaternion_log for a pure vector (w ignored).
void quaternion_exp(const quaternion* q, quaternion* out);
float quaternion_dot(const quaternion* a, const quaternion* b);
// Spherical interpolation from p (t = 0) to q (t = 1) adding `spins` half-turns of the 4D arc,
// i.e. whole turns of the rotation. Inputs are not flipped to the shorter arc; nearly equal or
// opposite inputs are blended linearly without normalisation.
void quaternion_slerp(const quaternion* p, const quaternion* q, float t, int spins,
                      quaternion* out);
// The loaders exchange y and z of rotation axes with this.
void axis_swap_yz(quaternion* q);

float quaternion_length(const quaternion* q);
void quaternion_normalize(quaternion* q);
void quaternion_conjugate(quaternion* q);
// In place: angle = 2 acos(w) into w, axis = (x, y, z) / sin(acos(w)).
void quaternion_to_axis_angle(quaternion* q);
