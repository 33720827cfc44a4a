// The video writer against FFmpeg's own tools: frame counts, sound length, lossless pictures,
// colours of the lossy path, refusals, and no file under the final name after a failure.
#include "platform/video/video_writer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/ffmpeg_tools.h"

namespace fs = std::filesystem;

namespace {

// Fixture giving each test its own empty temporary folder, named by process id and test name so
// that parallel runs and separate tests never share files; the folder is cleared before the test
// and removed after it.
class VideoWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("zf_video_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears anything left under the same name, so that listing() starts out empty.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string file(const std::string& name) const { return (dir_ / name).string(); }
  // Whatever the folder holds, by name.
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    return names;
  }

  fs::path dir_;
};

// Busy, sharp-edged pictures: every pixel differs from its neighbours and between frames.
std::vector<uint32_t> busy_picture(int w, int h, int frame) {
  // Each channel wraps at 256 through & 0xFF. For example, x = 1, y = 0, frame 2 gives r = (7 +
  // 26) = 33, g = 2 and b = (1 ^ 0) + 6 = 7.
  std::vector<uint32_t> p(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t r = (x * 7 + frame * 13) & 0xFF, g = (y * 5 + frame) & 0xFF,
                     b = ((x ^ y) + 3 * frame) & 0xFF;
      p[static_cast<size_t>(y) * w + x] = r << 16 | g << 8 | b;
    }
  return p;
}

// Smooth pictures for lossy codecs: two gradients and a level that moves with the frame.
std::vector<uint32_t> smooth_picture(int w, int h, int frame) {
  std::vector<uint32_t> p(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The width and height must each be at least 2, since w - 1 and h - 1 divide. At w = 160, x
      // = 159 gives 255 and x = 80 gives 20400 / 159 = 128.
      const uint32_t r = static_cast<uint32_t>(x * 255 / (w - 1)),
                     g = static_cast<uint32_t>(y * 255 / (h - 1)),
                     b = static_cast<uint32_t>((40 + frame * 6) & 0xFF);
      p[static_cast<size_t>(y) * w + x] = r << 16 | g << 8 | b;
    }
  return p;
}

// Stereo 440 Hz / 660 Hz at 16 bits.
std::vector<int16_t> tone(int rate, int frames, long first) {
  // `first` is the index of the chunk's first sound frame, so chunks written one after another
  // continue the sine without a jump in phase. The amplitude of 10000 stays inside int16_t.
  std::vector<int16_t> s(2 * static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    const double t = static_cast<double>(first + i) / rate;
    s[2 * i] = static_cast<int16_t>(10000 * std::sin(2 * M_PI * 440 * t));
    s[2 * i + 1] = static_cast<int16_t>(10000 * std::sin(2 * M_PI * 660 * t));
  }
  return s;
}

// Writes `frames` frames at `fps` and the tone that goes with them, a frame's share at a time.
void write_clip(video_writer& w, const video_settings& s, int frames,
                std::vector<uint32_t> (*picture)(int, int, int)) {
  std::string error;
  long sound_done = 0;
  for (int f = 0; f < frames; ++f) {
    const std::vector<uint32_t> p = picture(s.width, s.height, f);
    ASSERT_TRUE(w.add_frame(p.data(), s.width * 4, 32, error)) << error;
    if (s.audio_rate > 0) {
      // The end is rounded from the running frame count rather than summed per frame, so rounding
      // never builds up: after N frames exactly round(N * rate / fps) sound frames have been
      // written. At 44100 Hz and 30 fps that is 1470 per frame.
      const long until = std::lround((f + 1) * s.audio_rate / s.fps);
      const std::vector<int16_t> sound =
          tone(s.audio_rate, static_cast<int>(until - sound_done), sound_done);
      ASSERT_TRUE(w.add_audio(sound.data(), static_cast<int>(until - sound_done), error)) << error;
      sound_done = until;
    }
  }
  ASSERT_TRUE(w.finish(error)) << error;
}

}  // namespace

