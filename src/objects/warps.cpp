#include "objects/warps.h"

#include <cmath>

#include "math3d/fast_sqrt.h"
#include "math3d/matrix.h"
#include "objects/random.h"

int space_warp::init() {
  if (pos_track.prepare() == -1 || rot_track.prepare() == -1 || scale_track.prepare() == -1)
    return -1;
  if (pos_track.key_count == 1 && pos_track.keys[0].frame == 0 && !parent && num_children <= 0) {
    position = pos_track.keys[0].value;
    pos_track.key_count = 0;
  }
  local_position = position;  // update_matrix starts from it
  return 0;
}

void space_warp::paint(float frame, camera*, light*) { update_matrix(frame); }

namespace {

// Row 1 of the world matrix as a unit direction times the force magnitude.
vector3 planar_force(const matrix4& world, float strength) {
  vector3 d;
  matrix4_get_row(&world, 1, &d);
  const float len = vector3_length(&d);
  if (len != 0.0f) vector3_scale(&d, 1.0f / len, &d);
  vector3_scale(&d, strength * WARP_FORCE_SCALE, &d);
  return d;
}

// A NaN decay fails the comparison too.
void clamp_decay(float* decay) {
  if (!(*decay >= 0.0f)) *decay = 0.0f;
}

}  // namespace

windWSM::windWSM() { type = OBJ_WIND; }

int windWSM::init() {
  const int r = space_warp::init();
  clamp_decay(&decay);
  return r;
}

void windWSM::update_matrix(float frame) {
  ZF_Object3D::update_matrix(frame);
  force_vector = planar_force(world_matrix, strength);
}

void windWSM::force(float frame, const vector3* p, const vector3*, vector3* out) {
  if (spherical != 0) {
    vector3 d;
    vector3_sub(p, &position, &d);
    const float len = vector3_length(&d);
    if (len != 0.0f) vector3_scale(&d, 1.0f / len, &d);
    float h = strength;
    if (decay != 0.0f) h *= std::exp(-decay * len);
    vector3_scale(&d, h * WARP_FORCE_SCALE, &force_vector);
  }
  *out = force_vector;
  if (turbulence != 0.0f) {
    // The three draws are all non-negative: the jitter pushes along (1, 1, 1)'s side only.
    const float t = frequency * 0.01f * frame;
    const float u = turbulence * 0.005625f;
    const float r1 = static_cast<float>(zf_rand());
    const float r2 = static_cast<float>(zf_rand());
    const float r3 = static_cast<float>(zf_rand());
    const float k = scale * t * u;
    out->x += r1 * k;
    out->y += r2 * k;
    out->z += r3 * k;
  }
}

gravityWSM::gravityWSM() { type = OBJ_GRAVITY; }

int gravityWSM::init() {
  const int r = space_warp::init();
  clamp_decay(&decay);
  return r;
}

void gravityWSM::update_matrix(float frame) {
  ZF_Object3D::update_matrix(frame);
  force_vector = planar_force(world_matrix, strength);
}

void gravityWSM::force(float, const vector3* p, const vector3*, vector3* out) {
  if (spherical == 0) {
    *out = force_vector;
    return;
  }
  vector3 d;
  vector3_sub(&position, p, &d);
  // The table root of 0 is tiny but not 0, so a particle at the centre still gets d = 0.
  const float len = fast_sqrt(vector3_dot(&d, &d));
  if (len != 0.0f) vector3_scale(&d, 1.0f / len, &d);
  force_vector = d;
  float e = strength;
  if (decay != 0.0f) e *= std::exp(-decay * len);
  vector3_scale(&d, e * WARP_FORCE_SCALE, out);
}
