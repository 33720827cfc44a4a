// A picture loaded once from a JPEG or PCX file.
//
// 32-bit form (format 2): 4 bytes per pixel, blue, green, red, alpha (the
// word 0xAARRGGBB), rows top to bottom with no gap. The loaders never write
// the alpha byte; a fresh block holds 0 there.
// 24-bit form (format 1): three planes of pixel_count bytes each, in the
// file's order (red, green, blue), row-major.
// 8-bit form (format 0): one palette index per pixel, row-major.
//
// The image owns its pixel block, row table and palette; the raw pointers
// below stay valid as long as the image lives (moving it keeps them too).
#pragma once

#include <cstdint>
#include <memory>

#include "image/imagebuffer.h"

// Index of the lowest set bit of v among bits 0..15, 16 when none is set:
// the log2 of a power of two.
int32_t lowest_set_bit(int32_t v);

// Largest picture the loaders accept, in pixels (keeps every byte offset of a
// 32-bit block inside int32).
inline constexpr int64_t max_image_pixels = int64_t{1} << 26;

struct image {
  int32_t texture_index = -1;  // device texture; -1 until the first upload
  int32_t width = 0;           // pixels per row
  int32_t height = 0;          // rows
  int32_t width_log2 = 0;      // lowest set bit of width
  int32_t height_log2 = 0;     // lowest set bit of height
  int32_t pixel_count = 0;     // width x height
  int32_t pixel_count2 = 0;    // 2 x pixel_count
  float half_width = 0.0f;     // width x 0.5 for environment maps (set by the material script)
  float half_height = 0.0f;    // height x 0.5 for environment maps (set by the material script)
  char name[36] = {};          // the path given to the loader, cut to 35 characters
  uint8_t* pixels = nullptr;   // the pixel block
  uint8_t* pixels2 = nullptr;  // the same block
  uint8_t* palette = nullptr;  // 8-bit PCX only: 256 x (red, green, blue), each 0..63
  uint8_t format = 2;          // 0 palette indices, 1 planar 24-bit, 2 32-bit
  imagebuffer view;            // this picture as a pixel surface

  image() = default;
  image(const image&) = delete;
  image& operator=(const image&) = delete;
  image(image&&) = default;
  image& operator=(image&&) = default;

  // 0, or -1 when the file cannot be opened (the image is then unchanged).
  // A corrupt or unsupported file is fatal, with the decoder's message.
  // mode is ignored: the result is always 32-bit.
  int load_jpg(const char* path, int mode);
  // 0, or -1 when the file cannot be opened (the image is then unchanged).
  // out_format 2 gives 32-bit pixels, anything else the planar form.
  // A malformed file is fatal, with a message naming the file.
  int load_pcx(const char* path, int out_format);

  // A black 32-bit picture of w x h (every byte 0), named `label`: for
  // pictures made in memory. Sizes outside 1 .. max_image_pixels are fatal.
  void create_blank(int32_t w, int32_t h, const char* label = "");

  // &view when the picture holds pixels, else null.
  imagebuffer* get_imagebuffer();

 private:
  // Takes over a decoded picture: name, sizes, format, row table, the views.
  void adopt(const char* path, int32_t w, int32_t h, uint8_t fmt, std::unique_ptr<uint8_t[]> block,
             std::unique_ptr<uint8_t[]> pal);

  std::unique_ptr<uint8_t[]> block_;
  std::unique_ptr<int32_t[]> rows_;
  std::unique_ptr<uint8_t[]> palette_;
};
