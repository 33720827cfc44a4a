// write_icon OUT.png: the program's window icon as a PNG file, for the desktop's menus.
#include <png.h>

#include <cstdio>
#include <vector>

#include "platform/win/win.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_icon OUT.png\n");
    return 2;
  }
  int size = 0;
  // The size comes back through the pointer; words holds size by size pixels row by row, as the
  // loop below indexes them.
  const std::vector<uint32_t> words = icon_picture(102, &size);
  FILE* f = std::fopen(argv[1], "wb");
  // A non-positive size is reported the same way as a failed open, and the file is closed first.
  if (!f || size <= 0) {
    std::fprintf(stderr, "write_icon: cannot write %s\n", argv[1]);
    if (f) std::fclose(f);
    return 1;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng jumps back here on a later write error, so this branch also cleans up failures from the
  // calls below.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    std::fprintf(stderr, "write_icon: cannot write %s\n", argv[1]);
    return 1;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(size), static_cast<png_uint_32>(size), 8,
               PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(static_cast<size_t>(size) * 4);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const uint32_t w = words[static_cast<size_t>(y) * size + x];
      // Each word is read as alpha, red, green, blue from the top byte down and written in PNG's
      // RGBA order, so 0x80FF0000 becomes the bytes FF 00 00 80.
      row[4 * x] = static_cast<png_byte>(w >> 16);
      row[4 * x + 1] = static_cast<png_byte>(w >> 8);
      row[4 * x + 2] = static_cast<png_byte>(w);
      row[4 * x + 3] = static_cast<png_byte>(w >> 24);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // The exit status includes the result of fclose, so an error while flushing the file still
  // returns 1.
  return std::fclose(f) == 0 ? 0 : 1;
}
