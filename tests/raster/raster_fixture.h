// Small owned surfaces and scene builders for the rasteriser tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "platform/raster/raster.h"

namespace raster_test {

using namespace raster;

struct canvas {
  std::vector<uint8_t> pixels;
  std::vector<float> depth_values;
  surface target;
  depth_surface depth;

  canvas(int w, int h, pixel_format f = pixel_format::a8r8g8b8, uint32_t colour = 0) {
    const int pitch = w * bytes_per_pixel(f) + 8;  // a gap at the end of each row
    pixels.assign(size_t(pitch) * h, 0xCD);
    depth_values.assign(size_t(w + 3) * h, 1.0f);
    target = surface{pixels.data(), w, h, pitch, f};
    depth = depth_surface{depth_values.data(), w, h, (w + 3) * 4};
    clear_now(&target, colour, &depth, 1.0f);
  }
  uint32_t at(int x, int y) const { return read_pixel(target, x, y); }
  float z(int x, int y) const { return depth_values[size_t(y) * (target.width + 3) + x]; }
  // Only the drawable bytes (the row gaps hold a guard pattern that must survive).
  bool same_pixels(const canvas& o) const {
    return pixels == o.pixels && depth_values == o.depth_values;
  }
};

inline const uint8_t* row_of_test(const canvas& c, int y) {
  return c.pixels.data() + size_t(y) * c.target.pitch;
}

inline vertex_diffuse_tex1 vtx(float x, float y, uint32_t diffuse = 0xFFFFFFFF, float z = 0.5f,
                               float rhw = 1.0f, float u = 0, float v = 0) {
  return vertex_diffuse_tex1{x, y, z, rhw, diffuse, 0, u, v};
}

// A picture of w x h 0xAARRGGBB texels as a texture.
inline texture make_texture(int w, int h, const std::vector<uint32_t>& texels) {
  texture t;
  surface s{const_cast<uint32_t*>(texels.data()), w, h, w * 4, pixel_format::a8r8g8b8};
  t.assign(s);
  return t;
}

inline texture random_texture(std::mt19937& rng, int w, int h) {
  std::vector<uint32_t> texels(size_t(w) * h);
  for (auto& t : texels) t = uint32_t(rng());
  return make_texture(w, h, texels);
}

// A screen tiled by triangles over a jittered grid (cells stay convex) that reaches past the
// screen edges; `far` pushes the outer ring of points very far away.
inline std::vector<vertex_diffuse_tex1> tiling(std::mt19937& rng, int w, int h, int cells_x,
                                               int cells_y, uint32_t diffuse, float far = 0) {
  std::uniform_real_distribution<float> jitter(-0.2f, 0.2f);
  const float cw = float(w + 40) / cells_x, ch = float(h + 40) / cells_y;
  std::vector<float> px((cells_x + 1) * (cells_y + 1)), py(px.size());
  for (int j = 0; j <= cells_y; ++j)
    for (int i = 0; i <= cells_x; ++i) {
      float x = -20 + i * cw, y = -20 + j * ch;
      if (i > 0 && i < cells_x) x += jitter(rng) * cw;
      if (j > 0 && j < cells_y) y += jitter(rng) * ch;
      if (far > 0) {
        if (i == 0) x = -far;
        if (i == cells_x) x = far;
        if (j == 0) y = -far;
        if (j == cells_y) y = far;
      }
      px[j * (cells_x + 1) + i] = x;
      py[j * (cells_x + 1) + i] = y;
    }
  std::vector<vertex_diffuse_tex1> out;
  auto add = [&](int k) { out.push_back(vtx(px[k], py[k], diffuse)); };
  for (int j = 0; j < cells_y; ++j)
    for (int i = 0; i < cells_x; ++i) {
      int a = j * (cells_x + 1) + i, b = a + 1, c = a + cells_x + 1, d = c + 1;
      // Alternate the diagonal and the winding: no culling, both must work.
      if ((i + j) & 1) {
        add(a), add(b), add(d), add(a), add(c), add(d);
      } else {
        add(a), add(c), add(b), add(b), add(c), add(d);
      }
    }
  return out;
}

}  // namespace raster_test
