// Shared pieces of the object tests: a throwing fatal handler, cameras built by hand, materials
// with draw lists, and the frame globals set as the scene player sets them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

#include "core/fatal_error.h"
#include "objects/mesh_builder.h"
#include "objects/object3d.h"
#include "objects/pipeline.h"
#include "objects/view.h"

// A camera record at eye looking at target, filled the way the scene's camera update fills it:
// yaw/pitch/roll rotation rows, view = rotation x translation(-eye), side planes from the half
// field of view, projection scales from the screen size.
inline camera make_camera(const vector3& eye, const vector3& target, float half_fov, int width,
                          int height, float near_z = 2.0f, float far_z = 2000.0f,
                          float roll = 0.0f) {
  camera c;
  c.position = eye;
  c.target = target;
  c.near = near_z;
  c.far = far_z;
  c.roll = roll;
  c.fov = half_fov;
  c.tan_fov = std::tan(std::fabs(half_fov));
  const float cf = std::cos(half_fov), sf = std::sin(half_fov);
  c.side_planes[0] = {cf, 0, sf};
  c.side_planes[1] = {-cf, 0, sf};
  c.side_planes[2] = {0, cf, sf};
  c.side_planes[3] = {0, -cf, sf};
  c.half_width = static_cast<float>(width / 2);
  c.half_height = static_cast<float>(height / 2);
  const float m = c.half_width > c.half_height ? c.half_width : c.half_height;
  c.proj_scale_x = m / c.tan_fov;
  c.proj_scale_y = 0.95f * m / c.tan_fov;
  vector3 d;
  vector3_sub(&target, &eye, &d);
  const float len = vector3_length(&d);
  const float yaw = -std::atan2(d.x, d.z), pitch = std::asin(d.y / len), r = -roll;
  const float sy = std::sin(yaw), cy = std::cos(yaw), sp = std::sin(pitch), cp = std::cos(pitch);
  const float sr = std::sin(r), cr = std::cos(r);
  c.rotation = matrix4{};
  c.rotation[0][0] = sr * sp * sy + cr * cy;
  c.rotation[0][1] = sr * cp;
  c.rotation[0][2] = cr * sy - sr * sp * cy;
  c.rotation[1][0] = cr * sp * sy - sr * cy;
  c.rotation[1][1] = cr * cp;
  c.rotation[1][2] = -cr * sp * cy - sr * sy;
  c.rotation[2][0] = -cp * sy;
  c.rotation[2][1] = sp;
  c.rotation[2][2] = cp * cy;
  matrix4 t;
  vector3 minus_eye;
  vector3_negate(&eye, &minus_eye);
  matrix4_translation(&t, &minus_eye);
  matrix4_multiply(&c.rotation, &t, &c.view);
  return c;
}

// A light at `position` with the given colour and radii, prepared as the scene prepares it.
inline light make_light(const vector3& position, const vector3& colour, float near_radius,
                        float far_radius) {
  light l;
  l.position = position;
  l.colour = colour;
  l.near_radius = near_radius;
  l.far_radius = far_radius;
  l.inv_near_radius = 1.0f / near_radius;
  l.inv_far_radius = 1.0f / far_radius;
  return l;
}

class objects_test : public ::testing::Test {
 protected:
  objects_test() : previous_(set_fatal_handler(throwing_fatal_handler)) {}
  ~objects_test() override { set_fatal_handler(previous_); }

  // A material owned by the fixture with a draw list of `capacity` entries.
  material* add_material(int32_t flags, int capacity = 64, int doubleface = 0) {
    material& m = materials_.emplace_back();
    m.flags = flags;
    m.doubleface = doubleface;
    lists_.emplace_back(static_cast<size_t>(capacity), nullptr);
    m.draw_list = lists_.back().data();
    m.draw_list_pos = m.draw_list;
    m.draw_count = capacity;
    return &m;
  }

  // Frame globals for cam and a transparent list of `transparent` entries; the next frame stamp.
  void begin_frame(const camera& cam, int width, int height, int transparent = 64) {
    transparent_.assign(static_cast<size_t>(transparent), nullptr);
    per_frame.frame_stamp += 4;
    per_frame.center_x = static_cast<float>(width) * 0.5f;
    per_frame.center_y = static_cast<float>(height) * 0.5f;
    per_frame.near_z = cam.near;
    per_frame.far_z = cam.far;
    per_frame.inv_near_z = 1.0f / cam.near;
    per_frame.depth_scale = 1.0f / (cam.far - cam.near);
    per_frame.transparent_pos = transparent_.data();
    per_frame.transparent_end = transparent_.data() + transparent_.size();
    for (material& m : materials_) m.draw_list_pos = m.draw_list;
  }

  static std::vector<tria*> drawn(const material* m) {
    return std::vector<tria*>(m->draw_list, m->draw_list_pos);
  }
  std::vector<tria*> transparent() const {
    return std::vector<tria*>(const_cast<tria**>(transparent_.data()), per_frame.transparent_pos);
  }

  std::deque<material> materials_;  // stable addresses
  std::deque<std::vector<tria*>> lists_;
  std::vector<tria*> transparent_;

 private:
  fatal_handler previous_;
};
