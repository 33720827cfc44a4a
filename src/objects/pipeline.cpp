// The per-frame mesh pipeline: culling, vertex transform, lighting, environment mapping,
// projection and the hand-over of visible triangles to the draw lists.
#include "objects/pipeline.h"

#include <cmath>
#include <cstring>
#include <string>

#include "core/fatal_error.h"
#include "math3d/fast_sqrt.h"

// The one instance read by project_vertex, paint_group and hand_over; frame_stamp must grow
// between frames, or every vertex still stamped from the last frame would be skipped as already
// done.
frame_globals per_frame;

namespace {

// Largest absolute component, so that a radius times it still encloses the geometry after uneven
// scaling; e.g. scale (2, -3, 1) gives 3.
float largest_scale(const vector3& s) {
  float m = std::fabs(s.x);
  if (std::fabs(s.y) > m) m = std::fabs(s.y);
  if (std::fabs(s.z) > m) m = std::fabs(s.z);
  return m;
}

// Value of a point on the four side planes (P0, P1 use x and z; P2, P3 use y and z): all must
// exceed -r for a sphere of radius r to touch the view pyramid.
bool inside_side_planes(const vector3& c, float r, const camera* cam) {
  const vector3* p = cam->side_planes;
  return c.x * p[0].x + c.z * p[0].z > -r && c.x * p[1].x + c.z * p[1].z > -r &&
         c.y * p[2].y + c.z * p[2].z > -r && c.y * p[3].y + c.z * p[3].z > -r;
}

std::string material_label(const material* m) {
  // strnlen reads at most 100 characters of the name; a null material or null name gives
  // "(unnamed)".
  return m && m->name ? std::string(m->name, strnlen(m->name, 100)) : std::string("(unnamed)");
}

[[noreturn]] void list_full(const char* what, const material* m) {
  fatal_error(nullptr,
              std::string("hand_over: ") + what + " of material " + material_label(m) + " is full");
}

// One group of triangles: ENV and LIT say which vertex steps it needs.
template <bool ENV, bool LIT>
void paint_group(tria* list, int32_t count, const object_view& ov, const camera* cam,
                 const light* lights, int num_lights) {
  // Read once per group; a vertex shared by several triangles, or by several of the four groups
  // paint calls, is transformed only on its first use this frame.
  const int32_t stamp = per_frame.frame_stamp;
  for (int32_t i = 0; i < count; ++i) {
    tria* t = &list[i];
    // Back-face test in object space, measured from the triangle's centre: it survives only when
    // the eye lies more than 1e-6 in front of its plane; materials with doubleface 1 skip the
    // test.
    if (!(t->material && t->material->doubleface == 1)) {
      vector3 to_eye;
      vector3_sub(&ov.eye_obj, &t->center, &to_eye);
      if (vector3_dot(&t->normal, &to_eye) <= 1e-6f) continue;
    }
    vector3 tc;
    matrix4_transform_point(&ov.obj_to_cam, &t->center, &tc);
    // The stored radius is in object space, so it is widened by the largest scale; e.g. radius 2
    // with scale (1, 3, 1) tests a sphere of radius 6 around the camera-space centre.
    const float r = ov.max_scale * t->radius;
    if (!(r + tc.z > cam->near && tc.z - r < cam->far && inside_side_planes(tc, r, cam))) continue;
    t->depth = tc.z;
    for (vertex* w : t->v) {
      if (w->stamp >= stamp) continue;
      // The stamp is written before projecting so that the near-plane bit project_vertex may OR in
      // is kept; with frame_stamp 8 a vertex behind the near plane ends at 9, which still counts
      // as done.
      w->stamp = stamp;
      project_vertex(&ov, w);
      if (ENV) envmap_vertex(&ov, w);
      if (LIT) shade_vertex(w, lights, num_lights);
    }
    // hand_over can still drop the triangle when all three corners lie on or behind the near
    // plane.
    hand_over(t);
  }
}

}  // namespace

