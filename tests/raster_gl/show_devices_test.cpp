// The generated show as the user plays it, on both devices: zfdemo captures
// the frame at each of the golden times (those of e2e/show_golden.sh) with
// --device 0 and --device 1, and the two pictures must agree within the
// whole-frame tolerance. The pairs stay under the build directory
// (tests/raster_gl/show_devices/), with a map of where they differ.
//
// Needs ZF_ZFDEMO (the program) and ZF_SHOW_DIR (the generated show); the
// ctest `show_on_both_devices` sets them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "device_frames.h"
#include "support/golden.h"
#include "support/picture_compare.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// name, seconds into the show: one inside each scene, a flash, the dips to black.
struct show_time {
  const char* name;
  const char* seconds;
};
constexpr show_time TIMES[] = {{"scene1", "10"},  {"flash1", "5.9"}, {"scene2", "35"},
                               {"scene3", "60"},  {"dip1", "87.9"},  {"scene4", "110"},
                               {"scene5", "135"}, {"scene6", "160"}, {"scene7", "180"},
                               {"scene8", "210"}, {"dip2", "230"}};

// Runs zfdemo with `args`, its output into `log`; its exit status (-1: not run).
int run_zfdemo(const std::vector<std::string>& args, const std::string& log) {
  std::vector<std::string> all = {std::getenv("ZF_ZFDEMO")};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The frame at `t` on `device`, captured by zfdemo under `dir`; empty on failure.
zf_test::rgb_picture capture(const show_time& t, const char* mode, const char* window, int device,
                             const fs::path& dir) {
  const fs::path out = dir / (std::string(t.name) + "_device" + std::to_string(device));
  fs::remove_all(out);
  const std::string log = out.string() + ".log";
  const int status =
      run_zfdemo({"--data", std::getenv("ZF_SHOW_DIR"), "--no-dialog", window, "--mode", mode,
                  "--no-sound", "--fps", "30", "--start", t.seconds, "--frames", "1", "--device",
                  std::to_string(device), "--capture", out.string()},
                 log);
  zf_test::rgb_picture p;
  std::string error;
  EXPECT_EQ(status, 0) << t.name << " on device " << device << ": see " << log;
  if (status == 0) {
    EXPECT_TRUE(zf_test::read_png((out / "frame_000000.png").string(), p, error))
        << t.name << ": " << error;
  }
  return p;
}

// Pixels whose edge-tolerant difference is over 4 in red, the rest a dim grey.
void write_difference_map(const zf_test::rgb_picture& a, const zf_test::rgb_picture& b,
                          const fs::path& file) {
  zf_test::rgb_picture map = a;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    const uint32_t p = a.pixels[i];
    const uint32_t grey = (((p >> 16) & 255) + ((p >> 8) & 255) + (p & 255)) / 6;
    map.pixels[i] = grey << 16 | grey << 8 | grey;
  }
  const int w = a.width, h = a.height;
  auto diff = [](uint32_t x, uint32_t y) {
    int m = 0;
    for (int c = 0; c < 3; ++c)
      m = std::max(m, std::abs(int((x >> (8 * c)) & 255) - int((y >> (8 * c)) & 255)));
    return m;
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int best_ab = 256, best_ba = 256;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
          best_ab = std::min(best_ab, diff(a.pixels[y * w + x], b.pixels[ny * w + nx]));
          best_ba = std::min(best_ba, diff(b.pixels[y * w + x], a.pixels[ny * w + nx]));
        }
      if (std::max(best_ab, best_ba) > 4) map.pixels[y * w + x] = 0xFF0000;
    }
  zf_test::write_png(file.string(), map);
}

