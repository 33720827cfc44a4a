// The one-time preparation of a loaded mesh: bounding sphere, triangle geometry and material
// order, vertex normals, mapping coordinates and the split into shading groups.
#include <cmath>
#include <functional>
#include <utility>

#include "core/fatal_error.h"
#include "objects/object3d.h"

namespace {

// A zero vector stays zero: degenerate triangles (common at the poles of real meshes) and
// vertices used by none must not carry NaN into lighting and culling.
void normalize_or_zero(vector3* v) {
  const float len = std::sqrt(vector3_dot(v, v));
  if (len > 0.0f) vector3_scale(v, 1.0f / len, v);
}

enum group_index { GROUP_PLAIN, GROUP_LIT_ENV, GROUP_LIT, GROUP_ENV };

group_index group_of(const tria& t) {
  const int32_t f = t.material ? t.material->flags : 0;
  const bool lit = (f & MAT_RGB) != 0;
  const bool env = (f & MAT_ENVMAP) != 0;
  if (lit && env) return GROUP_LIT_ENV;
  if (lit) return GROUP_LIT;
  if (env) return GROUP_ENV;
  return GROUP_PLAIN;
}

}  // namespace

void tria_normal(tria* t) {
  const vector3* p0 = t->v[0]->pos;
  const vector3* p1 = t->v[1]->pos;
  const vector3* p2 = t->v[2]->pos;
  vector3 a, b;
  vector3_sub(p0, p1, &a);
  vector3_sub(p2, p1, &b);
  vector3_cross(&a, &b, &t->normal);
  normalize_or_zero(&t->normal);
}

void tria_bounds(tria* t) {
  const vector3* p[3] = {t->v[0]->pos, t->v[1]->pos, t->v[2]->pos};
  vector3 m;
  vector3_add(p[0], p[1], &m);
  vector3_add(&m, p[2], &m);
  vector3_scale(&m, 0.33333334f, &m);
  t->center = m;
  float r = 0.0f;
  for (const vector3* q : p) {
    vector3 d;
    vector3_sub(q, &m, &d);
    const float len = vector3_length(&d);
    if (len > r) r = len;
  }
  t->radius = r;
}

void ZF_Object3D::compute_bounding_sphere() {
  vector3 sum;
  for (int32_t i = 0; i < num_vertex; ++i) vector3_add(&sum, &position_list[i], &sum);
  // Without vertices the centre stays at the origin (and the radius -1) instead of 0 x (1 / 0).
  if (num_vertex > 0) vector3_scale(&sum, 1.0f / static_cast<float>(num_vertex), &sum);
  center = sum;
  float r = -1.0f;
  for (int32_t i = 0; i < num_vertex; ++i) {
    vector3 d;
    vector3_sub(&position_list[i], &center, &d);
    const float len = vector3_length(&d);
    if (len > r) r = len;
  }
  radius = r;
}

int ZF_Object3D::prepare_triangles() {
  for (int32_t i = 0; i < num_tria; ++i) {
    tria* t = &tria_list[i];
    if (!t->v[0] || !t->v[1] || !t->v[2]) fatal_error(nullptr, "Lod error, NULL vertex reference");
    tria_normal(t);
    tria_bounds(t);
  }
  // Triangles grouped by material, later materials of the scene's array first. The exchange
  // sort fixes the order inside each material; a list that is already in order (one material,
  // or sorted before) is left as it is, which is what the sort would do.
  const std::less<const material*> before;
  bool ordered = true;
  for (int32_t i = 1; i < num_tria && ordered; ++i)
    ordered = !before(tria_list[i - 1].material, tria_list[i].material);
  if (ordered) return 0;
  for (int32_t i = 0; i + 1 < num_tria; ++i)
    for (int32_t j = i + 1; j < num_tria; ++j)
      if (before(tria_list[i].material, tria_list[j].material))
        std::swap(tria_list[i], tria_list[j]);
  return 0;
}

void ZF_Object3D::compute_vertex_normals() {
  // One pass over the triangles in order: every vertex receives the normals of its triangles in
  // the same order as a search of all triangles per vertex would add them.
  vector3* sum = new vector3[num_vertex > 0 ? num_vertex : 1];
  for (int32_t t = 0; t < num_tria; ++t) {
    const tria& tr = tria_list[t];
    for (int k = 0; k < 3; ++k) {
      const vertex* w = tr.v[k];
      if ((k >= 1 && w == tr.v[0]) || (k == 2 && w == tr.v[1])) continue;  // counted once
      const int j = find_vertex_index(w);
      if (vertex_list + j != w) continue;  // not one of this object's vertices
      vector3_add(&sum[j], &tr.normal, &sum[j]);
    }
  }
  for (int32_t j = 0; j < num_vertex; ++j) {
    vertex_list[j].stamp = 0;
    normalize_or_zero(&sum[j]);
    *vertex_list[j].normal = sum[j];
  }
  delete[] sum;
}

void ZF_Object3D::normalize_mapcoords() {
  if (!mapcoord_list) {
    mapcoord_list = new mapcoord[1];
    num_mapcoord = 1;
    for (int32_t i = 0; i < num_tria; ++i)
      for (int k = 0; k < 3; ++k) tria_list[i].uv[k] = &mapcoord_list[0];
    return;
  }
  float min_u = 1e10f;
  float min_v = 1e10f;
  for (int32_t i = 0; i < num_mapcoord; ++i) {
    if (mapcoord_list[i].u < min_u) min_u = mapcoord_list[i].u;
    if (mapcoord_list[i].v < min_v) min_v = mapcoord_list[i].v;
  }
  // Whole texture repeats only, so that no coordinate is negative.
  const float shift_u = min_u < 0.0f ? std::floor(min_u) : 0.0f;
  const float shift_v = min_v < 0.0f ? std::floor(min_v) : 0.0f;
  for (int32_t i = 0; i < num_mapcoord; ++i) {
    mapcoord_list[i].u -= shift_u;
    mapcoord_list[i].v -= shift_v;
  }
}

void ZF_Object3D::group_triangles() {
  int32_t count[4] = {};
  for (int32_t i = 0; i < num_tria; ++i) ++count[group_of(tria_list[i])];
  tria* list[4] = {};
  for (int g = GROUP_LIT_ENV; g <= GROUP_ENV; ++g)
    if (count[g] > 0) list[g] = new tria[count[g]];
  // The plain group keeps the old array, compacted in place in its order.
  int32_t fill[4] = {};
  for (int32_t i = 0; i < num_tria; ++i) {
    const group_index g = group_of(tria_list[i]);
    if (g == GROUP_PLAIN)
      tria_list[fill[g]++] = tria_list[i];
    else
      list[g][fill[g]++] = tria_list[i];
  }
  if (count[GROUP_PLAIN] == 0) tria_list = nullptr;
  num_tria = count[GROUP_PLAIN];
  tria_list_lit_env = list[GROUP_LIT_ENV];
  num_tria_lit_env = count[GROUP_LIT_ENV];
  tria_list_lit = list[GROUP_LIT];
  num_tria_lit = count[GROUP_LIT];
  tria_list_env = list[GROUP_ENV];
  num_tria_env = count[GROUP_ENV];
}
