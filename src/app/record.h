// Recording: frames played at a fixed step, written with their sound into a video file.
//
// The recorder does not care where the frames come from: it calls the source's next_frame
// until that many frames have been presented (each presentation reaches it through the
// display's present hook), and after each frame adds the sound that belongs to it.
#pragma once

#include <functional>
#include <string>

struct program_options;

struct record_request {
  std::string path;   // the video file; its extension picks the container
  std::string codec;  // empty: the writer's default
  int crf = -1;       // -1: the writer's default
  double fps = 30.0;
  int frames = 0;              // how many to record (> 0)
  double start_seconds = 0.0;  // where in the soundtrack frame 0 is
  bool quiet = false;          // no progress line
  int width = 0, height = 0, bits = 32;
};

struct frame_source {
  // Called once after the file has been started and before the first frame: loading takes
  // long, and a bad output path should be reported before it. May be empty.
  std::function<void()> load;
  // Draws and presents one frame at the next fixed step.
  std::function<void()> next_frame;
  // MP3 whose time 0 is the source's time 0; empty: the video has no sound track.
  std::string soundtrack;
};

// Records request.frames frames of `source`. Returns the exit status: 0 when the file is
// complete under its name, 1 after a message on standard error (nothing under the name then).
int record_frames(const record_request& request, const frame_source& source);

// zfdemo --record: the show off-screen, without the dialog, at the options' mode and step.
int record_show(const program_options& options);

// "12.3x real time, 0:42 left": the progress line's figures.
std::string progress_text(int done, int total, double fps, double wall_seconds);
