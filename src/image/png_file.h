// PNG output: the one writer of frame captures, converted pictures, the
// examples' frames and the golden pictures, so that a frame becomes the same
// file whoever writes it.
#pragma once

// Rows of pixels in memory; the picture is written as 8-bit RGB.
struct pixel_rows {
  const void* pixels = nullptr;  // first byte of the top row
  int width = 0;                 // pixels
  int height = 0;                // rows
  int pitch = 0;                 // bytes from one row to the next
  int bits = 32;                 // 32: 0x00RRGGBB words (top byte ignored); 16: R5G6B5 words
};

// False when the rows are not a picture (no pixels, a size below 1, a pitch
// shorter than a row, bits not 16 or 32) or the file cannot be written.
bool write_png(const char* path, const pixel_rows& rows);
