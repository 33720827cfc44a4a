// The dummy's sprite: a screen-aligned textured quad, sized by its distance from the camera.
#include "core/fatal_error.h"
#include "image/image.h"
#include "objects/object3d.h"
#include "objects/pipeline.h"
#include "render/batch.h"

void ZF_Object3D::build_sprite_quad() {
  // The Z3D reader allocates the quad's records; an object made in code may leave that to us.
  if (!vertex_list) {
    vertex_list = new vertex[4];
    num_vertex = 4;
  }
  if (!screen_list) screen_list = new screen_vertex[4]();
  if (!mapcoord_list) {
    mapcoord_list = new mapcoord[4];
    num_mapcoord = 4;
  }
  if (!tria_list) {
    tria_list = new tria[2];
    num_tria = 2;
  }
  sprite_width = static_cast<float>(sprite_image->width);
  sprite_height = static_cast<float>(sprite_image->height);
  // Corners: 0 top left, 1 top right, 2 bottom left, 3 bottom right.
  mapcoord_list[0] = {0.0f, 0.0f};
  mapcoord_list[1] = {0.99f, 0.0f};
  mapcoord_list[2] = {0.0f, 0.99f};
  mapcoord_list[3] = {0.99f, 0.99f};
  for (int i = 0; i < 4; ++i) {
    vertex_list[i].stamp = 0;
    vertex_list[i].screen = &screen_list[i];
  }
  sprite_material.texture = sprite_image;
  sprite_material.texture_index = 0;
  sprite_material.flags = MAT_TEXTURE;
  sprite_material.transparency = ADD;
  select_batchers(&sprite_material);
  const int corners[2][3] = {{0, 1, 3}, {3, 2, 0}};
  for (int t = 0; t < 2; ++t) {
    tria_list[t].material = &sprite_material;
    for (int k = 0; k < 3; ++k) {
      tria_list[t].v[k] = &vertex_list[corners[t][k]];
      tria_list[t].uv[k] = &mapcoord_list[corners[t][k]];
    }
  }
  sprite_quad_built_ = true;
}

void ZF_Object3D::paint_sprite(camera* cam) {
  vector3 c;
  matrix4_transform_point(&cam->view, &position, &c);
  if (!sprite_image || !sprite_quad_built_) return;
  if (!(c.z > cam->near && c.z < cam->far)) return;
  const float iz = 1.0f / c.z;
  const float sx = c.x * iz * cam->proj_scale_x + cam->half_width;
  const float sy = cam->half_height - c.y * iz * cam->proj_scale_y;
  const float dz = c.z - cam->near + 1.0f;
  const float hw = scale_x * sprite_width / dz * 0.5f;
  const float hh = scale_y * sprite_height / dz * 0.5f;
  const float z = c.z / per_frame.far_z;
  screen_vertex* s = screen_list;
  // Stop as soon as the quad is known to lie off the screen.
  s[0].x = sx - hw;
  if (s[0].x > 2.0f * cam->half_width) return;
  s[0].y = sy - hh;
  if (s[0].y > 2.0f * cam->half_height) return;
  s[1].x = sx + hw;
  if (s[1].x < 0.0f) return;
  s[1].y = sy - hh;
  s[2].x = sx - hw;
  s[2].y = sy + hh;
  if (s[2].y < 0.0f) return;
  s[3].x = sx + hw;
  s[3].y = sy + hh;
  for (int i = 0; i < 4; ++i) {
    s[i].z = z;
    s[i].rhw = iz;
  }
  tria_list[0].depth = c.z;
  tria_list[1].depth = c.z;
  hand_over_transparent(&tria_list[0]);
  hand_over_transparent(&tria_list[1]);
}
