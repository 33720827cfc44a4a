// Filling a scene in code, for tests, examples and benchmarks, the way the readers would:
// pictures made in memory, materials, meshes, dummies, cameras and omni lights with their keys.
//
//   scene s;
//   scene_builder b(&s, "demo", SCENE_Z3D, 101);
//   image* checks = b.add_picture("checks.jpg", 64, 64, checker_pixels);
//   material* m = b.add_material({.name = "checks", .texture = checks});
//   b.add_cube("box", m, {0, 0, 0}, 10);
//   b.add_camera("cam", {0, 20, -60}, {0, 0, 0}, 60);
//   b.add_omni("sun", {40, 60, -40}, {255, 240, 200});
//   b.finish();                 // appends "FLAT" and "RGB"
//   s.set_imagebuffer(screen);
//   b.upload_pictures();        // needs the open device
//   s.init();
//
// Positions are world units in the scene's Y-up axes; colours 0..255; angles in degrees. The
// builder's arrays have fixed capacities (MAX_PICTURES, MAX_MATERIALS); passing one is fatal.
// Everything made belongs to the scene and is never freed, as for a loaded scene.
#pragma once

#include <cstdint>

#include "scene/scene.h"

// The colour of pixel (x, y) of a w x h picture, 0x00RRGGBB.
using pixel_fn = uint32_t (*)(int x, int y, int w, int h);

// Pictures to make textures from.
uint32_t checker_pixels(int x, int y, int w, int h);  // two-tone squares with a coloured tint
uint32_t envmap_pixels(int x, int y, int w, int h);   // sky with a sun (bottom rows), ground (top)
uint32_t glow_pixels(int x, int y, int w, int h);     // a soft white-yellow disc on black
uint32_t ring_pixels(int x, int y, int w, int h);     // a blue ring with a cross, on black
uint32_t pane_pixels(int x, int y, int w, int h);     // teal glass with a white frame

struct material_spec {
  const char* name = "material";
  image* texture = nullptr;
  image* envmap = nullptr;
  bool lit = true;              // light_mix_type BLEND50 (lit when the scene has lights), else NONE
  int32_t light_mix = BLEND50;  // how a lit map combines with the light (ADD, BLEND50, ...)
  int32_t transparency = 0;     // nonzero: also MAT_TRANSPARENT (1..255, ADD or BLEND50)
  int32_t maps_mix = BLEND50;   // texture with environment map
  bool doubleface = false;
  bool zsorting = false;
};

class scene_builder {
 public:
  static constexpr int MAX_PICTURES = 16;
  static constexpr int MAX_MATERIALS = 16;

  // s must be freshly constructed; format SCENE_3DS or SCENE_Z3D; frame_count > 0.
  scene_builder(scene* s, const char* name, int32_t format, int32_t frame_count);

  image* add_picture(const char* file_name, int w, int h, pixel_fn pixels);
  material* add_material(const material_spec& spec);

  // Meshes (see objects/mesh_builder.h), placed at a fixed world position.
  ZF_Object3D* add_cube(const char* name, material* m, const vector3& position, float size);
  ZF_Object3D* add_sphere(const char* name, material* m, const vector3& position, float radius,
                          int slices = 16, int stacks = 10);
  // A flat square grid of cells x cells quads in the plane y = height, facing up, mapped with
  // `repeat` copies of the texture along each side.
  ZF_Object3D* add_floor(const char* name, material* m, float size, float height, int cells,
                         float repeat);
  // A dummy drawn as an additive sprite of `picture` (null: an invisible dummy).
  ZF_Object3D* add_sprite_dummy(const char* name, const vector3& position, image* picture);

  // Animation keys on objects: a position key, and a turn of `degrees` about `axis` reached at
  // `frame` relative to the previous rotation key (the first key should be at frame 0).
  void position_key(ZF_Object3D* o, int32_t frame, const vector3& position);
  void rotation_key(ZF_Object3D* o, int32_t frame, const vector3& axis, float degrees);
  // Whole turns about axis spread evenly over frames 0 .. frame_count - 1.
  void spin(ZF_Object3D* o, const vector3& axis, float turns);

  // A camera; fov_degrees is the full field of view. Keys animate it; a camera whose last key is
  // earlier than another's is used first.
  camera* add_camera(const char* name, const vector3& position, const vector3& target,
                     float fov_degrees);
  void camera_key(camera* c, int32_t frame, const vector3& position, const vector3& target);
  void fov_key(camera* c, int32_t frame, float fov_degrees);

  // An omni light of colour 0..255; a flare picture makes it draw a flare.
  light* add_omni(const char* name, const vector3& position, const vector3& colour,
                  image* flare = nullptr, float near_radius = 10000.0f,
                  float far_radius = 50000.0f);
  void light_key(light* l, int32_t frame, const vector3& position);

  // Appends the default materials "FLAT" and "RGB" (once, after the last add_material).
  void finish();
  // Gives every picture a device texture; the render device must be open.
  void upload_pictures();

 private:
  ZF_Object3D* place(ZF_Object3D* o, const vector3& position);

  scene* s_;
  bool finished_ = false;
};

// The scene of the example, the golden pictures and the benchmark: a checkered floor that runs
// under the camera (so the near plane cuts it), a lit cube and a lit sphere, a textured crate, an
// environment-mapped sphere, a transparent spinning cube, a dummy sprite, two omni lights with
// flares (one moving) and a camera that circles the group and ends low over the floor.
// frame_count frames; call finish() and the rest yourself.
void build_showcase(scene_builder& b);
constexpr int32_t SHOWCASE_FRAMES = 241;
