/*
 * Tests the bump effect on rigs from bump_rig: light_position's path, relight reading a light-map
 * texel shifted by the light and by height slopes, per-channel adding of halved light and base,
 * and init's fatal errors for missing or mismatched pictures. Each rig sets the target before
 * init, since init checks the heightmap against it.
 */
#include "fx2d/bump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "core/fatal_error.h"
#include "image/image.h"

namespace {

// Installs the throwing handler for its lifetime and restores the replaced one on scope exit, so
// fatal errors arrive as fatal_exception.
struct throwing_fatal {
  fatal_handler previous = set_fatal_handler(throwing_fatal_handler);
  ~throwing_fatal() { set_fatal_handler(previous); }
};

uint32_t* words(image& img) { return reinterpret_cast<uint32_t*>(img.pixels); }

// A bump effect on a w x h target (filled with 0x11223344) with a black,
// flat heightmap and an lw x lh light map whose texel (u, v) is
// (u | v << 8) << 1, so that the halved texel names itself.
struct bump_rig {
  image target;
  bump fx;
  // Each texel is its coordinates doubled, u in the low byte and v in the next: u 5, v 3 gives
  // 0x0305 << 1 = 0x060A, halved back to 0x0305.
  bump_rig(int32_t w, int32_t h, int32_t lw, int32_t lh) {
    target.create_blank(w, h);
    std::fill(words(target), words(target) + w * h, 0x11223344u);
    fx.heightmap.create_blank(w, h);
    fx.lightmap.create_blank(lw, lh);
    for (int32_t v = 0; v < lh; ++v)
      for (int32_t u = 0; u < lw; ++u)
        words(fx.lightmap)[v * lw + u] = static_cast<uint32_t>(u | v << 8) << 1;
    fx.set_imagebuffer(target.get_imagebuffer());
    fx.init();
  }
  uint32_t out(int32_t j, int32_t i) { return words(target)[i * target.width + j]; }
};

uint32_t texel_name(int32_t u, int32_t v) { return static_cast<uint32_t>(u | v << 8); }

}  // namespace

TEST(Bump, LightFollowsItsPath) {
  const struct {
    double pos;
    int32_t lx, ly;
  } cases[] = {{0.9, 125, 186}, {0.0, 250, 110}};
  for (const auto& c : cases) {
    int32_t lx = 0, ly = 0;
    bump::light_position(c.pos, lx, ly);
    EXPECT_EQ(lx, c.lx) << c.pos;
    EXPECT_EQ(ly, c.ly) << c.pos;
  }
}

TEST(Bump, FlatHeightsReadTheTexelAroundTheLight) {
  bump_rig rig(16, 12, 64, 32);
  const struct { int32_t lx, ly; } lights[] = {{10, 5}, {-100, 3}, {400, -50}, {0, 0}};
  for (const auto& l : lights) {
    rig.fx.relight(l.lx, l.ly);
    // Only the interior is drawn; pixel (j, i) takes texel (32 - j + lx, 16 - i + ly) clamped into
    // the 64x32 map: light (10, 5) at (1, 1) gives u 41, v 20, so 0x1429.
    for (int32_t i = 1; i < 11; ++i) {
      for (int32_t j = 1; j < 15; ++j) {
        const int32_t u = std::clamp(32 - j + l.lx, 0, 63);
        const int32_t v = std::clamp(16 - i + l.ly, 0, 31);
        ASSERT_EQ(rig.out(j, i), texel_name(u, v)) << j << "," << i << " light " << l.lx;
      }
    }
  }
  // The one-pixel border keeps the picture.
  for (int32_t j = 0; j < 16; ++j) {
    EXPECT_EQ(rig.out(j, 0), 0x11223344u);
    EXPECT_EQ(rig.out(j, 11), 0x11223344u);
  }
  for (int32_t i = 0; i < 12; ++i) {
    EXPECT_EQ(rig.out(0, i), 0x11223344u);
    EXPECT_EQ(rig.out(15, i), 0x11223344u);
  }
}

TEST(Bump, SlopesMoveTheTexelAndTheBaseIsAveragedIn) {
  bump_rig rig(16, 12, 64, 32);
  // Heights rise by 3 per column and 2 per row; the base colour is the height in blue.
  for (int32_t i = 0; i < 12; ++i)
    for (int32_t j = 0; j < 16; ++j) words(rig.fx.heightmap)[i * 16 + j] = 3 * j + 2 * i;
  rig.fx.relight(10, 5);
  for (int32_t i = 1; i < 11; ++i) {
    for (int32_t j = 1; j < 15; ++j) {
      // The shifts 6 and 4 are twice the rise per column and per row; at (1, 1) u is 47, v 24, and
      // half the height 5 adds 2, giving 0x182F + 2 = 0x1831.
      const int32_t u = std::clamp(6 + 32 - j + 10, 0, 63);
      const int32_t v = std::clamp(4 + 16 - i + 5, 0, 31);
      ASSERT_EQ(rig.out(j, i), texel_name(u, v) + ((3 * j + 2 * i) >> 1)) << j << "," << i;
    }
  }
}

TEST(Bump, HalvesAreAddedPerChannel) {
  const struct {
    uint32_t light, base, want;
  } cases[] = {
      {0x00FFFFFF, 0x00000000, 0x007F7F7F},
      {0xFFFFFFFF, 0xFFFFFFFF, 0x00FEFEFE},
      {0x00010101, 0x00010101, 0x00000000},
      {0x00804020, 0x00204080, 0x00504050},
  };
  // A 3x3 target has one interior pixel and the 1x1 light map clamps every lookup to its texel;
  // each byte is halved losing its low bit and the top byte is dropped, so 0x40 + 0x10 = 0x50.
  for (const auto& c : cases) {
    bump_rig rig(3, 3, 1, 1);
    words(rig.fx.lightmap)[0] = c.light;
    std::fill(words(rig.fx.heightmap), words(rig.fx.heightmap) + 9, c.base);
    rig.fx.do_frame(0.9);
    EXPECT_EQ(rig.out(1, 1), c.want) << std::hex << c.light << " " << c.base;
  }
}

TEST(Bump, BadPicturesAreFatalAtInit) {
  const struct {
    const char* what;
    int32_t hw, hh, lw, lh;  // 0: not loaded
    const char* message;
  } cases[] = {
      {"no heightmap", 0, 0, 64, 64, "bump error: heightmap not found"},
      {"no lightmap", 8, 8, 0, 0, "bump error: lightmap not found"},
      {"sizes differ", 8, 7, 64, 64, "bump error: dimensioni diverse di heightmap e imagebuffer"},
      {"light width 48", 8, 8, 48, 64, "bump error: lightmap width 48 is not a power of two"},
  };
  throwing_fatal guard;
  for (const auto& c : cases) {
    image target;
    target.create_blank(8, 8);
    bump fx;
    if (c.hw) fx.heightmap.create_blank(c.hw, c.hh);
    if (c.lw) fx.lightmap.create_blank(c.lw, c.lh);
    fx.set_imagebuffer(target.get_imagebuffer());
    try {
      fx.init();
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const fatal_exception& e) {
      EXPECT_STREQ(e.what(), c.message) << c.what;
    }
  }
  // Loads from missing paths leave the pixels null, and do_frame on that effect reaches the fatal
  // handler too.
  bump fx;
  fx.load_heightmap("no/such/heights.jpg");
  fx.load_lightmap("no/such/light.jpg");
  EXPECT_EQ(fx.heightmap.pixels, nullptr);
  EXPECT_THROW(fx.do_frame(0.5), fatal_exception);
}
