// Every render-state preset drawn on the real device, compared with its
// golden picture. Each material is set up the way a scene's material would
// be and handed to select_batchers, so the preset is reached through the
// same choice the program makes; the test checks that choice first.
// The states the device hands the rasteriser for each preset are also the
// rasteriser's list of batcher presets, entry for entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/fatal_error.h"
#include "image/image.h"
#include "platform/dx/display.h"
#include "platform/raster/presets.h"
#include "platform/raster/trace.h"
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
  const char* raster;                  // the rasteriser's preset of its draw
  const char* raster_pass2 = nullptr;  // and of the second draw of two-pass presets
};

void PrintTo(const preset_case& c, std::ostream* os) { *os << c.name; }

constexpr auto tex = map_kind::texture;
constexpr auto env = map_kind::envmap;

const preset_case cases[] = {
    {"flush_colour", flush_colour, MAT_RGB, 0, BLEND50, BLEND50, false, false, false, false,
     relation::any, "colour"},
    {"flush_colour_add", flush_colour_add, MAT_RGB, ADD, BLEND50, BLEND50, false, false, false,
     true, relation::never_darker, "colour_add"},
    {"flush_colour_multiply", flush_colour_multiply, MAT_RGB, 0, BLEND3DS, BLEND50, false, false,
     false, true, relation::never_brighter, "colour_multiply"},
    {"flush_map", flush_map<tex>, 0, 0, BLEND50, BLEND50, true, false, false, false, relation::any,
     "map"},
    {"flush_map_blend", flush_map_blend<tex>, 0, BLEND50, BLEND50, BLEND50, true, false, false,
     true, relation::any, "map_blend"},
    {"flush_map_alpha", flush_map_alpha<tex>, 0, ADD, BLEND50, BLEND50, true, false, true, true,
     relation::any, "map_alpha"},
    {"flush_map_add_texture", flush_map_add<tex>, 0, ADD, BLEND50, BLEND50, true, false, false,
     true, relation::never_darker, "map_add"},
    {"flush_map_add_envmap", flush_map_add<env>, 0, ADD, BLEND50, BLEND50, false, true, false, true,
     relation::never_darker, "map_add_env"},
    {"flush_map_lit", flush_map_lit<tex>, MAT_RGB, 0, BLEND50, BLEND50, true, false, false, false,
     relation::any, "map_lit"},
    {"flush_map_lit_add", flush_map_lit_add<tex>, MAT_RGB, 0, ADD, BLEND50, true, false, false,
     false, relation::any, "map_lit_add"},
    {"flush_map_lit_blend", flush_map_lit_blend<tex>, MAT_RGB, 160, BLEND3DS, BLEND50, true, false,
     false, true, relation::any, "map_lit_blend"},
    {"flush_map_lit_add_blend", flush_map_lit_add_blend<tex>, MAT_RGB, BLEND50, ADD, BLEND50, true,
     false, false, true, relation::any, "map_lit_add_blend"},
    {"flush_map_lit_over", flush_map_lit_over<tex>, MAT_RGB, ADD, BLEND50, BLEND50, true, false,
     false, true, relation::never_darker, "map_lit_over"},
    {"flush_map_lit_add_over", flush_map_lit_add_over<tex>, MAT_RGB, ADD, ADD, BLEND50, true, false,
     false, true, relation::never_darker, "map_lit_add_over"},
    {"flush_dual_texture", flush_dual_texture, 0, 0, BLEND50, TEXSUBENV, true, true, false, false,
     relation::any, "dual_pass1"},
    {"flush_dual_multiply", flush_dual_multiply, 0, 0, BLEND50, BLEND50, true, true, false, false,
     relation::any, "dual_pass1", "dual_multiply_pass2"},
    {"flush_dual_add", flush_dual_add, 0, 0, BLEND50, ADD, true, true, false, false, relation::any,
     "dual_pass1", "dual_add_pass2"},
};

class PresetDrawing : public ::testing::Test {
 protected:
  PresetDrawing() : previous_(set_fatal_handler(throwing_fatal_handler)) {}
  ~PresetDrawing() override { set_fatal_handler(previous_); }

  // The frame with the background alone (with_triangles false) or with the
  // preset's triangles drawn over it, after those of `before` (each in its
  // own pass). With `trace` the rasteriser's calls are recorded into that file.
  zf_test::rgb_picture draw(const preset_case& c, bool with_triangles,
                            const preset_case* before = nullptr, const char* trace = nullptr) {
    zf_test::real_device dev(screen_w, screen_h);
    if (trace) {
      EXPECT_TRUE(set_raster_trace(trace));
    }
    image texture, envmap;
    make_texture(texture);
    make_envmap(envmap);
    auto prepare = [&](material& m, const preset_case& p) {
      m.flags = p.flags;
      m.transparency = p.transparency;
      m.light_mix_type = p.light_mix;
      m.maps_mix_type = p.maps_mix;
      if (p.texture) {
        m.texture_index = 0;
        m.texture = &texture;
        p.sprite ? upload_alpha_texture(&texture) : upload_texture(&texture);
      }
      if (p.envmap) {
        m.envmap_index = 1;
        m.envmap = &envmap;
        upload_texture(&envmap);
      }
      p.sprite ? select_sprite_batchers(&m) : select_batchers(&m);
      EXPECT_EQ(m.flush, p.expected) << "the material does not reach " << p.name;
    };
    material m, first;
    prepare(m, c);
    if (before) prepare(first, *before);

    End_ExclusiveTransparency();
    clear_frame();
    draw_background();
    if (with_triangles) {
      if (before) {
        if (before->transparent_pass) begin_transparency();
        draw_triangles(use_material(&first));
        first.flush();
        if (before->transparent_pass) end_transparency();
      }
      if (c.transparent_pass) begin_transparency();
      draw_triangles(use_material(&m));
      end_frame();
      if (c.transparent_pass) end_transparency();
    } else {
      end_frame();
    }
    if (trace) set_raster_trace(nullptr);
    EXPECT_EQ(device_state.vertex_count, 0);
    return {screen_w, screen_h, dev.pixels()};
  }

