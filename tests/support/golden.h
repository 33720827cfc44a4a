// Golden images: PNG files under tests/golden/ that a picture drawn by a test
// must match, channel by channel, within a small tolerance.
//
//   EXPECT_TRUE(zf_test::matches_golden("render/flush_map.png", picture));
//
// A normal run only compares. With ZF_REGEN_GOLDEN=1 in the environment
// (scripts/regen-golden sets it) the picture is written as the new golden
// instead. On a mismatch the actual picture and a difference map are written
// under <build dir>/golden-actual/ for inspection. A missing golden file is a
// failure that says how to make it.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "image/png_file.h"

namespace zf_test {

// An opaque picture: 0x00RRGGBB words, top row first, no gap.
struct rgb_picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};

inline bool write_png(const std::string& path, const rgb_picture& picture) {
  if (picture.pixels.size() != static_cast<size_t>(picture.width) * picture.height) return false;
  return ::write_png(path.c_str(),
                     {picture.pixels.data(), picture.width, picture.height, picture.width * 4, 32});
}

// Reads any PNG as opaque RGB; false (and a reason in `error`) on failure.
inline bool read_png(const std::string& path, rgb_picture& out, std::string& error) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) {
    error = img.message;
    return false;
  }
  img.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr)) {
    error = img.message;
    png_image_free(&img);
    return false;
  }
  out.width = static_cast<int>(img.width);
  out.height = static_cast<int>(img.height);
  out.pixels.resize(static_cast<size_t>(out.width) * out.height);
  for (size_t i = 0; i < out.pixels.size(); ++i)
    out.pixels[i] = uint32_t{rgb[3 * i]} << 16 | uint32_t{rgb[3 * i + 1]} << 8 | rgb[3 * i + 2];
  return true;
}

inline bool regenerating_golden() {
  const char* v = std::getenv("ZF_REGEN_GOLDEN");
  return v && *v && std::string(v) != "0";
}

inline std::string golden_path(const std::string& name) {
  return std::string(ZF_SOURCE_DIR) + "/tests/golden/" + name;
}

// Per-channel comparison: a pixel differs when one of its channels is off by
// more than `tolerance`.
struct picture_difference {
  int differing = 0;  // pixels
  int largest = 0;    // largest channel difference seen
  int first_x = -1, first_y = -1;
  uint32_t first_expected = 0, first_actual = 0;
  rgb_picture map;  // differing pixels red, the rest a dim grey copy of the expected
};

inline picture_difference compare_pictures(const rgb_picture& expected, const rgb_picture& actual,
                                           int tolerance) {
  picture_difference d;
  d.map = expected;
  for (int y = 0; y < expected.height; ++y) {
    for (int x = 0; x < expected.width; ++x) {
      const size_t i = static_cast<size_t>(y) * expected.width + x;
      const uint32_t e = expected.pixels[i], a = actual.pixels[i];
      int worst = 0;
      for (int shift : {16, 8, 0}) {
        const int diff =
            std::abs(static_cast<int>((e >> shift) & 0xFF) - static_cast<int>((a >> shift) & 0xFF));
        worst = std::max(worst, diff);
      }
      d.largest = std::max(d.largest, worst);
      const uint32_t grey = (((e >> 16) & 0xFF) + ((e >> 8) & 0xFF) + (e & 0xFF)) / 6;
      d.map.pixels[i] = grey << 16 | grey << 8 | grey;
      if (worst <= tolerance) continue;
      d.map.pixels[i] = 0xFF0000;
      if (d.differing++ == 0) {
        d.first_x = x;
        d.first_y = y;
        d.first_expected = e;
        d.first_actual = a;
      }
    }
  }
  return d;
}

inline ::testing::AssertionResult matches_golden(const std::string& name, const rgb_picture& actual,
                                                 int tolerance = 2) {
  namespace fs = std::filesystem;
  const std::string path = golden_path(name);
  if (regenerating_golden()) {
    fs::create_directories(fs::path(path).parent_path());
    if (!write_png(path, actual))
      return ::testing::AssertionFailure() << "cannot write the golden image " << path;
    std::printf("wrote %s\n", path.c_str());
    return ::testing::AssertionSuccess();
  }

  rgb_picture expected;
  std::string error;
  if (!fs::exists(path))
    return ::testing::AssertionFailure()
           << "golden image " << path << " is missing; make it with scripts/regen-golden";
  if (!read_png(path, expected, error))
    return ::testing::AssertionFailure() << "golden image " << path << " unreadable: " << error;

  const fs::path out_dir = fs::path(ZF_BINARY_DIR) / "golden-actual" / fs::path(name).parent_path();
  const fs::path stem = fs::path(name).stem();
  auto keep_actual = [&]() {
    fs::create_directories(out_dir);
    const std::string file = (out_dir / (stem.string() + ".png")).string();
    write_png(file, actual);
    return file;
  };

  if (expected.width != actual.width || expected.height != actual.height) {
    const std::string kept = keep_actual();
    return ::testing::AssertionFailure() << name << ": golden is " << expected.width << " x "
                                         << expected.height << ", the picture " << actual.width
                                         << " x " << actual.height << " (kept as " << kept << ")";
  }
  const picture_difference d = compare_pictures(expected, actual, tolerance);
  if (d.differing == 0) return ::testing::AssertionSuccess();

  const std::string kept = keep_actual();
  write_png((out_dir / (stem.string() + ".diff.png")).string(), d.map);
  char first[96];
  std::snprintf(first, sizeof first, "(%d, %d): expected %06X, got %06X", d.first_x, d.first_y,
                d.first_expected, d.first_actual);
  return ::testing::AssertionFailure()
         << name << ": " << d.differing << " of " << actual.pixels.size()
         << " pixels differ by more than " << tolerance << " (largest channel difference "
         << d.largest << "; first at " << first << "); actual picture kept as " << kept;
}

}  // namespace zf_test
