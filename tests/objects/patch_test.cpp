/*
 * Checks how patch_object turns one patch with a 4 x 4 control net into vertices and triangles:
 * grid size and spacing from u_steps and v_steps, positions, normals and texture coordinates,
 * lighting with swap_normals, the triangle group picked by the material, transparent hand-over,
 * animated control points and the refusal of out-of-range indices. patch_fixture's build fills the
 * point, handle and texture arrays and one patch record, lets spoil alter the record, then runs
 * init; paint advances the view's frame and paints with the lamp. The case loops destroy and
 * rebuild po in place, so each case starts from a default object.
 */
#include "objects/patch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "effects_fixture.h"

namespace {

using zf_test::listed_material;

// One patch whose surface is the square x, y in -1..1 (tilted by z = tilt x u), 10 units in front
// of the camera, with u running along +x and v along -y. Handles lie at the thirds, so the surface
// point at (u, v) is (-1 + 2u, 1 - 2v, tilt x u) and it faces the camera.
struct patch_fixture : ::testing::Test {
  zf_test::effects_view view;
  patch_object po;
  patch pa;
  vector3 points[4];
  vector3 handles[12];
  mapcoord tex[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  light lamp;
  void (*spoil)(patch&) = nullptr;  // breaks the record before the set-up

  // Gives the control point at column i, row j: x runs from -1 to 1 and y from 1 to -1 as i and j
  // go 0..3, and z = tilt x i / 3.
  static vector3 net(int i, int j, float tilt) {
    return {-1.0f + 2.0f * static_cast<float>(i) / 3.0f, 1.0f - 2.0f * static_cast<float>(j) / 3.0f,
            tilt * static_cast<float>(i) / 3.0f};
  }

  // Corners index points 0..3, edges index handles 0..7 and interiors index handles 8..11; the
  // edge table walks the border from corner 0 through corners 1, 2 and 3 and back, two handles per
  // side.
  void build(material* m, float tilt = 0.0f) {
    // corner k, edge e and interior k at their places in the control net
    const int corner_at[4][2] = {{0, 0}, {0, 3}, {3, 3}, {3, 0}};
    const int edge_at[8][2] = {{0, 1}, {0, 2}, {1, 3}, {2, 3}, {3, 2}, {3, 1}, {2, 0}, {1, 0}};
    const int inner_at[4][2] = {{1, 1}, {1, 2}, {2, 2}, {2, 1}};
    for (int k = 0; k < 4; ++k) {
      points[k] = net(corner_at[k][0], corner_at[k][1], tilt);
      pa.corner[k] = k;
      handles[8 + k] = net(inner_at[k][0], inner_at[k][1], tilt);
      pa.interior[k] = 8 + k;
      pa.texcorner[k] = k;
    }
    for (int e = 0; e < 8; ++e) {
      handles[e] = net(edge_at[e][0], edge_at[e][1], tilt);
      pa.edge[e] = e;
    }
    po.points = points;
    po.num_points = 4;
    po.handles = handles;
    po.num_handles = 12;
    po.texverts = tex;
    po.num_texverts = 4;
    po.patches = &pa;
    po.num_patches = 1;
    po.default_material = m;
    po.position = {0, 0, 10};
    po.name = const_cast<char*>("banner");
    if (spoil) spoil(pa);
    ASSERT_EQ(po.init(), 0);
  }

  // The inverse radii come from the lamp's default near and far radii.
  void light_at(vector3 at) {
    lamp.colour = {200, 100, 50};
    lamp.position = at;
    lamp.inv_near_radius = 1.0f / lamp.near_radius;
    lamp.inv_far_radius = 1.0f / lamp.far_radius;
    po.num_lights = 1;
  }

  void paint() {
    view.next_frame();
    po.paint(0.0f, &view.cam, &lamp);
  }

  // View-space x and y here include the projection scales, as the vertices' view values do in
  // these tests.
  vector3 expected_view(float u, float v, float tilt = 0.0f) const {
    return {(-1.0f + 2.0f * u) * view.cam.proj_scale_x, (1.0f - 2.0f * v) * view.cam.proj_scale_y,
            10.0f + tilt * u};
  }
};

void expect_near(const vector3& a, const vector3& b, float eps) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

// Vertex r * 5 + c is row r at v = r / 4 and column c at u = c / 4; all 4 x 4 cells of two
// triangles go to the lit group. Vertex normals face the camera along -z, while the triangle
// normal checked last has z = +1.
TEST_F(patch_fixture, DefaultStepsGiveTwentyFiveVerticesAndThirtyTwoTriangles) {
  listed_material lit(MAT_RGB);
  build(&lit.m);
  EXPECT_EQ(po.num_vertex, 25);
  paint();
  EXPECT_EQ(po.num_tria_lit, 32);
  EXPECT_EQ(po.num_tria + po.num_tria_env + po.num_tria_lit_env, 0);
  EXPECT_EQ(lit.count(), 32);
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 5; ++c) {
      SCOPED_TRACE(testing::Message() << "row " << r << " column " << c);
      const vertex& w = po.vertex_list[r * 5 + c];
      expect_near(*w.view, expected_view(c / 4.0f, r / 4.0f), 1e-2f);
      expect_near(*w.normal, {0, 0, -1}, 1e-6f);
      EXPECT_EQ(w.stamp, per_frame.frame_stamp);
    }
  // The first cell: (A, B, C) and (C, D, A) with A = (0, 0), B = (0, 1), C = (1, 1), D = (1, 0).
  const vertex* g = po.vertex_list;
  EXPECT_EQ(po.tria_list[0].v[0], g + 0);
  EXPECT_EQ(po.tria_list[0].v[1], g + 1);
  EXPECT_EQ(po.tria_list[0].v[2], g + 6);
  EXPECT_EQ(po.tria_list[1].v[0], g + 6);
  EXPECT_EQ(po.tria_list[1].v[1], g + 5);
  EXPECT_EQ(po.tria_list[1].v[2], g + 0);
  EXPECT_EQ(po.tria_list[31].v[2], g + 18);  // A of the last cell, (3, 3)
  EXPECT_NEAR(po.tria_list[0].normal.z, 1.0f, 1e-6f);
}

// u_steps 4.5 gives 4 columns spaced 1 / 3.5 apart, ending at u = 3 / 3.5; v_steps 3 gives rows at
// 0, 1/2 and 1. That makes 3 x 2 cells and 12 triangles, and row 2 starts at index 8.
TEST_F(patch_fixture, FractionalStepsUseTheIntegerPartForTheGridAndTheFullValueForTheStep) {
  po.u_steps = 4.5f;
  po.v_steps = 3.0f;
  listed_material lit(MAT_RGB);
  build(&lit.m);
  EXPECT_GE(po.num_vertex, 12);
  paint();
  EXPECT_EQ(po.num_tria_lit, 2 * 3 * 2);
  const float last_u = 3.0f / 3.5f;  // the grid stops short of the far edge
  expect_near(*po.vertex_list[3].view, expected_view(last_u, 0.0f), 1e-2f);
  expect_near(*po.vertex_list[2 * 4 + 3].view, expected_view(last_u, 1.0f), 1e-2f);
}

// Steps of 1, 0, a negative value or NaN are raised to 2 on the object itself: only the four
// corners and one cell of two triangles.
TEST_F(patch_fixture, StepsBelowTwoAreClampedToTwo) {
  const float bad[] = {1.0f, 0.0f, -3.0f, std::nanf("")};
  for (float s : bad) {
    SCOPED_TRACE(s);
    patch_object fresh;
    po.u_steps = s;
    po.v_steps = s;
    listed_material lit(MAT_RGB);
    build(&lit.m);
    EXPECT_EQ(po.u_steps, 2.0f);
    EXPECT_EQ(po.num_vertex, 4);
    paint();
    EXPECT_EQ(po.num_tria_lit, 2);
    expect_near(*po.vertex_list[3].view, expected_view(1.0f, 1.0f), 1e-2f);
    po.~patch_object();
    new (&po) patch_object();
  }
}

// Texture coordinates run from corner (0, 0) to (1, 1), u along columns and v along rows; each
// triangle corner uses the mapcoord with its vertex's index.
TEST_F(patch_fixture, TextureCornersSpanTheGrid) {
  listed_material textured(MAT_TEXTURE);
  build(&textured.m);
  paint();
  EXPECT_EQ(po.num_tria, 32);
  EXPECT_EQ(textured.count(), 32);
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 5; ++c) {
      const mapcoord& m = po.mapcoord_list[r * 5 + c];
      EXPECT_NEAR(m.u, c / 4.0f, 1e-6f) << r << " " << c;
      EXPECT_NEAR(m.v, r / 4.0f, 1e-6f) << r << " " << c;
    }
  EXPECT_EQ(po.tria_list[1].uv[1], &po.mapcoord_list[5]);
}

