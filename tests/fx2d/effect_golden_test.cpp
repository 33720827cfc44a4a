// Each 2D effect on the real device, compared with its golden picture. The
// texture effects rewrite a picture that is then uploaded and shown over the
// whole screen, as a scene would show its texture; sprites and fades draw
// over a small scene drawn first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/fatal_error.h"
#include "fx2d/bump.h"
#include "fx2d/fades.h"
#include "fx2d/sprite.h"
#include "fx2d/water.h"
#include "fx2d/wave2d.h"
#include "image/image.h"
#include "render/batch.h"
#include "render/frame.h"
#include "render/texture.h"
#include "support/golden.h"
#include "support/real_device.h"

namespace {

constexpr int screen_w = 160;
constexpr int screen_h = 120;

uint32_t* words(image& img) { return reinterpret_cast<uint32_t*>(img.pixels); }

uint32_t to_byte(double v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 255.0))); }

uint32_t rgb(double r, double g, double b) {
  return to_byte(r) << 16 | to_byte(g) << 8 | to_byte(b);
}

// A colour field with dark grid lines every 16 pixels and a bright ring: the
// lines show every displacement, the colours every smear.
void make_picture(image& img, int w, int h) {
  img.create_blank(w, h, "picture");
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      double r = 255.0 * x / (w - 1), g = 255.0 * y / (h - 1), b = 160 - 0.5 * x + 0.4 * y;
      if (x % 16 == 0 || y % 16 == 0) r *= 0.2, g *= 0.2, b *= 0.2;
      const double d = std::hypot(x - 0.5 * w, y - 0.5 * h);
      if (std::fabs(d - 0.3 * h) < 3.0) r = g = b = 250;
      words(img)[y * w + x] = rgb(r, g, b);
    }
  }
}

void copy_picture(image& to, image& from) {
  to.create_blank(from.width, from.height, "copy");
  std::copy(words(from), words(from) + from.pixel_count, words(to));
}

// The scene the sprites and fades draw over: a gradient and three flat
// triangles, through the same batchers a scene uses.
void draw_scene() {
  static material flat;
  flat.flags = MAT_RGB;
  flat.light_mix_type = BLEND50;
  flat.transparency = 0;
  select_batchers(&flat);
  End_ExclusiveTransparency();
  clear_frame();
  const add_triangle_fn add = use_material(&flat);
  auto v = [](float x, float y, float z, float r, float g, float b) {
    return screen_vertex{x, y, z, 1.0f, 0, 0, 0, 0, r, g, b};
  };
  const float w = screen_w, h = screen_h;
  const screen_vertex q[4] = {v(0, 0, 0.9f, 30, 40, 120), v(w, 0, 0.9f, 140, 60, 160),
                              v(0, h, 0.9f, 20, 120, 90), v(w, h, 0.9f, 200, 180, 60)};
  add(&q[0], &q[1], &q[3]);
  add(&q[3], &q[2], &q[0]);
  const screen_vertex t[9] = {v(10, 20, 0.5f, 250, 40, 30),   v(70, 10, 0.5f, 250, 200, 40),
                              v(30, 100, 0.5f, 200, 20, 90),  v(90, 110, 0.4f, 240, 240, 240),
                              v(150, 60, 0.4f, 40, 200, 250), v(60, 50, 0.4f, 10, 10, 10),
                              v(120, 5, 0.3f, 0, 0, 0),       v(155, 30, 0.3f, 90, 90, 90),
                              v(100, 40, 0.3f, 255, 255, 255)};
  for (int i = 0; i < 9; i += 3) add(&t[i], &t[i + 1], &t[i + 2]);
  end_frame();
}

// Shows a picture over the whole screen, one texel per pixel.
void show_texture(image& picture) {
  material m;
  m.texture_index = 0;
  m.texture = &picture;
  upload_texture(&picture);
  select_batchers(&m);
  ASSERT_EQ(m.flush, &flush_map<map_kind::texture>);
  End_ExclusiveTransparency();
  clear_frame();
  const add_triangle_fn add = use_material(&m);
  // Texel centres sit half a pixel in from the quad's corners.
  const float l = -0.5f, t = -0.5f, r = picture.width - 0.5f, b = picture.height - 0.5f;
  const screen_vertex c[4] = {{l, t, 0.5f, 1, 0, 0, 0, 0, 0, 0, 0},
                              {r, t, 0.5f, 1, 1, 0, 0, 0, 0, 0, 0},
                              {l, b, 0.5f, 1, 0, 1, 0, 0, 0, 0, 0},
                              {r, b, 0.5f, 1, 1, 1, 0, 0, 0, 0, 0}};
  add(&c[0], &c[1], &c[3]);
  add(&c[3], &c[2], &c[0]);
  end_frame();
}