// Every case writes 45 frames at 30 fps and then checks the result with ffprobe and ffmpeg rather
// than with the writer's own code.
TEST_F(VideoWriter, ContainersAndCodecsHoldEveryFrameAndTheWholeSoundTrack) {
  struct Case {
    const char* name;
    const char* codec;
    int audio_rate;
    const char* video_codec;  // as ffprobe names it
    const char* audio_codec;
  };
  // An empty codec name is expected to give h264 when libx264 is present. Without libx264 only the
  // .mkv default case runs, and it expects ffv1.
  const bool h264 = video_encoder_available("libx264");
  std::vector<Case> cases = {
      {"ffv1.mkv", "ffv1", 44100, "ffv1", "flac"},
      {"silent.mkv", "ffv1", 0, "ffv1", ""},
  };
  if (h264) {
    cases.push_back({"default.mkv", "", 48000, "h264", "flac"});
    cases.push_back({"default.mp4", "", 44100, "h264", "aac"});
    cases.push_back({"silent.mp4", "libx264", 0, "h264", ""});
  } else {
    cases.push_back({"default.mkv", "", 44100, "ffv1", "flac"});
  }
  const int frames = 45;
  const double fps = 30.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    video_settings s;
    s.path = file(c.name);
    s.width = 160;
    s.height = 120;
    s.fps = fps;
    s.codec = c.codec;
    s.audio_rate = c.audio_rate;
    std::string error;
    auto w = video_writer::open(s, error);
    ASSERT_TRUE(w) << error;
    write_clip(*w, s, frames, smooth_picture);

    // While writing, the data sits under the name plus ".part"; finish must leave no such file
    // behind.
    EXPECT_FALSE(fs::exists(s.path + ".part"));
    EXPECT_EQ(zf_test::probe_video_frames(s.path), frames);
    EXPECT_EQ(zf_test::probe_stream(s.path, "v:0", "codec_name"), c.video_codec);
    EXPECT_EQ(zf_test::probe_stream(s.path, "v:0", "avg_frame_rate"), "30/1");
    EXPECT_EQ(zf_test::probe_stream(s.path, "a:0", "codec_name"), c.audio_codec);
    if (c.audio_rate > 0) {
      EXPECT_EQ(zf_test::probe_stream(s.path, "a:0", "sample_rate"), std::to_string(c.audio_rate));
      const std::vector<int16_t> sound = zf_test::decode_audio(s.path);
      // For example, 45 * 44100 / 30 = 66150 and 45 * 48000 / 30 = 72000 sound frames.
      const long expected = std::lround(frames * c.audio_rate / fps);
      // Lossless sound comes back sample for sample; AAC within one of its 1024-sample frames.
      const long slack = std::string(c.audio_codec) == "flac" ? 0 : 1024;
      // decode_audio returns interleaved stereo, so half of the size is the number of sound
      // frames.
      EXPECT_NEAR(static_cast<double>(sound.size() / 2), static_cast<double>(expected), slack);
      // And it is the tone: the left side at 440 Hz crosses zero 880 times a second.
      int crossings = 0;
      for (size_t i = 2; i < sound.size(); i += 2)
        if ((sound[i - 2] < 0) != (sound[i] < 0)) ++crossings;
      // 45 frames at 30 fps is 1.5 s, so about 1320 crossings are expected, within 2 percent
      // (about 26).
      EXPECT_NEAR(crossings, 880 * frames / fps, 880 * frames / fps * 0.02);
    }
  }
}

// ffv1 is lossless, so the decoded frames must equal the source pixel for pixel. Frames 0, 7 and
// 11 cover the start, the middle and the last frame.
TEST_F(VideoWriter, LosslessPicturesComeBackExactly) {
  video_settings s;
  s.path = file("exact.mkv");
  s.width = 96;
  s.height = 64;
  s.codec = "ffv1";
  std::string error;
  auto w = video_writer::open(s, error);
  ASSERT_TRUE(w) << error;
  write_clip(*w, s, 12, busy_picture);
  for (int f : {0, 7, 11})
    EXPECT_EQ(zf_test::decode_frame(s.path, f, s.width, s.height),
              busy_picture(s.width, s.height, f))
        << "frame " << f;
}

