// A 32-bit pixel surface that effects draw on or write into.
//
// Pixels are 4 bytes each, in memory blue, green, red, alpha (the word
// 0xAARRGGBB on this little-endian machine), rows top to bottom with no gap.
// The three pointers name the same block: each effect writes through the one
// it was written against (wave: b; water and bump: c). All null for the screen.
#pragma once

#include <cstdint>

struct imagebuffer {
  uint8_t* pixels_a = nullptr;
  uint8_t* pixels_b = nullptr;
  uint8_t* pixels_c = nullptr;
  int32_t pixel_count = 0;        // width x height
  int32_t width = 0;              // pixels
  int32_t height = 0;             // pixels
  int32_t* row_offset = nullptr;  // height entries: row_offset[y] = y x width (in pixels)
};
