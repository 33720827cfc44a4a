// Omni lights with their flares, and spotlights.
#include "scene/light.h"

#include <cmath>

#include "image/image.h"
#include "objects/pipeline.h"
#include "render/batch.h"

namespace {

constexpr float PI = 3.14159265358979f;
constexpr float MIN_RADIUS = 1e-9f;

// near <= far, both at least MIN_RADIUS (also when a value is not a number).
void order_radii(float* near_radius, float* far_radius, float* inv_near, float* inv_far) {
  if (*near_radius > *far_radius) {
    const float t = *near_radius;
    *near_radius = *far_radius;
    *far_radius = t;
  }
  if (!(*near_radius >= MIN_RADIUS)) *near_radius = MIN_RADIUS;
  if (!(*far_radius >= MIN_RADIUS)) *far_radius = MIN_RADIUS;
  *inv_near = 1.0f / *near_radius;
  *inv_far = 1.0f / *far_radius;
}

// The readers exchanged y and z of every vector key; colours are r, g, b and get them back,
// scaled from 0..1 to 0..255.
void colour_keys_to_rgb(vectrack* t) {
  if (!t->keys) return;
  for (int32_t i = 0; i < t->key_count; ++i) {
    vector3& v = t->keys[i].value;
    vector3_set(&v, v.x * 255.0f, v.z * 255.0f, v.y * 255.0f);
  }
}

// A track holding one key at frame 0 becomes a fixed value.
void fold_static(vectrack* t, vector3* value) {
  if (t->key_count == 1 && t->keys && t->keys[0].frame == 0) {
    *value = t->keys[0].value;
    t->key_count = 0;
  }
}

float clamp_colour(float c) { return c < 0.0f ? 0.0f : (c > 255.0f ? 255.0f : c); }

}  // namespace

void light_prepare(light* l) {
  order_radii(&l->near_radius, &l->far_radius, &l->inv_near_radius, &l->inv_far_radius);
  colour_keys_to_rgb(&l->colour_track);
  l->colour_track.prepare();
  l->pos_track.prepare();
  fold_static(&l->pos_track, &l->position);
  fold_static(&l->colour_track, &l->colour);

  if (!l->flare_image) return;
  l->flare_width = static_cast<float>(l->flare_image->width);
  l->flare_height = static_cast<float>(l->flare_image->height);
  // Corners: 0 top left, 1 top right, 2 bottom left, 3 bottom right. 0.99 keeps the bilinear
  // fetch off the opposite edge of the wrapped texture.
  const float uv[4][2] = {{0.0f, 0.0f}, {0.99f, 0.0f}, {0.0f, 0.99f}, {0.99f, 0.99f}};
  for (int i = 0; i < 4; ++i) {
    l->flare_uv[i].u = uv[i][0];
    l->flare_uv[i].v = uv[i][1];
    l->flare_vertex[i].stamp = 0;
    l->flare_vertex[i].screen = &l->flare_screen[i];
  }
  material& m = l->flare_material;
  m.transparency = ADD;
  m.flags = MAT_TEXTURE;
  m.texture_index = 0;
  m.texture = l->flare_image;
  select_batchers(&m);

  const int corners[2][3] = {{0, 1, 3}, {3, 2, 0}};
  for (int t = 0; t < 2; ++t) {
    tria& f = l->flare_tria[t];
    f.material = &m;
    for (int k = 0; k < 3; ++k) {
      f.v[k] = &l->flare_vertex[corners[t][k]];
      f.uv[k] = &l->flare_uv[corners[t][k]];
    }
  }
}

void light_update(light* l, float frame, const camera* cam) {
  if (l->pos_track.key_count > 0) l->pos_track.get_value(frame, &l->position);
  if (l->colour_track.key_count > 0) l->colour_track.get_value(frame, &l->colour);
  l->colour.x = clamp_colour(l->colour.x);
  l->colour.y = clamp_colour(l->colour.y);
  l->colour.z = clamp_colour(l->colour.z);

  matrix4_transform_point(&cam->view, &l->position, &l->view_position);

  if (!l->flare_image) return;
  const float z = l->view_position.z;
  if (!(z > cam->near && z < cam->far)) return;

  const float iz = 1.0f / z;
  const float cx = iz * l->view_position.x * cam->proj_scale_x + cam->half_width;
  const float cy = cam->half_height - iz * l->view_position.y * cam->proj_scale_y;
  l->view_position.x = cx;
  l->view_position.y = cy;

  // Constant size factor, shrinking with the distance beyond the near plane.
  const float k = z - cam->near + 1.0f;
  const float hw = l->scale_x * l->flare_width / k * 0.5f;
  const float hh = l->scale_y * l->flare_height / k * 0.5f;

  // Off screen to the right, below, to the left or above: no flare.
  if (cx - hw > 2.0f * cam->half_width) return;
  if (cy - hh > 2.0f * cam->half_height) return;
  if (cx + hw < 0.0f) return;
  if (cy + hh < 0.0f) return;

  const float depth = z / per_frame.far_z;
  const float xs[4] = {cx - hw, cx + hw, cx - hw, cx + hw};
  const float ys[4] = {cy - hh, cy - hh, cy + hh, cy + hh};
  for (int i = 0; i < 4; ++i) {
    screen_vertex& s = l->flare_screen[i];
    s.x = xs[i];
    s.y = ys[i];
    s.z = depth;
    s.rhw = iz;
  }
  l->flare_tria[0].depth = z;
  l->flare_tria[1].depth = z;
  hand_over_transparent(&l->flare_tria[0]);
  hand_over_transparent(&l->flare_tria[1]);
}

void spotlight_prepare(spotlight* s) {
  order_radii(&s->near_radius, &s->far_radius, &s->inv_near_radius, &s->inv_far_radius);
  s->falloff = s->falloff * PI / 360.0f;
  s->cos_falloff = std::cos(s->falloff);
  s->hotspot = s->hotspot * PI / 360.0f;
  colour_keys_to_rgb(&s->colour_track);
  s->colour_track.prepare();
  s->pos_track.prepare();
  s->target_track.prepare();
  fold_static(&s->pos_track, &s->position);
  fold_static(&s->target_track, &s->target);
  fold_static(&s->colour_track, &s->colour);
}
