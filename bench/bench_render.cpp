// Per-frame costs of the render device: filling the batch arrays, and the
// pixel conversion of a texture upload (the 2D effects re-upload every frame).
#include <benchmark/benchmark.h>

#include "image/image.h"
#include "support/dx_double.h"
#include "render/batch.h"
#include "render/texture.h"

namespace {

// One body times each batch format, since the add function is passed in. It feeds 1024 triangles
// with distinct corners.
void BM_add_triangles(benchmark::State& state, add_triangle_fn add) {
  zf_test::recording_dx dx;
  std::vector<screen_vertex> corners(3 * 1024);
  for (size_t i = 0; i < corners.size(); ++i) {
    const float f = static_cast<float>(i);
    corners[i] = {f,    f + 1, 0.5f,     0.25f,  f * 0.01f, f * 0.02f,
                  0.3f, 0.4f,  f * 0.1f, 128.4f, 255.0f};
  }
  for (auto _ : state) {
    // Resetting the count refills the batch from the start, so it never holds more than 3072
    // vertices.
    device_state.vertex_count = 0;
    for (size_t i = 0; i < corners.size(); i += 3)
      add(&corners[i], &corners[i + 1], &corners[i + 2]);
    benchmark::DoNotOptimize(device_state.vertex_buffer[0]);
  }
  state.SetItemsProcessed(state.iterations() * 1024);  // triangles
}
BENCHMARK_CAPTURE(BM_add_triangles, texture_lit, add_texture_lit);
BENCHMARK_CAPTURE(BM_add_triangles, texture, add_texture);
BENCHMARK_CAPTURE(BM_add_triangles, dual, add_dual);

// The device lists only the given format, so every upload converts into it.
void BM_upload(benchmark::State& state, DDPIXELFORMAT format, bool alpha) {
  zf_test::recording_dx dx;
  dx.device.texture_formats = {format};
  const int side = static_cast<int>(state.range(0));
  std::vector<uint32_t> pixels(static_cast<size_t>(side) * side);
  // Multiplying the index by 2654435761 spreads the values, so the conversion sees varied pixels.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint32_t>(i * 2654435761u);
  image img;
  img.width = img.height = side;
  img.pixel_count = side * side;
  // The image borrows the vector's memory for both pixel pointers.
  img.pixels = img.pixels2 = reinterpret_cast<uint8_t*>(pixels.data());
  for (auto _ : state) {
    alpha ? upload_alpha_texture(&img) : upload_texture(&img);
    dx.ddraw.surfaces.resize(1);  // drop the released staging surface
    // Clearing the record keeps it from growing over the iterations.
    dx.clear();
  }
  // At side 256 each iteration counts 65,536 pixels.
  state.SetItemsProcessed(state.iterations() * img.pixel_count);  // pixels
}
BENCHMARK_CAPTURE(BM_upload, R5G6B5, zf_test::fmt_R5G6B5(), false)->Arg(256);
BENCHMARK_CAPTURE(BM_upload, X8R8G8B8, zf_test::fmt_X8R8G8B8(), false)->Arg(256);
BENCHMARK_CAPTURE(BM_upload, A8R8G8B8_alpha, zf_test::fmt_A8R8G8B8(), true)->Arg(256);

}  // namespace

BENCHMARK_MAIN();
