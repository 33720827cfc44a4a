// Every render-state preset drawn on the real device, compared with its
// golden picture. Each material is set up the way a scene's material would
// be and handed to select_batchers, so the preset is reached through the
// same choice the program makes; the test checks that choice first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/fatal_error.h"
#include "image/image.h"
#include "render/batch.h"
#include "render/device.h"
#include "render/frame.h"
#include "render/material.h"
#include "render/texture.h"
#include "support/golden.h"
#include "support/real_device.h"

namespace {

constexpr int screen_w = 96;
constexpr int screen_h = 72;

uint32_t* words(image& img) { return reinterpret_cast<uint32_t*>(img.pixels); }

uint8_t to_byte(double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 255.0))); }

// 32 x 32: red rises to the right, green downwards, blue checkers of 8 x 8;
// alpha is a soft disc (opaque in the middle, clear in the corners).
void make_texture(image& img) {
  img.create_blank(32, 32, "texture");
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const uint32_t r = 30 + x * 7, g = 30 + y * 7;
      const uint32_t b = ((x / 8 + y / 8) % 2) ? 220 : 20;
      const double d = std::hypot(x - 15.5, y - 15.5);
      const uint32_t a = to_byte((15.0 - d) * 255.0 / 6.0);
      words(img)[y * 32 + x] = a << 24 | r << 16 | g << 8 | b;
    }
  }
}

// 32 x 32: a white highlight fading into deep blue, off centre.
void make_envmap(image& img) {
  img.create_blank(32, 32, "envmap");
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const double d = std::hypot(x - 11.0, y - 12.0);
      const double i = std::max(0.0, 1.0 - d / 16.0);
      const uint32_t r = to_byte(255 * i * i), g = to_byte(230 * i), b = to_byte(90 + 165 * i);
      words(img)[y * 32 + x] = r << 16 | g << 8 | b;
    }
  }
}

screen_vertex vtx(float x, float y, float z, float rhw, float u, float v, float r, float g,
                  float b) {
  // Environment coordinates follow the screen position, as a reflection would.
  return {x, y, z, rhw, u, v, x / 48.0f, y / 36.0f, r, g, b};
}

// A far gradient behind everything and a near grey pillar that cuts the
// preset's triangles where they lie deeper than it.
void draw_background() {
  static material bg;
  bg.flags = MAT_RGB;
  bg.transparency = 0;
  bg.light_mix_type = BLEND50;
  select_batchers(&bg);
  ASSERT_EQ(bg.flush, &flush_colour);
  const add_triangle_fn add = use_material(&bg);
  const screen_vertex tl = vtx(0, 0, 0.9f, 1, 0, 0, 200, 70, 40);
  const screen_vertex tr = vtx(screen_w, 0, 0.9f, 1, 0, 0, 40, 150, 200);
  const screen_vertex bl = vtx(0, screen_h, 0.9f, 1, 0, 0, 70, 190, 80);
  const screen_vertex br = vtx(screen_w, screen_h, 0.9f, 1, 0, 0, 170, 170, 170);
  add(&tl, &tr, &br);
  add(&br, &bl, &tl);
  const screen_vertex pt = vtx(58, 0, 0.45f, 1, 0, 0, 120, 120, 120);
  const screen_vertex qt = vtx(74, 0, 0.45f, 1, 0, 0, 120, 120, 120);
  const screen_vertex pb = vtx(58, screen_h, 0.45f, 1, 0, 0, 230, 230, 230);
  const screen_vertex qb = vtx(74, screen_h, 0.45f, 1, 0, 0, 230, 230, 230);
  add(&pt, &qt, &qb);
  add(&qb, &pb, &pt);
}

// Three triangles: two crossing in depth, one small one over the pillar;
// colours from white to deep blue, texture coordinates tiling up to twice.
void draw_triangles(add_triangle_fn add) {
  const screen_vertex a[3] = {vtx(6, 8, 0.2f, 1.0f, 0, 0, 255, 240, 200),
                              vtx(66, 4, 0.7f, 0.5f, 2, 0, 255, 60, 40),
                              vtx(18, 66, 0.5f, 0.8f, 0, 2, 40, 90, 255)};
  const screen_vertex b[3] = {vtx(90, 10, 0.7f, 1.0f, 2, 0, 60, 255, 80),
                              vtx(34, 30, 0.1f, 1.0f, 0, 0.5f, 250, 250, 250),
                              vtx(80, 68, 0.6f, 1.0f, 1.5f, 2, 120, 40, 200)};
  const screen_vertex c[3] = {vtx(50, 46, 0.3f, 1.0f, 0.2f, 0.2f, 128, 128, 128),
                              vtx(94, 52, 0.6f, 1.0f, 1.2f, 0.4f, 255, 200, 0),
                              vtx(62, 70, 0.5f, 1.0f, 0.4f, 1.2f, 0, 60, 60)};
  add(&a[0], &a[1], &a[2]);
  add(&b[0], &b[1], &b[2]);
  add(&c[0], &c[1], &c[2]);
}

// How the preset's picture must relate to the background alone, everywhere.
enum class relation { any, never_darker, never_brighter };

struct preset_case {
  const char* name;  // golden file stem
  flush_fn expected;
  int32_t flags;
  int32_t transparency;
  int32_t light_mix;
  int32_t maps_mix;
  bool texture, envmap;
  bool sprite;            // alpha texture chosen by select_sprite_batchers
  bool transparent_pass;  // drawn between begin_transparency and end_transparency
  relation to_background;
};

void PrintTo(const preset_case& c, std::ostream* os) { *os << c.name; }

