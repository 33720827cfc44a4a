// Space warps: invisible objects that push the particles of the systems bound to them.
//
// Forces are accelerations in world units per frame per frame; every magnitude is scaled by
// WARP_FORCE_SCALE.
#pragma once

#include <cstdint>

#include "math3d/vector.h"
#include "objects/object3d.h"

constexpr float WARP_FORCE_SCALE = 0.009f;

class space_warp : public ZF_Object3D {
 public:
  // Prepares the tracks; a single key at frame 0 of a warp outside any hierarchy becomes its
  // static position.
  int init() override;
  // Only updates the matrices: a warp draws nothing.
  void paint(float frame, camera* cam, light* lights) override;
  // The acceleration acting on a particle at position (the velocity is not used).
  virtual void force(float frame, const vector3* position, const vector3* velocity,
                     vector3* out) = 0;
};

class windWSM : public space_warp {
 public:
  float strength = 0.0f;
  float decay = 0.0f;       // per world unit of distance; spherical mode only; >= 0 after init
  float turbulence = 0.0f;  // 0: none
  float frequency = 0.0f;   // jitter growth with the frame number
  float scale = 0.0f;       // jitter scale (hides the object's scale vector on purpose)
  int32_t spherical = 0;    // 0: uniform along the warp's y axis; else away from its position
  vector3 force_vector;     // this frame's planar force, or the last spherical direction

  windWSM();
  // The warp's set-up, then a negative (or not-a-number) decay becomes 0.
  int init() override;
  void update_matrix(float frame) override;
  void force(float frame, const vector3* position, const vector3* velocity, vector3* out) override;
};

class gravityWSM : public space_warp {
 public:
  float strength = 0.0f;
  float decay = 0.0f;
  int32_t spherical = 0;  // 0: uniform along the warp's y axis; else towards its position
  vector3 force_vector;

  gravityWSM();
  int init() override;
  void update_matrix(float frame) override;
  void force(float frame, const vector3* position, const vector3* velocity, vector3* out) override;
};
