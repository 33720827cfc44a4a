// The same triangles through our rasteriser and through llvmpipe, for every
// batcher preset at 640 x 480. Edge pixels may go either way; everything else
// must agree within a small tolerance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "gl_raster.h"
#include "platform/raster/presets.h"

namespace {

using namespace raster;

constexpr int W = 640, H = 480;
// Pixels whose edge-tolerant difference exceeds 4 (out of 255): only the tips
// of slivers thinner than a pixel, which the two snap differently, may.
constexpr double SLIVER_SHARE = 2e-5;  // 6 pixels of 640 x 480

// A smooth picture: bilinear filtering of it differs little between
// implementations whose weights round differently.
texture smooth_texture(int w, int h) {
  std::vector<uint32_t> texels(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double a = 2 * M_PI * x / w, b = 2 * M_PI * y / h;
      auto c = [](double v) { return uint32_t(std::lround(127.5 + 127.5 * v)); };
      texels[size_t(y) * w + x] = c(std::sin(a + b)) << 24 | c(std::cos(a)) << 16 |
                                  c(std::sin(b)) << 8 | c(std::cos(a - 2 * b));
    }
  texture t;
  t.assign(surface{texels.data(), w, h, w * 4, pixel_format::a8r8g8b8});
  return t;
}

std::vector<uint8_t> scene(std::mt19937& rng, int count, vertex_layout layout) {
  std::uniform_real_distribution<float> unit(0, 1);
  std::vector<uint8_t> bytes(size_t(count) * 3 * VERTEX_BYTES);
  for (int t = 0; t < count; ++t) {
    const float size = 20 + 300 * unit(rng);
    const float cx = W * unit(rng), cy = H * unit(rng), z = 0.05f + 0.9f * unit(rng);
    for (int k = 0; k < 3; ++k) {
      const float x = cx + size * (unit(rng) - 0.5f), y = cy + size * (unit(rng) - 0.5f);
      const float rhw = 0.2f + unit(rng);
      const float u0 = 2 * unit(rng), v0 = 2 * unit(rng), u1 = unit(rng), v1 = unit(rng);
      uint8_t* p = bytes.data() + (size_t(t) * 3 + k) * VERTEX_BYTES;
      if (layout == vertex_layout::diffuse_tex1) {
        const vertex_diffuse_tex1 v{x, y, z, rhw, uint32_t(rng()), 0, u0, v0};
        std::memcpy(p, &v, sizeof v);
      } else {
        const vertex_tex2 v{x, y, z, rhw, u0, v0, u1, v1};
        std::memcpy(p, &v, sizeof v);
      }
    }
  }
  return bytes;
}

TEST(RasterVsLlvmpipe, EveryPresetAgreesWithinTheEdgeTolerantLimit) {
  raster_gl::gl_raster gl;
  std::string error;
  if (!gl.open(W, H, &error)) GTEST_SKIP() << "no llvmpipe: " << error;
  std::printf("GL renderer: %s\n", gl.renderer_name().c_str());
  const texture map = smooth_texture(64, 64);
  gl.upload(0, map);
  std::mt19937 rng(2024);
  std::vector<uint32_t> pixels(size_t(W) * H), theirs;
  renderer ours(2);
  for (const preset& p : batcher_presets()) {
    SCOPED_TRACE(p.name);
    state s = p.s;
    s.map = p.textured ? &map : nullptr;
    const auto under = scene(rng, 8, vertex_layout::diffuse_tex1);
    const auto over = scene(rng, 12, p.layout);
    state base = batcher_presets()[0].s;  // flat colour, depth written
    surface target{pixels.data(), W, H, W * 4, pixel_format::a8r8g8b8};
    std::vector<float> z(size_t(W) * H);
    depth_surface depth{z.data(), W, H, W * 4};
    ours.clear(&target, 0xFF204060, &depth, 1.0f);
    ours.draw_triangles(base, target, &depth, under.data(), 24, vertex_layout::diffuse_tex1);
    ours.draw_triangles(s, target, &depth, over.data(), 36, p.layout);
    ours.finish();
    gl.clear(true, 0xFF204060, true, 1.0f);
    gl.draw(base, -1, under.data(), 24, vertex_layout::diffuse_tex1);
    gl.draw(s, p.textured ? 0 : -1, over.data(), 36, p.layout);
    gl.finish();
    gl.read(theirs);
    const raster_gl::difference d = raster_gl::compare(pixels, theirs, W, H, true);
    std::printf("%-20s %s\n", p.name, raster_gl::describe(d).c_str());
    EXPECT_LE(d.tolerant_over4, SLIVER_SHARE);
    EXPECT_LT(d.over16, 0.001);
    EXPECT_LT(d.mean, 0.1);
  }
}

}  // namespace
