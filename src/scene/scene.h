// One loaded 3D scene and the effect that plays it.
//
// A reader fills the scene (objects, cameras, lights, materials, images, frame_count, format);
// init prepares everything once; do_frame draws the scene at a show position: it picks and
// updates the camera, updates the lights, paints every object (objects/pipeline.h), then draws
// the opaque material lists and the depth-sorted transparent list, clipping triangles that cross
// the near plane.
#pragma once

#include <cstdint>

#include "core/effect.h"
#include "math3d/track.h"
#include "objects/object3d.h"
#include "objects/view.h"
#include "render/material.h"

struct image;
struct screen_vertex;

constexpr int MAX_OBJECTS = 5000;
constexpr int MAX_CAMERAS = 20;
constexpr int MAX_LIGHTS = 30;
constexpr int MAX_SPOTLIGHTS = 30;

// Scene file formats (the `format` field).
constexpr int32_t SCENE_3DS = 0;
constexpr int32_t SCENE_Z3D = 1;

class scene : public effect {
 public:
  ZF_Object3D* objects[MAX_OBJECTS] = {};
  int32_t object_count = 0;
  camera cameras[MAX_CAMERAS];
  int32_t camera_count = 0;
  light lights[MAX_LIGHTS];
  int32_t light_count = 0;
  spotlight spotlights[MAX_SPOTLIGHTS];
  int32_t spotlight_count = 0;
  image* images = nullptr;  // image_count pictures loaded by the scripts
  int32_t image_count = 0;
  material* materials = nullptr;  // material_count loaded ones, then "FLAT" and "RGB"
  floattrack** material_alpha_tracks = nullptr;  // null, or one (possibly null) per loaded material
  int32_t material_count = 0;
  tria** transparent_list = nullptr;  // allocated by init
  int32_t transparent_capacity = 0;   // entries of transparent_list
  int32_t frame_count = 0;            // animation frames
  camera* current_camera = nullptr;
  int32_t format = -1;         // SCENE_3DS, SCENE_Z3D
  const char* name = "scene";  // for messages: the scene's directory or file

  scene();

  void init() override;
  void do_frame(double pos) override;

  // A scene without a camera, a failed preparation of a camera or an object, or a field of view
  // that cannot project is fatal, naming the scene; ready() is true only after a complete set-up.

  // Checked additions: a full array is fatal, naming the scene.
  void add_object(ZF_Object3D* o);
  camera* add_camera();
  light* add_light();
  spotlight* add_spotlight();

  // True once init completed; do_frame draws nothing otherwise.
  bool ready() const { return ready_; }

  void select_camera(float frame);

 private:
  void prepare_materials();
  void prepare_lights();
  void prepare_cameras();
  void prepare_objects_3DS();
  void prepare_objects_Z3D();
  // "FLAT" without omni lights, "RGB" with them.
  material* default_material();
  // Gives triangles without material `fallback` and reserves their list entries; returns the
  // number of transparent-list entries they need.
  int32_t count_mesh_triangles(ZF_Object3D* o, material* fallback);
  void allocate_transparent_list(int32_t entries);
  void allocate_draw_lists();

  bool ready_ = false;
};

// Name lookups: exact, case-sensitive, the first match in list order.
int find_object_index(const scene* s, const char* name);  // -2 for "$$$DUMMY"; -1 none
int find_camera_index(const scene* s, const char* name);
int find_light_index(const scene* s, const char* name);
int find_spotlight_index(const scene* s, const char* name);
int find_material_index(const scene* s, const char* name);  // loaded materials only
int find_image_index(const scene* s, const char* name);
ZF_Object3D* find_object(const scene* s, const char* name);
camera* find_camera(scene* s, const char* name);
light* find_light(scene* s, const char* name);
spotlight* find_spotlight(scene* s, const char* name);
material* find_material(scene* s, const char* name);
// A material picture, else a light's flare, else an object's sprite with that file name.
image* find_image(scene* s, const char* name);

// In-place quicksort of list[first..last] by depth, nearest first.
void sort_by_depth(tria** list, int first, int last);

// Draws the part of t in front of the near plane (per_frame.near_z) through add: t has one or
// two corners on or behind it (bit 0 of their stamps). One corner behind gives two triangles,
// two give one. The new corners lie on the near plane (z 0, rhw 1 / near) and interpolate the
// colour (MAT_RGB), texture (MAT_TEXTURE) and environment (MAT_ENVMAP) coordinates as flags say.
void clip_near(tria* t, add_triangle_fn add, int32_t flags);
