// The code-built showcase scene drawn on the real device at a few frames, compared with its
// golden pictures: lit, textured, environment-mapped and transparent objects, flares, the dummy
// sprite, and the floor cut by the near plane.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "render/device.h"
#include "scene/scene.h"
#include "scene/scene_builder.h"
#include "scene_fixture.h"
#include "support/golden.h"
#include "support/real_device.h"

namespace {

TEST(SceneGolden, ShowcaseFrames) {
  fatal_guard guard;
  zf_test::real_device dev(320, 240);
  auto s = std::make_unique<scene>();
  scene_builder b(s.get(), "showcase", SCENE_Z3D, SHOWCASE_FRAMES);
  build_showcase(b);
  b.finish();
  s->set_imagebuffer(dev.screen());
  b.upload_pictures();
  s->init();
  ASSERT_TRUE(s->ready());

  const struct {
    int frame;
    const char* golden;
  } frames[] = {{0, "scene/showcase_000.png"},
                {70, "scene/showcase_070.png"},
                {150, "scene/showcase_150.png"},
                {240, "scene/showcase_240.png"}};
  for (const auto& f : frames) {
    s->do_frame(static_cast<double>(f.frame) / (SHOWCASE_FRAMES - 1));
    zf_test::rgb_picture picture{dev.width(), dev.height(), dev.pixels()};
    EXPECT_TRUE(zf_test::matches_golden(f.golden, picture)) << "frame " << f.frame;
  }
}

}  // namespace
