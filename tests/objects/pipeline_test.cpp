// The per-frame pipeline: lighting, culling, projection, the near-plane mark and the hand-over.
#include <cmath>
#include <string>

#include "object_fixture.h"

namespace {

using pipeline = objects_test;

constexpr int W = 640;
constexpr int H = 480;

// Swaps corners 1 and 2 of triangle i when its normal does not point along dir.
void face_towards(ZF_Object3D* o, int i, const vector3& dir) {
  // The normal is recomputed from the current corner order, so swapping corners 1 and 2, along
  // with their texture coordinates, flips it.
  tria* t = &o->tria_list[i];
  tria_normal(t);
  if (vector3_dot(&t->normal, &dir) < 0.0f) {
    std::swap(t->v[1], t->v[2]);
    std::swap(t->uv[1], t->uv[2]);
  }
}

// Each channel starts at 5 and gains colour x cosine x falloff. At distance 20 the falloff is 1
// inside the near radius, 10 / 20 = 0.5 between the radii, 0.25 beyond the far radius, and nothing
// reaches a vertex from behind. Green's colour is half of red's, so it gains half as much; blue
// gains nothing.
TEST_F(pipeline, light_falls_off_as_one_over_distance_then_its_square) {
  struct row {
    const char* what;
    vector3 to_light;  // from the vertex, object space; |(12, 0, 16)| = 20, cosine 0.8
    float near_radius, far_radius;
    float red;
  };
  const row rows[] = {
      {"inside near radius", {12, 0, 16}, 100, 200, 5 + 0.8f * 200},
      {"between the radii", {12, 0, 16}, 10, 100, 5 + 0.8f * 0.5f * 200},
      {"at 2 x far radius, radii 10", {12, 0, 16}, 10, 10, 5 + 0.8f * 0.5f * 0.5f * 200},
      {"behind the surface", {12, 0, -16}, 100, 200, 5},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    vector3 pos{1, 2, 3}, normal{0, 0, 1};
    screen_vertex s{};
    vertex w;
    w.pos = &pos;
    w.normal = &normal;
    w.screen = &s;
    light l = make_light({}, {200, 100, 0}, r.near_radius, r.far_radius);
    // local_position is the light in the vertex's own space: the vertex plus the row's offset.
    vector3_add(&pos, &r.to_light, &l.local_position);
    shade_vertex(&w, &l, 1);
    EXPECT_NEAR(s.r, r.red, 1e-3f);
    EXPECT_NEAR(s.g, 5 + (r.red - 5) * 0.5f, 1e-3f);
    EXPECT_EQ(s.b, 5.0f);
  }
}

// With no light, each channel is 5. Light 0, at distance 10 inside its radii and at cosine 1, adds
// 100 red and 250 green; light 1 adds 1/16 of its colour, 6.25 red. Green would reach 5 + 250 +
// 15.6, so it stops at 255.
TEST_F(pipeline, lights_add_up_from_5_and_stop_at_255) {
  vector3 pos{0, 0, 0}, normal{0, 1, 0};
  screen_vertex s{};
  vertex w;
  w.pos = &pos;
  w.normal = &normal;
  w.screen = &s;
  shade_vertex(&w, nullptr, 0);
  EXPECT_TRUE(s.r == 5.0f && s.g == 5.0f && s.b == 5.0f);

  light l[2] = {make_light({}, {100, 250, 0}, 1000, 1000), make_light({}, {100, 250, 0}, 1, 1)};
  l[0].local_position = {0, 10, 0};
  l[1].local_position = {0, 4, 0};  // beyond both radii: 1/4 x 1/4
  shade_vertex(&w, l, 2);
  EXPECT_FLOAT_EQ(s.r, 5 + 100 + 100.0f / 16);
  EXPECT_EQ(s.g, 255.0f);
  EXPECT_EQ(s.b, 5.0f);
}

// The box is turned a quarter about +y, scaled by 2 and placed at (5, 0, 0). The light at world
// (5, 0, 40) is 40 along +z from the box, which becomes 20 after unscaling and lands on object -x;
// the eye, 40 along -z, lands on object +x.
TEST_F(pipeline, lights_and_eye_are_moved_into_the_scaled_object_space) {
  ZF_Object3D* o = build_box("box", {1, 1, 1}, true, nullptr);
  o->rot_track.add_key(0, 0, 1, 0, static_cast<float>(M_PI / 2));
  o->scale_track.add_key(0, {2, 2, 2});
  o->position = {5, 0, 0};
  ASSERT_EQ(o->init(), 0);
  o->update_matrix(0);
  camera cam = make_camera({5, 0, -40}, {5, 0, 0}, 0.5f, W, H);
  light l = make_light({5, 0, 40}, {255, 255, 255}, 10, 10);
  object_view ov;
  begin_object_view(o, &cam, &l, 1, &ov);
  // Turning +x towards -z about y: world +z comes from object -x.
  EXPECT_NEAR(l.local_position.x, -20.0f, 1e-4f);
  EXPECT_NEAR(l.local_position.z, 0.0f, 1e-4f);
  EXPECT_NEAR(ov.eye_obj.x, 20.0f, 1e-4f);
  EXPECT_EQ(ov.max_scale, 2.0f);
  EXPECT_EQ(ov.inv_scale.y, 0.5f);
  // An object normal along +z faces world +x: the right edge of the environment map.
  vector3 pos, view, normal{0, 0, 1};
  screen_vertex s{};
  vertex w;
  w.pos = &pos;
  w.view = &view;
  w.normal = &normal;
  w.screen = &s;
  envmap_vertex(&ov, &w);
  EXPECT_NEAR(s.env_u, 1.0f, 1e-6f);
  EXPECT_NEAR(s.env_v, 0.5f, 1e-6f);
}

// The camera looks along +z from x = eye_x. From x = 0 the triangle is edge-on and from x = 1 it
// is seen from behind, so both are dropped unless the material is double-faced; from x = -1 its
// front is seen and it is drawn.
TEST_F(pipeline, single_sided_triangles_seen_edge_on_are_dropped) {
  struct row {
    float eye_x;
    int doubleface;
    bool drawn;
  };
  // The triangle lies in the plane x = 0 with its normal along -x.
  const row rows[] = {{0, 0, false}, {0, 1, true}, {-1, 0, true}, {1, 0, false}, {1, 1, true}};
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.eye_x << " " << r.doubleface);
    material* m = add_material(MAT_TEXTURE, 4, r.doubleface);
    ZF_Object3D* o = build_triangle("t", {0, -1, 0}, {0, 1, 0}, {0, 0, 1}, m);
    ASSERT_EQ(o->init(), 0);
    ASSERT_EQ(o->tria_list[0].normal.x, -1.0f);
    camera cam = make_camera({r.eye_x, 0, -10}, {r.eye_x, 0, 0}, 0.5f, W, H);
    begin_frame(cam, W, H);
    o->paint(0, &cam, nullptr);
    EXPECT_EQ(drawn(m).size(), r.drawn ? 1u : 0u);
  }
}

