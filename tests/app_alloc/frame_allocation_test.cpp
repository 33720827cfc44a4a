// Once the show plays, its frames allocate nothing: a few hundred frames from the middle of every
// scene, every thread's operator new counted (the rasteriser's workers included).
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "app/offscreen_device.h"
#include "app/shell.h"
#include "app/show.h"
#include "app/timeline.h"
#include "core/fatal_error.h"

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void* counted_allocation(std::size_t size) {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return counted_allocation(size); }
void* operator new[](std::size_t size) { return counted_allocation(size); }
// The library's temporary buffers (std::stable_sort) come from these and go back through the
// plain delete: with the sanitizer's own versions the pairs would not match.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1);
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

// Draining the rasteriser as a presentation would, without a window: locking the back buffer.
void finish_frame() {
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof desc;
  if (device_state.back_buffer->Lock(nullptr, &desc, 0, nullptr) == DD_OK)
    device_state.back_buffer->Unlock(nullptr);
}

TEST(FrameAllocations, NoSceneAllocatesOnceItPlays) {
  const char* show = std::getenv("ZF_SHOW_DIR");
  if (!show) GTEST_SKIP() << "ZF_SHOW_DIR is not set (the generated-show run sets it)";
  ASSERT_EQ(chdir(show), 0) << show;
  set_fatal_handler(throwing_fatal_handler);
  offscreen_device device(320, 240);
  ASSERT_TRUE(device.ok());
  screen_imagebuffer = device.screen();
  build_show();
  set_frame_presenter(finish_frame);

  // The middle of each scene's window, in seconds of the show.
  const double middles[8] = {9.98, 34.46, 68.33, 106.84, 133.75, 156.26, 180.0, 210.5};
  constexpr double step_ms = 1000.0 / 30.0;
  constexpr int warm_up = 30, counted = 300;  // 10 s of each scene counted
  for (int n = 0; n < 8; ++n) {
    show_clock.fixed_step_ms = step_ms;
    // The counted frames are centred on the middle.
    show_clock.offset_ms =
        (middles[n] - counted * step_ms * 0.0005 - warm_up * step_ms * 0.001) * 1000.0;
    show_clock.start();
    for (int f = 0; f < warm_up; ++f) run_frame();
    allocations = 0;
    counting = true;
    for (int f = 0; f < counted; ++f) run_frame();
    counting = false;
    EXPECT_EQ(allocations.load(), 0) << "scene " << n + 1 << ": " << allocations.load()
                                     << " allocations in " << counted << " frames";
  }
  set_frame_presenter(nullptr);
}

}  // namespace
