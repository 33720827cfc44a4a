// How far two pictures of the same size are apart, for comparing two devices
// or rasterisers whose triangle edges may round differently.
//
//   zf_test::difference d = zf_test::compare(ours, theirs, w, h, true);
//   EXPECT_LE(d.tolerant_over4, 2e-5) << zf_test::describe(d);
//
// A pixel's difference is the largest channel difference (0..255). Its
// edge-tolerant difference is the smallest difference to any pixel of the
// other picture's 3 x 3 neighbourhood, taken both ways: a pixel on an edge
// that one side covers and the other does not finds its match next door.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace zf_test {

struct difference {
  int max = 0;
  double mean = 0;
  double over1 = 0, over4 = 0, over16 = 0;  // shares of pixels, 0..1
  int tolerant_max = 0;                     // edge-tolerant
  double tolerant_over4 = 0, tolerant_over16 = 0;
};

// a, b: 0xAARRGGBB words, top row first; alpha is compared when with_alpha.
inline difference compare(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int width,
                          int height, bool with_alpha) {
  const int channels = with_alpha ? 4 : 3;
  auto diff = [&](uint32_t x, uint32_t y) {
    int m = 0;
    for (int c = 0; c < channels; ++c)
      m = std::max(m, std::abs(int((x >> (8 * c)) & 255) - int((y >> (8 * c)) & 255)));
    return m;
  };
  auto tolerant = [&](const std::vector<uint32_t>& p, const std::vector<uint32_t>& q, int x,
                      int y) {
    int best = 256;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int nx = x + dx, ny = y + dy;
        if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
        best = std::min(best, diff(p[size_t(y) * width + x], q[size_t(ny) * width + nx]));
      }
    return best;
  };
  difference d;
  if (a.size() != size_t(width) * height || b.size() != a.size()) {
    d.max = d.tolerant_max = 256;
    d.mean = 256;
    d.over1 = d.over4 = d.over16 = d.tolerant_over4 = d.tolerant_over16 = 1;
    return d;
  }
  double sum = 0;
  int n1 = 0, n4 = 0, n16 = 0, t4 = 0, t16 = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int v = diff(a[size_t(y) * width + x], b[size_t(y) * width + x]);
      d.max = std::max(d.max, v);
      sum += v;
      n1 += v > 1;
      n4 += v > 4;
      n16 += v > 16;
      const int t = v == 0 ? 0 : std::max(tolerant(a, b, x, y), tolerant(b, a, x, y));
      d.tolerant_max = std::max(d.tolerant_max, t);
      t4 += t > 4;
      t16 += t > 16;
    }
  const double n = double(width) * height;
  d.mean = sum / n;
  d.over1 = n1 / n;
  d.over4 = n4 / n;
  d.over16 = n16 / n;
  d.tolerant_over4 = t4 / n;
  d.tolerant_over16 = t16 / n;
  return d;
}

inline std::string describe(const difference& d) {
  char text[256];
  std::snprintf(text, sizeof text,
                "max %d mean %.3f over1 %.3f%% over4 %.3f%% over16 %.3f%% | edge-tolerant max %d "
                "over4 %.4f%% over16 %.4f%%",
                d.max, d.mean, 100 * d.over1, 100 * d.over4, 100 * d.over16, d.tolerant_max,
                100 * d.tolerant_over4, 100 * d.tolerant_over16);
  return text;
}

}  // namespace zf_test
