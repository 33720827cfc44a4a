// The real sound system through SDL: its life cycle, and what reaches the output (SDL's "disk"
// driver writes the mixed audio to a file).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/sound/sound.h"
#include "sound_test_util.h"

using namespace sound_test;

namespace {

constexpr int kChannels = 8;

// The calls the program makes before it opens a stream.
bool set_up(sound_system& s) {
  s.set_output(2);
  s.set_buffer_size(500);
  s.set_driver(0);
  s.set_mixer(0);
  return s.init(kMixRate, kChannels, 0);
}

class SoundSystemTest : public ::testing::Test {
 protected:
  void TearDown() override { sound().close(); }
  // No sound hardware is needed: SDL's silent driver unless a test picks another.
  env_override driver_{"SDL_AUDIODRIVER", "dummy"};
  temp_dir dir_;
};

TEST_F(SoundSystemTest, CloseIsSafeWithoutInitAndTwice) {
  sound_system& s = sound();
  s.close();
  s.close();
  ASSERT_TRUE(set_up(s));
  EXPECT_TRUE(s.init(kMixRate, kChannels, 0)) << "a second init keeps the open output";
  s.close();
  s.close();
  EXPECT_TRUE(set_up(s)) << "the system can be opened again after close";
}

TEST_F(SoundSystemTest, InitFailsWhenNoOutputCanBeOpenedAndWorksOnceOneCan) {
  sound_system& s = sound();
  {
    env_override driver("SDL_AUDIODRIVER", "zf_no_such_driver");
    EXPECT_FALSE(set_up(s));
    EXPECT_FALSE(s.init(kMixRate, kChannels, 0));
  }
  EXPECT_TRUE(s.init(kMixRate, kChannels, 0));
}

struct bad_init {
  int rate;
  int channels;
};

TEST_F(SoundSystemTest, InitRejectsImpossibleParameters) {
  const bad_init cases[] = {{0, 8}, {-22050, 8}, {22050, 0}, {22050, -1}, {10000000, 8}};
  for (const bad_init& c : cases) {
    EXPECT_FALSE(sound().init(c.rate, c.channels, 0)) << c.rate << " Hz, " << c.channels;
  }
}

TEST_F(SoundSystemTest, OpenGivesNullForMissingAndGarbageFiles) {
  sound_system& s = sound();
  ASSERT_TRUE(set_up(s));
  const std::string garbage = dir_.file("fby.mp3");
  write_file(garbage, std::vector<unsigned char>(5000, 'x'));
  EXPECT_EQ(s.stream_open_mpeg(dir_.file("missing.mp3").c_str(), 0x4000), nullptr);
  EXPECT_EQ(s.stream_open_mpeg(garbage.c_str(), 0x4000), nullptr);
}

TEST_F(SoundSystemTest, PlayNeedsAnOutputAndAKnownStream) {
  sound_system& s = sound();
  const std::string path = write_tone(dir_, "t.mp3", tone_spec{});
  sound_stream* stream = s.stream_open_mpeg(path.c_str(), 0x4000);
  ASSERT_NE(stream, nullptr) << "opening does not need the output";
  EXPECT_EQ(s.stream_play(-1, stream), -1) << "no output yet";

  ASSERT_TRUE(set_up(s));
  EXPECT_EQ(s.stream_play(-1, nullptr), -1);
  int not_a_stream = 0;
  EXPECT_EQ(s.stream_play(-1, reinterpret_cast<sound_stream*>(&not_a_stream)), -1);
  const int channel = s.stream_play(-1, stream);
  EXPECT_GE(channel, 0);
  EXPECT_LT(channel, kChannels);

  s.stream_close(stream);
  EXPECT_EQ(s.stream_play(-1, stream), -1) << "a closed stream is unknown";
  s.stream_close(stream);  // twice, null and foreign handles are ignored
  s.stream_close(nullptr);
  s.stream_close(reinterpret_cast<sound_stream*>(&not_a_stream));
}

TEST_F(SoundSystemTest, CloseFreesStreamsStillPlaying) {
  sound_system& s = sound();
  ASSERT_TRUE(set_up(s));
  const std::string path = write_tone(dir_, "t.mp3", tone_spec{});
  for (int i = 0; i < kChannels; ++i) {
    sound_stream* stream = s.stream_open_mpeg(path.c_str(), 0x4000);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(s.stream_play(-1, stream), i);
  }
  s.close();
  // Everything starts over: all channels are free again.
  ASSERT_TRUE(set_up(s));
  sound_stream* stream = s.stream_open_mpeg(path.c_str(), 0x4000);
  EXPECT_EQ(s.stream_play(-1, stream), 0);
}

// The disk driver: the mixed output lands in a file, as fast as `delay_ms` per buffer allows.
class disk_output {
 public:
  disk_output(const temp_dir& dir, const char* delay_ms)
      : path_(dir.file("out.raw")),
        driver_("SDL_AUDIODRIVER", "disk"),
        file_("SDL_DISKAUDIOFILE", path_),
        delay_("SDL_DISKAUDIODELAY", delay_ms) {}
  std::vector<int16_t> samples() const {
    const std::vector<unsigned char> bytes = read_file(path_);
    std::vector<int16_t> out(bytes.size() / 2);
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
  }

