/*
 * Draws the loading bar straight through the render device. It prepares an opaque vertex-colour
 * material once, on first use, then draws three rectangles of two triangles each: an outer frame,
 * the empty track and the filled part. Each call ends and presents its own frame with the present
 * hook held.
 */
#include "app/loading.h"

#include "platform/dx/display.h"
#include "render/batch.h"
#include "render/device.h"
#include "render/frame.h"
#include "render/material.h"

namespace {

material bar_material;
bool bar_ready = false;

// Two triangles, tl-tr-br and br-bl-tl; level is the grey written into r, g and b.
void add_rect(add_triangle_fn add, float x1, float y1, float x2, float y2, float level) {
  auto corner = [level](float x, float y) {
    screen_vertex v{};
    v.x = x;
    v.y = y;
    v.z = 0.5f;
    v.rhw = 1.0f;
    v.r = v.g = v.b = level;
    return v;
  };
  const screen_vertex tl = corner(x1, y1), tr = corner(x2, y1);
  const screen_vertex bl = corner(x1, y2), br = corner(x2, y2);
  add(&tl, &tr, &br);
  add(&br, &bl, &tl);
}

}  // namespace

void draw_loading_bar(int done, int total) {
  if (!device_state.device || total <= 0) return;
  // Batchers are selected once, on the first call; later calls reuse the material.
  if (!bar_ready) {
    bar_material.flags = MAT_RGB;  // plain vertex colour, opaque
    bar_material.transparency = 0;
    select_batchers(&bar_material);
    bar_ready = true;
  }
  const float w = static_cast<float>(device_state.screen.width);
  const float h = static_cast<float>(device_state.screen.height);
  // The bar spans 20%–80% of the width and 48%–52% of the height: on 640x480 that is x 128..512
  // and y 230.4..249.6.
  const float x1 = w * 0.2f, x2 = w * 0.8f;
  const float y1 = h * 0.48f, y2 = h * 0.52f;
  // Clamped to 1 once done reaches total.
  const float fraction = done >= total ? 1.0f : static_cast<float>(done) / total;

  // The bar is not a frame of the show: captures and traces never see it.
  hold_present_hook(true);
  End_ExclusiveTransparency();
  clear_frame();
  const add_triangle_fn add = use_material(&bar_material);
  // The frame is two pixels larger on each side and drawn first, so the later rectangles cover its
  // inside.
  add_rect(add, x1 - 2, y1 - 2, x2 + 2, y2 + 2, 90.0f);  // frame
  add_rect(add, x1, y1, x2, y2, 20.0f);                  // empty part
  add_rect(add, x1, y1, x1 + (x2 - x1) * fraction, y2, 230.0f);
  end_frame();
  update_screen();
  hold_present_hook(false);
}
