// Recording frames of the show's own loop (clock, dispatch, presentation) into video files,
// checked with FFmpeg's tools: frame counts, sound length, the picture against the frame
// capture, and picture and sound cut at the same point.
#include "app/record.h"

#include <gtest/gtest.h>
#include <lame/lame.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/shell.h"
#include "app/timeline.h"
#include "core/effect.h"
#include "platform/dx/display.h"
#include "platform/video/video_writer.h"
#include "render/capture.h"
#include "render/device.h"
#include "support/ffmpeg_tools.h"
#include "support/golden.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 320, kHeight = 240;
constexpr double kFps = 30.0;
constexpr int kRate = 44100;

// A picture that changes every frame and everywhere, dark (every channel below 128) until
// show time `white_from`, plain white from then on.
struct pattern_effect : effect {
  double white_from = 1e9;    // seconds
  std::vector<double> times;  // show time of every frame drawn, seconds
  void do_frame(double pos) override {
    const double t = pos * show_clock.length;
    times.push_back(t);
    const int step = static_cast<int>(std::lround(t * 1000.0));
    IDirectDrawSurface7* target = device_state.back_buffer;
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    if (target->Lock(nullptr, &d, DDLOCK_WAIT, nullptr) != DD_OK) return;
    for (int y = 0; y < kHeight; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(d.lpSurface) +
                                              static_cast<ptrdiff_t>(y) * d.lPitch);
      for (int x = 0; x < kWidth; ++x) {
        const uint32_t r = (x * 3 + step / 7) & 0x7F, g = (y * 2 + x / 5) & 0x7F,
                       b = ((x ^ y) + step / 3) & 0x7F;
        row[x] = t >= white_from - 1e-6 ? 0xFFFFFFu : r << 16 | g << 8 | b;
      }
    }
    target->Unlock(nullptr);
  }
};

// A stereo MP3 at 44.1 kHz: silence, then a 440 Hz tone from `onset` seconds on.
void write_mp3(const std::string& path, double seconds, double onset) {
  const int n = static_cast<int>(seconds * kRate);
  std::vector<short> left(n), right(n);
  for (int i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    left[i] = right[i] =
        t < onset ? 0 : static_cast<short>(12000 * std::sin(2 * M_PI * 440.0 * (t - onset)));
  }
  lame_t lame = lame_init();
  lame_set_in_samplerate(lame, kRate);
  lame_set_num_channels(lame, 2);
  lame_set_brate(lame, 128);
  ASSERT_GE(lame_init_params(lame), 0);
  std::vector<unsigned char> out(n * 5 / 4 + 14400);
  const int a = lame_encode_buffer(lame, left.data(), right.data(), n, out.data(),
                                   static_cast<int>(out.size()));
  ASSERT_GE(a, 0);
  const int b = lame_encode_flush(lame, out.data() + a, static_cast<int>(out.size()) - a);
  ASSERT_GE(b, 0);
  // The first frame was left for the encoder's info tag; filled in, it tells the decoder the
  // encoder's delay and padding, and the sound starts exactly where it did.
  unsigned char tag[2880];
  const size_t tag_size = lame_get_lametag_frame(lame, tag, sizeof tag);
  lame_close(lame);
  ASSERT_GT(tag_size, 0u);
  std::memcpy(out.data(), tag, tag_size);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<char*>(out.data()), a + b);
}

class Recording : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("zf_record_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    open_device();
    dispatch_list = {{&pattern_}};
  }
  void TearDown() override {
    set_present_hook(nullptr, nullptr);
    dispatch_list.clear();
    release_device();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // The program's own device on an off-screen window, at 320x240x32.
  void open_device() {
    device_info* list = nullptr;
    ASSERT_GT(enumerate_devices(&list), 0);
    int m = find_mode(list, 0, 640, 480, 32);
    ASSERT_GE(m, 0);
    chosen_device = list[0];
    chosen_device.mode = list[0].modes[m];
    chosen_device.mode.dwWidth = kWidth;
    chosen_device.mode.dwHeight = kHeight;
    chosen_device.fullscreen = 0;
    chosen_device.device_guid_ptr = &chosen_device.device_guid;
    if (chosen_device.driver_guid_ptr) chosen_device.driver_guid_ptr = &chosen_device.driver_guid;
    // One window for every test, as in the program, of a class of its own: the show's window
    // ends the program when it is destroyed.
    if (!main_window) {
      register_class(window_class{def_window_proc, nullptr, nullptr, "ZFrecordTest"});
      main_window =
          create_window(0, "ZFrecordTest", "record test", WS_POPUP, 0, 0, kWidth, kHeight);
    }
    ASSERT_NE(main_window, nullptr);
    ASSERT_NE(create_device(main_window, &chosen_device), nullptr);
  }

  // The show's clock at the fixed step, from `start` seconds.
  static void start_clock(double start) {
    show_clock = show_clock_record{};
    show_clock.fixed_step_ms = 1000.0 / kFps;
    show_clock.offset_ms = start * 1000.0;
    show_clock.set_length(SHOW_LENGTH);
    show_clock.start();
  }

  record_request request(const std::string& name, int frames, double start) const {
    record_request r;
    r.path = file(name);
    r.fps = kFps;
    r.frames = frames;
    r.start_seconds = start;
    r.quiet = true;
    r.width = kWidth;
    r.height = kHeight;
    r.bits = 32;
    return r;
  }

  std::string file(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
  pattern_effect pattern_;
};

}  // namespace

