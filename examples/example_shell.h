// The frame every example program shares: its command line, its window and device, its loop.
//
// An example takes its own leading words, then [--frames N] [--start F] [--capture DIR]. Without
// --frames the loop runs until the window is closed or Escape is pressed, drawing at most one
// frame per example_frame_ms on the clock; with --frames N it draws exactly N frames, each one
// step further than the last whatever the clock says, so captures are the same on every run.
// --start F (0..1) is where the example's animation begins; --capture DIR writes every presented
// frame as DIR/frame_NNNN.png.
//
// Use: parse, open, run with a drawing callback, then release the device.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/win/win.h"

struct imagebuffer;

constexpr uint32_t example_frame_ms = 16;  // pacing of the clock-driven loop

struct example_options {
  int frames = 0;           // --frames: how many to draw; 0 = until the window closes
  double start = 0.0;       // --start: where the animation begins, 0..1
  std::string capture_dir;  // --capture: where the PNGs go; empty = no capture
};

// What the loop hands the drawing callback for one frame.
struct example_tick {
  int frame;            // frames presented before this one
  uint32_t elapsed_ms;  // on the clock since the loop began; 0 when stepped
  bool stepped;         // --frames given: follow `frame`, not the clock
};

// Position 0..1 in an animation cycle that lasts cycle_frames frames when stepped (the last
// frame shows position 1) or cycle_ms on the clock, starting at `start` and wrapping round.
double cycle_position(const example_tick& tick, double start, int cycle_frames, uint32_t cycle_ms);

class example_shell {
 public:
  // program names the example in its messages; usage_args follow it in the usage line.
  example_shell(const char* program, const char* usage_args);

  // Prints the usage line on standard error and returns 2, the status of a bad command line.
  int usage() const;
  // Reads the options from argv[first] on. False on anything else, a missing value, a frame
  // count below 1 or a start outside 0..1.
  bool parse(int argc, char** argv, int first);
  const example_options& options() const { return options_; }

  // Starts the capture, opens a window of the chosen device's mode centred on the screen with
  // this title, and creates the device on it. Returns the device's screen, or null (after a
  // message) when the capture folder cannot be made. A missing device or window is fatal.
  imagebuffer* open(const char* title);
  // Pumps the window's messages and calls draw for every frame before presenting it, until the
  // window closes; then stops the capture.
  void run(const std::function<void(const example_tick&)>& draw);
  // Releases the device; after whatever the example draws with it is gone.
  void release();

 private:
  std::string program_;
  std::string usage_args_;
  example_options options_;
  HWND window_ = nullptr;
};
