/*
 * Records renderer calls to a binary file and reads them back. trace_writer appends one tagged
 * record per upload, draw, clear or frame end, gives each texture a small id the first time it is
 * seen, and keeps a sticky failure flag that close() reports. trace_reader loads the whole file,
 * checks every record's sizes, enum values and ids, and builds events whose pixel and vertex
 * pointers point into the reader's own buffer, so they stay valid only until the next parse or the
 * reader's destruction. replay feeds a range of events back into a renderer, turning texture ids
 * into entries of a caller-owned vector.
 */
#include "platform/raster/trace.h"

#include <cstring>

namespace raster {

namespace {

constexpr char MAGIC[4] = {'Z', 'F', 'R', 'T'};
constexpr uint32_t VERSION = 1;
// Largest width or height the reader accepts, for uploads and draw targets alike.
constexpr int MAX_SIDE = 16384;
// Bounds a draw's vertex count before count * VERTEX_BYTES is computed.
constexpr uint32_t MAX_VERTICES = 1u << 24;

}  // namespace

// ---------------------------------------------------------------- writer

trace_writer::~trace_writer() { close(); }

// Closing first and clearing the texture list makes each new trace number its textures from 0, as
// the reader expects.
bool trace_writer::open(const char* path) {
  close();
  file_ = std::fopen(path, "wb");
  failed_ = false;
  textures_.clear();
  if (!file_) return false;
  put(MAGIC, 4);
  put_value(VERSION);
  return !failed_;
}

// With no file open this only reports the stored flag, so the destructor's call after an explicit
// close changes nothing.
bool trace_writer::close() {
  if (!file_) return !failed_;
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  return !failed_;
}

void trace_writer::put(const void* data, size_t size) {
  // A short write sets failed_ but later writes still go ahead; only open and close report the
  // failure.
  if (file_ && std::fwrite(data, 1, size, file_) != size) failed_ = true;
}

// First sight of a pointer assigns the next index, matching the reader's rule that ids count up by
// first upload. Lookup is linear in the number of textures.
int32_t trace_writer::texture_id(const texture* t) {
  if (!t) return -1;
  for (size_t i = 0; i < textures_.size(); ++i)
    if (textures_[i] == t) return int32_t(i);
  textures_.push_back(t);
  return int32_t(textures_.size() - 1);
}

void trace_writer::upload(const texture& t, const surface& source) {
  if (!file_) return;
  put_value('U');
  put_value(uint32_t(texture_id(&t)));
  // A source without pixels is recorded as a 0 x 0 upload, so the record still exists and keeps
  // the id.
  const int w = source.pixels ? source.width : 0, h = source.pixels ? source.height : 0;
  put_value(int32_t(w));
  put_value(int32_t(h));
  put_value(uint8_t(source.format));
  // Rows are written without the source's pitch padding, which is why the reader takes pitch as
  // width * bytes per pixel.
  const size_t row_bytes = size_t(w) * bytes_per_pixel(source.format);
  for (int y = 0; y < h; ++y)
    put(static_cast<const uint8_t*>(source.pixels) + ptrdiff_t(y) * source.pitch, row_bytes);
}

void trace_writer::draw(const state& s, const surface& target, const depth_surface* depth,
                        const void* vertices, int count, vertex_layout layout) {
  if (!file_ || paused_) return;
  put_value('D');
  // Fourteen bytes in the order the reader decodes them; every enum is narrowed to one byte.
  const uint8_t flags[] = {s.z_enable,
                           s.z_write,
                           s.alpha_blend,
                           s.dither,
                           uint8_t(s.src_blend),
                           uint8_t(s.dest_blend),
                           uint8_t(s.colour_op),
                           uint8_t(s.colour_arg1),
                           uint8_t(s.colour_arg2),
                           uint8_t(s.alpha_op),
                           uint8_t(s.alpha_arg1),
                           uint8_t(s.alpha_arg2),
                           uint8_t(s.texcoord_index),
                           uint8_t(s.filter)};
  put(flags, sizeof flags);
  put_value(int32_t(s.map ? texture_id(s.map) : -1));
  put_value(int32_t(s.viewport.left));
  put_value(int32_t(s.viewport.top));
  put_value(int32_t(s.viewport.right));
  put_value(int32_t(s.viewport.bottom));
  put_value(int32_t(target.width));
  put_value(int32_t(target.height));
  put_value(uint8_t(target.format));
  put_value(uint8_t(depth != nullptr));
  put_value(uint8_t(layout));
  put_value(uint32_t(count));
  // The vertices are copied raw, count * VERTEX_BYTES bytes.
  put(vertices, size_t(count) * VERTEX_BYTES);
}

void trace_writer::clear(const surface* target, uint32_t colour, const depth_surface* depth,
                         float z, const rect* area) {
  if (!file_ || paused_) return;
  put_value('C');
  put_value(uint8_t((target ? 1 : 0) | (depth ? 2 : 0) | (area ? 4 : 0)));
  put_value(colour);
  put_value(z);
  // A missing area is written as an all-zero rect, so every clear record has the same size.
  const rect a = area ? *area : rect{};
  put_value(int32_t(a.left));
  put_value(int32_t(a.top));
  put_value(int32_t(a.right));
  put_value(int32_t(a.bottom));
}

void trace_writer::frame_end() {
  if (file_ && !paused_) put_value('F');
}

// ---------------------------------------------------------------- reader

namespace {

// Bounds-checked reading over a byte range. A short read sets ok, returns a zero value or null,
// and leaves p where it was; ok never resets, so callers may check it once after a group of reads.
struct cursor {
  const uint8_t* p;
  const uint8_t* end;
  bool ok = true;
  template <class T>
  T get() {
    T v{};
    // Comparing the remaining length rather than forming p + n keeps a huge n from pointing past
    // end.
    if (size_t(end - p) < sizeof v) {
      ok = false;
      return v;
    }
    std::memcpy(&v, p, sizeof v);
    p += sizeof v;
    return v;
  }
  const uint8_t* take(size_t n) {
    if (size_t(end - p) < n) {
      ok = false;
      return nullptr;
    }
    const uint8_t* r = p;
    p += n;
    return r;
  }
};

// Accepts 0 through last, so E's values must run from 0 without gaps up to last.
template <class E>
bool to_enum(uint8_t v, E last, E& out) {
  if (v > uint8_t(last)) return false;
  out = E(v);
  return true;
}

}  // namespace

bool trace_reader::load(const char* path, std::string* error) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) {
    if (error) *error = std::string(path) + ": cannot open";
    return false;
  }
  std::vector<uint8_t> data;
  uint8_t buffer[65536];
  size_t n;
  // Reads in 64 KiB chunks until fread returns 0.
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
    data.insert(data.end(), buffer, buffer + n);
  std::fclose(f);
  if (!parse(std::move(data), error)) {
    if (error) *error = std::string(path) + ": " + *error;
    return false;
  }
  return true;
}

