// From file to screen: for the real 3DS files with a camera, lib3ds's raw points and camera record
// projected by a textbook look-at and perspective (double precision) against the screen vertices
// our reader and the scene's set-up and first frame produce.
#include <gtest/gtest.h>
#include <lib3ds/camera.h>
#include <lib3ds/file.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>

#include <cmath>
#include <string>

#include "fixture_3ds.h"
#include "image/imagebuffer.h"
#include "objects/pipeline.h"
#include "scene/camera.h"
#include "scene/light.h"
#include "scene/scene.h"

using namespace fixture3ds;

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr double kPi = 3.14159265358979323846;

struct dvec {
  double x, y, z;
};
dvec sub(dvec a, dvec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(dvec a, dvec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
dvec cross(dvec a, dvec b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
dvec unit(dvec a) {
  const double l = std::sqrt(dot(a, a));
  return {a.x / l, a.y / l, a.z / l};
}
// A file point (Z up) in the player's Y-up axes.
dvec y_up(const float* p) { return {p[0], p[2], p[1]}; }

// Field of view in degrees for a lens in millimetres: the lenses of the classic table, else the
// 15 mm lens's 160 degree-millimetres.
double lens_degrees(double lens) {
  const double table[][2] = {{15, 115}, {20, 94.285713}, {24, 84},  {28, 76.363640}, {35, 63},
                             {50, 46},  {85, 28},        {135, 18}, {200, 12}};
  for (const auto& row : table)
    if (static_cast<float>(row[0]) == static_cast<float>(lens)) return row[1];
  return 15.0 / lens * 160.0;
}

// A camera at eye looking at target with y up, banked by roll (radians; a positive roll turns
// the picture clockwise, as the player's cameras do); x to the right, y up, z into the screen.
// The screen's larger half size over the tangent of half the field of view scales x, 0.95 of it
// scales y.
struct textbook_camera {
  dvec eye, right, up, forward;
  double scale_x, scale_y;

  textbook_camera(dvec e, dvec target, double roll, double lens) : eye(e) {
    forward = unit(sub(target, eye));
    const dvec level_right = unit(cross({0, 1, 0}, forward));
    const dvec level_up = cross(forward, level_right);
    const double c = std::cos(roll), s = std::sin(roll);
    right = {c * level_right.x - s * level_up.x, c * level_right.y - s * level_up.y,
             c * level_right.z - s * level_up.z};
    up = {s * level_right.x + c * level_up.x, s * level_right.y + c * level_up.y,
          s * level_right.z + c * level_up.z};
    const double half_angle = lens_degrees(lens) * kPi / 360.0;
    scale_x = std::max(kWidth / 2, kHeight / 2) / std::tan(half_angle);
    scale_y = 0.95 * scale_x;
  }
  // False behind the camera.
  bool project(dvec p, double* sx, double* sy) const {
    const dvec d = sub(p, eye);
    const double z = dot(d, forward);
    if (z <= 0) return false;
    *sx = kWidth / 2 + dot(d, right) * scale_x / z;
    *sy = kHeight / 2 - dot(d, up) * scale_y / z;
    return true;
  }
};

// The scene's frame 0 up to the objects' hand-over, without a device.
void paint_frame_zero(scene* s) {
  per_frame.transparent_pos = s->transparent_list;
  per_frame.transparent_end = s->transparent_list + s->transparent_capacity;
  for (int i = 0; i < s->material_count + 2; ++i)
    s->materials[i].draw_list_pos = s->materials[i].draw_list;
  per_frame.center_x = kWidth * 0.5f;
  per_frame.center_y = kHeight * 0.5f;
  s->select_camera(0.0f);
  camera_update(s->current_camera, 0.0f);
  for (int i = 0; i < s->light_count; ++i) light_update(&s->lights[i], 0.0f, s->current_camera);
  per_frame.frame_stamp += 4;
  for (int j = 0; j < s->object_count; ++j)
    s->objects[j]->paint(0.0f, s->current_camera, s->lights);
}

TEST(Screen3DS, RealFilesProjectWhereATextbookCameraPutsLib3dsPoints) {
  const char* files[] = {"assimp/CameraRollAnim.3ds", "assimp/CameraRollAnimWithChildObject.3ds",
                         "assimp/TargetCameraAnim.3ds"};
  imagebuffer screen;
  screen.width = kWidth;
  screen.height = kHeight;
  screen.pixel_count = kWidth * kHeight;
  for (const char* name : files) {
    const std::string path = std::string(ZF_TESTDATA_DIR) + "/3ds/" + name;
    Lib3dsFile* ref = lib3ds_file_load(path.c_str());
    ASSERT_NE(ref, nullptr) << path;
    ASSERT_NE(ref->cameras, nullptr) << path;
    const Lib3dsCamera* c = ref->cameras;
    // The camera at frame 0 as lib3ds's keyframer evaluates it (degrees for the roll).
    lib3ds_file_eval(ref, 0.0f);
    const Lib3dsNode* cam_node = lib3ds_file_node_by_name(ref, c->name, LIB3DS_CAMERA_NODE);
    const Lib3dsNode* target_node = lib3ds_file_node_by_name(ref, c->name, LIB3DS_TARGET_NODE);
    ASSERT_NE(cam_node, nullptr) << path;
    ASSERT_NE(target_node, nullptr) << path;

    scene_ptr s = new_scene();
    ASSERT_EQ(try_load_3ds(s.get(), path), "") << path;
    {
      throwing_fatal guard;
      add_default_materials(s.get());
      s->format = SCENE_3DS;
      s->set_imagebuffer(&screen);
      s->init();
      ASSERT_TRUE(s->ready()) << path;
      paint_frame_zero(s.get());
    }
    // lib3ds keeps 2400 / lens as its field of view.
    const textbook_camera book(y_up(cam_node->data.camera.pos), y_up(target_node->data.target.pos),
                               cam_node->data.camera.roll * kPi / 180.0, 2400.0 / c->fov);
    int compared = 0;
    double worst = 0;
    for (const Lib3dsMesh* m = ref->meshes; m; m = m->next) {
      const ZF_Object3D* o = find_object(s.get(), m->name);
      ASSERT_NE(o, nullptr) << m->name;
      // A mesh whose keyframer parent is a camera: only objects are linked as parents, so such a
      // mesh is placed by its own keys alone and lies elsewhere than the editor's pose.
      if (o->parent_id != -1 && !o->parent) continue;
      for (unsigned i = 0; i < m->points; ++i) {
        const vertex& v = o->vertex_list[i];
        if (v.stamp != per_frame.frame_stamp) continue;  // not on a drawn triangle this frame
        double x, y;
        ASSERT_TRUE(book.project(y_up(m->pointL[i].pos), &x, &y)) << m->name << " point " << i;
        const double err = std::max(std::fabs(v.screen->x - x), std::fabs(v.screen->y - y));
        worst = std::max(worst, err);
        EXPECT_LE(err, 0.25) << path << " " << m->name << " point " << i << ": ours ("
                             << v.screen->x << ", " << v.screen->y << "), textbook (" << x << ", "
                             << y << ")";
        ++compared;
      }
    }
    EXPECT_GE(compared, 4) << path;  // the corners of the faces turned towards the camera
    std::printf("%s: %d points, worst %.4f px\n", name, compared, worst);
    lib3ds_file_free(ref);
  }
}

}  // namespace
