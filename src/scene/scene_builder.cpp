// Scenes made in code.
#include "scene/scene_builder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/fatal_error.h"
#include "image/image.h"
#include "objects/mesh_builder.h"
#include "render/batch.h"
#include "render/texture.h"

namespace {

// Converts degrees to radians in rotation_key and add_camera, and sets the step angle of the
// orbiting light in build_showcase.
constexpr float PI = 3.14159265358979f;

// Returns a new[] copy that includes the terminator, so an empty name gives a one-byte buffer.
char* copy_name(const char* name) {
  const size_t n = std::strlen(name);
  char* c = new char[n + 1];
  std::memcpy(c, name, n + 1);
  return c;
}

// Clamps to 0..255, then rounds by adding 0.5 and truncating: 254.6 gives 255, -10 gives 0, 300
// gives 255.
uint32_t byte_of(float v) { return static_cast<uint32_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f); }
// Packs the channels as 0x00RRGGBB, red in bits 16 to 23: rgb(255, 128, 0) is 0xFF8000.
uint32_t rgb(float r, float g, float b) { return byte_of(r) << 16 | byte_of(g) << 8 | byte_of(b); }

}  // namespace

// Splits the picture into an 8 by 8 grid of cells and alternates them by the parity of the cell
// indices. On 64 by 64, x 10 and y 3 fall in cells 1 and 0, which are dark. The tint rises from 0
// at the left edge to just under 40 at the right.
uint32_t checker_pixels(int x, int y, int w, int h) {
  const bool dark = ((x * 8 / w) + (y * 8 / h)) % 2 != 0;
  const float tint = 40.0f * static_cast<float>(x) / static_cast<float>(w);
  return dark ? rgb(60 + tint, 70, 110) : rgb(235, 225 - tint, 190);
}

uint32_t envmap_pixels(int x, int y, int w, int h) {
  // Environment coordinates put a normal pointing up at the bottom row: the sky is drawn there.
  const float fy = 1.0f - static_cast<float>(y) / static_cast<float>(h);
  // The sun is a disc of radius 0.12 around (0.3, 0.25) whose brightness falls linearly from 1 at
  // its centre. Channel sums above 255 are clipped by byte_of.
  const float fx = static_cast<float>(x) / static_cast<float>(w);
  const float sun = std::max(0.0f, 1.0f - std::hypot(fx - 0.3f, fy - 0.25f) / 0.12f);
  if (fy < 0.55f) return rgb(90 + 120 * fy + 255 * sun, 150 + 80 * fy + 230 * sun, 250 + 100 * sun);
  // Ground below the horizon darkens as fy grows: the top row (fy 1) is rgb(50, 40, 40).
  return rgb(110 - 60 * fy, 80 - 40 * fy, 40);
}

// d is the distance from the pixel centre to the image centre, in units of half the shorter side.
// Red falls linearly, green with its square and blue with its cube, so the edge fades through
// orange to dark red.
uint32_t glow_pixels(int x, int y, int w, int h) {
  const float d = std::hypot(x + 0.5f - w * 0.5f, y + 0.5f - h * 0.5f) / (0.5f * std::min(w, h));
  const float i = std::max(0.0f, 1.0f - d);
  return rgb(255 * i, 230 * i * i, 150 * i * i * i);
}

uint32_t ring_pixels(int x, int y, int w, int h) {
  const float fx = (x + 0.5f) / w - 0.5f, fy = (y + 0.5f) / h - 0.5f;
  const float d = std::hypot(fx, fy);
  const float ring = std::max(0.0f, 1.0f - std::fabs(d - 0.35f) / 0.08f);
  const float cross = (std::fabs(fx) < 0.03f || std::fabs(fy) < 0.03f) && d < 0.28f ? 1.0f : 0.0f;
  return rgb(60 * ring + 200 * cross, 160 * ring + 200 * cross, 255 * ring + 120 * cross);
}

uint32_t pane_pixels(int x, int y, int w, int h) {
  // At 64 pixels wide the frame is 4 pixels thick, and it never drops below 1. The shade runs from
  // 0.5 at the top-left to nearly 1 at the bottom-right.
  const int border = std::max(1, w / 16);
  const bool frame = x < border || y < border || x >= w - border || y >= h - border;
  const float shade = 0.5f + 0.5f * static_cast<float>(x + y) / static_cast<float>(w + h);
  return frame ? rgb(240, 250, 255) : rgb(40 * shade, 150 * shade, 170 * shade);
}

