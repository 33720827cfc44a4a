/*
 * Tests Twist, which rotates points about one axis by an angle that grows with each point's height
 * along that axis. The call order is fixed: set axis and angle, init (which renumbers the file's
 * axis to the system's), set_bounding_box (which gives the height extent), update (which derives
 * the per-unit angle, optionally from a degree track), and then deform. The strip tests attach a
 * Twist through add_modifier before init and check that painting deforms the view-space copies,
 * projects them and hands the triangles to their material. Centre, limits, bias and zero extent
 * each alter the angle a point receives.
 */
#include "objects/twist.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "effects_fixture.h"

namespace {

constexpr float half_pi = 1.5707964f;

struct twist_fixture : ::testing::Test {
  zf_test::effects_view view;  // fatal handler
  Twist tw;

  // A twist about the system's y axis (2 in the Z-up file numbering) of an object spanning
  // y = 0..10.
  void about_y(float angle) {
    // File axis 2 becomes the system's y axis (1) in init.
    tw.axis = 2;
    tw.angle = angle;
    tw.init();
    tw.set_bounding_box({-1, 0, -1}, {1, 10, 1});
    // update divides the angle by the 10-unit extent: pi/2 over 10 is about 0.157 radians per
    // unit.
    tw.update(0.0f);
  }
  vector3 deform(vector3 p) {
    vector3 out;
    tw.deform(&p, &out);
    return out;
  }
};

void expect_near(const vector3& a, const vector3& b, float eps = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

TEST_F(twist_fixture, AQuarterTurnOverTheHeightTurnsTheTopByAQuarter) {
  about_y(half_pi);
  EXPECT_EQ(tw.axis, 1);
  // At y = 10 the full quarter turn takes x to -z. At y = 5 the point turns by pi/4.
  expect_near(deform({1, 10, 0}), {0, 10, -1});
  expect_near(deform({1, 0, 0}), {1, 0, 0});
  const float h = std::sqrt(0.5f);
  expect_near(deform({1, 5, 0}), {h, 5, -h});
  expect_near(deform({0, 10, 1}), {1, 10, 0});
}

TEST_F(twist_fixture, FileAxesBecomeTheSystemsAxes) {
  struct {
    int loaded, system;
    vector3 bmin, bmax, in, out;
  } cases[] = {
      // x: R maps (x, y, z) to (-y, x, z); a quarter turn at the far end takes y to z.
      {0, 0, {0, -1, -1}, {10, 1, 1}, {10, 1, 0}, {10, 0, 1}},
      // the file's y is the system's z: the twist runs along z.
      {1, 2, {-1, -1, 0}, {1, 1, 10}, {1, 0, 10}, {0, 1, 10}},
      {2, 1, {-1, 0, -1}, {1, 10, 1}, {1, 10, 0}, {0, 10, -1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.loaded);
    Twist t;
    t.axis = c.loaded;
    t.angle = half_pi;
    t.init();
    EXPECT_EQ(t.axis, c.system);
    t.set_bounding_box(c.bmin, c.bmax);
    t.update(0.0f);
    vector3 out;
    t.deform(&c.in, &out);
    expect_near(out, c.out);
  }
}

// Limits clamp the height used for the angle. Any y above 5 turns as y = 5 does (pi/4), and any y
// below 0 does not turn.
TEST_F(twist_fixture, LimitsHoldTheAngleBeyondThem) {
  tw.limit_enabled = 1;
  tw.lower_limit = 0.0f;
  tw.upper_limit = 5.0f;
  about_y(half_pi);
  const float h = std::sqrt(0.5f);
  expect_near(deform({1, 10, 0}), {h, 10, -h});  // the angle of y = 5
  expect_near(deform({1, 7, 0}), {h, 7, -h});
  expect_near(deform({1, -3, 0}), {1, -3, 0});  // the angle of y = 0
}

// Heights are measured from the centre, so y = 10 gets +5 units (pi/4) and y = 0 gets -5 units
// (-pi/4).
TEST_F(twist_fixture, TheCentreMovesTheStartOfTheTwist) {
  tw.center = {0, 5, 0};
  about_y(half_pi);
  expect_near(deform({1, 5, 0}), {1, 5, 0});
  const float h = std::sqrt(0.5f);
  expect_near(deform({1, 10, 0}), {h, 10, -h});
  expect_near(deform({1, 0, 0}), {h, 0, h});  // below the centre it turns the other way
}

// With bias 2 the angle is h squared times the angle, keeping the sign of h. At h = 10 that is 100
// x 0.01 = 1 radian; at h = -10 it is -1 radian.
TEST_F(twist_fixture, ABiasMakesTheAngleAPowerOfTheHeight) {
  tw.bias = 2.0f;
  about_y(0.01f);  // theta = h^2 x 0.01, not divided by the extent
  expect_near(deform({1, 10, 0}), {std::cos(1.0f), 10, -std::sin(1.0f)});
  tw.center = {0, 10, 0};
  tw.update(0.0f);
  expect_near(deform({1, 0, 0}), {std::cos(1.0f), 0, std::sin(1.0f)});  // h = -10
}

// Exact equality is required: a zero angle must return each input bit for bit.
TEST_F(twist_fixture, AngleZeroLeavesEveryPointExactlyAlone) {
  tw.center = {0.3f, 1.7f, -2.1f};
  about_y(0.0f);
  const vector3 odd[] = {{0.1f, 0.2f, 0.3f}, {1e-7f, -12345.678f, 3.3333333f}};
  for (const vector3& p : odd) {
    const vector3 out = deform(p);
    EXPECT_EQ(out.x, p.x);
    EXPECT_EQ(out.y, p.y);
    EXPECT_EQ(out.z, p.z);
  }
}

// A flat bounding box along the axis zeroes both the angle and the per-unit angle rather than
// dividing by a zero extent.
TEST_F(twist_fixture, ZeroExtentTurnsTheAngleOffInsteadOfDividingByZero) {
  tw.axis = 2;
  tw.angle = half_pi;
  tw.init();
  tw.set_bounding_box({-1, 3, -1}, {1, 3, 1});
  tw.update(0.0f);
  EXPECT_EQ(tw.angle, 0.0f);
  EXPECT_EQ(tw.angle_per_unit, 0.0f);
  const vector3 out = deform({1, 3, 0});
  EXPECT_EQ(out.x, 1.0f);
  EXPECT_EQ(out.z, 0.0f);
}

// The track's 90 at frame 10 is converted to pi/2 radians, and update overwrites tw.angle with it.
TEST_F(twist_fixture, AnimatedAngleIsReadInDegreesAndUsedInRadians) {
  floattrack angle;
  angle.add_key(0, 0.0f);
  angle.add_key(10, 90.0f);
  tw.angle_track = &angle;
  about_y(0.0f);
  tw.update(10.0f);
  EXPECT_NEAR(tw.angle, half_pi, 1e-6f);
  expect_near(deform({1, 10, 0}), {0, 10, -1});
}

// Returns the fatal message, or an empty string when nothing was thrown.
std::string fatal_text(const std::function<void()>& f) {
  try {
    f();
  } catch (const fatal_exception& e) {
    return e.what();
  }
  return "";
}

// add_modifier accepts MAX_MODIFIERS (ten) entries. The eleventh is refused with the object's name
// and leaves the count unchanged. An axis outside 0..2 makes init fail with both the name and the
// axis value in the message.
TEST_F(twist_fixture, AnAxisOutsideZeroToTwoAndAnEleventhModifierAreRefused) {
  ZF_Object3D o;
  o.name = const_cast<char*>("banner");
  Twist twists[MAX_MODIFIERS + 1];
  for (int i = 0; i < MAX_MODIFIERS; ++i) add_modifier(&o, &twists[i]);
  EXPECT_EQ(o.num_modifiers, 10u);
  EXPECT_EQ(o.modifiers[9], &twists[9]);
  const std::string full = fatal_text([&] { add_modifier(&o, &twists[MAX_MODIFIERS]); });
  EXPECT_NE(full.find("banner"), std::string::npos) << full;
  EXPECT_EQ(o.num_modifiers, 10u);

  for (int axis : {-1, 3}) {
    twists[0].axis = axis;
    const std::string bad = fatal_text([&] { twists[0].init(); });
    EXPECT_NE(bad.find("banner"), std::string::npos) << bad;
    EXPECT_NE(bad.find(std::to_string(axis)), std::string::npos) << bad;
  }
}

// A strip of two quads standing along y from 0 to 10, x from -1 to 1, 30 units in front of the
// camera, twisted a quarter turn about y.
struct strip_fixture : ::testing::Test {
  zf_test::effects_view view;
  ZF_Object3D o;
  Twist tw;
  static constexpr int nv = 6;
  vector3 pos[nv] = {{-1, 0, 0}, {1, 0, 0}, {-1, 5, 0}, {1, 5, 0}, {-1, 10, 0}, {1, 10, 0}};

  void build(material* m) {
    o.num_vertex = nv;
    o.position_list = new vector3[nv];
    o.view_list = new vector3[nv];
    o.normal_list = new vector3[nv];
    o.vertex_list = new vertex[nv];
    // Screen vertices are value-initialised so unprojected fields start at zero.
    o.screen_list = new screen_vertex[nv]();
    o.mapcoord_list = new mapcoord[nv];
    o.num_mapcoord = nv;
    for (int i = 0; i < nv; ++i) {
      o.position_list[i] = pos[i];
      o.vertex_list[i] = {0, &o.position_list[i], &o.view_list[i], &o.normal_list[i],
                          &o.screen_list[i]};
    }
    const int corners[4][3] = {{0, 1, 3}, {3, 2, 0}, {2, 3, 5}, {5, 4, 2}};
    o.num_tria = 4;
    o.tria_list = new tria[4];
    for (int t = 0; t < 4; ++t)
      for (int k = 0; k < 3; ++k) {
        o.tria_list[t].v[k] = &o.vertex_list[corners[t][k]];
        o.tria_list[t].uv[k] = &o.mapcoord_list[corners[t][k]];
        o.tria_list[t].material = m;
      }
    o.position = {0, 0, 30};
    tw.axis = 2;
    tw.angle = half_pi;
    // The modifier must be attached before init so that set-up accounts for it.
    add_modifier(&o, &tw);
    ASSERT_EQ(o.init(), 0);
  }
  void paint() {
    // Advances the frame stamp so vertices are transformed again rather than reused from the
    // previous frame.
    view.next_frame();
    o.paint(0.0f, &view.cam, nullptr);
  }
};

TEST_F(strip_fixture, DeformedVerticesAreProjectedAndTheTrianglesHandedOverWithADepth) {
  zf_test::listed_material plain(MAT_TEXTURE);
  build(&plain.m);
  paint();
  EXPECT_EQ(plain.count(), 4);
  // (1, 10, 0) became (0, 10, -1): camera space (0, 10, 29).
  const vertex& top = o.vertex_list[5];
  EXPECT_NEAR(top.view->x, 0.0f, 1e-3f);
  EXPECT_NEAR(top.view->y, 10.0f * view.cam.proj_scale_y, 1e-3f);
  EXPECT_NEAR(top.view->z, 29.0f, 1e-5f);
  EXPECT_NEAR(top.screen->x, 160.0f, 1e-3f);
  EXPECT_NEAR(top.screen->rhw, 1.0f / 29.0f, 1e-7f);
  EXPECT_EQ(top.stamp, per_frame.frame_stamp);
  // The undeformed positions stay as loaded.
  EXPECT_EQ(o.position_list[5].x, 1.0f);
  for (int t = 0; t < 4; ++t) {
    const tria& tr = o.tria_list[t];
    // A triangle's depth is the mean of its three camera-space z values.
    EXPECT_FLOAT_EQ(tr.depth, (tr.v[0]->view->z + tr.v[1]->view->z + tr.v[2]->view->z) / 3.0f);
  }
  // Every frame starts again from the undeformed positions.
  plain.rewind();
  paint();
  EXPECT_EQ(plain.count(), 4);
  EXPECT_NEAR(top.view->z, 29.0f, 1e-5f);
}

TEST_F(strip_fixture, EnvironmentMappedTrianglesGetNormalsOfTheDeformedSurface) {
  // Both limits at the top: every point turns by the top's quarter turn, a rigid rotation that
  // takes the strip's -z face normal to -x.
  tw.limit_enabled = 1;
  tw.lower_limit = 10.0f;
  tw.upper_limit = 10.0f;
  zf_test::listed_material env(MAT_ENVMAP);
  build(&env.m);
  // Set-up leaves unit normals. After painting, the normals are recomputed from the deformed
  // corners as unnormalised cross products, whose length equals twice the triangle's area (2 x 5 =
  // 10).
  EXPECT_EQ(o.tria_list_env[0].normal.z, -1.0f) << "undeformed unit normal from the set-up";
  paint();
  EXPECT_EQ(env.count(), 4);
  for (int t = 0; t < 4; ++t) {
    const vector3& n = o.tria_list_env[t].normal;
    EXPECT_NEAR(n.x, -10.0f, 1e-4f) << "not normalised: twice the area";
    EXPECT_NEAR(n.z, 0.0f, 1e-4f);
  }
  for (int i = 0; i < nv; ++i) {
    const vertex& w = o.vertex_list[i];
    // Vertex normals come from an approximate root, hence the 0.01 tolerance.
    EXPECT_NEAR(w.normal->x, -1.0f, 0.01f) << i;  // table root: seven mantissa bits
    EXPECT_NEAR(w.normal->z, 0.0f, 1e-4f) << i;
    EXPECT_NEAR(w.screen->env_u, 0.0f, 0.005f) << i;
    EXPECT_NEAR(w.screen->env_v, 0.5f, 1e-4f) << i;
  }
}

TEST_F(strip_fixture, ALitMaterialOnAModifiedObjectDrawsNothing) {
  zf_test::listed_material lit(MAT_RGB);
  build(&lit.m);
  paint();
  // On an object with a modifier, the lit material receives no triangles at all.
  EXPECT_EQ(lit.count(), 0);
}

}  // namespace
