#include "scene/viewing_defaults.h"

#include <algorithm>
#include <cmath>

#include "math3d/matrix.h"
#include "objects/object3d.h"
#include "scene/scene.h"

namespace {

constexpr int ADDED_CAMERA = 1;
constexpr int ADDED_LIGHT = 2;
constexpr float default_half_fov = 0.5235988f;  // 30 degrees: a 60-degree view

char camera_name[] = "default camera";
char light_name[] = "default light";

// The world-space sphere around every mesh at frame 0; radius 0 when there is no mesh.
void scene_bounds(scene* s, vector3* center, float* radius) {
  // Twice over the list, so that parents later in the array are current for their children.
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i < s->object_count; ++i) s->objects[i]->update_matrix(0.0f);
  vector3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
  bool any = false;
  for (int i = 0; i < s->object_count; ++i) {
    const ZF_Object3D* o = s->objects[i];
    if (o->type != OBJ_MESH || o->num_vertex <= 0 || !(o->radius >= 0.0f)) continue;
    vector3 c;
    matrix4_transform_point(&o->world_matrix, &o->center, &c);
    const float k = std::max({std::fabs(o->scale.x), std::fabs(o->scale.y), std::fabs(o->scale.z)});
    const float r = o->radius * k;
    if (!std::isfinite(c.x + c.y + c.z + r)) continue;
    lo = {std::min(lo.x, c.x - r), std::min(lo.y, c.y - r), std::min(lo.z, c.z - r)};
    hi = {std::max(hi.x, c.x + r), std::max(hi.y, c.y + r), std::max(hi.z, c.z + r)};
    any = true;
  }
  if (!any) {
    *center = {};
    *radius = 0.0f;
    return;
  }
  *center = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
  vector3 half{hi.x - center->x, hi.y - center->y, hi.z - center->z};
  *radius = vector3_length(&half);
}

}  // namespace

int add_viewing_defaults(scene* s) {
  int added = 0;
  if (s->camera_count == 0) {
    camera* c = s->add_camera();
    c->name = camera_name;
    c->fov = default_half_fov;
    c->tan_fov = std::tan(default_half_fov);
    added |= ADDED_CAMERA;
  }
  if (s->light_count == 0 && s->spotlight_count == 0) {
    light* l = s->add_light();
    l->name = light_name;
    l->colour = {255.0f, 255.0f, 255.0f};
    added |= ADDED_LIGHT;
  }
  return added;
}

void place_viewing_defaults(scene* s, int added) {
  if (!added) return;
  vector3 center;
  float radius = 0.0f;
  scene_bounds(s, &center, &radius);
  if (!(radius > 0.0f)) radius = 100.0f;
  // Far enough for the sphere to fit the narrower (vertical) view, a little above it.
  const float distance = radius / std::sin(default_half_fov * 0.95f) * 1.1f;
  const vector3 eye{center.x, center.y + distance * 0.25f, center.z - distance};
  if (added & ADDED_CAMERA) {
    camera* c = &s->cameras[s->camera_count - 1];
    c->position = eye;
    c->target = center;
    c->near = std::max(distance - 2.0f * radius, distance * 0.01f);
    c->far = distance + 3.0f * radius;
  }
  if (added & ADDED_LIGHT) {
    // Above the viewer's shoulder, close enough for full light everywhere on the model.
    light* l = &s->lights[s->light_count - 1];
    l->position = {eye.x + radius, eye.y + radius, eye.z};
  }
}
