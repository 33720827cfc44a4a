#include "fx2d/water.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/dx_double.h"
#include "core/fatal_error.h"
#include "image/image.h"

namespace {

struct throwing_fatal {
  fatal_handler previous = set_fatal_handler(throwing_fatal_handler);
  ~throwing_fatal() { set_fatal_handler(previous); }
};

uint32_t* words(image& img) { return reinterpret_cast<uint32_t*>(img.pixels); }

// A water effect on a w x h target whose source holds pixel i = i + 1.
struct water_rig {
  image target;
  water fx;
  water_rig(int32_t w, int32_t h) {
    target.create_blank(w, h);
    fx.source.create_blank(w, h);
    for (int32_t i = 0; i < w * h; ++i) words(fx.source)[i] = static_cast<uint32_t>(i + 1);
    fx.source_pixels = words(fx.source);
    fx.set_imagebuffer(target.get_imagebuffer());
    fx.init();
  }
};

std::string fatal_text(const std::function<void()>& f) {
  throwing_fatal guard;
  try {
    f();
  } catch (const fatal_exception& e) {
    return e.what();
  }
  return "(no fatal error)";
}

}  // namespace

TEST(Water, SplashPointsFollowThePosition) {
  const struct {
    double pos;
    int32_t w, h;
    splash_points want;
  } cases[] = {
      {0.1, 256, 256, {102, 125, 80}},
      {0.0, 256, 256, {1, 1, 1}},  // e = 16: f = 4064 = 16 x 254
      {0.1, 3, 3, {1, 1, 1}},      // one free pixel only
  };
  for (const auto& c : cases) {
    const splash_points p = water_splash_points(c.pos, c.w, c.h);
    EXPECT_EQ(p.x, c.want.x) << c.pos;
    EXPECT_EQ(p.y1, c.want.y1) << c.pos;
    EXPECT_EQ(p.y2, c.want.y2) << c.pos;
  }
  // Whatever the position, the 3 x 3 stamp stays inside the field.
  for (double pos : {-5.0, 0.37, 1.0, 1e12, -1e300, std::nan("")}) {
    const splash_points p = water_splash_points(pos, 64, 40);
    EXPECT_GE(p.x, 1);
    EXPECT_LE(p.x, 62);
    EXPECT_GE(p.y1, 1);
    EXPECT_LE(p.y1, 38);
    EXPECT_GE(p.y2, 1);
    EXPECT_LE(p.y2, 38);
  }
}

TEST(Water, FrameSplashesPropagatesAndSwaps) {
  water_rig rig(256, 256);
  uint16_t* first_current = rig.fx.heights_current;
  rig.fx.do_frame(0.1);
  const int32_t c1 = 125 * 256 + 102, c2 = 80 * 256 + 102;
  // The stamped field became the previous one; the new field is current.
  EXPECT_EQ(rig.fx.heights_previous, first_current);
  for (int32_t c : {c1, c2}) {
    EXPECT_EQ(rig.fx.heights_previous[c], 254);
    EXPECT_EQ(rig.fx.heights_previous[c - 1], 193);
    EXPECT_EQ(rig.fx.heights_previous[c + 256], 183);
    EXPECT_EQ(rig.fx.heights_previous[c - 257], 172);
    EXPECT_EQ(rig.fx.heights_previous[c + 257], 172);
    // (2 x 193 + 2 x 183 + 4 x 172) / 4 from a flat previous field.
    EXPECT_EQ(rig.fx.heights_current[c], 360);
  }
  // Refraction used the new field: at the centre o = (360 + h[c + 1] + h[c + W]) >> 4.
  const uint16_t* h = rig.fx.heights_current;
  const int32_t o = (h[c1] + h[c1 + 1] + h[c1 + 256]) >> 4;
  EXPECT_GT(o, 0);
  EXPECT_EQ(words(rig.target)[c1], static_cast<uint32_t>(c1 + o + 1));
  // Far from the splashes the picture is copied unchanged; the last row is left alone.
  EXPECT_EQ(words(rig.target)[5], 6u);
  EXPECT_EQ(words(rig.target)[255 * 256 + 7], 0u);
}

TEST(Water, RefractionLookupsStayInsideThePicture) {
  water_rig rig(16, 8);
  const int32_t n = 16 * 8;
  uint16_t* h = rig.fx.heights_previous;
  h[10] = 400;                   // o = 25: index 35
  h[100] = h[101] = 0x7FFF;      // o = 4095: past the end, the last pixel
  h[3] = h[4] = h[19] = 0x8000;  // reads as -32768 x 3: before the start, pixel 0
  rig.fx.refract();
  const uint32_t* out = words(rig.target);
  EXPECT_EQ(out[10], 10u + 25u + 1u);
  EXPECT_EQ(out[100], static_cast<uint32_t>(n));
  EXPECT_EQ(out[3], 1u);
  EXPECT_EQ(out[0], 1u);  // flat: the source as it is
  EXPECT_EQ(out[50], 51u);
}

