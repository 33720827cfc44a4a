// An empty show frame: the target and depth cleared, then presented into a
// window, at 640 x 480 and 1920 x 1080 in 32 bits, on the software device;
// and 640 x 480 scaled up into a window of 1440 x 1080 pixels. What every
// frame costs before anything is drawn. Needs a display:
//
//   xvfb-run -a -s "-screen 0 2560x1440x24" bench_present
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "platform/win/win.h"
#include "render/device.h"
#include "render/frame.h"

namespace {

LRESULT quiet_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
  return def_window_proc(window, message, w, l);
}

void BM_empty_frame(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const int ww = static_cast<int>(state.range(2)), wh = static_cast<int>(state.range(3));
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    state.SkipWithError("no display");
    for (auto _ : state) {
    }
    return;
  }
  static bool registered = register_class(window_class{quiet_proc, nullptr, nullptr, "bench"});
  (void)registered;
  device_info* list = nullptr;
  if (enumerate_devices(&list) <= 0) {
    state.SkipWithError("no device");
    for (auto _ : state) {
    }
    return;
  }
  device_info choice = list[0];
  int mode = -1;
  for (int i = 0; i < choice.mode_count && mode < 0; ++i)
    if (choice.modes[i].ddpfPixelFormat.dwRGBBitCount == 32) mode = i;
  choice.mode = choice.modes[mode < 0 ? 0 : mode];
  choice.mode.dwWidth = static_cast<DWORD>(w);
  choice.mode.dwHeight = static_cast<DWORD>(h);
  choice.fullscreen = 0;
  choice.device_guid_ptr = &choice.device_guid;
  if (choice.driver_guid_ptr) choice.driver_guid_ptr = &choice.driver_guid;
  // The client area is ww x wh, as the shell sizes its window.
  HWND window =
      create_window(0, "bench", "bench_present", WS_OVERLAPPEDWINDOW, 0, 0,
                    ww + 2 * get_system_metrics(SM_CXFRAME),
                    wh + get_system_metrics(SM_CYCAPTION) + 2 * get_system_metrics(SM_CYFRAME));
  show_window(window);
  create_device(window, &choice);
  MSG msg{};
  for (auto _ : state) {
    End_ExclusiveTransparency();
    clear_frame();
    end_frame();
    update_screen();
    while (peek_message(&msg, PM_REMOVE)) {
    }
  }
  release_device();
  destroy_window(window);
}
BENCHMARK(BM_empty_frame)
    ->ArgNames({"w", "h", "window_w", "window_h"})
    ->Args({640, 480, 640, 480})
    ->Args({1920, 1080, 1920, 1080})
    ->Args({640, 480, 1440, 1080})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
