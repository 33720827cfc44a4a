// --benchmark: where the show's frames spend their time, per scene, and the report printed
// before the frame-rate line.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Seconds of wall-clock time spent in each part of some frames.
struct frame_part_seconds {
  double objects = 0.0;  // scenes' do_frame: animation, transform, lighting, sorting, clipping
  double effects = 0.0;  // 2D effects' do_frame: sprites, water, wave, bump, flashes, fades
  double uploads = 0.0;  // the texture effects' uploads
  double drawing = 0.0;  // waiting on the 3D device's drawing, wherever it happens
  double present = 0.0;  // clock tick, presentation and the main loop between frames
  double total() const { return objects + effects + uploads + drawing + present; }
};

struct benchmark_scene_row {
  std::string name;  // the scene's name ("scena1" ...); "-" for frames without a scene
  int frames = 0;
  frame_part_seconds seconds;
};

struct benchmark_summary {
  int width = 0, height = 0, bits = 0;  // the mode
  std::string device;                   // the device's name
  int device_index = 0;
  int threads = 1;                          // the device's drawing threads; 0: a graphics card
  bool presenting = false;                  // whether frames went to the window
  double step_fps = 30.0;                   // the show's fixed step
  std::vector<benchmark_scene_row> scenes;  // in the order they first played
  long peak_resident_kb = 0;
};

// The report: a header, one line per scene (frames, fps, milliseconds per frame and its parts),
// the whole show's line, the peak resident memory. Every line ends with a newline; the
// frame-rate line that follows it is the shell's.
std::string format_benchmark_report(const benchmark_summary& summary);

// Starts timing the frames (the show's frame marker); the summary's scene rows fill as the
// frames run.
void start_benchmark(const benchmark_summary& header);
bool benchmark_running();
// The summary so far, with the peak resident memory read now.
benchmark_summary benchmark_result();
// Writes format_benchmark_report(benchmark_result()) to out.
void print_benchmark_report(std::FILE* out);
