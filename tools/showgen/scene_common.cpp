/*
 * Wraps lib3ds in a builder that owns one Lib3dsFile and turns scene descriptions into a ".3DS"
 * file. Meshes, cameras and lights are placed directly in world space. Keyframer nodes are
 * inserted into the file and also kept by index in nodes_, so the static key helpers can add
 * position, scale, rotation and float keys to any node's tracks. The frame range is fixed at
 * construction to 0 .. last_frame. save must be the last call: it renumbers every node in the
 * order lib3ds writes the tree, rewrites each parent number from the node's parent pointer, then
 * writes the file. The free functions feed a z3d_writer the records of one mesh and spread loop
 * keys evenly over a frame range.
 */
#include "scene_common.h"

#include <lib3ds/camera.h>
#include <lib3ds/light.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace showgen {

namespace {

// lib3ds keeps triples as float[3].
void put3(float* out, vec3 v) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = v.z;
}
// Colours go into the same float[3] layout as positions, in r, g, b order.
void put3(float* out, rgb c) {
  out[0] = c.r;
  out[1] = c.g;
  out[2] = c.b;
}

// Copies s together with its terminating null into a fixed array of cap bytes. A name of cap - 1
// characters still fits; one of cap or more characters throws rather than being cut short.
void copy_name(char* dst, size_t cap, const std::string& s) {
  if (s.size() >= cap) throw std::invalid_argument("3DS name too long: " + s);
  std::memcpy(dst, s.c_str(), s.size() + 1);
}

// lib3ds writes the spline floats its flags announce, so the flags follow the values.
void set_tcb(Lib3dsTcb& tcb, int frame, const spline_params& s) {
  // Each key takes all five spline values, and a zero value leaves its flag clear. So
  // spline_params{} gives flags 0, and the key carries no spline floats at all.
  tcb.frame = frame;
  tcb.tens = s.tension;
  tcb.cont = s.continuity;
  tcb.bias = s.bias;
  tcb.ease_to = s.ease_to;
  tcb.ease_from = s.ease_from;
  tcb.flags = 0;
  if (s.tension != 0) tcb.flags |= LIB3DS_USE_TENSION;
  if (s.continuity != 0) tcb.flags |= LIB3DS_USE_CONTINUITY;
  if (s.bias != 0) tcb.flags |= LIB3DS_USE_BIAS;
  if (s.ease_to != 0) tcb.flags |= LIB3DS_USE_EASE_TO;
  if (s.ease_from != 0) tcb.flags |= LIB3DS_USE_EASE_FROM;
}

}  // namespace

// frames counts frame 0 as well, so last_frame 825 gives 826 frames and a segment of 0 .. 825.
ds_builder::ds_builder(int last_frame) : file_(lib3ds_file_new()) {
  if (!file_) throw std::runtime_error("lib3ds_file_new failed");
  file_->frames = last_frame + 1;
  file_->segment_from = 0;
  file_->segment_to = last_frame;
  file_->current_frame = 0;
}

// nodes_ only points at nodes inside the file, so freeing the file is the whole cleanup.
ds_builder::~ds_builder() { lib3ds_file_free(file_); }

