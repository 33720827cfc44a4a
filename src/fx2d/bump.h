// An embossed relighting of one scene texture under a moving light.
//
// The height of a pixel is the blue byte of `heightmap`; its slopes pick a
// texel of `lightmap` around the light's position, and the output is the
// average of that texel and the heightmap's own colour. The one-pixel border
// of the target is never written. No state carries between frames.
#pragma once

#include <cstdint>

#include "core/effect.h"
#include "image/image.h"

class bump : public effect {
 public:
  image heightmap;  // W x H like the target; height = byte 0 (blue), colour = the pixel
  image lightmap;   // LW x LH, LW a power of two

  void load_heightmap(const char* file);
  void load_lightmap(const char* file);
  void init() override;
  void do_frame(double pos) override;

  // The light's position in pixels at show position pos.
  static void light_position(double pos, int32_t& lx, int32_t& ly);
  // Rewrites the target's interior for a light at (lx, ly).
  void relight(int32_t lx, int32_t ly);

 private:
  bool ready_ = false;
};
