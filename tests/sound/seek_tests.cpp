// Moving and holding a stream: the samples after a seek are the file's samples at that point,
// positions count the file's own samples, and the real system keeps a held or moved stream on
// its channel (SDL's disk driver stands in for the sound card).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/sound/mixer.h"
#include "sound_test_util.h"

using namespace sound_test;

namespace {

constexpr int kRate = 44100;  // mixing at the file's own rate copies its samples one to one

// The int32 accumulator starts at zero and is cut to twice the frame count that mix_into returns,
// so an ended stream gives an empty vector and values above 16 bits are not clipped.
std::vector<int32_t> mix(sound_stream& s, int frames, int rate = kRate) {
  std::vector<int32_t> acc(2 * static_cast<size_t>(frames), 0);
  acc.resize(2 * static_cast<size_t>(s.mix_into(acc.data(), frames, rate)));
  return acc;
}

class Seek : public ::testing::Test {
 protected:
  temp_dir dir_;
  std::string path_;
  std::vector<int32_t> whole_;  // the file decoded straight through
  void SetUp() override {
    tone_spec t;
    t.rate = kRate;
    t.seconds = 3.0;
    path_ = write_tone(dir_, "tone.mp3", t);
    auto s = sound_stream::open(path_.c_str());
    ASSERT_TRUE(s);
    // Asking for four seconds of a three-second file reads it to the end; the near check allows
    // two frames for the decoder trimming its start and end.
    whole_ = mix(*s, 4 * kRate);
    ASSERT_NEAR(whole_.size() / 2.0, 3.0 * kRate, 2.0);
  }
};

}  // namespace

TEST_F(Seek, SamplesAfterASeekAreTheFilesSamplesThere) {
  // The targets are in milliseconds and out of order; 2999 ms leaves only about 44 frames, and
  // 1000 / kRate ms is exactly one frame.
  const double positions[] = {1500.0, 0.0, 2999.0, 10.0, 1000.0 / kRate};
  auto s = sound_stream::open(path_.c_str());
  ASSERT_TRUE(s);
  // Reading first means the seeks start from the middle of the stream rather than from a fresh
  // decoder.
  mix(*s, 12345);  // somewhere on the way
  for (const double ms : positions) {
    SCOPED_TRACE(ms);
    ASSERT_TRUE(s->seek(ms));
    // The target frame is ms × rate / 1000 rounded, for example 1500 ms gives 66150, and
    // position_ms must report that frame converted back.
    const size_t frame = static_cast<size_t>(std::llround(ms * kRate / 1000.0));
    EXPECT_NEAR(s->position_ms(), frame * 1000.0 / kRate, 1e-9);
    const std::vector<int32_t> got = mix(*s, 2000);
    // Near the end fewer than 2000 frames remain, so only the samples both vectors have are
    // compared.
    const size_t n = std::min<size_t>(got.size(), whole_.size() - 2 * frame);
    ASSERT_GT(n, 0u);
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(got[i], whole_[2 * frame + i]) << "sample " << i;
  }
}

TEST_F(Seek, PositionCountsTheFilesTimeAtAnyMixRate) {
  for (const int rate : {kRate, 22050, 48000}) {
    SCOPED_TRACE(rate);
    auto s = sound_stream::open(path_.c_str());
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->seek(1000.0));
    mix(*s, rate / 2, rate);  // half a second of output
    // Position stays in file time while output is resampled: rate / 2 output frames is half a
    // second, so 1000 + 500 ms, within one output frame.
    EXPECT_NEAR(s->position_ms(), 1500.0, 1000.0 / rate);
  }
}

TEST_F(Seek, PastTheEndEndsTheStreamAndBeforeTheStartIsTheStart) {
  auto s = sound_stream::open(path_.c_str());
  ASSERT_TRUE(s);
  // The seek itself succeeds; the stream is then marked ended, while a negative target clamps to 0
  // and clears that mark.
  ASSERT_TRUE(s->seek(60000.0));
  EXPECT_TRUE(s->ended());
  EXPECT_TRUE(mix(*s, 100).empty());
  ASSERT_TRUE(s->seek(-250.0));
  EXPECT_FALSE(s->ended());
  EXPECT_EQ(s->position_ms(), 0.0);
  const std::vector<int32_t> got = mix(*s, 100);
  ASSERT_EQ(got.size(), 200u);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), whole_.begin()));
}

