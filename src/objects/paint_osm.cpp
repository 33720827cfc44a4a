// Painting of objects deformed by modifiers: every vertex is deformed from its undeformed
// position every frame, the environment-mapped triangles get normals of the deformed surface,
// and the plain and environment-mapped groups are projected and handed over. The lit groups are
// not drawn on this path, and nothing is culled.
#include "math3d/fast_sqrt.h"
#include "math3d/matrix.h"
#include "objects/object3d.h"
#include "objects/pipeline.h"
#include "objects/view.h"

namespace {

// view_list holds the deformed object-space position on entry; turned into projected camera
// space in place, then screen values as for any vertex.
void project_deformed(const object_view* ov, vertex* w) {
  matrix4_transform_point(&ov->proj, w->view, w->view);
  const vector3& v = *w->view;
  if (v.z > per_frame.near_z) {
    const float iz = 1.0f / v.z;
    w->screen->x = iz * v.x + per_frame.center_x;
    w->screen->y = per_frame.center_y - iz * v.y;
    w->screen->z = (v.z - per_frame.near_z) * per_frame.depth_scale;
    w->screen->rhw = iz;
  } else {
    w->stamp |= 1;
  }
}

}  // namespace

void ZF_Object3D::paint_osm(float frame, camera* cam, light* lights) {
  update_matrix(frame);
  object_view ov;
  begin_object_view(this, cam, lights, 0, &ov);

  for (uint32_t k = 0; k < num_modifiers; ++k) modifiers[k]->update(frame);

  for (int j = 0; j < num_vertex; ++j) {
    vector3 p = position_list[j];
    for (uint32_t k = 0; k < num_modifiers; ++k) modifiers[k]->deform(&p, &p);
    view_list[j] = p;
    vertex_list[j].stamp = 0;
    normal_list[j] = vector3{};
  }

  // Unnormalised face normals: each face weighs in with its area.
  for (int i = 0; i < num_tria_env; ++i) {
    tria& t = tria_list_env[i];
    vector3 e0, e1, n;
    vector3_sub(t.v[0]->view, t.v[1]->view, &e0);
    vector3_sub(t.v[2]->view, t.v[1]->view, &e1);
    vector3_cross(&e0, &e1, &n);
    t.normal = n;
    for (vertex* w : t.v) vector3_add(w->normal, &n, w->normal);
  }
  for (int j = 0; j < num_vertex; ++j) fast_normalize(&normal_list[j]);

  const int stamp = per_frame.frame_stamp;
  auto draw = [&](tria* list, int count, bool env) {
    for (int i = 0; i < count; ++i) {
      tria* t = list + i;
      for (vertex* w : t->v) {
        if (w->stamp >= stamp) continue;
        w->stamp = stamp;
        project_deformed(&ov, w);
        if (env) envmap_vertex(&ov, w);
      }
      // Sort key for transparent or z-sorted materials: the corners' mean camera-space z.
      t->depth = (t->v[0]->view->z + t->v[1]->view->z + t->v[2]->view->z) * (1.0f / 3.0f);
      hand_over(t);
    }
  };
  draw(tria_list_env, num_tria_env, true);
  draw(tria_list, num_tria, false);
}
