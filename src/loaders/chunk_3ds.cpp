/*
 * Implements the bounded reading of a 3D Studio chunk image. at decodes a header and refuses any
 * chunk that does not fit in its parent or the image. own_data_size gives how many bytes come
 * before a chunk's sub-chunks, and find_subchunk walks the siblings from first_subchunk to the
 * parent's end. chunk_cursor reads fields in sequence between two offsets, and every read passes
 * through take, which checks the space left before advancing. Every failure goes to refuse, which
 * does not return, so callers never see a chunk that failed a check.
 */
#include "loaders/chunk_3ds.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "core/fatal_error.h"

namespace {

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

std::string hex_id(uint16_t id) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(id));
  return text;
}

std::string chunk_text(const chunk& c) {
  return "chunk " + hex_id(c.id) + " at offset " + std::to_string(c.offset);
}

}  // namespace

chunk_image::chunk_image(std::string path, std::vector<uint8_t> bytes)
    : path_(std::move(path)), bytes_(std::move(bytes)) {}

void chunk_image::refuse(const std::string& what) const {
  fatal_error(nullptr, "load_3DS_file: " + path_ + ": " + what);
}

chunk chunk_image::root() const {
  if (bytes_.empty()) refuse("the file is empty");
  return at(0, nullptr);
}

chunk chunk_image::at(size_t offset, const chunk* parent) const {
  const size_t limit = parent ? parent->end() : bytes_.size();
  // offset > limit is tested first, so limit - offset cannot wrap in the size test; for example,
  // limit 100 and offset 96 leave 4 bytes and are refused.
  if (offset > limit || limit - offset < 6)
    refuse(std::to_string(limit - offset) + " bytes at offset " + std::to_string(offset) +
           " are too few for a chunk header");
  chunk c;
  c.offset = offset;
  c.id = get16(&bytes_[offset]);
  c.length = get32(&bytes_[offset + 2]);
  // Lengths below 6 are refused because walks advance by length, and such a chunk would not get
  // past its own header.
  if (c.length == 0) refuse(chunk_text(c) + " has length 0");
  if (c.length < 6)
    refuse(chunk_text(c) + " has length " + std::to_string(c.length) + ", shorter than its header");
  // Compared against the bytes left rather than as offset + length, so the sum cannot overflow.
  if (c.length > limit - offset)
    refuse(chunk_text(c) + " with length " + std::to_string(c.length) + " runs past " +
           (parent ? "the end of its parent, " + chunk_text(*parent) : "the end of the data") +
           " (" + std::to_string(limit - offset) + " bytes left)");
  return c;
}

size_t chunk_image::own_data_size(const chunk& c) const {
  size_t size = 0;
  switch (c.id) {
    case 0x0002:
      size = 4;
      break;
    case 0x4000:
    case 0x4130:
    case 0xA000:
      // A name's own data is its text plus the NUL, searched only up to the chunk's end.
      size = name_at(c.data(), c.end()).size() + 1;
      break;
    case 0x4110:
    case 0x4120: {
      // 8 is the 6-byte header plus the 2-byte count.
      if (c.length < 8) refuse(chunk_text(c) + " has no room for its count");
      const uint64_t count = get16(&bytes_[c.data()]);
      // For id 0x4110 with a count of 3: 2 + 12 * 3 = 38 bytes.
      size = static_cast<size_t>(2 + (c.id == 0x4110 ? 12 : 8) * count);
      break;
    }
    case 0x4600:
      size = 12;
      break;
    default:
      break;
  }
  // at guarantees c.length >= 6, so c.length - 6 cannot wrap. Refusing oversized own data keeps
  // first_subchunk at or before c.end().
  if (size > c.length - 6)
    refuse("the data of " + chunk_text(c) + " (" + std::to_string(size) +
           " bytes) runs past its end (" + std::to_string(c.length - 6) + " bytes)");
  return size;
}

bool chunk_image::find_subchunk(const chunk& parent, uint16_t id, chunk* out) const {
  // Each step moves pos to sub.end(), at least 6 bytes on, and at refuses a sub-chunk that passes
  // parent.end(), so the loop ends.
  for (size_t pos = first_subchunk(parent); pos < parent.end();) {
    const chunk sub = at(pos, &parent);
    if (sub.id == id) {
      *out = sub;
      return true;
    }
    pos = sub.end();
  }
  return false;
}

std::string chunk_image::name_at(size_t offset, size_t limit) const {
  // The limit is clipped to the image, so a caller's limit beyond it cannot extend the search past
  // the bytes.
  if (limit > bytes_.size()) limit = bytes_.size();
  if (offset >= limit) refuse("a name at offset " + std::to_string(offset) + " has no room");
  const void* nul = std::memchr(&bytes_[offset], 0, limit - offset);
  if (!nul)
    refuse("the name at offset " + std::to_string(offset) + " runs past the end of its chunk");
  return std::string(reinterpret_cast<const char*>(&bytes_[offset]),
                     static_cast<const uint8_t*>(nul) - &bytes_[offset]);
}

const uint8_t* chunk_cursor::take(size_t n) {
  // Compared against the space left rather than as pos_ + n, so a huge n cannot overflow the sum.
  if (n > end_ - pos_)
    image_.refuse(std::string(what_) + ": " + std::to_string(n) + " bytes at offset " +
                  std::to_string(pos_) + " run past the end of the chunk");
  const uint8_t* p = image_.bytes() + pos_;
  pos_ += n;
  return p;
}

uint16_t chunk_cursor::u16() { return get16(take(2)); }

uint32_t chunk_cursor::u32() { return get32(take(4)); }

float chunk_cursor::f32() {
  const uint32_t bits = u32();
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

void chunk_cursor::skip(size_t n) { take(n); }

std::string chunk_cursor::name() {
  std::string n = image_.name_at(pos_, end_);
  // Skips the name and its NUL. name_at has already found the NUL before end_.
  pos_ += n.size() + 1;
  return n;
}

void chunk_cursor::need(uint64_t count, uint64_t record_size) const {
  // A bad count is refused before any record is read, with one message for the whole array.
  if (count * record_size > end_ - pos_)
    image_.refuse(std::string(what_) + ": a count of " + std::to_string(count) + " needs " +
                  std::to_string(count * record_size) + " bytes, the chunk has " +
                  std::to_string(end_ - pos_) + " left");
}
