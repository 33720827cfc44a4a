/*
 * Tests white_flash and black_fade against the recording device double of render_test. The level
 * function is pinned at chosen positions in the window, including an empty window. The single draw
 * each fade issues is checked for its corners, colour and blend states. Calling init before
 * set_imagebuffer must be fatal.
 */
#include "fx2d/fades.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../render/render_fixture.h"
#include "image/imagebuffer.h"
#include "render/batch.h"

using namespace zf_test;

namespace {

class FadeTest : public render_test {
 protected:
  // The screen here carries only its size, 640 x 480. The fades read that size to place their
  // quad, which ends at 639/479 for the flash and 640/480 for the fade.
  FadeTest() {
    screen.width = 640;
    screen.height = 480;
  }
  imagebuffer screen;
};

struct corner {
  float x, y;
};

}  // namespace

// Over the window 0.2..0.6 the flash is 0 at both ends and peaks at exactly 254 at the midpoint
// 0.4. An empty window only has to give a finite value within 0..255.
TEST_F(FadeTest, WhiteFlashRisesToTwoFiftyFourAndBack) {
  white_flash f;
  f.set_window(0.2, 0.6);
  const struct {
    double pos;
    float want, tolerance;
  } cases[] = {
      {0.2, 0.0f, 1e-6f},
      {0.4, 254.0f, 0.0f},
      {0.6, 0.0f, 1e-6f},
      {0.3, 127.0f, 0.01f},  // a quarter: sin(3 pi / 2 + pi / 2) = 0
  };
  for (const auto& c : cases) EXPECT_NEAR(f.level(c.pos), c.want, c.tolerance) << c.pos;
  white_flash late;
  late.set_window(0.6, 1.0);
  EXPECT_NEAR(late.level(1.7), 0.0f, 1e-6f);  // positions are clamped to 0..1 first
  white_flash empty;
  empty.set_window(0.5, 0.5);
  EXPECT_TRUE(std::isfinite(empty.level(0.5)));
  EXPECT_GE(empty.level(0.7), 0.0f);
  EXPECT_LE(empty.level(0.7), 255.0f);
}

// The fade is exactly 255 at the window start and near 0 halfway through. At 1.0 it is back up to
// within 1e-3 of 255 but must stay strictly below it. For an empty window, a position past it may
// land on either end of the range.
TEST_F(FadeTest, BlackFadeDipsToBlackAndBack) {
  black_fade f;
  f.set_window(0.81466, 1.2);  // the show's last dip: cut to 1.0, still its whole course
  EXPECT_EQ(f.level(0.81466), 255.0f);
  EXPECT_NEAR(f.level(0.90733), 0.0f, 1e-3f);
  EXPECT_NEAR(f.level(1.0), 254.9998f, 1e-3f);
  EXPECT_LT(f.level(1.0), 255.0f);
  black_fade empty;
  empty.set_window(0.5, 0.5);
  EXPECT_EQ(empty.level(0.5), 0.0f);  // 0 / 0: not a number, clamped to 0
  const float beyond = empty.level(0.6);
  EXPECT_TRUE(beyond == 0.0f || beyond == 255.0f) << beyond;
}

// At mid window the flash is at its peak of 254, so its vertex colour is 0xFEFEFE, added with
// ONE/ONE. The fade's black vertex colour under ZERO/SRCCOLOR multiplies the screen by zero.
TEST_F(FadeTest, EachFadeDrawsOneFullScreenQuadWithItsBlend) {
  const struct {
    const char* what;
    bool white;
    corner tr, bl;
    DWORD src, dest;
    uint32_t colour;  // at mid window
  } cases[] = {
      {"white_flash", true, {639, 0}, {0, 479}, D3DBLEND_ONE, D3DBLEND_ONE, 0xFEFEFE},
      {"black_fade", false, {640, 0}, {0, 480}, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, 0x000000},
  };
  for (const auto& c : cases) {
    white_flash wf;
    black_fade bf;
    // Both fades are driven through the common effect interface; each material is reached through
    // its own object.
    effect& e = c.white ? static_cast<effect&>(wf) : static_cast<effect&>(bf);
    material& m = c.white ? wf.material : bf.material;
    e.set_imagebuffer(&screen);
    e.set_window(0.0, 1.0);
    e.init();
    EXPECT_EQ(m.flags, MAT_RGB) << c.what;
    EXPECT_EQ(m.add_triangle, add_lit) << c.what;
    // Clearing after init keeps only the calls made by this one frame.
    dx.clear();
    e.do_frame(0.5);

    std::vector<std::string> bracket;
    for (const std::string& call : dx.calls())
      if (call == "BeginScene" || call == "EndScene" || call.rfind("DrawPrimitive", 0) == 0)
        bracket.push_back(call);
    EXPECT_EQ(bracket, (std::vector<std::string>{
                           "BeginScene", "DrawPrimitive(TRIANGLELIST, 0x1C4, vertex_buffer, 6, 0)",
                           "EndScene"}))
        << c.what;
    ASSERT_EQ(dx.device.draws.size(), 1u) << c.what;
    const recorded_draw& d = dx.device.draws[0];
    const corner tl{1.0e-5f, 1.0e-5f}, br{639, 479};
    // Two triangles share the tl-br diagonal, so br and tl each appear twice.
    const corner want[6] = {tl, c.tr, br, br, c.bl, tl};
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(d.vertices[i].x, want[i].x) << c.what << " " << i;
      EXPECT_EQ(d.vertices[i].y, want[i].y) << c.what << " " << i;
      EXPECT_EQ(d.vertices[i].z, 1.0e-5f) << c.what;
      EXPECT_EQ(d.vertices[i].rhw, 1.0f) << c.what;
      EXPECT_EQ(d.vertices[i].diffuse & 0xFFFFFF, c.colour) << c.what << " " << i;
    }
    EXPECT_EQ(d.render_state[D3DRENDERSTATE_SRCBLEND], c.src) << c.what;
    EXPECT_EQ(d.render_state[D3DRENDERSTATE_DESTBLEND], c.dest) << c.what;
    EXPECT_EQ(d.texture0, "null") << c.what;
    // This reads the device's state after the frame, not the state recorded with the draw:
    // blending must be off again.
    EXPECT_EQ(dx.device.render_state[D3DRENDERSTATE_ALPHABLENDENABLE], 0u) << c.what;
  }
}

TEST_F(FadeTest, FadesNeedTheScreen) {
  white_flash wf;
  black_fade bf;
  EXPECT_EQ(fatal_message([&] { wf.init(); }), "white_flash error: imagebuffer not set");
  EXPECT_EQ(fatal_message([&] { bf.init(); }), "black_fade error: imagebuffer not set");
}