// The codec is left empty, which the first test expects to give h264 in .mp4.
TEST_F(VideoWriter, LossyPicturesKeepTheirColours) {
  if (!video_encoder_available("libx264")) GTEST_SKIP() << "no H.264 encoder in this build";
  // Below and at HD size: the two colour matrices, each tagged, must decode to the source.
  for (auto [w_, h_] : {std::pair{320, 240}, std::pair{1280, 720}}) {
    SCOPED_TRACE(std::to_string(w_) + "x" + std::to_string(h_));
    video_settings s;
    s.path = file("lossy.mp4");
    s.width = w_;
    s.height = h_;
    std::string error;
    auto w = video_writer::open(s, error);
    ASSERT_TRUE(w) << error;
    write_clip(*w, s, 10, smooth_picture);
    const std::vector<uint32_t> decoded = zf_test::decode_frame(s.path, 5, s.width, s.height);
    const std::vector<uint32_t> source = smooth_picture(s.width, s.height, 5);
    ASSERT_EQ(decoded.size(), source.size());
    double total = 0.0;
    int worst = 0;
    for (size_t i = 0; i < source.size(); ++i)
      for (int shift : {0, 8, 16}) {
        const int d = std::abs(static_cast<int>((source[i] >> shift) & 0xFF) -
                               static_cast<int>((decoded[i] >> shift) & 0xFF));
        total += d;
        worst = std::max(worst, d);
      }
    // The mean absolute channel difference over all pixels must stay under 2, and no single
    // channel may be off by 24 or more.
    EXPECT_LT(total / (3.0 * source.size()), 2.0);
    EXPECT_LT(worst, 24);
  }
}

