// Helpers of the image tests: files in a scratch folder, a PCX writer, PNG
// reading, MD5 of decoded pictures, and the throwing fatal handler.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/fatal_error.h"
#include "image/image.h"

namespace test_support {

// ZF_TESTDATA_DIR has to be defined at compile time; the relative path is simply appended after a
// slash.
inline std::string testdata(const std::string& rel) {
  return std::string(ZF_TESTDATA_DIR) + "/" + rel;
}

// Files go into gtest's temporary folder with a zf_image_ prefix, so a repeated name overwrites
// the earlier file. A file that fails to open counts as a non-fatal failure, and the path is still
// returned. An empty vector gives an empty file.
inline std::string write_temp(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = testing::TempDir() + "zf_image_" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  EXPECT_NE(f, nullptr) << path;
  if (f) {
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  return path;
}

// Returns an empty vector when the file cannot be opened, so callers cannot tell a missing file
// from an empty one.
inline std::vector<uint8_t> read_file(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return bytes;
  int c;
  while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
  std::fclose(f);
  return bytes;
}

// Installs the throwing handler for the lifetime of the object.
struct throwing_fatal {
  // The default member initialiser installs the throwing handler on construction and keeps the
  // previous handler, which the destructor puts back.
  fatal_handler previous = set_fatal_handler(throwing_fatal_handler);
  ~throwing_fatal() { set_fatal_handler(previous); }
};

// A PCX header for a picture of w x h with the given planes, bits and bytes
// per line; the window starts at (x0, y0).
inline std::vector<uint8_t> pcx_header(int w, int h, int planes, int bytes_per_line, int bits = 8,
                                       int x0 = 0, int y0 = 0) {
  // The header is 128 bytes with little-endian 16-bit fields: 0x0A at byte 0, version 5, encoding
  // 1 and the bit depth, then the inclusive window. For example, (3, 1) at (5, 9) gives Xmin 5,
  // Xmax 7, Ymin 9, Ymax 9. The plane count is at byte 65, bytes per line at 66, and byte 68 is
  // set to 1.
  std::vector<uint8_t> hd(128, 0);
  auto put16 = [&](size_t at, int v) {
    hd[at] = static_cast<uint8_t>(v & 0xFF);
    hd[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
  };
  hd[0] = 0x0A;
  hd[1] = 5;
  hd[2] = 1;
  hd[3] = static_cast<uint8_t>(bits);
  put16(4, x0);
  put16(6, y0);
  put16(8, x0 + w - 1);
  put16(10, y0 + h - 1);
  hd[65] = static_cast<uint8_t>(planes);
  put16(66, bytes_per_line);
  hd[68] = 1;
  return hd;
}

// Run-length codes one line the way common writers do (runs of up to 63,
// single bytes >= 0xC0 as a run of one).
inline void pcx_encode_line(const uint8_t* line, size_t n, std::vector<uint8_t>& out) {
  // A run is counted up to 63 equal bytes and written as 0xC0 | run followed by the value. A
  // single byte of 0xC0 or above also needs that form, because written alone it would be read as a
  // count. For example, {12, 13, 0xEE, 0xEE} becomes 12, 13, 0xC2, 0xEE.
  size_t i = 0;
  while (i < n) {
    size_t run = 1;
    while (i + run < n && run < 63 && line[i + run] == line[i]) ++run;
    if (run > 1 || line[i] >= 0xC0) {
      out.push_back(static_cast<uint8_t>(0xC0 | run));
      out.push_back(line[i]);
    } else {
      out.push_back(line[i]);
    }
    i += run;
  }
}

struct rgb_picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // 3 bytes per pixel, rows top to bottom
};

// Uses libpng's simplified API and converts any PNG to packed 8-bit RGB; a row stride of 0 means
// rows with no gaps. On failure it records a non-fatal failure and returns empty rgb bytes.
inline rgb_picture read_png(const std::string& path) {
  rgb_picture pic;
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) {
    ADD_FAILURE() << "cannot read " << path << ": " << img.message;
    return pic;
  }
  img.format = PNG_FORMAT_RGB;
  pic.width = static_cast<int>(img.width);
  pic.height = static_cast<int>(img.height);
  pic.rgb.resize(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, pic.rgb.data(), 0, nullptr)) {
    ADD_FAILURE() << "cannot decode " << path << ": " << img.message;
    pic.rgb.clear();
  }
  return pic;
}

