// Per-frame cost of key-track evaluation: one linear key search, one ease and a Hermite or three
// slerps. The frames sweep the whole track so every segment is visited.
#include <benchmark/benchmark.h>

#include <cmath>

#include "math3d/track.h"

namespace {

constexpr int kSpacing = 7;

rottrack make_rottrack(int keys) {
  rottrack t;
  for (int i = 0; i < keys; ++i) {
    rotkey& k =
        t.add_key(i * kSpacing, std::sin(i * 1.3f), 1.0f, std::cos(i * 0.7f), 0.4f + 0.1f * i);
    k.tension = 0.2f;
    k.ease_from = 0.1f;
  }
  t.prepare();
  return t;
}

vectrack make_vectrack(int keys) {
  vectrack t;
  for (int i = 0; i < keys; ++i) {
    veckey& k =
        t.add_key(i * kSpacing, {std::sin(i * 0.9f) * 100, i * 3.0f, std::cos(i * 0.4f) * 50});
    k.continuity = 0.3f;
    k.ease_to = 0.2f;
  }
  t.prepare();
  return t;
}

// Frames covering the track from before its first to after its last key, not on key frames.
float sweep_frame(int64_t i, int keys) {
  const float span = static_cast<float>((keys - 1) * kSpacing + 2);
  return std::fmod(static_cast<float>(i) * 0.613f, span);
}

void BM_rottrack_get_value(benchmark::State& state) {
  const int keys = static_cast<int>(state.range(0));
  const rottrack t = make_rottrack(keys);
  quaternion q;
  int64_t i = 0;
  for (auto _ : state) {
    t.get_value(sweep_frame(i++, keys), &q);
    benchmark::DoNotOptimize(q);
  }
}
BENCHMARK(BM_rottrack_get_value)->Arg(3)->Arg(50);

void BM_vectrack_get_value(benchmark::State& state) {
  const int keys = static_cast<int>(state.range(0));
  const vectrack t = make_vectrack(keys);
  vector3 v;
  int64_t i = 0;
  for (auto _ : state) {
    t.get_value(sweep_frame(i++, keys), &v);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_vectrack_get_value)->Arg(3)->Arg(50);

}  // namespace

BENCHMARK_MAIN();
