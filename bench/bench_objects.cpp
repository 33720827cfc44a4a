// Per-vertex cost of the object pipeline on a lit mesh of 10,000 vertices: the vertex steps
// alone (transform, light with two omni lights, project), and a whole mesh paint with its
// culling, of which about half the vertices face the camera.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "objects/mesh_builder.h"
#include "objects/pipeline.h"

namespace {

constexpr int W = 640;
constexpr int H = 480;

// Builds one lit sphere with its RGB material, two omni lights and a hand-set camera, and fills
// the shared per_frame fields both benchmarks depend on; later frames only need next_frame().
struct lit_scene {
  material lit;
  std::vector<tria*> draw_list;
  std::vector<tria*> transparent;
  ZF_Object3D* ball = nullptr;
  camera cam;
  light lights[2];

  lit_scene() {
    lit.flags = MAT_RGB;
    // A hundred rings of a hundred vertices give the 10,000 vertices the counters divide by.
    ball = build_uv_sphere("ball", 10.0f, 99, 99, &lit);  // 100 x 100 vertices
    ball->num_lights = 2;
    // Two rotation keys, at frames 0 and 100, give paint() a turning mesh, so the facing half
    // changes as BM_paint_lit_mesh steps its frame.
    ball->rot_track.add_key(0, 0, 1, 0, 0.0f);
    ball->rot_track.add_key(100, 0, 1, 0, 3.0f);
    ball->init();
    // Each lit triangle has one slot, so a frame can hand over all of them without running past
    // draw_count.
    draw_list.resize(static_cast<size_t>(ball->num_tria_lit));
    lit.draw_list = draw_list.data();
    lit.draw_count = ball->num_tria_lit;
    transparent.resize(16);
    for (int i = 0; i < 2; ++i) {
      light& l = lights[i];
      l.position = {i ? -40.0f : 40.0f, 30.0f, -30.0f};
      l.colour = {200, 180, 160};
      l.near_radius = 30.0f;
      l.far_radius = 60.0f;
      // The reciprocals are kept next to the radii and must be set to match them by hand.
      l.inv_near_radius = 1.0f / l.near_radius;
      l.inv_far_radius = 1.0f / l.far_radius;
    }
    // Camera at z = -40 looking along +z (identity rotation), half field of view 0.5.
    cam.position = {0, 0, -40};
    cam.near = 2.0f;
    cam.far = 1000.0f;
    cam.fov = 0.5f;
    cam.tan_fov = std::tan(0.5f);
    const float c = std::cos(0.5f), s = std::sin(0.5f);
    // Each side plane's normal leans 0.5 rad off its axis; for example {cos 0.5, 0, sin 0.5} is
    // about {0.878, 0, 0.479}.
    cam.side_planes[0] = {c, 0, s};
    cam.side_planes[1] = {-c, 0, s};
    cam.side_planes[2] = {0, c, s};
    cam.side_planes[3] = {0, -c, s};
    cam.half_width = W / 2;
    cam.half_height = H / 2;
    // 320 / tan(0.5) is about 585.8, and y takes 0.95 of it, about 556.5.
    cam.proj_scale_x = cam.half_width / cam.tan_fov;
    cam.proj_scale_y = 0.95f * cam.proj_scale_x;
    matrix4_identity(&cam.rotation);
    const vector3 back{0, 0, 40};
    // Translating by +40 undoes the camera's z = -40, so a point at world z = 0 ends at view depth
    // 40.
    matrix4_translation(&cam.view, &back);
    per_frame.center_x = W * 0.5f;
    per_frame.center_y = H * 0.5f;
    per_frame.near_z = cam.near;
    per_frame.far_z = cam.far;
    per_frame.inv_near_z = 1.0f / cam.near;
    per_frame.depth_scale = 1.0f / (cam.far - cam.near);
  }

  void next_frame() {
    per_frame.frame_stamp += 4;
    per_frame.transparent_pos = transparent.data();
    per_frame.transparent_end = transparent.data() + transparent.size();
    lit.draw_list_pos = lit.draw_list;
  }
};

// The matrix is set once, at frame 10, outside the loop, so the timed part is only the per-frame
// view set-up plus projection and shading of every vertex, with no culling.
void BM_vertex_steps(benchmark::State& state) {
  lit_scene sc;
  ZF_Object3D* o = sc.ball;
  o->update_matrix(10.0f);
  object_view ov;
  for (auto _ : state) {
    sc.next_frame();
    begin_object_view(o, &sc.cam, sc.lights, 2, &ov);
    for (int i = 0; i < o->num_vertex; ++i) {
      vertex* w = &o->vertex_list[i];
      // The vertex is stamped by hand, as paint() would mark a vertex that it has transformed this
      // frame.
      w->stamp = per_frame.frame_stamp;
      project_vertex(&ov, w);
      shade_vertex(w, sc.lights, 2);
    }
    benchmark::DoNotOptimize(o->screen_list[o->num_vertex / 2]);
  }
  state.counters["per_vertex"] = benchmark::Counter(
      o->num_vertex, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_vertex_steps);

void BM_paint_lit_mesh(benchmark::State& state) {
  lit_scene sc;
  ZF_Object3D* o = sc.ball;
  float frame = 0.0f;
  int transformed = 0;
  for (auto _ : state) {
    sc.next_frame();
    o->paint(frame, &sc.cam, sc.lights);
    // The frame wraps after 100 in steps of 0.5, so it cycles through 201 poses.
    frame = frame >= 100.0f ? 0.0f : frame + 0.5f;
  }
  // Only vertices stamped in the last frame count, so per_transformed_vertex reflects that final
  // pose.
  for (int i = 0; i < o->num_vertex; ++i)
    transformed += (o->vertex_list[i].stamp & ~3) == per_frame.frame_stamp;
  state.counters["mesh_vertices"] = o->num_vertex;
  state.counters["per_mesh_vertex"] = benchmark::Counter(
      o->num_vertex, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["per_transformed_vertex"] = benchmark::Counter(
      transformed, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_paint_lit_mesh);

}  // namespace

BENCHMARK_MAIN();
