// A wobbling, colour-smeared copy of a picture over one scene texture.
//
// Every frame the source is copied into `work` with horizontal offsets from
// two scrolling waves, then `work`, picked with vertical offsets, is blended
// into the target with a persistence per channel (blue 31/32, green 7/8,
// red 3/4), which leaves coloured trails. The motion is a fixed step per
// frame; the show position is not used.
#pragma once

#include <cstdint>
#include <vector>

#include "core/effect.h"
#include "image/image.h"

class qwave2D : public effect {
 public:
  static constexpr int32_t table_size = 1024;  // the shift tables are indexed AND 1023
  static constexpr int32_t wrap_size = 2400;   // row_wrap entries: targets up to 2352 rows

  int32_t row_shift_a[table_size] = {};  // 0..128, wave A: scrolls the rows' x offsets
  int32_t row_shift_b[table_size] = {};  // 0..128, wave B: scrolls the rows' y offsets
  int32_t x_shift[table_size] = {};      // 0..64, wave A: horizontal displacement
  int32_t y_shift[table_size] = {};      // 0..48, wave B: vertical displacement
  int32_t row_wrap[wrap_size] = {};      // i mod H
  double wave[table_size] = {};          // scratch while the tables are built
  int32_t phase_a = 0;                   // +2 per frame
  int32_t phase_b = 0;                   // -1 per frame
  uint32_t* source_pixels = nullptr;     // source's pixels, 0xAARRGGBB
  uint32_t* work = nullptr;              // pixel_count entries, the displaced copy
  image source;                          // the untouched picture

  // Loads the untouched picture; a missing file is fatal.
  void load_source(const char* file);
  void init() override;
  void do_frame(double pos) override;

 private:
  std::vector<uint32_t> work_storage_;
};