TEST_F(Recording, ThreeSecondsHoldNinetyFramesTheirSoundAndTheCapturedPictures) {
  const std::string mp3 = file("fby.mp3");
  write_mp3(mp3, 5.0, 0.0);

  // The frames as --capture writes them.
  const std::string frames_dir = file("frames");
  ASSERT_TRUE(capture_frames(frames_dir, 6));
  start_clock(0.0);
  for (int i = 0; i < 46; ++i) run_frame();
  set_present_hook(nullptr, nullptr);
  zf_test::rgb_picture captured;
  std::string error;
  ASSERT_TRUE(zf_test::read_png(frames_dir + "/frame_000045.png", captured, error)) << error;

  struct Case {
    const char* name;
    const char* codec;
    bool lossless;
  };
  std::vector<Case> cases = {{"lossless.mkv", "ffv1", true}};
  if (video_encoder_available("libx264")) cases.push_back({"default.mp4", "", false});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    record_request r = request(c.name, 90, 0.0);
    r.codec = c.codec;
    start_clock(0.0);
    ASSERT_EQ(record_frames(r, {nullptr, run_frame, mp3}), 0);

    EXPECT_EQ(zf_test::probe_video_frames(r.path), 90);
    const std::vector<int16_t> sound = zf_test::decode_audio(r.path);
    EXPECT_NEAR(sound.size() / 2.0 / kRate, 3.0, 1.0 / kFps);

    const std::vector<uint32_t> decoded = zf_test::decode_frame(r.path, 45, kWidth, kHeight);
    ASSERT_EQ(decoded.size(), captured.pixels.size());
    if (c.lossless) {
      EXPECT_EQ(decoded, captured.pixels);
    } else {
      // 4:2:0 H.264 blurs the colours of a busy picture pixel by pixel; on average it stays
      // close, where a wrong frame or wrong colours would be far off.
      double total = 0.0;
      for (size_t i = 0; i < decoded.size(); ++i)
        for (int shift : {0, 8, 16})
          total += std::abs(static_cast<int>((decoded[i] >> shift) & 0xFF) -
                            static_cast<int>((captured.pixels[i] >> shift) & 0xFF));
      EXPECT_LT(total / (3.0 * decoded.size()), 4.0);
    }
  }
}

TEST_F(Recording, StartAndLengthCutPictureAndSoundAtTheSamePoint) {
  // At show time 2.0 s the picture turns white and the tone starts.
  const std::string mp3 = file("fby.mp3");
  write_mp3(mp3, 4.0, 2.0);
  pattern_.white_from = 2.0;
  for (const char* name : {"cut.mkv", "cut.mp4"}) {
    SCOPED_TRACE(name);
    record_request r = request(name, 30, 1.5);  // --start 1.5 --seconds 1
    start_clock(1.5);
    pattern_.times.clear();
    ASSERT_EQ(record_frames(r, {nullptr, run_frame, mp3}), 0);
    // Frame n is drawn at 1.5 s + n / 30 s, the first one included.
    ASSERT_EQ(pattern_.times.size(), 30u);
    EXPECT_NEAR(pattern_.times.front(), 1.5, 1e-9);
    EXPECT_NEAR(pattern_.times.back(), 1.5 + 29 / kFps, 1e-9);

    const std::vector<double> light = zf_test::frame_brightness(r.path, kWidth, kHeight);
    ASSERT_EQ(light.size(), 30u);
    int first_white = -1;
    for (size_t i = 0; i < light.size() && first_white < 0; ++i)
      if (light[i] > 200) first_white = static_cast<int>(i);
    EXPECT_EQ(first_white, 15);

    const std::vector<int16_t> sound = zf_test::decode_audio(r.path);
    EXPECT_NEAR(sound.size() / 2.0 / kRate, 1.0, 1.0 / kFps);
    const long onset = zf_test::first_loud_frame(sound, 2000);
    ASSERT_GE(onset, 0);
    EXPECT_NEAR(onset * kFps / kRate, first_white, 1.0);
  }
}

TEST_F(Recording, FailuresEndWithStatusOneAndNoFile) {
  struct Case {
    const char* path;
    const char* codec;
    bool presents;  // does the source present its frames
  };
  const Case cases[] = {
      {"missing-folder/out.mkv", "", true},
      {"out.mkv", "no-such-codec", true},
      {"out.mkv", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + std::string(" ") + c.codec);
    record_request r = request(c.path, 10, 0.0);
    r.codec = c.codec;
    bool loaded = false;
    frame_source source;
    source.load = [&loaded] { loaded = true; };
    source.next_frame = c.presents ? run_frame : [] {};
    start_clock(0.0);
    EXPECT_EQ(record_frames(r, source), 1);
    // A bad name or codec is found before the (long) loading.
    EXPECT_EQ(loaded, !c.presents);
    EXPECT_TRUE(fs::is_empty(dir_));
  }
}

TEST(RecordingProgress, FramesSpeedAndTimeLeft) {
  EXPECT_EQ(progress_text(45, 90, 30.0, 1.0), "45/90 frames, 1.50x real time, 0:01 left");
  EXPECT_EQ(progress_text(0, 90, 30.0, 0.0), "0/90 frames, 0.00x real time, -:-- left");
  EXPECT_EQ(progress_text(30, 6990, 30.0, 10.0), "30/6990 frames, 0.10x real time, 38:40 left");
  EXPECT_EQ(progress_text(1, 108000, 60.0, 1.0), "1/108000 frames, 0.02x real time, 29:59:59 left");
}
