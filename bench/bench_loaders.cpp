// Loading the generated show's eight scenes as the show does: material scripts (pictures decoded
// and uploaded), geometry, object scripts, then each scene's set-up. Wall time of one whole pass.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/offscreen_device.h"
#include "loaders/loaders.h"
#include "scene/scene.h"

namespace {

std::string show_dir() {
  const char* env = std::getenv("ZF_SHOW_DIR");
  const std::string dir = env ? env : ZF_DEFAULT_SHOW_DIR;
  struct stat st {};
  if (stat((dir + "/scena8").c_str(), &st) != 0) {
    const std::string command = std::string(ZF_SHOWGEN) + " " + dir + " > /dev/null";
    if (std::system(command.c_str()) != 0) return "";
  }
  return dir;
}

void BM_LoadShowScenes(benchmark::State& state) {
  const std::string dir = show_dir();
  if (dir.empty()) {
    state.SkipWithError("no show to load (showgen failed)");
    return;
  }
  char* cwd = getcwd(nullptr, 0);
  int triangles = 0;
  for (auto _ : state) {
    // The show opens its device before it loads; so does every pass here (untimed), and the
    // textures of the previous pass go with the old device.
    state.PauseTiming();
    auto* device = new offscreen_device(640, 480);
    state.ResumeTiming();
    triangles = 0;
    for (int n = 1; n <= 8; ++n) {
      const std::string name = "scena" + std::to_string(n);
      if (chdir((dir + "/" + name).c_str()) != 0) {
        state.SkipWithError(("cannot change into " + dir + "/" + name).c_str());
        break;
      }
      // Scenes live until exit in the show; here each pass leaves its scenes behind.
      auto* s = new scene;
      load_scene(s, name.c_str());
      s->set_imagebuffer(device->screen());
      s->init();
      for (int i = 0; i < s->object_count; ++i) {
        const ZF_Object3D* o = s->objects[i];
        triangles += o->num_tria + o->num_tria_lit_env + o->num_tria_lit + o->num_tria_env;
      }
      benchmark::DoNotOptimize(s);
    }
    if (cwd && chdir(cwd) != 0) std::perror("chdir");
    state.PauseTiming();
    delete device;
    state.ResumeTiming();
  }
  state.counters["triangles"] = triangles;
  std::free(cwd);
}
BENCHMARK(BM_LoadShowScenes)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
