// The command line. The set-up dialog stays the default; options preselect it.
#pragma once

#include <string>

struct program_options {
  std::string data_dir;
  int windowed = -1;  // -1: as the dialog says; 0: full screen; 1: windowed
  int mode_width = 0, mode_height = 0, mode_bits = 0;  // 0: the dialog's default
  int device = -1;                                     // -1: the dialog's default (0)
  bool no_sound = false;
  bool no_dialog = false;
  double fps = 0.0;  // fixed step; 0 = wall clock
  int frames = 0;    // 0 = until the show ends
  double start_seconds = 0.0;
  std::string capture_dir;
  std::string trace_file;
  bool benchmark = false;
  bool present = false;  // --present: a benchmark's frames also go to the window
  int threads = 0;       // --threads: the rasteriser's threads; 0: one per processor
  bool list_devices = false;
  std::string convert_in, convert_out;
  std::string record_file;  // --record: the show into this video file
  std::string codec;        // video encoder for --record; empty: the default
  int crf = -1;             // quality level for --record; -1: the encoder's default
  double seconds = 0.0;     // --seconds: the length as time instead of --frames
  bool quiet = false;       // no progress line
  int vsync = -1;        // -1: wait for the display when playing interactively; 0: never; 1: wait
  bool loop = false;     // start again at the end instead of ending
  bool verbose = false;  // report file names found in another case
  std::string inspect_scene;  // --inspect-scene PATH
  std::string play_scene;     // --play-scene PATH
  double scene_seconds = 20.0;
  bool help = false;
  bool version = false;
};

// Parses argv. On a bad option returns false with a one-line message in error.
bool parse_options(int argc, char** argv, program_options& options, std::string& error);
// The one-line synopsis that follows a command-line error.
const char* usage_text();
// --help: the synopsis and every option with one line each.
const char* help_text();
