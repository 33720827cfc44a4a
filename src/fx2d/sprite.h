// A picture drawn as a screen-aligned quad over the frame.
//
// Position keys place the quad (in screen pixels once added) and
// transparency keys give its strength (0..255), both interpolated linearly
// over the effect's window. `blend_mode` picks the variant: 0x01 stretched
// to the key rectangle (else the picture's own size at x1, y1); 0x10
// additive, else 0x20 half blend, else 0x40 opaque; with none of these the
// sprite draws nothing. A transparency map turns the picture's alpha into a
// per-pixel mask (alpha blending through the sprite batchers).
#pragma once

#include <cstdint>

#include "core/effect.h"
#include "image/image.h"
#include "render/device.h"
#include "render/material.h"

struct sprite_key {
  float time = 0.0f;  // 0..1 of the window
  float x1 = 0.0f;    // left, pixels
  float y1 = 0.0f;    // top
  float x2 = 1.0f;    // right
  float y2 = 1.0f;    // bottom
};

struct sprite_tkey {
  float time = 0.0f;     // 0..1 of the window
  float value = 255.0f;  // 0..255, the quad's alpha
};

class Sprite : public effect {
 public:
  static constexpr int32_t max_keys = 10;

  image picture;                  // loaded by the show with load_jpg
  screen_vertex corners[4] = {};  // 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right
  ::material material;            // how the quad is blended and textured
  int32_t has_alpha_map = 0;      // 1 after load_transparency_map
  sprite_key keys[max_keys];
  sprite_tkey tkeys[max_keys];
  int32_t key_count = 0;
  int32_t tkey_count = 0;
  int32_t blend_mode = 0x46;

  void set_blend_mode(int mode);
  // Fractions of the screen (set_imagebuffer first); keys past the tenth are dropped.
  void add_key(float t, float x1, float y1, float x2, float y2);
  void add_tkey(float t, float value);
  // Alpha 255/0 from the map's brightness (invert: near-white becomes transparent).
  void load_transparency_map(const char* file, int invert);
  void init() override;
  void do_frame(double pos) override;

  // The integer rectangle and transparency do_frame uses at window fraction t;
  // false when blend_mode selects no drawing. The material's transparency is
  // updated as in do_frame.
  struct placement {
    int32_t x1, y1, x2, y2;
  };
  bool place(float t, placement& out);

 private:
  void draw_quad(const placement& r, bool blended);
};
