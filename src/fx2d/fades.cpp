/*
 * Draws the whole-frame flash and fade, each as one grey full-screen quad through
 * draw_screen_quad. Each class's init checks that a target is set, configures its material and
 * selects batchers: additive for the flash, BLEND3DS lighting for the fade. do_frame reads only
 * the target's width and height for the corners, and level turns pos into a grey value between 0
 * and 255.
 */
#include "fx2d/fades.h"

#include <cmath>
#include <string>

#include "core/fatal_error.h"
#include "fx2d/screen_quad.h"
#include "image/imagebuffer.h"
#include "render/batch.h"
#include "render/device.h"

namespace {

float clamp_level(float v) {
  // The negated comparison sends NaN, which fails every comparison, to 0.
  if (!(v >= 0.0f)) return 0.0f;  // also NaN
  return v > 255.0f ? 255.0f : v;
}

void require_screen(const imagebuffer* ib, const char* who) {
  if (!ib) fatal_error(nullptr, std::string(who) + " error: imagebuffer not set");
}

// The quad over the whole screen with colour `level`; tr and bl are the
// top-right and bottom-left corners (the two classes place them differently).
void draw_level(material& m, float level, float tr_x, float tr_y, float bl_x, float bl_y,
                float br_x, float br_y) {
  auto corner = [level](float x, float y) {
    screen_vertex v{};
    v.x = x;
    v.y = y;
    v.z = 1.0e-5f;
    v.rhw = 1.0f;
    v.r = v.g = v.b = level;
    return v;
  };
  const screen_vertex corners[4] = {corner(1.0e-5f, 1.0e-5f), corner(tr_x, tr_y),
                                    corner(bl_x, bl_y), corner(br_x, br_y)};
  draw_screen_quad(m, corners, true);
}

}  // namespace

void white_flash::init() {
  require_screen(imagebuffer, "white_flash");
  material.flags = MAT_RGB;
  material.transparency = ADD;
  select_batchers(&material);
}

float white_flash::level(double pos) const {
  const double p = pos < 0.0 ? 0.0 : (pos > 1.0 ? 1.0 : pos);
  double len = end - start;
  // A zero-length window would divide by zero; the tiny length keeps t finite, and the level is
  // clamped afterwards.
  if (len == 0.0) len = 1.0e-7;
  const double t = (p - start) / len;
  // 6.2832 and 4.7124: the program's 2 pi and 3 pi / 2.
  return clamp_level(static_cast<float>((std::sin(6.2832 * t + 4.7124) + 1.0) * 127.0));
}

void white_flash::do_frame(double pos) {
  require_screen(imagebuffer, "white_flash");
  const float w = static_cast<float>(imagebuffer->width);
  const float h = static_cast<float>(imagebuffer->height);
  draw_level(material, level(pos), w - 1.0f, 0.0f, 0.0f, h - 1.0f, w - 1.0f, h - 1.0f);
}

void black_fade::init() {
  require_screen(imagebuffer, "black_fade");
  material.flags = MAT_RGB;
  material.transparency = 0;
  material.light_mix_type = BLEND3DS;
  select_batchers(&material);
}

float black_fade::level(double pos) const {
  // t runs 0 to 1 across the window: t = 0 gives 255, t = 0.5 gives 0 (black), and t = 1 gives
  // about 255 again.
  const double t = (pos - start) / (end - start);
  return clamp_level(static_cast<float>(255.0 - 255.0 * std::sin(3.141592 * t)));
}

void black_fade::do_frame(double pos) {
  require_screen(imagebuffer, "black_fade");
  const float w = static_cast<float>(imagebuffer->width);
  const float h = static_cast<float>(imagebuffer->height);
  draw_level(material, level(pos), w, 0.0f, 0.0f, h, w - 1.0f, h - 1.0f);
}
