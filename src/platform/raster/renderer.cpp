// The queue in front of both paths. Calls are copied into fixed arrays as
// they come; at finish() the workers first set the queued triangles up
// together (each takes the next chunk of them, noting which bands of rows the
// chunk touches), then each worker takes the next band of rows not yet drawn
// and walks the whole queue in order over it. Each pixel sees the calls in
// submission order, no two workers touch the same row, and a band's colour
// and depth rows stay in the worker's cache while it draws every call on them.
#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/raster/pixel.h"
#include "platform/raster/setup.h"
#include "platform/raster/trace.h"

namespace raster {

namespace {

// Each input triangle takes one slot; draw_triangles drains the queue when all 32768 are in use.
constexpr int MAX_QUEUED_TRIANGLES = 32768;  // input triangles
// Guard-band clipping turns one input triangle into up to five set-ups; the
// four beyond the first go here.
constexpr int MAX_CLIPPED_EXTRAS = 4096;
// Workers claim set-up work 64 consecutive input triangles at a time, and each chunk keeps one
// band mask, so draw_band can pass over 64 triangles with a single bit test.
constexpr int SETUP_CHUNK = 64;
// When either the command or the state array is full, opening a new command drains the queue
// first.
constexpr int MAX_QUEUED_COMMANDS = 4096;
constexpr int MAX_QUEUED_STATES = 1024;
// 32768 / 64 = 512 chunks, one band mask each.
constexpr int SETUP_CHUNKS = MAX_QUEUED_TRIANGLES / SETUP_CHUNK;
// Bands are at least 2^MIN_BAND_SHIFT rows high; fewer rows per
// band share the work more evenly but draw more triangles twice. There are at
// most 64 bands, one bit each in a chunk's mask.
constexpr int MIN_BAND_SHIFT = 4;
// Matches the 64 bits of a chunk's uint64_t band mask.
constexpr int MAX_BANDS = 64;

// A draw may join the previous command only when every field of the target description matches,
// not just the pixel pointer.
bool same_surface(const surface& a, const surface& b) {
  return a.pixels == b.pixels && a.width == b.width && a.height == b.height && a.pitch == b.pitch &&
         a.format == b.format;
}

}  // namespace

// A queued draw or clear; the fields that apply depend on is_clear, and every use starts from
// command{} so no values are left from an earlier one.
struct command {
  bool is_clear = false;
  surface target;
  depth_surface depth;
  bool has_target = false, has_depth = false;
  // draw: input triangles [first, first + count) of the queue
  int state_index = 0;
  int first = 0, count = 0;
  // Chosen once per call by select_kernel at submission and handed to draw_fast when the band is
  // drawn.
  const fast_kernel* kernel = nullptr;
  vertex_layout layout = vertex_layout::diffuse_tex1;
  // Part of the test for joining the previous command, so triangles in one command always share
  // one clip.
  rect clip;
  // clear
  uint32_t colour = 0;
  float z = 1.0f;
  rect area;
};

// Whether set-up may clip a triangle against the guard band (and so make more
// than one set-up of it).
bool needs_guard_clip(const uint8_t* v) {
  // Both vertex layouts begin with x and y as floats, read through memcpy. A NaN compares false
  // and reserves nothing; an infinity compares true.
  for (int i = 0; i < 3; ++i) {
    float x, y;
    std::memcpy(&x, v + i * VERTEX_BYTES, 4);
    std::memcpy(&y, v + i * VERTEX_BYTES + 4, 4);
    if (std::fabs(x) > GUARD_BAND || std::fabs(y) > GUARD_BAND) return true;
  }
  return false;
}

// Fixed arrays sized once at construction. vertices, tris, made, extras_at and command_of run in
// parallel and are indexed by input triangle number within the current drain.
struct queue {
  explicit queue(int threads) : thread_count(threads), setup_done(threads) {}

