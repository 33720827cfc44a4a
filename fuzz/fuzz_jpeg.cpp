// A JPEG picture as a script names it: decoded through libjpeg with our error handling.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "image/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::set_up();
  fuzz::write_file("in.jpg", data, size);
  fuzz::reclaim_scope scope;
  image img;
  fuzz::survives([&] {
    if (img.load_jpg("in.jpg", 2) != 0) std::abort();  // the file is there
    // A picture that loads is read whole by its users (textures, effects).
    volatile uint8_t sum = 0;
    for (int32_t i = 0; i < img.pixel_count * 4; ++i) sum = sum + img.pixels[i];
    for (int32_t y = 0; y < img.height; ++y) sum = sum + img.view.row_offset[y];
  });
  return 0;
}
