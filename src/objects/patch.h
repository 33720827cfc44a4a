// Bezier patch objects: bicubic quad patches whose control points and handles may be animated,
// tessellated every frame directly in camera space into a grid of u_steps x v_steps vertices.
//
// The tessellation reuses the base record's arrays: view_list holds the grid positions in
// projected camera space (x and y times the projection scales), normal_list unit camera-space
// normals, mapcoord_list one pair per grid vertex; tria_list and the three group lists share one
// triangle array. All triangles use default_material.
#pragma once

#include <cstdint>

#include "math3d/track.h"
#include "math3d/vector.h"
#include "objects/object3d.h"

// One bicubic quad patch. The control net P[i][j] (i along u, j along v):
//   j = 0: corner[0] edge[7]     edge[6]     corner[3]
//   j = 1: edge[0]   interior[0] interior[3] edge[5]
//   j = 2: edge[1]   interior[1] interior[2] edge[4]
//   j = 3: corner[1] edge[2]     edge[3]     corner[2]
// Corners index points, everything else handles; texcorner k (into texverts) belongs to corner k.
struct patch {
  int32_t kind = 0;  // 0: quad patch, the only kind
  int32_t corner[4] = {};
  int32_t edge[8] = {};      // two per edge, around from corner 0 to 1, 1 to 2, 2 to 3, 3 to 0
  int32_t interior[4] = {};  // next to corners 0..3
  int32_t texcorner[4] = {};
};

// The most grid vertices one patch object may tessellate into: each costs about 0.2 KB with its
// share of the triangles, and a scene of MAX_OBJECTS such objects still counts its triangles in
// int32. Scene files may ask for any number of steps.
constexpr int32_t MAX_PATCH_VERTICES = 1 << 17;

class patch_object : public ZF_Object3D {
 public:
  vector3* points = nullptr;        // control points (corners), object space, num_points
  vector3* points_proj = nullptr;   // projected camera space, per frame
  vector3* handles = nullptr;       // edge and interior handles, object space, num_handles
  vector3* handles_proj = nullptr;  // projected camera space, per frame
  vector3* points_cam = nullptr;    // camera orientation, relative to the object's origin
  vector3* handles_cam = nullptr;
  mapcoord* texverts = nullptr;       // num_texverts texture vertices
  vectrack* point_tracks = nullptr;   // one per point; key_count -1 when not animated
  vectrack* handle_tracks = nullptr;  // one per handle
  patch* patches = nullptr;
  int32_t num_patches = 0;
  int32_t num_texverts = 0;
  int32_t num_points = 0;
  int32_t num_handles = 0;
  float u_steps = 5.0f;      // grid vertices per patch row; values below 2 count as 2
  float v_steps = 5.0f;      // grid rows per patch; likewise
  vector3 origin_cam;        // the object's position in camera space, per frame
  int32_t swap_normals = 0;  // 1: light the other side

  patch_object();

  // Checks every patch's indices (fatal, naming the object, when one is outside its array),
  // allocates the tessellation arrays and prepares the tracks.
  int init() override;
  void paint(float frame, camera* cam, light* lights) override;
  // The triangles init allocates, the most one frame can hand over (steps below 2 count as 2).
  int32_t triangle_capacity() const;

  vector3 bezier_point(const patch* p, float u, float v) const;  // projected camera space
  vector3 bezier_du(const patch* p, float u, float v) const;     // camera space
  vector3 bezier_dv(const patch* p, float u, float v) const;

  // Grid of every patch into the base arrays: positions with mapping pairs, with normals, or
  // with both. They return the number of triangles built.
  int tessellate_uv();
  int tessellate_normals();
  int tessellate_uv_normals();
  // Chooses the tessellator from the material and sets the four group counts.
  void tessellate();
};