  // Three vertices of 32 bytes per triangle: 32768 * 96 = 3,145,728 bytes.
  std::vector<uint8_t> vertices =
      std::vector<uint8_t>(size_t(MAX_QUEUED_TRIANGLES) * 3 * VERTEX_BYTES);
  std::vector<tri_setup> tris{MAX_QUEUED_TRIANGLES};  // the first set-up of each input triangle
  std::vector<uint8_t> made = std::vector<uint8_t>(MAX_QUEUED_TRIANGLES);       // set-ups of each
  std::vector<int32_t> extras_at = std::vector<int32_t>(MAX_QUEUED_TRIANGLES);  // -1: none possible
  std::vector<int32_t> command_of = std::vector<int32_t>(MAX_QUEUED_TRIANGLES);
  // Four slots are reserved for each triangle that may clip, so at most 1024 such triangles fit in
  // one drain.
  std::vector<tri_setup> extras{MAX_CLIPPED_EXTRAS};
  std::vector<uint64_t> chunk_bands = std::vector<uint64_t>(SETUP_CHUNKS);  // bit b: touches band b
  std::vector<command> commands{MAX_QUEUED_COMMANDS};
  std::vector<state> states{MAX_QUEUED_STATES};
  int tri_count = 0, extra_count = 0, command_count = 0, state_count = 0;
  // Grows as draws and clears are queued and sets how many bands drain() splits the work into.
  int rows = 0;  // the most rows of any queued target or depth surface
  raster_path path = raster_path::fast;
  std::atomic<int> next_setup{0};
  // With shift 30 and one band, a single band covers rows 0 .. 2^30, which is every row.
  int band_shift = 30, band_count = 1;
  std::atomic<int> next_band{0};

  // Workers 1..n-1 (the caller is worker 0).
  int thread_count = 1;
  std::vector<std::thread> workers;
  std::mutex mutex;
  std::condition_variable start, done;
  // Sized for every thread including the caller, so no one draws until each chunk's set-ups and
  // band mask exist.
  std::barrier<> setup_done;
  // Each drain bumps this; a worker runs once for each value it has not yet seen.
  uint64_t generation = 0;
  // Counts workers 1..n-1 that have finished the current round; the caller waits for n-1.
  int finished = 0;
  bool stopping = false;

  // The bands that the set-ups of input triangle i touch.
  uint64_t bands_of(int i) const {
    // Example with band_shift 4, y0 = 10, y1 = 40: first = 0, last = 39 >> 4 = 2, ~0 >> 61 =
    // 0b111, shifted by 0, giving bands 0, 1 and 2. Rows past band 63 fold into it.
    uint64_t bands = 0;
    for (int e = 0; e < made[i]; ++e) {
      const tri_setup& t = e == 0 ? tris[i] : extras[extras_at[i] + e - 1];
      // A set-up with no rows touches no band.
      if (t.y1 <= t.y0) continue;
      const int first = std::min(t.y0 >> band_shift, MAX_BANDS - 1);
      const int last = std::min((t.y1 - 1) >> band_shift, MAX_BANDS - 1);
      bands |= (~uint64_t(0) >> (MAX_BANDS - 1 - (last - first))) << first;
    }
    return bands;
  }

  void set_up_one(int i) {
    const command& c = commands[command_of[i]];
    const state& s = states[c.state_index];
    const uint8_t* v = &vertices[size_t(i) * 3 * VERTEX_BYTES];
    // With no extras reserved, set-up writes straight into tris[i]; made[i] is 0 when the triangle
    // was skipped.
    if (extras_at[i] < 0) {
      made[i] = uint8_t(
          setup_triangle(s, c.clip, v, v + VERTEX_BYTES, v + 2 * VERTEX_BYTES, c.layout, &tris[i]));
      return;
    }
    // Room for every set-up that clipping may make; the first goes to tris and the rest to this
    // triangle's reserved extras.
    tri_setup all[8];
    const int n =
        setup_triangle(s, c.clip, v, v + VERTEX_BYTES, v + 2 * VERTEX_BYTES, c.layout, all);
    if (n > 0) tris[i] = all[0];
    for (int k = 1; k < n; ++k) extras[extras_at[i] + k - 1] = all[k];
    made[i] = uint8_t(n);
  }

