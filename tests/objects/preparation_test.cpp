// The one-time mesh preparation: triangle geometry, material order, vertex normals, mapping
// coordinates and shading groups.
#include <lib3ds/file.h>
#include <lib3ds/mesh.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "object_fixture.h"

namespace {

using preparation = objects_test;

// Compares the raw bit patterns, so it is stricter than ==: 0.0f and -0.0f count as different, and
// a NaN matches an identical NaN.
bool same(const vector3& a, const vector3& b) {
  return std::bit_cast<uint32_t>(a.x) == std::bit_cast<uint32_t>(b.x) &&
         std::bit_cast<uint32_t>(a.y) == std::bit_cast<uint32_t>(b.y) &&
         std::bit_cast<uint32_t>(a.z) == std::bit_cast<uint32_t>(b.z);
}

// normalize_mapcoords adds one shift to both u and v. The shift is the smallest whole number that
// lifts the lowest value to zero or above. A list that already starts at zero or above is left
// unchanged.
TEST_F(preparation, mapping_coordinates_move_by_whole_repeats_until_none_is_negative) {
  struct row {
    float first, second;  // the smallest is what counts
    float shift;
  };
  // Worked rows: -1.5 needs +2 (giving 0.5 and 2.25), -0.2 needs +1, -3.0 needs exactly +3 (giving
  // 0.0), and a minimum of 0.0 needs no shift.
  const row rows[] = {{-1.5f, 0.25f, 2.0f},
                      {-0.2f, 0.7f, 1.0f},
                      {0.1f, 3.0f, 0.0f},
                      {-3.0f, -2.5f, 3.0f},
                      {0.0f, 1.0f, 0.0f}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.first);
    ZF_Object3D* o = make_mesh("m", 3, 1, 2);
    o->mapcoord_list[0] = {r.first, 0.5f};
    o->mapcoord_list[1] = {r.second, r.first};  // v sees the same values: shifted the same
    o->normalize_mapcoords();
    EXPECT_EQ(o->mapcoord_list[0].u, r.first + r.shift);
    EXPECT_EQ(o->mapcoord_list[1].u, r.second + r.shift);
    EXPECT_EQ(o->mapcoord_list[1].v, r.first + r.shift);
    EXPECT_EQ(o->mapcoord_list[0].v, 0.5f + r.shift);
    // Shifting changes values only; the pair count is unchanged.
    EXPECT_EQ(o->num_mapcoord, 2);
  }
}

