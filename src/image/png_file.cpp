/*
 * Writes a picture held as rows of 16- or 32-bit pixels to a PNG file. Each pixel is first
 * unpacked into a packed 8-bit RGB buffer, which libpng's simplified writer then encodes in one
 * call.
 */
#include "image/png_file.h"

#include <png.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/pixel16.h"

bool write_png(const char* path, const pixel_rows& rows) {
  const int bytes = rows.bits == 32 ? 4 : rows.bits == 16 ? 2 : 0;
  if (!path || !rows.pixels || bytes == 0 || rows.width <= 0 || rows.height <= 0 ||
      rows.pitch < rows.width * bytes)
    return false;
  const size_t w = static_cast<size_t>(rows.width);
  std::vector<uint8_t> rgb(w * static_cast<size_t>(rows.height) * 3);
  for (int y = 0; y < rows.height; ++y) {
    // Rows are addressed by pitch, so any padding after a row is skipped. The product is taken in
    // ptrdiff_t so a large y times pitch does not overflow int.
    const auto* in =
        static_cast<const uint8_t*>(rows.pixels) + static_cast<ptrdiff_t>(y) * rows.pitch;
    uint8_t* out = rgb.data() + static_cast<size_t>(y) * w * 3;
    for (size_t x = 0; x < w; ++x, out += 3) {
      uint32_t p;
      if (bytes == 4) {
        // memcpy reads the word at any alignment, in the machine's byte order.
        std::memcpy(&p, in + 4 * x, 4);
      } else {
        uint16_t word;
        std::memcpy(&word, in + 2 * x, 2);
        p = rgb_from_r5g6b5(word);
      }
      out[0] = static_cast<uint8_t>(p >> 16);
      out[1] = static_cast<uint8_t>(p >> 8);
      out[2] = static_cast<uint8_t>(p);
    }
  }
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = static_cast<png_uint_32>(rows.width);
  img.height = static_cast<png_uint_32>(rows.height);
  img.format = PNG_FORMAT_RGB;
  img.flags = PNG_IMAGE_FLAG_FAST;  // captures are many and large: speed over size
  // A row stride of 0 tells libpng the rows are packed at width times 3 bytes, which is how rgb
  // was filled.
  const bool ok = png_image_write_to_file(&img, path, 0, rgb.data(), 0, nullptr) != 0;
  png_image_free(&img);
  return ok;
}