bool trace_reader::parse(std::vector<uint8_t> data, std::string* error) {
  // Takes ownership of the bytes; events from an earlier parse pointed into the old buffer and are
  // cleared with it.
  data_ = std::move(data);
  events_.clear();
  frame_ends_.clear();
  texture_count_ = 0;
  width_ = height_ = 0;
  // Failure empties the event lists so a failed reader holds no partial trace; bad below adds the
  // byte offset of the failing record.
  auto fail = [&](const char* what) {
    if (error) *error = what;
    events_.clear();
    frame_ends_.clear();
    return false;
  };
  cursor c{data_.data(), data_.data() + data_.size()};
  const uint8_t* magic = c.take(4);
  if (!magic || std::memcmp(magic, MAGIC, 4) != 0) return fail("not a raster trace");
  // A header too short for the version reads as 0, which also fails the comparison.
  if (c.get<uint32_t>() != VERSION || !c.ok) return fail("unknown trace version");
  while (c.p < c.end) {
    // Offset of the record's tag byte, used in error messages.
    const size_t at = size_t(c.p - data_.data());
    auto bad = [&](const char* what) {
      if (error) *error = std::string(what) + " at byte " + std::to_string(at);
      events_.clear();
      frame_ends_.clear();
      return false;
    };
    trace_event e{};
    const char tag = c.get<char>();
    switch (tag) {
      case 'U': {
        e.kind = trace_event::upload;
        const uint32_t id = c.get<uint32_t>();
        const int32_t w = c.get<int32_t>(), h = c.get<int32_t>();
        pixel_format f;
        if (!c.ok || !to_enum(c.get<uint8_t>(), pixel_format::a4r4g4b4, f))
          return bad("bad upload");
        // An id equal to texture_count_ introduces the next texture, a smaller one re-uploads an
        // existing one, and a larger one would skip a number and is rejected.
        if (w < 0 || h < 0 || w > MAX_SIDE || h > MAX_SIDE || id > uint32_t(texture_count_))
          return bad("bad upload");
        if (id == uint32_t(texture_count_)) ++texture_count_;
        e.texture_id = int(id);
        e.picture.width = w;
        e.picture.height = h;
        e.picture.format = f;
        e.picture.pitch = w * bytes_per_pixel(f);
        // Pixels stay inside data_; the cast only suits surface's non-const pointer.
        e.picture.pixels = const_cast<uint8_t*>(c.take(size_t(e.picture.pitch) * h));
        if (!c.ok) return bad("truncated upload");
        break;
      }
      case 'D': {
        e.kind = trace_event::draw;
        const uint8_t* f = c.take(14);
        if (!f) return bad("truncated draw");
        state& s = e.s;
        s.z_enable = f[0] != 0;
        s.z_write = f[1] != 0;
        s.alpha_blend = f[2] != 0;
        s.dither = f[3] != 0;
        bool ok = to_enum(f[4], blend_factor::inv_src_alpha, s.src_blend) &&
                  to_enum(f[5], blend_factor::inv_src_alpha, s.dest_blend) &&
                  to_enum(f[6], stage_op::add, s.colour_op) &&
                  to_enum(f[7], stage_arg::current, s.colour_arg1) &&
                  to_enum(f[8], stage_arg::current, s.colour_arg2) &&
                  to_enum(f[9], stage_op::add, s.alpha_op) &&
                  to_enum(f[10], stage_arg::current, s.alpha_arg1) &&
                  to_enum(f[11], stage_arg::current, s.alpha_arg2) && f[12] <= 1 &&
                  to_enum(f[13], texture_filter::bilinear, s.filter);
        if (!ok) return bad("bad draw state");
        s.texcoord_index = f[12];
        e.map_id = c.get<int32_t>();
        s.viewport.left = c.get<int32_t>();
        s.viewport.top = c.get<int32_t>();
        s.viewport.right = c.get<int32_t>();
        s.viewport.bottom = c.get<int32_t>();
        const int32_t w = c.get<int32_t>(), h = c.get<int32_t>();
        pixel_format tf;
        if (!c.ok || !to_enum(c.get<uint8_t>(), pixel_format::a4r4g4b4, tf)) return bad("bad draw");
        e.has_depth = c.get<uint8_t>() != 0;
        if (!to_enum(c.get<uint8_t>(), vertex_layout::tex2, e.layout)) return bad("bad layout");
        const uint32_t count = c.get<uint32_t>();
        // map_id must be -1 or a texture already uploaded, so replay's textures[map_id] stays
        // within texture_count().
        if (!c.ok || count > MAX_VERTICES || e.map_id < -1 || e.map_id >= texture_count_ ||
            w <= 0 || h <= 0 || w > MAX_SIDE || h > MAX_SIDE)
          return bad("bad draw");
        // The first draw fixes the trace's target size and format; later draws of another size are
        // accepted without changing them.
        if (width_ == 0) {
          width_ = w;
          height_ = h;
          format_ = tf;
        }
        e.count = int(count);
        // The count cap keeps this product bounded; take rejects it if the data runs short.
        e.vertices = c.take(size_t(count) * VERTEX_BYTES);
        if (!c.ok) return bad("truncated draw");
        break;
      }
      case 'C': {
        e.kind = trace_event::clear;
        const uint8_t flags = c.get<uint8_t>();
        e.clear_target = flags & 1;
        e.clear_depth = flags & 2;
        e.has_area = flags & 4;
        e.colour = c.get<uint32_t>();
        e.z = c.get<float>();
        e.area.left = c.get<int32_t>();
        e.area.top = c.get<int32_t>();
        e.area.right = c.get<int32_t>();
        e.area.bottom = c.get<int32_t>();
        if (!c.ok) return bad("truncated clear");
        break;
      }
      case 'F':
        e.kind = trace_event::frame_end;
        // Stores the index this event is about to get, so frame_end(i) is the 'F' event itself.
        frame_ends_.push_back(events_.size());
        break;
      default:
        return bad("unknown record");
    }
    events_.push_back(e);
  }
  // A trace without any draw has no target size and is rejected.
  if (width_ == 0) return fail("trace draws nothing");
  return true;
}

