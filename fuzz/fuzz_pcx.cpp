// A PCX picture in both forms the program asks for: 32-bit (scripts, effects) and planar.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_support.h"
#include "image/image.h"

namespace {

void read_all(const image& img, int32_t bytes_per_pixel) {
  volatile uint8_t sum = 0;
  for (int64_t i = 0; i < int64_t{img.pixel_count} * bytes_per_pixel; ++i)
    sum = sum + img.pixels[i];
  if (img.palette)
    for (int i = 0; i < 768; ++i) sum = sum + img.palette[i];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::set_up();
  fuzz::write_file("in.pcx", data, size);
  fuzz::reclaim_scope scope;
  image wide, planar;
  fuzz::survives([&] {
    if (wide.load_pcx("in.pcx", 2) != 0) std::abort();  // the file is there
    read_all(wide, 4);
  });
  fuzz::survives([&] {
    if (planar.load_pcx("in.pcx", 1) != 0) std::abort();
    read_all(planar, planar.format == 0 ? 1 : 3);
  });
  return 0;
}