zf_test::rgb_picture grab(const zf_test::real_device& dev) {
  return {dev.width(), dev.height(), dev.pixels()};
}

int channel(uint32_t p, int shift) { return static_cast<int>((p >> shift) & 0xFF); }

class EffectGolden : public ::testing::Test {
 protected:
  EffectGolden() : previous_(set_fatal_handler(throwing_fatal_handler)) {}
  ~EffectGolden() override { set_fatal_handler(previous_); }

  zf_test::real_device dev{screen_w, screen_h};

 private:
  fatal_handler previous_;
};

TEST_F(EffectGolden, SpriteAddsItsPictureAtItsKeyedStrength) {
  draw_scene();
  const zf_test::rgb_picture scene = grab(dev);

  // A glowing ring with a cross on black: black adds nothing.
  Sprite s;
  s.picture.create_blank(64, 64, "glow");
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const double d = std::hypot(x - 31.5, y - 31.5);
      const double ring = std::max(0.0, 1.0 - std::fabs(d - 22.0) / 6.0);
      const double cross = (std::abs(x - 32) < 3 || std::abs(y - 32) < 3) && d < 18 ? 1.0 : 0.0;
      words(s.picture)[y * 64 + x] =
          rgb(255 * ring + 80 * cross, 180 * ring + 200 * cross, 60 * ring + 255 * cross);
    }
  }
  s.set_imagebuffer(dev.screen());
  s.set_blend_mode(21);
  s.set_window(0.2, 0.6);
  s.add_key(0.0f, 0.1f, 0.1f, 0.5f, 0.6f);
  s.add_key(1.0f, 0.4f, 0.3f, 0.9f, 0.9f);
  s.add_tkey(0.0f, 255.0f);
  s.add_tkey(1.0f, 100.0f);
  s.init();
  s.do_frame(0.4);  // t = 0.5: (40, 24)-(112, 90), strength 178
  EXPECT_EQ(s.material.transparency, 178);
  const zf_test::rgb_picture picture = grab(dev);
  EXPECT_TRUE(zf_test::matches_golden("fx2d/sprite.png", picture));

  // Additive: nothing darkens, and outside the rectangle nothing changes.
  for (int y = 0; y < screen_h; ++y) {
    for (int x = 0; x < screen_w; ++x) {
      const size_t i = static_cast<size_t>(y) * screen_w + x;
      for (int sh : {16, 8, 0}) {
        ASSERT_GE(channel(picture.pixels[i], sh), channel(scene.pixels[i], sh));
      }
      if (x < 40 || x >= 112 || y < 24 || y >= 90) {
        ASSERT_EQ(picture.pixels[i], scene.pixels[i]) << x << ", " << y;
      }
    }
  }
}

TEST_F(EffectGolden, SpriteWithTransparencyMapBlendsByItsAlpha) {
  draw_scene();
  Sprite s;
  s.picture.create_blank(48, 48, "masked");
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 48; ++x) {
      // A star-shaped mask over stripes; what load_transparency_map leaves: alpha 0 or 255.
      const double a = std::atan2(y - 23.5, x - 23.5), d = std::hypot(x - 23.5, y - 23.5);
      const bool inside = d < 14.0 + 8.0 * std::cos(5 * a);
      const uint32_t colour = (x / 6) % 2 ? rgb(250, 230, 40) : rgb(40, 60, 230);
      words(s.picture)[y * 48 + x] = (inside ? 0xFF000000u : 0u) | colour;
    }
  }
  s.has_alpha_map = 1;
  s.set_imagebuffer(dev.screen());
  s.set_blend_mode(21);
  s.add_key(0.0f, 0.2f, 0.1f, 0.8f, 0.9f);
  s.init();
  EXPECT_EQ(s.material.flush, &flush_map_alpha<map_kind::texture>);
  s.do_frame(0.5);
  EXPECT_TRUE(zf_test::matches_golden("fx2d/sprite_masked.png", grab(dev)));
}