// When no mapping was loaded, init creates a single (0, 0) pair. It then points all three corners
// of every triangle at that pair.
TEST_F(preparation, a_mesh_without_mapping_gets_one_pair_for_every_corner) {
  ZF_Object3D* o = build_box("box", {1, 1, 1}, true, nullptr);
  ASSERT_EQ(o->mapcoord_list, nullptr);
  ASSERT_EQ(o->init(), 0);
  ASSERT_EQ(o->num_mapcoord, 1);
  EXPECT_EQ(o->mapcoord_list[0].u, 0.0f);
  EXPECT_EQ(o->mapcoord_list[0].v, 0.0f);
  for (int i = 0; i < o->num_tria; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(o->tria_list[i].uv[k], &o->mapcoord_list[0]);
}

// The triangle normal is the cross product (p0 - p1) x (p2 - p1). The centre is the corner sum
// times a float third, which is why the centre check uses 1.0f * 0.33333334f rather than a
// division.
TEST_F(preparation, triangle_normal_centre_and_radius) {
  ZF_Object3D* o = build_triangle("t", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, nullptr);
  tria* t = &o->tria_list[0];
  tria_normal(t);
  tria_bounds(t);
  // (p0 - p1) x (p2 - p1) = (-1, 0, 0) x (-1, 1, 0)
  EXPECT_TRUE(same(t->normal, {0, 0, -1}));
  EXPECT_EQ(t->center.x, 1.0f * 0.33333334f);
  // The radius is the distance to the farthest corner. With the centre at (1/3, 1/3, 0), corner
  // (1,0,0) lies sqrt(4/9 + 1/9) = sqrt(5)/3 away, while the origin lies only sqrt(2)/3 away.
  EXPECT_FLOAT_EQ(t->radius, std::sqrt(5.0f) / 3.0f);

  // Corners on one line: no direction, and no NaN either.
  ZF_Object3D* flat = build_triangle("flat", {0, 0, 0}, {1, 1, 1}, {2, 2, 2}, nullptr);
  // Collinear corners give a zero cross product, and it stays zero rather than being divided by
  // its length.
  tria_normal(&flat->tria_list[0]);
  EXPECT_TRUE(same(flat->tria_list[0].normal, {0, 0, 0}));
}

TEST_F(preparation, a_null_corner_is_fatal) {
  ZF_Object3D* o = build_box("box", {1, 1, 1}, true, nullptr);
  // A single null corner anywhere in the list is enough to make prepare_triangles raise the fatal
  // error.
  o->tria_list[5].v[2] = nullptr;
  try {
    o->prepare_triangles();
    FAIL() << "no fatal error";
  } catch (const fatal_exception& e) {
    EXPECT_STREQ(e.what(), "Lod error, NULL vertex reference");
  }
}

// Only the materials' places in one array set the order here; the mesh geometry is irrelevant.
TEST_F(preparation, triangles_end_ordered_by_material_later_materials_first) {
  material scene_materials[2];  // A then B in the scene's array
  material* a = &scene_materials[0];
  material* b = &scene_materials[1];
  ZF_Object3D* o = make_mesh("m", 12, 4, 0);
  material* order[4] = {a, b, a, b};
  for (int i = 0; i < 4; ++i) {
    // Each triangle gets its own three vertices, so after the sort a triangle's v[0] tells which
    // original triangle it was.
    for (int k = 0; k < 3; ++k)
      vector3_set(&o->position_list[3 * i + k], static_cast<float>(i), k == 1 ? 1.0f : 0.0f,
                  k == 2 ? 1.0f : 0.0f);
    set_tria(o, i, 3 * i, 3 * i + 1, 3 * i + 2, order[i]);
  }
  o->prepare_triangles();
  // The exchange sort's order: triangles 1, 3 (B), then 2, 0 (A).
  const int expected[4] = {1, 3, 2, 0};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(o->tria_list[i].v[0], &o->vertex_list[3 * expected[i]]) << i;
    EXPECT_EQ(o->tria_list[i].material, i < 2 ? b : a);
  }
}

TEST_F(preparation, shared_corners_average_face_normals_and_separate_corners_stay_flat) {
  // With shared corners the box has 8 vertices. Without them each face owns 4 vertices, giving 24.
  ZF_Object3D* shared = build_box("shared", {1, 1, 1}, true, nullptr);
  ZF_Object3D* separate = build_box("separate", {1, 1, 1}, false, nullptr);
  ASSERT_EQ(shared->init(), 0);
  ASSERT_EQ(separate->init(), 0);
  ASSERT_EQ(shared->num_vertex, 8);
  ASSERT_EQ(separate->num_vertex, 24);
  // Corner (+,+,+) lies in both triangles of its three faces; corner (+,-,-) in both of +x but
  // one each of -y and -z: a triangle counts, not a face.
  const float r3 = 1.0f / std::sqrt(3.0f), r6 = 1.0f / std::sqrt(6.0f);
  const vector3& n7 = shared->normal_list[7];
  EXPECT_NEAR(n7.x, r3, 1e-6f);
  EXPECT_NEAR(n7.y, r3, 1e-6f);
  EXPECT_NEAR(n7.z, r3, 1e-6f);
  // Corner (+,-,-) sums the normals of two +x triangles, one -y triangle and one -z triangle: (2,
  // -1, -1). Its length is sqrt(6), giving 2/sqrt(6), -1/sqrt(6), -1/sqrt(6).
  const vector3& n1 = shared->normal_list[1];
  EXPECT_NEAR(n1.x, 2 * r6, 1e-6f);
  EXPECT_NEAR(n1.y, -r6, 1e-6f);
  EXPECT_NEAR(n1.z, -r6, 1e-6f);
  // A corner used by one face only averages that face's own normals, so the vertex normal equals
  // the face normal.
  for (int i = 0; i < separate->num_tria; ++i) {
    const tria& t = separate->tria_list[i];
    for (const vertex* w : t.v) {
      EXPECT_NEAR(w->normal->x, t.normal.x, 1e-6f) << i;
      EXPECT_NEAR(w->normal->y, t.normal.y, 1e-6f) << i;
      EXPECT_NEAR(w->normal->z, t.normal.z, 1e-6f) << i;
    }
    // Outward: the face normal points away from the box centre.
    EXPECT_GT(vector3_dot(&t.normal, &t.center), 0.0f);
  }
}

