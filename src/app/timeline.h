// The show clock and the per-frame dispatch of the show's effects.
//
// The show position is elapsed seconds / show length (232 s): 0.0 .. 1.0, a
// little beyond on the last frame. Effects are called, in list order, with the
// position scaled by their entry's scale when their window contains it.
#pragma once

#include <cstdint>
#include <vector>

#include "core/effect.h"

constexpr double SHOW_LENGTH = 232.0;  // seconds

struct show_clock_record {
  double length = SHOW_LENGTH;  // seconds
  double start_tick = 0.0;      // tick count (ms) when the clock started, as wall_start_tick
  // Show time (ms) at the last frame: offset_ms plus the real time since the
  // start, or plus frames x fixed_step_ms.
  double elapsed_ms = 0.0;
  int32_t frames = 0;  // frames run since the clock started

  // Fixed-step playback: every frame advances the show by exactly this many
  // milliseconds instead of the wall-clock time (0 = wall clock).
  double fixed_step_ms = 0.0;
  double offset_ms = 0.0;        // where in the show the clock starts
  uint32_t wall_start_tick = 0;  // the real time at start, for the frame-rate report
  double wall_elapsed_ms = 0.0;  // the real time from start to the last frame

  // Pausing: the show time stands still, and the paused real time counts for neither the show
  // nor the frame-rate report.
  bool paused = false;
  uint32_t pause_tick = 0;  // real time when the pause began
  double paused_ms = 0.0;   // real time spent in earlier pauses

  void set_length(double seconds);
  void start();
  void tick();  // one frame done: counts it and advances the elapsed time
  void pause();
  void resume();
  // The next frame runs at show time ms (clamped to 0 .. length); frames and rate carry on.
  void seek_to(double ms);
  double elapsed_seconds() const { return elapsed_ms * 0.001; }
  // Frames per second of real time (the same as the show's time unless the step is fixed).
  double frame_rate() const;
};

extern show_clock_record show_clock;
extern double show_pos;

using action = void (*)();

struct dispatch_entry {
  effect* fx;
  double scale = 1.0;
  action before = nullptr;  // only when the effect is active, just before its do_frame
  action after = nullptr;   // only when the effect is active, just after its do_frame
};

extern std::vector<dispatch_entry> dispatch_list;

// One frame: every active entry in order, the clock tick, then the presentation.
void run_frame();
// The effects at the current position and the presentation, without a clock tick: the picture
// of a paused show after a seek.
void run_still_frame();

// Where a frame's time goes (--benchmark): the marker is told at the end of each part of a frame,
// and at the start of each frame, so that the time between two calls belongs to the part named.
enum class frame_part : uint8_t {
  start,    // a frame begins (the time since the last mark: the main loop between frames)
  action,   // an entry's before or after action ended
  effect,   // an entry's do_frame ended
  present,  // the clock tick and the presentation ended
};
using frame_mark_function = void (*)(frame_part part, const dispatch_entry* entry);
void set_frame_marker(frame_mark_function mark);  // null: none

// Who presents the frame at the end of run_frame (the render device's
// update_screen; tests put a counter here).
using present_function = void (*)();
void set_frame_presenter(present_function present);