void begin_object_view(const ZF_Object3D* o, const camera* cam, light* lights, int num_lights,
                       object_view* ov) {
  ov->max_scale = largest_scale(o->scale);
  vector3_set(&ov->inv_scale, 1.0f / o->scale.x, 1.0f / o->scale.y, 1.0f / o->scale.z);
  vector3 d;
  // The camera's offset from the object is divided by scale and turned by inverse_rotation, giving
  // the object-space eye that paint_group's back-face test compares with triangle centres.
  vector3_sub(&cam->position, &o->position, &d);
  d.x *= ov->inv_scale.x;
  d.y *= ov->inv_scale.y;
  d.z *= ov->inv_scale.z;
  matrix4_rotate_vector(&o->inverse_rotation, &d, &ov->eye_obj);
  matrix4_multiply3(&cam->rotation, &o->world_rotation, &ov->normal_to_cam);
  matrix4_multiply(&cam->view, &o->world_matrix, &ov->obj_to_cam);
  // Scaling rows 0 and 1 lets project_vertex get x and y already multiplied by the projection
  // scales, leaving only the divide by z.
  ov->proj = ov->obj_to_cam;
  for (int c = 0; c < 4; ++c) {
    ov->proj.m[0][c] *= cam->proj_scale_x;
    ov->proj.m[1][c] *= cam->proj_scale_y;
  }
  // local_position is overwritten for each object, so it is only valid for the object whose view
  // was begun last.
  for (int k = 0; k < num_lights; ++k) {
    vector3 l;
    vector3_sub(&lights[k].position, &o->position, &l);
    l.x *= ov->inv_scale.x;
    l.y *= ov->inv_scale.y;
    l.z *= ov->inv_scale.z;
    matrix4_rotate_vector(&o->inverse_rotation, &l, &lights[k].local_position);
  }
}

int sphere_outside_view(const vector3* c, float r, const camera* cam) {
  if (r + c->z > cam->near && c->z - r < cam->far && inside_side_planes(*c, r, cam)) return 0;
  return 1;
}

void project_vertex(const object_view* ov, vertex* w) {
  vector3& v = *w->view;
  matrix4_transform_point(&ov->proj, w->pos, &v);
  if (v.z > per_frame.near_z) {
    const float iz = 1.0f / v.z;
    screen_vertex& s = *w->screen;
    // E.g. view (200, 100, 4) with centre (320, 240): iz = 0.25, so screen x = 370 and y = 215,
    // since screen y grows downwards.
    s.x = iz * v.x + per_frame.center_x;
    s.y = per_frame.center_y - iz * v.y;
    // Maps near_z..far_z to 0..1 when depth_scale is 1 / (far - near); e.g. near 1, far 1001, z
    // 501 gives 0.5.
    s.z = (v.z - per_frame.near_z) * per_frame.depth_scale;
    s.rhw = iz;
  } else {
    w->stamp |= 1;
  }
}

void shade_vertex(vertex* w, const light* lights, int num_lights) {
  float r = 5.0f, g = 5.0f, b = 5.0f;
  for (int k = 0; k < num_lights; ++k) {
    const light& l = lights[k];
    vector3 d;
    vector3_sub(&l.local_position, w->pos, &d);
    const float nl = vector3_dot(w->normal, &d);
    if (std::signbit(nl)) continue;  // -0 counts as facing away
    // q is 1 / distance and nl * q the cosine against the unit normal; both radius tests compare
    // inverse distances, so q < inv_near_radius means farther than near_radius.
    const float q = 1.0f / fast_sqrt(vector3_dot(&d, &d));
    float f = nl * q;
    // E.g. cosine 1, near_radius 10, far_radius 20 and distance 40: f = 1 x (10 / 40) x (20 / 40)
    // = 0.125.
    if (q < l.inv_near_radius) {
      f *= q * l.near_radius;                           // 1/d between the radii
      if (q < l.inv_far_radius) f *= q * l.far_radius;  // 1/d^2 beyond
    }
    r += f * l.colour.x;
    g += f * l.colour.y;
    b += f * l.colour.z;
  }
  screen_vertex& s = *w->screen;
  s.r = r > 255.0f ? 255.0f : r;
  s.g = g > 255.0f ? 255.0f : g;
  s.b = b > 255.0f ? 255.0f : b;
}

