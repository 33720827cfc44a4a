/*
 * Decodes MP3 files to 16-bit samples with mpg123 and mixes several of them into one stereo
 * stream. A sound_stream owns a decoder, a block of interleaved samples and two neighbouring
 * frames a_ and b_; next_frame takes frames from the block and refills it, and mix_into resamples
 * by interpolating between a_ and b_ while frac_ advances by file rate over mix rate.
 * channel_mixer keeps a fixed set of slots holding raw stream pointers, sums every unpaused stream
 * into a 32-bit buffer kChunk frames at a time, clamps to 16 bits and clears a slot once its
 * stream ends.
 */
#include "platform/sound/mixer.h"

#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "core/file_names.h"

namespace {

void init_decoder_library() {
  static std::once_flag once;
  // call_once runs mpg123_init a single time even when streams are opened from several threads.
  std::call_once(once, [] { mpg123_init(); });
}

// Signed 16-bit mono or stereo is the one layout next_frame reads.
bool usable_format(long rate, int channels, int encoding) {
  return rate > 0 && (channels == 1 || channels == 2) && encoding == MPG123_ENC_SIGNED_16;
}

}  // namespace

// Any failure returns null; the unique_ptr then destroys the half-built stream, whose destructor
// releases a decoder handle if one was made.
std::unique_ptr<sound_stream> sound_stream::open(const char* path) {
  if (path == nullptr) return nullptr;
  init_decoder_library();

  std::unique_ptr<sound_stream> s(new sound_stream);
  int err = MPG123_OK;
  s->mh_ = mpg123_new(nullptr, &err);
  if (s->mh_ == nullptr) return nullptr;
  mpg123_param(s->mh_, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  // One sample format for every file, so the mixer reads one layout.
  mpg123_format_none(s->mh_);
  if (mpg123_format2(s->mh_, 0, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16) != MPG123_OK)
    return nullptr;
  // The show's file names may differ in case from the files on disk.
  if (mpg123_open(s->mh_, find_file_name(path).c_str()) != MPG123_OK) return nullptr;

  int encoding = 0;
  if (mpg123_getformat(s->mh_, &s->rate_, &s->channels_, &encoding) != MPG123_OK ||
      !usable_format(s->rate_, s->channels_, encoding))
    return nullptr;

  // The block is sized in int16 samples: the decoder's suggested output size or 4608, whichever is
  // larger.
  s->block_.resize(std::max<size_t>(mpg123_outblock(s->mh_) / sizeof(int16_t), 4608));
  // Decoding the first frame here is what tells a real MP3 from a file that merely opens.
  if (!s->prime(0)) return nullptr;
  return s;
}

sound_stream::~sound_stream() {
  if (mh_ != nullptr) {
    mpg123_close(mh_);
    mpg123_delete(mh_);
  }
}

bool sound_stream::refill() {
  block_len_ = block_pos_ = 0;
  // A decoder that keeps answering "ok" without data is treated as finished.
  for (int tries = 0; tries < 64 && !source_done_; ++tries) {
    size_t bytes = 0;
    const int rc = mpg123_read(mh_, block_.data(), block_.size() * sizeof(int16_t), &bytes);
    if (rc == MPG123_NEW_FORMAT) {
      int encoding = 0;
      if (mpg123_getformat(mh_, &rate_, &channels_, &encoding) != MPG123_OK ||
          !usable_format(rate_, channels_, encoding))
        source_done_ = true;
      continue;
    }
    // The end of the file and any decoding error end the stream after what was decoded.
    if (rc != MPG123_OK) source_done_ = true;
    // A stereo block is cut to whole frames: 7 samples become 6.
    size_t samples = std::min(bytes / sizeof(int16_t), block_.size());
    samples -= samples % static_cast<size_t>(channels_);
    if (samples > 0) {
      block_len_ = samples;
      return true;
    }
  }
  source_done_ = true;
  return false;
}

bool sound_stream::next_frame(float out[2]) {
  // Refills once less than one whole frame remains; mono frames are copied to both sides.
  if (block_pos_ + static_cast<size_t>(channels_) > block_len_ && !refill()) return false;
  out[0] = block_[block_pos_];
  out[1] = channels_ == 2 ? block_[block_pos_ + 1] : out[0];
  block_pos_ += static_cast<size_t>(channels_);
  return true;
}

// Loads the first two frames; a missing second frame becomes zeros, and only a stream with no
// frame at all fails.
bool sound_stream::prime(int64_t first_frame) {
  have_a_ = next_frame(a_);
  have_b_ = have_a_ && next_frame(b_);
  if (!have_b_) b_[0] = b_[1] = 0.0f;
  frac_ = 0.0;
  frame_a_ = first_frame;
  return have_a_;
}

bool sound_stream::rewind() { return seek(0.0); }

bool sound_stream::seek(double milliseconds) {
  block_len_ = block_pos_ = 0;
  source_done_ = false;
  const double wanted = std::isfinite(milliseconds) ? std::max(milliseconds, 0.0) : 0.0;
  // Milliseconds to a frame index: 1500 ms at 44100 Hz gives 66150.
  const auto target =
      static_cast<off_t>(std::llround(wanted * static_cast<double>(rate_) / 1000.0));
  const off_t length = mpg123_length(mh_);
  // A negative length means unknown, and the end check is skipped.
  if (length >= 0 && target >= length) {
    // Past the end: nothing more to play, and the position stays where it was asked to be.
    source_done_ = true;
    have_a_ = have_b_ = false;
    frac_ = 0.0;
    frame_a_ = target;
    return true;
  }
  const off_t reached = mpg123_seek(mh_, target, SEEK_SET);
  if (reached < 0) {
    source_done_ = true;
    have_a_ = have_b_ = false;
    return false;
  }
  // The decoder may land elsewhere than asked; the position follows where it landed.
  return prime(reached);
}

double sound_stream::position_ms() const {
  if (rate_ <= 0) return 0.0;
  return (static_cast<double>(frame_a_) + frac_) * 1000.0 / static_cast<double>(rate_);
}

int sound_stream::mix_into(int32_t* acc, int frames, int mix_rate) {
  if (mix_rate <= 0) return 0;
  // A change of the file's rate part-way takes effect from the next call.
  const double step = static_cast<double>(rate_) / mix_rate;
  int n = 0;
  while (n < frames && have_a_) {
    const float f = static_cast<float>(frac_);
    // Adds to acc rather than storing, so the caller must zero it first.
    acc[2 * n] += static_cast<int32_t>(std::lrint(a_[0] + (b_[0] - a_[0]) * f));
    acc[2 * n + 1] += static_cast<int32_t>(std::lrint(a_[1] + (b_[1] - a_[1]) * f));
    ++n;
    frac_ += step;
    // Looping here lets a step above 1 skip several source frames in one output frame.
    while (frac_ >= 1.0 && have_a_) {
      frac_ -= 1.0;
      a_[0] = b_[0];
      a_[1] = b_[1];
      have_a_ = have_b_;
      ++frame_a_;
      if (have_b_) {
        have_b_ = next_frame(b_);
        // Past the last frame the tail fades to silence.
        if (!have_b_) b_[0] = b_[1] = 0.0f;
      }
    }
  }
  // Fewer than frames means the stream ended during this call.
  return n;
}

// A negative channel count gives no slots; acc holds one stereo chunk.
channel_mixer::channel_mixer(int channels, int mix_rate)
    : slots_(static_cast<size_t>(std::max(channels, 0)), nullptr),
      mix_rate_(mix_rate),
      acc_(2 * kChunk, 0) {}

int channel_mixer::channel_of(const sound_stream* stream) const {
  if (stream == nullptr) return -1;
  for (size_t i = 0; i < slots_.size(); ++i)
    if (slots_[i] == stream) return static_cast<int>(i);
  return -1;
}

int channel_mixer::play(int channel, sound_stream* stream) {
  if (stream == nullptr) return -1;
  const int current = channel_of(stream);
  // A stream already playing keeps its channel rather than taking a second slot.
  if (current >= 0) return current;
  if (channel == -1) {
    auto free_slot = std::find(slots_.begin(), slots_.end(), nullptr);
    if (free_slot == slots_.end()) return -1;
    channel = static_cast<int>(free_slot - slots_.begin());
  } else if (channel < 0 || channel >= channel_count()) {
    return -1;
  }
  // An ended stream is rewound first; if that fails it is not placed.
  if (stream->ended() && !stream->rewind()) return -1;
  slots_[static_cast<size_t>(channel)] = stream;
  return channel;
}

void channel_mixer::stop(const sound_stream* stream) {
  const int channel = channel_of(stream);
  if (channel >= 0) slots_[static_cast<size_t>(channel)] = nullptr;
}

void channel_mixer::render(int16_t* out, int frames) {
  while (frames > 0) {
    const int n = std::min(frames, kChunk);
    std::fill_n(acc_.begin(), 2 * n, 0);
    for (sound_stream*& slot : slots_) {
      if (slot == nullptr || slot->paused) continue;
      slot->mix_into(acc_.data(), n, mix_rate_);
      // Clearing the slot only forgets the pointer; the stream itself is left to its owner.
      if (slot->ended()) slot = nullptr;
    }
    for (int i = 0; i < 2 * n; ++i)
      out[i] = static_cast<int16_t>(std::clamp(acc_[i], -32768, 32767));
    out += 2 * n;
    frames -= n;
  }
}
