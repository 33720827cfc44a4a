// Construction, the one-time set-up sequences, the hierarchy helpers and the per-frame matrices.
#include "objects/object3d.h"

#include <cstdint>
#include <functional>
#include <string>

#include "core/fatal_error.h"
#include "math3d/quaternion.h"

namespace {

// Messages carry at most this many characters of an object's name.
constexpr size_t MESSAGE_NAME_LENGTH = 100;

// A null name gives an empty string, and a longer name is cut to MESSAGE_NAME_LENGTH characters,
// so a 250-character name contributes only its first 100.
std::string message_name(const char* name) {
  if (!name) return std::string();
  std::string s(name);
  if (s.size() > MESSAGE_NAME_LENGTH) s.resize(MESSAGE_NAME_LENGTH);
  return s;
}

// A position track holding one key at frame 0 is a fixed position.
void fold_static_position(ZF_Object3D* o) {
  vectrack& t = o->pos_track;
  // Only a track of exactly one key at frame 0 qualifies. Its value becomes position and the track
  // is emptied, so update_matrix's key_count test skips it and local_position, copied from
  // position at the end of set-up, holds that value every frame.
  if (t.key_count == 1 && t.keys && t.keys[0].frame == 0) {
    o->position = t.keys[0].value;
    t.key_count = 0;
  }
}

int prepare_tracks(ZF_Object3D* o) {
  // Stops at the first track that reports -1, leaving the later tracks unprepared.
  if (o->pos_track.prepare() == -1) return -1;
  if (o->rot_track.prepare() == -1) return -1;
  if (o->scale_track.prepare() == -1) return -1;
  return 0;
}

// Keys whose components differ a little become uniform (their smallest component); a real
// difference is fatal, since the pipeline only handles uniform animated scale.
void check_scale_keys(ZF_Object3D* o) {
  vectrack& t = o->scale_track;
  if (t.key_count <= 1 || !t.keys) return;
  for (int32_t i = 0; i < t.key_count; ++i) {
    vector3& s = t.keys[i].value;
    if (s.x == s.y && s.y == s.z) continue;
    // m becomes the smallest component: for the key (1.0, 1.02, 1.05), m is 1.0, d is (0, 0.02,
    // 0.05) with length about 0.054, below 0.1, so the key becomes (1, 1, 1). For (1, 1.2, 1), d
    // has length 0.2 and the load stops.
    float m = s.x;
    if (!(m <= s.y)) m = s.y;
    if (!(m <= s.z)) m = s.z;
    vector3 d{s.x - m, s.y - m, s.z - m};
    if (vector3_length(&d) >= 0.1f)
      fatal_error(nullptr, message_name(o->name) + " error: scale track with a non uniform key");
    vector3_set(&s, m, m, m);
  }
}

}  // namespace

ZF_Object3D::ZF_Object3D() = default;

int ZF_Object3D::init() {
  if (prepare_tracks(this) == -1) return -1;
  // Folding needs both no parent link and no children, because a moved child or parent would
  // otherwise lose its position track.
  if (!parent && num_children <= 0) fold_static_position(this);
  // Dummies get no geometry work, only the optional sprite quad and their starting local_position.
  if (type == OBJ_DUMMY) {
    if (sprite_image) build_sprite_quad();
    local_position = position;
    return 0;
  }
  // The box starts inverted at plus and minus 1e10 so the first vertex sets both ends; with no
  // vertices the modifiers receive this inverted box.
  vector3 bmin{1e10f, 1e10f, 1e10f};
  vector3 bmax{-1e10f, -1e10f, -1e10f};
  for (int32_t i = 0; i < num_vertex; ++i) {
    const vector3& p = position_list[i];
    if (p.x < bmin.x) bmin.x = p.x;
    if (p.x > bmax.x) bmax.x = p.x;
    if (p.y < bmin.y) bmin.y = p.y;
    if (p.y > bmax.y) bmax.y = p.y;
    if (p.z < bmin.z) bmin.z = p.z;
    if (p.z > bmax.z) bmax.z = p.z;
  }
  // The loop stops at MAX_MODIFIERS even when num_modifiers is larger, and skips null slots; each
  // modifier's init runs before its box is stored, as the modifier interface requires.
  for (uint32_t i = 0; i < num_modifiers && i < MAX_MODIFIERS; ++i) {
    if (!modifiers[i]) continue;
    modifiers[i]->init();
    modifiers[i]->set_bounding_box(bmin, bmax);
  }
  compute_bounding_sphere();
  prepare_triangles();
  normalize_mapcoords();
  compute_vertex_normals();
  group_triangles();
  local_position = position;
  return 0;
}

