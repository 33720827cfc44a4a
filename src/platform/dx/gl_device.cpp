// The GL device: the same stored states as the software device, drawn with
// OpenGL into a framebuffer of the target's size. The target's memory gets the
// picture when someone reads it (Lock, Blt, presentation) and gives it back
// after a write; 16-bit targets are drawn in 32 bits and reduced on the way
// into memory, with the software device's ordered dither when it is on.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/dx/display.h"
#include "platform/dx/dx_internal.h"
#include "platform/dx/gl_internal.h"
#include "platform/raster/pixel.h"

const GUID gl_device_guid = {0x5a46a002, 0x7a46, 0x4d45, {'Z', 'F', 'O', 'P', 'E', 'N', 'G', 'L'}};

namespace {

// Wall-clock seconds spent in the device's calls that reach the GL: what the
// program waits on it for, as raster_drawing_seconds counts the software
// device's queued work.
double seconds_in_gl = 0.0;

struct gl_timer {
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  ~gl_timer() {
    seconds_in_gl +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
};

struct cached_texture {
  unsigned name = 0;
  uint32_t generation = 0;
};

// GL copies of texture surfaces, by surface serial; refreshed when the
// surface's texels changed since. Never destroyed: surfaces may go away
// during the program's exit.
std::unordered_map<uint64_t, cached_texture>& texture_cache() {
  static auto* cache = new std::unordered_map<uint64_t, cached_texture>;
  return *cache;
}

unsigned texture_of(memory_surface* t) {
  if (!t || t->texels.empty()) return 0;
  cached_texture& c = texture_cache()[t->serial];
  if (!c.name || c.generation != t->generation) {
    c.name = gl_upload_texture(c.name, t->texels);
    c.generation = t->generation;
  }
  return c.name;
}

struct gl_device final : state_device, pixel_keeper {
  gl_renderer gl;
  bool newer_in_gl = false;      // drawn since the memory was last brought up to date
  bool newer_in_memory = false;  // written in memory since; goes to GL before the next drawing
  bool dither = false;           // the last draw asked for dithering (16-bit targets)
  std::vector<uint32_t> scratch;
  std::vector<uint8_t> drawn;  // 16-bit targets: which pixels triangles wrote

  explicit gl_device(memory_surface* t) : state_device(t) {}

  ~gl_device() override {
    if (target->keeper != this) return;
    to_memory();
    target->keeper = nullptr;
  }

  bool open() {
    std::string error;
    if (!gl.open(static_cast<int>(target->width()), static_cast<int>(target->height()),
                 sixteen_bits(), &error))
      return false;
    if (target->keeper) return false;  // another GL device draws into it
    target->keeper = this;
    from_memory();
    gl.clear(false, 0, true, 1.0f, nullptr);
    return true;
  }

  bool sixteen_bits() const { return bytes_per_pixel(target->layout) == 2; }

  raster::pixel_format format() const {
    switch (target->layout) {
      case pixel_layout::a1r5g5b5:
        return raster::pixel_format::a1r5g5b5;
      case pixel_layout::a4r4g4b4:
        return raster::pixel_format::a4r4g4b4;
      default:
        return raster::pixel_format::r5g6b5;
    }
  }

  void clear_target(DWORD flags, D3DCOLOR colour, D3DVALUE z) override {
    const gl_timer timer;
    const raster::rect area = viewport_rect();
    // A clear of the whole target makes what memory held no matter (the
    // program's frames begin so).
    const bool whole = area.left <= 0 && area.top <= 0 &&
                       area.right >= static_cast<int>(target->width()) &&
                       area.bottom >= static_cast<int>(target->height());
    if ((flags & D3DCLEAR_TARGET) && whole)
      newer_in_memory = false;
    else
      upload();
    const bool depth = (flags & D3DCLEAR_ZBUFFER) && target->attached_depth;
    gl.clear(flags & D3DCLEAR_TARGET, colour, depth, z, &area);
    newer_in_gl = true;
  }

  void draw_triangles(DWORD fvf, const void* vertices, DWORD count) override {
    const gl_timer timer;
    upload();
    const raster::state s = raster_state();
    gl.draw(s, texture_of(textures[0]), vertices, static_cast<int>(count),
            fvf == (D3DFVF_XYZRHW | D3DFVF_TEX2) ? raster::vertex_layout::tex2
                                                 : raster::vertex_layout::diffuse_tex1);
    dither = s.dither;
    newer_in_gl = true;
  }

  void to_memory() override {
    if (!newer_in_gl) return;  // also when memory is newer
    const gl_timer timer;
    newer_in_gl = false;
    const int w = static_cast<int>(target->width()), h = static_cast<int>(target->height());
    if (!sixteen_bits()) {
      gl.read(reinterpret_cast<uint32_t*>(target->pixels.data()), target->pitch() / 4);
      return;
    }
    scratch.resize(static_cast<size_t>(w) * h);
    gl.read(scratch.data(), w);
    // As the software device: cleared pixels are rounded, drawn ones dithered.
    drawn.resize(static_cast<size_t>(w) * h);
    if (dither) gl.read_drawn(drawn.data());
    const raster::pixel_format f = format();
    for (int y = 0; y < h; ++y) {
      auto* row = reinterpret_cast<uint16_t*>(target->pixels.data() + size_t(y) * target->pitch());
      const uint32_t* from = scratch.data() + size_t(y) * w;
      const uint8_t* marks = drawn.data() + size_t(y) * w;
      for (int x = 0; x < w; ++x)
        row[x] = static_cast<uint16_t>(raster::encode16(
            from[x], f,
            dither && marks[x] ? raster::dither_threshold(x, y) : raster::ROUND_THRESHOLD));
    }
  }

  void from_memory() override {
    newer_in_gl = false;
    newer_in_memory = true;
  }

  void upload() {
    if (!newer_in_memory) return;
    newer_in_memory = false;
    const int w = static_cast<int>(target->width()), h = static_cast<int>(target->height());
    if (!sixteen_bits()) {
      gl.write(reinterpret_cast<const uint32_t*>(target->pixels.data()), target->pitch() / 4);
      return;
    }
    scratch.resize(static_cast<size_t>(w) * h);
    const raster::pixel_format f = format();
    for (int y = 0; y < h; ++y) {
      const auto* row =
          reinterpret_cast<const uint16_t*>(target->pixels.data() + size_t(y) * target->pitch());
      for (int x = 0; x < w; ++x) scratch[size_t(y) * w + x] = raster::decode16(row[x], f);
    }
    gl.write(scratch.data(), w);
  }
};

}  // namespace

bool gl_device_available(char (&name)[40]) {
  // llvmpipe draws with as many threads as our rasteriser unless told otherwise.
  setenv("LP_NUM_THREADS", std::to_string(raster_threads()).c_str(), 0);
  if (!gl_open_context(nullptr)) return false;
  std::snprintf(name, sizeof name, "%s", gl_renderer_string());
  return true;
}

IDirect3DDevice7* make_gl_device(memory_surface* target) {
  auto* d = new gl_device(target);
  if (d->open()) return d;
  d->Release();
  return nullptr;
}

void gl_forget_texture(uint64_t serial) {
  auto& cache = texture_cache();
  auto found = cache.find(serial);
  if (found == cache.end()) return;
  gl_delete_texture(found->second.name);
  cache.erase(found);
}

void force_gl_failure(bool fail) { gl_force_failure(fail); }

double gl_drawing_seconds() { return seconds_in_gl; }
