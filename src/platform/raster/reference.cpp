// The reference path: every pixel of the bounding box on its own, written for
// clarity, not speed. The fast path must give the same bits.
#include "platform/raster/pixel.h"
#include "platform/raster/setup.h"

namespace raster {

namespace {

const texture* bound_texture(const state& s) { return s.map && !s.map->empty() ? s.map : nullptr; }

uint32_t texel_at(const state& s, const tri_setup& t, int px, int py) {
  const texture* map = bound_texture(s);
  if (!map) return 0xFFFFFFFFu;
  float q = float_at(t, ATTR_Q, px, py);
  float w = 1.0f / q;  // one division per pixel, shared by u and v
  float u = float_at(t, ATTR_S, px, py) * w;
  float v = float_at(t, ATTR_T, px, py) * w;
  return s.filter == texture_filter::bilinear ? sample_bilinear(*map, u, v)
                                              : sample_point(*map, u, v);
}

uint32_t diffuse_at(const tri_setup& t, int px, int py) {
  return pack(
      colour_channel(fixed_at(t, ATTR_A, px, py)), colour_channel(fixed_at(t, ATTR_R, px, py)),
      colour_channel(fixed_at(t, ATTR_G, px, py)), colour_channel(fixed_at(t, ATTR_B, px, py)));
}

}  // namespace

void draw_reference(const state& s, const surface& target, const depth_surface* depth,
                    const tri_setup& t, row_set rows) {
  const bool z_test = s.z_enable && depth;
  const bool dither = s.dither && bytes_per_pixel(target.format) == 2;
  for (int py = rows.begin(t.y0); py < rows.end(t.y1); ++py) {
    uint8_t* row = row_of(target, py);
    float* zrow = z_test ? row_of(*depth, py) : nullptr;
    for (int px = t.x0; px < t.x1; ++px) {
      if (!covers(t, px, py)) continue;
      if (z_test) {
        float z = depth_value(fixed_at(t, ATTR_Z, px, py));
        if (!(z <= zrow[px])) continue;
        if (s.z_write) zrow[px] = z;
      }
      uint32_t src = combine(s, texel_at(s, t, px, py), diffuse_at(t, px, py));
      if (s.alpha_blend) src = blend(s.src_blend, s.dest_blend, src, load_pixel(target, row, px));
      store_pixel(target, row, px, src, dither ? dither_threshold(px, py) : ROUND_THRESHOLD);
    }
  }
}

}  // namespace raster
