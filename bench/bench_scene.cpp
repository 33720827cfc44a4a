// One frame of the code-built showcase scene at 640 x 480 on the software device, and the object
// part of it alone (camera, lights, transform, lighting, projection and hand-over of every
// object); the difference is the drawing: sorting, clipping, batching and the rasteriser.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "objects/pipeline.h"
#include "scene/camera.h"
#include "scene/light.h"
#include "scene/scene.h"
#include "scene/scene_builder.h"
#include "support/real_device.h"

namespace {

struct showcase_setup {
  std::unique_ptr<zf_test::real_device> dev;
  std::unique_ptr<scene> s = std::make_unique<scene>();

  showcase_setup() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    dev = std::make_unique<zf_test::real_device>(640, 480);
    scene_builder b(s.get(), "showcase", SCENE_Z3D, SHOWCASE_FRAMES);
    build_showcase(b);
    b.finish();
    s->set_imagebuffer(dev->screen());
    b.upload_pictures();
    s->init();
  }

  // Steps through the whole animation, one frame per call.
  double next_pos() {
    pos_ = pos_ >= 1.0 ? 0.0 : pos_ + 1.0 / (SHOWCASE_FRAMES - 1);
    return pos_;
  }

  // What do_frame does before anything is drawn.
  void object_work(double pos) {
    const float frame = static_cast<float>(pos * (SHOWCASE_FRAMES - 1));
    per_frame.transparent_pos = s->transparent_list;
    per_frame.transparent_end = s->transparent_list + s->transparent_capacity;
    for (int32_t i = 0; i < s->material_count + 2; ++i)
      s->materials[i].draw_list_pos = s->materials[i].draw_list;
    per_frame.center_x = 320.0f;
    per_frame.center_y = 240.0f;
    s->select_camera(frame);
    camera_update(s->current_camera, frame);
    for (int32_t i = 0; i < s->light_count; ++i)
      light_update(&s->lights[i], frame, s->current_camera);
    per_frame.frame_stamp += 4;
    for (int32_t j = 0; j < s->object_count; ++j)
      s->objects[j]->paint(frame, s->current_camera, s->lights);
  }

  // Waits until the device has drawn everything queued.
  void finish_drawing() {
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    if (device_state.back_buffer->Lock(nullptr, &d, DDLOCK_WAIT, nullptr) == DD_OK)
      device_state.back_buffer->Unlock(nullptr);
  }

 private:
  double pos_ = 0.0;
};

void BM_showcase_do_frame(benchmark::State& state) {
  showcase_setup setup;
  for (auto _ : state) {
    setup.s->do_frame(setup.next_pos());
    setup.finish_drawing();
  }
}
BENCHMARK(BM_showcase_do_frame)->Unit(benchmark::kMicrosecond);

void BM_showcase_object_work(benchmark::State& state) {
  showcase_setup setup;
  for (auto _ : state) {
    setup.object_work(setup.next_pos());
    benchmark::DoNotOptimize(per_frame.transparent_pos);
  }
}
BENCHMARK(BM_showcase_object_work)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