TEST_F(Seek, HeldStreamGivesSilenceAndKeepsItsPlace) {
  auto s = sound_stream::open(path_.c_str());
  ASSERT_TRUE(s);
  channel_mixer mixer(2, kRate);
  ASSERT_EQ(mixer.play(-1, s.get()), 0);
  std::vector<int16_t> out(2 * 4410);
  mixer.render(out.data(), 4410);
  const double before = s->position_ms();
  // While paused is set the render gives silence, the position stays put and the channel stays
  // taken.
  s->paused = true;
  mixer.render(out.data(), 4410);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t v) { return v == 0; }));
  EXPECT_EQ(s->position_ms(), before);
  EXPECT_EQ(mixer.channel_of(s.get()), 0);
  s->paused = false;
  mixer.render(out.data(), 4410);
  EXPECT_NEAR(s->position_ms(), before + 100.0, 1e-6);
  // Before the pause 4410 frames had played, so output frame 10 of this render is file frame 4410
  // + 10, clamped to 16 bits as the mixer's output is.
  EXPECT_EQ(out[2 * 10], std::clamp(whole_[2 * (4410 + 10)], -32768, 32767));
}

// ---------------------------------------------------------------- through the real system

namespace {

class SystemSeek : public ::testing::Test {
 protected:
  temp_dir dir_;
  // Real time: one 2048-frame buffer per 93 ms.
  env_override driver_{"SDL_AUDIODRIVER", "disk"};
  // Members are built in declaration order, so dir_ exists before its file name is used here.
  env_override file_{"SDL_DISKAUDIOFILE", dir_.file("out.raw")};
  env_override delay_{"SDL_DISKAUDIODELAY", "93"};
  // init runs again in each start(), so the system returned by sound() is closed after every test.
  void TearDown() override { sound().close(); }

  sound_stream* start(double seconds) {
    tone_spec t;
    t.seconds = seconds;
    const std::string path = write_tone(dir_, "fby.mp3", t);
    sound_system& s = sound();
    s.set_buffer_size(500);
    if (!s.init(kMixRate, 8, 0)) return nullptr;
    sound_stream* stream = s.stream_open_mpeg(path.c_str(), 0x4000);
    if (stream && s.stream_play(-1, stream) < 0) return nullptr;
    return stream;
  }
};

}  // namespace

TEST_F(SystemSeek, MovedAndHeldStreamsReportWhereTheyAre) {
  sound_stream* stream = start(20.0);
  ASSERT_NE(stream, nullptr);
  sound_system& s = sound();

  // Pausing before the move lets the reported position be checked with no playback taking it
  // further; 300 ms spans about three 93 ms buffers.
  ASSERT_TRUE(s.stream_set_paused(stream, true));
  ASSERT_TRUE(s.stream_set_position(stream, 12000.0));
  EXPECT_NEAR(s.stream_get_position(stream), 12000.0, 0.05);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_NEAR(s.stream_get_position(stream), 12000.0, 0.05) << "a held stream moved on";

  ASSERT_TRUE(s.stream_set_paused(stream, false));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const double now = s.stream_get_position(stream);
  EXPECT_GT(now, 12100.0);
  // Half a second of play must move the stream on by more than 100 ms, with slack up to 1.5 s for
  // buffering.
  EXPECT_LT(now, 13500.0);

  ASSERT_TRUE(s.stream_set_position(stream, 3000.0));
  const double back = s.stream_get_position(stream);
  EXPECT_GE(back, 3000.0);
  // The position read back may already include a buffer or two mixed after the move.
  EXPECT_LT(back, 3000.0 + 200.0);  // at most a buffer or two taken since

  int dummy = 0;
  // An address that was never opened as a stream, so the system has to reject it: false from the
  // setters and -1 from the getter.
  auto* unknown = reinterpret_cast<sound_stream*>(&dummy);
  EXPECT_FALSE(s.stream_set_position(unknown, 0.0));
  EXPECT_FALSE(s.stream_set_paused(nullptr, true));
  EXPECT_EQ(s.stream_get_position(unknown), -1.0);
}

TEST_F(SystemSeek, AStreamThatPlayedOutPlaysAgainFromWhereItIsMoved) {
  sound_stream* stream = start(0.3);
  ASSERT_NE(stream, nullptr);
  sound_system& s = sound();
  // Until it has played out (the bound only keeps a broken build from hanging).
  for (int i = 0; i < 100 && s.stream_get_position(stream) < 299.0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Waiting past the end lets the stream finish playing before it is moved.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_GE(s.stream_get_position(stream), 299.0);

  ASSERT_TRUE(s.stream_set_position(stream, 100.0));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  const double now = s.stream_get_position(stream);
  // Moved back to 100 ms, the finished stream has to play again, so its position rises within 150
  // ms.
  EXPECT_GT(now, 100.0) << "the moved stream does not play";
}
