#include "fx2d/wave2d.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "core/fatal_error.h"
#include "image/image.h"

namespace {

struct throwing_fatal {
  fatal_handler previous = set_fatal_handler(throwing_fatal_handler);
  ~throwing_fatal() { set_fatal_handler(previous); }
};

uint32_t* words(image& img) { return reinterpret_cast<uint32_t*>(img.pixels); }

// qwave2D is large (its tables are fields): keep it off the stack.
struct wave_rig {
  image target;
  std::unique_ptr<qwave2D> fx = std::make_unique<qwave2D>();
  wave_rig(int32_t w, int32_t h, uint32_t colour) {
    target.create_blank(w, h);
    fx->source.create_blank(w, h);
    std::fill(words(fx->source), words(fx->source) + w * h, colour);
    fx->source_pixels = words(fx->source);
    fx->set_imagebuffer(target.get_imagebuffer());
    fx->init();
  }
};

}  // namespace

TEST(Wave2D, TablesHoldTheirRangesAndMiddles) {
  wave_rig rig(64, 40, 0);
  const qwave2D& fx = *rig.fx;
  const struct {
    const char* name;
    const int32_t* table;
    int32_t top, entry0, entry1;
  } tables[] = {
      {"row_shift_a", fx.row_shift_a, 128, 64, 63},
      {"x_shift", fx.x_shift, 64, 32, 31},
      {"row_shift_b", fx.row_shift_b, 128, 64, -1},
      {"y_shift", fx.y_shift, 48, 24, -1},
  };
  for (const auto& t : tables) {
    const auto [lo, hi] = std::minmax_element(t.table, t.table + qwave2D::table_size);
    EXPECT_GE(*lo, 0) << t.name;
    EXPECT_LE(*hi, t.top) << t.name;
    EXPECT_GE(*hi, t.top - 1) << t.name;  // the extremes are reached (up to truncation)
    EXPECT_EQ(t.table[0], t.entry0) << t.name;
    if (t.entry1 >= 0) {
      EXPECT_EQ(t.table[1], t.entry1) << t.name;
    }
  }
  EXPECT_EQ(fx.row_wrap[40], 0);
  EXPECT_EQ(fx.row_wrap[45], 5);
  EXPECT_EQ(fx.row_wrap[2399], 2399 % 40);
  EXPECT_EQ(fx.phase_a, 0);
  EXPECT_EQ(fx.phase_b, 0);
}

TEST(Wave2D, UniformPictureBlendsInAtThreeSpeeds) {
  // Red 200, green 160, blue 96 over a black target whose alpha bytes are 0x5A.
  wave_rig rig(32, 24, 0xFFC8A060);
  for (int32_t i = 0; i < rig.target.pixel_count; ++i) words(rig.target)[i] = 0x5A000000;
  rig.fx->do_frame(0.0);
  EXPECT_EQ(rig.fx->phase_a, 2);
  EXPECT_EQ(rig.fx->phase_b, -1);
  for (int32_t i = 0; i < rig.target.pixel_count; ++i) {
    // blue 96 / 32, green 160 / 8, red 200 / 4; the fourth byte untouched.
    ASSERT_EQ(words(rig.target)[i], 0x5A321403u) << i;
  }
  for (int frame = 1; frame < 400; ++frame) rig.fx->do_frame(0.0);
  const uint8_t* p = rig.target.pixels + 4 * 100;
  // Truncating blends settle just below the colour: x = (c + k x) / (k + 1) stops at c - k.
  EXPECT_EQ(p[2], 200 - 3);
  EXPECT_EQ(p[1], 160 - 7);
  EXPECT_EQ(p[0], 96 - 31);
  EXPECT_EQ(p[3], 0x5A);
}

TEST(Wave2D, RedConvergesFastestAndBlueSlowest) {
  wave_rig rig(16, 16, 0x00FFFFFF);
  for (int frame = 0; frame < 6; ++frame) rig.fx->do_frame(0.0);
  const uint8_t* p = rig.target.pixels + 4 * 37;
  EXPECT_GT(p[2], p[1]);
  EXPECT_GT(p[1], p[0]);
}

TEST(Wave2D, DisplacementPastTheEndReadsPixelZero) {
  // One row: every source index is x + x_shift, and those past the row read pixel 0.
  const int32_t w = 8;
  wave_rig rig(w, 1, 0x00000000);
  for (int32_t x = 0; x < w; ++x)
    words(rig.fx->source)[x] = static_cast<uint32_t>(4 * (x + 1)) << 16;
  words(rig.fx->source)[0] = 0x00FC0000;  // red 252
  rig.fx->do_frame(0.0);
  const qwave2D& fx = *rig.fx;
  const uint32_t u = fx.row_shift_a[1023] + fx.row_shift_b[0];  // phase_b - 1, b1 from phase 0
  int past_end = 0;
  for (int32_t x = 0; x < w; ++x) {
    int32_t s = fx.x_shift[(u + x) & 1023] + x;
    if (s >= w) {
      s = 0;
      ++past_end;
    }
    // With one row every vertical pick lands on row 0: the pixel just written.
    const int32_t red = static_cast<int32_t>(words(rig.fx->source)[s] >> 16);
    EXPECT_EQ(rig.target.pixels[4 * x + 2], red / 4) << x;
  }
  EXPECT_GT(past_end, 0);
}

TEST(Wave2D, MissingPictureOrTooTallTargetIsFatal) {
  throwing_fatal guard;
  auto fx = std::make_unique<qwave2D>();
  try {
    fx->load_source("no/such/picture.jpg");
    ADD_FAILURE() << "accepted";
  } catch (const fatal_exception& e) {
    EXPECT_STREQ(e.what(), "qwave2D error: texture not found");
  }
  image tall;
  tall.create_blank(1, 2353);
  fx->source.create_blank(1, 2353);
  fx->source_pixels = words(fx->source);
  fx->set_imagebuffer(tall.get_imagebuffer());
  try {
    fx->init();
    ADD_FAILURE() << "accepted";
  } catch (const fatal_exception& e) {
    EXPECT_STREQ(e.what(), "qwave2D error: imagebuffer has 2353 rows, at most 2352 are supported");
  }
  image ok;
  ok.create_blank(1, 2352);
  fx->source.create_blank(1, 2352);
  fx->source_pixels = words(fx->source);
  fx->set_imagebuffer(ok.get_imagebuffer());
  fx->init();
  fx->do_frame(0.0);
  EXPECT_EQ(fx->row_wrap[2352 + 47], 47);
}
