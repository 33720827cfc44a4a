// Replays a rasteriser trace and reports the speed of each path.
//
//   raster_replay TRACE [--check] [--llvmpipe] [--threads N] [--rounds N]
//
// Prints one line per path: "fast: frames N ms/frame X Mpixels/s Y Mtris/s Z",
// then "reference: ...", and with --llvmpipe "llvmpipe: ..." (Mesa's software
// OpenGL, LP_NUM_THREADS = N). The paths are timed in the same run, one round
// of the whole trace each in turn after a warm-up round, and the median round
// is reported. Pixels are the covered area of the triangles within the
// viewport, counted once per draw. --check compares the fast path with the
// reference path after every frame and exits 1 on any difference.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/dx/gl_renderer.h"
#include "platform/raster/trace.h"

namespace {

using namespace raster;
using clock_type = std::chrono::steady_clock;

// The allocator settings both sides are timed with: no trimming or mapping
// churn in the frame loop.
constexpr const char* MALLOC_TUNABLES =
    "glibc.malloc.trim_threshold=2000000000:glibc.malloc.mmap_threshold=33554432:"
    "glibc.malloc.top_pad=67108864";

struct frame_buffers {
  std::vector<uint8_t> pixels;
  std::vector<float> z;
  surface target;
  depth_surface depth;
  frame_buffers(int w, int h, pixel_format f) {
    const int pitch = w * bytes_per_pixel(f);
    pixels.assign(size_t(pitch) * h, 0);
    z.assign(size_t(w) * h, 1.0f);
    target = surface{pixels.data(), w, h, pitch, f};
    depth = depth_surface{z.data(), w, h, w * 4};
  }
};

// Area of a triangle clipped to a rectangle, in pixels.
double clipped_area(const float* v0, const float* v1, const float* v2, double l, double t, double r,
                    double b) {
  std::vector<std::pair<double, double>> poly = {{v0[0], v0[1]}, {v1[0], v1[1]}, {v2[0], v2[1]}};
  for (const auto& p : poly)
    if (!std::isfinite(p.first) || !std::isfinite(p.second)) return 0;
  auto clip = [&](auto inside, auto cross) {
    std::vector<std::pair<double, double>> out;
    for (size_t i = 0; i < poly.size(); ++i) {
      const auto& a = poly[i];
      const auto& c = poly[(i + 1) % poly.size()];
      if (inside(a)) out.push_back(a);
      if (inside(a) != inside(c)) out.push_back(cross(a, c));
    }
    poly = out;
  };
  auto at_x = [](double x) {
    return [x](auto a, auto c) {
      const double k = (x - a.first) / (c.first - a.first);
      return std::pair{x, a.second + (c.second - a.second) * k};
    };
  };
  auto at_y = [](double y) {
    return [y](auto a, auto c) {
      const double k = (y - a.second) / (c.second - a.second);
      return std::pair{a.first + (c.first - a.first) * k, y};
    };
  };
  clip([&](auto p) { return p.first >= l; }, at_x(l));
  clip([&](auto p) { return p.first <= r; }, at_x(r));
  clip([&](auto p) { return p.second >= t; }, at_y(t));
  clip([&](auto p) { return p.second <= b; }, at_y(b));
  double area = 0;
  for (size_t i = 0; i < poly.size(); ++i) {
    const auto& a = poly[i];
    const auto& c = poly[(i + 1) % poly.size()];
    area += a.first * c.second - c.first * a.second;
  }
  return std::abs(area) / 2;
}

struct workload {
  double pixels = 0;     // per whole trace
  double triangles = 0;  // per whole trace
};

workload measure(const trace_reader& reader) {
  workload w;
  for (const trace_event& e : reader.events()) {
    if (e.kind != trace_event::draw) continue;
    const double l = std::max(0, e.s.viewport.left) - 0.5, t = std::max(0, e.s.viewport.top) - 0.5;
    const double r = std::min(reader.width(), e.s.viewport.right) - 0.5;
    const double b = std::min(reader.height(), e.s.viewport.bottom) - 0.5;
    for (int i = 0; i + 2 < e.count; i += 3) {
      float v[3][8];
      std::memcpy(v, e.vertices + size_t(i) * VERTEX_BYTES, sizeof v);
      w.pixels += clipped_area(v[0], v[1], v[2], l, t, r, b);
      w.triangles += 1;
    }
  }
  return w;
}

void print(const char* name, int frames, double seconds_per_round, const workload& w) {
  const double per_frame = seconds_per_round / frames;
  std::printf("%s: frames %d ms/frame %.3f Mpixels/s %.1f Mtris/s %.3f\n", name, frames,
              per_frame * 1e3, w.pixels / seconds_per_round / 1e6,
              w.triangles / seconds_per_round / 1e6);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The same events drawn by the GL renderer (llvmpipe here).
void replay_gl(const trace_reader& reader, size_t first, size_t last, gl_renderer& gl,
               std::map<int, unsigned>& textures) {
  static texture scratch;
  const auto& events = reader.events();
  for (size_t i = first; i <= last && i < events.size(); ++i) {
    const trace_event& e = events[i];
    switch (e.kind) {
      case trace_event::upload:
        scratch.assign(e.picture);
        textures[e.texture_id] = gl_upload_texture(textures[e.texture_id], scratch);
        break;
      case trace_event::draw: {
        const auto found = textures.find(e.map_id);
        gl.draw(e.s, found == textures.end() ? 0 : found->second, e.vertices, e.count, e.layout);
        break;
      }
      case trace_event::clear:
        gl.clear(e.clear_target, e.colour, e.clear_depth, e.z, e.has_area ? &e.area : nullptr);
        break;
      case trace_event::frame_end:
        gl.finish();
        break;
    }
  }
}

int usage() {
  std::fprintf(stderr,
               "usage: raster_replay TRACE [--check] [--llvmpipe] [--threads N] [--rounds N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = nullptr;
  bool check = false, llvmpipe = false;
  int threads = 1, rounds = 5;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--check") {
      check = true;
    } else if (a == "--llvmpipe") {
      llvmpipe = true;
    } else if (a == "--threads" && i + 1 < argc) {
      threads = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (!path && a[0] != '-') {
      path = argv[i];
    } else {
      return usage();
    }
  }
  if (!path) return usage();
  if (llvmpipe && !std::getenv("GLIBC_TUNABLES")) {
    // The allocator reads its tunables at start: run again with them set.
    setenv("GLIBC_TUNABLES", MALLOC_TUNABLES, 1);
    execv("/proc/self/exe", argv);
  }

  trace_reader reader;
  std::string error;
  if (!reader.load(path, &error)) {
    std::fprintf(stderr, "raster_replay: %s\n", error.c_str());
    return 1;
  }
  if (reader.frame_count() == 0) {
    std::fprintf(stderr, "raster_replay: %s: no complete frame\n", path);
    return 1;
  }
  const int frames = reader.frame_count();
  const size_t last = reader.frame_end(frames - 1);
  const workload work = measure(reader);

  frame_buffers fast_fb(reader.width(), reader.height(), reader.format());
  frame_buffers ref_fb(reader.width(), reader.height(), reader.format());
  renderer fast(threads, raster_path::fast), reference(1, raster_path::reference);
  std::vector<texture> fast_textures, ref_textures;

  if (check) {
    for (int f = 0; f < frames; ++f) {
      replay(reader, reader.frame_begin(f), reader.frame_end(f), fast, fast_fb.target,
             &fast_fb.depth, fast_textures);
      replay(reader, reader.frame_begin(f), reader.frame_end(f), reference, ref_fb.target,
             &ref_fb.depth, ref_textures);
      if (fast_fb.pixels != ref_fb.pixels || fast_fb.z != ref_fb.z) {
        size_t differing = 0;
        for (size_t i = 0; i < fast_fb.pixels.size(); ++i)
          differing += fast_fb.pixels[i] != ref_fb.pixels[i];
        std::fprintf(stderr, "raster_replay: frame %d: fast differs from reference (%zu bytes)\n",
                     f, differing);
        return 1;
      }
    }
    std::printf("check: fast == reference over %d frames\n", frames);
  }

  gl_renderer gl;
  std::map<int, unsigned> gl_textures;  // trace texture id -> GL texture
  if (llvmpipe) {
    setenv("LP_NUM_THREADS", std::to_string(threads).c_str(), 1);
    setenv("GALLIUM_DRIVER", "llvmpipe", 1);
    if (!gl.open(reader.width(), reader.height(), false, &error)) {
      std::fprintf(stderr, "raster_replay: llvmpipe: %s\n", error.c_str());
      return 1;
    }
  }

  // The uploads before the first drawing (a show's textures, loaded before it plays) are made
  // once, by the warm-up round; the timed rounds start at the first drawing.
  size_t first_work = 0;
  while (first_work < last && reader.events()[first_work].kind == trace_event::upload) ++first_work;
  auto round_of = [&](int which, size_t first) {
    const auto t0 = clock_type::now();
    if (which == 0)
      replay(reader, first, last, fast, fast_fb.target, &fast_fb.depth, fast_textures);
    if (which == 1)
      replay(reader, first, last, reference, ref_fb.target, &ref_fb.depth, ref_textures);
    if (which == 2) replay_gl(reader, first, last, gl, gl_textures);
    return std::chrono::duration<double>(clock_type::now() - t0).count();
  };
  const int paths = llvmpipe ? 3 : 2;
  std::vector<double> times[3];
  for (int p = 0; p < paths; ++p) round_of(p, 0);  // warm-up: uploads, first uses, code generation
  for (int r = 0; r < rounds; ++r)
    for (int p = 0; p < paths; ++p) times[p].push_back(round_of(p, first_work));
  const char* names[] = {"fast", "reference", "llvmpipe"};
  for (int p = 0; p < paths; ++p) print(names[p], frames, median(times[p]), work);
  return 0;
}
