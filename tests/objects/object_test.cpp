// Set-up sequences, hierarchy helpers and the per-frame matrices of ZF_Object3D.
#include <cmath>
#include <string>

#include "object_fixture.h"

namespace {

using object_setup = objects_test;

// A triangle at the origin with unit legs along x and y and no material, for tests where only
// tracks or hierarchy matter.
ZF_Object3D* small_mesh(const char* name) {
  return build_triangle(name, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, nullptr);
}

// Folding happens only in the two 'alone' rows: a child, a parent, or a key at frame 10 instead of
// 0 each leave the track with its single key.
TEST_F(object_setup, a_single_position_key_at_frame_0_becomes_fixed_only_without_hierarchy) {
  struct row {
    const char* what;
    bool three_ds;
    int key_frame;
    bool child;
    bool parent;
    bool folded;
  };
  const row rows[] = {
      {"init, alone", false, 0, false, false, true},
      {"init, with a child", false, 0, true, false, false},
      {"init, with a parent", false, 0, false, true, false},
      {"init, key at frame 10", false, 10, false, false, false},
      {"init_3DS, alone", true, 0, false, false, true},
      {"init_3DS, with a child", true, 0, true, false, false},
      {"init_3DS, with a parent node", true, 0, false, true, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    ZF_Object3D parent;
    ZF_Object3D* o = small_mesh("o");
    o->pos_track.add_key(r.key_frame, {3, 4, 5});
    if (r.child) o->num_children = 1;
    // For init the row sets a parent pointer and leaves parent_id at -1; for init_3DS it leaves
    // the pointer null and sets only parent_id to 7.
    if (r.parent) {
      o->parent = r.three_ds ? nullptr : &parent;
      o->parent_id = r.three_ds ? 7 : -1;
    }
    ASSERT_EQ(r.three_ds ? o->init_3DS() : o->init(), 0);
    if (r.folded) {
      EXPECT_EQ(o->pos_track.key_count, 0);
      EXPECT_EQ(o->position.x, 3.0f);
      EXPECT_EQ(o->position.z, 5.0f);
    } else {
      EXPECT_EQ(o->pos_track.key_count, 1);
    }
  }
}

TEST_F(object_setup, a_static_3ds_scale_key_is_folded_into_the_vertices_only_without_hierarchy) {
  // Alone: the vertices are doubled and the radius follows.
  ZF_Object3D* alone = build_box("alone", {1, 1, 1}, true, nullptr);
  alone->scale_track.add_key(0, {2, 2, 2});
  ASSERT_EQ(alone->init_3DS(), 0);
  EXPECT_EQ(alone->scale_track.key_count, 0);
  // Corner 7 of the unit box moves from x = 1 to 2, and the radius from sqrt(3) to 2 sqrt(3).
  EXPECT_EQ(alone->position_list[7].x, 2.0f);
  EXPECT_FLOAT_EQ(alone->radius, 2.0f * std::sqrt(3.0f));

  // With a child: the track stays, and the child inherits the scale through update_matrix.
  ZF_Object3D* parent = build_box("parent", {1, 1, 1}, true, nullptr);
  ZF_Object3D* child = build_box("child", {1, 1, 1}, true, nullptr);
  parent->scale_track.add_key(0, {2, 2, 2});
  parent->node_id = 1;
  parent->num_children = 1;
  child->parent_id = 1;
  child->parent = parent;
  child->position = {1, 0, 0};
  // num_children 1 keeps the parent's scale key, so its vertices and radius stay those of the unit
  // box.
  ASSERT_EQ(parent->init_3DS(), 0);
  ASSERT_EQ(child->init_3DS(), 0);
  EXPECT_EQ(parent->scale_track.key_count, 1);
  EXPECT_EQ(parent->position_list[7].x, 1.0f);
  EXPECT_FLOAT_EQ(parent->radius, std::sqrt(3.0f));
  // Parent before child for the same frame: the child's scale of 2 and its offset 1 x 2 = 2 come
  // from the parent's matrices.
  parent->update_matrix(0);
  child->update_matrix(0);
  EXPECT_EQ(child->scale.x, 2.0f);
  EXPECT_EQ(child->position.x, 2.0f);  // its offset is scaled by the parent
  vector3 corner;
  matrix4_transform_point(&child->world_matrix, &child->position_list[7], &corner);
  // Corner x is the local 1 scaled by the inherited 2, plus the child's world x of 2, giving 4.
  EXPECT_FLOAT_EQ(corner.x, 4.0f);
}

// Slightly uneven keys become uniform at their smallest component: (1, 1.05, 1) goes to 1 and
// (2.05, 2, 2.05) goes to 2.
TEST_F(object_setup, nearly_uniform_scale_keys_become_their_smallest_component) {
  ZF_Object3D* o = small_mesh("wheel");
  o->scale_track.add_key(0, {1, 1.05f, 1});
  o->scale_track.add_key(10, {2.05f, 2, 2.05f});
  ASSERT_EQ(o->init_3DS(), 0);
  const vector3 a = o->scale_track.keys[0].value;
  const vector3 b = o->scale_track.keys[1].value;
  EXPECT_TRUE(a.x == 1.0f && a.y == 1.0f && a.z == 1.0f);
  EXPECT_TRUE(b.x == 2.0f && b.y == 2.0f && b.z == 2.0f);
}

// A clearly uneven key (y 1.2 against 1) in a track of two keys is fatal; the message starts with
// the object name, cut to its first 100 characters.
TEST_F(object_setup, a_non_uniform_scale_key_is_fatal_naming_the_object) {
  struct row {
    std::string name;
    std::string message;
  };
  const std::string long_name(300, 'n');
  const row rows[] = {
      {"wheel", "wheel error: scale track with a non uniform key"},
      {long_name, std::string(100, 'n') + " error: scale track with a non uniform key"},
  };
  for (const row& r : rows) {
    ZF_Object3D* o = small_mesh(r.name.c_str());
    o->scale_track.add_key(0, {1, 1, 1});
    o->scale_track.add_key(10, {1, 1.2f, 1});
    try {
      o->init_3DS();
      ADD_FAILURE() << "no fatal error";
    } catch (const fatal_exception& e) {
      EXPECT_EQ(std::string(e.what()), r.message);
    }
  }
  // A single key is never checked.
  ZF_Object3D* single = small_mesh("single");
  // At frame 5, not 0, the lone key is neither folded nor made uniform.
  single->scale_track.add_key(5, {1, 1.2f, 1});
  EXPECT_EQ(single->init_3DS(), 0);
  EXPECT_EQ(single->scale_track.keys[0].value.y, 1.2f);
}

// Depth counts ancestors through parent pointers, but c with a pointer and parent_id -1 counts 0.
// A chain that comes back on itself throws fatal_exception naming the object that was asked.
TEST_F(object_setup, hierarchy_depth_counts_ancestors_and_refuses_a_loop) {
  ZF_Object3D a, b, c;
  a.name = const_cast<char*>("a");
  b.name = const_cast<char*>("b");
  c.name = const_cast<char*>("c");
  b.parent = &a;
  c.parent = &b;
  b.parent_id = 0;
  c.parent_id = 1;
  EXPECT_EQ(a.hierarchy_depth(), 0);
  EXPECT_EQ(b.hierarchy_depth(), 1);
  EXPECT_EQ(c.hierarchy_depth(), 2);
  ZF_Object3D d, e;  // longer chains: the fast walker runs off the top first
  d.parent = &c;
  d.parent_id = 2;
  e.parent = &d;
  e.parent_id = 3;
  EXPECT_EQ(d.hierarchy_depth(), 3);
  EXPECT_EQ(e.hierarchy_depth(), 4);
  c.parent_id = -1;  // parent pointer set, but no parent node: depth 0
  EXPECT_EQ(c.hierarchy_depth(), 0);

  // With c.parent_id back at 1, a's new parent pointer closes the loop.
  a.parent = &c;  // a -> c -> b -> a
  c.parent_id = 1;
  EXPECT_THROW(
      {
        try {
          c.hierarchy_depth();
        } catch (const fatal_exception& e) {
          EXPECT_STREQ(e.what(), "c error: its parent chain loops back on itself");
          // Rethrown so EXPECT_THROW still sees the exception type after the message check.
          throw;
        }
      },
      fatal_exception);
  ZF_Object3D self;
  self.parent = &self;
  self.parent_id = 3;
  EXPECT_THROW(self.hierarchy_depth(), fatal_exception);
}

// A record outside vertex_list, including the one-past-the-end pointer, answers 0, the same as the
// first record.
TEST_F(object_setup, find_vertex_index_finds_the_record_or_answers_0) {
  ZF_Object3D* o = build_box("box", {1, 1, 1}, false, nullptr);
  EXPECT_EQ(o->find_vertex_index(&o->vertex_list[17]), 17);
  EXPECT_EQ(o->find_vertex_index(&o->vertex_list[0]), 0);
  vertex stranger;
  EXPECT_EQ(o->find_vertex_index(&stranger), 0);
  EXPECT_EQ(o->find_vertex_index(o->vertex_list + o->num_vertex), 0);
}

// Equal keys at frames 0 and 10 hold these values at frame 3. Unit x is rotated to (0, 0, -1),
// scaled to (0, 0, -2), then moved to (10, 0, -2); any other order would change x or z.
TEST_F(object_setup, update_matrix_rotates_then_scales_then_moves) {
  ZF_Object3D* o = small_mesh("o");
  o->rot_track.add_key(0, 0, 1, 0, static_cast<float>(M_PI / 2));
  o->scale_track.add_key(0, {2, 2, 2});
  o->scale_track.add_key(10, {2, 2, 2});
  o->pos_track.add_key(0, {10, 0, 0});
  o->pos_track.add_key(10, {10, 0, 0});
  ASSERT_EQ(o->init(), 0);
  o->update_matrix(3.0f);
  const vector3 x{1, 0, 0};
  vector3 p;
  matrix4_transform_point(&o->world_matrix, &x, &p);
  EXPECT_NEAR(p.x, 10.0f, 1e-5f);
  EXPECT_NEAR(p.y, 0.0f, 1e-5f);
  EXPECT_NEAR(p.z, -2.0f, 1e-5f);  // x turned about +y goes to -z
  EXPECT_EQ(o->scale.y, 2.0f);
  // inverse_rotation is the transpose of world_rotation, checked on one pair.
  EXPECT_EQ(o->inverse_rotation[0][2], o->world_rotation[2][0]);
}

// The child has only the local offset (1, 2, 3) and a parent pointer; each update must give the
// parent's world matrix applied to that offset.
TEST_F(object_setup, a_child_without_position_keys_does_not_drift) {
  ZF_Object3D* parent = small_mesh("parent");
  ZF_Object3D* child = small_mesh("child");
  parent->pos_track.add_key(0, {5, 0, 0});
  parent->pos_track.add_key(100, {105, 0, 0});
  parent->rot_track.add_key(0, 0, 0, 1, 0.5f);
  parent->num_children = 1;
  child->parent = parent;
  child->position = {1, 2, 3};
  ASSERT_EQ(parent->init(), 0);
  ASSERT_EQ(child->init(), 0);
  for (int pass = 0; pass < 2; ++pass) {
    // Frames are repeated and the whole run is done twice, so an update that reused the last world
    // position as the offset would show up as drift.
    for (float frame : {0.0f, 0.0f, 50.0f, 50.0f, 100.0f}) {
      parent->update_matrix(frame);
      child->update_matrix(frame);
      const vector3 local{1, 2, 3};
      vector3 expected;
      matrix4_transform_point(&parent->world_matrix, &local, &expected);
      EXPECT_FLOAT_EQ(child->position.x, expected.x) << frame;
      EXPECT_FLOAT_EQ(child->position.y, expected.y) << frame;
      EXPECT_FLOAT_EQ(child->position.z, expected.z) << frame;
    }
  }
  EXPECT_FLOAT_EQ(parent->position.x, 105.0f);
}

// With no vertices, radius stays -1 and center stays finite, yet paint at frame 5 still moves
// position halfway from x 1 to x 11.
TEST_F(object_setup, an_object_without_vertices_is_prepared_and_painted_without_harm) {
  ZF_Object3D* o = make_mesh("empty", 0, 0, 0);
  o->pos_track.add_key(0, {1, 2, 3});
  o->pos_track.add_key(10, {11, 2, 3});
  ASSERT_EQ(o->init(), 0);
  EXPECT_EQ(o->radius, -1.0f);
  EXPECT_TRUE(std::isfinite(o->center.x) && std::isfinite(o->center.y) &&
              std::isfinite(o->center.z));
  camera cam = make_camera({0, 0, -10}, {0, 0, 0}, 0.5f, 64, 48);
  begin_frame(cam, 64, 48);
  o->paint(5.0f, &cam, nullptr);
  EXPECT_FLOAT_EQ(o->position.x, 6.0f);  // matrices still follow the keys
  EXPECT_TRUE(transparent().empty());
}

// Records what the object asks of it.
class recording_modifier : public modifier {
 public:
  // Each hook appends its name, so the call order is compared as one string.
  void init() override { calls += "init "; }
  void update(float) override { calls += "update "; }
  void deform(const vector3* in, vector3* out) override { *out = *in; }
  // Keeps the box it is given, for comparison with the mesh's extents.
  void set_bounding_box(const vector3& min, const vector3& max) override {
    calls += "box ";
    box_min = min;
    box_max = max;
  }
  std::string calls;
  vector3 box_min, box_max;
};

// An object class whose deformed path only counts its calls.
class counting_object : public ZF_Object3D {
 public:
  // Counts calls to the deformed painting path instead of drawing.
  void paint_osm(float, camera*, light*) override { ++osm_calls; }
  int osm_calls = 0;
};

// counting_object borrows the box's arrays. With one modifier, init calls the modifier's init and
// then set_bounding_box with the undeformed extents of plus and minus (1, 2, 3), and paint goes
// through paint_osm once instead of the mesh path.
TEST_F(object_setup, modifiers_get_the_undeformed_box_and_take_over_painting) {
  counting_object o;
  ZF_Object3D* box = build_box("box", {1, 2, 3}, true, nullptr);
  o.num_vertex = box->num_vertex;
  o.vertex_list = box->vertex_list;
  o.position_list = box->position_list;
  o.tria_list = box->tria_list;
  o.num_tria = box->num_tria;
  recording_modifier m;
  o.modifiers[0] = &m;
  o.num_modifiers = 1;
  ASSERT_EQ(o.init(), 0);
  EXPECT_EQ(m.calls, "init box ");
  EXPECT_TRUE(m.box_min.x == -1 && m.box_min.y == -2 && m.box_min.z == -3);
  EXPECT_TRUE(m.box_max.x == 1 && m.box_max.y == 2 && m.box_max.z == 3);
  camera cam = make_camera({0, 0, -10}, {0, 0, 0}, 0.5f, 64, 48);
  begin_frame(cam, 64, 48);
  o.paint(0, &cam, nullptr);
  EXPECT_EQ(o.osm_calls, 1);
  EXPECT_EQ(o.vertex_list[0].stamp, 0);  // the mesh path did not run
}

}  // namespace
