// effects3d_example [--frames N] [--start F] [--capture DIR]
//
// A small 3D scene made in code with the effect objects: a fountain of glowing particles under
// gravity and a gusty wind, a banner made of a Bezier patch whose handles wave, and an
// environment-mapped column that twists back and forth. It plays through its 241 animation
// frames in a loop until the window is closed or Escape is pressed; --frames N stops after N
// frames and then advances exactly one animation frame per presented frame, so captures are the
// same on every run; --start F (0..1) begins at that part of the animation. --capture DIR writes
// every presented frame as DIR/frame_NNNN.png.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "core/fatal_error.h"
#include "example_shell.h"
#include "objects/mesh_builder.h"
#include "objects/particles.h"
#include "objects/patch.h"
#include "objects/random.h"
#include "objects/twist.h"
#include "objects/warps.h"
#include "render/frame.h"
#include "scene/scene.h"
#include "scene/scene_builder.h"

namespace {

constexpr int32_t anim_frames = 241;  // frames 0..240

char* copy(const char* s) {
  char* c = new char[std::strlen(s) + 1];
  std::strcpy(c, s);
  return c;
}

// ---------------------------------------------------------------- pictures
// Our own, so that the golden frames do not move when the builder's pictures change.

uint32_t rgb(float r, float g, float b) {
  auto byte = [](float v) { return static_cast<uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
  return byte(r) << 16 | byte(g) << 8 | byte(b);
}

// Warm and cool squares, 8 x 8 of them.
uint32_t tile_pixels(int x, int y, int w, int h) {
  const bool odd = ((x * 8 / w) + (y * 8 / h)) & 1;
  return odd ? rgb(235, 200, 140) : rgb(40, 50, 90);
}

// A horizon: a pale sky over a dark blue ground (environment v = 0 is a normal pointing down).
uint32_t sky_pixels(int x, int y, int w, int h) {
  const float fy = static_cast<float>(y) / static_cast<float>(h);
  const float fx = static_cast<float>(x) / static_cast<float>(w);
  if (fy > 0.5f) return rgb(120 + 200 * (fy - 0.5f), 170 + 160 * (fy - 0.5f), 255);
  return rgb(30 + 40 * fx, 30 + 30 * fy, 60 + 60 * fy);
}

// A soft orange spark on black.
uint32_t spark_pixels(int x, int y, int w, int h) {
  const float dx = (x + 0.5f) / w - 0.5f, dy = (y + 0.5f) / h - 0.5f;
  const float k = std::max(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy) * 2.0f);
  return rgb(255 * k, 170 * k * k, 60 * k * k * k);
}

// ---------------------------------------------------------------- the objects

// The fountain's warps: gravity straight down, a wind whose y axis is turned onto x.
void add_fountain(scene* s, image* glow) {
  auto* gravity = new gravityWSM;
  gravity->name = copy("gravity");
  gravity->strength = -25.0f;  // 0.225 units per frame per frame, down
  s->add_object(gravity);

  auto* wind = new windWSM;
  wind->name = copy("wind");
  wind->strength = 6.0f;
  wind->turbulence = 0.4f;
  wind->frequency = 1.0f;
  wind->scale = 0.0001f;
  wind->rot_track.add_key(0, 0.0f, 0.0f, 1.0f, 1.5707964f);
  s->add_object(wind);

  auto* ps = new particle_system;
  ps->name = copy("fountain");
  ps->position = ps->local_position = vector3{-28.0f, 1.0f, 0.0f};
  ps->max_particles = 400;
  ps->life = 60.0f;
  ps->speed = -20.0f;  // up: the set-up turns it into 3 units per frame along +y
  ps->variation = 3.0f;
  ps->emitter_width = 3.0f;
  ps->emitter_length = 3.0f;
  ps->sprite_image = glow;
  ps->scale_x = ps->scale_y = 1500.0f;  // sprites shrink with the square of the distance
  ps->num_warps = 2;
  ps->warp_names = new char* [2] { copy("gravity"), copy("wind") };
  ps->warps = new ZF_Object3D* [2] {};
  s->add_object(ps);
}

// A 20 x 20 banner standing in the x-y plane, its edge handles and inner handles swinging in z
// with a phase that runs along it.
void add_banner(scene* s, material* m) {
  auto* po = new patch_object;
  po->name = copy("banner");
  po->position = po->local_position = vector3{26.0f, 4.0f, 6.0f};
  po->default_material = m;
  po->u_steps = po->v_steps = 14.0f;
  po->num_points = 4;
  po->num_handles = 12;
  po->num_texverts = 4;
  po->num_patches = 1;
  po->points = new vector3[4];
  po->handles = new vector3[12];
  po->texverts = new mapcoord[4]{{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  po->point_tracks = new vectrack[4];
  po->handle_tracks = new vectrack[12];
  po->patches = new patch[1];
  patch& p = po->patches[0];

  auto at = [](int i, int j) {
    return vector3{-10.0f + 20.0f * i / 3.0f, 20.0f - 20.0f * j / 3.0f, 0.0f};
  };
  const int corner_at[4][2] = {{0, 0}, {0, 3}, {3, 3}, {3, 0}};
  const int edge_at[8][2] = {{0, 1}, {0, 2}, {1, 3}, {2, 3}, {3, 2}, {3, 1}, {2, 0}, {1, 0}};
  const int inner_at[4][2] = {{1, 1}, {1, 2}, {2, 2}, {2, 1}};
  auto wave = [&](int index, int i, int j) {
    vectrack& t = po->handle_tracks[index];
    for (int f = 0; f <= 240; f += 20) {
      vector3 v = at(i, j);
      v.z = 9.0f * std::sin(f * 0.05236f + i * 1.3f + j * 0.4f) * (i / 3.0f + 0.3f);
      t.add_key(f, v);
    }
    po->handles[index] = at(i, j);
  };
  for (int k = 0; k < 4; ++k) {
    po->points[k] = at(corner_at[k][0], corner_at[k][1]);
    p.corner[k] = k;
    p.texcorner[k] = k;
    p.interior[k] = 8 + k;
    wave(8 + k, inner_at[k][0], inner_at[k][1]);
  }
  for (int e = 0; e < 8; ++e) {
    p.edge[e] = e;
    wave(e, edge_at[e][0], edge_at[e][1]);
  }
  // The free corners swing too; the two on the pole (i = 0) stay.
  for (int k : {2, 3}) {
    vectrack& t = po->point_tracks[k];
    const int i = corner_at[k][0], j = corner_at[k][1];
    for (int f = 0; f <= 240; f += 20)
      t.add_key(f,
                vector3{at(i, j).x, at(i, j).y, 10.0f * std::sin(f * 0.05236f + 4.0f + j * 0.4f)});
  }
  s->add_object(po);
}

// A square column 6 wide and 30 high, 16 rings, mapped around and along, twisted about its
// height by up to 180 degrees and back.
void add_column(scene* s, material* m) {
  constexpr int rings = 17, around = 5;  // the seam vertex repeats for the mapping
  constexpr int quads = (rings - 1) * (around - 1);
  ZF_Object3D* o = make_mesh("column", rings * around, 2 * quads, rings * around);
  const float corner[around][2] = {{-3, -3}, {3, -3}, {3, 3}, {-3, 3}, {-3, -3}};
  for (int r = 0; r < rings; ++r)
    for (int k = 0; k < around; ++k) {
      const int i = r * around + k;
      o->position_list[i] = {corner[k][0], 30.0f * r / (rings - 1), corner[k][1]};
      o->mapcoord_list[i] = {k / 4.0f, 1.0f - static_cast<float>(r) / (rings - 1)};
    }
  int t = 0;
  for (int r = 0; r + 1 < rings; ++r)
    for (int k = 0; k + 1 < around; ++k) {
      const int a = r * around + k, b = a + 1, c = a + around + 1, d = a + around;
      set_tria(o, t++, a, d, c, m);
      set_tria(o, t++, c, b, a, m);
    }
  o->position = o->local_position = vector3{0.0f, 0.0f, 22.0f};

  auto* tw = new Twist;
  tw->axis = 2;  // the up axis of a Z-up file
  tw->angle_track = new floattrack;
  tw->angle_track->add_key(0, 0.0f);
  tw->angle_track->add_key(120, 180.0f);
  tw->angle_track->add_key(240, 0.0f);
  add_modifier(o, tw);
  s->add_object(o);
}

void build_effects_scene(scene_builder& b, scene* s) {
  image* checks = b.add_picture("tiles.jpg", 128, 128, tile_pixels);
  image* sky = b.add_picture("horizon.jpg", 128, 128, sky_pixels);
  image* glow = b.add_picture("spark.jpg", 32, 32, spark_pixels);
  material* floor = b.add_material({.name = "floor", .texture = checks});
  material* cloth = b.add_material({.name = "cloth", .texture = checks, .doubleface = true});
  material* chrome =
      b.add_material({.name = "chrome", .texture = checks, .envmap = sky, .lit = false});
  b.add_floor("floor", floor, 160.0f, 0.0f, 8, 6.0f);
  add_fountain(s, glow);
  add_banner(s, cloth);
  add_column(s, chrome);
  b.add_camera("camera", {-10.0f, 32.0f, -75.0f}, {2.0f, 12.0f, 8.0f}, 60.0f);
  b.add_omni("sun", {-40.0f, 70.0f, -70.0f}, {255.0f, 240.0f, 215.0f});
  b.finish();
}

// A particle system only runs forward: when the animation wraps round, the fountain starts again.
void restart_particles(scene* s) {
  for (int i = 0; i < s->object_count; ++i)
    if (auto* ps = dynamic_cast<particle_system*>(s->objects[i])) {
      for (int k = 0; k < ps->max_particles; ++k) ps->particles[k].age = -1.0f;
      ps->last_frame = ps->start_time;
      ps->emit_carry = ps->emit_fraction = 0.0f;
    }
  zf_srand(ZF_RAND_SEED);
}

}  // namespace

int main(int argc, char** argv) {
  example_shell shell("effects3d_example", "[--frames N] [--start F] [--capture DIR]");
  if (!shell.parse(argc, argv, 1)) return shell.usage();

  imagebuffer* screen = shell.open("zfdemo example: 3D effects");
  if (!screen) return 1;
  auto s = std::make_unique<scene>();
  s->name = "effects3d";
  scene_builder b(s.get(), "effects3d", SCENE_Z3D, anim_frames);
  build_effects_scene(b, s.get());
  s->set_imagebuffer(screen);
  b.upload_pictures();
  s->init();
  if (!s->ready()) fatal_error(nullptr, "effects3d_example: the scene cannot be prepared");

  const int start_frame = static_cast<int>(shell.options().start * (anim_frames - 1) + 0.5);
  int previous = -1;
  shell.run([&](const example_tick& tick) {
    // Stepped: one animation frame per frame; on the clock: one per example_frame_ms.
    const int step =
        tick.stepped ? tick.frame : static_cast<int>(tick.elapsed_ms / example_frame_ms);
    const int anim = (start_frame + step) % anim_frames;
    if (anim < previous) restart_particles(s.get());
    previous = anim;
    s->do_frame(static_cast<double>(anim) / (anim_frames - 1));
  });
  shell.release();
  return 0;
}
