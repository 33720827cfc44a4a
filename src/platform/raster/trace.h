// A recording of the calls a renderer receives, for replay in benchmarks and
// cross-checks.
//
// File layout (little-endian): "ZFRT", uint32 version 1, then records, each
// a tag byte:
//   'U' texture upload: uint32 id, int32 width, height, uint8 format, then
//       width * height pixels of that format, rows without gap
//   'D' draw: state as 14 bytes (z enable, z write, alpha blend, dither, src
//       and dest blend, colour op, arg1, arg2, alpha op, arg1, arg2, texcoord
//       index, filter), int32 texture id (-1 none), int32 viewport left, top,
//       right, bottom, int32 target width, height, uint8 target format, uint8
//       has depth, uint8 layout, uint32 vertex count, count * 32 bytes of
//       vertices
//   'C' clear: uint8 flags (1 target, 2 depth, 4 area), uint32 colour, float z,
//       int32 area left, top, right, bottom
//   'F' end of frame
// Textures are numbered in order of their first upload. A trace draws into
// one target (and one depth surface) of the size and format of its first draw.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/raster/raster.h"

namespace raster {

class trace_writer {
 public:
  trace_writer() = default;
  ~trace_writer();
  trace_writer(const trace_writer&) = delete;
  trace_writer& operator=(const trace_writer&) = delete;

  bool open(const char* path);  // false when the file cannot be created
  bool close();                 // false when anything failed to be written

  void upload(const texture& t, const surface& source);
  void draw(const state& s, const surface& target, const depth_surface* depth, const void* vertices,
            int count, vertex_layout layout);
  void clear(const surface* target, uint32_t colour, const depth_surface* depth, float z,
             const rect* area);
  void frame_end();
  // While paused, draws, clears and frame ends are left out; uploads are still recorded, so
  // that later frames find their textures.
  void set_paused(bool paused) { paused_ = paused; }

 private:
  int32_t texture_id(const texture* t);
  void put(const void* data, size_t size);
  template <class T>
  void put_value(T v) {
    put(&v, sizeof v);
  }

  std::FILE* file_ = nullptr;
  bool failed_ = false;
  bool paused_ = false;
  std::vector<const texture*> textures_;  // index = id
};

struct trace_event {
  enum kind_t : uint8_t { upload, draw, clear, frame_end } kind;
  // upload
  int texture_id = -1;
  surface picture;  // pixels point into the reader's data
  // draw
  state s;
  int map_id = -1;  // texture of s (s.map is null in the event)
  vertex_layout layout = vertex_layout::diffuse_tex1;
  bool has_depth = false;
  const uint8_t* vertices = nullptr;
  int count = 0;
  // clear
  bool clear_target = false, clear_depth = false, has_area = false;
  uint32_t colour = 0;
  float z = 1.0f;
  rect area;
};

class trace_reader {
 public:
  // Reads a whole trace; on failure returns false with a message naming the file.
  bool load(const char* path, std::string* error);
  bool parse(std::vector<uint8_t> data, std::string* error);

  const std::vector<trace_event>& events() const { return events_; }
  int frame_count() const { return int(frame_ends_.size()); }
  // Events of frame i: [frame_begin(i), frame_end(i)], the last being its frame_end.
  size_t frame_begin(int i) const { return i == 0 ? 0 : frame_ends_[i - 1] + 1; }
  size_t frame_end(int i) const { return frame_ends_[i]; }
  int texture_count() const { return texture_count_; }
  int width() const { return width_; }  // of the target
  int height() const { return height_; }
  pixel_format format() const { return format_; }

 private:
  std::vector<uint8_t> data_;
  std::vector<trace_event> events_;
  std::vector<size_t> frame_ends_;
  int texture_count_ = 0;
  int width_ = 0, height_ = 0;
  pixel_format format_ = pixel_format::x8r8g8b8;
};

// Replays the events [first, last] of a trace into a renderer; `textures`
// holds reader.texture_count() textures that the uploads fill.
void replay(const trace_reader& reader, size_t first, size_t last, renderer& r,
            const surface& target, const depth_surface* depth, std::vector<texture>& textures);

}  // namespace raster
