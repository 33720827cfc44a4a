// Bounded navigation over the image of a 3D Studio file held in memory.
//
// The file is a tree of chunks. A chunk starts with a 6-byte header, id (uint16) and length
// (uint32, header included), both little-endian; its own data follows, then its sub-chunks. The
// own data of the ids the reader searches inside is sized by own_data_size; every other id has
// none.
//
// Everything handed out lies inside the image, and every chunk inside its parent: a header,
// length, count, name or value that does not fit is refused through fatal_error with a message
// naming the file and the offset. Nothing here reads past the image, and every walk advances by at
// least one header, so none can loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct chunk {
  size_t offset = 0;  // of the header, from the start of the image
  uint16_t id = 0;
  uint32_t length = 0;  // header included, at least 6
  size_t end() const { return offset + length; }
  size_t data() const { return offset + 6; }
};

class chunk_image {
 public:
  // path names the file in messages.
  chunk_image(std::string path, std::vector<uint8_t> bytes);

  const std::string& path() const { return path_; }
  size_t size() const { return bytes_.size(); }

  // The file's first chunk; it spans at most the image.
  chunk root() const;
  // The chunk whose header is at offset, which must end by parent's end (by the image's end
  // without a parent).
  chunk at(size_t offset, const chunk* parent) const;
  // Bytes of own data before the sub-chunks (names, counted arrays, fixed fields).
  size_t own_data_size(const chunk& c) const;
  // Offset of c's first sub-chunk; c.end() when it has none.
  size_t first_subchunk(const chunk& c) const { return c.data() + own_data_size(c); }
  // The first direct sub-chunk of parent with that id.
  bool find_subchunk(const chunk& parent, uint16_t id, chunk* out) const;
  // Calls f(sub) for every direct sub-chunk of parent, in file order.
  template <class F>
  void for_each_subchunk(const chunk& parent, F&& f) const {
    for (size_t pos = first_subchunk(parent); pos < parent.end();) {
      const chunk sub = at(pos, &parent);
      f(sub);
      pos = sub.end();
    }
  }

  // The NUL-terminated name at offset; the NUL must come before limit.
  std::string name_at(size_t offset, size_t limit) const;

  [[noreturn]] void refuse(const std::string& what) const;

  const uint8_t* bytes() const { return bytes_.data(); }

 private:
  std::string path_;
  std::vector<uint8_t> bytes_;
};

// Sequential little-endian reads from [pos, end) of an image; a read that would pass end is
// refused, naming what was being read.
class chunk_cursor {
 public:
  chunk_cursor(const chunk_image& image, size_t pos, size_t end, const char* what)
      : image_(image), pos_(pos), end_(end), what_(what) {}
  chunk_cursor(const chunk_image& image, const chunk& c, const char* what)
      : chunk_cursor(image, c.data(), c.end(), what) {}

  size_t pos() const { return pos_; }
  size_t remaining() const { return end_ - pos_; }

  uint16_t u16();
  int16_t s16() { return static_cast<int16_t>(u16()); }
  uint32_t u32();
  int32_t s32() { return static_cast<int32_t>(u32()); }
  float f32();
  void skip(size_t n);
  std::string name();
  // Refuses unless count records of record_size bytes fit in what is left.
  void need(uint64_t count, uint64_t record_size) const;

 private:
  const uint8_t* take(size_t n);

  const chunk_image& image_;
  size_t pos_;
  size_t end_;
  const char* what_;
};
