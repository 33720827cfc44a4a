// Per-frame cost of the effect objects: a particle system's update and quads under two space
// warps (per live particle), and a patch's tessellation, shading and hand-over (per generated
// grid vertex).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "math3d/fast_sqrt.h"
#include "math3d/matrix.h"
#include "objects/particles.h"
#include "objects/patch.h"
#include "objects/pipeline.h"
#include "objects/random.h"
#include "objects/view.h"
#include "objects/warps.h"

namespace {

// Sets up a camera with identity rotation and view, looking at a 640 x 480 screen. Its scale is
// 320 / 0.5463, about 585.8, and y takes 0.95 of that. Side planes and field of view are left at
// their defaults.
camera make_camera() {
  camera c;
  c.near = 1.0f;
  c.far = 1000.0f;
  matrix4_identity(&c.rotation);
  matrix4_identity(&c.view);
  c.half_width = 320.0f;
  c.half_height = 240.0f;
  c.proj_scale_x = 320.0f / 0.5463f;
  c.proj_scale_y = 0.95f * c.proj_scale_x;
  return c;
}

// Must run before every frame's paint calls. It advances the stamp by 4, sets the screen centre
// and depth range from the camera, and rewinds the transparent list so the frame's hand-over
// starts at the front again.
void begin_frame(const camera& c, std::vector<tria*>& transparent) {
  per_frame.frame_stamp += 4;
  per_frame.center_x = c.half_width;
  per_frame.center_y = c.half_height;
  per_frame.near_z = c.near;
  per_frame.far_z = c.far;
  per_frame.depth_scale = 1.0f / (c.far - c.near);
  per_frame.transparent_pos = transparent.data();
  per_frame.transparent_end = transparent.data() + transparent.size();
}

void BM_ParticlesUnderTwoWarps(benchmark::State& state) {
  // The sqrt table is built before any warp or particle code runs.
  build_sqrt_table();
  const int n = static_cast<int>(state.range(0));
  camera cam = make_camera();
  // Two entries per particle, which matches the division by two in the drawn counter.
  std::vector<tria*> transparent(2 * n);

  gravityWSM gravity;
  gravity.strength = 1.0f;
  gravity.spherical = 1;
  gravity.position = {0, -20, 100};
  gravity.init();
  windWSM wind;
  wind.strength = 2.0f;
  wind.turbulence = 0.5f;
  wind.frequency = 1.0f;
  wind.scale = 0.01f;
  wind.init();
  // The particle system holds this array; each frame paints both warps before it, so it sees their
  // state for the current frame.
  ZF_Object3D* warps[2] = {&gravity, &wind};

  particle_system ps;
  ps.max_particles = n;
  ps.life = 1e9f;
  ps.end_time = -1.0f;  // the population is placed by hand and stays
  ps.num_warps = 2;
  ps.warps = warps;
  ps.init();
  ps.sprite_width = ps.sprite_height = 16.0f;
  // A fixed seed places the same cloud on every run.
  zf_srand(ZF_RAND_SEED);
  for (int i = 0; i < n; ++i) {
    particle& p = ps.particles[i];
    p.age = 1.0f;
    // x and y fall in -100..99 and z in 100..299, which stays inside the camera's 1..1000 depth
    // range.
    p.position = {static_cast<float>(zf_rand() % 200) - 100.0f,
                  static_cast<float>(zf_rand() % 200) - 100.0f,
                  100.0f + static_cast<float>(zf_rand() % 200)};
  }
  float frame = 0.0f;
  for (auto _ : state) {
    frame += 0.01f;  // small steps keep the cloud in view for the whole run
    begin_frame(cam, transparent);
    gravity.paint(frame, &cam, nullptr);
    wind.paint(frame, &cam, nullptr);
    ps.paint(frame, &cam, nullptr);
    benchmark::DoNotOptimize(per_frame.transparent_pos);
  }
  state.SetItemsProcessed(state.iterations() * n);
  // This counts the pairs of entries used in the last frame only.
  state.counters["drawn"] =
      static_cast<double>(per_frame.transparent_pos - transparent.data()) / 2.0;
}
BENCHMARK(BM_ParticlesUnderTwoWarps)->Arg(10000);

void BM_PatchTessellateAndShade(benchmark::State& state) {
  build_sqrt_table();
  const float steps = static_cast<float>(state.range(0));
  camera cam = make_camera();
  std::vector<tria*> transparent(16);

  // A wavy 2 x 2 arrangement of patches sharing nothing, 40 units in front of the camera.
  constexpr int patches = 4;
  // Each patch owns 4 corner points and 12 handles (8 edge handles, then 4 interior ones) at fixed
  // offsets in the shared arrays. Its records store indices into these arrays, not copies.
  std::vector<vector3> points(4 * patches), handles(12 * patches);
  std::vector<patch> records(patches);
  for (int k = 0; k < patches; ++k) {
    // ox and oy are each -10 or 0, and a patch spans 10 units, so the four patches tile -10..10.
    // For example, k = 3 starts at (0, 0).
    const float ox = (k % 2) * 10.0f - 10.0f, oy = (k / 2) * 10.0f - 10.0f;
    auto at = [&](int i, int j) {
      // z follows sin(i + 0.7 j), scaled to an amplitude of 2, so the surface is not flat.
      return vector3{ox + i * 10.0f / 3.0f, oy + j * 10.0f / 3.0f, std::sin(i + j * 0.7f) * 2.0f};
    };
    // The corners run around the 4 x 4 control grid in one cycle, the edge handles walk its border
    // two per side, and the interior handles take the inner 2 x 2.
    const int corner_at[4][2] = {{0, 0}, {0, 3}, {3, 3}, {3, 0}};
    const int edge_at[8][2] = {{0, 1}, {0, 2}, {1, 3}, {2, 3}, {3, 2}, {3, 1}, {2, 0}, {1, 0}};
    const int inner_at[4][2] = {{1, 1}, {1, 2}, {2, 2}, {2, 1}};
    patch& p = records[k];
    for (int c = 0; c < 4; ++c) {
      points[4 * k + c] = at(corner_at[c][0], corner_at[c][1]);
      p.corner[c] = 4 * k + c;
      handles[12 * k + 8 + c] = at(inner_at[c][0], inner_at[c][1]);
      p.interior[c] = 12 * k + 8 + c;
    }
    for (int e = 0; e < 8; ++e) {
      handles[12 * k + e] = at(edge_at[e][0], edge_at[e][1]);
      p.edge[e] = 12 * k + e;
    }
  }
  material m;
  m.flags = MAT_RGB;
  m.doubleface = 1;
  // Two triangles per grid cell: at 5 steps this is 2 * 4 * 25 = 200 slots, and at 17 steps it is
  // 2312.
  m.draw_count = 2 * patches * static_cast<int>(steps) * static_cast<int>(steps);
  std::vector<tria*> list(m.draw_count);
  m.draw_list = list.data();

  light lamps[2];
  lamps[0].colour = {255, 200, 100};
  lamps[0].position = {0, 50, 0};
  lamps[1].colour = {50, 80, 255};
  lamps[1].position = {40, -10, 60};
  for (light& l : lamps) {
    // The reciprocals come from the lights' default radii.
    l.inv_near_radius = 1.0f / l.near_radius;
    l.inv_far_radius = 1.0f / l.far_radius;
  }

  patch_object po;
  po.points = points.data();
  po.num_points = 4 * patches;
  po.handles = handles.data();
  po.num_handles = 12 * patches;
  po.patches = records.data();
  po.num_patches = patches;
  po.u_steps = po.v_steps = steps;
  po.default_material = &m;
  po.position = {0, 0, 40};
  po.num_lights = 2;
  po.init();
  for (auto _ : state) {
    begin_frame(cam, transparent);
    // begin_frame does not rewind material lists, so this one is rewound here.
    m.draw_list_pos = m.draw_list;
    po.paint(0.0f, &cam, lamps);
    benchmark::DoNotOptimize(m.draw_list_pos);
  }
  // Items are patches times steps squared: 100 at 5 steps and 1156 at 17.
  state.SetItemsProcessed(state.iterations() * patches * static_cast<int>(steps) *
                          static_cast<int>(steps));
}
BENCHMARK(BM_PatchTessellateAndShade)->Arg(5)->Arg(17);

}  // namespace

BENCHMARK_MAIN();
