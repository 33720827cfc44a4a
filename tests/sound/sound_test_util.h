// Test material for the sound tests: MP3 tones made on the spot, temporary folders, and the
// measurements that tell a tone from silence.
#pragma once

#include <lame/lame.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace sound_test {

// Half the tone's default 44100 Hz, so streams opened at the default rate are resampled when mixed
// at this rate.
constexpr int kMixRate = 22050;

// A folder of its own per test, removed afterwards.
class temp_dir {
 public:
  temp_dir() {
    // The process id and a counter that is never reset give each temp_dir its own folder;
    // remove_all first clears anything left under that name.
    static int counter = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("zf_sound_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~temp_dir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

struct tone_spec {
  int rate = 44100;
  int channels = 2;
  double seconds = 1.0;
  double left_hz = 440.0;
  double right_hz = 660.0;  // ignored for mono files
  double amplitude = 0.5;   // of full scale
};

inline std::vector<unsigned char> encode_tone(const tone_spec& t) {
  lame_global_flags* gf = lame_init();
  if (gf == nullptr) throw std::runtime_error("lame_init failed");
  lame_set_in_samplerate(gf, t.rate);
  lame_set_out_samplerate(gf, t.rate);
  lame_set_num_channels(gf, t.channels);
  lame_set_mode(gf, t.channels == 1 ? MONO : STEREO);
  // 128 kbit/s for rates of 32000 Hz and above, 64 below.
  lame_set_brate(gf, t.rate >= 32000 ? 128 : 64);
  lame_set_quality(gf, 5);
  lame_set_bWriteVbrTag(gf, 1);  // the tag frame lets the decoder drop encoder delay and padding
  if (lame_init_params(gf) < 0) throw std::runtime_error("lame_init_params failed");

  // Rounded frame count, for example 0.5 s at 44100 Hz gives 22050.
  const int frames = static_cast<int>(std::lround(t.seconds * t.rate));
  std::vector<short> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    const double time = static_cast<double>(i) / t.rate;
    // Peaks are amplitude × 32767, so the default 0.5 gives about ±16384.
    left[i] = static_cast<short>(
        std::lround(32767.0 * t.amplitude * std::sin(2 * std::numbers::pi * t.left_hz * time)));
    right[i] = static_cast<short>(
        std::lround(32767.0 * t.amplitude * std::sin(2 * std::numbers::pi * t.right_hz * time)));
  }
  // The buffer has room beyond the encoded data so the flush can write its tail right after the
  // first `used` bytes.
  std::vector<unsigned char> mp3(static_cast<size_t>(1.25 * frames + 7200 + 8192));
  int used = lame_encode_buffer(gf, left.data(), t.channels == 1 ? left.data() : right.data(),
                                frames, mp3.data(), static_cast<int>(mp3.size()));
  if (used < 0) throw std::runtime_error("lame_encode_buffer failed");
  const int tail = lame_encode_flush(gf, mp3.data() + used, static_cast<int>(mp3.size()) - used);
  if (tail < 0) throw std::runtime_error("lame_encode_flush failed");
  mp3.resize(static_cast<size_t>(used + tail));
  unsigned char tag[8192];
  const size_t tag_size = lame_get_lametag_frame(gf, tag, sizeof tag);
  if (tag_size > 0 && tag_size <= sizeof tag && tag_size <= mp3.size())
    std::copy(tag, tag + tag_size, mp3.begin());
  lame_close(gf);
  return mp3;
}

inline void write_file(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Reads what the file holds now (at most `limit` bytes), even while another thread appends.
inline std::vector<unsigned char> read_file(const std::string& path, size_t limit = 64 << 20) {
  std::error_code ec;
  // The size comes first, and then at most `limit` bytes are read.
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return {};
  std::vector<unsigned char> bytes(std::min<size_t>(size, limit));
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // gcount keeps only the bytes actually read, so a file that shrank after the size was taken
  // gives a shorter vector rather than zero padding.
  bytes.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return bytes;
}

inline std::string write_tone(const temp_dir& dir, const std::string& name, const tone_spec& t) {
  const std::string path = dir.file(name);
  write_file(path, encode_tone(t));
  return path;
}

// The frames of stereo 16-bit audio louder than `threshold` from the first to the last.
struct span {
  size_t first = 0;
  size_t count = 0;
};
inline std::optional<span> loud_span(const std::vector<int16_t>& stereo, int threshold = 300) {
  const size_t frames = stereo.size() / 2;
  // first stays at frames until a loud frame is seen, which also marks the empty case.
  size_t first = frames, last = 0;
  for (size_t i = 0; i < frames; ++i) {
    if (std::abs(stereo[2 * i]) > threshold || std::abs(stereo[2 * i + 1]) > threshold) {
      if (first == frames) first = i;
      last = i;
    }
  }
  if (first == frames) return std::nullopt;
  // The count runs from the first loud frame to the last one inclusive, quiet frames between them
  // included: loud frames 10 and 20 give {10, 11}.
  return span{first, last - first + 1};
}

struct side_stats {
  double rms = 0;
  double hz = 0;  // from the spacing of rising zero crossings
};
// side 0 = left, 1 = right; measures frames [first, first + count).
inline side_stats measure(const std::vector<int16_t>& stereo, size_t first, size_t count, int side,
                          int rate = kMixRate) {
  side_stats s;
  double sum = 0;
  long first_cross = -1, last_cross = -1, crossings = 0;
  for (size_t i = first; i < first + count; ++i) {
    const double v = stereo[2 * i + side];
    sum += v * v;
    // A rising crossing is a negative sample followed by one at or above zero on the same side.
    if (i > first && stereo[2 * (i - 1) + side] < 0 && v >= 0) {
      if (first_cross < 0) first_cross = static_cast<long>(i);
      last_cross = static_cast<long>(i);
      ++crossings;
    }
  }
  // Zero frames give an rms of 0 instead of a division by zero.
  s.rms = count ? std::sqrt(sum / count) : 0;
  if (crossings > 1)
    s.hz = (crossings - 1) * static_cast<double>(rate) / (last_cross - first_cross);
  return s;
}

// Sets an environment variable for one scope.
class env_override {
 public:
  env_override(const char* name, const std::string& value) : name_(name) {
    // The earlier value is kept so the destructor can put it back, or unset the variable if there
    // was none.
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~env_override() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name has to outlive the object; string literals do.
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace sound_test
