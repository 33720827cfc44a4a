// make_trace_seeds DIR: small rasteriser traces, the trace target's seeds: every batcher preset
// into both 32-bit and 16-bit targets, with texture uploads in several formats, clears of the
// whole target and of an area, and triangles inside, across and outside the target.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/raster/presets.h"
#include "platform/raster/raster.h"
#include "platform/raster/trace.h"

using namespace raster;

namespace {

// 24x16 targets; the second triangle's corner at x 40 crosses the right edge, and the third's
// corners at ±9000 and 40000 lie far outside.
constexpr int WIDTH = 24, HEIGHT = 16;

struct canvas {
  std::vector<uint8_t> pixels;
  std::vector<float> z;
  surface target;
  depth_surface depth;
  // Depth starts at 1.0, the value the first full clear writes; the depth row pitch is WIDTH * 4
  // bytes, one float per pixel.
  explicit canvas(pixel_format f)
      : pixels(size_t(WIDTH) * HEIGHT * bytes_per_pixel(f)), z(size_t(WIDTH) * HEIGHT, 1.0f) {
    // Both surfaces point into this canvas's vectors, so they are valid only while the canvas
    // lives and the vectors keep their size.
    target = surface{pixels.data(), WIDTH, HEIGHT, WIDTH * bytes_per_pixel(f), f};
    depth = depth_surface{z.data(), WIDTH, HEIGHT, WIDTH * 4};
  }
};

// Three triangles: inside the target, across its right edge, and far outside it.
std::vector<uint8_t> triangles(vertex_layout layout) {
  const float corners[9][3] = {{2, 2, 0.2f},      {20, 3, 0.5f},   {6, 14, 0.8f},
                               {18, 1, 0.1f},     {40, 9, 0.9f},   {16, 15, 0.4f},
                               {-9e3f, -5, 0.5f}, {9e3f, 7, 0.5f}, {3, 4e4f, 0.5f}};
  std::vector<uint8_t> out;
  for (int i = 0; i < 9; ++i) {
    const float x = corners[i][0], y = corners[i][1], z = corners[i][2];
    // Texture coordinates come from the corner index: i = 4 gives u 0.7 and v 0.6.
    const float u = float(i % 3) * 0.7f, v = float(i / 3) * 0.6f;
    if (layout == vertex_layout::diffuse_tex1) {
      // rhw is 1 / (1 + z), and the colour steps by 0x1020 per corner: i = 2 gives 0x80FF6060.
      const vertex_diffuse_tex1 w{x, y, z, 1.0f / (1.0f + z), 0x80FF4020u + uint32_t(i) * 0x1020,
                                  0, u, v};
      // The struct's raw bytes, padding included, make up the vertex stream.
      const auto* b = reinterpret_cast<const uint8_t*>(&w);
      out.insert(out.end(), b, b + sizeof w);
    } else {
      // Every layout other than diffuse_tex1 is packed as vertex_tex2, with its second coordinate
      // pair swapped.
      const vertex_tex2 w{x, y, z, 1.0f / (1.0f + z), u, v, v, u};
      const auto* b = reinterpret_cast<const uint8_t*>(&w);
      out.insert(out.end(), b, b + sizeof w);
    }
  }
  return out;
}

bool write_trace(const std::string& path, pixel_format target_format,
                 const std::vector<preset>& presets) {
  trace_writer writer;
  if (!writer.open(path.c_str())) return false;
  canvas c(target_format);
  renderer r(1);
  r.set_trace(&writer);
  std::vector<texture> textures(2);
  std::vector<uint16_t> small(4 * 4);
  // 16 texels 0x0000, 0x1111 … 0xFFFF.
  for (size_t i = 0; i < small.size(); ++i) small[i] = uint16_t(i * 0x1111u);
  std::vector<uint32_t> wide(4 * 2);
  // i % 4 sets the top two bits, so i = 5 gives 0x40000005.
  for (size_t i = 0; i < wide.size(); ++i) wide[i] = 0x40000000u * uint32_t(i % 4) + uint32_t(i);
  // Row pitches are 8 bytes (4 texels of 2 bytes) and 16 bytes (4 texels of 4 bytes).
  r.upload_texture(textures[0], surface{small.data(), 4, 4, 8, pixel_format::a4r4g4b4});
  r.upload_texture(textures[1], surface{wide.data(), 4, 2, 16, pixel_format::a8r8g8b8});
  r.clear(&c.target, 0xFF102030u, &c.depth, 1.0f);
  const rect area{3, 2, 11, 9};
  // An area clear of colour only; a null depth leaves the depth buffer as the first clear left it.
  r.clear(&c.target, 0xFF405060u, nullptr, 0.0f, &area);
  int i = 0;
  for (const preset& p : presets) {
    state s = p.s;
    // i advances only for textured presets, so these alternate between the two textures.
    s.map = p.textured ? &textures[i++ & 1] : nullptr;
    const std::vector<uint8_t> v = triangles(p.layout);
    // Nine vertices, three triangles.
    r.draw_triangles(s, c.target, &c.depth, v.data(), 9, p.layout);
  }
  r.end_frame();
  // The renderer is detached from the writer before close.
  r.set_trace(nullptr);
  // Success needs both open and close to succeed.
  return writer.close();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_trace_seeds DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  const std::vector<preset> all = batcher_presets();
  bool ok = true;
  for (pixel_format f : {pixel_format::x8r8g8b8, pixel_format::r5g6b5}) {
    const std::string kind = f == pixel_format::x8r8g8b8 ? "32" : "16";
    // &= keeps writing the remaining traces after a failure.
    ok &= write_trace(dir + "/all_" + kind + ".zft", f, all);
    for (size_t i = 0; i < all.size(); ++i)
      ok &= write_trace(dir + "/" + all[i].name + "_" + kind + ".zft", f, {all[i]});
  }
  if (!ok) std::fprintf(stderr, "make_trace_seeds: cannot write into %s\n", dir.c_str());
  // Exit status 2 means wrong usage; 1 means at least one trace could not be written.
  return ok ? 0 : 1;
}
