// The fast path against the reference path, bit for bit, over random scenes
// drawn with every state combination the batchers use.
#include <gtest/gtest.h>

#include "platform/raster/presets.h"
#include "raster_fixture.h"

namespace raster_test {
namespace {

// Random triangles of all sizes, some reaching far off the screen.
std::vector<uint8_t> random_scene(std::mt19937& rng, int w, int h, int count,
                                  vertex_layout layout) {
  std::uniform_real_distribution<float> unit(0, 1);
  std::vector<uint8_t> bytes(size_t(count) * 3 * VERTEX_BYTES);
  for (int t = 0; t < count; ++t) {
    const float size = unit(rng) < 0.7f ? 3 + 20 * unit(rng) : 50 + 700 * unit(rng);
    const float cx = -30 + (w + 60) * unit(rng), cy = -30 + (h + 60) * unit(rng);
    const float z = unit(rng);
    for (int k = 0; k < 3; ++k) {
      const float x = cx + size * (unit(rng) - 0.5f), y = cy + size * (unit(rng) - 0.5f);
      const float zz = std::min(1.0f, z + 0.1f * unit(rng));
      const float rhw = 0.05f + unit(rng);
      const float u0 = -2 + 5 * unit(rng), v0 = -2 + 5 * unit(rng);
      const float u1 = -1 + 3 * unit(rng), v1 = -1 + 3 * unit(rng);
      uint8_t* p = bytes.data() + (size_t(t) * 3 + k) * VERTEX_BYTES;
      if (layout == vertex_layout::diffuse_tex1) {
        const vertex_diffuse_tex1 v{x, y, zz, rhw, uint32_t(rng()), 0, u0, v0};
        std::memcpy(p, &v, sizeof v);
      } else {
        const vertex_tex2 v{x, y, zz, rhw, u0, v0, u1, v1};
        std::memcpy(p, &v, sizeof v);
      }
    }
  }
  return bytes;
}

struct variant {
  const char* name;
  pixel_format format;
  bool dither;
  texture_filter filter;
  int texture_w, texture_h;
  int threads;
  raster_path path = raster_path::fast;  // fast, or portable: the same without vector routines
};

class FastMatchesReference : public ::testing::TestWithParam<variant> {};

TEST_P(FastMatchesReference, ForEveryBatcherPreset) {
  const variant& var = GetParam();
  std::mt19937 rng(99);
  const texture map = random_texture(rng, var.texture_w, var.texture_h);
  renderer fast(var.threads, var.path), reference(1, raster_path::reference);
  for (const preset& p : batcher_presets()) {
    state s = p.s;
    s.map = p.textured ? &map : nullptr;
    s.dither = var.dither;
    s.filter = var.filter;
    s.viewport = rect{3, 2, 197, 147};
    const auto scene = random_scene(rng, 200, 150, 150, p.layout);
    canvas a(200, 150, var.format, 0xFF402010), b(200, 150, var.format, 0xFF402010);
    // Some depth already there, so that the test rejects pixels.
    state prime = batcher_presets()[0].s;
    const auto first = random_scene(rng, 200, 150, 40, vertex_layout::diffuse_tex1);
    for (auto* r : {&fast, &reference}) {
      canvas& c = r == &fast ? a : b;
      r->draw_triangles(prime, c.target, &c.depth, first.data(), 120, vertex_layout::diffuse_tex1);
      r->draw_triangles(s, c.target, &c.depth, scene.data(), 450, p.layout);
      r->finish();
    }
    int differing = 0;
    for (int y = 0; y < 150; ++y)
      for (int x = 0; x < 200; ++x) differing += a.at(x, y) != b.at(x, y);
    EXPECT_EQ(differing, 0) << p.name;
    EXPECT_TRUE(a.same_pixels(b)) << p.name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Raster, FastMatchesReference,
    ::testing::Values(
        variant{"argb_bilinear", pixel_format::a8r8g8b8, false, texture_filter::bilinear, 64, 32,
                1},
        variant{"argb_threads", pixel_format::a8r8g8b8, false, texture_filter::bilinear, 64, 32, 3},
        // Sides that are not powers of two: the wrap is a true remainder.
        variant{"xrgb_bilinear_odd_size", pixel_format::x8r8g8b8, false, texture_filter::bilinear,
                48, 20, 2},
        variant{"argb_bilinear_odd_size", pixel_format::a8r8g8b8, false, texture_filter::bilinear,
                7, 33, 1},
        variant{"xrgb_point_odd_size", pixel_format::x8r8g8b8, false, texture_filter::point, 37, 23,
                2},
        variant{"rgb565_dither", pixel_format::r5g6b5, true, texture_filter::bilinear, 16, 16, 1},
        variant{"argb1555", pixel_format::a1r5g5b5, false, texture_filter::bilinear, 33, 8, 2},
        variant{"argb4444_dither", pixel_format::a4r4g4b4, true, texture_filter::point, 8, 8, 1},
        // The portable routines that the vector ones stand in for on this machine.
        variant{"argb_bilinear_portable", pixel_format::a8r8g8b8, false, texture_filter::bilinear,
                64, 32, 1, raster_path::portable},
        variant{"xrgb_threads_portable", pixel_format::x8r8g8b8, false, texture_filter::bilinear,
                32, 32, 3, raster_path::portable},
        variant{"rgb565_dither_portable", pixel_format::r5g6b5, true, texture_filter::bilinear, 16,
                16, 2, raster_path::portable}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Renderer, ThreadsShareEveryRowOfShortAndTallTargets) {
  // Workers take bands of rows; a target taller than the bands can number
  // gets taller bands. Blended triangles over a depth test, a clear in the
  // middle and a second target in the same queue: any row drawn twice, left
  // out or drawn out of order shows against one thread.
  struct target_case {
    int width, height;
  };
  for (const target_case tc : {target_case{40, 7}, {40, 150}, {24, 1100}, {16, 4100}}) {
    SCOPED_TRACE(tc.height);
    std::mt19937 rng(uint32_t(tc.height));
    const auto under = random_scene(rng, tc.width, tc.height, 200, vertex_layout::diffuse_tex1);
    const auto over = random_scene(rng, tc.width, tc.height, 200, vertex_layout::diffuse_tex1);
    const auto small = random_scene(rng, 30, 20, 50, vertex_layout::diffuse_tex1);
    state opaque = batcher_presets()[0].s, blended = batcher_presets()[1].s;
    const rect band{0, tc.height / 3, tc.width, tc.height / 2};
    canvas one(tc.width, tc.height), two(tc.width, tc.height), side_one(30, 20), side_two(30, 20);
    renderer single(1), threaded(3);
    for (auto* r : {&single, &threaded}) {
      canvas& c = r == &single ? one : two;
      canvas& side = r == &single ? side_one : side_two;
      r->draw_triangles(opaque, c.target, &c.depth, under.data(), 600, vertex_layout::diffuse_tex1);
      r->clear(&c.target, 0xFF204080, &c.depth, 0.5f, &band);
      r->draw_triangles(blended, side.target, &side.depth, small.data(), 150,
                        vertex_layout::diffuse_tex1);
      r->draw_triangles(blended, c.target, &c.depth, over.data(), 600, vertex_layout::diffuse_tex1);
      r->finish();
    }
    EXPECT_TRUE(one.same_pixels(two));
    EXPECT_TRUE(side_one.same_pixels(side_two));
  }
}

TEST(Renderer, ClearsFillTheTargetFormatAndTheDepth) {
  struct clear_case {
    pixel_format format;
    uint32_t colour, reads;
  };
  const clear_case cases[] = {{pixel_format::a8r8g8b8, 0x80123456, 0x80123456},
                              {pixel_format::x8r8g8b8, 0x00123456, 0xFF123456},
                              {pixel_format::r5g6b5, 0xFFFF0000, 0xFFFF0000},
                              {pixel_format::a1r5g5b5, 0x000000FF, 0x000000FF},
                              {pixel_format::a4r4g4b4, 0x88FF44AA, 0x88FF44AA}};
  for (const auto& cc : cases) {
    canvas c(20, 10, cc.format), untouched(20, 10, cc.format);
    renderer r(2);
    const rect area{5, 2, 100, 8};
    r.clear(&c.target, cc.colour, &c.depth, 0.25f, &area);
    r.finish();
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 20; ++x) {
        const bool in = x >= 5 && y >= 2 && y < 8;
        EXPECT_EQ(c.at(x, y), in ? cc.reads : untouched.at(x, y));
        EXPECT_EQ(c.z(x, y), in ? 0.25f : 1.0f);
      }
  }
}

TEST(Renderer, QueueDrainsEarlyWhenFullAndKeepsSubmissionOrder) {
  // More triangles than the queue holds (or, far outside the guard band, more
  // clipped pieces than it keeps), each overwriting the last: the final
  // picture must be that of the last triangle everywhere.
  struct fill_case {
    const char* name;
    float lo, hi;  // the corners of a triangle covering the canvas
    uint32_t count;
  };
  const fill_case cases[] = {{"near", -5, 80, 40000}, {"clipped", -30000, 90000, 6000}};
  for (const fill_case& fc : cases) {
    SCOPED_TRACE(fc.name);
    canvas a(8, 8);
    state s;
    s.colour_op = stage_op::select_arg1;
    s.colour_arg1 = stage_arg::diffuse;
    std::vector<vertex_diffuse_tex1> v;
    for (uint32_t i = 0; i < fc.count; ++i) {
      v.push_back(vtx(fc.lo, fc.lo, 0xFF000000 | i));
      v.push_back(vtx(fc.hi, fc.lo + 1, 0xFF000000 | i));
      v.push_back(vtx(fc.lo + 2, fc.hi, 0xFF000000 | i));
    }
    renderer r(3);
    r.draw_triangles(s, a.target, nullptr, v.data(), int(v.size()), vertex_layout::diffuse_tex1);
    r.finish();
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) EXPECT_EQ(a.at(x, y), 0xFF000000u | (fc.count - 1));
  }
}

}  // namespace
}  // namespace raster_test
