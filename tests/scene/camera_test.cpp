/*
 * Tests the camera's lens-to-field-of-view conversion and its set-up and per-frame update.
 * camera_prepare must run first, on a screen. camera_update then evaluates the tracks at a frame
 * and fills the rotation, view matrix, projection scales and side planes. Prepare folds a single
 * key at frame 0 into a static value, and turns field-of-view keys from full degrees into half
 * angles in radians. It refuses, as a fatal error naming the camera, a field of view that cannot
 * project.
 */
#include "scene/camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "scene_fixture.h"

namespace {

constexpr float PI = 3.14159265358979f;

// Lenses off the table follow 15 / lens * 160 degrees, so 100 gives 24 and 10 gives 240. A table
// lens such as 15 gives 115 rather than the formula's 160.
TEST(lens_to_fov, table_lenses_and_the_formula_for_others) {
  const struct {
    float lens, degrees;
  } cases[] = {{15, 115}, {20, 94.285713f}, {28, 76.363640f},
               {50, 46},  {135, 18},        {200, 12},
               {100, 24}, {10, 240},        {49.9f, 15 / 49.9f * 160}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(lens_to_fov(c.lens), c.degrees) << c.lens;
}

struct camera_case : ::testing::Test {
  fatal_guard guard;
  screen_size screen{641, 481};  // odd sizes: the halves are integer halves
  camera cam;

  // An ASSERT inside a helper leaves only the helper, so when prepare fails the update is skipped
  // and the test still runs its own checks.
  void prepare_and_update(float frame) {
    ASSERT_EQ(camera_prepare(&cam, &screen.ib), 0);
    camera_update(&cam, frame);
  }
  void expect_rotation(const float (&rows)[3][3]) {
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(cam.rotation[r][c], rows[r][c], 1e-6) << r << c;
  }
};

TEST_F(camera_case, looking_along_z_is_the_identity) {
  // With no fov track the test sets fov, in radians, and tan_fov itself. The expected projection
  // scales below are built from these same values.
  cam.fov = 30 * PI / 180;
  cam.tan_fov = std::tan(cam.fov);
  cam.position = {1, 2, 3};
  cam.target = {1, 2, 50};
  prepare_and_update(0);
  expect_rotation({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  // The view moves the eye to the origin.
  vector3 p{1, 2, 13}, v;
  // The point is 10 ahead of the eye at (1, 2, 3) along z, so the view maps it to (0, 0, 10).
  matrix4_transform_point(&cam.view, &p, &v);
  EXPECT_NEAR(v.x, 0, 1e-5);
  EXPECT_NEAR(v.y, 0, 1e-5);
  EXPECT_NEAR(v.z, 10, 1e-5);
  EXPECT_EQ(cam.half_width, 320);
  EXPECT_EQ(cam.half_height, 240);
  EXPECT_FLOAT_EQ(cam.proj_scale_x, 320 / cam.tan_fov);
  // Both scales are built on the half width: x is 320 / tan_fov and y is 0.95 of that, not a value
  // from the half height.
  EXPECT_FLOAT_EQ(cam.proj_scale_y, 0.95f * 320 / cam.tan_fov);
}

TEST_F(camera_case, looking_along_x_turns_right_to_minus_z) {
  cam.fov = 0.5f;
  cam.tan_fov = std::tan(0.5f);
  cam.target = {10, 0, 0};
  prepare_and_update(0);
  // Facing +x, row 2 holds the viewing direction (1, 0, 0) and row 0 becomes -z.
  expect_rotation({{0, 0, -1}, {0, 1, 0}, {1, 0, 0}});
}

TEST_F(camera_case, roll_and_pitch_keep_the_viewing_direction_in_row_2) {
  cam.fov = 0.5f;
  cam.tan_fov = std::tan(0.5f);
  cam.position = {3, -4, 2};
  cam.target = {-5, 7, 11};
  cam.roll = 0.7f;
  prepare_and_update(0);
  // Target minus position, (-5 - 3, 7 + 4, 11 - 2). The roll of 0.7 must leave row 2 on this
  // direction.
  vector3 d{-8, 11, 9};
  vector3_normalize(&d);
  EXPECT_NEAR(cam.rotation[2][0], d.x, 1e-6);
  EXPECT_NEAR(cam.rotation[2][1], d.y, 1e-6);
  EXPECT_NEAR(cam.rotation[2][2], d.z, 1e-6);
  // Still a rotation: orthonormal rows.
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) {
      float dot = 0;
      // The dot product of rows a and b must be 1 on the diagonal and 0 elsewhere.
      for (int k = 0; k < 3; ++k) dot += cam.rotation[a][k] * cam.rotation[b][k];
      EXPECT_NEAR(dot, a == b ? 1 : 0, 1e-5);
    }
}

TEST_F(camera_case, single_keys_at_frame_0_become_static_values_and_others_stay_tracks) {
  cam.pos_track.add_key(0, {5, 6, 7});
  cam.target_track.add_key(10, {0, 0, 100});
  cam.fov_track.add_key(0, 60);  // full angle, degrees
  prepare_and_update(3);
  // The frame-0 position key is folded into position and its track emptied. The target key at
  // frame 10 is not at frame 0, so it stays a track.
  EXPECT_EQ(cam.pos_track.key_count, 0);
  EXPECT_EQ(cam.position.x, 5);
  EXPECT_EQ(cam.fov_track.key_count, 0);
  // The key is a full 60 degrees, which is held as the half angle of 30 degrees, PI / 6.
  EXPECT_NEAR(cam.fov, PI / 6, 1e-6);
  EXPECT_NEAR(cam.tan_fov, std::tan(PI / 6), 1e-6);
  // The side planes are built from the half angle: plane 0 has x = cos 30°, and plane 3 has y =
  // -cos 30° and z = sin 30°.
  EXPECT_NEAR(cam.side_planes[0].x, std::cos(PI / 6), 1e-6);
  EXPECT_NEAR(cam.side_planes[3].y, -std::cos(PI / 6), 1e-6);
  EXPECT_NEAR(cam.side_planes[3].z, std::sin(PI / 6), 1e-6);
  EXPECT_EQ(cam.target_track.key_count, 1);
  EXPECT_EQ(cam.target.z, 100);  // evaluated at frame 3: before the only key, its value
  // Only the target track still has keys, so its one key at frame 10 sets last_frame.
  EXPECT_EQ(cam.last_frame, 10);
}

TEST_F(camera_case, last_frame_is_the_latest_last_key_or_minus_1) {
  cam.fov = 0.5f;
  cam.tan_fov = std::tan(0.5f);
  ASSERT_EQ(camera_prepare(&cam, &screen.ib), 0);
  // With no tracks at all, last_frame stays -1.
  EXPECT_EQ(cam.last_frame, -1);

  camera animated;
  animated.fov = 0.5f;
  animated.tan_fov = std::tan(0.5f);
  animated.pos_track.add_key(0, {0, 0, 0});
  animated.pos_track.add_key(40, {0, 0, 1});
  animated.roll_track.add_key(0, 0);
  animated.roll_track.add_key(70, 10);
  ASSERT_EQ(camera_prepare(&animated, &screen.ib), 0);
  // The position track ends at 40 and the roll track at 70, and the later one, 70, wins.
  EXPECT_EQ(animated.last_frame, 70);
}

TEST_F(camera_case, an_animated_fov_holds_half_angles_in_radians) {
  cam.fov_track.add_key(0, 40);
  cam.fov_track.add_key(100, 80);
  prepare_and_update(100);
  // At frame 100 the key is a full 80 degrees, which becomes the half angle of 40 degrees.
  EXPECT_NEAR(cam.fov, 40 * PI / 180, 1e-6);
  EXPECT_NEAR(cam.tan_fov, std::tan(40 * PI / 180), 1e-6);
  // The tolerance is looser here because the scale is about 381, not near 1.
  EXPECT_NEAR(cam.proj_scale_x, 320 / std::tan(40 * PI / 180), 1e-3);
  EXPECT_NEAR(cam.side_planes[0].x, std::cos(40 * PI / 180), 1e-6);
}

TEST_F(camera_case, a_field_of_view_that_cannot_project_is_refused_naming_the_camera) {
  char name[] = "Camera01";
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (float fov : {0.0f, nan}) {
    camera c;
    c.name = name;
    c.fov = fov;
    c.tan_fov = std::tan(std::fabs(fov));
    // The third argument is context text that the fatal message must carry, together with the
    // camera name in quotes.
    const std::string m = fatal_message([&] { camera_prepare(&c, &screen.ib, "scene scena1"); });
    EXPECT_NE(m.find("scene scena1"), std::string::npos) << m;
    EXPECT_NE(m.find("\"Camera01\""), std::string::npos) << m;
  }
  camera keyed;
  keyed.name = name;
  keyed.fov_track.add_key(0, 50);
  keyed.fov_track.add_key(20, 0);  // a key of 0 degrees
  EXPECT_NE(fatal_message([&] { camera_prepare(&keyed, &screen.ib); }).find("Camera01"),
            std::string::npos);
}

TEST_F(camera_case, an_interpolated_fov_without_projection_keeps_the_last_good_one) {
  cam.target = {0, 0, 1};
  cam.fov_track.add_key(0, 20);
  cam.fov_track.add_key(100, -20);
  prepare_and_update(0);
  // This is the tangent at frame 0, from the 20 degree key.
  const float good = cam.tan_fov;
  ASSERT_GT(good, 0);
  float mid = 1;
  cam.fov_track.get_value(50, &mid);
  ASSERT_EQ(mid, 0.0f);  // the spline passes a zero angle half-way
  camera_update(&cam, 50);
  // At frame 50 the angle is zero, so tan_fov keeps the frame-0 value and the scales do not become
  // infinite.
  EXPECT_EQ(cam.tan_fov, good);
  EXPECT_TRUE(std::isfinite(cam.proj_scale_x));
  EXPECT_TRUE(std::isfinite(cam.proj_scale_y));
}

}  // namespace