// The 64 columns split into five bands through x * 5 / 64: x = 0..12 falls in band 0, and x = 13
// gives 65 / 64 = 1.
TEST_F(VideoWriter, SixteenBitPicturesAreWidenedToTheirColours) {
  // Pure red, green, blue, white and black columns in R5G6B5.
  const uint16_t colours[] = {0xF800, 0x07E0, 0x001F, 0xFFFF, 0x0000};
  // Widening by bit replication turns 31 into 31 << 3 | 31 >> 2 = 255, so full 5- or 6-bit
  // channels come back as 255.
  const uint32_t expected[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000};
  const int w = 64, h = 32;
  std::vector<uint16_t> p(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p[static_cast<size_t>(y) * w + x] = colours[x * 5 / w];
  // Announced as 16-bit, and arriving in a recording that expected 32-bit pictures.
  for (int announced : {16, 32}) {
    SCOPED_TRACE(announced);
    video_settings s;
    s.path = file("rgb565_" + std::to_string(announced) + ".mkv");
    s.width = w;
    s.height = h;
    s.bits = announced;
    s.codec = "ffv1";
    std::string error;
    auto writer = video_writer::open(s, error);
    ASSERT_TRUE(writer) << error;
    // The row pitch is w * 2, because each R5G6B5 pixel takes two bytes.
    for (int f = 0; f < 3; ++f) ASSERT_TRUE(writer->add_frame(p.data(), w * 2, 16, error)) << error;
    ASSERT_TRUE(writer->finish(error)) << error;
    const std::vector<uint32_t> decoded = zf_test::decode_frame(s.path, 1, w, h);
    ASSERT_EQ(decoded.size(), p.size());
    // Samples row 10 every 7 columns (0, 7, ..., 63), which lands in every band.
    for (int x = 0; x < w; x += 7)
      EXPECT_EQ(decoded[static_cast<size_t>(10) * w + x], expected[x * 5 / w]) << x;
  }
}

// Each case must be refused by open, with a message containing the expected text, and must leave
// the folder empty. Every case except the last gives crf -1; the last gives 20, which ffv1
// refuses.
TEST_F(VideoWriter, RefusalsSayWhyAndLeaveNothingBehind) {
  struct Case {
    const char* path;  // under the test's folder
    const char* codec;
    int crf;
    const char* message;  // part of the message
  };
  const Case cases[] = {
      {"missing/out.mkv", "ffv1", -1, "cannot create"},
      {"out.unknownext", "", -1, "cannot tell a video format from the extension .unknownext"},
      {"noextension", "", -1, "without extension"},
      {"out.mkv", "no-such-codec", -1, "unknown video codec 'no-such-codec'"},
      {"out.mkv", "flac", -1, "'flac' is not a video codec"},
      {"out.mp4", "ffv1", -1, "a .mp4 file cannot hold ffv1 video"},
      {"out.mkv", "ffv1", 20, "has no quality level (--crf)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + std::string(" ") + c.codec);
    video_settings s;
    s.path = file(c.path);
    s.width = 64;
    s.height = 48;
    s.codec = c.codec;
    s.crf = c.crf;
    s.audio_rate = 44100;
    std::string error;
    EXPECT_FALSE(video_writer::open(s, error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_TRUE(listing().empty());
  }
  // The odd width of 65 is checked only when libx264 is present, since the empty codec then
  // selects it for .mp4.
  if (video_encoder_available("libx264")) {
    video_settings s;
    s.path = file("odd.mp4");
    s.width = 65;
    s.height = 48;
    std::string error;
    EXPECT_FALSE(video_writer::open(s, error));
    EXPECT_NE(error.find("even width and height"), std::string::npos) << error;
    EXPECT_TRUE(listing().empty());
  }
}

// While frames are added, the data exists only under ".part". Destroying the writer without finish
// must remove that file too.
TEST_F(VideoWriter, AnUnfinishedFileIsRemoved) {
  video_settings s;
  s.path = file("abandoned.mkv");
  s.width = 64;
  s.height = 48;
  s.codec = "ffv1";
  std::string error;
  {
    auto w = video_writer::open(s, error);
    ASSERT_TRUE(w) << error;
    const std::vector<uint32_t> p = busy_picture(64, 48, 0);
    ASSERT_TRUE(w->add_frame(p.data(), 64 * 4, 32, error)) << error;
    EXPECT_TRUE(fs::exists(s.path + ".part"));
    EXPECT_FALSE(fs::exists(s.path));
  }
  EXPECT_TRUE(listing().empty());
}

TEST_F(VideoWriter, AFailingWriteReportsAndLeavesNoFileUnderTheFinalName) {
  // A file-size limit makes the writes fail part-way, as a full disk does.
  const std::string path = file("full.mkv");
  // The fork confines the file-size limit and the ignored SIGXFSZ to the child, so the test
  // process itself can still write files.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
    // process.
    std::signal(SIGXFSZ, SIG_IGN);
    // A 256 KiB limit; 60 busy 320 x 240 frames in ffv1 are expected to pass it part-way through.
    rlimit limit{256 * 1024, 256 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    video_settings s;
    s.path = path;
    s.width = 320;
    s.height = 240;
    s.codec = "ffv1";
    s.audio_rate = 44100;
    std::string error;
    auto w = video_writer::open(s, error);
    if (!w) _exit(3);
    bool ok = true;
    for (int f = 0; f < 60 && ok; ++f) {
      const std::vector<uint32_t> p = busy_picture(s.width, s.height, f);
      ok = w->add_frame(p.data(), s.width * 4, 32, error);
    }
    if (ok) ok = w->finish(error);
    // The message must name the final path, not the ".part" one.
    const bool said_why = error.find("cannot write " + path) != std::string::npos;
    // The writer is destroyed explicitly because _exit skips destructors, and its cleanup has to
    // run before the parent looks at the folder.
    w.reset();
    // _exit also keeps the child from running the test framework's exit handlers. Exit status 0
    // means the failure was seen and explained.
    _exit(ok ? 4 : said_why ? 0 : 5);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: not opened, 4: no failure seen, 5: no clear message";
  // After the failure, neither the final file nor the ".part" file may remain.
  EXPECT_TRUE(listing().empty());
}
