// Per-frame cost of the texture effects on a 256 x 256 texture, and the
// packed ripple propagation against its one-lane yardstick.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "fx2d/bump.h"
#include "fx2d/water.h"
#include "fx2d/wave2d.h"
#include "image/image.h"

namespace {

constexpr int32_t side = 256;
constexpr int32_t pixels = side * side;

// A picture with some structure, so that the effects' lookups vary.
void paint(image& img, uint32_t seed) {
  img.create_blank(side, side);
  auto* p = reinterpret_cast<uint32_t*>(img.pixels);
  uint32_t s = seed;
  for (int32_t i = 0; i < pixels; ++i) {
    s = s * 1664525u + 1013904223u;
    const uint32_t x = static_cast<uint32_t>(i % side), y = static_cast<uint32_t>(i / side);
    p[i] = ((x ^ y) & 0xFF) | ((x * 3 & 0xFF) << 8) | ((y * 5 & 0xFF) << 16) | (s & 0x0F0F0F);
  }
}

void per_pixel(benchmark::State& state) {
  // Inverted rate: CPU seconds per pixel, printed with its prefix (e.g. 1.8ns).
  state.counters["per_pixel"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * pixels,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

struct water_setup {
  image target;
  water fx;
  water_setup() {
    paint(target, 1);
    paint(fx.source, 1);
    fx.source_pixels = reinterpret_cast<uint32_t*>(fx.source.pixels);
    fx.set_imagebuffer(target.get_imagebuffer());
    fx.init();
    for (int f = 0; f < 200; ++f) fx.do_frame(f * 0.001);  // ripples everywhere
  }
};

void BM_water_frame(benchmark::State& state) {
  water_setup w;
  double pos = 0.2;
  for (auto _ : state) {
    w.fx.do_frame(pos);
    pos += 1.0 / (60.0 * 232.0);
    benchmark::DoNotOptimize(w.target.pixels);
  }
  per_pixel(state);
}
BENCHMARK(BM_water_frame);

// Both propagation forms on the same rippled fields, alternating, timed in the
// same loop: counters give each one's cost and the scalar / packed ratio.
void BM_water_propagation_packed_vs_scalar(benchmark::State& state) {
  water_setup w;
  std::vector<uint16_t> cur(w.fx.heights_current, w.fx.heights_current + pixels);
  std::vector<uint16_t> prev(w.fx.heights_previous, w.fx.heights_previous + pixels);
  std::vector<uint16_t> a = prev, b = prev;
  using clock = std::chrono::steady_clock;
  clock::duration packed{}, scalar{};
  for (auto _ : state) {
    const auto t0 = clock::now();
    water_propagate(cur.data(), a.data(), side, pixels);
    const auto t1 = clock::now();
    water_propagate_scalar(cur.data(), b.data(), side, pixels);
    const auto t2 = clock::now();
    packed += t1 - t0;
    scalar += t2 - t1;
    benchmark::DoNotOptimize(a.data());
    benchmark::DoNotOptimize(b.data());
    a.swap(cur);  // keep the fields evolving like the effect's
    b = a;
  }
  const double n = static_cast<double>(state.iterations()) * pixels;
  const double packed_ns = std::chrono::duration<double, std::nano>(packed).count();
  const double scalar_ns = std::chrono::duration<double, std::nano>(scalar).count();
  state.counters["packed_ns_per_pixel"] = packed_ns / n;
  state.counters["scalar_ns_per_pixel"] = scalar_ns / n;
  state.counters["scalar_over_packed"] = packed_ns > 0 ? scalar_ns / packed_ns : 0.0;
  state.counters["packed_is_simd"] = water_propagate_is_packed() ? 1 : 0;
}
BENCHMARK(BM_water_propagation_packed_vs_scalar);

void BM_qwave2D_frame(benchmark::State& state) {
  image target;
  paint(target, 2);
  auto fx = std::make_unique<qwave2D>();
  paint(fx->source, 2);
  fx->source_pixels = reinterpret_cast<uint32_t*>(fx->source.pixels);
  fx->set_imagebuffer(target.get_imagebuffer());
  fx->init();
  for (auto _ : state) {
    fx->do_frame(0.0);
    benchmark::DoNotOptimize(target.pixels);
  }
  per_pixel(state);
}
BENCHMARK(BM_qwave2D_frame);

void BM_bump_frame(benchmark::State& state) {
  image target;
  paint(target, 3);
  bump fx;
  paint(fx.heightmap, 3);
  paint(fx.lightmap, 4);
  fx.set_imagebuffer(target.get_imagebuffer());
  fx.init();
  double pos = 0.9;
  for (auto _ : state) {
    fx.do_frame(pos);
    pos += 1.0 / (60.0 * 232.0);
    benchmark::DoNotOptimize(target.pixels);
  }
  per_pixel(state);
}
BENCHMARK(BM_bump_frame);

}  // namespace

BENCHMARK_MAIN();
