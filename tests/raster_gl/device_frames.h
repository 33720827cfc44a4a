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
// expect_close(ours, theirs, tolerance, "what") checks a pair of frames.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <vector>

#include "support/golden.h"
#include "support/picture_compare.h"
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

// How far two whole frames may be apart (channel levels 0..255, shares of
// pixels 0..1): edge-tolerant differences above 16 only where slivers and the
// tips of triangles snap differently; differences above 4 on no more than
// edges; the mean difference over all pixels.
struct frame_tolerance {
  double tolerant_over16;
  double tolerant_over4;
  double mean;
};

inline void expect_close(const rgb_picture& ours, const rgb_picture& theirs,
                         const frame_tolerance& t, const char* what) {
  ASSERT_EQ(ours.width, theirs.width) << what;
  ASSERT_EQ(ours.height, theirs.height) << what;
  const difference d = compare(ours.pixels, theirs.pixels, ours.width, ours.height, false);
  std::printf("%-24s %s\n", what, describe(d).c_str());
  EXPECT_LE(d.tolerant_over16, t.tolerant_over16) << what;
  EXPECT_LE(d.tolerant_over4, t.tolerant_over4) << what;
  EXPECT_LE(d.mean, t.mean) << what;
}

}  // namespace zf_test
