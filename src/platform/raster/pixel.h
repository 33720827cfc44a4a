// Per-pixel arithmetic shared by the reference and the fast path, so that
// both produce the same bits: 8-bit channel products, texture sampling,
// stage combination, blending and the pixel formats.
#pragma once

#include <cmath>
#include <cstdint>

#include "core/pixel16.h"
#include "platform/raster/raster.h"

namespace raster {

// round(a * b / 255) for a, b in 0..255.
inline uint32_t mul255(uint32_t a, uint32_t b) {
  uint32_t t = a * b + 128;
  return (t + (t >> 8)) >> 8;
}
inline uint32_t add_sat(uint32_t a, uint32_t b) { return a + b > 255 ? 255 : a + b; }

inline uint32_t channel(uint32_t argb, int shift) { return (argb >> shift) & 255; }
inline uint32_t pack(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  return a << 24 | r << 16 | g << 8 | b;
}

// Applies op to the four channels of two colours.
template <class Op>
inline uint32_t per_channel(uint32_t x, uint32_t y, Op op) {
  return pack(op(channel(x, 24), channel(y, 24)), op(channel(x, 16), channel(y, 16)),
              op(channel(x, 8), channel(y, 8)), op(channel(x, 0), channel(y, 0)));
}

// ---------------------------------------------------------------- formats

inline uint32_t decode16(uint32_t w, pixel_format f) {
  switch (f) {
    case pixel_format::r5g6b5:
      return pack(255, expand5(w >> 11), expand6((w >> 5) & 63), expand5(w & 31));
    case pixel_format::a1r5g5b5:
      return pack(w & 0x8000 ? 255 : 0, expand5((w >> 10) & 31), expand5((w >> 5) & 31),
                  expand5(w & 31));
    default:  // a4r4g4b4
      return pack(expand4(w >> 12), expand4((w >> 8) & 15), expand4((w >> 4) & 15),
                  expand4(w & 15));
  }
}

// Ordered 4x4 dither thresholds in 0..255 (pixel x, y), and the undithered one.
inline uint32_t dither_threshold(int x, int y) {
  static constexpr uint8_t bayer[4][4] = {
      {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  return bayer[y & 3][x & 3] * 16u + 8u;
}
constexpr uint32_t ROUND_THRESHOLD = 127;

// An 8-bit channel to `bits` bits: floor((c * max + threshold) / 255).
inline uint32_t reduce(uint32_t c, uint32_t max, uint32_t threshold) {
  return (c * max + threshold) / 255;
}

inline uint32_t encode16(uint32_t argb, pixel_format f, uint32_t threshold) {
  uint32_t a = channel(argb, 24), r = channel(argb, 16), g = channel(argb, 8), b = channel(argb, 0);
  switch (f) {
    case pixel_format::r5g6b5:
      return reduce(r, 31, threshold) << 11 | reduce(g, 63, threshold) << 5 |
             reduce(b, 31, threshold);
    case pixel_format::a1r5g5b5:
      return (a >= 128 ? 0x8000u : 0u) | reduce(r, 31, threshold) << 10 |
             reduce(g, 31, threshold) << 5 | reduce(b, 31, threshold);
    default:
      return reduce(a, 15, ROUND_THRESHOLD) << 12 | reduce(r, 15, threshold) << 8 |
             reduce(g, 15, threshold) << 4 | reduce(b, 15, threshold);
  }
}

// ---------------------------------------------------------------- texturing

// u * scale - offset as an integer, rounded to nearest; NaN and huge values
// are pinned so that every input gives a defined answer.
inline int32_t to_fixed(float u, float scale, float offset) {
  float x = u * scale - offset;
  x = x > -1073741824.0f ? x : -1073741824.0f;
  x = x < 1073741824.0f ? x : 1073741824.0f;
  return static_cast<int32_t>(std::lrintf(x));
}

inline int wrap(int i, int n) {
  int r = i % n;
  return r < 0 ? r + n : r;
}

// Texel at (u, v): 8 fraction bits of weight between texel centres, each
// of the two steps (along u, then along v) rounded back to 8 bits.
inline uint32_t sample_bilinear(const texture& t, float u, float v) {
  int32_t fu = to_fixed(u, float(t.width()) * 256.0f, 128.0f);
  int32_t fv = to_fixed(v, float(t.height()) * 256.0f, 128.0f);
  int x0 = wrap(fu >> 8, t.width()), x1 = wrap((fu >> 8) + 1, t.width());
  int y0 = wrap(fv >> 8, t.height()), y1 = wrap((fv >> 8) + 1, t.height());
  uint32_t wu = fu & 255, wv = fv & 255;
  uint32_t c00 = t.texel(x0, y0), c10 = t.texel(x1, y0);
  uint32_t c01 = t.texel(x0, y1), c11 = t.texel(x1, y1);
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    uint32_t top = (channel(c00, shift) * (256 - wu) + channel(c10, shift) * wu + 128) >> 8;
    uint32_t bottom = (channel(c01, shift) * (256 - wu) + channel(c11, shift) * wu + 128) >> 8;
    out |= ((top * (256 - wv) + bottom * wv + 128) >> 8) << shift;
  }
  return out;
}

inline uint32_t sample_point(const texture& t, float u, float v) {
  int32_t fu = to_fixed(u, float(t.width()) * 256.0f, 0.0f);
  int32_t fv = to_fixed(v, float(t.height()) * 256.0f, 0.0f);
  return t.texel(wrap(fu >> 8, t.width()), wrap(fv >> 8, t.height()));
}

// ---------------------------------------------------------------- stage and blend

inline uint32_t stage_channel(stage_op op, uint32_t a1, uint32_t a2) {
  switch (op) {
    case stage_op::select_arg1:
      return a1;
    case stage_op::modulate:
      return mul255(a1, a2);
    case stage_op::add:
      return add_sat(a1, a2);
    default:
      return a2;
  }
}

inline uint32_t stage_arg_value(stage_arg arg, uint32_t tex, uint32_t diffuse) {
  return arg == stage_arg::texture ? tex : diffuse;
}

// Stage 0: the source colour from the texel and the diffuse colour.
inline uint32_t combine(const state& s, uint32_t tex, uint32_t diffuse) {
  if (s.colour_op == stage_op::disable) return diffuse;
  uint32_t c1 = stage_arg_value(s.colour_arg1, tex, diffuse);
  uint32_t c2 = stage_arg_value(s.colour_arg2, tex, diffuse);
  uint32_t r = stage_channel(s.colour_op, channel(c1, 16), channel(c2, 16));
  uint32_t g = stage_channel(s.colour_op, channel(c1, 8), channel(c2, 8));
  uint32_t b = stage_channel(s.colour_op, channel(c1, 0), channel(c2, 0));
  uint32_t a;
  if (s.alpha_op == stage_op::disable) {
    a = channel(diffuse, 24);
  } else {
    a = stage_channel(s.alpha_op, channel(stage_arg_value(s.alpha_arg1, tex, diffuse), 24),
                      channel(stage_arg_value(s.alpha_arg2, tex, diffuse), 24));
  }
  return pack(a, r, g, b);
}

// The blend factor for one channel (shift 24 is alpha) of src.
inline uint32_t factor(blend_factor f, uint32_t src, int shift) {
  switch (f) {
    case blend_factor::zero:
      return 0;
    case blend_factor::one:
      return 255;
    case blend_factor::src_colour:
      return channel(src, shift);
    case blend_factor::src_alpha:
      return channel(src, 24);
    default:
      return 255 - channel(src, 24);
  }
}

inline uint32_t blend(blend_factor fs, blend_factor fd, uint32_t src, uint32_t dst) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    uint32_t v = mul255(channel(src, shift), factor(fs, src, shift)) +
                 mul255(channel(dst, shift), factor(fd, src, shift));
    out |= (v > 255 ? 255 : v) << shift;
  }
  return out;
}

// ---------------------------------------------------------------- surfaces

inline uint8_t* row_of(const surface& s, int y) {
  return static_cast<uint8_t*>(s.pixels) + ptrdiff_t(y) * s.pitch;
}
inline float* row_of(const depth_surface& d, int y) {
  return reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(d.values) + ptrdiff_t(y) * d.pitch);
}

inline uint32_t load_pixel(const surface& s, uint8_t* row, int x) {
  if (bytes_per_pixel(s.format) == 4) return reinterpret_cast<uint32_t*>(row)[x];
  return decode16(reinterpret_cast<uint16_t*>(row)[x], s.format);
}

inline void store_pixel(const surface& s, uint8_t* row, int x, uint32_t argb, uint32_t threshold) {
  if (bytes_per_pixel(s.format) == 4)
    reinterpret_cast<uint32_t*>(row)[x] = argb;
  else
    reinterpret_cast<uint16_t*>(row)[x] = uint16_t(encode16(argb, s.format, threshold));
}

}  // namespace raster
