// Decoding and resampling of one stream, driven directly (no output device).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/sound/mixer.h"
#include "sound_test_util.h"

using namespace sound_test;

namespace {

// Reads a stream to its end at the mix rate (at most `max_seconds`).
std::vector<int16_t> decode_all(sound_stream& s, double max_seconds = 20.0) {
  // Pulls up to 1000 stereo frames per call into a 32-bit accumulator, then narrows each sample to
  // 16 bits with a plain cast and no clamping.
  std::vector<int16_t> out;
  std::vector<int32_t> acc(2 * 1000);
  // cap counts frames, while out holds two interleaved samples per frame, hence the division by 2
  // in the loop test. The check runs before each block, so up to 999 frames past cap may still be
  // appended.
  const size_t cap = static_cast<size_t>(max_seconds * kMixRate);
  while (out.size() / 2 < cap) {
    // mix_into adds into the buffer rather than overwriting it (see MixIntoAddsToWhatIsThere), so
    // the accumulator must be cleared before every call.
    std::fill(acc.begin(), acc.end(), 0);
    const int got = s.mix_into(acc.data(), 1000, kMixRate);
    for (int i = 0; i < 2 * got; ++i) out.push_back(static_cast<int16_t>(acc[i]));
    // A short block means the stream has run out. A stream whose length is an exact multiple of
    // 1000 frames ends on one extra call that returns 0.
    if (got < 1000) break;
  }
  return out;
}

// name becomes the test's suffix through the lambda passed to INSTANTIATE_TEST_SUITE_P.
struct tone_case {
  const char* name;
  int rate;
  int channels;
};

class StreamTone : public ::testing::TestWithParam<tone_case> {};

TEST_P(StreamTone, DecodesToTheToneAtTheMixRate) {
  const tone_case& c = GetParam();
  temp_dir dir;
  tone_spec t;
  t.rate = c.rate;
  t.channels = c.channels;
  t.seconds = 1.0;
  const std::string path = write_tone(dir, "tone.mp3", t);

  std::unique_ptr<sound_stream> s = sound_stream::open(path.c_str());
  ASSERT_NE(s, nullptr);
  // The stream reports the file's own rate and channel count, not the mix rate it is asked to
  // produce.
  EXPECT_EQ(s->source_rate(), c.rate);
  EXPECT_EQ(s->source_channels(), c.channels);

  const std::vector<int16_t> pcm = decode_all(*s);
  EXPECT_TRUE(s->ended());
  // One second of source gives one second at the mix rate, whatever the file's rate.
  EXPECT_NEAR(pcm.size() / 2.0, kMixRate, kMixRate * 0.01);

  // Measure away from the edges, where the encoder's ramp-in lives.
  const size_t first = pcm.size() / 2 / 10, count = pcm.size() / 2 * 8 / 10;
  // A sine of peak 32767 x amplitude has an RMS of peak / sqrt(2). For example, amplitude 0.5
  // gives about 16383.5 / 1.414 = 11585.
  const double expected_rms = 32767.0 * t.amplitude / std::sqrt(2.0);
  const side_stats left = measure(pcm, first, count, 0);
  const side_stats right = measure(pcm, first, count, 1);
  EXPECT_NEAR(left.hz, t.left_hz, t.left_hz * 0.01);
  EXPECT_NEAR(left.rms, expected_rms, expected_rms * 0.08);
  // Only stereo files carry a separate right tone. A mono file must come out with both samples of
  // every frame equal.
  if (c.channels == 2) {
    EXPECT_NEAR(right.hz, t.right_hz, t.right_hz * 0.01);
    EXPECT_NEAR(right.rms, expected_rms, expected_rms * 0.08);
  } else {
    // ASSERT stops at the first mismatching frame, so a broken build reports one frame instead of
    // thousands.
    for (size_t i = 0; i < pcm.size(); i += 2) ASSERT_EQ(pcm[i], pcm[i + 1]) << "frame " << i / 2;
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, StreamTone,
                         ::testing::Values(tone_case{"stereo_44100_down", 44100, 2},
                                           tone_case{"stereo_48000_down", 48000, 2},
                                           tone_case{"stereo_32000_down", 32000, 2},
                                           tone_case{"mono_22050_same", 22050, 1},
                                           tone_case{"stereo_16000_up", 16000, 2},
                                           tone_case{"mono_11025_up", 11025, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Stream, EndedStreamGivesNothingMoreAndRewindReplaysIt) {
  temp_dir dir;
  tone_spec t;
  t.seconds = 0.5;
  std::unique_ptr<sound_stream> s = sound_stream::open(write_tone(dir, "t.mp3", t).c_str());
  ASSERT_NE(s, nullptr);
  const std::vector<int16_t> first = decode_all(*s);
  ASSERT_TRUE(s->ended());

  // After the end, a call must return 0 frames and leave the prefilled zeros untouched.
  std::vector<int32_t> acc(2 * 64, 0);
  EXPECT_EQ(s->mix_into(acc.data(), 64, kMixRate), 0);
  EXPECT_TRUE(std::all_of(acc.begin(), acc.end(), [](int32_t v) { return v == 0; }));

  // Rewinding must replay the stream sample for sample, identical to the first pass.
  ASSERT_TRUE(s->rewind());
  EXPECT_FALSE(s->ended());
  EXPECT_EQ(decode_all(*s), first);
}

TEST(Stream, MixIntoAddsToWhatIsThere) {
  temp_dir dir;
  const std::string path = write_tone(dir, "t.mp3", tone_spec{});
  auto a = sound_stream::open(path.c_str());
  auto b = sound_stream::open(path.c_str());
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Both streams decode the same file, so their samples match. Starting one buffer at 1000
  // therefore shows that mix_into sums into the buffer. The default tone must be at least 4000
  // frames long for both ASSERT_EQs to hold.
  std::vector<int32_t> plain(2 * 4000, 0), offset(2 * 4000, 1000);
  ASSERT_EQ(a->mix_into(plain.data(), 4000, kMixRate), 4000);
  ASSERT_EQ(b->mix_into(offset.data(), 4000, kMixRate), 4000);
  for (size_t i = 0; i < plain.size(); ++i) ASSERT_EQ(offset[i], plain[i] + 1000) << i;
}

// Files that are not MP3 at all must not open.
struct bad_file {
  const char* name;
  std::vector<unsigned char> bytes;
};

// Concatenates `repeat` copies of the text without any terminator.
std::vector<unsigned char> text_bytes(const char* text, size_t repeat) {
  std::vector<unsigned char> out;
  for (size_t r = 0; r < repeat; ++r) out.insert(out.end(), text, text + std::strlen(text));
  return out;
}

std::vector<unsigned char> noise_without_sync(size_t n) {
  std::vector<unsigned char> out(n);
  // A fixed seed makes the noise the same on every run. Taking bits from above bit 16 avoids the
  // LCG's short-period low bits.
  unsigned x = 12345;
  for (auto& b : out) {
    x = x * 1103515245u + 12345u;
    b = static_cast<unsigned char>((x >> 16) & 0x7F);  // never 0xFF: no frame sync anywhere
  }
  return out;
}

std::vector<unsigned char> id3_header_only() {
  // An ID3v2 tag that claims 1 MB and then the file ends.
  return {'I', 'D', '3', 4, 0, 0, 0x00, 0x40, 0x00, 0x00};
}

class StreamRejects : public ::testing::TestWithParam<bad_file> {};

// Writes the case's bytes under an .mp3 name, so only the content can make open fail.
TEST_P(StreamRejects, FileThatIsNoMp3) {
  temp_dir dir;
  const std::string path = dir.file("bad.mp3");
  write_file(path, GetParam().bytes);
  EXPECT_EQ(sound_stream::open(path.c_str()), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Garbage, StreamRejects,
                         ::testing::Values(bad_file{"empty", {}},
                                           bad_file{"text", text_bytes("not music at all\n", 500)},
                                           bad_file{"noise", noise_without_sync(64 * 1024)},
                                           bad_file{"id3_tag_only", id3_header_only()},
                                           bad_file{"lone_frame_header", {0xFF, 0xFB, 0x90, 0x64}}),
                         [](const auto& info) { return std::string(info.param.name); });

// dir.file("") names the directory itself, so the second call tries to open a directory.
TEST(Stream, MissingFileDirectoryAndNullPathDoNotOpen) {
  temp_dir dir;
  EXPECT_EQ(sound_stream::open(dir.file("no_such_file.mp3").c_str()), nullptr);
  EXPECT_EQ(sound_stream::open(dir.file("").c_str()), nullptr);
  EXPECT_EQ(sound_stream::open(nullptr), nullptr);
}

// Real MP3s, cut or damaged: opening may fail, but decoding never crashes, always ends and
// is silent from then on.
struct damage {
  const char* name;
  void (*apply)(std::vector<unsigned char>&);
  // For example, 0.0 lets "first_1000_bytes" fail to open without failing the test.
  double min_seconds;  // at least this much must still decode (0: may not open at all)
  double max_seconds;
};

// Each entry damages the bytes of a freshly encoded 2-second tone, and its bounds apply to the
// seconds decoded. Cutting at three quarters plus 7 bytes lands off a frame boundary, which should
// leave about 1.5 seconds.
const damage kDamages[] = {
    {"first_1000_bytes", [](auto& b) { b.resize(1000); }, 0.0, 0.2},
    {"cut_in_half", [](auto& b) { b.resize(b.size() / 2); }, 0.8, 1.2},
    {"cut_mid_frame", [](auto& b) { b.resize(b.size() * 3 / 4 + 7); }, 1.3, 1.7},
    {"garbage_in_the_middle",
     [](auto& b) {
       auto noise = noise_without_sync(4096);
       // Overwrites 4096 bytes starting at the midpoint, which assumes the encoded file is longer
       // than size / 2 + 4096.
       std::copy(noise.begin(), noise.end(), b.begin() + static_cast<long>(b.size() / 2));
     },
     0.8, 2.05},
    {"zeros_in_the_middle",
     [](auto& b) { std::fill_n(b.begin() + static_cast<long>(b.size() / 3), 8000, 0); }, 0.5, 2.05},
    {"sync_bytes_in_the_middle",
     [](auto& b) { std::fill_n(b.begin() + static_cast<long>(b.size() / 3), 3000, 0xFF); }, 0.5,
     2.05},
};

class StreamDamaged : public ::testing::TestWithParam<damage> {};

TEST_P(StreamDamaged, DecodesWhatItCanThenEnds) {
  const damage& d = GetParam();
  temp_dir dir;
  tone_spec t;
  t.seconds = 2.0;
  std::vector<unsigned char> bytes = encode_tone(t);
  d.apply(bytes);
  const std::string path = dir.file("damaged.mp3");
  write_file(path, bytes);

  std::unique_ptr<sound_stream> s = sound_stream::open(path.c_str());
  if (s == nullptr) {
    // A failed open is acceptable only for a case whose minimum is 0.
    EXPECT_EQ(d.min_seconds, 0.0) << "a file with this much intact audio should open";
    return;
  }
  // The 10-second cap keeps a decoder that never ends from looping forever. ended() below then
  // reports it.
  const std::vector<int16_t> pcm = decode_all(*s, 10.0);
  ASSERT_TRUE(s->ended()) << "decoding did not end";
  const double seconds = pcm.size() / 2.0 / kMixRate;
  EXPECT_GE(seconds, d.min_seconds);
  EXPECT_LE(seconds, d.max_seconds);

  // Once ended, the stream must add nothing, even after damage.
  std::vector<int32_t> acc(2 * 256, 0);
  EXPECT_EQ(s->mix_into(acc.data(), 256, kMixRate), 0);
  EXPECT_TRUE(std::all_of(acc.begin(), acc.end(), [](int32_t v) { return v == 0; }));
}

INSTANTIATE_TEST_SUITE_P(Files, StreamDamaged, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
