/*
 * Tests Sprite against the recording device double. Keyed rectangles, given as fractions of the
 * screen, are turned into pixel placements. Transparency keys and the blend-mode code together set
 * the material. One textured quad is drawn per frame. The key lists have capacity limits and
 * set-up errors are fatal. A greyscale JPEG map rewrites only the alpha bytes of the picture.
 * place() both fills a placement and updates material.transparency, so tests call it to read
 * either.
 */
#include "fx2d/sprite.h"

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "../render/render_fixture.h"
#include "render/batch.h"

using namespace zf_test;

namespace {

// Only lines of the scene bracket and the draws: the states in between are
// the batchers' business and tested there.
std::vector<std::string> bracket(const std::vector<std::string>& all) {
  std::vector<std::string> out;
  for (const std::string& c : all) {
    // rfind with position 0 is a prefix test, so every DrawPrimitive line is kept whatever its
    // arguments.
    if (c == "BeginScene" || c == "EndScene" || c.rfind("DrawPrimitive", 0) == 0) out.push_back(c);
  }
  return out;
}

// A greyscale JPEG of 8 x 8 blocks, each of one level (so it decodes exactly).
std::string write_grey_jpeg(const std::string& name, const std::vector<uint8_t>& levels) {
  const std::string path = testing::TempDir() + "zf_sprite_" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  // Each level gets one 8 x 8 block side by side, one block row high: {0, 0, 0} gives a 24 x 8
  // picture.
  c.image_width = static_cast<JDIMENSION>(8 * levels.size());
  c.image_height = 8;
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 100, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row;
  // Every scanline is identical, so this one row is written eight times.
  for (uint8_t l : levels) row.insert(row.end(), 8, l);
  while (c.next_scanline < c.image_height) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
  return path;
}

class SpriteTest : public render_test {
 protected:
  SpriteTest() {
    // The device double offers a 32-bit format without alpha and one with alpha.
    dx.device.texture_formats = {fmt_X8R8G8B8(), fmt_A8R8G8B8()};
    screen.width = 640;
    screen.height = 480;
  }
  imagebuffer screen;  // the screen's: sizes only
};

}  // namespace

// Window 0.2..0.6 puts position 0.4 at t = 0.5. The keys then average to x1 = 0.35 x 640 = 224, y1
// = 0.6 x 480 = 288, x2 = 0.75 x 640 = 480 and y2 = 0.8 x 480 = 384. The transparency keys 250 and
// 0 give 125.
TEST_F(SpriteTest, StretchedAdditiveSpriteAtMidWindow) {
  Sprite s;
  s.picture.create_blank(64, 32);
  s.set_imagebuffer(&screen);
  s.set_blend_mode(21);
  s.set_window(0.2, 0.6);
  s.add_key(0, 0.3f, 0.6f, 0.7f, 0.8f);
  s.add_key(1, 0.4f, 0.6f, 0.8f, 0.8f);
  s.add_tkey(0, 250);
  s.add_tkey(1, 0);
  s.init();
  dx.clear();

  s.do_frame(0.4);
  EXPECT_EQ(s.material.transparency, 125);
  EXPECT_EQ(
      bracket(dx.calls()),
      (std::vector<std::string>{
          "BeginScene", "DrawPrimitive(TRIANGLELIST, 0x1C4, vertex_buffer, 6, 0)", "EndScene"}));
  ASSERT_EQ(dx.device.draws.size(), 1u);
  const recorded_draw& d = dx.device.draws[0];
  // Texture coordinates run 0..0.999 over the quad, in the same tl, tr, br, br, bl, tl order as
  // the corners.
  const float want[6][4] = {{224, 288, 0, 0},           {480, 288, 0.999f, 0},
                            {480, 384, 0.999f, 0.999f}, {480, 384, 0.999f, 0.999f},
                            {224, 384, 0, 0.999f},      {224, 288, 0, 0}};
  ASSERT_EQ(d.vertices.size(), 6u);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(d.vertices[i].x, want[i][0]) << i;
    EXPECT_EQ(d.vertices[i].y, want[i][1]) << i;
    EXPECT_EQ(d.vertices[i].u, want[i][2]) << i;
    EXPECT_EQ(d.vertices[i].v, want[i][3]) << i;
    EXPECT_EQ(d.vertices[i].z, 1.0e-8f) << i;
    EXPECT_EQ(d.vertices[i].rhw, 1.0f) << i;
    // The vertex alpha carries the material's transparency. With SRCALPHA/ONE the texture is
    // added, scaled by 125/255.
    EXPECT_EQ(d.vertices[i].diffuse >> 24, 125u) << i;
  }
  EXPECT_EQ(d.texture0, "tex0");
  EXPECT_EQ(d.render_state[D3DRENDERSTATE_ALPHABLENDENABLE], 1u);
  EXPECT_EQ(d.render_state[D3DRENDERSTATE_SRCBLEND], static_cast<DWORD>(D3DBLEND_SRCALPHA));
  EXPECT_EQ(d.render_state[D3DRENDERSTATE_DESTBLEND], static_cast<DWORD>(D3DBLEND_ONE));
  // end_transparency after the bracket: blending off again.
  EXPECT_EQ(dx.device.render_state[D3DRENDERSTATE_ALPHABLENDENABLE], 0u);
}

