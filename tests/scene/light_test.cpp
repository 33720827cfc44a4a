/*
 * Tests light and spotlight preparation and the per-frame update. Prepare puts the two radii in
 * order and raises them to at least 1e-9, halves cone angles into radians, and fixes the colour
 * keys. A single key at frame 0 becomes a static value. Prepare also builds a flare as two
 * textured triangles over four vertices. light_update evaluates the tracks and, given a prepared
 * camera, projects the flare. It appends the two triangles to per_frame's transparent list only
 * while the quad reaches the screen between the near and far planes.
 */
#include "scene/light.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "image/image.h"
#include "objects/pipeline.h"
#include "render/batch.h"
#include "scene/camera.h"
#include "scene_fixture.h"

namespace {

constexpr float PI = 3.14159265358979f;

TEST(light_prepare, orders_the_radii_and_keeps_them_positive) {
  const struct {
    float near_in, far_in, near_out, far_out;
  } cases[] = {{500, 100, 100, 500}, {10, 20, 10, 20}, {0, 0, 1e-9f, 1e-9f}, {-3, 4, 1e-9f, 4}};
  for (const auto& c : cases) {
    light l;
    l.near_radius = c.near_in;
    l.far_radius = c.far_in;
    light_prepare(&l);
    EXPECT_FLOAT_EQ(l.near_radius, c.near_out) << c.near_in << " " << c.far_in;
    EXPECT_FLOAT_EQ(l.far_radius, c.far_out);
    EXPECT_FLOAT_EQ(l.inv_near_radius, 1 / c.near_out);
    EXPECT_FLOAT_EQ(l.inv_far_radius, 1 / c.far_out);
  }
  spotlight s;
  s.near_radius = 30;
  // A far radius of 0 is raised to 1e-9 and then ordered below 30.
  s.far_radius = 0;
  s.falloff = 60;
  s.hotspot = 40;
  spotlight_prepare(&s);
  EXPECT_FLOAT_EQ(s.near_radius, 1e-9f);
  EXPECT_FLOAT_EQ(s.far_radius, 30);
  // Falloff 60 and hotspot 40 are full angles in degrees, held as half angles in radians: PI / 6
  // and PI / 9.
  EXPECT_NEAR(s.falloff, PI / 6, 1e-6);
  EXPECT_NEAR(s.cos_falloff, std::cos(PI / 6), 1e-6);
  EXPECT_NEAR(s.hotspot, PI / 9, 1e-6);
}

TEST(light_prepare, colour_keys_get_their_green_and_blue_back_scaled_to_255) {
  light l;
  l.colour_track.add_key(0, {0.2f, 0.6f, 0.4f});  // as a reader leaves it: y and z exchanged
  light_prepare(&l);
  EXPECT_EQ(l.colour_track.key_count, 0);  // a single key at frame 0 is the fixed colour
  // Swapping back gives (0.2, 0.4, 0.6), and times 255 that is 51, 102 and 153.
  EXPECT_FLOAT_EQ(l.colour.x, 51);
  EXPECT_FLOAT_EQ(l.colour.y, 102);
  EXPECT_FLOAT_EQ(l.colour.z, 153);

  light keyed;
  keyed.colour_track.add_key(0, {0, 0, 0});
  keyed.colour_track.add_key(10, {2, 2, 2});  // beyond full: clamped when evaluated
  keyed.pos_track.add_key(0, {1, 2, 3});
  light_prepare(&keyed);
  EXPECT_EQ(keyed.pos_track.key_count, 0);
  EXPECT_EQ(keyed.position.z, 3);
  camera cam;
  // At frame 10 the colour evaluates to 2 * 255 per channel, which is clamped to 255.
  light_update(&keyed, 10, &cam);
  EXPECT_EQ(keyed.colour.x, 255);
  EXPECT_EQ(keyed.colour.y, 255);
}

TEST(light_prepare, a_flare_is_an_additive_textured_quad) {
  image flare;
  flare.create_blank(64, 32, "flare.jpg");
  light l;
  l.flare_image = &flare;
  light_prepare(&l);
  EXPECT_EQ(l.flare_width, 64);
  EXPECT_EQ(l.flare_height, 32);
  EXPECT_EQ(l.flare_material.texture, &flare);
  EXPECT_EQ(l.flare_material.flags, MAT_TEXTURE);
  EXPECT_EQ(l.flare_material.transparency, 255);  // ADD, rewritten by select_batchers
  EXPECT_EQ(l.flare_material.add_triangle, &add_texture);
  // The two triangles share the diagonal from corner 0 to corner 3.
  const int corners[2][3] = {{0, 1, 3}, {3, 2, 0}};
  for (int t = 0; t < 2; ++t)
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(l.flare_tria[t].v[k], &l.flare_vertex[corners[t][k]]);
      EXPECT_EQ(l.flare_tria[t].uv[k], &l.flare_uv[corners[t][k]]);
      EXPECT_EQ(l.flare_tria[t].material, &l.flare_material);
    }
  // The texture coordinates stop at 0.99 rather than 1.
  EXPECT_EQ(l.flare_uv[3].u, 0.99f);
  EXPECT_EQ(l.flare_uv[2].u, 0.0f);
  EXPECT_EQ(l.flare_uv[2].v, 0.99f);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(l.flare_vertex[i].screen, &l.flare_screen[i]);
}