// The tolerances (see zf_test::frame_tolerance). 32 bits: as the code-built
// frames, with room for one-level rounding of bilinear, modulated maps over
// large floors (a mean of 0.23 is seen). 16 bits: the software device
// quantises every pass of a multi-pass material into the 16-bit target and
// dithers it, the GL device draws all passes in 32 bits and quantises once, so
// single pixels are up to three steps (24 levels) apart wherever maps are
// blended; their 4 x 4 means (the dither's period) must agree as 32-bit frames do.
constexpr zf_test::frame_tolerance SHOW_32{2e-4, 2e-3, 0.5};
constexpr zf_test::frame_tolerance SHOW_16_MEANS{1e-3, 2e-3, 1.5};
constexpr int DITHER_PERIOD = 4;

// The picture's means over blocks of n x n pixels (sizes divisible by n).
zf_test::rgb_picture block_means(const zf_test::rgb_picture& p, int n) {
  zf_test::rgb_picture out{p.width / n, p.height / n, {}};
  out.pixels.resize(size_t(out.width) * out.height);
  for (int by = 0; by < out.height; ++by)
    for (int bx = 0; bx < out.width; ++bx) {
      uint32_t sum[3] = {0, 0, 0};
      for (int y = by * n; y < by * n + n; ++y)
        for (int x = bx * n; x < bx * n + n; ++x)
          for (int c = 0; c < 3; ++c)
            sum[c] += (p.pixels[size_t(y) * p.width + x] >> (8 * c)) & 255;
      uint32_t mean = 0;
      for (int c = 0; c < 3; ++c) mean |= (sum[c] + n * n / 2) / (n * n) << (8 * c);
      out.pixels[size_t(by) * out.width + bx] = mean;
    }
  return out;
}

// A window takes the desktop's 32 bits whatever the mode says: 16-bit frames
// are drawn full screen.
struct show_mode {
  const char* mode;
  const char* window;
  bool sixteen;
};

class ShowOnBothDevices : public ::testing::TestWithParam<show_mode> {
 protected:
  void SetUp() override {
    if (!std::getenv("ZF_ZFDEMO") || !std::getenv("ZF_SHOW_DIR"))
      GTEST_SKIP() << "ZF_ZFDEMO and ZF_SHOW_DIR name the program and the show";
    if (!zf_test::real_device::has_device(1)) GTEST_SKIP() << "no GL device";
  }
};

TEST_P(ShowOnBothDevices, GoldenTimesAgree) {
  const show_mode& m = GetParam();
  const fs::path dir = fs::path(ZF_BINARY_DIR) / "tests/raster_gl/show_devices" / m.mode;
  fs::create_directories(dir);
  for (const show_time& t : TIMES) {
    const zf_test::rgb_picture ours = capture(t, m.mode, m.window, 0, dir);
    const zf_test::rgb_picture theirs = capture(t, m.mode, m.window, 1, dir);
    if (ours.pixels.empty() || theirs.pixels.empty()) continue;
    ASSERT_EQ(ours.width, theirs.width);
    ASSERT_EQ(ours.height, theirs.height);
    write_difference_map(ours, theirs, dir / (std::string(t.name) + "_difference.png"));
    if (m.sixteen) {
      const zf_test::difference d =
          zf_test::compare(ours.pixels, theirs.pixels, ours.width, ours.height, false);
      std::printf("%-24s pixels: %s\n", t.name, zf_test::describe(d).c_str());
      const std::string what = std::string(t.name) + " (4x4 means)";
      zf_test::expect_close(block_means(ours, DITHER_PERIOD), block_means(theirs, DITHER_PERIOD),
                            SHOW_16_MEANS, what.c_str());
    } else {
      zf_test::expect_close(ours, theirs, SHOW_32, t.name);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, ShowOnBothDevices,
                         ::testing::Values(show_mode{"320x240x32", "--windowed", false},
                                           show_mode{"320x240x16", "--fullscreen", true}),
                         [](const auto& info) {
                           std::string n = info.param.mode;
                           for (char& c : n)
                             if (c == 'x') c = '_';
                           return "mode_" + n;
                         });

}  // namespace
