// The one PNG writer: 16-bit frames widened the way the rasteriser reads them,
// so a frame gives the same file whether it is written from its 16-bit words
// (captures, examples) or from the 32-bit pixels the rasteriser reads out of it
// (golden pictures).
#include "image/png_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/raster/raster.h"
#include "support.h"
#include "support/golden.h"

namespace {

using test_support::read_file;
using test_support::read_png;

// Every R5G6B5 word once, in a 256 x 256 frame whose rows carry a gap.
struct frame16 {
  static constexpr int size = 256, pitch = size * 2 + 6;
  std::vector<uint8_t> bytes = std::vector<uint8_t>(size_t(pitch) * size, 0xEE);
  frame16() {
    for (int w = 0; w < 65536; ++w) {
      const uint16_t word = static_cast<uint16_t>(w);
      std::memcpy(bytes.data() + size_t(w / size) * pitch + size_t(w % size) * 2, &word, 2);
    }
  }
  pixel_rows rows() const { return {bytes.data(), size, size, pitch, 16}; }
};

TEST(PngFile, SixteenBitFrameGivesTheBytesOfTheRasterisersReading) {
  const frame16 frame;
  const std::string direct = testing::TempDir() + "zf_png_16.png";
  ASSERT_TRUE(write_png(direct.c_str(), frame.rows()));

  // The rasteriser's reading of the same frame, written as a 32-bit picture by the golden helper.
  raster::surface target{const_cast<uint8_t*>(frame.bytes.data()), frame16::size, frame16::size,
                         frame16::pitch, raster::pixel_format::r5g6b5};
  zf_test::rgb_picture read{frame16::size, frame16::size, {}};
  for (int y = 0; y < frame16::size; ++y)
    for (int x = 0; x < frame16::size; ++x)
      read.pixels.push_back(raster::read_pixel(target, x, y) & 0xFFFFFF);
  const std::string via_golden = testing::TempDir() + "zf_png_32.png";
  ASSERT_TRUE(zf_test::write_png(via_golden, read));

  const std::vector<uint8_t> a = read_file(direct), b = read_file(via_golden);
  ASSERT_FALSE(a.empty());
  EXPECT_TRUE(a == b) << "the 16-bit frame and its 32-bit reading give different files";

  // Bit replication, at the points where it parts from scaling by 255 / 31.
  const test_support::rgb_picture png = read_png(direct);
  ASSERT_EQ(png.width, frame16::size);
  auto rgb = [&](uint32_t word) {
    const uint8_t* p = png.rgb.data() + size_t(word) * 3;
    return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
  };
  struct anchor {
    uint32_t word, expected;
  };
  const anchor anchors[] = {{0x0000, 0x000000}, {0xFFFF, 0xFFFFFF}, {0x0001, 0x000008},
                            {0x0010, 0x000084}, {0x001E, 0x0000F7}, {0x8000, 0x840000},
                            {0x0020, 0x000400}, {0x03E0, 0x007D00}, {0x0400, 0x008200},
                            {0x7BEF, 0x7B7D7B}};
  for (const anchor& x : anchors) EXPECT_EQ(rgb(x.word), x.expected) << std::hex << x.word;
}

TEST(PngFile, RefusesWhatIsNotAPicture) {
  const uint32_t pixel = 0x123456;
  const std::string path = testing::TempDir() + "zf_png_bad.png";
  const pixel_rows bad[] = {
      {nullptr, 1, 1, 4, 32}, {&pixel, 0, 1, 4, 32}, {&pixel, 1, -1, 4, 32},
      {&pixel, 2, 1, 4, 32},  {&pixel, 1, 1, 4, 24},
  };
  for (const pixel_rows& r : bad) EXPECT_FALSE(write_png(path.c_str(), r));
  EXPECT_FALSE(write_png("/nonexistent-dir/x.png", {&pixel, 1, 1, 4, 32}));
  EXPECT_TRUE(write_png(path.c_str(), {&pixel, 1, 1, 4, 32}));
}

}  // namespace
