// The parts of the real sound system that need no output device: the decoding stream and the
// channel mixer. The output thread drives them; tests drive them directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/sound/sound.h"

struct mpg123_handle_struct;

// An MP3 file being decoded, read out as stereo frames at any mix rate.
// Not thread-safe: one thread at a time (the sound system holds its output's lock).
struct sound_stream {
  // Null when the file cannot be opened or its first frame does not decode.
  static std::unique_ptr<sound_stream> open(const char* path);

  ~sound_stream();
  sound_stream(const sound_stream&) = delete;
  sound_stream& operator=(const sound_stream&) = delete;

  // Adds up to `frames` stereo frames (left, right interleaved) at `mix_rate` to `acc`.
  // Returns how many were added; fewer than asked means the stream has ended.
  int mix_into(int32_t* acc, int frames, int mix_rate);

  bool ended() const { return !have_a_; }
  // Back to the first frame. False when the file cannot be re-read.
  bool rewind();
  // To `milliseconds` from the start (clamped at 0); past the end the stream has ended. False
  // when the file cannot be re-read.
  bool seek(double milliseconds);
  // Milliseconds from the start to the next frame mix_into gives.
  double position_ms() const;

  bool paused = false;  // held by the output: the mixer skips it and it keeps its place

  long source_rate() const { return rate_; }
  int source_channels() const { return channels_; }

 private:
  sound_stream() = default;
  bool prime(int64_t first_frame);
  bool refill();
  bool next_frame(float out[2]);

  mpg123_handle_struct* mh_ = nullptr;
  std::vector<int16_t> block_;  // decoded samples of the source, interleaved
  size_t block_len_ = 0;        // samples in block_
  size_t block_pos_ = 0;        // next sample to read
  bool source_done_ = false;    // the decoder has nothing more to give
  long rate_ = 0;
  int channels_ = 0;

  // Linear interpolation between source frames a (at the current position) and b (next).
  float a_[2] = {0, 0};
  float b_[2] = {0, 0};
  bool have_a_ = false;
  bool have_b_ = false;
  double frac_ = 0.0;    // position between a and b, 0 <= frac < 1
  int64_t frame_a_ = 0;  // index of source frame a from the file's start
};

// Fixed set of channels, each playing one stream or nothing, summed into 16-bit stereo.
class channel_mixer {
 public:
  channel_mixer(int channels, int mix_rate);

  // See sound_system::stream_play.
  int play(int channel, sound_stream* stream);
  // Takes `stream` off its channel, if it is on one.
  void stop(const sound_stream* stream);
  // The channel `stream` plays on, or -1.
  int channel_of(const sound_stream* stream) const;
  int channel_count() const { return static_cast<int>(slots_.size()); }

  // Writes `frames` stereo frames; silence where nothing plays, sums clipped to 16 bits.
  // Streams that end are taken off their channels.
  void render(int16_t* out, int frames);

 private:
  static constexpr int kChunk = 1024;  // frames mixed per pass; no allocation while rendering
  std::vector<sound_stream*> slots_;
  int mix_rate_;
  std::vector<int32_t> acc_;
};
