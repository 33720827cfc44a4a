// The same draws through an independent rasteriser: Mesa's software OpenGL
// (llvmpipe), headless through EGL's surfaceless platform, into a framebuffer
// object with RGBA8 colour and 24-bit depth. Used by the cross-check test and
// by raster_replay --llvmpipe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/raster/raster.h"
#include "platform/raster/trace.h"

namespace raster_gl {

class gl_raster {
 public:
  gl_raster() = default;
  ~gl_raster();
  gl_raster(const gl_raster&) = delete;
  gl_raster& operator=(const gl_raster&) = delete;

  // Opens the context and a w x h framebuffer; false with a message on failure.
  bool open(int width, int height, std::string* error);
  std::string renderer_name() const;

  void upload(int id, const raster::texture& t);  // texture `id` (0, 1, ...) gets t's texels
  // s.map is ignored: map_id (-1 none) names an uploaded texture.
  void draw(const raster::state& s, int map_id, const void* vertices, int count,
            raster::vertex_layout layout);
  void clear(bool target, uint32_t colour, bool depth, float z);
  void finish();
  // The framebuffer as 0xAARRGGBB, top row first.
  void read(std::vector<uint32_t>& argb);

 private:
  bool use_program(const raster::state& s, bool textured, std::string* error);

  struct impl;
  impl* p_ = nullptr;
};

// Replays trace events [first, last] (see raster::replay).
void replay(const raster::trace_reader& reader, size_t first, size_t last, gl_raster& gl);

// Differences between two pictures of the same size (0xAARRGGBB, the largest
// channel difference per pixel). The edge-tolerant value of a pixel is the
// smallest difference to any pixel of the other picture's 3 x 3 neighbourhood,
// taken both ways.
struct difference {
  int max = 0;
  double mean = 0;
  double over1 = 0, over4 = 0, over16 = 0;  // shares of pixels, 0..1
  int tolerant_max = 0;                     // edge-tolerant
  double tolerant_over4 = 0, tolerant_over16 = 0;
};
difference compare(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int width,
                   int height, bool with_alpha);
std::string describe(const difference& d);

}  // namespace raster_gl
