/*
 * Particle systems keep a fixed pool of slots, each drawn as a screen-space quad of two triangles
 * with one additive textured material. init sizes and wires the vertex, screen and triangle arrays
 * once from max_particles, rescales speed and variation, and prepares the tracks; it must run
 * before paint. Each paint updates the matrices, works out how many particles to emit from the
 * elapsed frames, ages and frees slots, spawns into free ones, applies the bound space warps'
 * forces, moves the live particles, then writes each visible quad's corners and hands both
 * triangles to the transparent list. last_frame, emit_carry and emit_fraction carry state from one
 * paint to the next.
 */
#include "objects/particles.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "core/fatal_error.h"
#include "image/image.h"
#include "math3d/matrix.h"
#include "objects/pipeline.h"
#include "objects/random.h"
#include "objects/view.h"
#include "objects/warps.h"
#include "render/batch.h"

namespace {

// The nearest floats below 0.15 in magnitude; the scene files' speeds are tuned to them.
constexpr float SPEED_FACTOR = -0.14999999f;
constexpr float VARIATION_FACTOR = 0.14999999f;

}  // namespace

particle_system::particle_system() { type = OBJ_PARTICLES; }

int particle_system::init() {
  // The first paint at or after start_time measures its step from start_time.
  last_frame = start_time;
  // A loaded speed of 10 becomes -1.4999999 units per frame along local y; init scales in place,
  // so running it twice would scale again.
  speed *= SPEED_FACTOR;
  variation *= VARIATION_FACTOR;
  emit_carry = 0.0f;
  emit_fraction = 0.0f;

  const std::string who = name ? name : "(unnamed)";
  if (max_particles < 0 || max_particles > MAX_PARTICLES)
    fatal_error(nullptr, "particle system " + who + ": max_particles " +
                             std::to_string(max_particles) + " is out of range (0.." +
                             std::to_string(MAX_PARTICLES) + ")");
  if (num_warps < 0 || (num_warps > 0 && !warps))
    fatal_error(nullptr, "particle system " + who + ": bad space warp list");

  // Four vertices and two triangles per slot: max_particles 50 gives 200 vertices and 100
  // triangles.
  num_vertex = 4 * max_particles;
  vertex_list = new vertex[num_vertex];
  screen_list = new screen_vertex[num_vertex]();
  num_mapcoord = 4;
  mapcoord_list = new mapcoord[4];
  num_tria = 2 * max_particles;
  tria_list = new tria[num_tria];
  particles = new particle[max_particles];

  // Quad corners 0 to 3 are top-left, top-right, bottom-left, bottom-right as paint writes them;
  // the triangles (0, 1, 3) and (3, 2, 0) cover the quad and share the four mapping pairs.
  for (int i = 0; i < max_particles; ++i) {
    tria& a = tria_list[2 * i];
    tria& b = tria_list[2 * i + 1];
    vertex* q = vertex_list + 4 * i;
    a.material = &sprite_material;
    a.v[0] = q + 0;
    a.v[1] = q + 1;
    a.v[2] = q + 3;
    a.uv[0] = mapcoord_list + 0;
    a.uv[1] = mapcoord_list + 1;
    a.uv[2] = mapcoord_list + 3;
    b.material = &sprite_material;
    b.v[0] = q + 3;
    b.v[1] = q + 2;
    b.v[2] = q + 0;
    b.uv[0] = mapcoord_list + 3;
    b.uv[1] = mapcoord_list + 2;
    b.uv[2] = mapcoord_list + 0;
    particles[i] = particle{};
  }
  // Only the screen pointers are wired; pos, view and normal stay at their null defaults, since
  // paint writes screen values directly.
  for (int i = 0; i < num_vertex; ++i) {
    vertex_list[i].screen = screen_list + i;
    vertex_list[i].stamp = 0;
  }

  sprite_material.texture = sprite_image;
  sprite_material.texture_index = 0;
  sprite_material.flags = MAT_TEXTURE | MAT_TRANSPARENT;
  sprite_material.transparency = ADD;
  select_batchers(&sprite_material);

  if (sprite_image) {
    sprite_width = static_cast<float>(sprite_image->width);
    sprite_height = static_cast<float>(sprite_image->height);
    mapcoord_list[0] = {0.0f, 0.0f};
    mapcoord_list[1] = {0.99f, 0.0f};
    mapcoord_list[2] = {0.0f, 0.99f};
    mapcoord_list[3] = {0.99f, 0.99f};
  }

  // The track preparation runs last, so a -1 return leaves the buffers allocated.
  if (pos_track.prepare() == -1 || rot_track.prepare() == -1 || scale_track.prepare() == -1)
    return -1;
  local_position = position;  // update_matrix starts from it
  return 0;
}

