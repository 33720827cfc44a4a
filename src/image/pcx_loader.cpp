// PCX pictures: 8-bit paletted (1 plane) and 24-bit (3 planes of 8 bits).
//
// The whole file is read first, so every byte the decoder takes is checked
// against its real end. Each plane line is decoded to the header's bytes per
// line (lines may be padded beyond the width) and cut to the width.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/fatal_error.h"
#include "core/file_names.h"
#include "image/image.h"

namespace {

constexpr size_t header_size = 128;
constexpr size_t palette_size = 768;

uint16_t read_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

bool read_whole_file(std::FILE* file, std::vector<uint8_t>& bytes) {
  uint8_t chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  return !std::ferror(file);
}

[[noreturn]] void refuse(const char* path, const std::string& why) {
  fatal_error(nullptr, std::string("load_pcx: \"") + path + "\": " + why);
}

// Run-length decoding of one line of line.size() bytes from data[pos, end).
// Returns false when the data ends early or a run passes the line's end.
bool decode_line(const uint8_t* data, size_t end, size_t& pos, std::vector<uint8_t>& line) {
  const size_t n = line.size();
  size_t count = 0;
  while (count < n) {
    if (pos >= end) return false;
    const uint8_t b = data[pos++];
    if ((b & 0xC0) == 0xC0) {
      const size_t run = b & 0x3F;
      if (pos >= end) return false;
      const uint8_t v = data[pos++];
      if (run > n - count) return false;
      std::memset(line.data() + count, v, run);
      count += run;
    } else {
      line[count++] = b;
    }
  }
  return true;
}

}  // namespace

int image::load_pcx(const char* path, int out_format) {
  std::FILE* file = open_file(path, "rb");
  if (!file) return -1;
  std::vector<uint8_t> bytes;
  const bool read_ok = read_whole_file(file, bytes);
  std::fclose(file);
  if (!read_ok) refuse(path, "read error");
  if (bytes.size() < header_size) refuse(path, "file shorter than the PCX header");

  const uint8_t* head = bytes.data();
  const int bits = head[3];
  const int x_min = read_u16(head + 4), y_min = read_u16(head + 6);
  const int x_max = read_u16(head + 8), y_max = read_u16(head + 10);
  const int planes = head[65];
  const size_t bytes_per_line = read_u16(head + 66);

  if (x_max < x_min || y_max < y_min) refuse(path, "empty picture window");
  const int32_t w = x_max - x_min + 1;
  const int32_t h = y_max - y_min + 1;
  if (int64_t{w} * h > max_image_pixels) refuse(path, "picture too large");
  if ((planes != 1 && planes != 3) || bits != 8) {
    refuse(path, "unsupported format (" + std::to_string(planes) + " planes of " +
                     std::to_string(bits) + " bits; only 1 or 3 planes of 8 bits are read)");
  }
  if (bytes_per_line < static_cast<size_t>(w))
    refuse(path, "bytes per line smaller than the width");

  // Coded data ends where the palette of an 8-bit picture begins.
  size_t data_end = bytes.size();
  if (planes == 1) {
    if (bytes.size() < header_size + palette_size) refuse(path, "palette missing");
    data_end -= palette_size;
  }
  // A coded byte or pair gives at most 63 bytes: a cheap early refusal of a
  // header that promises far more than the file holds, before allocating.
  const uint64_t min_coded_per_line = (bytes_per_line + 62) / 63;
  if (min_coded_per_line * planes * h > data_end - header_size) {
    refuse(path, "file ends before the last line");
  }

  const size_t count = static_cast<size_t>(w) * h;
  std::unique_ptr<uint8_t[]> pal;
  if (planes == 1) {
    pal = std::make_unique<uint8_t[]>(palette_size);
    const uint8_t* src = bytes.data() + bytes.size() - palette_size;
    for (size_t i = 0; i < palette_size; ++i) pal[i] = src[i] >> 2;
  }
  const bool to_32bit = out_format == 2;
  const uint8_t fmt = to_32bit ? 2 : (planes == 1 ? 0 : 1);
  // Not cleared: every byte is written below (the fourth byte of a 32-bit pixel with plane 0).
  std::unique_ptr<uint8_t[]> block(new uint8_t[to_32bit ? count * 4 : count * planes]);

  std::vector<uint8_t> line(bytes_per_line);
  size_t pos = header_size;
  for (int32_t y = 0; y < h; ++y) {
    for (int p = 0; p < planes; ++p) {
      if (!decode_line(bytes.data(), data_end, pos, line)) {
        refuse(path, "coded data ends early or a run passes the end of a line (row " +
                         std::to_string(y) + ")");
      }
      if (!to_32bit) {
        std::memcpy(block.get() + p * count + static_cast<size_t>(y) * w, line.data(), w);
      } else if (planes == 3) {
        uint8_t* dst = block.get() + static_cast<size_t>(y) * w * 4 + (2 - p);
        for (int32_t x = 0; x < w; ++x) dst[4 * x] = line[x];
        if (p == 0) {
          uint8_t* alpha = block.get() + static_cast<size_t>(y) * w * 4 + 3;
          for (int32_t x = 0; x < w; ++x) alpha[4 * x] = 0;
        }
      } else {
        // 8-bit picture asked for in 32 bits: through the file's own (8-bit) palette.
        const uint8_t* file_pal = bytes.data() + bytes.size() - palette_size;
        uint8_t* dst = block.get() + static_cast<size_t>(y) * w * 4;
        for (int32_t x = 0; x < w; ++x) {
          const uint8_t* rgb = file_pal + 3 * line[x];
          dst[4 * x + 0] = rgb[2];
          dst[4 * x + 1] = rgb[1];
          dst[4 * x + 2] = rgb[0];
          dst[4 * x + 3] = 0;
        }
      }
    }
  }
  adopt(path, w, h, fmt, std::move(block), std::move(pal));
  return 0;
}