void envmap_vertex(const object_view* ov, vertex* w) {
  vector3 n;
  matrix4_transform_xy(&ov->normal_to_cam, w->normal, &n);
  // Maps the camera-space normal's x and y from -1..1 to 0..1; a normal with x = y = 0 lands on
  // (0.5, 0.5).
  w->screen->env_u = (n.x + 1.0f) * 0.5f;
  w->screen->env_v = (n.y + 1.0f) * 0.5f;
}

void hand_over(tria* t) {
  // The stamps share one frame_stamp (a multiple of 4); bit 0 of each marks a corner on or
  // behind the near plane, so the sum + 1 is a multiple of 4 exactly when all three are.
  const uint32_t s = static_cast<uint32_t>(t->v[0]->stamp) + static_cast<uint32_t>(t->v[1]->stamp) +
                     static_cast<uint32_t>(t->v[2]->stamp) + 1u;
  // E.g. frame_stamp 8 and stamps 9, 9, 9: 27 + 1 = 28 is dropped; 9, 9, 8 gives 27, whose low
  // bits are 3, so the triangle is kept.
  if ((s & 3u) == 0) return;
  material* m = t->material;
  if (!m) fatal_error(nullptr, "hand_over: a triangle without material");
  if (m->flags & MAT_TRANSPARENT) {
    if (!per_frame.transparent_pos || per_frame.transparent_pos >= per_frame.transparent_end)
      list_full("the transparent list", m);
    *per_frame.transparent_pos++ = t;
    return;
  }
  // The write is allowed only while draw_list_pos lies in [draw_list, draw_list + draw_count).
  if (!m->draw_list || !m->draw_list_pos || m->draw_list_pos < m->draw_list ||
      m->draw_list_pos >= m->draw_list + m->draw_count)
    list_full("the draw list", m);
  *m->draw_list_pos++ = t;
}

void hand_over_transparent(tria* t) {
  if (!per_frame.transparent_pos || per_frame.transparent_pos >= per_frame.transparent_end)
    list_full("the transparent list", t->material);
  *per_frame.transparent_pos++ = t;
}

void ZF_Object3D::paint(float frame, camera* cam, light* lights) {
  // Objects with modifiers take paint_osm's path entirely; update_matrix comes first on the other
  // paths, since the sprite and begin_object_view read the object's current transform.
  if (num_modifiers > 0) {
    paint_osm(frame, cam, lights);
    return;
  }
  update_matrix(frame);
  if (type == OBJ_DUMMY) {
    paint_sprite(cam);
    return;
  }
  if (num_vertex <= 0) return;  // nothing to draw, and no centre to test
  vector3 c;
  // The bounding centre goes through world space into camera space, and its radius is widened like
  // a triangle's in paint_group.
  matrix4_transform_point(&world_matrix, &center, &c);
  matrix4_transform_point(&cam->view, &c, &c);
  if (sphere_outside_view(&c, largest_scale(scale) * radius, cam)) return;
  object_view ov;
  begin_object_view(this, cam, lights, num_lights, &ov);
  // Since stamped vertices are not revisited, a vertex shared with a later group keeps only the
  // steps of the first group that reached it; the lit and environment groups run first.
  paint_group<true, true>(tria_list_lit_env, num_tria_lit_env, ov, cam, lights, num_lights);
  paint_group<false, true>(tria_list_lit, num_tria_lit, ov, cam, lights, num_lights);
  paint_group<true, false>(tria_list_env, num_tria_env, ov, cam, lights, num_lights);
  paint_group<false, false>(tria_list, num_tria, ov, cam, lights, num_lights);
}
