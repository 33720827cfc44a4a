/*
 * Simulates ripples in two 16-bit height fields and draws them as a refraction of the loaded
 * picture into the target. load_source must come before init, which checks the sizes and allocates
 * both zeroed fields in one block. Each do_frame stamps two splashes into the current field and
 * propagates into the previous one, which then holds the new field. refract reads that new field,
 * and the swap makes it current for the next frame.
 */
#include "fx2d/water.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "fx2d/fx2d_common.h"
#include "render/texture.h"

void water::load_source(const char* file) {
  if (source.load_jpg(file, 2) == -1) fatal_error(nullptr, "water error: texture not found");
  upload_texture(&source);  // a texture of its own, which nothing draws
  source_pixels = reinterpret_cast<uint32_t*>(source.pixels);
}

void water::init() {
  if (!source_pixels) fatal_error(nullptr, "water error: texture not found");
  require_texture_target(imagebuffer, "water");
  if (source.width != imagebuffer->width || source.height != imagebuffer->height) {
    fatal_error(nullptr, "water error: texture and imagebuffer differ in size");
  }
  // The splash stamp needs one free pixel on every side.
  if (imagebuffer->width < 3 || imagebuffer->height < 3) {
    fatal_error(nullptr, "water error: imagebuffer smaller than 3 x 3");
  }
  const size_t count = static_cast<size_t>(imagebuffer->pixel_count);
  fields_ = std::make_unique<uint16_t[]>(2 * count);  // both fields start flat
  heights_previous = fields_.get();
  heights_current = fields_.get() + count;
}

splash_points water_splash_points(double pos, int32_t w, int32_t h) {
  const double e = 4.0 * pos + 16.0;
  const float s = static_cast<float>(e * pos * 0.3);
  const float f = static_cast<float>((w - 2) * e);
  splash_points p;
  p.x = wrap_inner(trunc_i32(f), w - 2);
  p.y1 = wrap_inner(trunc_i32((h - 2) * static_cast<double>(s)), h - 2);
  p.y2 = wrap_inner(trunc_i32(static_cast<double>(f) * pos * (-0.2) * (h - 2)), h - 2);
  return p;
}

void water::splash(int32_t x, int32_t y) {
  const int32_t w = imagebuffer->width;
  // x must be in 1..w-2 and y in 1..h-2, because the 3 x 3 stamp writes one pixel on every side;
  // water_splash_points keeps to this range.
  uint16_t* c = heights_current + imagebuffer->row_offset[y] + x;
  c[0] = 254;
  c[-1] = c[1] = 193;
  c[-w] = c[w] = 183;
  c[-w - 1] = c[-w + 1] = c[w - 1] = c[w + 1] = 172;
}

void water::refract() {
  const int32_t w = imagebuffer->width;
  const int32_t count = imagebuffer->pixel_count;
  const auto* h = reinterpret_cast<const int16_t*>(heights_previous);
  auto* out = reinterpret_cast<uint32_t*>(imagebuffer->pixels_c);
  // Stops one row short because each step reads h[i + w], so the last row of the target is never
  // written.
  for (int32_t i = 0; i < count - w; ++i) {
    // Heights 16, 16 and 16 give (48) >> 4 = 3, so out[i] takes the source pixel three places
    // further on.
    const int32_t o = (h[i] + h[i + 1] + h[i + w]) >> 4;
    // Fields of 32768 and above read as negative; keep the lookup inside the picture.
    const int32_t j = std::clamp(i + o, 0, count - 1);
    out[i] = source_pixels[j];
  }
}

void water::swap_fields() { std::swap(heights_previous, heights_current); }

void water::do_frame(double pos) {
  // heights_current stays null until init allocates the fields.
  if (!heights_current) fatal_error(nullptr, "water error: init must be called before do_frame");
  const splash_points p = water_splash_points(pos, imagebuffer->width, imagebuffer->height);
  splash(p.x, p.y1);
  splash(p.x, p.y2);
  water_propagate(heights_current, heights_previous, imagebuffer->width, imagebuffer->pixel_count);
  refract();
  swap_fields();
}
