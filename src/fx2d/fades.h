// Whole-frame brightness changes: one untextured full-screen quad each.
//
// white_flash adds a grey level rising 0 -> 254 -> 0 over its window;
// black_fade multiplies the frame by a level falling 255 -> 0 -> 255.
// Both run after every other effect of the frame.
#pragma once

#include "core/effect.h"
#include "render/material.h"

class white_flash : public effect {
 public:
  ::material material;  // MAT_RGB, ADD: the vertex colour is added to the frame

  void init() override;
  void do_frame(double pos) override;
  // 0..255 at show position pos.
  float level(double pos) const;
};

class black_fade : public effect {
 public:
  ::material material;  // MAT_RGB, BLEND3DS lighting: the frame times the vertex colour

  void init() override;
  void do_frame(double pos) override;
  // 0..255 at show position pos.
  float level(double pos) const;
};
