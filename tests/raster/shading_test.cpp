// What one pixel receives: texture formats, sampling, perspective, the stage
// operations, blending, depth and dithering, each against its formula.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/raster/pixel.h"
#include "raster_fixture.h"

namespace raster_test {
namespace {

// Low byte of an ARGB word, which is blue. The tests put their ramps and texel patterns in this
// channel so that one number per texel is enough.
uint32_t blue(uint32_t c) { return c & 255; }
// Product of two 0..255 levels scaled back to 0..255 and rounded to nearest, the rounding the
// expected pixels assume. For example, 200 and 128 give 100.39, which becomes 100, and 255 and 128
// give 128.
uint32_t round_mul(uint32_t a, uint32_t b) { return uint32_t(std::lround(a * b / 255.0)); }

TEST(Texture, ConvertsEveryFormatToArgb) {
  struct format_case {
    pixel_format format;
    uint32_t word;
    uint32_t argb;
  };
  // Narrower fields widen by repeating their top bits into the low ones. A 5-bit red of 16 becomes
  // 16<<3 | 16>>2 = 0x84, a 6-bit green of 32 becomes 32<<2 | 32>>4 = 0x82, and a 4-bit nibble is
  // doubled, so 4 becomes 0x44. A 1-bit alpha maps 1 to 0xFF and 0 to 0.
  const format_case cases[] = {
      {pixel_format::x8r8g8b8, 0x00123456, 0xFF123456},  // no alpha: reads opaque
      {pixel_format::a8r8g8b8, 0x80123456, 0x80123456},
      {pixel_format::r5g6b5, 0xF800, 0xFFFF0000},
      {pixel_format::r5g6b5, 0x07E0, 0xFF00FF00},
      {pixel_format::r5g6b5, 0x8410, 0xFF848284},  // 10000 100000 10000: bit replication
      {pixel_format::a1r5g5b5, 0x801F, 0xFF0000FF},
      {pixel_format::a1r5g5b5, 0x7C00, 0x00FF0000},
      {pixel_format::a4r4g4b4, 0x8F4A, 0x88FF44AA},
  };
  for (const auto& c : cases) {
    uint32_t word = c.word;
    // One-by-one surface over the single word. For the 16-bit formats the texel is the word's low
    // half.
    surface s{&word, 1, 1, 4, c.format};
    texture t;
    // assign converts the surface into the texture's ARGB texels, and texel(0, 0) reads the
    // converted value back.
    t.assign(s);
    EXPECT_EQ(t.texel(0, 0), c.argb) << std::hex << c.word;
  }
}

TEST(Texture, BilinearWeightsAndWrapAtTexelBorders) {
  // Blue channel: 0 200 / 100 40.
  const texture t = make_texture(2, 2, {0, 200, 100, 40});
  struct sample_case {
    float u, v;
    uint32_t expected;
  };
  // The expectations place texel centres at u * width - 0.5 = integer, which is 0.25 and 0.75 for
  // width 2. At u = 0.375 the position is 0.25, so the result is 0.75 * 0 + 0.25 * 200 = 50. At u
  // = 0 the position is -0.5, half way between the last texel (200) and the first (0), which gives
  // 100. The mean of all four is (0 + 200 + 100 + 40) / 4 = 85.
  const sample_case cases[] = {
      {0.25f, 0.25f, 0},    // texel centre
      {0.75f, 0.25f, 200},  // texel centre
      {0.5f, 0.25f, 100},   // half way between two texels
      {0.0f, 0.25f, 100},   // wraps: half way between the last and the first
      {1.25f, 0.25f, 0},    // one period later
      {-0.75f, 0.25f, 0},   // one period earlier
      {0.25f, 0.5f, 50},    // vertical half way
      {0.5f, 0.5f, 85},     // the mean of four
      {0.375f, 0.25f, 50},  // a quarter of the way
  };
  for (const auto& c : cases)
    EXPECT_EQ(blue(sample_bilinear(t, c.u, c.v)), c.expected) << c.u << "," << c.v;
  // Point sampling takes texel floor(u * width): 0.49 * 2 = 0.98 gives column 0 and 0.51 * 2 =
  // 1.02 gives column 1.
  EXPECT_EQ(blue(sample_point(t, 0.49f, 0.1f)), 0u);
  EXPECT_EQ(blue(sample_point(t, 0.51f, 0.1f)), 200u);
  // u = -0.01 wraps to 0.99, which is column 1, and v = 0.6 gives row floor(1.2) = 1, so the texel
  // is the lower right one with blue 40.
  EXPECT_EQ(blue(sample_point(t, -0.01f, 0.6f)), 40u);
  // Nonsense coordinates give some texel, without reading outside.
  (void)sample_bilinear(t, NAN, INFINITY);
  (void)sample_point(t, -INFINITY, 3e38f);
}

TEST(Texture, CoordinatesArePerspectiveCorrect) {
  // Texel i of a 256 x 1 texture has blue i. A band from x = 0 (rhw 1) to
  // x = 256 (rhw 0.25) maps u from 0 to 1.
  std::vector<uint32_t> ramp(256);
  for (int i = 0; i < 256; ++i) ramp[i] = uint32_t(i);
  const texture t = make_texture(256, 1, ramp);
  state s;
  s.colour_op = stage_op::select_arg1;
  s.map = &t;
  s.filter = texture_filter::point;
  // Reciprocal w at the left (q0) and right (q1) ends of the band. The ratio of 4 is what makes
  // the perspective mapping differ clearly from the affine one.
  const float q0 = 1.0f, q1 = 0.25f;
  // Two triangles cover the 256 x 4 band. The left vertices carry q0 and u 0, the right ones q1
  // and u 1, and v runs from 0 at the top to 1 at the bottom.
  const vertex_diffuse_tex1 v[] = {
      vtx(0, 0, ~0u, 0.5f, q0, 0, 0),   vtx(256, 0, ~0u, 0.5f, q1, 1, 0),
      vtx(256, 4, ~0u, 0.5f, q1, 1, 1), vtx(0, 0, ~0u, 0.5f, q0, 0, 0),
      vtx(256, 4, ~0u, 0.5f, q1, 1, 1), vtx(0, 4, ~0u, 0.5f, q0, 0, 1)};
  // Both raster paths must give the same mapping, and each draws onto a fresh canvas.
  for (raster_path path : {raster_path::reference, raster_path::fast}) {
    canvas c(260, 4);
    draw_triangles_now(path, s, c.target, nullptr, v, 6, vertex_layout::diffuse_tex1);
    for (int x = 0; x < 256; ++x) {
      const double a = x / 256.0;
      // u * rhw and rhw both vary linearly across the screen, so u is their interpolated ratio. At
      // a = 0.5 that is 0.125 / (0.5 + 0.125) = 0.2.
      const double u = (a * q1 * 1.0) / ((1 - a) * q0 + a * q1);
      // With point filtering, texel floor(u * 256) holds blue equal to its index.
      const int expected = int(std::floor(u * 256));
      // One level of slack covers pixels whose u lands next to a texel boundary.
      EXPECT_NEAR(double(blue(c.at(x, 2))), expected, 1.0) << "x " << x;
    }
    EXPECT_EQ(blue(c.at(128, 2)), 51u);  // u = 0.2, where affine mapping would give 0.5
  }
}

TEST(Shading, GouraudColourReachesTheVertexColours) {
  canvas c(64, 64);
  state s;
  s.colour_op = stage_op::select_arg1;
  s.colour_arg1 = stage_arg::diffuse;
  const vertex_diffuse_tex1 v[] = {vtx(0, 0, 0xFFFF0000), vtx(60, 0, 0xFF00FF00),
                                   vtx(0, 60, 0xFF0000FF)};
  draw_triangles_now(raster_path::fast, s, c.target, nullptr, v, 3, vertex_layout::diffuse_tex1);
  // The vertex pixel itself carries that vertex's colour exactly.
  EXPECT_EQ(c.at(0, 0), 0xFFFF0000u);
  EXPECT_EQ(c.at(30, 0), 0xFF808000u);  // 127.5 rounds up on both sides
  EXPECT_EQ(c.at(0, 30), 0xFF800080u);
  // At (20, 20) each vertex weighs a third: green by x / 60, blue by y / 60 and red by the rest.
  // 255 / 3 = 85 = 0x55 in every channel.
  EXPECT_EQ(c.at(20, 20), 0xFF555555u);
}

// One pixel through stage 0 and the blender: state, texel, diffuse, frame -> expected.
struct pixel_case {
  const char* name;
  stage_op colour_op;
  // Operands of the colour operation; any value other than texture reads the diffuse colour.
  stage_arg arg1, arg2;
  stage_op alpha_op;
  // First alpha operand. In the expected formula the second alpha operand is always the diffuse
  // alpha.
  stage_arg alpha_arg1;
  // Whether a texture is bound. Without one, the texture operand reads as opaque white.
  bool textured;
  // Enables the blender with the src and dst factors; otherwise the stage output is written
  // unchanged.
  bool blend;
  blend_factor src, dst;
};

// Reference model of stage 0 and the blender per channel. The test compares each drawn pixel with
// this.
uint32_t expected_pixel(const pixel_case& p, uint32_t tex, uint32_t dif, uint32_t dst) {
  // With an unbound map the texture reads 0xFFFFFFFF, so modulating by it returns the diffuse
  // colour unchanged.
  if (!p.textured) tex = 0xFFFFFFFF;
  // In stage 0 both diffuse and current mean the vertex colour, so only texture reads differently.
  auto arg = [&](stage_arg a) { return a == stage_arg::texture ? tex : dif; };
  // Per-channel operation on 0..255 levels. Modulate uses round_mul, and add saturates, so 200 +
  // 100 gives 255.
  auto op = [](stage_op o, uint32_t a, uint32_t b) -> uint32_t {
    switch (o) {
      case stage_op::select_arg1:
        return a;
      case stage_op::modulate:
        return round_mul(a, b);
      case stage_op::add:
        return std::min(255u, a + b);
      default:
        return b;
    }
  };
  uint32_t src = 0;
  // Blue, green and red are computed separately at shifts 0, 8 and 16. A disabled colour stage
  // passes the diffuse channel through.
  for (int sh = 0; sh < 24; sh += 8)
    src |= (p.colour_op == stage_op::disable
                ? (dif >> sh & 255)
                : op(p.colour_op, arg(p.arg1) >> sh & 255, arg(p.arg2) >> sh & 255))
           << sh;
  // Disabling either the colour or the alpha operation leaves the diffuse alpha. Otherwise the
  // alpha operation applies to alpha_arg1's alpha and the diffuse alpha.
  const uint32_t alpha = p.colour_op == stage_op::disable || p.alpha_op == stage_op::disable
                             ? dif >> 24
                             : op(p.alpha_op, arg(p.alpha_arg1) >> 24, dif >> 24);
  src |= alpha << 24;
  if (!p.blend) return src;
  // Factor for the channel at shift sh. The default case is the inverse source alpha, 255 minus
  // the alpha.
  auto f = [&](blend_factor b, int sh) -> uint32_t {
    switch (b) {
      case blend_factor::zero:
        return 0;
      case blend_factor::one:
        return 255;
      case blend_factor::src_colour:
        return src >> sh & 255;
      case blend_factor::src_alpha:
        return src >> 24;
      default:
        return 255 - (src >> 24);
    }
  };
  uint32_t out = 0;
  // All four channels, alpha included, are blended as round(src * fs) + round(dst * fd), with each
  // product rounded on its own and the sum capped at 255. For example, with source alpha 128,
  // source 200 and frame 100 under src_alpha / inv_src_alpha, the result is 100 + round(49.8) =
  // 150.
  for (int sh = 0; sh < 32; sh += 8)
    out |= std::min(255u, round_mul(src >> sh & 255, f(p.src, sh)) +
                              round_mul(dst >> sh & 255, f(p.dst, sh)))
           << sh;
  return out;
}

class StageAndBlend : public ::testing::TestWithParam<pixel_case> {};

TEST_P(StageAndBlend, MatchesTheFormulaPerPixel) {
  const pixel_case& p = GetParam();
  // The texels, diffuses and frames include zero, full and middle alphas and channels that
  // saturate when added.
  const uint32_t texels[] = {0x80C86432, 0xFF10F0A0, 0x00FFFFFF, 0x40808080};
  const uint32_t diffuses[] = {0xC0204080, 0xFFFFFFFF, 0x7F7F7F7F, 0x00C0C0C0};
  const uint32_t frames[] = {0xFF3366CC, 0x00000000, 0xFFFFFFFF};
  // Every combination is drawn on both paths: 4 * 4 * 3 * 2 = 96 draws per case.
  for (uint32_t tex : texels)
    for (uint32_t dif : diffuses)
      for (uint32_t dst : frames)
        for (raster_path path : {raster_path::reference, raster_path::fast}) {
          // A 1 x 1 texture, so every sample with wrapping returns this texel whatever the
          // interpolated uv.
          const texture t = make_texture(1, 1, {tex});
          state s;
          s.colour_op = p.colour_op;
          s.colour_arg1 = p.arg1;
          s.colour_arg2 = p.arg2;
          s.alpha_op = p.alpha_op;
          s.alpha_arg1 = p.alpha_arg1;
          s.map = p.textured ? &t : nullptr;
          s.alpha_blend = p.blend;
          s.src_blend = p.src;
          s.dest_blend = p.dst;
          // The canvas starts filled with the frame colour, which is the destination for blending.
          canvas c(4, 4, pixel_format::a8r8g8b8, dst);
          // The triangle reaches past the canvas and its long edge lies on x + y = 8, so pixel (1,
          // 1) lies well inside it with a constant colour.
          const vertex_diffuse_tex1 v[] = {vtx(-1, -1, dif, 0.5f, 1, 0.1f, 0.2f),
                                           vtx(9, -1, dif, 0.5f, 1, 0.3f, 0.2f),
                                           vtx(-1, 9, dif, 0.5f, 1, 0.1f, 0.7f)};
          draw_triangles_now(path, s, c.target, nullptr, v, 3, vertex_layout::diffuse_tex1);
          // ASSERT ends the test at the first mismatch, so one bad case does not flood the output
          // with 96 failures.
          ASSERT_EQ(c.at(1, 1), expected_pixel(p, tex, dif, dst))
              << std::hex << "tex " << tex << " diffuse " << dif << " frame " << dst;
        }
}

using op = stage_op;
using arg = stage_arg;
using bf = blend_factor;
// Each case's name becomes the test's name through the last argument.
INSTANTIATE_TEST_SUITE_P(
    Raster, StageAndBlend,
    ::testing::Values(
        pixel_case{"select_texture", op::select_arg1, arg::texture, arg::current, op::select_arg1,
                   arg::texture, true, false, bf::one, bf::zero},
        pixel_case{"select_diffuse", op::select_arg1, arg::diffuse, arg::current, op::select_arg1,
                   arg::diffuse, true, false, bf::one, bf::zero},
        pixel_case{"modulate", op::modulate, arg::texture, arg::diffuse, op::select_arg1,
                   arg::diffuse, true, false, bf::one, bf::zero},
        pixel_case{"modulate_alpha", op::modulate, arg::texture, arg::current, op::modulate,
                   arg::texture, true, false, bf::one, bf::zero},
        pixel_case{"add", op::add, arg::texture, arg::diffuse, op::add, arg::texture, true, false,
                   bf::one, bf::zero},
        pixel_case{"disabled", op::disable, arg::texture, arg::diffuse, op::select_arg1,
                   arg::texture, true, false, bf::one, bf::zero},
        pixel_case{"alpha_disabled", op::select_arg1, arg::texture, arg::diffuse, op::disable,
                   arg::texture, true, false, bf::one, bf::zero},
        pixel_case{"unbound_reads_white", op::modulate, arg::texture, arg::diffuse, op::select_arg1,
                   arg::texture, false, false, bf::one, bf::zero},
        pixel_case{"blend_one_one", op::select_arg1, arg::texture, arg::diffuse, op::select_arg1,
                   arg::texture, true, true, bf::one, bf::one},
        pixel_case{"blend_zero_src_colour", op::select_arg1, arg::texture, arg::diffuse,
                   op::select_arg1, arg::texture, true, true, bf::zero, bf::src_colour},
        pixel_case{"blend_alpha_inv_alpha", op::modulate, arg::texture, arg::diffuse,
                   op::select_arg1, arg::diffuse, true, true, bf::src_alpha, bf::inv_src_alpha},
        pixel_case{"blend_alpha_one", op::select_arg1, arg::texture, arg::diffuse, op::select_arg1,
                   arg::diffuse, true, true, bf::src_alpha, bf::one},
        pixel_case{"blend_alpha_alpha", op::add, arg::texture, arg::diffuse, op::select_arg1,
                   arg::diffuse, true, true, bf::src_alpha, bf::src_alpha},
        pixel_case{"blend_inv_alpha_src_colour", op::select_arg1, arg::diffuse, arg::diffuse,
                   op::select_arg1, arg::texture, true, true, bf::inv_src_alpha, bf::src_colour}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Depth, LessOrEqualTestAndWriteAsEnabled) {
  struct depth_case {
    bool z_enable, z_write;
    float second_z;
    bool second_visible;
    float depth_after;
  };
  // The first draw leaves depth 0.5, and the test is less-or-equal. So 0.3 and an equal 0.5 pass
  // and 0.7 fails. With z_write off a passing draw keeps depth 0.5. With z_enable off the draw
  // always lands and depth stays 0.5.
  const depth_case cases[] = {
      {true, true, 0.3f, true, 0.3f},   {true, true, 0.5f, true, 0.5f},
      {true, true, 0.7f, false, 0.5f},  {true, false, 0.3f, true, 0.5f},
      {true, false, 0.7f, false, 0.5f}, {false, false, 0.7f, true, 0.5f},
  };
  for (const auto& dc : cases)
    for (raster_path path : {raster_path::reference, raster_path::fast}) {
      canvas c(8, 8);
      state s;
      s.colour_op = stage_op::select_arg1;
      s.colour_arg1 = stage_arg::diffuse;
      // The first draw always tests and writes, so it lays down depth 0.5 before the case's
      // settings apply.
      s.z_enable = s.z_write = true;
      // One triangle large enough to cover pixel (2, 2), which is the pixel checked.
      auto quad = [&](float z, uint32_t colour) {
        const vertex_diffuse_tex1 v[] = {vtx(-1, -1, colour, z), vtx(20, -1, colour, z),
                                         vtx(-1, 20, colour, z)};
        draw_triangles_now(path, s, c.target, &c.depth, v, 3, vertex_layout::diffuse_tex1);
      };
      quad(0.5f, 0xFF0000FF);
      EXPECT_EQ(c.z(2, 2), 0.5f);
      s.z_enable = dc.z_enable;
      s.z_write = dc.z_write;
      quad(dc.second_z, 0xFFFF0000);
      EXPECT_EQ(c.at(2, 2), dc.second_visible ? 0xFFFF0000u : 0xFF0000FFu) << dc.second_z;
      EXPECT_EQ(c.z(2, 2), dc.depth_after) << dc.second_z;
    }
}

TEST(Depth, InterpolatesLinearlyInScreenSpaceAndClampsToTheRange) {
  canvas c(101, 4);
  state s;
  s.colour_op = stage_op::select_arg1;
  s.colour_arg1 = stage_arg::diffuse;
  s.z_enable = s.z_write = true;
  // Depth runs from -0.5 at x = 0 to 1.5 at x = 100. The equal reciprocal w at both ends makes it
  // linear on screen: z = -0.5 + x / 50.
  const vertex_diffuse_tex1 v[] = {vtx(0, 0, ~0u, -0.5f),   vtx(100, 0, ~0u, 1.5f),
                                   vtx(0, 10, ~0u, -0.5f),  vtx(100, 0, ~0u, 1.5f),
                                   vtx(100, 10, ~0u, 1.5f), vtx(0, 10, ~0u, -0.5f)};
  draw_triangles_now(raster_path::fast, s, c.target, &c.depth, v, 6, vertex_layout::diffuse_tex1);
  // At x = 10, z = -0.3 is clamped up to 0. At x = 95, z = 1.4 is clamped down to 1. Between
  // these, 50 and 60 give 0.5 and 0.7 unchanged.
  EXPECT_EQ(c.z(10, 1), 0.0f);
  EXPECT_NEAR(c.z(50, 1), 0.5, 1e-6);
  EXPECT_NEAR(c.z(60, 1), 0.7, 1e-6);
  EXPECT_EQ(c.z(95, 1), 1.0f);
}

TEST(Dither, SpreadsTheErrorOverFourByFourPixelsInto565) {
  for (bool dither : {false, true})
    for (raster_path path : {raster_path::reference, raster_path::fast}) {
      canvas c(8, 8, pixel_format::r5g6b5);
      state s;
      s.colour_op = stage_op::select_arg1;
      s.colour_arg1 = stage_arg::diffuse;
      s.dither = dither;
      // 100 * 31 / 255 = 12.16 and 100 * 63 / 255 = 24.7. Without dithering every pixel gets red
      // 12. With dithering some get 13, so the mean over a block approaches 12.16.
      const uint32_t grey = 0xFF646464;  // 100: 12.16 steps of red, 24.7 of green
      const vertex_diffuse_tex1 v[] = {vtx(-1, -1, grey), vtx(30, -1, grey), vtx(-1, 30, grey)};
      draw_triangles_now(path, s, c.target, nullptr, v, 3, vertex_layout::diffuse_tex1);
      double red = 0, green = 0;
      int lo = 99, hi = -1;
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
          // Reads the raw 565 word: red in the top 5 bits, green in the middle 6 bits.
          const uint16_t w = reinterpret_cast<const uint16_t*>(row_of_test(c, y))[x];
          red += w >> 11;
          green += (w >> 5) & 63;
          lo = std::min(lo, w >> 11);
          hi = std::max(hi, w >> 11);
          // The pattern repeats every four pixels.
          EXPECT_EQ(w, reinterpret_cast<const uint16_t*>(row_of_test(c, y + 4))[x + 4]);
        }
      if (dither) {
        // Over 16 pixels a single pixel stepping differently moves the mean by 1/16, which is the
        // slack allowed.
        EXPECT_NEAR(red / 16, 100 * 31 / 255.0, 1 / 16.0 + 1e-9);
        EXPECT_NEAR(green / 16, 100 * 63 / 255.0, 1 / 16.0 + 1e-9);
        EXPECT_EQ(lo, 12);
        EXPECT_EQ(hi, 13);
      } else {
        EXPECT_EQ(lo, 12);
        EXPECT_EQ(hi, 12);
      }
    }
}

}  // namespace
}  // namespace raster_test