TEST_F(EffectGolden, WaterRipplesAfterAFewFrames) {
  image target;
  make_picture(target, screen_w, screen_h);
  water fx;
  copy_picture(fx.source, target);
  fx.source_pixels = words(fx.source);
  fx.set_imagebuffer(target.get_imagebuffer());
  fx.init();
  for (int frame = 0; frame < 16; ++frame) fx.do_frame(0.30 + 0.002 * frame);
  show_texture(target);
  const zf_test::rgb_picture picture = grab(dev);
  EXPECT_TRUE(zf_test::matches_golden("fx2d/water.png", picture));

  // Ripples move pixels sideways only: every pixel still comes from the source.
  int moved = 0;
  for (int i = 0; i < target.pixel_count; ++i) {
    if (words(target)[i] != words(fx.source)[i]) ++moved;
    ASSERT_EQ(picture.pixels[i], words(target)[i] & 0xFFFFFF) << "shown texel " << i;
  }
  EXPECT_GT(moved, 200);
}

TEST_F(EffectGolden, WaveSmearsThePicture) {
  image target;
  make_picture(target, screen_w, screen_h);
  auto fx = std::make_unique<qwave2D>();  // large tables: off the stack
  copy_picture(fx->source, target);
  fx->source_pixels = words(fx->source);
  fx->set_imagebuffer(target.get_imagebuffer());
  fx->init();
  for (int frame = 0; frame < 10; ++frame) fx->do_frame(0.0);
  show_texture(target);
  EXPECT_TRUE(zf_test::matches_golden("fx2d/wave.png", grab(dev)));
}

TEST_F(EffectGolden, BumpRelightsUnderTheLight) {
  image target;
  make_picture(target, screen_w, screen_h);
  bump fx;
  // Height in the blue byte: a grid of domes; the colour is a soft gradient.
  fx.heightmap.create_blank(screen_w, screen_h, "height");
  for (int y = 0; y < screen_h; ++y) {
    for (int x = 0; x < screen_w; ++x) {
      const double dx = (x % 32) - 15.5, dy = (y % 32) - 15.5;
      const double dome = std::sqrt(std::max(0.0, 196.0 - dx * dx - dy * dy));
      words(fx.heightmap)[y * screen_w + x] = rgb(90 + 0.6 * x, 70 + 0.8 * y, 8 * dome);
    }
  }
  fx.lightmap.create_blank(256, 256, "light");
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      const double i = std::max(0.0, 1.0 - std::hypot(x - 127.5, y - 127.5) / 110.0);
      words(fx.lightmap)[y * 256 + x] = rgb(255 * i, 235 * i * i, 190 * i * i * i);
    }
  }
  fx.set_imagebuffer(target.get_imagebuffer());
  fx.init();
  int32_t lx, ly;
  bump::light_position(0.11169, lx, ly);
  ASSERT_EQ(lx, 113);  // inside the 160 x 120 picture
  ASSERT_EQ(ly, 93);
  fx.do_frame(0.11169);
  show_texture(target);
  EXPECT_TRUE(zf_test::matches_golden("fx2d/bump.png", grab(dev)));
}

// The fades at mid-level: every channel of the scene moved by the level.
TEST_F(EffectGolden, WhiteFlashAndBlackFadeAtMidLevel) {
  draw_scene();
  const zf_test::rgb_picture scene = grab(dev);

  white_flash flash;
  flash.set_imagebuffer(dev.screen());
  flash.set_window(0.0, 1.0);
  flash.init();
  ASSERT_NEAR(flash.level(0.25), 127.0f, 0.01f);
  flash.do_frame(0.25);
  const zf_test::rgb_picture flashed = grab(dev);
  EXPECT_TRUE(zf_test::matches_golden("fx2d/white_flash.png", flashed));

  draw_scene();
  black_fade fade;
  fade.set_imagebuffer(dev.screen());
  fade.set_window(0.0, 1.0);
  fade.init();
  const float level = fade.level(1.0 / 6.0);
  ASSERT_NEAR(level, 127.5f, 0.01f);
  fade.do_frame(1.0 / 6.0);
  const zf_test::rgb_picture faded = grab(dev);
  EXPECT_TRUE(zf_test::matches_golden("fx2d/black_fade.png", faded));

  // The quads' own corners leave the last row and column to the rasteriser's
  // fill rule; everywhere inside, the arithmetic is plain.
  for (int y = 0; y < screen_h - 1; ++y) {
    for (int x = 0; x < screen_w - 1; ++x) {
      const size_t i = static_cast<size_t>(y) * screen_w + x;
      for (int sh : {16, 8, 0}) {
        const int s = channel(scene.pixels[i], sh);
        ASSERT_NEAR(channel(flashed.pixels[i], sh), std::min(255, s + 127), 1) << x << ", " << y;
        ASSERT_NEAR(channel(faded.pixels[i], sh), s * 128 / 255.0, 1.01) << x << ", " << y;
      }
    }
  }
}

}  // namespace