// Every vertex's normal as described: all triangles searched for each vertex, in order.
std::vector<vector3> all_pairs_normals(const ZF_Object3D* o) {
  // Reference computation: for each vertex, scan every triangle in list order and sum the normals
  // of those that use it. Matching the same summation order is what makes a bit-for-bit comparison
  // possible.
  std::vector<vector3> out(static_cast<size_t>(o->num_vertex));
  for (int j = 0; j < o->num_vertex; ++j) {
    const vertex* w = &o->vertex_list[j];
    vector3 n;
    for (int t = 0; t < o->num_tria; ++t) {
      const tria& tr = o->tria_list[t];
      if (tr.v[0] == w || tr.v[1] == w || tr.v[2] == w) vector3_add(&n, &tr.normal, &n);
    }
    // A zero sum is left as zero instead of being normalised into NaN.
    if (vector3_dot(&n, &n) > 0.0f) vector3_normalize(&n);
    out[static_cast<size_t>(j)] = n;
  }
  return out;
}

// The inputs are real 3ds meshes. Their y and z coordinates are swapped on load, and each mesh is
// prepared with the same call order: bounding sphere, triangle preparation, then vertex normals.
TEST_F(preparation, vertex_normals_equal_the_all_pairs_sums_bit_for_bit_on_real_meshes) {
  int vertices = 0, meshes = 0;
  for (const char* file : {"/3ds/glscene/teapot.3ds", "/3ds/glscene/mushroom.3ds",
                           "/3ds/assimp/fels.3ds", "/3ds/assimp/test1.3ds"}) {
    const std::string path = std::string(ZF_TESTDATA_DIR) + file;
    Lib3dsFile* f = lib3ds_file_load(path.c_str());
    ASSERT_NE(f, nullptr) << path;
    for (Lib3dsMesh* m = f->meshes; m; m = m->next) {
      // Empty meshes are skipped; they have nothing to compare.
      if (m->points == 0 || m->faces == 0) continue;
      ZF_Object3D* o =
          make_mesh(m->name, static_cast<int>(m->points), static_cast<int>(m->faces), 0);
      for (Lib3dsDword i = 0; i < m->points; ++i)
        vector3_set(&o->position_list[i], m->pointL[i].pos[0], m->pointL[i].pos[2],
                    m->pointL[i].pos[1]);
      for (Lib3dsDword i = 0; i < m->faces; ++i) {
        const Lib3dsWord* p = m->faceL[i].points;
        // Rejects any face index past the point count, since such an index would address outside
        // position_list.
        ASSERT_TRUE(p[0] < m->points && p[1] < m->points && p[2] < m->points);
        set_tria(o, static_cast<int>(i), p[0], p[1], p[2], nullptr);
      }
      o->compute_bounding_sphere();
      o->prepare_triangles();
      o->compute_vertex_normals();
      // Built after prepare_triangles, so the reference sees the sorted triangle order and the
      // computed face normals.
      const std::vector<vector3> expected = all_pairs_normals(o);
      for (int j = 0; j < o->num_vertex; ++j)
        ASSERT_TRUE(same(o->normal_list[j], expected[static_cast<size_t>(j)]))
            << path << " " << m->name << " vertex " << j;
      vertices += o->num_vertex;
      ++meshes;
    }
    lib3ds_file_free(f);
  }
  // Guards against the loop passing vacuously, for example because the files held almost no
  // geometry.
  EXPECT_GT(meshes, 1);
  EXPECT_GT(vertices, 1000);
}