scene_builder::scene_builder(scene* s, const char* name, int32_t format, int32_t frame_count)
    : s_(s) {
  s->name = copy_name(name);
  s->format = format;
  s->frame_count = frame_count;
  s->images = new image[MAX_PICTURES];
  s->image_count = 0;
  // Two slots beyond MAX_MATERIALS hold the FLAT and RGB defaults that finish writes after the
  // loaded materials.
  s->materials = new material[MAX_MATERIALS + 2];
  s->material_count = 0;
}

image* scene_builder::add_picture(const char* file_name, int w, int h, pixel_fn pixels) {
  if (s_->image_count >= MAX_PICTURES)
    fatal_error(nullptr, std::string("scene_builder: more than ") + std::to_string(MAX_PICTURES) +
                             " pictures in " + s_->name);
  // The pointer handed back stays valid because the images array has a fixed size and is never
  // reallocated.
  image& img = s_->images[s_->image_count++];
  img.create_blank(w, h, file_name);
  // Fills the blank picture as w*h 32-bit words, row by row, from the generator.
  auto* words = reinterpret_cast<uint32_t*>(img.pixels);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) words[y * w + x] = pixels(x, y, w, h);
  img.half_width = static_cast<float>(w) * 0.5f;
  img.half_height = static_cast<float>(h) * 0.5f;
  return &img;
}

material* scene_builder::add_material(const material_spec& spec) {
  // Materials cannot be added after finish, because the two default slots then follow the last
  // loaded one.
  if (finished_ || s_->material_count >= MAX_MATERIALS)
    fatal_error(nullptr, std::string("scene_builder: no room for material ") + spec.name + " in " +
                             s_->name);
  material& m = s_->materials[s_->material_count++];
  m.name = copy_name(spec.name);
  if (spec.texture) {
    m.texture = spec.texture;
    // The index comes from pointer difference, so the texture must be one of this builder's
    // pictures.
    m.texture_index = static_cast<int32_t>(spec.texture - s_->images);
    m.flags |= MAT_TEXTURE;
  }
  if (spec.envmap) {
    m.envmap = spec.envmap;
    m.envmap_index = static_cast<int32_t>(spec.envmap - s_->images);
    m.flags |= MAT_ENVMAP;
  }
  // Unlit materials get light mix NONE whatever light_mix says.
  m.light_mix_type = spec.lit ? spec.light_mix : NONE;
  m.maps_mix_type = spec.maps_mix;
  m.transparency = spec.transparency;
  // Any nonzero transparency marks the material transparent.
  if (spec.transparency != 0) m.flags |= MAT_TRANSPARENT;
  m.doubleface = spec.doubleface ? 1 : 0;
  m.zsorting = spec.zsorting ? 1 : 0;
  return &m;
}

// Sets both world and local position before registering; a full object array is fatal.
ZF_Object3D* scene_builder::place(ZF_Object3D* o, const vector3& position) {
  o->position = position;
  o->local_position = position;
  s_->add_object(o);
  return o;
}

ZF_Object3D* scene_builder::add_cube(const char* name, material* m, const vector3& position,
                                     float size) {
  const float h = size * 0.5f;
  // build_box takes half extents: size 24 gives 12 on each axis.
  return place(build_box(name, vector3{h, h, h}, false, m), position);
}

ZF_Object3D* scene_builder::add_sphere(const char* name, material* m, const vector3& position,
                                       float radius, int slices, int stacks) {
  return place(build_uv_sphere(name, radius, slices, stacks, m), position);
}