void replay(const trace_reader& reader, size_t first, size_t last, renderer& r,
            const surface& target, const depth_surface* depth, std::vector<texture>& textures) {
  // Grows the caller's vector to the trace's texture count but never shrinks it.
  if (textures.size() < size_t(reader.texture_count())) textures.resize(reader.texture_count());
  const auto& events = reader.events();
  // last is inclusive and is cut to the number of events.
  for (size_t i = first; i <= last && i < events.size(); ++i) {
    const trace_event& e = events[i];
    switch (e.kind) {
      case trace_event::upload:
        r.upload_texture(textures[e.texture_id], e.picture);
        break;
      case trace_event::draw: {
        state s = e.s;
        // Re-links the draw to the caller's texture object, since events carry only its id.
        s.map = e.map_id >= 0 ? &textures[e.map_id] : nullptr;
        r.draw_triangles(s, target, e.has_depth ? depth : nullptr, e.vertices, e.count, e.layout);
        break;
      }
      case trace_event::clear:
        r.clear(e.clear_target ? &target : nullptr, e.colour, e.clear_depth ? depth : nullptr, e.z,
                e.has_area ? &e.area : nullptr);
        break;
      case trace_event::frame_end:
        r.end_frame();
        break;
    }
  }
}

}  // namespace raster
