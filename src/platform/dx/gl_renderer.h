// The rasteriser's triangle lists drawn with OpenGL 3.3 core: the drawing of
// the GL device, and (on Mesa's llvmpipe) the independent yardstick of our
// rasteriser in the cross-check and the trace replay.
//
// Conventions: those of platform/raster/raster.h. Vertices are pre-transformed
// (pixel centres at integer coordinates, y down, z 0..1, rhw); colour is
// interpolated linearly in screen space, texture coordinates with perspective;
// depth is a 32-bit float, test less-or-equal, z clamped to 0..1. Colours are
// 0xAARRGGBB words, top row first, as in our surfaces.
//
// Context: the process has one GL context, opened on first use: SDL's GL
// context on a hidden window of its own when SDL's video can make one
// (a display, or the offscreen driver), else EGL without any surface
// (EGL_PLATFORM=surfaceless, llvmpipe). Everything runs on the thread that
// opened it. Each renderer owns a framebuffer; textures belong to the context
// and may be used by any renderer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/raster/raster.h"

// Opens the context unless it is open; false (with the reason) when GL cannot
// be had, which is remembered: later calls fail at once.
bool gl_open_context(std::string* error);
// GL_RENDERER of the open context, "" before.
const char* gl_renderer_string();
// The seam that makes the next (and every later) open fail, as a machine
// without GL would; false lets the next open try again. Used by tests.
void gl_force_failure(bool fail);

// A texture object of the context holding a rasteriser texture's texels
// (wrapping, no mipmaps). 0 is "no texture".
unsigned gl_upload_texture(unsigned name, const raster::texture& t);  // name 0: a new one
void gl_delete_texture(unsigned name);

class gl_renderer {
 public:
  gl_renderer() = default;
  ~gl_renderer();
  gl_renderer(const gl_renderer&) = delete;
  gl_renderer& operator=(const gl_renderer&) = delete;

  // A width x height RGBA8 colour and float depth framebuffer; opens the
  // context if needed. track_drawn keeps a mark of the pixels drawn since
  // they were last cleared or written (read_drawn). False with a message on
  // failure.
  bool open(int width, int height, bool track_drawn, std::string* error);
  int width() const { return width_; }
  int height() const { return height_; }

  // s.map is ignored: `texture` (0: none, reads opaque white) is sampled.
  void draw(const raster::state& s, unsigned texture, const void* vertices, int count,
            raster::vertex_layout layout);
  // Fills `area` (null: all) with colour and/or the depth with z.
  void clear(bool target, uint32_t colour, bool depth, float z, const raster::rect* area);
  void finish();
  // The colour buffer into `argb` (pitch in pixels), top row first.
  void read(uint32_t* argb, int pitch);
  // 1 for every pixel a triangle wrote since it was last cleared or written,
  // else 0: width x height bytes, top row first. Only with track_drawn.
  void read_drawn(uint8_t* drawn);
  // Replaces the colour buffer with `argb` (pitch in pixels), top row first.
  void write(const uint32_t* argb, int pitch);

 private:
  void bind();

  int width_ = 0, height_ = 0;
  bool track_drawn_ = false;
  unsigned fbo_ = 0, colour_ = 0, depth_ = 0, vao_ = 0, vbo_ = 0;
};
