// The software rasteriser behind the 3D device: triangle lists of
// pre-transformed vertices into 32- or 16-bit colour surfaces and a float
// depth buffer.
//
// Conventions
// - Screen: x to the right, y down, in pixels from the top-left corner of the
//   target. Pixel (px, py) is sampled at the point (px, py): pixel centres sit
//   at integer coordinates. Vertex positions are snapped to 1/256 pixel.
// - Coverage: top-left fill rule; two triangles sharing an edge never both
//   cover a pixel and leave none uncovered. No culling: both windings draw.
//   Triangles with a non-finite x, y, z or rhw, or with zero area after
//   snapping, are skipped. Triangles of any size and position are safe.
// - Depth: float per pixel, 0.0 near .. 1.0 far. The test is less-or-equal.
//   z is interpolated linearly in screen space and clamped to 0..1.
// - Colour: Gouraud, linear in screen space. Texture coordinates are
//   perspective-correct (interpolated as u * rhw, v * rhw and rhw).
// - Texels: (0, 0) is the top-left corner of the texture, (1, 1) the
//   bottom-right; texel centres at (i + 0.5) / width. Addressing wraps.
//   Bilinear weights are in 1/256 texel; each of the two steps rounds to 8 bits.
// - Channel arithmetic is 8-bit: a * b means round(a * b / 255); sums saturate
//   at 255. Blending: out = src * src_blend + dest * dest_blend per channel,
//   alpha included, the factors taken from the source.
// - 16-bit targets are expanded by bit replication before blending and reduced
//   by rounding, or with the 4 x 4 ordered dither when the state asks for it.
// - Paths: the fast path gives the very bits of the reference path. It uses
//   AVX2 (when the processor has it) for the combinations the batchers draw
//   into 32-bit targets, and portable code for everything else. The portable
//   path is the fast path with the AVX2 routines left out, so that their
//   portable counterparts can be checked on any machine.
//
// Surfaces (pixel words in memory order of this little-endian machine):
//   x8r8g8b8 / a8r8g8b8  uint32 0xAARRGGBB (alpha is written, x8 or not)
//   r5g6b5               uint16 rrrrrggggggbbbbb
//   a1r5g5b5             uint16 arrrrrgggggbbbbb
//   a4r4g4b4             uint16 aaaarrrrggggbbbb
// A texture read from a format without alpha has alpha 255.
//
// Use: one `renderer` per device. draw_triangles and clear are queued in
// submission order and may run on worker threads; the target and depth
// surfaces (and every texture in use) may be read or written by the caller
// only after finish(). upload_texture and end_frame call finish() themselves.
// Nothing is allocated per frame: queues are sized at construction and drain
// early when full.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace raster {

enum class pixel_format : uint8_t { x8r8g8b8, a8r8g8b8, r5g6b5, a1r5g5b5, a4r4g4b4 };
inline int bytes_per_pixel(pixel_format format) {  // 4 or 2
  return format == pixel_format::x8r8g8b8 || format == pixel_format::a8r8g8b8 ? 4 : 2;
}

// A colour surface in caller-owned memory. Targets are aligned to their pixel
// size; pictures for textures may have any alignment.
struct surface {
  void* pixels = nullptr;  // first byte of the top row
  int width = 0;           // pixels
  int height = 0;          // pixels
  int pitch = 0;           // bytes from one row to the next
  pixel_format format = pixel_format::x8r8g8b8;
};

// A depth surface in caller-owned memory.
struct depth_surface {
  float* values = nullptr;  // top row first, 0.0 near .. 1.0 far
  int width = 0;            // pixels
  int height = 0;           // pixels
  int pitch = 0;            // bytes from one row to the next
};

struct rect {
  int left = 0, top = 0, right = 0, bottom = 0;  // pixels; right and bottom excluded
  bool operator==(const rect&) const = default;
};

// A texture: the rasteriser's own 32-bit copy of a picture, refreshed by
// renderer::upload_texture whenever the picture changes.
class texture {
 public:
  int width() const { return width_; }
  int height() const { return height_; }
  bool empty() const { return width_ <= 0 || height_ <= 0; }
  // 0xAARRGGBB, rows pitch() texels apart; each row ends with a copy of its
  // first texel, so that the right-hand neighbour of every texel is adjacent.
  const uint32_t* texels() const { return texels_.data(); }
  int pitch() const { return width_ + 1; }
  uint32_t texel(int x, int y) const { return texels_[size_t(y) * (width_ + 1) + x]; }

  // Converts `source` into the copy; storage grows only when the size does.
  void assign(const surface& source);

 private:
  int width_ = 0, height_ = 0;
  std::vector<uint32_t> texels_;
};

// ---------------------------------------------------------------- state