TEST(Water, PackedAndScalarPropagationAgree) {
  const struct {
    int32_t w, h;
  } sizes[] = {{256, 256}, {13, 17}, {5, 9}, {7, 8}, {3, 3}, {100, 11}, {33, 40}};
  std::mt19937 rng(12345);
  for (const auto& s : sizes) {
    const int32_t n = s.w * s.h;
    for (uint16_t top : {uint16_t{300}, uint16_t{0xFFFF}}) {
      std::uniform_int_distribution<int> dist(0, top);
      std::vector<uint16_t> cur(n), prev(n);
      for (auto& v : cur) v = static_cast<uint16_t>(dist(rng));
      for (auto& v : prev) v = static_cast<uint16_t>(dist(rng));
      std::vector<uint16_t> packed = prev, scalar = prev;
      water_propagate(cur.data(), packed.data(), s.w, n);
      water_propagate_scalar(cur.data(), scalar.data(), s.w, n);
      EXPECT_EQ(packed, scalar) << s.w << " x " << s.h << " up to " << top;
    }
  }
}

TEST(Water, PropagationTouchesOnlyWholeGroupsFromRowThree) {
  // 10 x 13: (130 - 80) / 4 = 12 groups, indices 30 .. 77; 78 and 79 are the remainder.
  const int32_t w = 10, n = 130;
  std::vector<uint16_t> cur(n, 8), prev(n, 0xABCD);
  water_propagate_scalar(cur.data(), prev.data(), w, n);
  for (int32_t i = 0; i < n; ++i) {
    // Eight neighbours of 8 give 64 >> 2 = 16; 0xABCD + (0xABCD >> 7) is far above: 0.
    const bool processed = i >= 30 && i < 78;
    EXPECT_EQ(prev[i], processed ? 0 : 0xABCD) << i;
  }
  // One lane each: wrap-around of the sum, damping by p + p >> 7, saturation at 0.
  const struct {
    uint16_t neighbour, previous, want;
  } lanes[] = {
      {0x4000, 0, 0},        // 8 x 0x4000 wraps to 0
      {0x4100, 0, 0x200},    // wraps to 0x800, >> 2
      {1000, 0, 2000},       // 8000 >> 2
      {1000, 256, 1742},     // 2000 - (256 + 2)
      {1000, 1985, 0},       // 2000 - (1985 + 15) = 0
      {1000, 1990, 0},       // below 0: saturates
      {1000, 0xFFFF, 1490},  // d = 0xFFFF + 0x1FF wraps to 510
  };
  for (const auto& lane : lanes) {
    std::vector<uint16_t> around(n, lane.neighbour), field(n, 0);
    field[40] = lane.previous;
    water_propagate(around.data(), field.data(), w, n);
    EXPECT_EQ(field[40], lane.want) << lane.neighbour << " " << lane.previous;
  }
}

TEST(Water, MissingPictureOrBadTargetIsFatal) {
  zf_test::recording_dx dx;
  dx.device.texture_formats = {zf_test::fmt_X8R8G8B8()};
  EXPECT_EQ(fatal_text([] {
              water fx;
              fx.load_source("no/such/picture.jpg");
            }),
            "water error: texture not found");
  EXPECT_EQ(fatal_text([] {
              image target;
              target.create_blank(8, 8);
              water fx;
              fx.set_imagebuffer(target.get_imagebuffer());
              fx.init();
            }),
            "water error: texture not found");
  EXPECT_EQ(fatal_text([] {
              water fx;
              fx.load_source(ZF_TESTDATA_DIR "/jpeg-generated/baseline_420_q90_17x11.jpg");
              imagebuffer screen;  // no pixels: the screen's
              screen.width = 17;
              screen.height = 11;
              fx.set_imagebuffer(&screen);
              fx.init();
            }),
            "water error: imagebuffer is not a texture picture");
  EXPECT_EQ(fatal_text([] {
              water fx;
              fx.load_source(ZF_TESTDATA_DIR "/jpeg-generated/baseline_420_q90_17x11.jpg");
              image target;
              target.create_blank(16, 11);
              fx.set_imagebuffer(target.get_imagebuffer());
              fx.init();
            }),
            "water error: texture and imagebuffer differ in size");
}

TEST(Water, LoadedSourceGetsItsOwnTextureAndStartsFlat) {
  zf_test::recording_dx dx;
  dx.device.texture_formats = {zf_test::fmt_X8R8G8B8()};
  image target;
  ASSERT_EQ(target.load_jpg(ZF_TESTDATA_DIR "/jpeg-generated/restart1_420_q75_256x128.jpg", 2), 0);
  water fx;
  fx.load_source(ZF_TESTDATA_DIR "/jpeg-generated/restart1_420_q75_256x128.jpg");
  ASSERT_EQ(fx.source_pixels, reinterpret_cast<uint32_t*>(fx.source.pixels));
  EXPECT_EQ(fx.source.texture_index, 0);
  EXPECT_NE(std::find(dx.calls().begin(), dx.calls().end(), "ddraw.CreateSurface(texture)"),
            dx.calls().end());
  fx.set_imagebuffer(target.get_imagebuffer());
  fx.init();
  for (int32_t i = 0; i < target.pixel_count; ++i) {
    ASSERT_EQ(fx.heights_previous[i], 0);
    ASSERT_EQ(fx.heights_current[i], 0);
  }
  // Both pictures are the same file: away from the first splashes nothing moves.
  std::memset(target.pixels, 0, static_cast<size_t>(target.pixel_count) * 4);
  fx.refract();
  EXPECT_EQ(std::memcmp(target.pixels, fx.source.pixels, (target.pixel_count - 256) * 4), 0);
}