// In "ties round to even", x1 = 0.5 x 640/128 = 2.5 becomes 2 and y1 = 0.5 x 480/32 = 7.5 becomes
// 8. Mode 0x10 starts at the interpolated corner (240, 240) and keeps the 64 x 32 picture's own
// size. Past the last key its rectangle is held: 0.25 x 640 = 160. Placements outside the screen
// are not clipped.
TEST_F(SpriteTest, KeysPlaceTheQuad) {
  struct key {
    float t, x1, y1, x2, y2;
  };
  const struct {
    const char* what;
    int mode;
    std::vector<key> keys;
    float t;
    Sprite::placement want;
  } cases[] = {
      {"worked example",
       21,
       {{0, .3f, .6f, .7f, .8f}, {1, .4f, .6f, .8f, .8f}},
       0.5f,
       {224, 288, 480, 384}},
      {"one key at the start", 21, {{0, .1f, .2f, .5f, .5f}}, 0.0f, {64, 96, 320, 240}},
      {"one key at the end", 21, {{0, .1f, .2f, .5f, .5f}}, 1.0f, {64, 96, 320, 240}},
      {"ties round to even",
       21,
       {{0, 0, 0, 0, 0}, {1, 1.0f / 128, 1.0f / 32, 0, 0}},
       0.5f,
       {2, 8, 0, 0}},  // 2.5, 7.5
      {"natural size: picture's own extent",
       0x10,
       {{0, .25f, .5f, .9f, .9f}, {1, .5f, .5f, .9f, .9f}},
       0.5f,
       {240, 240, 240 + 64, 240 + 32}},
      {"after the last key: held",
       21,
       {{0, 0, 0, .5f, .5f}, {.5f, .25f, .25f, 1, 1}},
       0.8f,
       {160, 120, 640, 480}},
      {"off screen", 21, {{0, -1, -1, 2, 2}}, 0.3f, {-640, -480, 1280, 960}},
  };
  for (const auto& c : cases) {
    Sprite s;
    s.picture.create_blank(64, 32);
    s.set_imagebuffer(&screen);
    s.set_blend_mode(c.mode);
    for (const key& k : c.keys) s.add_key(k.t, k.x1, k.y1, k.x2, k.y2);
    Sprite::placement r{};
    ASSERT_TRUE(s.place(c.t, r)) << c.what;
    EXPECT_EQ(r.x1, c.want.x1) << c.what;
    EXPECT_EQ(r.y1, c.want.y1) << c.what;
    EXPECT_EQ(r.x2, c.want.x2) << c.what;
    EXPECT_EQ(r.y2, c.want.y2) << c.what;
  }
}

