/*
 * Holds decoded pictures. adopt takes ownership of the pixel block and palette, builds the row
 * table, and points pixels, pixels2 and all three view pointers at the same block. create_blank
 * makes a zeroed 32-bit picture through the same path. get_imagebuffer returns the view only once
 * it is fully set.
 */
#include "image/image.h"

#include <cstring>
#include <string>

#include "core/fatal_error.h"

// Width 640 (512 + 128) gives 7; zero gives 16.
int32_t lowest_set_bit(int32_t v) {
  for (int32_t bit = 0; bit < 16; ++bit) {
    if (v & (1 << bit)) return bit;
  }
  return 16;
}

void image::adopt(const char* path, int32_t w, int32_t h, uint8_t fmt,
                  std::unique_ptr<uint8_t[]> block, std::unique_ptr<uint8_t[]> pal) {
  // A path longer than 35 characters is cut, and the last byte is always the terminator.
  std::strncpy(name, path, sizeof name - 1);
  name[sizeof name - 1] = '\0';
  format = fmt;
  width = w;
  height = h;
  width_log2 = lowest_set_bit(w);
  height_log2 = lowest_set_bit(h);
  // Stays inside int32 because create_blank and the JPEG loader refuse more than max_image_pixels.
  pixel_count = w * h;
  pixel_count2 = 2 * pixel_count;

  rows_ = std::make_unique<int32_t[]>(h);
  for (int32_t y = 0; y < h; ++y) rows_[y] = y * w;
  block_ = std::move(block);
  palette_ = std::move(pal);

  pixels = pixels2 = block_.get();
  palette = palette_.get();
  view.pixels_a = view.pixels_b = view.pixels_c = block_.get();
  view.pixel_count = pixel_count;
  view.width = w;
  view.height = h;
  view.row_offset = rows_.get();
}

imagebuffer* image::get_imagebuffer() {
  const bool valid = view.width > 0 && view.height > 0 && view.pixel_count > 0 && view.pixels_a &&
                     view.pixels_b && view.pixels_c && view.row_offset;
  return valid ? &view : nullptr;
}

void image::create_blank(int32_t w, int32_t h, const char* label) {
  if (w <= 0 || h <= 0 || int64_t{w} * h > max_image_pixels) {
    fatal_error(nullptr,
                "image::create_blank: bad size " + std::to_string(w) + " x " + std::to_string(h));
  }
  // Uses size_t, so w x h x 4 (up to 2^28) is computed wide; the trailing () zeroes every byte.
  const size_t bytes = static_cast<size_t>(w) * h * 4;
  adopt(label ? label : "", w, h, 2, std::unique_ptr<uint8_t[]>(new uint8_t[bytes]()), nullptr);
}