constexpr auto tex = map_kind::texture;
constexpr auto env = map_kind::envmap;

const preset_case cases[] = {
    {"flush_colour", flush_colour, MAT_RGB, 0, BLEND50, BLEND50, false, false, false, false,
     relation::any},
    {"flush_colour_add", flush_colour_add, MAT_RGB, ADD, BLEND50, BLEND50, false, false, false,
     true, relation::never_darker},
    {"flush_colour_multiply", flush_colour_multiply, MAT_RGB, 0, BLEND3DS, BLEND50, false, false,
     false, true, relation::never_brighter},
    {"flush_map", flush_map<tex>, 0, 0, BLEND50, BLEND50, true, false, false, false, relation::any},
    {"flush_map_blend", flush_map_blend<tex>, 0, BLEND50, BLEND50, BLEND50, true, false, false,
     true, relation::any},
    {"flush_map_alpha", flush_map_alpha<tex>, 0, ADD, BLEND50, BLEND50, true, false, true, true,
     relation::any},
    {"flush_map_add_texture", flush_map_add<tex>, 0, ADD, BLEND50, BLEND50, true, false, false,
     true, relation::never_darker},
    {"flush_map_add_envmap", flush_map_add<env>, 0, ADD, BLEND50, BLEND50, false, true, false, true,
     relation::never_darker},
    {"flush_map_lit", flush_map_lit<tex>, MAT_RGB, 0, BLEND50, BLEND50, true, false, false, false,
     relation::any},
    {"flush_map_lit_add", flush_map_lit_add<tex>, MAT_RGB, 0, ADD, BLEND50, true, false, false,
     false, relation::any},
    {"flush_map_lit_blend", flush_map_lit_blend<tex>, MAT_RGB, 160, BLEND3DS, BLEND50, true, false,
     false, true, relation::any},
    {"flush_map_lit_add_blend", flush_map_lit_add_blend<tex>, MAT_RGB, BLEND50, ADD, BLEND50, true,
     false, false, true, relation::any},
    {"flush_map_lit_over", flush_map_lit_over<tex>, MAT_RGB, ADD, BLEND50, BLEND50, true, false,
     false, true, relation::never_darker},
    {"flush_map_lit_add_over", flush_map_lit_add_over<tex>, MAT_RGB, ADD, ADD, BLEND50, true, false,
     false, true, relation::never_darker},
    {"flush_dual_texture", flush_dual_texture, 0, 0, BLEND50, TEXSUBENV, true, true, false, false,
     relation::any},
    {"flush_dual_multiply", flush_dual_multiply, 0, 0, BLEND50, BLEND50, true, true, false, false,
     relation::any},
    {"flush_dual_add", flush_dual_add, 0, 0, BLEND50, ADD, true, true, false, false, relation::any},
};

class PresetGolden : public ::testing::TestWithParam<preset_case> {
 protected:
  PresetGolden() : previous_(set_fatal_handler(throwing_fatal_handler)) {}
  ~PresetGolden() override { set_fatal_handler(previous_); }

  // The frame with the background alone (after_background false) or with the
  // preset's triangles drawn over it.
  zf_test::rgb_picture draw(const preset_case& c, bool with_triangles) {
    zf_test::real_device dev(screen_w, screen_h);
    image texture, envmap;
    make_texture(texture);
    make_envmap(envmap);

    material m;
    m.flags = c.flags;
    m.transparency = c.transparency;
    m.light_mix_type = c.light_mix;
    m.maps_mix_type = c.maps_mix;
    if (c.texture) {
      m.texture_index = 0;
      m.texture = &texture;
      c.sprite ? upload_alpha_texture(&texture) : upload_texture(&texture);
    }
    if (c.envmap) {
      m.envmap_index = 1;
      m.envmap = &envmap;
      upload_texture(&envmap);
    }
    c.sprite ? select_sprite_batchers(&m) : select_batchers(&m);
    EXPECT_EQ(m.flush, c.expected) << "the material does not reach " << c.name;

    End_ExclusiveTransparency();
    clear_frame();
    draw_background();
    if (with_triangles) {
      if (c.transparent_pass) begin_transparency();
      draw_triangles(use_material(&m));
      end_frame();
      if (c.transparent_pass) end_transparency();
    } else {
      end_frame();
    }
    EXPECT_EQ(device_state.vertex_count, 0);
    return {screen_w, screen_h, dev.pixels()};
  }

 private:
  fatal_handler previous_;
};

TEST_P(PresetGolden, MatchesItsPicture) {
  const preset_case& c = GetParam();
  const zf_test::rgb_picture background = draw(c, false);
  const zf_test::rgb_picture picture = draw(c, true);
  EXPECT_TRUE(zf_test::matches_golden(std::string("render/") + c.name + ".png", picture));

  // Independent of the golden: the triangles must show, and blends that only
  // add (or only multiply) may never move a channel the other way.
  int changed = 0, wrong_way = 0;
  for (size_t i = 0; i < picture.pixels.size(); ++i) {
    if (picture.pixels[i] != background.pixels[i]) ++changed;
    for (int shift : {16, 8, 0}) {
      const int p = (picture.pixels[i] >> shift) & 0xFF, b = (background.pixels[i] >> shift) & 0xFF;
      if ((c.to_background == relation::never_darker && p < b) ||
          (c.to_background == relation::never_brighter && p > b))
        ++wrong_way;
    }
  }
  EXPECT_GT(changed, 500) << "the triangles barely show";
  EXPECT_EQ(wrong_way, 0);
}

INSTANTIATE_TEST_SUITE_P(Presets, PresetGolden, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<preset_case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