// The decimal 21 used elsewhere is 0x15. Modes 0x15 and 0x70 give ADD, 0x20 and 0x61 give BLEND50,
// and 0x40 clears both fields. 0x01 and 0x00 leave the preset 7/MAT_TEXTURE and make do_frame
// issue no device call at all. blend_mode always keeps the value given.
TEST_F(SpriteTest, BlendModeSetsTheMaterial) {
  const struct {
    int mode;
    int32_t transparency, flags;
    bool draws;
  } cases[] = {
      {0x15, ADD, MAT_TEXTURE | MAT_TRANSPARENT, true},
      {0x70, ADD, MAT_TEXTURE | MAT_TRANSPARENT, true},
      {0x20, BLEND50, MAT_TEXTURE | MAT_TRANSPARENT, true},
      {0x61, BLEND50, MAT_TEXTURE | MAT_TRANSPARENT, true},
      {0x40, 0, 0, true},
      {0x01, 7, MAT_TEXTURE, false},  // unchanged, and nothing is drawn
      {0x00, 7, MAT_TEXTURE, false},
  };
  for (const auto& c : cases) {
    Sprite s;
    s.material.transparency = 7;
    s.material.flags = MAT_TEXTURE;
    s.set_blend_mode(c.mode);
    EXPECT_EQ(s.blend_mode, c.mode);
    EXPECT_EQ(s.material.transparency, c.transparency) << c.mode;
    EXPECT_EQ(s.material.flags, c.flags) << c.mode;

    s.picture.create_blank(8, 8);
    s.set_imagebuffer(&screen);
    s.add_key(0, 0, 0, 0.5f, 0.5f);
    s.init();
    dx.clear();
    s.do_frame(0.5);
    EXPECT_EQ(dx.device.draws.size(), c.draws ? 1u : 0u) << c.mode;
    EXPECT_EQ(dx.calls().empty(), !c.draws) << c.mode;
  }
}

// Mode 0x41 draws with blending off. A key of 0..1 reaches the screen's right edge, x = 640.
TEST_F(SpriteTest, OpaqueSpriteDrawsWithoutTheTransparentPass) {
  Sprite s;
  s.picture.create_blank(8, 8);
  s.set_imagebuffer(&screen);
  s.set_blend_mode(0x41);
  s.add_key(0, 0, 0, 1, 1);
  s.init();
  dx.clear();
  s.do_frame(0.0);
  ASSERT_EQ(dx.device.draws.size(), 1u);
  EXPECT_EQ(dx.device.draws[0].render_state[D3DRENDERSTATE_ALPHABLENDENABLE], 0u);
  EXPECT_EQ(dx.device.draws[0].vertices[1].x, 640.0f);
}

TEST_F(SpriteTest, TransparencyKeys) {
  const struct {
    const char* what;
    int mode;
    std::vector<std::pair<float, float>> tkeys;
    float t;
    int32_t want;
  } cases[] = {
      {"halfway", 21, {{0, 250}, {1, 0}}, 0.5f, 125},
      {"one key, rounded", 21, {{0.3f, 99.5f}}, 0.9f, 100},
      {"clamped values", 21, {{0, -20}, {1, 400}}, 1.0f, 255},
      {"not a number is 0", 21, {{0, NAN}}, 0.2f, 0},
      {"no keys: set_blend_mode's value after init", 21, {}, 0.5f, 255},
      {"no keys, half blend", 0x21, {}, 0.5f, 127},
  };
  for (const auto& c : cases) {
    Sprite s;
    s.picture.create_blank(8, 8);
    s.set_imagebuffer(&screen);
    s.set_blend_mode(c.mode);
    s.add_key(0, 0, 0, 1, 1);
    for (const auto& [t, v] : c.tkeys) s.add_tkey(t, v);
    s.init();
    Sprite::placement r{};
    ASSERT_TRUE(s.place(c.t, r));
    EXPECT_EQ(s.material.transparency, c.want) << c.what;
  }
}

// Before set_imagebuffer, both add calls are fatal and store nothing; unused entries keep their
// defaults. Of twelve adds only ten are kept. Times are clamped into 0..1: key 0 at -0.5 becomes 0
// and key 9 at 1.3 becomes 1. The 24 x 8 map does not match the 16 x 8 picture, so has_alpha_map
// stays 0.
TEST_F(SpriteTest, KeyListsAndSetUpErrors) {
  Sprite s;
  EXPECT_EQ(fatal_message([&] { s.add_key(0, 0, 0, 1, 1); }),
            "Sprite: image=NULL, add_key function must be called after set_imagebuffer");
  EXPECT_EQ(fatal_message([&] { s.add_tkey(0, 1); }),
            "Sprite: image=NULL, add_tkey function must be called after set_imagebuffer");
  EXPECT_EQ(s.key_count, 0);
  EXPECT_EQ(s.keys[3].x2, 1.0f);  // untouched entries hold (0, 0, 0, 1, 1)
  EXPECT_EQ(s.tkeys[3].value, 255.0f);

  s.set_imagebuffer(&screen);
  for (int i = 0; i < 12; ++i) s.add_key(i * 0.2f - 0.5f, 0, 0, 1, 1);
  for (int i = 0; i < 12; ++i) s.add_tkey(0.5f, 10);
  EXPECT_EQ(s.key_count, 10);
  EXPECT_EQ(s.tkey_count, 10);
  EXPECT_EQ(s.keys[0].time, 0.0f);  // clamped into 0..1
  EXPECT_EQ(s.keys[9].time, 1.0f);

  EXPECT_EQ(fatal_message([&] { s.init(); }), "Sprite error: picture not found");
  EXPECT_EQ(fatal_message([&] { s.load_transparency_map("x.jpg", 0); }),
            "load_transparency_map must be called after load_jpg");
  s.picture.create_blank(16, 8);
  EXPECT_EQ(fatal_message([&] { s.load_transparency_map("no/such/map.jpg", 0); }),
            "load_transparency_map: file not found");
  const std::string wrong = write_grey_jpeg("wrong.jpg", {0, 0, 0});
  EXPECT_EQ(fatal_message([&] { s.load_transparency_map(wrong.c_str(), 0); }),
            "load_transparency_map: transparency map has different resolution of sprite");
  EXPECT_EQ(s.has_alpha_map, 0);
}

