// Each batcher preset reaches the fast-path kernel meant for it: a vector
// routine for 32-bit targets (the list of vector combinations and the preset
// list must agree entry for entry), specialised portable stages for 16-bit ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/raster/presets.h"
#include "platform/raster/setup.h"
#include "raster_fixture.h"

namespace raster_test {
namespace {

std::string describe(const combination& c) {
  return std::string(c.textured ? "textured" : "untextured") + " colour " +
         std::to_string(int(c.colour)) + " alpha " + std::to_string(int(c.alpha)) + " blend " +
         std::to_string(int(c.blend));
}

kernel_choice choice_for(const preset& p, const texture& map, pixel_format format) {
  canvas c(16, 16, format);
  state s = p.s;
  s.map = p.textured ? &map : nullptr;
  return describe_kernel(select_kernel(s, c.target, &c.depth));
}

TEST(PresetKernels, EveryPresetHasItsVectorRoutineAndEveryRoutineItsPreset) {
  std::mt19937 rng(5);
  // Power-of-two sides and others (the show's pictures are often 512 x 448 or 640 x 480).
  const texture maps[] = {random_texture(rng, 32, 16), random_texture(rng, 40, 28)};
  const std::vector<combination> routines(vector_combinations,
                                          vector_combinations + vector_combination_count);
  const bool avx2 = __builtin_cpu_supports("avx2");
  std::vector<combination> reached;
  for (const preset& p : batcher_presets()) {
    for (auto [f, map] :
         {std::pair{pixel_format::a8r8g8b8, &maps[0]}, std::pair{pixel_format::x8r8g8b8, &maps[0]},
          std::pair{pixel_format::x8r8g8b8, &maps[1]}}) {
      const kernel_choice k = choice_for(p, *map, f);
      EXPECT_NE(std::find(routines.begin(), routines.end(), k.modes), routines.end())
          << p.name << " draws as " << describe(k.modes) << ", which has no vector routine";
      EXPECT_EQ(k.vector, avx2) << p.name;
      reached.push_back(k.modes);
    }
  }
  for (const combination& r : routines)
    EXPECT_NE(std::find(reached.begin(), reached.end(), r), reached.end())
        << "no preset draws with the vector routine for " << describe(r);
}

TEST(PresetKernels, SixteenBitTargetsGetSpecialisedPortableStages) {
  std::mt19937 rng(6);
  const texture map = random_texture(rng, 16, 16);
  for (const preset& p : batcher_presets()) {
    for (pixel_format f : {pixel_format::r5g6b5, pixel_format::a1r5g5b5, pixel_format::a4r4g4b4}) {
      const kernel_choice k = choice_for(p, map, f);
      EXPECT_FALSE(k.vector) << p.name;
      EXPECT_NE(k.modes.colour, colour_mode::generic) << p.name;
      EXPECT_NE(k.modes.alpha, alpha_mode::generic) << p.name;
      EXPECT_NE(k.modes.blend, blend_mode::generic) << p.name;
    }
  }
}

}  // namespace
}  // namespace raster_test