ZF_Object3D* scene_builder::add_floor(const char* name, material* m, float size, float height,
                                      int cells, float repeat) {
  // Builds a grid of cells+1 vertices per side. With cells 12 that is 169 vertices, 288 triangles
  // and steps of 400/12, about 33.3. The vertices are already centred on the origin at the given
  // height, so the mesh is placed at the origin.
  const int n = cells + 1;
  ZF_Object3D* o = make_mesh(name, n * n, 2 * cells * cells, n * n);
  const float step = size / static_cast<float>(cells);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const int k = j * n + i;
      vector3_set(&o->position_list[k], -0.5f * size + step * static_cast<float>(i), height,
                  -0.5f * size + step * static_cast<float>(j));
      // The UVs run from 0 to repeat, so repeat 6 tiles the picture six times across the floor.
      o->mapcoord_list[k].u = repeat * static_cast<float>(i) / static_cast<float>(cells);
      o->mapcoord_list[k].v = repeat * static_cast<float>(j) / static_cast<float>(cells);
    }
  int t = 0;
  for (int j = 0; j < cells; ++j)
    for (int i = 0; i < cells; ++i) {
      // a and b are neighbours on row j; c and d sit directly below them on row j+1.
      const int a = j * n + i, b = a + 1, c = a + n, d = c + 1;
      // Both wound to face +y (normal (p0 - p1) x (p2 - p1)).
      set_tria(o, t++, c, a, b, m);
      set_tria(o, t++, b, d, c, m);
    }
  return place(o, vector3{0.0f, 0.0f, 0.0f});
}

ZF_Object3D* scene_builder::add_sprite_dummy(const char* name, const vector3& position,
                                             image* picture) {
  return place(build_sprite_dummy(name, position, picture), position);
}

void scene_builder::position_key(ZF_Object3D* o, int32_t frame, const vector3& position) {
  o->pos_track.add_key(frame, position);
}

void scene_builder::rotation_key(ZF_Object3D* o, int32_t frame, const vector3& axis,
                                 float degrees) {
  // Converts the angle to radians for the track.
  o->rot_track.add_key(frame, axis.x, axis.y, axis.z, degrees * PI / 180.0f);
}

void scene_builder::spin(ZF_Object3D* o, const vector3& axis, float turns) {
  // Quarter turns at most between keys, so the spline cannot take the short way round.
  const int steps = std::max(1, static_cast<int>(std::ceil(std::fabs(turns) * 4.0f)));
  // With frame_count 241, last is 240 and the keys fall on frames 0, 60, 120, 180 and 240 (integer
  // division).
  const int last = std::max(1, s_->frame_count - 1);
  rotation_key(o, 0, axis, 0.0f);
  for (int i = 1; i <= steps; ++i)
    rotation_key(o, last * i / steps, axis, 360.0f * turns / static_cast<float>(steps));
}

camera* scene_builder::add_camera(const char* name, const vector3& position, const vector3& target,
                                  float fov_degrees) {
  camera* c = s_->add_camera();
  c->name = copy_name(name);
  c->position = position;
  c->target = target;
  // Stores half the angle in radians: 70 degrees gives 35 degrees, about 0.611, and tan_fov about
  // 0.700.
  c->fov = fov_degrees * PI / 360.0f;
  c->tan_fov = std::tan(std::fabs(c->fov));
  return c;
}

void scene_builder::camera_key(camera* c, int32_t frame, const vector3& position,
                               const vector3& target) {
  // Position and target get keys on the same frame.
  c->pos_track.add_key(frame, position);
  c->target_track.add_key(frame, target);
}

void scene_builder::fov_key(camera* c, int32_t frame, float fov_degrees) {
  // The key stores the angle in degrees as passed.
  c->fov_track.add_key(frame, fov_degrees);
}

light* scene_builder::add_omni(const char* name, const vector3& position, const vector3& colour,
                               image* flare, float near_radius, float far_radius) {
  light* l = s_->add_light();
  l->name = copy_name(name);
  l->position = position;
  l->colour = colour;
  l->flare_image = flare;
  l->near_radius = near_radius;
  l->far_radius = far_radius;
  return l;
}

void scene_builder::light_key(light* l, int32_t frame, const vector3& position) {
  l->pos_track.add_key(frame, position);
}

void scene_builder::finish() {
  // A second call does nothing, so the default materials are written once.
  if (finished_) return;
  finished_ = true;
  // The defaults sit just past material_count and are not counted in it; select_batchers picks
  // their draw routines.
  material* defaults = &s_->materials[s_->material_count];
  defaults[0] = material{};
  defaults[0].name = copy_name("FLAT");
  defaults[0].flags = MAT_FLAT;
  defaults[1] = material{};
  defaults[1].name = copy_name("RGB");
  defaults[1].flags = MAT_RGB;
  select_batchers(&defaults[0]);
  select_batchers(&defaults[1]);
}

void scene_builder::upload_pictures() {
  // Uploads every picture, in the order they were added.
  for (int32_t i = 0; i < s_->image_count; ++i) upload_texture(&s_->images[i]);
}