// Without invert, level 16 (sum 48) is transparent and level 17 (sum 51) is opaque. With invert,
// level 240 (sum 720) and above are transparent.
TEST_F(SpriteTest, TransparencyMapSetsOnlyAlpha) {
  // Grey levels: sums 3 x level against the thresholds 50 and 720.
  const std::vector<uint8_t> levels = {0, 16, 17, 239, 240, 255};
  const std::string path = write_grey_jpeg("map.jpg", levels);
  const struct {
    int invert;
    std::vector<uint8_t> want;
  } cases[] = {
      {0, {0, 0, 255, 255, 255, 255}},
      {1, {255, 255, 255, 255, 0, 0}},
  };
  for (const auto& c : cases) {
    Sprite s;
    s.picture.create_blank(48, 8);
    // Known bytes 0x11..0x44 make any change outside the alpha byte visible.
    for (int32_t i = 0; i < s.picture.pixel_count; ++i) {
      s.picture.pixels[4 * i] = 0x11, s.picture.pixels[4 * i + 1] = 0x22;
      s.picture.pixels[4 * i + 2] = 0x33, s.picture.pixels[4 * i + 3] = 0x44;
    }
    s.load_transparency_map(path.c_str(), c.invert);
    EXPECT_EQ(s.has_alpha_map, 1);
    for (size_t b = 0; b < levels.size(); ++b) {
      for (int y = 0; y < 8; ++y) {
        // Column 8b + 3 lies inside block b, away from its edges.
        const uint8_t* p = s.picture.pixels + 4 * (y * 48 + 8 * b + 3);
        EXPECT_EQ(p[3], c.want[b]) << "level " << int(levels[b]) << " invert " << c.invert;
        EXPECT_EQ(p[0], 0x11);
        EXPECT_EQ(p[2], 0x33);
      }
    }
  }
}

// The plain sprite turns ADD into constant alpha 255 and uses texture slot 0. The masked sprite
// keeps ADD as its transparency, flushes through the alpha batcher and ends with
// picture.texture_index 1.
TEST_F(SpriteTest, InitChoosesTextureAndBatchers) {
  Sprite plain;
  plain.picture.create_blank(8, 8);
  plain.set_blend_mode(21);
  plain.init();
  EXPECT_EQ(plain.material.texture, &plain.picture);
  EXPECT_EQ(plain.material.texture_index, 0);
  EXPECT_EQ(plain.material.transparency, 255);  // ADD became the preset's constant alpha
  EXPECT_EQ(plain.material.add_triangle, add_texture);
  EXPECT_EQ(plain.picture.texture_index, 0);
  EXPECT_EQ(plain.corners[3].u, 0.999f);
  EXPECT_EQ(plain.corners[2].v, 0.999f);
  EXPECT_EQ(plain.corners[1].v, 0.0f);

  Sprite masked;
  masked.picture.create_blank(8, 8);
  masked.has_alpha_map = 1;
  masked.set_blend_mode(21);
  masked.init();
  EXPECT_EQ(masked.material.transparency, ADD);  // the sprite batchers leave it
  EXPECT_EQ(masked.material.add_triangle, add_texture);
  EXPECT_EQ(masked.material.flush, flush_map_alpha<map_kind::texture>);
  EXPECT_EQ(masked.picture.texture_index, 1);
}