// The picture's 32-bit pixels as red, green, blue bytes.
inline std::vector<uint8_t> rgb_of(const image& img) {
  // Reverses each stored pixel's blue, green, red order into red, green, blue, the same layout as
  // rgb_picture, and drops the fourth byte.
  std::vector<uint8_t> rgb;
  rgb.reserve(static_cast<size_t>(img.pixel_count) * 3);
  for (int32_t i = 0; i < img.pixel_count; ++i) {
    const uint8_t* p = img.pixels + 4 * i;
    rgb.push_back(p[2]);
    rgb.push_back(p[1]);
    rgb.push_back(p[0]);
  }
  return rgb;
}

// MD5 (RFC 1321) as lower-case hex; the summaries give decoded pictures' digests.
inline std::string md5_hex(const std::vector<uint8_t>& data) {
  static const uint32_t k[64] = {
      0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
      0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
      0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
      0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
      0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
      0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
      0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
      0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
      0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
      0xeb86d391};
  static const int shift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
  // Padding appends 0x80, then zeros until the length is 56 modulo 64, then the bit length as 8
  // little-endian bytes. For example, empty input becomes exactly one 64-byte block: 0x80, 55
  // zeros and 8 length bytes.
  std::vector<uint8_t> msg = data;
  const uint64_t bit_len = static_cast<uint64_t>(data.size()) * 8;
  msg.push_back(0x80);
  while (msg.size() % 64 != 56) msg.push_back(0);
  for (int i = 0; i < 8; ++i) msg.push_back(static_cast<uint8_t>(bit_len >> (8 * i)));
  uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  for (size_t off = 0; off < msg.size(); off += 64) {
    uint32_t m[16];
    for (int i = 0; i < 16; ++i) {
      // The top byte is cast to uint32_t before shifting by 24, because shifting the promoted int
      // would overflow for bytes of 0x80 or more.
      m[i] = msg[off + 4 * i] | (msg[off + 4 * i + 1] << 8) | (msg[off + 4 * i + 2] << 16) |
             (static_cast<uint32_t>(msg[off + 4 * i + 3]) << 24);
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
    for (int i = 0; i < 64; ++i) {
      uint32_t f;
      int g;
      // Each of the four groups of 16 steps has its own mixing function and its own order for
      // picking the message word g.
      if (i < 16) {
        f = (b & c) | (~b & d);
        g = i;
      } else if (i < 32) {
        f = (d & b) | (~d & c);
        g = (5 * i + 1) % 16;
      } else if (i < 48) {
        f = b ^ c ^ d;
        g = (3 * i + 5) % 16;
      } else {
        f = c ^ (b | ~d);
        g = (7 * i) % 16;
      }
      const uint32_t t = d;
      d = c;
      c = b;
      const uint32_t x = a + f + k[i] + m[g];
      // This rotates x left by shift[i]; every shift lies between 4 and 23, so the right shift by
      // 32 - shift[i] never becomes a shift by 32.
      b = b + ((x << shift[i]) | (x >> (32 - shift[i])));
      a = t;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
  }
  static const char* hex = "0123456789abcdef";
  std::string out;
  // The digest is written low byte first for each of h[0] to h[3], two hex digits per byte, giving
  // 32 characters.
  for (uint32_t word : h) {
    for (int i = 0; i < 4; ++i) {
      const uint8_t byte = static_cast<uint8_t>(word >> (8 * i));
      out += hex[byte >> 4];
      out += hex[byte & 15];
    }
  }
  return out;
}

}  // namespace test_support
