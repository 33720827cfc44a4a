// Triangle set-up shared by both paths: clipping to the guard band, snapping,
// edge functions and attribute planes. Whatever a path computes per pixel
// comes from these numbers with the formulas of pixel.h.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/raster/raster.h"

namespace raster {

constexpr int SUBPIXEL_BITS = 8;
constexpr float GUARD_BAND = 8192.0f;  // pixels either side of the origin
constexpr int COLOUR_FRACTION_BITS = 16;
constexpr int DEPTH_BITS = 28;  // depth 1.0 is 1 << DEPTH_BITS

enum attr_index { ATTR_B, ATTR_G, ATTR_R, ATTR_A, ATTR_Z, FIXED_ATTRS };
enum float_attr_index { ATTR_Q, ATTR_S, ATTR_T, FLOAT_ATTRS };

// One triangle ready to draw. Pixel (px, py) is covered when all three
// edge values e[i] = ex[i] * px + ey[i] * py + e0[i] are >= 0 (the top-left
// bias is folded into e0).
struct tri_setup {
  int64_t ex[3], ey[3], e0[3];
  int x0, y0, x1, y1;  // pixel bounds, clipped to viewport and target; x1, y1 excluded
  // Fixed-point attributes: value(px, py) = a0 + ax * (px - x0) + ay * (py - y0), modulo 2^32.
  // Colour channels carry COLOUR_FRACTION_BITS fraction bits (and the rounding
  // half), z DEPTH_BITS.
  uint32_t a0[FIXED_ATTRS], ax[FIXED_ATTRS], ay[FIXED_ATTRS];
  // Float attributes q = rhw, s = u * rhw, t = v * rhw:
  // value(px, py) = (f0 + fy * float(py - y0)) + fx * float(px - x0).
  float f0[FLOAT_ATTRS], fx[FLOAT_ATTRS], fy[FLOAT_ATTRS];
};

inline bool covers(const tri_setup& t, int px, int py) {
  for (int i = 0; i < 3; ++i)
    if (t.ex[i] * px + t.ey[i] * py + t.e0[i] < 0) return false;
  return true;
}

inline uint32_t fixed_at(const tri_setup& t, int a, int px, int py) {
  return t.a0[a] + t.ax[a] * uint32_t(px - t.x0) + t.ay[a] * uint32_t(py - t.y0);
}
inline float float_at(const tri_setup& t, int a, int px, int py) {
  return (t.f0[a] + t.fy[a] * float(py - t.y0)) + t.fx[a] * float(px - t.x0);
}

// 0xAARRGGBB from the colour planes.
inline uint32_t colour_channel(uint32_t fixed) {
  int32_t v = int32_t(fixed) >> COLOUR_FRACTION_BITS;
  return v < 0 ? 0u : v > 255 ? 255u : uint32_t(v);
}
inline float depth_value(uint32_t fixed) {
  int32_t v = int32_t(fixed);
  v = v < 0 ? 0 : v > (1 << DEPTH_BITS) ? (1 << DEPTH_BITS) : v;
  return float(v) * (1.0f / float(1 << DEPTH_BITS));
}

// The rows [first, last) that one call draws: the band of the target a worker
// has taken, or every row.
struct row_set {
  int first = 0, last = 1 << 30;
  bool contains(int py) const { return py >= first && py < last; }
  // The rows of [y0, y1) inside the set.
  int begin(int y0) const { return y0 > first ? y0 : first; }
  int end(int y1) const { return y1 < last ? y1 : last; }
};

// Clips, snaps and sets up the triangles of `count` vertices; calls emit for
// each resulting tri_setup. `clip` is the viewport intersected with the target.
// Returns nothing; skipped triangles simply produce no call.
template <class Emit>
void setup_triangles(const state& s, const rect& clip, const void* vertices, int count,
                     vertex_layout layout, Emit&& emit);

// Non-template core: fills up to 5 set-ups for one triangle, returns how many.
int setup_triangle(const state& s, const rect& clip, const void* v0, const void* v1, const void* v2,
                   vertex_layout layout, tri_setup* out);

template <class Emit>
void setup_triangles(const state& s, const rect& clip, const void* vertices, int count,
                     vertex_layout layout, Emit&& emit) {
  const uint8_t* p = static_cast<const uint8_t*>(vertices);
  tri_setup tris[8];
  for (int i = 0; i + 2 < count; i += 3) {
    int n = setup_triangle(s, clip, p + i * VERTEX_BYTES, p + (i + 1) * VERTEX_BYTES,
                           p + (i + 2) * VERTEX_BYTES, layout, tris);
    for (int k = 0; k < n; ++k) emit(tris[k]);
  }
}

// The drawable area of a call: the viewport within the target (and depth).
rect clip_rect(const state& s, const surface& target, const depth_surface* depth);

// The two paths. Both draw one set-up triangle into the rows of `rows`.
void draw_reference(const state& s, const surface& target, const depth_surface* depth,
                    const tri_setup& t, row_set rows);

// ---------------------------------------------------------------- fast path internals

// What one row of one triangle needs.
struct span_ctx {
  const state* s;
  const surface* target;
  const depth_surface* depth;
  const tri_setup* t;
  const texture* map;  // null when untextured
  int py;
};

// The state combinations the fast path tells apart.
enum class colour_mode { diffuse, texture, modulate, add, generic };
enum class alpha_mode { diffuse, texture, opaque, generic };
enum class blend_mode {
  none,
  one_one,
  zero_src_colour,
  alpha_inv_alpha,
  alpha_one,
  alpha_alpha,
  generic
};

// Draws the rows of `rows` of triangle c.t in one go.
using triangle_fn = void (*)(const span_ctx& c, row_set rows);
// The vector routine for a combination into a 32-bit target (z: 0 none, 1 test, 2 test and
// write; tex: 0 untextured, 1 point sampled, 2 bilinear from a power-of-two texture, 3 bilinear
// from any size), or null when there is none (point sampling has none) or the processor lacks
// AVX2.
triangle_fn avx2_triangle(int z, int tex, colour_mode c, alpha_mode a, blend_mode b);

inline int64_t floor_div(int64_t a, int64_t b) {  // b > 0
  int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

// The covered pixels [*xl, *xr) of row py, exactly those for which covers() holds.
inline bool row_span(const tri_setup& t, int py, int* xl, int* xr) {
  int64_t lo = t.x0, hi = int64_t(t.x1) - 1;
  for (int e = 0; e < 3; ++e) {
    const int64_t c = t.ey[e] * py + t.e0[e];
    const int64_t a = t.ex[e];
    if (a > 0) {
      lo = std::max(lo, -floor_div(c, a));  // ceil(-c / a)
    } else if (a < 0) {
      hi = std::min(hi, floor_div(c, -a));
    } else if (c < 0) {
      return false;
    }
    if (lo > hi) return false;
  }
  *xl = int(lo);
  *xr = int(hi) + 1;
  return true;
}

// A combination of the fast path's modes for one state.
struct combination {
  bool textured;
  colour_mode colour;
  alpha_mode alpha;
  blend_mode blend;
  bool operator==(const combination&) const = default;
};

// The combinations that have a vector routine (textured ones sample bilinearly
// from a power-of-two texture into a 32-bit target).
extern const combination vector_combinations[];
extern const int vector_combination_count;

struct fast_kernel;
const fast_kernel* select_kernel(const state& s, const surface& target, const depth_surface* depth);
// vector false keeps to the portable routines (raster_path::portable).
void draw_fast(const fast_kernel* k, bool vector, const state& s, const surface& target,
               const depth_surface* depth, const tri_setup& t, row_set rows);

// What a kernel draws with: its combination, and whether a vector routine
// draws its triangles on this processor.
struct kernel_choice {
  combination modes;
  bool vector;
};
kernel_choice describe_kernel(const fast_kernel* k);

void clear_rows(const surface* target, uint32_t colour, const depth_surface* depth, float z,
                const rect& area, row_set rows);

}  // namespace raster