// Shared vertices 0 and 1 must be lit for the lit triangle even though the plain triangle comes
// first in the list, and a stamp equal to frame_stamp shows that they were handled this frame.
TEST_F(pipeline, a_vertex_shared_by_a_lit_and_a_plain_triangle_is_shaded_once_per_frame) {
  material* lit = add_material(MAT_RGB);
  material* plain = add_material(MAT_TEXTURE);
  // Plain triangle facing -z; lit triangle folded away from the camera on the left. Vertices 0
  // and 1 are shared.
  ZF_Object3D* o = make_mesh("fold", 4, 2, 0);
  vector3_set(&o->position_list[0], 0, -1, 0);
  vector3_set(&o->position_list[1], 0, 1, 0);
  vector3_set(&o->position_list[2], 1, 0, 0);
  vector3_set(&o->position_list[3], -1, 0, 1);
  set_tria(o, 0, 0, 1, 2, plain);  // plain first: the lit group is still walked first
  set_tria(o, 1, 0, 1, 3, lit);
  face_towards(o, 0, {0, 0, -1});
  face_towards(o, 1, {-1, 0, -1});
  // num_lights 1 makes init put triangle 1 into the lit group.
  o->num_lights = 1;
  ASSERT_EQ(o->init(), 0);
  ASSERT_EQ(o->num_tria_lit, 1);
  light l = make_light({0, 0, -20}, {200, 200, 200}, 1000, 1000);

  camera front = make_camera({0, 0, -10}, {0, 0, 0}, 0.5f, W, H);
  begin_frame(front, W, H);
  o->paint(0, &front, &l);
  ASSERT_EQ(drawn(lit).size(), 1u);
  ASSERT_EQ(drawn(plain).size(), 1u);
  const screen_vertex shared = o->screen_list[0];
  EXPECT_GT(shared.r, 100.0f);  // lit, not left at its initial 0
  EXPECT_EQ(o->vertex_list[0].stamp, per_frame.frame_stamp);

  // From the right the lit triangle faces away: the plain one re-projects the shared vertex and
  // its colour stays last frame's, though the light changed.
  camera right = make_camera({30, 0, -10}, {0, 0, 0}, 0.5f, W, H);
  // The light is black on frame 1: had the shared vertex been shaded again, its red would drop to
  // 5, so an unchanged red shows that only projection ran.
  l.colour = {0, 0, 0};
  begin_frame(right, W, H);
  o->paint(1, &right, &l);
  EXPECT_EQ(drawn(lit).size(), 0u);
  ASSERT_EQ(drawn(plain).size(), 1u);
  EXPECT_EQ(o->vertex_list[0].stamp, per_frame.frame_stamp);
  EXPECT_NE(o->screen_list[0].x, shared.x);
  EXPECT_EQ(o->screen_list[0].r, shared.r);
}

