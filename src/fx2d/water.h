// Water ripples over one scene texture.
//
// Two 16-bit height fields of the target's size: splashes land in the current
// one, the damped neighbour average is written over the previous one, and the
// new field's slope shifts lookups into an untouched copy of the picture.
// The splash positions follow the show position; the ripples advance once per
// frame.
#pragma once

#include <cstdint>
#include <memory>

#include "core/effect.h"
#include "image/image.h"

class water : public effect {
 public:
  uint16_t* heights_previous = nullptr;  // the field before the current one; pixel_count entries
  uint16_t* heights_current = nullptr;   // the newest field; receives the splashes
  uint32_t* source_pixels = nullptr;     // source's pixels, 0xAARRGGBB
  image source;                          // the texture's picture as loaded, never changed

  // Loads the untouched copy; a missing file is fatal.
  void load_source(const char* file);
  void init() override;
  void do_frame(double pos) override;

  // The steps of one frame, in their order (public for tests and benchmarks).
  void splash(int32_t x, int32_t y);
  void refract();
  void swap_fields();

 private:
  std::unique_ptr<uint16_t[]> fields_;
};

// Splash column and rows for position pos on a w x h field (each in 1 .. size - 2).
struct splash_points {
  int32_t x, y1, y2;
};
splash_points water_splash_points(double pos, int32_t w, int32_t h);

// One propagation pass: for every index i in [3w, 3w + 4 x ((count - 8w) / 4)),
// prev[i] = max(0, (sum of the 8 neighbours in cur, 16-bit wrap) >> 2
//                   - (prev[i] + (prev[i] >> 7)))
// The packed form runs four (or eight) 16-bit lanes at a time where the machine
// has them and the scalar form elsewhere; both give the same field.
void water_propagate(const uint16_t* cur, uint16_t* prev, int32_t w, int32_t count);
void water_propagate_scalar(const uint16_t* cur, uint16_t* prev, int32_t w, int32_t count);
// True when water_propagate uses packed 16-bit instructions.
bool water_propagate_is_packed();
