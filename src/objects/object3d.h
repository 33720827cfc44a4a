// The record of every thing placed in a 3D scene, and its vertex and triangle records.
//
// Axes are the scene's Y-up axes (the readers exchange the files' y and z). An object's vertices
// live in object space; update_matrix builds the object-to-world matrix from the key tracks and
// the parent; paint transforms, lights and projects the vertices once per frame and hands the
// visible triangles to the material lists or the scene's transparent list (objects/pipeline.h).
//
// Everything an object allocates belongs to it and stays allocated until the program exits; its
// arrays come from new[].
#pragma once

#include <cstdint>

#include "math3d/matrix.h"
#include "math3d/track.h"
#include "math3d/vector.h"
#include "render/device.h"
#include "render/material.h"

struct image;
struct camera;
struct light;

// Object types (the `type` field, set by the readers).
constexpr int32_t OBJ_MESH = 0;
constexpr int32_t OBJ_DUMMY = 4;
constexpr int32_t OBJ_PATCH = 5;
constexpr int32_t OBJ_PARTICLES = 6;
constexpr int32_t OBJ_WIND = 7;
constexpr int32_t OBJ_GRAVITY = 8;

constexpr int MAX_MODIFIERS = 10;

// One mapping pair.
struct mapcoord {
  float u = 0.0f;
  float v = 0.0f;
};

// One mesh vertex: pointers into the object's parallel arrays.
struct vertex {
  int32_t stamp = 0;                // frame_stamp of the last frame it was transformed; bit 0 set:
                                    // on or behind the near plane in that frame
  vector3* pos = nullptr;           // object space (position_list)
  vector3* view = nullptr;          // camera space, x and y times the projection scales (view_list)
  vector3* normal = nullptr;        // unit normal, object space (normal_list)
  screen_vertex* screen = nullptr;  // projected vertex (screen_list)
};

struct tria {
  vector3 center;                  // centroid of the corners, object space
  ::material* material = nullptr;  // null until the scene's set-up gives a default
  vector3 normal;                  // unit face normal, object space
  float depth = 0.0f;              // camera-space z of the centroid when last visible: sort key
  vertex* v[3] = {};               // corners
  mapcoord* uv[3] = {};            // one mapping pair per corner (into mapcoord_list)
  float radius = 0.0f;             // largest distance from center to a corner
};

// An object-space deformation applied to a mesh every frame, in the order of the object's
// modifiers array.
class modifier {
 public:
  virtual ~modifier() = default;
  virtual void init() = 0;  // once, before the owner stores its bounding box (bbox_min/bbox_max)
  virtual void update(float frame) = 0;  // once per frame, before any point is deformed
  // Deforms one object-space point; in and out may be the same.
  virtual void deform(const vector3* in, vector3* out) = 0;
  // The owner's undeformed bounding box, stored by the owner's init after the modifier's init.
  virtual void set_bounding_box(const vector3& min, const vector3& max) = 0;
};

class ZF_Object3D {
 public:
  vertex* vertex_list = nullptr;         // num_vertex records
  screen_vertex* screen_list = nullptr;  // num_vertex records
  vector3* position_list = nullptr;      // object-space positions
  vector3* view_list = nullptr;          // camera-space positions (deformed ones in paint_osm)
  vector3* normal_list = nullptr;        // vertex normals
  int32_t num_vertex = 0;
  mapcoord* mapcoord_list = nullptr;
  int32_t num_mapcoord = 0;
  tria* tria_list = nullptr;          // all triangles after loading; the plain group after set-up
  tria* tria_list_lit_env = nullptr;  // material lit and environment-mapped
  tria* tria_list_lit = nullptr;      // lit only
  tria* tria_list_env = nullptr;      // environment-mapped only
  int32_t num_tria = 0;
  int32_t num_tria_lit_env = 0;
  int32_t num_tria_lit = 0;
  int32_t num_tria_env = 0;
  modifier* modifiers[MAX_MODIFIERS] = {};  // applied in index order
  uint32_t num_modifiers = 0;
  vectrack pos_track;
  rottrack rot_track;
  vectrack scale_track;
  vector3 aux_vector;             // pivot, subtracted from the positions by the readers
  image* sprite_image = nullptr;  // sprite of a dummy or particle system
  float sprite_width = 0.0f;      // pixels, copied at set-up
  float sprite_height = 0.0f;
  material sprite_material;  // the sprite triangles' material
  float scale_x = 160.0f;    // sprite size factors
  float scale_y = 160.0f;
  int16_t node_id = -1;         // 3DS keyframer node number
  int16_t parent_id = -1;       // 3DS parent node number; -1 none
  char* parent_name = nullptr;  // Z3D parent object name
  ZF_Object3D* parent = nullptr;
  int32_t num_children = 0;
  material* default_material = nullptr;  // for triangles without a material
  matrix4 world_matrix;                  // object space to world space, parents included
  matrix4 world_rotation;                // its rotation part (3 x 3 block meaningful)
  matrix4 inverse_rotation;              // transpose of world_rotation
  vector3 position;                      // world position after update_matrix
  char* name = nullptr;
  float radius = 0.0f;              // bounding-sphere radius, object space; -1 without vertices
  vector3 scale{1.0f, 1.0f, 1.0f};  // world scale after update_matrix
  vector3 center;                   // bounding-sphere centre, object space
  int32_t type = OBJ_MESH;
  int32_t num_lights = 0;      // the scene's light count, copied at set-up
  int32_t num_spotlights = 0;  // the scene's spotlight count (read by nothing)

  // The object's own position before the parent's transform: update_matrix starts from it every
  // frame, so an object with a parent and no position keys does not drift.
  vector3 local_position;

  ZF_Object3D();
  virtual ~ZF_Object3D() = default;
  ZF_Object3D(const ZF_Object3D&) = delete;
  ZF_Object3D& operator=(const ZF_Object3D&) = delete;

  // One-time set-up after loading (Z3D scenes): 0, or -1 when a track cannot be prepared.
  virtual int init();
  // Per frame: animate, cull, transform, light, project and hand over (paint_osm with modifiers).
  virtual void paint(float frame, camera* cam, light* lights);
  // Per frame, for an object deformed by modifiers.
  virtual void paint_osm(float frame, camera* cam, light* lights);
  // Evaluates the tracks at frame into world_matrix, world_rotation, inverse_rotation, position
  // and scale; the parent must have been updated this frame.
  virtual void update_matrix(float frame);

  // One-time set-up after loading (3DS scenes).
  int init_3DS();

  // Ancestors reached through parent links; 0 when parent_id is -1. A chain that loops back is
  // fatal, naming the object.
  int hierarchy_depth() const;
  // Index of w in vertex_list; 0 when it is not there.
  int find_vertex_index(const vertex* w) const;

  // Preparation steps run by init / init_3DS.
  void compute_bounding_sphere();
  int prepare_triangles();
  void compute_vertex_normals();
  void normalize_mapcoords();
  void group_triangles();

  // The dummy's screen-aligned quad: built once at set-up when sprite_image is set. Uses the
  // arrays of 4 vertices, 4 screen vertices, 4 mapping pairs and 2 triangles the reader allocated;
  // allocates (new[]) whichever of them is still null.
  void build_sprite_quad();
  bool has_sprite_quad() const { return sprite_quad_built_; }
  // The dummy branch of paint, after update_matrix.
  void paint_sprite(camera* cam);

 protected:
  bool sprite_quad_built_ = false;
};

// Face normal (true square root) of t's corners.
void tria_normal(tria* t);
// Centroid and bounding radius of t's corners.
void tria_bounds(tria* t);