// The surface at z 10 faces the camera, so the lamp at z 0 is on that side and the lamp at z 20 is
// behind it. When lit, the centre goes from its starting 1 to 1 + colour; when unlit it stays at
// 1. swap_normals reverses both outcomes.
TEST_F(patch_fixture, SwapNormalsLightsTheOtherSide) {
  struct {
    vector3 light;
    int swap;
    bool lit;
  } cases[] = {
      {{0, 0, 0}, 0, true},    // in front, on the camera's side
      {{0, 0, 20}, 0, false},  // behind
      {{0, 0, 0}, 1, false},
      {{0, 0, 20}, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "light z " << c.light.z << " swap " << c.swap);
    listed_material lit(MAT_RGB);
    po.swap_normals = c.swap;
    build(&lit.m);
    light_at(c.light);
    paint();
    const screen_vertex& centre = *po.vertex_list[12].screen;  // (0, 0, 10)
    if (c.lit) {
      EXPECT_NEAR(centre.r, 201.0f, 0.5f);  // (1, 1, 1) start plus the full colour
      EXPECT_NEAR(centre.b, 51.0f, 0.5f);
    } else {
      EXPECT_EQ(centre.r, 1.0f);
      EXPECT_EQ(centre.g, 1.0f);
    }
    po.~patch_object();
    new (&po) patch_object();
  }
}