// group_triangles splits triangles by material flags into four lists while keeping their original
// order within each list. Texture-only stays in tria_list, MAT_RGB goes to lit, MAT_ENVMAP to env,
// and RGB plus ENVMAP to lit_env.
TEST_F(preparation, triangles_are_split_into_shading_groups_in_order) {
  material* plain = add_material(MAT_TEXTURE);
  material* lit = add_material(MAT_RGB);
  material* env = add_material(MAT_ENVMAP);
  material* both = add_material(MAT_RGB | MAT_ENVMAP | MAT_TEXTURE);
  ZF_Object3D* o = build_box("box", {1, 1, 1}, false, nullptr);
  material* by_face[6] = {lit, both, env, lit, plain, both};
  for (int i = 0; i < 12; ++i) o->tria_list[i].material = by_face[i / 2];
  // Keep the material order fixed so only the grouping moves triangles.
  o->group_triangles();
  // Counts per face pair: face 4 gives 2 plain, faces 0 and 3 give 4 lit, face 2 gives 2 env, and
  // faces 1 and 5 give 4 lit_env.
  EXPECT_EQ(o->num_tria, 2);
  EXPECT_EQ(o->num_tria_lit, 4);
  EXPECT_EQ(o->num_tria_env, 2);
  EXPECT_EQ(o->num_tria_lit_env, 4);
  EXPECT_EQ(o->tria_list_lit[0].v[0], &o->vertex_list[0]);   // face 0
  // Each face owns four vertices, so vertex 12 is the first vertex of face 3.
  EXPECT_EQ(o->tria_list_lit[2].v[0], &o->vertex_list[12]);  // face 3 follows
  EXPECT_EQ(o->tria_list_lit_env[3].v[0], &o->vertex_list[20]);
  EXPECT_EQ(o->tria_list[1].material, plain);

  ZF_Object3D* all_lit = build_box("lit", {1, 1, 1}, true, lit);
  all_lit->group_triangles();
  // When no triangle is left plain, tria_list becomes null with a count of zero.
  EXPECT_EQ(all_lit->tria_list, nullptr);
  EXPECT_EQ(all_lit->num_tria, 0);
  EXPECT_EQ(all_lit->num_tria_lit, 12);
}

// init_3DS gives each corner the mapping pair whose index matches its vertex, then normalises the
// list.
TEST_F(preparation, a_3ds_mesh_maps_each_corner_by_its_vertex) {
  ZF_Object3D* o = build_box("box", {1, 1, 1}, false, nullptr);
  for (int i = 0; i < o->num_tria; ++i)
    for (int k = 0; k < 3; ++k) o->tria_list[i].uv[k] = nullptr;
  o->mapcoord_list[9] = {-0.5f, 0.25f};
  ASSERT_EQ(o->init_3DS(), 0);
  for (int i = 0; i < o->num_tria; ++i)
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(o->tria_list[i].uv[k] - o->mapcoord_list, o->tria_list[i].v[k] - o->vertex_list);
  // The single negative value -0.5 forces a shift of +1 across the list, so the pair becomes 0.5.
  EXPECT_EQ(o->mapcoord_list[9].u, 0.5f);  // shifted after the mapping

  ZF_Object3D* short_list = build_box("short", {1, 1, 1}, false, nullptr);
  // A mapping list shorter than the 24 vertices is fatal.
  short_list->num_mapcoord = 20;
  EXPECT_THROW(short_list->init_3DS(), fatal_exception);
}

}  // namespace