int ZF_Object3D::init_3DS() {
  if (prepare_tracks(this) == -1) return -1;
  check_scale_keys(this);
  // The root test here uses parent_id, not the parent pointer used by init.
  if (parent_id == -1 && num_children <= 0) fold_static_position(this);
  if (type == OBJ_DUMMY) {
    local_position = position;
    return 0;
  }
  vectrack& st = scale_track;
  // A root, childless object whose scale track is one key at frame 0 has that scale baked into its
  // vertices and the track emptied, so update_matrix uses unit scale: the key (2, 2, 2) turns the
  // vertex (1, 0, 3) into (2, 0, 6).
  if (st.key_count == 1 && st.keys && st.keys[0].frame == 0 && parent_id == -1 &&
      num_children <= 0) {
    const vector3 s = st.keys[0].value;
    for (int32_t i = 0; i < num_vertex; ++i) {
      position_list[i].x *= s.x;
      position_list[i].y *= s.y;
      position_list[i].z *= s.z;
    }
    st.key_count = 0;
  }
  compute_bounding_sphere();
  prepare_triangles();
  compute_vertex_normals();
  if (mapcoord_list) {
    // One mapping pair per vertex: a list shorter than the vertices cannot be indexed by them.
    if (num_mapcoord < num_vertex)
      fatal_error(nullptr, message_name(name) + " error: fewer mapping coordinates (" +
                               std::to_string(num_mapcoord) + ") than vertices (" +
                               std::to_string(num_vertex) + ")");
    // Each triangle corner takes the mapping pair with the same index as its vertex; a corner
    // outside vertex_list gets index 0, the first pair.
    for (int32_t i = 0; i < num_tria; ++i)
      for (int k = 0; k < 3; ++k)
        tria_list[i].uv[k] = &mapcoord_list[find_vertex_index(tria_list[i].v[k])];
  }
  normalize_mapcoords();
  group_triangles();
  local_position = position;
  return 0;
}

int ZF_Object3D::hierarchy_depth() const {
  // Returns at once for parent_id -1, without following the parent pointer.
  if (parent_id == -1) return 0;
  // Two walkers at single and double speed meet exactly when the chain loops.
  int depth = 0;
  const ZF_Object3D* slow = this;
  const ZF_Object3D* fast = this;
  // Example of a loop where A's parent is B and B's parent is A: after the first step slow is B
  // and fast is A; after the second both are A, so the call is fatal with depth 2.
  for (const ZF_Object3D* p = parent; p; p = p->parent) {
    ++depth;
    slow = slow->parent;
    if (fast) fast = fast->parent ? fast->parent->parent : nullptr;
    if (fast && fast == slow)
      fatal_error(nullptr, message_name(name) + " error: its parent chain loops back on itself");
  }
  return depth;
}

int ZF_Object3D::find_vertex_index(const vertex* w) const {
  // The same answer as a search of the list, found from the address.
  const std::less<const vertex*> before;
  // std::less gives a total order even for pointers outside the array. A null list, or an address
  // before vertex_list or at or after vertex_list + num_vertex, yields 0, which is also the first
  // vertex's index.
  if (!vertex_list || before(w, vertex_list) || !before(w, vertex_list + num_vertex)) return 0;
  return static_cast<int>(w - vertex_list);
}

void ZF_Object3D::update_matrix(float frame) {
  // Scale restarts at 1 each frame, so the products below do not build up from one frame to the
  // next.
  vector3_set(&scale, 1.0f, 1.0f, 1.0f);
  matrix4_identity(&world_rotation);
  if (rot_track.key_count > 0) {
    quaternion q;
    rot_track.get_value(frame, &q);
    quaternion_to_matrix(&q, &world_rotation);
  }
  matrix4 s;
  matrix4_identity(&s);
  if (scale_track.key_count > 0) {
    vector3 k = scale;
    scale_track.get_value(frame, &k);
    matrix4_scaling(&s, k.x, k.y, k.z);
    scale.x *= k.x;
    scale.y *= k.y;
    scale.z *= k.z;
  }
  // Without position keys, local_position keeps its set-up value, and position is reset from it
  // before the parent is applied.
  if (pos_track.key_count > 0) pos_track.get_value(frame, &local_position);
  position = local_position;
  matrix4 t;
  matrix4_translation(&t, &position);
  matrix4 sr;
  matrix4_multiply(&s, &world_rotation, &sr);
  matrix4_multiply(&t, &sr, &world_matrix);
  // The parent's world_rotation, world_matrix and scale must already hold this frame's values, so
  // parents are updated before their children. Only the 3 x 3 rotation block is combined by
  // matrix4_multiply3.
  if (parent) {
    matrix4_multiply3(&parent->world_rotation, &world_rotation, &world_rotation);
    matrix4_multiply(&parent->world_matrix, &world_matrix, &world_matrix);
    matrix4_transform_point(&parent->world_matrix, &position, &position);
    scale.x *= parent->scale.x;
    scale.y *= parent->scale.y;
    scale.z *= parent->scale.z;
  }
  matrix4_transpose(&world_rotation, &inverse_rotation);
}
