// Small helpers shared by the texture effects.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "core/fatal_error.h"
#include "image/imagebuffer.h"

// Toward zero into int32; values beyond the range saturate and NaN gives 0,
// where a plain conversion would be undefined.
inline int32_t trunc_i32(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// |v| mod m + 1 for m > 0, computed without overflow: an index in 1 .. m.
inline int32_t wrap_inner(int32_t v, int32_t m) {
  const int64_t a = v < 0 ? -static_cast<int64_t>(v) : v;
  return static_cast<int32_t>(a % m) + 1;
}

// The target of a texture effect must be a picture's imagebuffer (pixels and
// row table), not the screen's.
inline void require_texture_target(const imagebuffer* ib, const char* who) {
  if (!ib || !ib->pixels_a || !ib->pixels_b || !ib->pixels_c || !ib->row_offset || ib->width <= 0 ||
      ib->height <= 0 || ib->pixel_count != ib->width * ib->height) {
    fatal_error(nullptr, std::string(who) + " error: imagebuffer is not a texture picture");
  }
}