void build_showcase(scene_builder& b) {
  image* checks = b.add_picture("checker.jpg", 64, 64, checker_pixels);
  image* sky = b.add_picture("sky.jpg", 128, 128, envmap_pixels);
  image* glow = b.add_picture("glow.jpg", 64, 64, glow_pixels);
  image* ring = b.add_picture("ring.jpg", 64, 64, ring_pixels);
  image* pane = b.add_picture("pane.jpg", 64, 64, pane_pixels);

  // Materials omit fields they do not set. Only glass is transparent, and it is double-faced so
  // both sides of its cube show.
  material* floor = b.add_material({.name = "floor", .texture = checks});
  material* plain = b.add_material({.name = "plain"});
  material* crate = b.add_material({.name = "crate", .texture = checks, .lit = false});
  material* chrome = b.add_material({.name = "chrome", .envmap = sky, .lit = false});
  material* glass = b.add_material(
      {.name = "glass", .texture = pane, .lit = false, .transparency = 140, .doubleface = true});

  b.add_floor("floor", floor, 400.0f, -20.0f, 12, 6.0f);
  ZF_Object3D* cube = b.add_cube("cube", plain, {-45.0f, 0.0f, 0.0f}, 24.0f);
  b.spin(cube, {0.3f, 1.0f, 0.2f}, 1.0f);
  b.add_sphere("ball", plain, {45.0f, -2.0f, 0.0f}, 16.0f);
  ZF_Object3D* box = b.add_cube("crate", crate, {0.0f, -6.0f, 45.0f}, 26.0f);
  b.spin(box, {0.0f, 1.0f, 0.0f}, -0.5f);
  b.add_sphere("mirror", chrome, {0.0f, 2.0f, 0.0f}, 20.0f, 20, 14);
  ZF_Object3D* cage = b.add_cube("glass", glass, {0.0f, 4.0f, -45.0f}, 22.0f);
  b.spin(cage, {1.0f, 1.0f, 0.0f}, 1.0f);
  // The sprite moves out and back, returning to its start position on frame 240.
  ZF_Object3D* spark = b.add_sprite_dummy("spark", {0.0f, 45.0f, 0.0f}, ring);
  spark->scale_x = spark->scale_y = 40.0f;
  b.position_key(spark, 0, {-30.0f, 45.0f, 0.0f});
  b.position_key(spark, 120, {30.0f, 35.0f, 0.0f});
  b.position_key(spark, 240, {-30.0f, 45.0f, 0.0f});

  light* warm = b.add_omni("warm", {-60.0f, 80.0f, 40.0f}, {255.0f, 205.0f, 150.0f}, glow);
  warm->scale_x = warm->scale_y = 110.0f;
  light* cool = b.add_omni("cool", {70.0f, 30.0f, 50.0f}, {110.0f, 150.0f, 255.0f}, glow);
  cool->scale_x = cool->scale_y = 70.0f;
  b.add_omni("fill", {30.0f, 140.0f, -40.0f}, {70.0f, 70.0f, 80.0f});
  // Keys every 60 frames carry the cool light round a circle of radius 70. Key 4, at angle 2 pi,
  // closes the loop back at (70, 30, 0).
  for (int k = 0; k <= 4; ++k) {
    const float a = static_cast<float>(k) * PI * 0.5f;
    b.light_key(cool, k * 60, {70.0f * std::cos(a), 30.0f, 70.0f * std::sin(a)});
  }

  camera* cam = b.add_camera("orbit", {0.0f, 30.0f, -120.0f}, {}, 70.0f);
  const struct {
    int32_t frame;
    vector3 eye, target;
  } keys[] = {
      {0, {0.0f, 30.0f, -120.0f}, {0.0f, 0.0f, 0.0f}},
      {80, {-100.0f, 40.0f, -60.0f}, {0.0f, 0.0f, 0.0f}},
      {160, {-90.0f, 15.0f, 70.0f}, {0.0f, 0.0f, 0.0f}},
      {240, {20.0f, -14.0f, 110.0f}, {0.0f, -2.0f, 0.0f}},
  };
  // The camera sweeps round the centre, and the last key drops to y -14 aimed slightly below the
  // origin.
  for (const auto& k : keys) b.camera_key(cam, k.frame, k.eye, k.target);
}