void ds_builder::mesh(const std::string& name, const mesh_data& m, vec3 origin, float turn_z) {
  // Both counts must stay below 32768, because each face stores its vertex indices as a
  // Lib3dsWord.
  if (m.verts.size() >= 32768 || m.faces.size() >= 32768)
    throw std::invalid_argument("3DS mesh too large: " + name);
  Lib3dsMesh* mesh = lib3ds_mesh_new(name.c_str());
  // Points and texels have one entry per vertex, so m.uvs is read at the same index as m.verts.
  lib3ds_mesh_new_point_list(mesh, Lib3dsDword(m.verts.size()));
  lib3ds_mesh_new_texel_list(mesh, Lib3dsDword(m.verts.size()));
  lib3ds_mesh_new_face_list(mesh, Lib3dsDword(m.faces.size()));
  // Rotation about the vertical axis. With turn_z = π/2, c = 0 and s = 1, so a vertex (10, 0, 5)
  // becomes (0, 10, 5) before origin is added.
  float c = std::cos(turn_z), s = std::sin(turn_z);
  for (size_t i = 0; i < m.verts.size(); ++i) {
    vec3 v = m.verts[i];
    vec3 w = origin + vec3{c * v.x - s * v.y, s * v.x + c * v.y, v.z};
    // Points are stored already turned and moved into world space; the mesh matrix below records
    // that same frame.
    put3(mesh->pointL[i].pos, w);
    mesh->texelL[i][0] = m.uvs[i].u;
    mesh->texelL[i][1] = m.uvs[i].v;
  }
  for (size_t k = 0; k < m.faces.size(); ++k) {
    Lib3dsFace& f = mesh->faceL[k];
    for (int j = 0; j < 3; ++j) f.points[j] = Lib3dsWord(m.faces[k][size_t(j)]);
    // All three edges of every face are marked visible, and every face shares smoothing group 1.
    f.flags = LIB3DS_FACE_FLAG_VIS_AC | LIB3DS_FACE_FLAG_VIS_BC | LIB3DS_FACE_FLAG_VIS_AB;
    f.smoothing = 1;
    // A face material name too long for the face's array throws here, partway through building the
    // mesh.
    copy_name(f.material, sizeof f.material, m.face_material[k]);
  }
  // Mesh matrix: the three axes of the mesh's frame, then its origin.
  std::memset(mesh->matrix, 0, sizeof mesh->matrix);
  // Row 0 is where the x axis goes, (c, s, 0), and row 1 is where y goes, (-s, c, 0). This is the
  // same turn the vertex loop applied.
  mesh->matrix[0][0] = c;
  mesh->matrix[0][1] = s;
  mesh->matrix[1][0] = -s;
  mesh->matrix[1][1] = c;
  mesh->matrix[2][2] = 1;
  // Row 3 holds the translation, so the matrix places the mesh's own origin at origin.
  put3(mesh->matrix[3], origin);
  mesh->matrix[3][3] = 1;
  lib3ds_file_insert_mesh(file_, mesh);
}

// Every camera gets roll 0 and the fixed range 8 .. 2000; only position, target and field of view
// vary.
void ds_builder::camera(const std::string& name, vec3 p, vec3 t, float fov_degrees) {
  Lib3dsCamera* cam = lib3ds_camera_new(name.c_str());
  put3(cam->position, p);
  put3(cam->target, t);
  cam->roll = 0;
  cam->fov = fov_degrees;
  cam->near_range = 8;
  cam->far_range = 2000;
  lib3ds_file_insert_camera(file_, cam);
}

void ds_builder::omni(const std::string& name, rgb colour, vec3 p) {
  Lib3dsLight* l = lib3ds_light_new(name.c_str());
  put3(l->color, colour);
  put3(l->position, p);
  // Omni and spot lights both use multiplier 1, so their brightness comes from colour alone.
  l->multiplier = 1;
  lib3ds_file_insert_light(file_, l);
}

void ds_builder::spot(const std::string& name, rgb colour, vec3 p, vec3 t, float hotspot,
                      float falloff) {
  Lib3dsLight* l = lib3ds_light_new(name.c_str());
  l->spot_light = LIB3DS_TRUE;
  put3(l->color, colour);
  put3(l->position, p);
  // The spot's target goes into l->spot; hotspot and falloff are stored exactly as passed.
  put3(l->spot, t);
  l->hot_spot = hotspot;
  l->fall_off = falloff;
  l->multiplier = 1;
  lib3ds_file_insert_light(file_, l);
}

int ds_builder::add_node(Lib3dsNode* n, const std::string& name, int parent) {
  copy_name(n->name, sizeof n->name, name);
  // The number is the node's index in nodes_, which is why node(id) finds it. It is also written
  // as node_id until save renumbers the tree.
  int id = int(nodes_.size());
  n->node_id = Lib3dsWord(id);
  // Parent -1 becomes LIB3DS_NO_PARENT. Any other value must be the number of a node added
  // earlier.
  n->parent_id = parent < 0 ? Lib3dsWord(LIB3DS_NO_PARENT) : Lib3dsWord(parent);
  lib3ds_file_insert_node(file_, n);
  // Keeping the pointer lets later key calls reach the node's tracks through node(id).
  nodes_.push_back(n);
  return id;
}

int ds_builder::object_node(const std::string& name, int parent, vec3 pivot) {
  Lib3dsNode* n = lib3ds_node_new_object();
  // The pivot is given in the object's own frame and defaults to {}.
  put3(n->data.object.pivot, pivot);
  return add_node(n, name, parent);
}

int ds_builder::dummy_node(const std::string& instance, int parent) {
  Lib3dsNode* n = lib3ds_node_new_object();
  copy_name(n->data.object.instance, sizeof n->data.object.instance, instance);
  // Every dummy has the node name "$$$DUMMY"; only the instance name given here, such as "spin" or
  // "train", tells dummies apart.
  return add_node(n, "$$$DUMMY", parent);
}

