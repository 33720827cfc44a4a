// Writes the synthetic rasteriser traces the benchmarks replay until traces
// of the real show exist: one file per workload and size.
//
//   raster_tracegen OUT_DIR
//
// Workloads (each frame clears colour and depth first):
//   flat       4 full-screen Gouraud quads, no texture, no depth
//   textured   4 full-screen perspective quads, texture SELECTARG1
//   lit        4 full-screen quads, texture MODULATE diffuse, depth test and write
//   additive   4 full-screen quads, texture alpha SRCALPHA / INVSRCALPHA, depth test
//   multiply   4 full-screen quads, diffuse ZERO / SRCCOLOR (the dip to black)
//   dual       2 full-screen quads drawn twice: texture, then multiply by coordinate set 1
//   small      10000 triangles of about 10 pixels, texture MODULATE, depth test and write
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "platform/raster/presets.h"
#include "platform/raster/trace.h"

namespace {

using namespace raster;

constexpr int FRAMES = 8;

const preset& find_preset(const char* name) {
  static const std::vector<preset> all = batcher_presets();
  for (const preset& p : all)
    if (std::string(p.name) == name) return p;
  std::fprintf(stderr, "raster_tracegen: no preset %s\n", name);
  std::exit(1);
}

// 256 x 256 texture: smooth colours, alpha a soft disc.
std::vector<uint32_t> picture() {
  std::vector<uint32_t> texels(256 * 256);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      const double dx = x - 127.5, dy = y - 127.5;
      const double r = std::sqrt(dx * dx + dy * dy) / 128;
      const uint32_t a = uint32_t(std::lround(255 * std::max(0.0, 1 - r)));
      const uint32_t red = uint32_t(128 + 127 * std::sin(x * 0.05));
      const uint32_t green = uint32_t(128 + 127 * std::cos(y * 0.07));
      const uint32_t blue = uint32_t((x ^ y) & 255);
      texels[size_t(y) * 256 + x] = a << 24 | red << 16 | green << 8 | blue;
    }
  return texels;
}

struct writer_state {
  trace_writer out;
  texture map, env;  // only their identity matters to the writer
  surface target;
  depth_surface depth;
};

// Two triangles covering every pixel centre of the screen once; rhw falls
// from left to right so that texturing is perspective-correct work.
std::vector<vertex_diffuse_tex1> screen_quad(int w, int h, float z, uint32_t colour, float shift) {
  const float x0 = -0.5f, y0 = -0.5f, x1 = w - 0.5f, y1 = h - 0.5f;
  auto v = [&](float x, float y, float rhw, float u, float vv, uint32_t c) {
    return vertex_diffuse_tex1{x, y, z, rhw, c, 0, u + shift, vv};
  };
  const uint32_t c2 = colour ^ 0x00406080;
  return {v(x0, y0, 1.0f, 0, 0, colour), v(x1, y0, 0.5f, 4, 0, c2),
          v(x1, y1, 0.5f, 4, 3, colour), v(x0, y0, 1.0f, 0, 0, colour),
          v(x1, y1, 0.5f, 4, 3, colour), v(x0, y1, 1.0f, 0, 3, c2)};
}

std::vector<vertex_tex2> screen_quad2(int w, int h, float z, float shift) {
  std::vector<vertex_tex2> out;
  for (const auto& v : screen_quad(w, h, z, 0, shift))
    out.push_back(vertex_tex2{v.x, v.y, v.z, v.rhw, v.u, v.v, v.u * 0.5f + 0.25f, v.v * 0.5f});
  return out;
}

bool write_workload(const std::string& dir, const char* name, int w, int h) {
  writer_state ws;
  const std::string path =
      dir + "/" + name + "_" + std::to_string(w) + "x" + std::to_string(h) + ".zft";
  if (!ws.out.open(path.c_str())) {
    std::fprintf(stderr, "raster_tracegen: cannot write %s\n", path.c_str());
    return false;
  }
  std::vector<uint32_t> texels = picture();
  const surface pic{texels.data(), 256, 256, 256 * 4, pixel_format::a8r8g8b8};
  std::vector<uint32_t> none(1);
  ws.target = surface{none.data(), w, h, w * 4, pixel_format::x8r8g8b8};
  ws.depth = depth_surface{reinterpret_cast<float*>(none.data()), w, h, w * 4};
  ws.out.upload(ws.map, pic);
  ws.out.upload(ws.env, pic);
  std::mt19937 rng(7);
  const std::string n = name;
  for (int frame = 0; frame < FRAMES; ++frame) {
    ws.out.clear(&ws.target, 0xFF000000, &ws.depth, 1.0f, nullptr);
    const float shift = frame * 0.01f;
    auto draw = [&](const char* preset_name, const void* v, int count, bool depth_on, bool env) {
      const preset& p = find_preset(preset_name);
      state s = p.s;
      s.map = p.textured ? (env ? &ws.env : &ws.map) : nullptr;
      s.z_enable = s.z_enable && depth_on;
      ws.out.draw(s, ws.target, &ws.depth, v, count, p.layout);
    };
    if (n == "small") {
      std::vector<vertex_diffuse_tex1> tris;
      std::uniform_real_distribution<float> unit(0, 1);
      for (int i = 0; i < 10000; ++i) {
        const float x = unit(rng) * (w - 6), y = unit(rng) * (h - 6), z = unit(rng);
        const uint32_t c = uint32_t(rng()) | 0xFF000000;
        const float u = unit(rng), v = unit(rng);
        tris.push_back({x, y, z, 1, c, 0, u, v});
        tris.push_back({x + 4.5f, y, z, 1, c, 0, u + 0.02f, v});
        tris.push_back({x, y + 4.5f, z, 1, c, 0, u, v + 0.02f});
      }
      draw("map_lit", tris.data(), int(tris.size()), true, false);
    } else if (n == "dual") {
      for (int k = 0; k < 2; ++k) {
        const auto q = screen_quad2(w, h, 0.9f - 0.1f * k, shift + k * 0.3f);
        draw("dual_pass1", q.data(), 6, true, false);
        draw("dual_multiply_pass2", q.data(), 6, true, true);
      }
    } else {
      for (int k = 0; k < 4; ++k) {
        const auto q =
            screen_quad(w, h, 0.9f - 0.1f * k, 0xC0806040 + 0x102030 * k, shift + k * 0.25f);
        if (n == "flat") draw("colour", q.data(), 6, false, false);
        if (n == "textured") draw("map", q.data(), 6, false, false);
        if (n == "lit") draw("map_lit", q.data(), 6, true, false);
        if (n == "additive") draw("map_alpha", q.data(), 6, true, false);
        if (n == "multiply") draw("colour_multiply", q.data(), 6, false, false);
      }
    }
    ws.out.frame_end();
  }
  if (!ws.out.close()) {
    std::fprintf(stderr, "raster_tracegen: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: raster_tracegen OUT_DIR\n");
    return 2;
  }
  const char* workloads[] = {"flat", "textured", "lit", "additive", "multiply", "dual", "small"};
  const int sizes[][2] = {{640, 480}, {1920, 1080}};
  for (const auto& size : sizes)
    for (const char* w : workloads)
      if (!write_workload(argv[1], w, size[0], size[1])) return 1;
  return 0;
}