// RGB with envmap gives lit_env; RGB alone or with texture gives lit; envmap with or without
// texture gives env; texture alone gives plain; no flag draws nothing. Every drawn triangle also
// lands in the material's own list.
TEST_F(patch_fixture, TheMaterialChoosesTheTessellationAndGroup) {
  struct {
    int flags;
    int lit_env, lit, env, plain;
  } cases[] = {
      {0, 0, 0, 0, 0},  // not lit, not textured, not mapped: nothing is drawn
      {MAT_RGB, 0, 32, 0, 0},
      {MAT_TEXTURE, 0, 0, 0, 32},
      {MAT_TEXTURE | MAT_RGB, 0, 32, 0, 0},
      {MAT_ENVMAP, 0, 0, 32, 0},
      {MAT_ENVMAP | MAT_RGB, 32, 0, 0, 0},
      {MAT_ENVMAP | MAT_TEXTURE, 0, 0, 32, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    listed_material m(c.flags);
    build(&m.m);
    paint();
    EXPECT_EQ(po.num_tria_lit_env, c.lit_env);
    EXPECT_EQ(po.num_tria_lit, c.lit);
    EXPECT_EQ(po.num_tria_env, c.env);
    EXPECT_EQ(po.num_tria, c.plain);
    EXPECT_EQ(m.count(), c.lit_env + c.lit + c.env + c.plain);
    if (c.flags & MAT_ENVMAP) {
      EXPECT_NEAR(po.vertex_list[7].screen->env_u, 0.5f, 1e-6f);  // normal straight at the eye
      EXPECT_NEAR(po.vertex_list[7].screen->env_v, 0.5f, 1e-6f);
    }
    po.~patch_object();
    new (&po) patch_object();
  }
}

// Tilt 4 spreads z from 10 to 14; transparent triangles go to the shared list and none to the
// material's list, each with its corners' mean view z as its depth.
TEST_F(patch_fixture, TransparentPatchTrianglesGoToTheSortedListWithTheirMeanDepth) {
  listed_material glass(MAT_RGB | MAT_TRANSPARENT);
  build(&glass.m, 4.0f);
  paint();
  EXPECT_EQ(view.transparent_count(), 32);
  EXPECT_EQ(glass.count(), 0);
  float lo = 1e9f, hi = -1e9f;
  for (int t = 0; t < 32; ++t) {
    const tria& tr = po.tria_list[t];
    EXPECT_FLOAT_EQ(tr.depth, (tr.v[0]->view->z + tr.v[1]->view->z + tr.v[2]->view->z) / 3.0f);
    lo = std::min(lo, tr.depth);
    hi = std::max(hi, tr.depth);
  }
  EXPECT_GT(hi - lo, 2.0f) << "the tilt shows in the depths";
}

// Only corner 0 has a key, at (-3, 1, 0); the first grid vertex follows it, while row 0's last
// vertex stays at x = 1.
TEST_F(patch_fixture, AnimatedControlPointsMoveTheSurface) {
  vectrack point_tracks[4];
  vectrack handle_tracks[12];
  point_tracks[0].add_key(0, vector3{-3, 1, 0});
  po.point_tracks = point_tracks;
  po.handle_tracks = handle_tracks;
  listed_material lit(MAT_RGB);
  build(&lit.m);
  paint();
  EXPECT_NEAR(po.view_list[0].x, -3.0f * view.cam.proj_scale_x, 1e-2f);
  EXPECT_NEAR(po.view_list[4].x, 1.0f * view.cam.proj_scale_x, 1e-2f);
}

// Each case puts one index just outside its array (4 points, 12 handles, 4 texture corners), and
// the fatal message must name both the object and the part. spoil stays set until it is replaced.
TEST_F(patch_fixture, IndicesOutsideTheirArraysAreRefusedNamingTheObject) {
  struct {
    const char* what;
    int flags;
    void (*spoil)(patch&);
  } cases[] = {
      {"corner", MAT_RGB, [](patch& p) { p.corner[2] = 4; }},
      {"edge", MAT_RGB, [](patch& p) { p.edge[7] = -1; }},
      {"interior", MAT_RGB, [](patch& p) { p.interior[0] = 12; }},
      {"texture corner", MAT_TEXTURE, [](patch& p) { p.texcorner[3] = 4; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    listed_material m(c.flags);
    std::string text;
    try {
      spoil = c.spoil;
      build(&m.m);
    } catch (const fatal_exception& e) {
      text = e.what();
    }
    EXPECT_NE(text.find("banner"), std::string::npos) << text;
    EXPECT_NE(text.find(c.what), std::string::npos) << text;
    pa = patch{};
    po.~patch_object();
    new (&po) patch_object();
  }
  // Texture corners are not read for an untextured material.
  listed_material lit(MAT_RGB);
  // 9 is past the four texture corners, yet the untextured material still draws all 32 triangles.
  spoil = [](patch& p) { p.texcorner[0] = 9; };
  build(&lit.m);
  paint();
  EXPECT_EQ(lit.count(), 32);
}

}  // namespace