enum class blend_factor : uint8_t { zero, one, src_colour, src_alpha, inv_src_alpha };
enum class stage_op : uint8_t { disable, select_arg1, modulate, add };
// current is the diffuse colour at stage 0.
enum class stage_arg : uint8_t { diffuse, texture, current };
enum class texture_filter : uint8_t { point, bilinear };

struct state {
  bool z_enable = false;     // test z <= depth (less-or-equal)
  bool z_write = false;      // store z of every drawn pixel (only with z_enable)
  bool alpha_blend = false;  // out = src * src_blend + dest * dest_blend
  bool dither = false;       // ordered 4x4 dithering into 16-bit targets
  blend_factor src_blend = blend_factor::one;
  blend_factor dest_blend = blend_factor::zero;
  stage_op colour_op = stage_op::modulate;  // disable: diffuse colour
  stage_arg colour_arg1 = stage_arg::texture;
  stage_arg colour_arg2 = stage_arg::current;
  stage_op alpha_op = stage_op::select_arg1;  // disable: diffuse alpha
  stage_arg alpha_arg1 = stage_arg::texture;
  stage_arg alpha_arg2 = stage_arg::current;
  int texcoord_index = 0;        // 0 or 1: which coordinate set feeds the texture
  const texture* map = nullptr;  // none (or empty): the texture reads opaque white
  texture_filter filter = texture_filter::bilinear;
  rect viewport{0, 0, 1 << 30, 1 << 30};  // drawing is clipped to it and to the target
  bool operator==(const state&) const = default;
};

// ---------------------------------------------------------------- vertices

// Both layouts are 32 bytes of 32-bit fields.
enum class vertex_layout : uint8_t {
  // x, y (pixels), z (0..1), rhw (1 / camera depth), diffuse 0xAARRGGBB,
  // specular (ignored), u, v
  diffuse_tex1,
  // x, y, z, rhw, u0, v0, u1, v1; diffuse is opaque white
  tex2,
};
constexpr int VERTEX_BYTES = 32;

struct vertex_diffuse_tex1 {
  float x, y, z, rhw;
  uint32_t diffuse, specular;
  float u, v;
};
struct vertex_tex2 {
  float x, y, z, rhw;
  float u0, v0, u1, v1;
};
static_assert(sizeof(vertex_diffuse_tex1) == VERTEX_BYTES && sizeof(vertex_tex2) == VERTEX_BYTES);

// ---------------------------------------------------------------- renderer

class trace_writer;
struct queue;

enum class raster_path : uint8_t {
  fast,       // specialised per state, spans over worker threads
  reference,  // per pixel, plain and readable: the yardstick of the fast path
  portable,   // the fast path without its vector routines, on any processor
};

class renderer {
 public:
  // threads: worker count including the calling thread (1 = all work on the caller).
  explicit renderer(int threads = 1, raster_path path = raster_path::fast);
  ~renderer();
  renderer(const renderer&) = delete;
  renderer& operator=(const renderer&) = delete;

  void set_path(raster_path path);  // finishes queued work first
  raster_path path() const { return path_; }
  int threads() const { return threads_; }

  // Draws count / 3 triangles (count is rounded down to a multiple of 3).
  // `vertices` is read before the call returns. depth may be null (no depth
  // test or write then). The state's texture must stay unchanged until finish().
  void draw_triangles(const state& s, const surface& target, const depth_surface* depth,
                      const void* vertices, int count, vertex_layout layout);

  // Fills `area` (clipped to the surfaces; null = whole surface) of the target
  // with colour (0xAARRGGBB, converted to the target format) and/or of the
  // depth surface with z.
  void clear(const surface* target, uint32_t colour, const depth_surface* depth, float z,
             const rect* area = nullptr);

  // Converts a picture into a texture (after finishing queued work).
  void upload_texture(texture& t, const surface& source);

  // Waits until every queued call has been drawn.
  void finish();

  // Marks the end of a frame: finish(), plus a frame record in the trace.
  void end_frame();

  // Records every following call into `writer` (null: stop recording).
  void set_trace(trace_writer* writer);

  // Seconds of wall-clock time the caller spent drawing queued work, since construction.
  double drawing_seconds() const { return drawing_seconds_; }

 private:
  void flush_queue();

  int threads_;
  raster_path path_;
  trace_writer* trace_ = nullptr;
  double drawing_seconds_ = 0.0;
  std::unique_ptr<queue> queue_;
};

// Draws immediately on the calling thread, without a renderer (tests, tools).
void draw_triangles_now(raster_path path, const state& s, const surface& target,
                        const depth_surface* depth, const void* vertices, int count,
                        vertex_layout layout);
void clear_now(const surface* target, uint32_t colour, const depth_surface* depth, float z,
               const rect* area = nullptr);

// Reads one pixel of a colour surface as 0xAARRGGBB (16-bit formats expanded
// by bit replication; a format without alpha reads 255).
uint32_t read_pixel(const surface& s, int x, int y);

}  // namespace raster
