/*
 * Submits a quad given by four screen corners as two triangles, 0-1-3 and 3-2-0, through the
 * material's add function, then calls end_frame, inside the transparent pass when the quad is
 * blended.
 */
#include "fx2d/screen_quad.h"

#include "render/batch.h"
#include "render/frame.h"

void draw_screen_quad(material& m, const screen_vertex corners[4], bool blended) {
  End_ExclusiveTransparency();
  if (blended) begin_transparency();
  const add_triangle_fn add = use_material(&m);
  add(&corners[0], &corners[1], &corners[3]);
  add(&corners[3], &corners[2], &corners[0]);
  end_frame();
  if (blended) end_transparency();
}
