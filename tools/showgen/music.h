// The show's soundtrack: an original piece synthesised here and encoded to MP3 with libmp3lame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace showgen {

constexpr int kMusicRate = 44100;
constexpr double kShowSeconds = 232.0;

struct music_section {
  double start, end;  // seconds
  const char* name;
};

// The sections change exactly where the show changes scene.
const std::vector<music_section>& music_sections();

// Interleaved stereo samples (left, right) of the whole piece, peak below -1 dBFS.
std::vector<float> render_music();
// MP3 bytes of the given stereo samples (CBR with an Info tag, no ID3 tags).
std::vector<uint8_t> encode_mp3(const std::vector<float>& stereo, int rate);
bool write_music(const std::string& path);

}  // namespace showgen
