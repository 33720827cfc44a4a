// Looks into recorded video files with FFmpeg's own command-line tools (ffprobe, ffmpeg), so
// that what the tests check is not read back by our own code.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace zf_test {

// Single quotes for the shell.
inline std::string shell_quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// Standard output of a command; `ok` is false when it exits with a non-zero status.
inline std::string command_output(const std::string& command, bool* ok = nullptr) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) {
    if (ok) *ok = false;
    return out;
  }
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  const int status = pclose(p);
  if (ok) *ok = status == 0;
  return out;
}

// One value of one stream ("v:0", "a:0") as ffprobe reports it; empty when there is none.
inline std::string probe_stream(const std::string& file, const std::string& stream,
                                const std::string& entry, bool count_frames = false) {
  std::string out = command_output(
      "ffprobe -v error " + std::string(count_frames ? "-count_frames " : "") + "-select_streams " +
      stream + " -show_entries stream=" + entry + " -of default=noprint_wrappers=1:nokey=1 " +
      shell_quoted(file) + " 2>/dev/null");
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Frames of the first video stream, counted by decoding; -1 when there is no video.
inline int probe_video_frames(const std::string& file) {
  const std::string n = probe_stream(file, "v:0", "nb_read_frames", true);
  return n.empty() ? -1 : std::atoi(n.c_str());
}

// The first sound track decoded by ffmpeg: interleaved 16-bit stereo at its own rate.
inline std::vector<int16_t> decode_audio(const std::string& file) {
  const std::string raw = command_output("ffmpeg -v error -i " + shell_quoted(file) +
                                         " -map 0:a:0 -f s16le -ac 2 -acodec pcm_s16le - "
                                         "2>/dev/null");
  std::vector<int16_t> samples(raw.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<int16_t>(static_cast<uint8_t>(raw[2 * i]) |
                                      (static_cast<uint8_t>(raw[2 * i + 1]) << 8));
  return samples;
}

// Frame `index` (from 0) of the first video stream, decoded by ffmpeg to 8-bit RGB:
// 0x00RRGGBB words, top row first. Empty when the file has no such frame.
inline std::vector<uint32_t> decode_frame(const std::string& file, int index, int width,
                                          int height) {
  const std::string raw =
      command_output("ffmpeg -v error -i " + shell_quoted(file) + " -map 0:v:0 -vf " +
                     shell_quoted("select=eq(n\\," + std::to_string(index) + ")") +
                     " -frames:v 1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
  const size_t count = static_cast<size_t>(width) * height;
  std::vector<uint32_t> out;
  if (raw.size() != 3 * count) return out;
  out.resize(count);
  for (size_t i = 0; i < count; ++i)
    out[i] = uint32_t{static_cast<uint8_t>(raw[3 * i])} << 16 |
             uint32_t{static_cast<uint8_t>(raw[3 * i + 1])} << 8 |
             static_cast<uint8_t>(raw[3 * i + 2]);
  return out;
}

// The mean luma (0..255) of every decoded frame of the first video stream.
inline std::vector<double> frame_brightness(const std::string& file, int width, int height) {
  const std::string raw = command_output("ffmpeg -v error -i " + shell_quoted(file) +
                                         " -map 0:v:0 -f rawvideo -pix_fmt gray - 2>/dev/null");
  const size_t size = static_cast<size_t>(width) * height;
  std::vector<double> out;
  for (size_t at = 0; size > 0 && at + size <= raw.size(); at += size) {
    double sum = 0.0;
    for (size_t i = 0; i < size; ++i) sum += static_cast<uint8_t>(raw[at + i]);
    out.push_back(sum / size);
  }
  return out;
}

// The index of the first stereo frame where either side passes `level`; -1 when none does.
inline long first_loud_frame(const std::vector<int16_t>& samples, int level) {
  for (size_t i = 0; i < samples.size(); ++i)
    if (samples[i] > level || samples[i] < -level) return static_cast<long>(i / 2);
  return -1;
}

}  // namespace zf_test
