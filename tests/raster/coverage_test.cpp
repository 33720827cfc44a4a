// Every pixel is drawn exactly once by a tiling, whatever the path, the
// thread count, the sub-pixel offset or the size of the triangles.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/raster/setup.h"
#include "raster_fixture.h"

namespace raster_test {
namespace {

state additive() {
  state s;
  s.colour_op = stage_op::select_arg1;
  s.colour_arg1 = stage_arg::diffuse;
  s.alpha_blend = true;
  s.src_blend = blend_factor::one;
  s.dest_blend = blend_factor::one;
  return s;
}

// Counts of hits per pixel, read back from the red channel.
void expect_each_pixel_once(const canvas& c, const char* what) {
  int zero = 0, many = 0;
  for (int y = 0; y < c.target.height; ++y)
    for (int x = 0; x < c.target.width; ++x) {
      const uint32_t hits = (c.at(x, y) >> 16) & 255;
      zero += hits == 0;
      many += hits > 1;
    }
  EXPECT_EQ(zero, 0) << what << ": pixels never drawn";
  EXPECT_EQ(many, 0) << what << ": pixels drawn twice";
}

// Draws three random tilings of a 160 x 120 canvas, each at several sub-pixel
// offsets, and checks every picture. `far` > 0 pushes the outer ring of
// vertices that far out.
void expect_tilings_cover_once(const char* name, raster_path path, int threads, int cells_x,
                               int cells_y, float far) {
  std::mt19937 rng(1234);
  const float offsets[][2] = {
      {0, 0}, {0.5f, 0.5f}, {0.25f, 0.75f}, {1 / 256.0f, -3 / 256.0f}, {0.37f, 0.11f}};
  renderer r(threads, path);
  for (int round = 0; round < 3; ++round) {
    auto tris = tiling(rng, 160, 120, cells_x, cells_y, 0x01010101, far);
    for (const auto& o : offsets) {
      canvas c(160, 120);
      auto moved = tris;
      for (auto& v : moved) {
        v.x += o[0];
        v.y += o[1];
      }
      r.draw_triangles(additive(), c.target, nullptr, moved.data(), int(moved.size()),
                       vertex_layout::diffuse_tex1);
      r.finish();
      expect_each_pixel_once(c, name);
    }
  }
}

struct tiling_case {
  const char* name;
  raster_path path;
  int threads;
  int cells_x, cells_y;
};

class Tiling : public ::testing::TestWithParam<tiling_case> {};

TEST_P(Tiling, CoversEveryPixelExactlyOnceAtAnySubpixelOffset) {
  const tiling_case& p = GetParam();
  expect_tilings_cover_once(p.name, p.path, p.threads, p.cells_x, p.cells_y, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Raster, Tiling,
    ::testing::Values(tiling_case{"reference", raster_path::reference, 1, 13, 9},
                      tiling_case{"fast", raster_path::fast, 1, 13, 9},
                      tiling_case{"fast_tiny", raster_path::fast, 1, 60, 45},
                      tiling_case{"fast_threads", raster_path::fast, 3, 21, 17}),
    [](const auto& info) { return std::string(info.param.name); });

// Triangles reaching past the guard band are cut into several pieces before
// set-up: the pieces of neighbours must still meet without gaps or overlaps,
// whether the vertices lie just past the band or tens of millions of pixels out.
struct guard_band_case {
  const char* name;
  raster_path path;
  int threads;  // 0: drawn at once on the calling thread, without a renderer
  enum { far_ring, one_huge_triangle } geometry;
};

class GuardBand : public ::testing::TestWithParam<guard_band_case> {};

TEST_P(GuardBand, ClippedTrianglesStillCoverEveryPixelOnce) {
  const guard_band_case& p = GetParam();
  if (p.geometry == guard_band_case::far_ring) {
    expect_tilings_cover_once(p.name, p.path, p.threads, 7, 5, 50000);
    return;
  }
  canvas c(97, 61);
  const vertex_diffuse_tex1 v[] = {vtx(-1e7f, -1e7f, 0x01010101), vtx(3e7f, -1e7f, 0x01010101),
                                   vtx(-1e7f, 3e7f, 0x01010101)};
  draw_triangles_now(p.path, additive(), c.target, nullptr, v, 3, vertex_layout::diffuse_tex1);
  expect_each_pixel_once(c, p.name);
}

INSTANTIATE_TEST_SUITE_P(Raster, GuardBand,
                         ::testing::Values(guard_band_case{"reference_far", raster_path::reference,
                                                           1, guard_band_case::far_ring},
                                           guard_band_case{"fast_far", raster_path::fast, 2,
                                                           guard_band_case::far_ring},
                                           guard_band_case{"reference_huge", raster_path::reference,
                                                           0, guard_band_case::one_huge_triangle},
                                           guard_band_case{"fast_huge", raster_path::fast, 0,
                                                           guard_band_case::one_huge_triangle}),
                         [](const auto& info) { return std::string(info.param.name); });

// The pieces of a triangle cut at the guard band lie inside it, however far out its corners
// are: every edge coefficient stays within what band-sized coordinates give (2 x 8192 pixels of
// 8 sub-pixel bits, shifted by 8 more), and the set-up's products cannot overflow. The first
// triangle, thin and reaching 10^27 pixels out, was found by fuzzing the 3DS reader.
TEST(Coverage, PiecesOfClippedTrianglesLieInsideTheGuardBand) {
  const vertex_diffuse_tex1 cases[][3] = {
      {vtx(76.8569f, 2.23764e26f), vtx(45.2579f, 74.7723f), vtx(-421.73f, -2.3695e27f)},
      {vtx(-3e38f, 20), vtx(30, 10), vtx(30, 40)},
      {vtx(-1e30f, -1e30f), vtx(3e30f, -1e30f), vtx(-1e30f, 3e30f)},
  };
  const int64_t limit = int64_t{2 * 8192} << (SUBPIXEL_BITS + SUBPIXEL_BITS);
  for (const auto& tri : cases) {
    tri_setup out[8];
    const int n = setup_triangle(additive(), rect{0, 0, 64, 48}, &tri[0], &tri[1], &tri[2],
                                 vertex_layout::diffuse_tex1, out);
    EXPECT_GT(n, 0) << tri[0].x;  // each reaches the screen
    for (int k = 0; k < n; ++k)
      for (int e = 0; e < 3; ++e) {
        EXPECT_LE(std::llabs(out[k].ex[e]), limit) << tri[0].x << " piece " << k;
        EXPECT_LE(std::llabs(out[k].ey[e]), limit) << tri[0].x << " piece " << k;
      }
  }
}

TEST(Coverage, UnsafeTrianglesDrawNothingAndTouchNoMemoryOutside) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const vertex_diffuse_tex1 cases[][3] = {
      {vtx(1e9f, 1e9f), vtx(1e9f + 50, 1e9f), vtx(1e9f, 1e9f + 50)},   // far off-screen
      {vtx(-500, 10), vtx(-400, 10), vtx(-450, 90)},                   // left of the screen
      {vtx(10, 10), vtx(20, 20), vtx(30, 30)},                         // degenerate
      {vtx(10, 10), vtx(10.001f, 10.001f), vtx(10, 10)},               // below snapping
      {vtx(nan, 10), vtx(50, 10), vtx(10, 50)},                        // NaN
      {vtx(10, 10), vtx(inf, 10), vtx(10, 50)},                        // infinite
      {vtx(10, 10, 0xFFFFFFFF, nan), vtx(50, 10), vtx(10, 50)},        // NaN depth
      {vtx(10, 10, 0xFFFFFFFF, 0.5f, nan), vtx(50, 10), vtx(10, 50)},  // NaN rhw
  };
  for (raster_path path : {raster_path::reference, raster_path::fast}) {
    for (const auto& tri : cases) {
      canvas c(64, 48), untouched(64, 48);
      state s = additive();
      s.z_enable = s.z_write = true;
      draw_triangles_now(path, s, c.target, &c.depth, tri, 3, vertex_layout::diffuse_tex1);
      EXPECT_TRUE(c.same_pixels(untouched)) << tri[0].x << "," << tri[0].y;
    }
  }
}

TEST(Coverage, ViewportClipsDrawing) {
  canvas c(64, 48);
  state s = additive();
  s.viewport = rect{10, 5, 30, 40};
  const vertex_diffuse_tex1 v[] = {vtx(-100, -100, 0x01010101), vtx(300, -100, 0x01010101),
                                   vtx(-100, 300, 0x01010101)};
  renderer r(2);
  r.draw_triangles(s, c.target, nullptr, v, 3, vertex_layout::diffuse_tex1);
  r.finish();
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      const bool inside = x >= 10 && x < 30 && y >= 5 && y < 40;
      ASSERT_EQ((c.at(x, y) >> 16) & 255, inside ? 1u : 0u) << x << "," << y;
    }
}

TEST(Coverage, PixelCentresAreAtIntegerCoordinates) {
  // A 2 x 2 square from (0.5, 0.5) to (2.5, 2.5) covers pixels 1 and 2 on each axis.
  canvas c(4, 4);
  const vertex_diffuse_tex1 v[] = {vtx(0.5f, 0.5f, 0x01010101), vtx(2.5f, 0.5f, 0x01010101),
                                   vtx(2.5f, 2.5f, 0x01010101), vtx(0.5f, 0.5f, 0x01010101),
                                   vtx(2.5f, 2.5f, 0x01010101), vtx(0.5f, 2.5f, 0x01010101)};
  draw_triangles_now(raster_path::fast, additive(), c.target, nullptr, v, 6,
                     vertex_layout::diffuse_tex1);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ((c.at(x, y) >> 16) & 255, (x >= 1 && x <= 2 && y >= 1 && y <= 2) ? 1u : 0u)
          << x << "," << y;
  // Edges through pixel centres: the top-left rule keeps the left and top ones.
  canvas d(4, 4);
  const vertex_diffuse_tex1 w[] = {vtx(1, 1, 0x01010101), vtx(3, 1, 0x01010101),
                                   vtx(3, 3, 0x01010101), vtx(1, 1, 0x01010101),
                                   vtx(3, 3, 0x01010101), vtx(1, 3, 0x01010101)};
  draw_triangles_now(raster_path::reference, additive(), d.target, nullptr, w, 6,
                     vertex_layout::diffuse_tex1);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ((d.at(x, y) >> 16) & 255, (x >= 1 && x <= 2 && y >= 1 && y <= 2) ? 1u : 0u)
          << x << "," << y;
}

}  // namespace
}  // namespace raster_test
