// Channel allocation and mixing, driven directly (no output device).
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/sound/mixer.h"
#include "sound_test_util.h"

using namespace sound_test;

namespace {

std::vector<int16_t> render(channel_mixer& m, int frames, int16_t fill = 0x5555) {
  std::vector<int16_t> out(2 * static_cast<size_t>(frames), fill);
  m.render(out.data(), frames);
  return out;
}

bool all_zero(const std::vector<int16_t>& v) {
  return std::all_of(v.begin(), v.end(), [](int16_t s) { return s == 0; });
}

class MixerTest : public ::testing::Test {
 protected:
  std::unique_ptr<sound_stream> open_tone(double seconds, double amplitude = 0.5) {
    tone_spec t;
    t.seconds = seconds;
    t.amplitude = amplitude;
    const std::string name = "tone_" + std::to_string(seconds) + "_" + std::to_string(amplitude);
    const std::string path = dir_.file(name + ".mp3");
    if (!std::filesystem::exists(path)) write_file(path, encode_tone(t));
    return sound_stream::open(path.c_str());
  }
  temp_dir dir_;
};

TEST_F(MixerTest, NothingPlayingRendersSilence) {
  channel_mixer m(8, kMixRate);
  // More than one internal pass, to cover the chunking.
  EXPECT_TRUE(all_zero(render(m, 3000)));
}

// Steps of play calls on a three-channel mixer with four streams.
struct play_step {
  int channel;   // requested
  int stream;    // index, -1 = null
  int expected;  // channel returned
};

TEST_F(MixerTest, ChannelAllocation) {
  channel_mixer m(3, kMixRate);
  std::vector<std::unique_ptr<sound_stream>> s;
  for (int i = 0; i < 4; ++i) {
    s.push_back(open_tone(2.0));
    ASSERT_NE(s.back(), nullptr);
  }
  const play_step steps[] = {
      {-1, 0, 0},    // first free
      {-1, 1, 1},    // next free
      {-1, 0, 0},    // already playing: stays where it is
      {2, 0, 0},     // ... even when another channel is asked for
      {-1, -1, -1},  // null stream
      {3, 2, -1},    // no such channel
      {-2, 2, -1},   // no such channel
      {-1, 2, 2},    // last free
      {-1, 3, -1},   // all taken
      {1, 3, 1},     // an explicit channel replaces what plays there
  };
  for (const play_step& step : steps) {
    sound_stream* stream = step.stream < 0 ? nullptr : s[static_cast<size_t>(step.stream)].get();
    EXPECT_EQ(m.play(step.channel, stream), step.expected)
        << "play(" << step.channel << ", stream " << step.stream << ")";
  }
  EXPECT_EQ(m.channel_of(s[0].get()), 0);
  EXPECT_EQ(m.channel_of(s[1].get()), -1);
  EXPECT_EQ(m.channel_of(s[2].get()), 2);
  EXPECT_EQ(m.channel_of(s[3].get()), 1);

  m.stop(s[2].get());
  EXPECT_EQ(m.channel_of(s[2].get()), -1);
  EXPECT_EQ(m.play(-1, s[1].get()), 2);
}

TEST_F(MixerTest, StreamPlaysOnceThenItsChannelIsSilentAndFree) {
  channel_mixer m(1, kMixRate);
  auto s = open_tone(0.5);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(m.play(-1, s.get()), 0);

  const std::vector<int16_t> out = render(m, kMixRate);  // twice the stream's length
  const auto loud = loud_span(out);
  ASSERT_TRUE(loud.has_value());
  EXPECT_NEAR(loud->count, kMixRate / 2.0, kMixRate * 0.02);
  const size_t end = 2 * (kMixRate / 2 + kMixRate / 50);
  EXPECT_TRUE(all_zero(std::vector<int16_t>(out.begin() + static_cast<long>(end), out.end())));
  EXPECT_EQ(m.channel_of(s.get()), -1);
  EXPECT_TRUE(all_zero(render(m, 2000)));

  // Played again, it starts over.
  ASSERT_EQ(m.play(-1, s.get()), 0);
  const std::vector<int16_t> again = render(m, kMixRate);
  EXPECT_EQ(again, out);
}

TEST_F(MixerTest, ChannelsAddUpAndClipInsteadOfWrapping) {
  // Two loud streams: their sum goes past 16 bits.
  auto a = open_tone(1.0, 0.7);
  auto b = open_tone(1.0, 0.7);
  auto solo = open_tone(1.0, 0.7);
  ASSERT_TRUE(a && b && solo);

  channel_mixer both(2, kMixRate);
  ASSERT_EQ(both.play(-1, a.get()), 0);
  ASSERT_EQ(both.play(-1, b.get()), 1);
  channel_mixer one(2, kMixRate);
  ASSERT_EQ(one.play(1, solo.get()), 1);

  const std::vector<int16_t> mixed = render(both, 8000);
  const std::vector<int16_t> single = render(one, 8000);
  int clipped = 0;
  for (size_t i = 0; i < mixed.size(); ++i) {
    const int sum = 2 * single[i];
    if (sum > 32767 || sum < -32768) ++clipped;
    ASSERT_EQ(mixed[i], std::clamp(sum, -32768, 32767)) << "sample " << i;
  }
  EXPECT_GT(clipped, 100);
}

TEST_F(MixerTest, StoppedStreamFallsSilentAtOnce) {
  channel_mixer m(2, kMixRate);
  auto s = open_tone(2.0);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(m.play(-1, s.get()), 0);
  EXPECT_TRUE(loud_span(render(m, 4000)).has_value());
  m.stop(s.get());
  EXPECT_TRUE(all_zero(render(m, 4000)));
}

}  // namespace