void particle_system::spawn_particle(int index) {
  particle& p = particles[index];
  constexpr float rmax = static_cast<float>(ZF_RAND_MAX);
  // Without variation the direction is straight along local y at speed. With it, x and z are
  // uniform in [-variation, variation] and y in [speed - variation, speed + variation]: speed -1.5
  // and variation 0.3 give y between -1.8 and -1.2.
  vector3 d{0.0f, speed, 0.0f};
  if (variation != 0.0f) {
    d.x = (static_cast<float>(zf_rand()) * 2.0f / rmax - 1.0f) * variation;
    d.z = (static_cast<float>(zf_rand()) * 2.0f / rmax - 1.0f) * variation;
    d.y = static_cast<float>(zf_rand()) * variation * 2.0f / rmax + (speed - variation);
  }
  p.age = 0.0f;
  // Uses this frame's world_rotation and world_matrix, so update_matrix must have run first, as
  // paint does.
  matrix4_rotate_vector(&world_rotation, &d, &p.velocity);
  vector3 s;
  // The start point is uniform over an emitter_width by emitter_length rectangle centred on the
  // local origin, then taken to world space.
  s.x = (static_cast<float>(zf_rand()) / rmax - 0.5f) * emitter_width;
  s.z = (static_cast<float>(zf_rand()) / rmax - 0.5f) * emitter_length;
  matrix4_transform_point(&world_matrix, &s, &p.position);
}

int particle_system::emission_count(float frame, float dt) {
  if (frame > end_time || !(life > 0.0f)) return 0;
  const float c = dt + emit_carry;
  if (c < 1.0f) {
    emit_carry = c;
    return 0;
  }
  const float n = static_cast<float>(max_particles);
  // Because c is at least 1 here, e is always max_particles / life: with 100 particles and life
  // 400, e is 0.25, emit_fraction goes 0.25, 0.5 (rounds to 0), 0.75 (rounds to 1), so one
  // particle emerges and the fraction resets.
  const float e = std::fmin(c * n / life, n / life);
  emit_carry = 0.0f;
  // Rounding follows the current mode, ties to even; more than max_particles could never be
  // placed, and a huge rate must not overflow the conversion.
  if (e >= 1.0f) {
    emit_fraction = 0.0f;
    return static_cast<int>(std::nearbyint(std::fmin(e, n)));
  }
  emit_fraction += e;
  const int k = static_cast<int>(std::nearbyint(emit_fraction));
  if (k >= 1) emit_fraction = 0.0f;
  return k;
}

void particle_system::paint(float frame, camera* cam, light*) {
  update_matrix(frame);
  // Before start_time the matrices are still updated, but nothing ages and last_frame stays
  // unchanged.
  if (frame < start_time) return;
  const float dt = frame - last_frame;
  int n = emission_count(frame, dt);

  // Only live particles age; one reaching life is freed in the same frame, so its slot can be
  // refilled below.
  for (int i = 0; i < max_particles; ++i) {
    particle& p = particles[i];
    if (p.age >= 0.0f) p.age += dt;
    if (p.age >= life) p.age = -1.0f;
  }
  // Free slots are filled from the lowest index, at most n of them.
  for (int i = 0; i < max_particles && n > 0; ++i) {
    if (particles[i].age < 0.0f) {
      spawn_particle(i);
      --n;
    }
  }

  bound_warps_.clear();
  for (int k = 0; k < num_warps; ++k) {
    // A name that matched an object of another kind pushes nothing.
    if (auto* w = dynamic_cast<space_warp*>(warps[k])) bound_warps_.push_back(w);
  }

  const float near = cam->near;
  const float far = cam->far;
  for (int i = 0; i < max_particles; ++i) {
    particle& p = particles[i];
    // Free slots and particles spawned this frame (age 0) are skipped, so a new particle is first
    // moved and drawn on the next paint.
    if (!(p.age > 0.0f)) continue;
    for (space_warp* w : bound_warps_) {
      vector3 f;
      w->force(frame, &p.position, &p.velocity, &f);
      // Explicit Euler steps: velocity takes each warp's force times dt before position takes
      // velocity times dt.
      p.velocity.x += f.x * dt;
      p.velocity.y += f.y * dt;
      p.velocity.z += f.z * dt;
    }
    p.position.x += p.velocity.x * dt;
    p.position.y += p.velocity.y * dt;
    p.position.z += p.velocity.z * dt;

    vector3 c;
    matrix4_transform_point(&cam->view, &p.position, &c);
    if (!(c.z > near && c.z < far)) continue;
    const float iz = 1.0f / c.z;
    const float z = (c.z - per_frame.near_z) * per_frame.depth_scale;
    // Size falls with c.z squared plus 1 and is capped at twice the image: scale 160, a 32-pixel
    // sprite at c.z 10 gives 5120 / 101, about 50.7 pixels; at c.z 2 it would be 1024, capped to
    // 64.
    const float q = c.z * c.z + 1.0f;
    const float w = std::fmin(scale_x * sprite_width / q, 2.0f * sprite_width);
    const float h = std::fmin(scale_y * sprite_height / q, 2.0f * sprite_height);
    const float sx = c.x * iz * cam->proj_scale_x + cam->half_width;
    const float sy = cam->half_height - c.y * iz * cam->proj_scale_y;
    const float left = sx - w * 0.5f;
    const float top = sy - h * 0.5f;

    // Corners are written top-left, top-right, bottom-left, bottom-right, matching the triangles
    // wired in init.
    screen_vertex* s = screen_list + 4 * i;
    const float xs[4] = {left, left + w, left, left + w};
    const float ys[4] = {top, top, top + h, top + h};
    for (int k = 0; k < 4; ++k) {
      s[k].x = xs[k];
      s[k].y = ys[k];
      s[k].z = z;
      s[k].rhw = iz;
    }
    tria* t = tria_list + 2 * i;
    t[0].depth = c.z;
    t[1].depth = c.z;
    hand_over_transparent(t);
    hand_over_transparent(t + 1);
  }
  last_frame = frame;
}