// Near plane 2, far plane 100. Vertex 0 at exactly z 2 and vertex 2 at z 1 get the stamp's low bit
// and keep the -7 screen values. Vertex 1 at 2.0001 is projected: x = W / 2 + proj_scale_x /
// 2.0001, z = (2.0001 - 2) / (100 - 2) and rhw = 1 / 2.0001.
TEST_F(pipeline, a_vertex_on_the_near_plane_is_marked_and_keeps_its_screen_values) {
  camera cam = make_camera({0, 0, 0}, {0, 0, 1}, 0.5f, W, H, 2.0f, 100.0f);
  begin_frame(cam, W, H);
  ZF_Object3D* o = build_triangle("t", {0, 0, 2}, {1, 0, 2.0001f}, {0, 1, 1}, nullptr);
  o->update_matrix(0);
  object_view ov;
  begin_object_view(o, &cam, nullptr, 0, &ov);
  for (int i = 0; i < 3; ++i) {
    // -7 marks fields that project_vertex has not written, and the stamp is set to the frame's
    // value first so that an added low bit can be seen.
    o->screen_list[i] = {-7, -7, -7, -7, 0, 0, 0, 0, 0, 0, 0};
    o->vertex_list[i].stamp = per_frame.frame_stamp;
    project_vertex(&ov, &o->vertex_list[i]);
  }
  EXPECT_EQ(o->view_list[0].z, 2.0f);
  EXPECT_EQ(o->vertex_list[0].stamp, per_frame.frame_stamp | 1);  // on the plane
  EXPECT_EQ(o->screen_list[0].x, -7.0f);
  EXPECT_EQ(o->vertex_list[1].stamp, per_frame.frame_stamp);  // just in front
  EXPECT_FLOAT_EQ(o->screen_list[1].x, W / 2 + cam.proj_scale_x / 2.0001f);
  EXPECT_NEAR(o->screen_list[1].z, 0.0001f / 98.0f, 1e-7f);
  EXPECT_FLOAT_EQ(o->screen_list[1].rhw, 1 / 2.0001f);
  EXPECT_EQ(o->vertex_list[2].stamp, per_frame.frame_stamp | 1);  // behind
  EXPECT_EQ(o->screen_list[2].y, -7.0f);
}

// A stamp of frame_stamp | 1 marks a corner behind the near plane. With 0 to 2 such corners the
// triangle reaches its material's draw list or the transparent list; only with all three is it
// dropped.
TEST_F(pipeline, hand_over_drops_only_triangles_with_every_corner_behind_the_near_plane) {
  material* opaque = add_material(MAT_TEXTURE);
  material* clear = add_material(MAT_TEXTURE | MAT_TRANSPARENT, 0);
  camera cam = make_camera({0, 0, 0}, {0, 0, 1}, 0.5f, W, H);
  for (material* m : {opaque, clear}) {
    for (int behind = 0; behind <= 3; ++behind) {
      SCOPED_TRACE(testing::Message() << behind << " corners behind");
      begin_frame(cam, W, H);
      ZF_Object3D* o = build_triangle("t", {0, 0, 5}, {1, 0, 5}, {0, 1, 5}, m);
      for (int k = 0; k < 3; ++k) o->vertex_list[k].stamp = per_frame.frame_stamp | (k < behind);
      hand_over(&o->tria_list[0]);
      const size_t expected = behind < 3 ? 1u : 0u;
      EXPECT_EQ(drawn(opaque).size(), m == opaque ? expected : 0u);
      EXPECT_EQ(transparent().size(), m == clear ? expected : 0u);
    }
  }
}

