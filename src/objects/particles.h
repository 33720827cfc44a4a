// Particle systems: sprites emitted from a rectangle in the object's local x-z plane, pushed by
// the space warps bound to them and drawn as camera-facing additive quads.
//
// Times are frames of the scene animation (paint's frame argument); velocities are world units
// per frame.
#pragma once

#include <cstdint>
#include <vector>

#include "math3d/vector.h"
#include "objects/object3d.h"

struct particle {
  vector3 position;   // world space
  vector3 velocity;   // world units per frame
  float age = -1.0f;  // frames since birth; -1: free slot
};

class space_warp;

// The most particles one system may hold: every particle costs four vertices and two triangles
// (about 0.5 KB), and scene files may ask for any count.
constexpr int32_t MAX_PARTICLES = 100000;

class particle_system : public ZF_Object3D {
 public:
  particle* particles = nullptr;  // max_particles records
  int32_t max_particles = 0;
  float life = 0.0f;  // frames a particle lives; <= 0 emits nothing
  float start_time = 0.0f;
  float end_time = 10000.0f;    // no emission after this frame
  float emitter_width = 0.0f;   // along local x
  float emitter_length = 0.0f;  // along local z
  float speed = 0.0f;           // as loaded; times -0.14999999 after init (units per frame along y)
  float variation = 0.0f;       // as loaded; times 0.14999999 after init
  float last_frame = 0.0f;      // frame of the previous paint
  float emit_carry = 0.0f;      // elapsed frames not yet turned into emission
  float emit_fraction = 0.0f;   // part of a particle pending for later frames
  int32_t num_warps = 0;
  char** warp_names = nullptr;    // num_warps names of bound space warps
  ZF_Object3D** warps = nullptr;  // num_warps entries resolved from warp_names; null: not found

  particle_system();

  int init() override;
  // Ages, emits, moves and draws the particles; lights are not used.
  void paint(float frame, camera* cam, light* lights) override;
  // Restarts the particle in slot index at a random point of the emitter.
  virtual void spawn_particle(int index);

  // The number of particles paint emits for the step to frame (0 after end_time); updates
  // emit_carry and emit_fraction.
  int emission_count(float frame, float dt);

 private:
  std::vector<space_warp*> bound_warps_;  // this frame's warps that are space warps, in order
};