 private:
  std::string path_;
  env_override driver_, file_, delay_;
};

TEST_F(SoundSystemTest, OutputIsTheStreamPlayedOnceThenSilence) {
  const double seconds = 2.0;
  tone_spec t;
  t.seconds = seconds;
  const std::string path = write_tone(dir_, "fby.mp3", t);

  disk_output out(dir_, "10");  // about ten times real time
  sound_system& s = sound();
  ASSERT_TRUE(set_up(s));
  sound_stream* stream = s.stream_open_mpeg(path.c_str(), 0x4000);
  ASSERT_NE(stream, nullptr);
  ASSERT_GE(s.stream_play(-1, stream), 0);

  // Wait until the tone and a second of silence after it have been written. The bounds (on
  // the audio written and on the polls) only keep a broken build from filling the disk or
  // hanging.
  std::vector<int16_t> pcm;
  const size_t enough = static_cast<size_t>((seconds + 10) * kMixRate);
  for (int polls = 0; polls < 20000 && pcm.size() / 2 < enough; ++polls) {
    pcm = out.samples();
    const auto loud = loud_span(pcm);
    if (loud && pcm.size() / 2 > loud->first + loud->count + kMixRate) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  s.stream_close(stream);
  s.close();
  pcm = out.samples();

  const auto loud = loud_span(pcm);
  ASSERT_TRUE(loud.has_value()) << "only silence was written";
  EXPECT_NEAR(loud->count, seconds * kMixRate, kMixRate * 0.02);
  const size_t first = loud->first + loud->count / 10, count = loud->count * 8 / 10;
  const double expected_rms = 32767.0 * t.amplitude / std::sqrt(2.0);
  const side_stats left = measure(pcm, first, count, 0);
  const side_stats right = measure(pcm, first, count, 1);
  EXPECT_NEAR(left.hz, t.left_hz, t.left_hz * 0.01);
  EXPECT_NEAR(right.hz, t.right_hz, t.right_hz * 0.01);
  EXPECT_NEAR(left.rms, expected_rms, expected_rms * 0.08);
  EXPECT_NEAR(right.rms, expected_rms, expected_rms * 0.08);

  // Exact silence before the stream starts and after it ends (the tone's last quiet samples
  // aside): it plays once and does not loop.
  const size_t margin = 20;
  const size_t after = 2 * (loud->first + loud->count + margin);
  ASSERT_GT(pcm.size(), after + kMixRate);
  for (size_t i = after; i < pcm.size(); ++i) ASSERT_EQ(pcm[i], 0) << "frame " << i / 2;
  const size_t before = loud->first > margin ? 2 * (loud->first - margin) : 0;
  for (size_t i = 0; i < before; ++i) ASSERT_EQ(pcm[i], 0) << "frame " << i / 2;
}

TEST_F(SoundSystemTest, PlayReturnsWithoutWaitingForTheMusic) {
  // A real-time output: had play waited for the stream, all of it would be in the file.
  const double seconds = 5.0;
  tone_spec t;
  t.seconds = seconds;
  const std::string path = write_tone(dir_, "fby.mp3", t);
  disk_output out(dir_, std::to_string(2048 * 1000 / kMixRate).c_str());
  sound_system& s = sound();
  ASSERT_TRUE(set_up(s));
  sound_stream* stream = s.stream_open_mpeg(path.c_str(), 0x4000);
  ASSERT_NE(stream, nullptr);
  ASSERT_GE(s.stream_play(-1, stream), 0);
  const size_t written = out.samples().size() / 2;
  s.close();
  EXPECT_LT(written, seconds * kMixRate);
}

struct counting_system final : sound_system {
  void set_output(int) override {}
  void set_buffer_size(int) override {}
  void set_driver(int) override {}
  void set_mixer(int) override {}
  bool init(int, int, unsigned) override { return ++inits > 1; }
  sound_stream* stream_open_mpeg(const char*, unsigned) override { return nullptr; }
  int stream_play(int, sound_stream*) override { return -1; }
  void stream_close(sound_stream*) override {}
  void close() override {}
  int inits = 0;
};

TEST(SoundAccessor, ReplacementStandsInUntilRemoved) {
  sound_system& real = sound();
  counting_system fake;
  EXPECT_EQ(set_sound_system(&fake), &real);
  EXPECT_EQ(&sound(), &fake);
  EXPECT_FALSE(sound().init(kMixRate, kChannels, 0));
  EXPECT_TRUE(sound().init(kMixRate, kChannels, 0));
  EXPECT_EQ(fake.inits, 2);
  EXPECT_EQ(set_sound_system(nullptr), &fake);
  EXPECT_EQ(&sound(), &real);
  EXPECT_EQ(set_sound_system(nullptr), &real);
}

}  // namespace