// Both the material's draw list and the transparent list hold one triangle here, so a second
// hand_over is fatal with a message naming the list and the material. hand_over_transparent is
// also refused once the transparent list is full, and the count stays at 1.
TEST_F(pipeline, full_lists_are_fatal_instead_of_written_past) {
  camera cam = make_camera({0, 0, 0}, {0, 0, 1}, 0.5f, W, H);
  material* opaque = add_material(MAT_TEXTURE, 1);
  opaque->name = const_cast<char*>("stone");
  material* clear = add_material(MAT_TRANSPARENT, 0);
  clear->name = const_cast<char*>("glass");
  ZF_Object3D* a = build_triangle("a", {0, 0, 5}, {1, 0, 5}, {0, 1, 5}, opaque);
  ZF_Object3D* b = build_triangle("b", {0, 0, 5}, {1, 0, 5}, {0, 1, 5}, clear);
  begin_frame(cam, W, H, 1);
  hand_over(&a->tria_list[0]);
  try {
    hand_over(&a->tria_list[0]);
    ADD_FAILURE() << "no fatal error";
  } catch (const fatal_exception& e) {
    EXPECT_STREQ(e.what(), "hand_over: the draw list of material stone is full");
  }
  hand_over(&b->tria_list[0]);
  try {
    hand_over(&b->tria_list[0]);
    ADD_FAILURE() << "no fatal error";
  } catch (const fatal_exception& e) {
    EXPECT_STREQ(e.what(), "hand_over: the transparent list of material glass is full");
  }
  EXPECT_THROW(hand_over_transparent(&a->tria_list[0]), fatal_exception);
  EXPECT_EQ(transparent().size(), 1u);
  // A material that got no list (a non-zero transparency at set-up) is refused the same way.
  material* listless = add_material(MAT_TEXTURE, 0);
  listless->draw_list = listless->draw_list_pos = nullptr;
  ZF_Object3D* c = build_triangle("c", {0, 0, 5}, {1, 0, 5}, {0, 1, 5}, listless);
  EXPECT_THROW(hand_over(&c->tria_list[0]), fatal_exception);
}

// The ball at z -15 is behind a camera at the origin looking along +z, so paint updates position
// from the keys but draws nothing and stamps no vertex.
TEST_F(pipeline, an_object_outside_the_view_updates_its_matrices_and_nothing_else) {
  material* m = add_material(MAT_RGB);
  ZF_Object3D* o = build_uv_sphere("ball", 1, 8, 6, m);
  o->pos_track.add_key(0, {0, 0, -5});
  o->pos_track.add_key(10, {0, 0, -15});
  ASSERT_EQ(o->init(), 0);
  camera cam = make_camera({0, 0, 0}, {0, 0, 1}, 0.5f, W, H);
  begin_frame(cam, W, H);
  o->paint(10, &cam, nullptr);
  EXPECT_FLOAT_EQ(o->position.z, -15.0f);
  EXPECT_TRUE(drawn(m).empty());
  for (int i = 0; i < o->num_vertex; ++i) ASSERT_EQ(o->vertex_list[i].stamp, 0);
  // Just behind the near plane with its radius reaching across it: drawn.
  o->pos_track.keys[1].value = {0, 0, 2.5f};
  o->pos_track.prepare();
  begin_frame(cam, W, H);
  o->paint(10, &cam, nullptr);
  EXPECT_FALSE(drawn(m).empty());
}

// Textbook look-at and perspective in double precision, independent of the pipeline's matrices.
struct reference_view {
  double eye[3], right[3], up[3], forward[3];
  double focal_x, focal_y, cx, cy;

  // forward points from eye to target; right = (f.z, 0, -f.x) normalised is world up crossed with
  // forward, so the camera never rolls, and up = forward x right. The focal length is the larger
  // half-size over tan(half_fov), 320 / tan(0.6) for 640 x 480.
  reference_view(const vector3& e, const vector3& t, double half_fov, int w, int h) {
    const double f[3] = {t.x - e.x, t.y - e.y, t.z - e.z};
    const double lf = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    for (int i = 0; i < 3; ++i) forward[i] = f[i] / lf;
    eye[0] = e.x, eye[1] = e.y, eye[2] = e.z;
    // right = world up x forward, up = forward x right
    double r[3] = {forward[2], 0.0, -forward[0]};
    const double lr = std::sqrt(r[0] * r[0] + r[2] * r[2]);
    for (double& c : r) c /= lr;
    for (int i = 0; i < 3; ++i) right[i] = r[i];
    up[0] = forward[1] * right[2] - forward[2] * right[1];
    up[1] = forward[2] * right[0] - forward[0] * right[2];
    up[2] = forward[0] * right[1] - forward[1] * right[0];
    const double m = std::max(w / 2, h / 2);
    focal_x = m / std::tan(half_fov);
    focal_y = 0.95 * focal_x;
    cx = w * 0.5;
    cy = h * 0.5;
  }