 private:
  fatal_handler previous_;
};

class PresetGolden : public PresetDrawing, public ::testing::WithParamInterface<preset_case> {};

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

const preset_case& find_case(const std::string& name) {
  for (const preset_case& c : cases)
    if (name == c.name) return c;
  throw std::runtime_error("no case " + name);
}

std::string describe(const raster::state& s) {
  char text[160];
  std::snprintf(text, sizeof text,
                "z %d/%d blend %d (%d, %d) colour %d (%d, %d) alpha %d (%d, %d) coords %d",
                s.z_enable, s.z_write, s.alpha_blend, int(s.src_blend), int(s.dest_blend),
                int(s.colour_op), int(s.colour_arg1), int(s.colour_arg2), int(s.alpha_op),
                int(s.alpha_arg1), int(s.alpha_arg2), s.texcoord_index);
  return text;
}

// A draw the device handed the rasteriser against the rasteriser's preset of
// that name. Dithering and the viewport are the device's, not the preset's.
::testing::AssertionResult draws_preset(const raster::trace_event& draw, const char* name) {
  for (const raster::preset& p : raster::batcher_presets()) {
    if (std::string(name) != p.name) continue;
    raster::state s = draw.s;
    s.dither = p.s.dither;
    s.viewport = p.s.viewport;
    if (s == p.s && draw.layout == p.layout && (draw.map_id >= 0) == p.textured)
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the batcher draws " << describe(s) << (draw.map_id >= 0 ? " textured" : "")
           << ", the rasteriser's " << name << " is " << describe(p.s)
           << (p.textured ? " textured" : "");
  }
  return ::testing::AssertionFailure() << "the rasteriser has no preset " << name;
}

// The rasteriser's presets are exactly the states the batchers set: each case's
// draws match the presets it names, and every preset is named by a case.
// States a batcher does not set come from the batcher before it: those
// combinations are the presets drawn after another.
TEST_F(PresetDrawing, RasteriserPresetsAreTheStatesTheBatchersSet) {
  struct sequence {
    preset_case last;
    const preset_case* before;
  };
  std::vector<sequence> runs;
  for (const preset_case& c : cases) runs.push_back({c, nullptr});
  auto after = [&](const char* name, bool transparent, const char* raster, const char* before) {
    preset_case c = find_case(name);
    c.transparent_pass = transparent;
    c.raster = raster;
    runs.push_back({c, &find_case(before)});
  };
  after("flush_colour", true, "colour_blend", "flush_map_blend");
  after("flush_colour", true, "colour_blend_after_sprite", "flush_map_alpha");
  after("flush_map_lit", false, "map_lit_after_blend", "flush_map_blend");
  after("flush_map_lit_add", false, "map_lit_add_after_blend", "flush_map_blend");
  after("flush_colour_add", true, "colour_add_after_blend", "flush_map_blend");
  after("flush_colour_multiply", true, "colour_multiply_after_blend", "flush_map_blend");
  for (const char* name : {"flush_dual_multiply", "flush_dual_add"}) {
    preset_case c = find_case(name);
    c.raster = "dual_pass1_after_blend";
    c.raster_pass2 = std::string(name) == "flush_dual_multiply" ? "dual_multiply_pass2_after_blend"
                                                                : "dual_add_pass2_after_blend";
    runs.push_back({c, &find_case("flush_map_blend")});
  }

  const std::string path = ::testing::TempDir() + "zf_preset_states.zft";
  std::vector<std::string> named;
  for (const sequence& run : runs) {
    SCOPED_TRACE(run.last.raster);
    draw(run.last, true, run.before, path.c_str());
    raster::trace_reader reader;
    std::string error;
    ASSERT_TRUE(reader.load(path.c_str(), &error)) << error;
    std::vector<raster::trace_event> draws;
    for (const raster::trace_event& e : reader.events())
      if (e.kind == raster::trace_event::draw) draws.push_back(e);
    const int count = run.last.raster_pass2 ? 2 : 1;
    ASSERT_GE(draws.size(), size_t(count) + 1);  // the background's draw comes first
    EXPECT_TRUE(draws_preset(draws[draws.size() - count], run.last.raster));
    named.push_back(run.last.raster);
    if (run.last.raster_pass2) {
      EXPECT_TRUE(draws_preset(draws.back(), run.last.raster_pass2));
      named.push_back(run.last.raster_pass2);
    }
  }
  std::remove(path.c_str());
  for (const raster::preset& p : raster::batcher_presets())
    EXPECT_NE(std::find(named.begin(), named.end(), p.name), named.end())
        << "no batcher draws with the rasteriser's preset " << p.name;
}

}  // namespace
