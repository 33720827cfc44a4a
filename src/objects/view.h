// What the object pipeline sees of the scene's cameras and lights: their records.
//
// The operations that prepare and update them each frame belong to the scene (scene/camera.h,
// scene/light.h); the records live here because every object's paint reads them.
//
// Camera space: z along the viewing direction, x to the right, y up. Screen: x to the right,
// y down, in pixels, (half_width, half_height) at the centre.
#pragma once

#include <cstdint>

#include "math3d/matrix.h"
#include "math3d/track.h"
#include "math3d/vector.h"
#include "objects/object3d.h"
#include "render/device.h"
#include "render/material.h"

struct image;

struct camera {
  int32_t last_frame = 0;  // largest last-key frame of the four tracks; -1 without keys
  float near = 2.0f;       // world units
  float far = 2000.0f;
  vector3 position;         // eye
  vector3 target;           // point looked at
  float roll = 0.0f;        // radians
  float fov = 0.0f;         // half the field of view, radians
  float tan_fov = 0.0f;     // tan |fov|
  matrix4 rotation;         // orientation; 3 x 3 block only
  matrix4 view;             // rotation x translation(-position)
  vector3 side_planes[4];   // view-pyramid side normals: P0, P1 (y = 0), P2, P3 (x = 0)
  float half_width = 0.0f;  // pixels: integer half of the screen's width
  float half_height = 0.0f;
  float proj_scale_x = 0.0f;  // max(half_width, half_height) / tan_fov
  float proj_scale_y = 0.0f;  // 0.95 x that
  char* name = nullptr;
  vectrack pos_track;
  vectrack target_track;
  floattrack roll_track;
  floattrack fov_track;  // degrees as loaded (full angle); half angles in radians once prepared
};

// An omni light; it may carry a flare, an additive screen-aligned quad.
struct light {
  char* name = nullptr;
  vector3 colour;  // r, g, b, 0..255
  vectrack colour_track;
  vector3 position;        // world
  vector3 local_position;  // scratch: position in the space of the object being painted
  vector3 view_position;   // camera space; x, y = the flare's screen centre when drawn
  vectrack pos_track;
  float near_radius = 10000.0f;  // full light inside
  float far_radius = 50000.0f;   // 1/d fall-off between the radii, 1/d^2 beyond
  float inv_near_radius = 0.0f;
  float inv_far_radius = 0.0f;
  image* flare_image = nullptr;  // null: no flare
  vertex flare_vertex[4];        // corners: top left, top right, bottom left, bottom right
  tria flare_tria[2];
  screen_vertex flare_screen[4] = {};
  mapcoord flare_uv[4];
  float flare_width = 0.0f;  // pixels
  float flare_height = 0.0f;
  material flare_material;
  float scale_x = 160.0f;  // flare size factors
  float scale_y = 160.0f;
};

struct spotlight {
  char* name = nullptr;
  vector3 colour;
  vectrack colour_track;
  vector3 position;
  vector3 target;
  float hotspot = 0.0f;  // degrees as loaded; half angle in radians once prepared
  float falloff = 0.0f;  // likewise
  float cos_falloff = 0.0f;
  float near_radius = 10000.0f;
  float far_radius = 50000.0f;
  float inv_near_radius = 0.0f;
  float inv_far_radius = 0.0f;
  vectrack pos_track;
  vectrack target_track;
};