  void set_up_all() {
    for (;;) {
      // Starts are multiples of SETUP_CHUNK, so begin / SETUP_CHUNK indexes chunk_bands directly.
      // A chunk may hold triangles of several commands; its mask is their union.
      const int begin = next_setup.fetch_add(SETUP_CHUNK, std::memory_order_relaxed);
      if (begin >= tri_count) return;
      const int end = std::min(tri_count, begin + SETUP_CHUNK);
      uint64_t bands = 0;
      for (int i = begin; i < end; ++i) {
        set_up_one(i);
        bands |= bands_of(i);
      }
      chunk_bands[begin / SETUP_CHUNK] = bands;
    }
  }

  void draw_one(const command& c, const state& s, const depth_surface* depth, const tri_setup& t,
                row_set rows) const {
    // Skips set-ups whose rows [y0, y1) miss the band's rows.
    if (t.y1 <= rows.first || t.y0 >= rows.last) return;
    if (path == raster_path::reference)
      draw_reference(s, c.target, depth, t, rows);
    else
      draw_fast(c.kernel, path == raster_path::fast, s, c.target, depth, t, rows);
  }

  // Every queued call, in order, over the rows of one band.
  void draw_band(int band) {
    // Bands are consecutive blocks of 2^band_shift rows; clears and draws are limited to them.
    const row_set rows{band << band_shift, (band + 1) << band_shift};
    const uint64_t bit = uint64_t(1) << band;
    for (int i = 0; i < command_count; ++i) {
      const command& c = commands[i];
      const depth_surface* depth = c.has_depth ? &c.depth : nullptr;
      if (c.is_clear) {
        clear_rows(c.has_target ? &c.target : nullptr, c.colour, depth, c.z, c.area, rows);
        continue;
      }
      const state& s = states[c.state_index];
      const int end = c.first + c.count;
      for (int k = c.first; k < end;) {
        // Chunks that touch no row of the band are passed over whole.
        const int chunk_end = std::min(end, (k / SETUP_CHUNK + 1) * SETUP_CHUNK);
        if (!(chunk_bands[k / SETUP_CHUNK] & bit)) {
          k = chunk_end;
          continue;
        }
        for (; k < chunk_end; ++k) {
          // Skipped triangles (zero area, non-finite or clipped away) have no set-up to draw.
          if (made[k] == 0) continue;
          draw_one(c, s, depth, tris[k], rows);
          for (int e = 1; e < made[k]; ++e)
            draw_one(c, s, depth, extras[extras_at[k] + e - 1], rows);
        }
      }
    }
  }

  // Run by every thread, the caller included. Set-up must finish everywhere before any band is
  // drawn, because one band reads the set-ups of every chunk.
  void run() {
    set_up_all();
    // With one thread there is no one to wait for.
    if (thread_count > 1) setup_done.arrive_and_wait();
    for (;;) {
      const int band = next_band.fetch_add(1, std::memory_order_relaxed);
      if (band >= band_count) return;
      draw_band(band);
    }
  }

  void worker_loop() {
    // Starts equal to generation's initial 0, so a new worker waits for the first drain.
    uint64_t seen = 0;
    for (;;) {
      {
        std::unique_lock lock(mutex);
        start.wait(lock, [&] { return stopping || generation != seen; });
        // Stopping is checked first, so the destructor's wake-up ends the loop rather than
        // starting a round.
        if (stopping) return;
        seen = generation;
      }
      run();
      {
        std::lock_guard lock(mutex);
        ++finished;
      }
      // Only the draining caller waits on done.
      done.notify_one();
    }
  }

