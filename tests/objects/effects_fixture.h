// A camera at the origin looking along +z, the frame globals and a transparent list: what the
// particle, patch and modifier tests paint against.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "core/fatal_error.h"
#include "math3d/fast_sqrt.h"
#include "math3d/matrix.h"
#include "objects/pipeline.h"
#include "objects/view.h"

namespace zf_test {

struct effects_view {
  camera cam;
  std::vector<tria*> transparent = std::vector<tria*>(4096);

  effects_view() {
    set_fatal_handler(throwing_fatal_handler);
    build_sqrt_table();
    cam.near = 1.0f;
    cam.far = 1000.0f;
    cam.fov = 0.5f;
    cam.tan_fov = 0.54630249f;
    matrix4_identity(&cam.rotation);
    matrix4_identity(&cam.view);
    cam.half_width = 160.0f;
    cam.half_height = 120.0f;
    cam.proj_scale_x = 160.0f / cam.tan_fov;
    cam.proj_scale_y = 0.95f * cam.proj_scale_x;
    next_frame();
  }

  // A new frame: stamp advanced, lists rewound.
  void next_frame() {
    per_frame.frame_stamp += 4;
    per_frame.center_x = cam.half_width;
    per_frame.center_y = cam.half_height;
    per_frame.near_z = cam.near;
    per_frame.far_z = cam.far;
    per_frame.inv_near_z = 1.0f / cam.near;
    per_frame.depth_scale = 1.0f / (cam.far - cam.near);
    per_frame.transparent_pos = transparent.data();
    per_frame.transparent_end = transparent.data() + transparent.size();
  }

  int transparent_count() const {
    return static_cast<int>(per_frame.transparent_pos - transparent.data());
  }
};

// A material with a draw list of `capacity` entries.
struct listed_material {
  material m;
  std::vector<tria*> list;

  explicit listed_material(int flags, int capacity = 4096) : list(capacity) {
    m.flags = flags;
    m.draw_list = list.data();
    m.draw_count = capacity;
    rewind();
  }
  void rewind() { m.draw_list_pos = m.draw_list; }
  int count() const { return static_cast<int>(m.draw_list_pos - m.draw_list); }
};

}  // namespace zf_test
