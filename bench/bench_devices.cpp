// The two 3D devices side by side: one frame of the code-built showcase scene
// on the software device (0) and on the GL device (1), at 640 x 480 and
// 1920 x 1080 in 32 bits. A frame ends as a presented one does: the picture
// in the target's memory. llvmpipe gets as many threads as our rasteriser
// (LP_NUM_THREADS, unless the environment sets it).
//
//   bench_devices [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "scene/scene.h"
#include "scene/scene_builder.h"
#include "support/real_device.h"

namespace {

void BM_showcase_frame(benchmark::State& state) {
  const int device = static_cast<int>(state.range(0));
  const int w = static_cast<int>(state.range(1)), h = static_cast<int>(state.range(2));
  if (!zf_test::real_device::has_device(device)) {
    state.SkipWithError("device not listed");
    for (auto _ : state) {
    }
    return;
  }
  zf_test::real_device dev(w, h, device);
  auto s = std::make_unique<scene>();
  scene_builder b(s.get(), "showcase", SCENE_Z3D, SHOWCASE_FRAMES);
  build_showcase(b);
  b.finish();
  s->set_imagebuffer(dev.screen());
  b.upload_pictures();
  s->init();
  double pos = 0;
  for (auto _ : state) {
    pos = pos >= 1.0 ? 0.0 : pos + 1.0 / (SHOWCASE_FRAMES - 1);
    s->do_frame(pos);
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    if (device_state.back_buffer->Lock(nullptr, &d, DDLOCK_WAIT, nullptr) == DD_OK) {
      benchmark::DoNotOptimize(d.lpSurface);
      device_state.back_buffer->Unlock(nullptr);
    }
  }
  state.SetLabel(device == 0 ? "software" : "GL");
}
BENCHMARK(BM_showcase_frame)
    ->ArgNames({"device", "w", "h"})
    ->Args({0, 640, 480})
    ->Args({1, 640, 480})
    ->Args({0, 1920, 1080})
    ->Args({1, 1920, 1080})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  const std::string threads = std::to_string(std::max(1u, std::thread::hardware_concurrency()));
  setenv("LP_NUM_THREADS", threads.c_str(), 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
