// scene_example [SCENE] [--frames N] [--start F] [--capture DIR]
//
// Plays a 3D scene filled in code through the program's own scene player and render device, in
// a window: SCENE is "showcase" (the default), with lit, textured, environment-mapped and
// transparent objects, a dummy sprite, omni lights with flares and a camera that ends low over
// the floor, where the near plane cuts it. The scene's animation runs in eight seconds and loops
// until the window is closed or Escape is pressed; --frames N stops after N frames and then
// steps one animation frame per frame instead of following the clock, so captures are the same
// on every run; --start F (0..1) begins at F. --capture DIR writes every presented frame as
// DIR/frame_NNNN.png.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "core/fatal_error.h"
#include "platform/dx/display.h"
#include "platform/win/win.h"
#include "render/capture.h"
#include "render/device.h"
#include "scene/scene.h"
#include "scene/scene_builder.h"

namespace {

constexpr uint32_t cycle_ms = 8000;  // one pass through the animation, on the clock
constexpr uint32_t frame_ms = 16;    // pacing of the interactive loop

// ---------------------------------------------------------------- shell

LRESULT window_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_KEYDOWN:
      if (w == VK_ESCAPE) post_message(window, WM_CLOSE, 0, 0);
      return 0;
    case WM_DESTROY:
      post_quit_message(0);
      return 0;
    default:
      return def_window_proc(window, message, w, l);
  }
}

int usage() {
  std::fprintf(stderr,
               "usage: scene_example [showcase] [--frames N] [--start F] [--capture DIR]\n");
  return 2;
}

// The first windowed device with a 640 x 480 32-bit mode (any 32-bit mode else).
device_info choose_device() {
  device_info* list = nullptr;
  const int count = enumerate_devices(&list);
  if (count <= 0) fatal_error(nullptr, "scene_example: no 3D device");
  for (int i = 0; i < count; ++i) {
    device_info d = list[i];
    if (!d.can_window) continue;
    const DDSURFACEDESC2* pick = nullptr;
    for (int m = 0; m < d.mode_count; ++m) {
      const DDSURFACEDESC2& mode = d.modes[m];
      if (mode.ddpfPixelFormat.dwRGBBitCount != 32) continue;
      if (!pick || (mode.dwWidth == 640 && mode.dwHeight == 480)) pick = &mode;
    }
    if (!pick) continue;
    d.mode = *pick;
    d.fullscreen = 0;
    return d;
  }
  fatal_error(nullptr, "scene_example: no device can draw 32-bit pictures in a window");
}

}  // namespace

int main(int argc, char** argv) {
  int max_frames = 0;
  double start = 0.0;
  std::string capture_dir;
  int first = 1;
  if (argc > 1 && argv[1][0] != '-') {
    if (std::strcmp(argv[1], "showcase") != 0) return usage();
    first = 2;
  }
  for (int i = first; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--frames" && i + 1 < argc) {
      max_frames = std::atoi(argv[++i]);
      if (max_frames <= 0) return usage();
    } else if (a == "--start" && i + 1 < argc) {
      start = std::atof(argv[++i]);
      if (!(start >= 0.0 && start <= 1.0)) return usage();
    } else if (a == "--capture" && i + 1 < argc) {
      capture_dir = argv[++i];
    } else {
      return usage();
    }
  }

  if (!capture_dir.empty() && !capture_frames(capture_dir, 4)) {
    std::fprintf(stderr, "scene_example: cannot create %s\n", capture_dir.c_str());
    return 1;
  }

  window_class wc{window_proc, nullptr, nullptr, "ZFexample"};
  register_class(wc);
  device_info choice = choose_device();
  const int w = static_cast<int>(choice.mode.dwWidth), h = static_cast<int>(choice.mode.dwHeight);
  HWND window = create_window(
      WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE, "ZFexample", "zfdemo example: showcase",
      WS_POPUP | WS_OVERLAPPEDWINDOW, (get_system_metrics(SM_CXSCREEN) - w) / 2,
      (get_system_metrics(SM_CYSCREEN) - h) / 2, w + 2 * get_system_metrics(SM_CXFRAME),
      h + get_system_metrics(SM_CYCAPTION) + 2 * get_system_metrics(SM_CYFRAME));
  if (!window) fatal_error(nullptr, "scene_example: the window cannot be created");
  show_window(window);
  update_window(window);
  set_focus(window);

  imagebuffer* screen = create_device(window, &choice);
  // Scenes live until the program ends, as the show's do.
  static scene showcase;
  scene_builder builder(&showcase, "showcase", SCENE_Z3D, SHOWCASE_FRAMES);
  build_showcase(builder);
  builder.finish();
  builder.upload_pictures();
  showcase.set_imagebuffer(screen);
  showcase.set_window(0.0, 1.0);
  showcase.init();

  const uint32_t started = get_tick_count();
  uint32_t last = started - frame_ms;
  int frames = 0;
  MSG msg{};
  for (;;) {
    if (peek_message(&msg, PM_NOREMOVE)) {
      if (!get_message(&msg)) break;
      translate_message(&msg);
      dispatch_message(&msg);
      continue;
    }
    if (max_frames > 0 && frames >= max_frames) {
      post_message(window, WM_CLOSE, 0, 0);
      continue;
    }
    double pos;
    if (max_frames > 0) {
      pos = std::fmod(start + static_cast<double>(frames) / (SHOWCASE_FRAMES - 1), 1.0);
    } else {
      const uint32_t now = get_tick_count();
      if (now - last < frame_ms) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      last = now;
      pos = std::fmod(start + static_cast<double>(now - started) / cycle_ms, 1.0);
    }
    showcase.do_frame(pos);
    update_screen();
    ++frames;
  }
  set_present_hook(nullptr, nullptr);
  release_device();
  return 0;
}