  // Screen x, y and camera z of a world point.
  void project(const double p[3], double* sx, double* sy, double* z) const {
    const double d[3] = {p[0] - eye[0], p[1] - eye[1], p[2] - eye[2]};
    const double x = d[0] * right[0] + d[1] * right[1] + d[2] * right[2];
    const double y = d[0] * up[0] + d[1] * up[1] + d[2] * up[2];
    *z = d[0] * forward[0] + d[1] * forward[1] + d[2] * forward[2];
    *sx = cx + focal_x * x / *z;
    *sy = cy - focal_y * y / *z;
  }
};

// p rotated by angle about axis (right-handed), scaled by s, then moved by t.
void reference_place(double p[3], const double axis[3], double angle, double s, const double t[3]) {
  const double l = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  const double k[3] = {axis[0] / l, axis[1] / l, axis[2] / l};
  const double c = std::cos(angle), sn = std::sin(angle);
  const double kxp[3] = {k[1] * p[2] - k[2] * p[1], k[2] * p[0] - k[0] * p[2],
                         k[0] * p[1] - k[1] * p[0]};
  const double kp = k[0] * p[0] + k[1] * p[1] + k[2] * p[2];
  double r[3];
  // Rodrigues' formula for the unit axis k, followed by scale and translation: the rotate, scale,
  // move order that update_matrix is tested for.
  for (int i = 0; i < 3; ++i) r[i] = p[i] * c + kxp[i] * sn + k[i] * kp * (1 - c);
  for (int i = 0; i < 3; ++i) p[i] = r[i] * s + t[i];
}

// The child ball is rotated about (1, 2, 3), scaled by 1.5 and placed at (3, -2, 5) under a pivot
// turned 0.3 about y at (-4, 1, 2); the reference places each vertex by the child's transform and
// then by the pivot's. Only vertices stamped exactly frame_stamp are compared, which skips
// unprojected and near-plane ones. They must match to 1/16 pixel, with rhw = 1 / z and screen z =
// (z - 2) / (500 - 2).
TEST_F(pipeline, screen_positions_agree_with_a_textbook_look_at_and_perspective) {
  material* m = add_material(MAT_RGB | MAT_ENVMAP, 4096);
  const double parent_axis[3] = {0, 1, 0}, parent_angle = 0.3, parent_pos[3] = {-4, 1, 2};
  const double axis[3] = {1, 2, 3}, angle = 0.7, scale = 1.5, pos[3] = {3, -2, 5};
  ZF_Object3D* parent = make_mesh("pivot", 0, 0, 0);
  parent->pos_track.add_key(0, {-4, 1, 2});
  parent->rot_track.add_key(0, 0, 1, 0, 0.3f);
  parent->num_children = 1;
  ZF_Object3D* o = build_uv_sphere("ball", 4, 24, 16, m);
  o->parent = parent;
  o->pos_track.add_key(0, {3, -2, 5});
  o->rot_track.add_key(0, 1, 2, 3, 0.7f);
  o->scale_track.add_key(0, {1.5f, 1.5f, 1.5f});
  ASSERT_EQ(parent->init(), 0);
  ASSERT_EQ(o->init(), 0);

  const vector3 eye{-20, 14, -25}, target{0, 2, 6};
  const float half_fov = 0.6f;
  camera cam = make_camera(eye, target, half_fov, W, H, 2.0f, 500.0f);
  const reference_view ref(eye, target, half_fov, W, H);
  begin_frame(cam, W, H);
  // The pivot has no mesh; it is painted first so that its matrices are current for the child.
  parent->paint(0, &cam, nullptr);
  o->paint(0, &cam, nullptr);

  int compared = 0;
  for (int i = 0; i < o->num_vertex; ++i) {
    if (o->vertex_list[i].stamp != per_frame.frame_stamp) continue;  // not drawn this frame
    const vector3& q = o->position_list[i];
    double p[3] = {q.x, q.y, q.z};
    reference_place(p, axis, angle, scale, pos);
    reference_place(p, parent_axis, parent_angle, 1.0, parent_pos);
    double sx, sy, z;
    ref.project(p, &sx, &sy, &z);
    const screen_vertex& s = o->screen_list[i];
    ASSERT_NEAR(s.x, sx, 1.0 / 16) << i;
    ASSERT_NEAR(s.y, sy, 1.0 / 16) << i;
    ASSERT_NEAR(s.rhw, 1.0 / z, 1e-6) << i;
    ASSERT_NEAR(s.z, (z - 2.0) / 498.0, 1e-5) << i;
    ++compared;
  }
  // The front half of the sphere, at least.
  EXPECT_GT(compared, o->num_vertex / 3);
  EXPECT_FALSE(drawn(m).empty());
}

}  // namespace