// A camera at the origin looking along +z on a 640 x 480 screen, and a flare of 64 x 64.
struct flare_case : ::testing::Test {
  fatal_guard guard;
  screen_size screen{640, 480};
  camera cam;
  image picture;
  light l;
  // Eight null slots, so that any write past the allowed end is visible.
  std::vector<tria*> list = std::vector<tria*>(8, nullptr);

  flare_case() {
    cam.fov = 0.6f;
    cam.tan_fov = std::tan(0.6f);
    cam.target = {0, 0, 1};
    camera_prepare(&cam, &screen.ib);
    camera_update(&cam, 0);
    picture.create_blank(64, 64, "flare.jpg");
    l.flare_image = &picture;
    light_prepare(&l);
    // light_update reads the far plane and the transparent list bounds from the shared per_frame
    // state.
    per_frame.far_z = cam.far;
    per_frame.transparent_pos = list.data();
    per_frame.transparent_end = list.data() + list.size();
  }
  // Places the light at camera depth z where its flare centre lands on (sx, sy).
  void place(float sx, float sy, float z) {
    // This inverts sx = 320 + x / z * proj_scale_x and sy = 240 - y / z * proj_scale_y.
    l.position = {(sx - 320) * z / cam.proj_scale_x, (240 - sy) * z / cam.proj_scale_y, z};
  }
  // The number of triangles the update appended to the list.
  long handed_over() const { return per_frame.transparent_pos - list.data(); }
};

TEST_F(flare_case, drawn_while_any_part_of_the_quad_is_on_screen) {
  // At z = 100 the half size is 160 x 64 / 99 / 2 = 51.7 pixels.
  const struct {
    float sx, sy, z;
    bool drawn;
  } cases[] = {
      {320, 240, 100, true},   {-40, 240, 100, true},   {-60, 240, 100, false},
      {680, 240, 100, true},   {700, 240, 100, false},  {320, -40, 100, true},
      {320, -60, 100, false},  {320, 520, 100, true},   {320, 540, 100, false},
      {320, 240, 2.0f, false},                           // on the near plane
      {320, 240, 2.01f, true}, {320, 240, 2000, false},  // on the far plane
      {320, 240, -50, false},                            // behind the camera
  };
  // At sx = -40 the right edge lies at 11.7, still on screen. At -60 it lies at -8.3, so nothing
  // is handed over.
  for (const auto& c : cases) {
    // Each case starts the list empty again.
    per_frame.transparent_pos = list.data();
    place(c.sx, c.sy, c.z);
    light_update(&l, 0, &cam);
    EXPECT_EQ(handed_over(), c.drawn ? 2 : 0) << c.sx << ", " << c.sy << " at " << c.z;
  }
}

TEST_F(flare_case, the_quad_is_centred_on_the_light_and_shrinks_with_distance) {
  place(300, 200, 100);
  light_update(&l, 0, &cam);
  ASSERT_EQ(handed_over(), 2);
  EXPECT_EQ(list[0], &l.flare_tria[0]);
  EXPECT_EQ(list[1], &l.flare_tria[1]);
  // This is the half size of 51.7 pixels from the previous test.
  const float hw = 160.0f * 64 / 99 * 0.5f;
  // With y down, corner 0 is the top left, 1 the top right, 2 the bottom left and 3 the bottom
  // right.
  EXPECT_NEAR(l.flare_screen[0].x, 300 - hw, 1e-3);
  EXPECT_NEAR(l.flare_screen[0].y, 200 - hw, 1e-3);
  EXPECT_NEAR(l.flare_screen[3].x, 300 + hw, 1e-3);
  EXPECT_NEAR(l.flare_screen[3].y, 200 + hw, 1e-3);
  EXPECT_NEAR(l.flare_screen[1].x, 300 + hw, 1e-3);
  EXPECT_NEAR(l.flare_screen[2].y, 200 + hw, 1e-3);
  for (const screen_vertex& s : l.flare_screen) {
    // Every corner takes z as depth / far and rhw as 1 / depth.
    EXPECT_FLOAT_EQ(s.z, 100 / cam.far);
    EXPECT_FLOAT_EQ(s.rhw, 1 / 100.0f);
  }
  EXPECT_EQ(l.flare_tria[0].depth, 100);
  // view_position holds the projected screen x, which is 300.
  EXPECT_NEAR(l.view_position.x, 300, 1e-3);
}

TEST_F(flare_case, a_full_transparent_list_is_fatal_not_overrun) {
  // There is room for only one triangle but a flare needs two. The update must end in a fatal
  // error and leave slot 1 untouched.
  per_frame.transparent_end = list.data() + 1;
  place(320, 240, 100);
  EXPECT_NE(fatal_message([&] { light_update(&l, 0, &cam); }), "");
  EXPECT_EQ(list[1], nullptr);
}

}  // namespace