int ds_builder::camera_node(const std::string& name) {
  return add_node(lib3ds_node_new_camera(), name, -1);
}
int ds_builder::target_node(const std::string& name) {
  // A camera's target node takes the camera's own name, as in target_node("cam_orbit") beside
  // camera_node("cam_orbit").
  return add_node(lib3ds_node_new_target(), name, -1);
}
int ds_builder::light_node(const std::string& name) {
  return add_node(lib3ds_node_new_light(), name, -1);
}
int ds_builder::spot_node(const std::string& name) {
  return add_node(lib3ds_node_new_light(), name, -1);
}
int ds_builder::spot_target_node(const std::string& name) {
  return add_node(lib3ds_node_new_spot(), name, -1);
}

void ds_builder::pos_key(Lib3dsLin3Track& t, int frame, vec3 v, spline_params s) {
  Lib3dsLin3Key* k = lib3ds_lin3_key_new();
  // set_tcb fills in the key's frame and only the spline flags whose values are non-zero.
  set_tcb(k->tcb, frame, s);
  put3(k->value, v);
  lib3ds_lin3_track_insert(&t, k);
}

void ds_builder::rot_key(Lib3dsQuatTrack& t, int frame, vec3 axis, float angle, spline_params s) {
  Lib3dsQuatKey* k = lib3ds_quat_key_new();
  set_tcb(k->tcb, frame, s);
  // Axis and angle are stored as given; the scenes pass angles in radians built from kPi.
  put3(k->axis, axis);
  k->angle = angle;
  lib3ds_quat_track_insert(&t, k);
}

void ds_builder::float_key(Lib3dsLin1Track& t, int frame, float v, spline_params s) {
  Lib3dsLin1Key* k = lib3ds_lin1_key_new();
  set_tcb(k->tcb, frame, s);
  // Single floats cover roll and field-of-view tracks.
  k->value = v;
  lib3ds_lin1_track_insert(&t, k);
}

namespace {
// lib3ds keeps siblings sorted by name and writes the tree depth first; the player numbers the
// nodes in file order, so the numbers (and the parents' numbers) must follow that order.
void number_nodes(Lib3dsNode* n, int& next) {
  // Numbers are given depth first: a node, then its children, then its next sibling. A root A with
  // children B and C, followed by a root D, gets A 0, B 1, C 2, D 3.
  for (; n; n = n->next) {
    n->node_id = Lib3dsWord(next++);
    number_nodes(n->childs, next);
  }
}
void link_parents(Lib3dsNode* n) {
  for (; n; n = n->next) {
    // This reads the parent's new node_id, so it only works after number_nodes has numbered the
    // whole tree.
    n->parent_id = n->parent ? n->parent->node_id : Lib3dsWord(LIB3DS_NO_PARENT);
    link_parents(n->childs);
  }
}
}  // namespace

bool ds_builder::save(const std::string& path) {
  int next = 0;
  number_nodes(file_->nodes, next);
  link_parents(file_->nodes);
  // After this call, the numbers that add_node returned still index nodes_, but they may no longer
  // equal node_id.
  return lib3ds_file_save(file_, path.c_str());
}

void z3d_mesh(z3d_writer& w, const std::string& name, const std::string& parent,
              const std::string& default_material, const mesh_data& m, vec3 position, vec3 pivot,
              const material_numbers& table) {
  w.mesh(name, parent, default_material, position, pivot);
  w.vertices(name, m.verts);
  w.faces(name, m.faces);
  w.mapping(name, m.uvs);
  // Each face record holds its three vertex indices followed by a material number.
  std::vector<std::array<int32_t, 4>> fm;
  fm.reserve(m.faces.size());
  for (size_t k = 0; k < m.faces.size(); ++k) {
    int32_t number = -100;  // not in any table: the face takes the mesh's default material
    // table.at throws std::out_of_range when a non-empty material name is missing from the table.
    if (!m.face_material[k].empty()) number = table.at(m.face_material[k]);
    fm.push_back({m.faces[k][0], m.faces[k][1], m.faces[k][2], number});
  }
  w.face_mapping(name, fm);
}

std::vector<vec_key> loop_keys(const std::vector<vec3>& points, int first_frame, int last_frame) {
  std::vector<vec_key> keys;
  size_t n = points.size();
  for (size_t i = 0; i <= n; ++i) {
    // Frames are spread evenly and rounded. For 3 points over 0 .. 100 the keys fall at 0, 33, 67
    // and 100.
    int f = first_frame + int((last_frame - first_frame) * double(i) / double(n) + 0.5);
    // At i == n the index wraps to points[0], so n points give n + 1 keys and the path closes.
    keys.push_back({f, points[i % n]});
  }
  return keys;
}

}  // namespace showgen
