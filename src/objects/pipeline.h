// The per-frame vertex pipeline shared by every object class, and the lists triangles are handed
// over to.
//
// The scene player sets the frame globals from the active camera and the screen before it paints
// any object, and rewinds the lists; objects then transform each needed vertex once per frame
// (vertex.stamp against frame_stamp), project it, light it and append their visible triangles.
#pragma once

#include <cstdint>

#include "math3d/matrix.h"
#include "math3d/vector.h"
#include "objects/object3d.h"
#include "objects/view.h"

// Set by the scene player before the objects are painted.
struct frame_globals {
  int32_t frame_stamp = 0;   // +4 every frame: the two low bits stay free for the near-plane bit
  float center_x = 0.0f;     // screen width x 0.5, pixels
  float center_y = 0.0f;     // screen height x 0.5
  float near_z = 1.0f;       // active camera's near distance
  float far_z = 1000.0f;     // active camera's far distance
  float inv_near_z = 1.0f;   // 1 / near_z
  float depth_scale = 1.0f;  // 1 / (far - near)
  tria** transparent_pos = nullptr;  // next free entry of the scene's transparent list
  tria** transparent_end = nullptr;  // one past its last entry
};

extern frame_globals per_frame;

// Per-object values computed once in each paint and used by the vertex steps.
struct object_view {
  float max_scale = 1.0f;  // largest |scale| component
  vector3 inv_scale;       // 1 / scale, per component
  vector3 eye_obj;         // camera position in object space
  matrix4 normal_to_cam;   // object rotation to camera rotation (3 x 3)
  matrix4 obj_to_cam;      // object space to camera space
  matrix4 proj;            // obj_to_cam with rows 0 and 1 times the projection scales
};

// Fills ov for object o seen by cam (o's matrices are current); moves the first num_lights
// lights into o's space (light.local_position).
void begin_object_view(const ZF_Object3D* o, const camera* cam, light* lights, int num_lights,
                       object_view* ov);

// 1 when a sphere given in camera space lies outside the view volume.
int sphere_outside_view(const vector3* c, float r, const camera* cam);

// view = proj x pos; in front of the near plane the screen position, depth and rhw are written,
// otherwise bit 0 of the stamp is set and the screen vertex is left alone.
void project_vertex(const object_view* ov, vertex* w);
// Diffuse colour from the first num_lights lights (object space), starting from (5, 5, 5).
void shade_vertex(vertex* w, const light* lights, int num_lights);
// Environment-map coordinates from the normal turned into camera space.
void envmap_vertex(const object_view* ov, vertex* w);

// Appends t to its material's draw list, or to the transparent list when the material is
// transparent; drops t when all three corners are on or behind the near plane. A list that
// would overflow is fatal.
void hand_over(tria* t);
// Appends t to the transparent list whatever its material (sprites, flares, particles).
void hand_over_transparent(tria* t);
