// Whole frames of scenes made in code, through do_frame, on the recording device: what reaches
// the device and in which order, and the geometry the pipeline hands over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "objects/mesh_builder.h"
#include "objects/pipeline.h"
#include "scene/scene.h"
#include "scene/scene_builder.h"
#include "scene_fixture.h"
#include "support/dx_double.h"

namespace {

struct frame_case : ::testing::Test {
  fatal_guard guard;
  zf_test::recording_dx dx;
  screen_size screen{640, 480};
  std::unique_ptr<scene> s = std::make_unique<scene>();

  void start(scene_builder& b) {
    b.finish();
    s->set_imagebuffer(&screen.ib);
    s->init();
    ASSERT_TRUE(s->ready());
    dx.clear();
  }
  std::vector<std::string> draws() const {
    std::vector<std::string> d;
    for (const std::string& c : const_cast<frame_case*>(this)->dx.calls())
      if (c.rfind("DrawPrimitive", 0) == 0) d.push_back(c);
    return d;
  }
};

TEST_F(frame_case, one_draw_per_material_with_triangles_and_none_for_the_others) {
  scene_builder b(s.get(), "calls", SCENE_Z3D, 10);
  material* seen = b.add_material({.name = "seen"});
  material* unused = b.add_material({.name = "unused"});
  material* hidden = b.add_material({.name = "hidden"});
  b.add_cube("front", seen, {0, 0, 0}, 10);
  b.add_cube("behind", hidden, {0, 0, -100}, 10);  // behind the camera: culled
  b.add_camera("cam", {0, 0, -30}, {0, 0, 0}, 60);
  b.add_omni("omni", {0, 50, -50}, {255, 255, 255});
  start(b);
  (void)unused;
  s->do_frame(0.0);
  // Only the face towards the camera is drawn (the sides are edge-on): 2 triangles, one batch,
  // drawn by end_frame.
  const std::vector<std::string> expected = {
      "SetTransform(PROJECTION)",
      "Clear(0, null, 0x3, 0x00000000, 1, 0)",
      "BeginScene",
      "SetRenderState(ALPHABLENDENABLE, FALSE)",
      "SetRenderState(ZWRITEENABLE, TRUE)",
      "SetTextureStageState(0, COLORARG1, DIFFUSE)",
      "SetTextureStageState(0, COLOROP, SELECTARG1)",
      "SetTexture(0, null)",
      "DrawPrimitive(TRIANGLELIST, 0x1C4, vertex_buffer, 6, 0)",
      "EndScene",
      "SetRenderState(ALPHABLENDENABLE, FALSE)",
      "SetRenderState(ZWRITEENABLE, TRUE)",
  };
  EXPECT_EQ(dx.calls(), expected);
  EXPECT_EQ(seen->draw_list_pos - seen->draw_list, 2);
  EXPECT_EQ(hidden->draw_list_pos, hidden->draw_list);
}

TEST_F(frame_case, the_transparent_pass_draws_near_to_far) {
  scene_builder b(s.get(), "glass", SCENE_Z3D, 10);
  material* solid = b.add_material({.name = "solid"});
  material* glass = b.add_material({.name = "glass", .transparency = 100});
  // Quads face the camera at different distances, listed far, near, middle.
  const float depths[] = {40, 0, 20};
  for (int i = 0; i < 3; ++i) {
    ZF_Object3D* q = build_quad(std::string(1, static_cast<char>('a' + i)).c_str(), 8, glass);
    q->position = q->local_position = vector3{static_cast<float>(i - 1) * 12, 0, depths[i]};
    s->add_object(q);
  }
  b.add_cube("solid", solid, {0, -20, 10}, 6);
  b.add_camera("cam", {0, 0, -50}, {0, 0, 0}, 70);
  b.add_omni("omni", {0, 50, -50}, {255, 255, 255});
  start(b);
  s->do_frame(0.0);

  const std::vector<std::string> d = draws();
  ASSERT_EQ(d.size(), 2u);  // the solid cube, then one batch of the three quads
  const zf_test::recorded_draw& last = dx.device.draws.back();
  ASSERT_EQ(last.count, 18);
  // Each quad lies at one depth: rhw falls from triangle to triangle.
  for (int t = 1; t < 6; ++t) EXPECT_GE(last.vertices[3 * (t - 1)].rhw, last.vertices[3 * t].rhw);
  EXPECT_NEAR(1 / last.vertices[0].rhw, 50, 1e-3);
  EXPECT_NEAR(1 / last.vertices[17].rhw, 90, 1e-3);
  // Blending was switched on for them, and the alpha is the material's.
  EXPECT_EQ(last.render_state[D3DRENDERSTATE_ALPHABLENDENABLE], 1u);
  EXPECT_EQ(last.vertices[0].diffuse >> 24, 100u);
}

TEST_F(frame_case, the_window_maps_onto_the_frames_and_alpha_tracks_animate) {
  scene_builder b(s.get(), "window", SCENE_Z3D, 301);
  camera* c = b.add_camera("cam", {}, {0, 0, 1}, 60);
  b.camera_key(c, 0, {0, 0, 0}, {0, 0, 1});
  b.camera_key(c, 300, {30, 0, 0}, {30, 0, 1});
  material* fading = b.add_material({.name = "fading", .transparency = 1});
  material* fixed = b.add_material({.name = "fixed", .transparency = 1});
  floattrack tracks[2];
  // Loaded as degrees, so that they hold 0 .. 200 once prepared (radians).
  tracks[0].add_key(0, 0);
  tracks[0].add_key(300, 200.5f * 180 / 3.14159265f);
  tracks[1].add_key(0, 50 * 180 / 3.14159265f);  // one key: not animated
  floattrack* list[] = {&tracks[0], &tracks[1]};
  s->material_alpha_tracks = list;
  s->set_window(0.2, 0.6);
  start(b);

  s->do_frame(0.2);
  EXPECT_EQ(s->current_camera->position.x, 0);
  EXPECT_EQ(fading->transparency, 0);
  s->do_frame(0.6);
  EXPECT_EQ(s->current_camera->position.x, 30);
  EXPECT_EQ(fading->transparency, 200);  // truncated
  EXPECT_EQ(fixed->transparency, 1);
}

// Keys that interpolate to NaN (a damaged scene file) leave the material's transparency as it
// was instead of converting NaN to an integer.
TEST_F(frame_case, an_alpha_track_of_broken_keys_leaves_the_transparency) {
  scene_builder b(s.get(), "broken", SCENE_Z3D, 101);
  camera* c = b.add_camera("cam", {}, {0, 0, 1}, 60);
  b.camera_key(c, 0, {0, 0, 0}, {0, 0, 1});
  material* m = b.add_material({.name = "fading", .transparency = 70});
  floattrack track;
  track.add_key(0, std::numeric_limits<float>::quiet_NaN());
  track.add_key(100, 10);
  floattrack* list[] = {&track};
  s->material_alpha_tracks = list;
  start(b);

  for (double pos : {0.0, 0.5}) {
    s->do_frame(pos);
    EXPECT_EQ(m->transparency, 70) << pos;
  }
}

// The pipeline's screen vertices against a double-precision look-at and perspective written
// from the textbook: eye frame (right = up x forward, up = forward x right), then x / z and y / z
// scaled by max(half width, half height) / tan(fov), y down.
TEST_F(frame_case, screen_positions_match_an_independent_projection) {
  scene_builder b(s.get(), "geometry", SCENE_Z3D, 101);
  ZF_Object3D* ball = b.add_sphere("ball", nullptr, {10, -5, 30}, 12, 24, 16);
  camera* c = b.add_camera("cam", {}, {}, 64);
  b.camera_key(c, 0, {-40, 25, -60}, {0, 0, 20});
  b.camera_key(c, 100, {50, -10, -40}, {10, 5, 30});
  b.add_omni("omni", {0, 80, 0}, {255, 255, 255});
  start(b);

  for (double pos : {0.0, 0.37, 1.0}) {
    s->do_frame(pos);
    const camera* cam = s->current_camera;
    const double ex = cam->position.x, ey = cam->position.y, ez = cam->position.z;
    double f[3] = {cam->target.x - ex, cam->target.y - ey, cam->target.z - ez};
    const double fl = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    for (double& v : f) v /= fl;
    double r[3] = {f[2], 0, -f[0]};  // (0, 1, 0) x f
    const double rl = std::sqrt(r[0] * r[0] + r[2] * r[2]);
    for (double& v : r) v /= rl;
    const double u[3] = {f[1] * r[2] - f[2] * r[1], f[2] * r[0] - f[0] * r[2],
                         f[0] * r[1] - f[1] * r[0]};
    const double fov = 64.0 / 2 * 3.14159265358979 / 180;
    const double m = 320 / std::tan(fov);

    int checked = 0;
    for (int i = 0; i < ball->num_vertex; ++i) {
      const vertex& w = ball->vertex_list[i];
      if (w.stamp != per_frame.frame_stamp) continue;  // not transformed this frame
      const double p[3] = {ball->position_list[i].x + 10.0 - ex,
                           ball->position_list[i].y - 5.0 - ey,
                           ball->position_list[i].z + 30.0 - ez};
      const double x = p[0] * r[0] + p[1] * r[1] + p[2] * r[2];
      const double y = p[0] * u[0] + p[1] * u[1] + p[2] * u[2];
      const double z = p[0] * f[0] + p[1] * f[1] + p[2] * f[2];
      ASSERT_GT(z, cam->near);
      EXPECT_NEAR(w.screen->x, 320 + x / z * m, 1.0 / 16) << pos << " vertex " << i;
      EXPECT_NEAR(w.screen->y, 240 - y / z * 0.95 * m, 1.0 / 16) << pos << " vertex " << i;
      EXPECT_NEAR(w.screen->rhw, 1 / z, 1e-6);
      EXPECT_NEAR(w.screen->z, (z - cam->near) / (cam->far - cam->near), 1e-6);
      ++checked;
    }
    EXPECT_GT(checked, ball->num_vertex / 3) << pos;  // the front half at least
  }
}

}  // namespace
