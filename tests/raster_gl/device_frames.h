// Frames drawn on a chosen 3D device of the primary display, for comparing
// the devices with each other: the same work rendered on device 0 (software)
// and device 1 (GL) must give the same pictures within the edge tolerance of
// support/picture_compare.h.
//
//   auto frames = zf_test::frames_on_device(1, 320, 240, 32, {0, 70}, [](imagebuffer* screen) {
//     ... set up the work on `screen`; return a function that draws frame f ...
//   });
//
// Each call opens the device (zf_test::real_device), so the work's textures
// are uploaded to that device; only one device is open at a time.
#pragma once

#include <functional>
#include <vector>

#include "support/golden.h"
#include "support/real_device.h"

namespace zf_test {

// Makes the work for one device: given its screen, returns the drawer of frame f.
using frame_work = std::function<std::function<void(int frame)>(imagebuffer* screen)>;

inline std::vector<rgb_picture> frames_on_device(int device, int width, int height, int bits,
                                                 const std::vector<int>& frames,
                                                 const frame_work& work) {
  real_device dev(width, height, device, bits);
  const std::function<void(int)> draw = work(dev.screen());
  std::vector<rgb_picture> out;
  for (int f : frames) {
    draw(f);
    out.push_back({width, height, dev.pixels()});
  }
  return out;
}

}  // namespace zf_test
