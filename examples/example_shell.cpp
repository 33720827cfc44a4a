/*
 * Holds the frame every example shares: parse fills the options, open starts any capture and
 * creates a window sized to the chosen device's mode, run pumps messages and draws then presents
 * each frame, and release frees the device. Calls must come in that order, because run presents
 * through the device open created. The window procedure turns Escape into a close and a destroyed
 * window into a quit, and the quit ends run's loop.
 */
#include "example_shell.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "core/fatal_error.h"
#include "platform/dx/display.h"
#include "render/capture.h"
#include "render/device.h"

namespace {

LRESULT window_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_KEYDOWN:
      // Escape goes through WM_CLOSE, so it ends the loop the same way as closing the window.
      if (w == VK_ESCAPE) post_message(window, WM_CLOSE, 0, 0);
      return 0;
    case WM_DESTROY:
      // The quit message makes get_message return false, which ends run's loop.
      post_quit_message(0);
      return 0;
    default:
      return def_window_proc(window, message, w, l);
  }
}

// The first windowed device with a 32-bit mode, 640 x 480 when it has one.
device_info choose_device(const std::string& program) {
  device_info* list = nullptr;
  const int count = enumerate_devices(&list);
  if (count <= 0) fatal_error(nullptr, program + ": no 3D device");
  for (int i = 0; i < count; ++i) {
    device_info d = list[i];
    if (!d.can_window) continue;
    const DDSURFACEDESC2* pick = nullptr;
    for (int m = 0; m < d.mode_count; ++m) {
      const DDSURFACEDESC2& mode = d.modes[m];
      if (mode.ddpfPixelFormat.dwRGBBitCount != 32) continue;
      // The first 32-bit mode is kept unless a 640 x 480 one turns up, e.g. 32-bit modes 800 x 600
      // then 640 x 480 pick 640 x 480.
      if (!pick || (mode.dwWidth == 640 && mode.dwHeight == 480)) pick = &mode;
    }
    if (!pick) continue;
    d.mode = *pick;
    d.fullscreen = 0;
    return d;
  }
  fatal_error(nullptr, program + ": no device can draw 32-bit pictures in a window");
}

}  // namespace

double cycle_position(const example_tick& tick, double start, int cycle_frames, uint32_t cycle_ms) {
  if (tick.stepped)
    return std::fmod(start + static_cast<double>(tick.frame) / (cycle_frames - 1), 1.0);
  // Example: start 0.9, 1000 ms into a 4000 ms cycle gives fmod(1.15, 1) = 0.15.
  return std::fmod(start + static_cast<double>(tick.elapsed_ms) / cycle_ms, 1.0);
}

example_shell::example_shell(const char* program, const char* usage_args)
    : program_(program), usage_args_(usage_args) {}

int example_shell::usage() const {
  std::fprintf(stderr, "usage: %s %s\n", program_.c_str(), usage_args_.c_str());
  return 2;
}

bool example_shell::parse(int argc, char** argv, int first) {
  for (int i = first; i < argc; ++i) {
    const std::string a = argv[i];
    // A flag with no value after it reaches the else branch and fails.
    if (a == "--frames" && i + 1 < argc) {
      options_.frames = std::atoi(argv[++i]);
      if (options_.frames <= 0) return false;
    } else if (a == "--start" && i + 1 < argc) {
      options_.start = std::atof(argv[++i]);
      // Written as a negation so that a NaN start is rejected too.
      if (!(options_.start >= 0.0 && options_.start <= 1.0)) return false;
    } else if (a == "--capture" && i + 1 < argc) {
      options_.capture_dir = argv[++i];
    } else {
      return false;
    }
  }
  return true;
}

imagebuffer* example_shell::open(const char* title) {
  if (!options_.capture_dir.empty() && !capture_frames(options_.capture_dir, 4)) {
    std::fprintf(stderr, "%s: cannot create %s\n", program_.c_str(), options_.capture_dir.c_str());
    return nullptr;
  }

  window_class wc{window_proc, nullptr, nullptr, "ZFexample"};
  register_class(wc);
  device_info choice = choose_device(program_);
  const int w = static_cast<int>(choice.mode.dwWidth), h = static_cast<int>(choice.mode.dwHeight);
  // The outer size adds the frame borders and caption so that the client area matches the device
  // mode.
  window_ = create_window(
      WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE, "ZFexample", title, WS_POPUP | WS_OVERLAPPEDWINDOW,
      (get_system_metrics(SM_CXSCREEN) - w) / 2, (get_system_metrics(SM_CYSCREEN) - h) / 2,
      w + 2 * get_system_metrics(SM_CXFRAME),
      h + get_system_metrics(SM_CYCAPTION) + 2 * get_system_metrics(SM_CYFRAME));
  if (!window_) fatal_error(nullptr, program_ + ": the window cannot be created");
  show_window(window_);
  update_window(window_);
  set_focus(window_);
  return create_device(window_, &choice);
}

void example_shell::run(const std::function<void(const example_tick&)>& draw) {
  const bool stepped = options_.frames > 0;
  const uint32_t started = get_tick_count();
  // Starting one interval back lets the first clock-driven frame draw at once.
  uint32_t last = started - example_frame_ms;
  int frames = 0;
  MSG msg{};
  for (;;) {
    if (peek_message(&msg, PM_NOREMOVE)) {
      if (!get_message(&msg)) break;
      translate_message(&msg);
      dispatch_message(&msg);
      continue;
    }
    // The posted close is handled on the next pass, because pending messages are checked first.
    if (stepped && frames >= options_.frames) {
      post_message(window_, WM_CLOSE, 0, 0);
      continue;
    }
    uint32_t elapsed = 0;
    if (!stepped) {
      const uint32_t now = get_tick_count();
      // Unsigned subtraction keeps the interval right when the tick count wraps round.
      if (now - last < example_frame_ms) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      last = now;
      elapsed = now - started;
    }
    draw(example_tick{frames, elapsed, stepped});
    update_screen();
    ++frames;
  }
  set_present_hook(nullptr, nullptr);
}

void example_shell::release() { release_device(); }
