// Video file writer for recordings: pictures and a stereo sound track, encoded and muxed.
//
// Pictures come as the display hands them out: `height` rows, top row first, `pitch` bytes
// apart, of 32-bit 0x00RRGGBB words or 16-bit R5G6B5 words. Frame n is shown at n / fps
// seconds. Sound is interleaved signed 16-bit stereo at audio_rate Hz; its first sample plays
// with frame 0.
//
// The file is written under a temporary name beside the final one ("<path>.part") and renamed
// by finish(). A writer destroyed without a successful finish removes the temporary file: the
// final name only ever holds a complete file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct video_settings {
  std::string path;           // final name; its extension picks the container (.mkv, .mp4, ...)
  int width = 0, height = 0;  // pixels
  int bits = 32;              // 32 or 16: the layout of the pictures expected (others converted)
  double fps = 30.0;          // frames per second
  std::string codec;          // encoder name; empty: H.264 when this build has it, else FFV1
  int crf = -1;               // the encoder's constant-quality level; -1: our default
  int audio_rate = 0;         // Hz; 0: no sound track
};

class video_writer {
 public:
  // Null, with a one-line message in `error`, when the file cannot be started (no container
  // for the extension, unknown codec, codec the container cannot hold, file not creatable).
  static std::unique_ptr<video_writer> open(const video_settings& settings, std::string& error);
  ~video_writer();
  video_writer(const video_writer&) = delete;
  video_writer& operator=(const video_writer&) = delete;

  // The next frame, of `bits` 16 or 32. False with a message when it cannot be encoded or
  // written.
  bool add_frame(const void* pixels, int pitch, int bits, std::string& error);
  // More of the sound track: `frames` stereo frames (2 x frames samples).
  bool add_audio(const int16_t* samples, int frames, std::string& error);
  // Flushes the encoders, completes the file and gives it its final name.
  bool finish(std::string& error);

  const std::string& video_codec_name() const;
  const std::string& audio_codec_name() const;  // empty without a sound track
  // Wall-clock seconds spent in this writer: conversion, encoding and writing.
  double busy_seconds() const;

  struct state;

 private:
  explicit video_writer(std::unique_ptr<state> s);
  std::unique_ptr<state> s_;
};

// True when this build of the libraries can encode `name` (an encoder or codec name).
bool video_encoder_available(const char* name);
