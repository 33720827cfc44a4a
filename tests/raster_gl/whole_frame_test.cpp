// Whole frames through the whole path (objects, scene, batchers, display
// layer) on the software device and on the GL device: the code-built showcase
// scene at a few frames in 32 and 16 bits, and 2D effects over a drawn scene.
// Small differences at triangle edges are expected; elsewhere they agree
// within a few levels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "core/fatal_error.h"
#include "device_frames.h"
#include "fx2d/fades.h"
#include "fx2d/sprite.h"
#include "render/batch.h"
#include "render/frame.h"
#include "scene/scene.h"
#include "scene/scene_builder.h"

namespace {

constexpr int W = 320, H = 240;

using zf_test::expect_close;
using zf_test::frame_tolerance;

constexpr frame_tolerance FRAME_32{2e-4, 2e-3, 0.2};
// 16 bits: blended pixels may be one step (8 levels) apart.
constexpr frame_tolerance FRAME_16{2e-4, 0.05, 0.5};

class WholeFrames : public ::testing::Test {
 protected:
  WholeFrames() : previous_(set_fatal_handler(throwing_fatal_handler)) {}
  ~WholeFrames() override { set_fatal_handler(previous_); }
  void SetUp() override {
    if (!zf_test::real_device::has_device(1)) GTEST_SKIP() << "no GL device";
  }

 private:
  fatal_handler previous_;
};

// The showcase scene, built afresh for each device.
zf_test::frame_work showcase() {
  return [](imagebuffer* screen) -> std::function<void(int)> {
    auto s = std::make_shared<scene>();
    scene_builder b(s.get(), "showcase", SCENE_Z3D, SHOWCASE_FRAMES);
    build_showcase(b);
    b.finish();
    s->set_imagebuffer(screen);
    b.upload_pictures();
    s->init();
    return [s](int frame) { s->do_frame(double(frame) / (SHOWCASE_FRAMES - 1)); };
  };
}

TEST_F(WholeFrames, ShowcaseSceneAgreesOnBothDevices) {
  const std::vector<int> frames = {0, 70, 150, 240};
  for (int bits : {32, 16}) {
    const auto ours = zf_test::frames_on_device(0, W, H, bits, frames, showcase());
    const auto theirs = zf_test::frames_on_device(1, W, H, bits, frames, showcase());
    for (size_t i = 0; i < frames.size(); ++i) {
      char what[48];
      std::snprintf(what, sizeof what, "showcase %d, %d bits", frames[i], bits);
      expect_close(ours[i], theirs[i], bits == 32 ? FRAME_32 : FRAME_16, what);
    }
  }
}

// A gradient and three triangles, then an additive sprite, a white flash and
// a black fade over it: frame 0 the sprite, 1 the flash, 2 the fade.
zf_test::frame_work effects() {
  return [](imagebuffer* screen) -> std::function<void(int)> {
    struct effects_state {
      material flat;
      Sprite sprite;
      white_flash flash;
      black_fade fade;
    };
    auto e = std::make_shared<effects_state>();
    e->flat.flags = MAT_RGB;
    e->flat.light_mix_type = BLEND50;
    e->flat.transparency = 0;
    Sprite& s = e->sprite;
    s.picture.create_blank(64, 64, "glow");
    auto* texels = reinterpret_cast<uint32_t*>(s.picture.pixels);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        const double ring = std::max(0.0, 1.0 - std::fabs(std::hypot(x - 31.5, y - 31.5) - 22) / 6);
        texels[y * 64 + x] =
            uint32_t(255 * ring) << 16 | uint32_t(180 * ring) << 8 | uint32_t(60 * ring);
      }
    s.set_imagebuffer(screen);
    s.set_blend_mode(21);
    s.set_window(0.0, 1.0);
    s.add_key(0.0f, 0.1f, 0.1f, 0.5f, 0.6f);
    s.add_key(1.0f, 0.4f, 0.3f, 0.9f, 0.9f);
    s.add_tkey(0.0f, 255.0f);
    s.add_tkey(1.0f, 100.0f);
    s.init();
    for (effect* fx : {static_cast<effect*>(&e->flash), static_cast<effect*>(&e->fade)}) {
      fx->set_imagebuffer(screen);
      fx->set_window(0.0, 1.0);
      fx->init();
    }
    return [e, screen](int frame) {
      select_batchers(&e->flat);
      End_ExclusiveTransparency();
      clear_frame();
      const add_triangle_fn add = use_material(&e->flat);
      auto v = [](float x, float y, float z, float r, float g, float b) {
        return screen_vertex{x, y, z, 1.0f, 0, 0, 0, 0, r, g, b};
      };
      const float w = float(screen->width), h = float(screen->height);
      const screen_vertex q[4] = {v(0, 0, 0.9f, 30, 40, 120), v(w, 0, 0.9f, 140, 60, 160),
                                  v(0, h, 0.9f, 20, 120, 90), v(w, h, 0.9f, 200, 180, 60)};
      add(&q[0], &q[1], &q[3]);
      add(&q[3], &q[2], &q[0]);
      const screen_vertex t[6] = {v(20, 40, 0.5f, 250, 40, 30),    v(140, 20, 0.5f, 250, 200, 40),
                                  v(60, 200, 0.5f, 200, 20, 90),   v(180, 220, 0.4f, 240, 240, 240),
                                  v(300, 120, 0.4f, 40, 200, 250), v(120, 100, 0.4f, 10, 10, 10)};
      for (int i = 0; i < 6; i += 3) add(&t[i], &t[i + 1], &t[i + 2]);
      end_frame();
      if (frame == 0) e->sprite.do_frame(0.4);
      if (frame == 1) e->flash.do_frame(0.25);
      if (frame == 2) e->fade.do_frame(1.0 / 6.0);
    };
  };
}

TEST_F(WholeFrames, TwoDimensionalEffectsAgreeOnBothDevices) {
  const std::vector<int> frames = {0, 1, 2};
  const char* names[] = {"sprite", "white flash", "black fade"};
  const auto ours = zf_test::frames_on_device(0, W, H, 32, frames, effects());
  const auto theirs = zf_test::frames_on_device(1, W, H, 32, frames, effects());
  for (size_t i = 0; i < frames.size(); ++i) expect_close(ours[i], theirs[i], FRAME_32, names[i]);
}

}  // namespace