  // The caller acts as worker 0 and returns only after every worker has finished the round.
  void drain() {
    if (command_count == 0) return;
    next_setup.store(0, std::memory_order_relaxed);
    next_band.store(0, std::memory_order_relaxed);
    // One band when one thread draws; otherwise at least a few per thread.
    band_shift = 30;
    band_count = 1;
    if (thread_count > 1) {
      band_shift = MIN_BAND_SHIFT;
      while (((rows - 1) >> band_shift) + 1 > MAX_BANDS) ++band_shift;
      // With rows = 0, (-1 >> shift) + 1 is 0, and the max gives one band.
      band_count = std::max(1, ((rows - 1) >> band_shift) + 1);
      {
        std::lock_guard lock(mutex);
        finished = 0;
        ++generation;
      }
      start.notify_all();
      run();
      std::unique_lock lock(mutex);
      done.wait(lock, [&] { return finished == thread_count - 1; });
    } else {
      run();
    }
    // Only the counts are reset; the arrays are reused by the next frame.
    tri_count = extra_count = command_count = state_count = rows = 0;
  }
};

// threads_ is declared before queue_, so the queue and its barrier are built with the clamped
// count of 1..64.
renderer::renderer(int threads, raster_path path)
    : threads_(std::clamp(threads, 1, 64)), path_(path), queue_(std::make_unique<queue>(threads_)) {
  queue_->path = path_;
  for (int w = 1; w < threads_; ++w)
    queue_->workers.emplace_back([q = queue_.get()] { q->worker_loop(); });
}

renderer::~renderer() {
  // Finishing first means no round is running when the workers are told to stop and joined.
  finish();
  {
    std::lock_guard lock(queue_->mutex);
    queue_->stopping = true;
  }
  queue_->start.notify_all();
  for (auto& t : queue_->workers) t.join();
}

void renderer::set_path(raster_path path) {
  // Queued work is drawn with the path that was current when it was submitted.
  finish();
  path_ = path;
  queue_->path = path;
}

void renderer::flush_queue() {
  if (queue_->command_count == 0) return;
  // Wall-clock time, including the caller's wait for the workers.
  const auto start = std::chrono::steady_clock::now();
  queue_->drain();
  drawing_seconds_ +=
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void renderer::finish() { flush_queue(); }

void renderer::end_frame() {
  finish();
  if (trace_) trace_->frame_end();
}

void renderer::set_trace(trace_writer* writer) { trace_ = writer; }

void renderer::upload_texture(texture& t, const surface& source) {
  // Queued draws may still read the texture, so they complete before its texels change.
  finish();
  t.assign(source);
  if (trace_) trace_->upload(t, source);
}

void renderer::draw_triangles(const state& s, const surface& target, const depth_surface* depth,
                              const void* vertices, int count, vertex_layout layout) {
  // Fewer than three vertices, no vertices or no target pixels queue nothing, and nothing is
  // traced.
  if (!vertices || count < 3 || !target.pixels) return;
  count -= count % 3;
  if (trace_) trace_->draw(s, target, depth, vertices, count, layout);
  queue& q = *queue_;
  const rect clip = clip_rect(s, target, depth);
  // The depth surface is queued only when the state enables the depth test.
  const depth_surface* z = s.z_enable ? depth : nullptr;
  const fast_kernel* kernel = select_kernel(s, target, z);

  auto open_command = [&]() -> command& {
    // After a flush state_count is 0, so the state is stored again in the emptied queue.
    if (q.command_count == MAX_QUEUED_COMMANDS || q.state_count == MAX_QUEUED_STATES) flush_queue();
    // States are de-duplicated only against the last one stored, so states that alternate take a
    // slot each time.
    if (q.state_count == 0 || q.states[q.state_count - 1] != s) q.states[q.state_count++] = s;
    command& c = q.commands[q.command_count++];
    c = command{};
    c.target = target;
    c.has_target = true;
    q.rows = std::max(q.rows, target.height);
    if (z) {
      c.depth = *z;
      c.has_depth = true;
      q.rows = std::max(q.rows, z->height);
    }
    c.state_index = q.state_count - 1;
    c.first = q.tri_count;
    c.kernel = kernel;
    return c;
  };

  command* c = nullptr;
  // A draw extends the previous command when it is a draw that ends at the current triangle count
  // and matches in layout, clip, state, target and depth, so consecutive calls share one command.
  if (q.command_count > 0) {
    command& last = q.commands[q.command_count - 1];
    if (!last.is_clear && last.first + last.count == q.tri_count && last.layout == layout &&
        last.clip == clip && q.states[last.state_index] == s && same_surface(last.target, target) &&
        last.has_depth == (z != nullptr) && (!z || last.depth.values == z->values))
      c = &last;
  }
  if (!c) c = &open_command();
  c->layout = layout;
  c->clip = clip;
  // Copied now, set up at finish().
  const uint8_t* p = static_cast<const uint8_t*>(vertices);
  // Each pass copies as many triangles as fit; when triangle slots run out, or fewer than four
  // extra slots remain, the queue drains and a new command continues the same call.
  for (int i = 0; i + 2 < count;) {
    if (q.tri_count == MAX_QUEUED_TRIANGLES || q.extra_count + 4 > MAX_CLIPPED_EXTRAS) {
      flush_queue();
      c = &open_command();
      c->layout = layout;
      c->clip = clip;
    }
    const int room = std::min(MAX_QUEUED_TRIANGLES - q.tri_count, (count - i) / 3);
    const int ci = int(c - q.commands.data());
    const uint8_t* from = p + size_t(i) * VERTEX_BYTES;
    // The whole batch is copied before extras are checked. Example: if extras run out after 10 of
    // 50 triangles, only 10 are counted, and after the drain the next pass copies from the
    // eleventh again.
    std::memcpy(&q.vertices[size_t(q.tri_count) * 3 * VERTEX_BYTES], from,
                size_t(room) * 3 * VERTEX_BYTES);
    int taken = 0;
    for (; taken < room; ++taken) {
      const int k = q.tri_count + taken;
      q.command_of[k] = ci;
      q.extras_at[k] = -1;
      if (needs_guard_clip(from + size_t(taken) * 3 * VERTEX_BYTES)) {
        // Stops before this triangle; it is queued again in the next pass, after a drain.
        if (q.extra_count + 4 > MAX_CLIPPED_EXTRAS) break;
        q.extras_at[k] = q.extra_count;
        q.extra_count += 4;
      }
    }
    q.tri_count += taken;
    c->count += taken;
    i += taken * 3;
  }
}

void renderer::clear(const surface* target, uint32_t colour, const depth_surface* depth, float z,
                     const rect* area) {
  if (trace_) trace_->clear(target, colour, depth, z, area);
  queue& q = *queue_;
  // Clears are never merged; each takes a command slot. A clear with neither surface still takes
  // one and draws nothing.
  if (q.command_count == MAX_QUEUED_COMMANDS) flush_queue();
  command& c = q.commands[q.command_count++];
  c = command{};
  c.is_clear = true;
  if (target && target->pixels) {
    c.target = *target;
    c.has_target = true;
    q.rows = std::max(q.rows, target->height);
  }
  if (depth && depth->values) {
    c.depth = *depth;
    c.has_depth = true;
    q.rows = std::max(q.rows, depth->height);
  }
  c.colour = colour;
  c.z = z;
  // A null area stands for everything; clear_rows clips it to each surface.
  c.area = area ? *area : rect{0, 0, 1 << 30, 1 << 30};
}

// ---------------------------------------------------------------- immediate

void draw_triangles_now(raster_path path, const state& s, const surface& target,
                        const depth_surface* depth, const void* vertices, int count,
                        vertex_layout layout) {
  // Draws on the calling thread, each set-up as setup_triangles produces it, with no queue or
  // bands involved.
  if (!vertices || !target.pixels) return;
  const depth_surface* z = s.z_enable ? depth : nullptr;
  const rect clip = clip_rect(s, target, z);
  const fast_kernel* kernel = select_kernel(s, target, z);
  setup_triangles(s, clip, vertices, count, layout, [&](const tri_setup& t) {
    if (path == raster_path::reference)
      draw_reference(s, target, z, t, row_set{});
    else
      draw_fast(kernel, path == raster_path::fast, s, target, z, t, row_set{});
  });
}

void clear_now(const surface* target, uint32_t colour, const depth_surface* depth, float z,
               const rect* area) {
  clear_rows(target, colour, depth, z, area ? *area : rect{0, 0, 1 << 30, 1 << 30}, row_set{});
}

void clear_rows(const surface* target, uint32_t colour, const depth_surface* depth, float z,
                const rect& area, row_set rows) {
  if (target && target->pixels) {
    const int x0 = std::max(0, area.left), x1 = std::min(target->width, area.right);
    const int y0 = rows.begin(std::max(0, area.top));
    const int y1 = rows.end(std::min(target->height, area.bottom));
    const bool wide = bytes_per_pixel(target->format) == 4;
    // Encoded once, with rounding rather than dithering, and written to every pixel of a 16-bit
    // area.
    const uint16_t narrow = uint16_t(encode16(colour, target->format, ROUND_THRESHOLD));
    // An empty horizontal range writes no row.
    for (int y = y0; y < y1 && x0 < x1; ++y) {
      uint8_t* row = row_of(*target, y);
      if (wide)
        std::fill(reinterpret_cast<uint32_t*>(row) + x0, reinterpret_cast<uint32_t*>(row) + x1,
                  colour);
      else
        std::fill(reinterpret_cast<uint16_t*>(row) + x0, reinterpret_cast<uint16_t*>(row) + x1,
                  narrow);
    }
  }
  if (depth && depth->values) {
    const int x0 = std::max(0, area.left), x1 = std::min(depth->width, area.right);
    const int y0 = rows.begin(std::max(0, area.top));
    const int y1 = rows.end(std::min(depth->height, area.bottom));
    for (int y = y0; y < y1 && x0 < x1; ++y)
      std::fill(row_of(*depth, y) + x0, row_of(*depth, y) + x1, z);
  }
}

// ---------------------------------------------------------------- pixels

// Pictures handed over for textures (a trace's among them) need not be aligned.
uint32_t read_pixel(const surface& s, int x, int y) {
  // Bytes are read through memcpy because a picture may have any alignment.
  const uint8_t* row = row_of(s, y);
  if (bytes_per_pixel(s.format) == 4) {
    uint32_t v;
    std::memcpy(&v, row + size_t(x) * 4, 4);
    // An x8r8g8b8 pixel always reads alpha 255, whatever is stored in its top byte.
    return s.format == pixel_format::x8r8g8b8 ? (v | 0xFF000000u) : v;
  }
  uint16_t w;
  std::memcpy(&w, row + size_t(x) * 2, 2);
  return decode16(w, s.format);
}

void texture::assign(const surface& source) {
  const int w = std::max(0, source.width), h = std::max(0, source.height);
  if (!source.pixels || w == 0 || h == 0) {
    width_ = height_ = 0;
    return;
  }
  // Storage only grows. Example: a 3 x 2 picture needs 4 words per row, 8 in all.
  if (texels_.size() < size_t(w + 1) * h) texels_.resize(size_t(w + 1) * h);
  width_ = w;
  height_ = h;
  const bool wide = bytes_per_pixel(source.format) == 4;
  // x8r8g8b8 texels get alpha 255; a8r8g8b8 keeps the stored alpha.
  const uint32_t opaque = source.format == pixel_format::x8r8g8b8 ? 0xFF000000u : 0u;
  for (int y = 0; y < h; ++y) {
    uint32_t* out = texels_.data() + size_t(y) * (w + 1);
    if (wide) {
      // read_pixel of a 32-bit row, without its per-pixel format test.
      std::memcpy(out, row_of(source, y), size_t(w) * 4);
      for (int x = 0; x < w; ++x) out[x] |= opaque;
    } else {
      for (int x = 0; x < w; ++x) out[x] = read_pixel(source, x, y);
    }
    // The extra texel at the end of the row gives the last texel its wrapped right-hand neighbour.
    out[w] = out[0];
  }
}

}  // namespace raster
