/*
 * Runs each frame of the show. Every active dispatch entry is drawn at the current show position,
 * then the show clock advances, show_pos is recomputed from it and the frame is presented.
 * show_clock turns real tick counts, or a fixed step, into show milliseconds, leaving out paused
 * time and folding seeks into offset_ms; start must run before the first tick. An optional marker
 * receives timing marks between the parts of a frame, and the presenter can be replaced.
 */
#include "app/timeline.h"

#include <algorithm>

#include "platform/win/win.h"
#include "render/device.h"

show_clock_record show_clock;
double show_pos = 0.0;
std::vector<dispatch_entry> dispatch_list;

namespace {
present_function presenter = update_screen;
frame_mark_function marker = nullptr;
}  // namespace

void set_frame_marker(frame_mark_function mark) { marker = mark; }

void set_frame_presenter(present_function present) {
  // Null restores update_screen, so run_frame never calls through a null presenter.
  presenter = present ? present : update_screen;
}

void show_clock_record::set_length(double seconds) {
  length = seconds;
  // frames restarts, so the rate report and fixed-step time count again from zero.
  frames = 0;
}

void show_clock_record::start() {
  elapsed_ms = offset_ms;
  // The first frame is drawn at the start position, not at the show's beginning.
  show_pos = elapsed_ms * 0.001 / length;
  wall_elapsed_ms = 0.0;
  paused = false;
  paused_ms = 0.0;
  wall_start_tick = get_tick_count();
  start_tick = static_cast<double>(wall_start_tick);
}

void show_clock_record::tick() {
  const uint32_t now = get_tick_count();
  frames += 1;
  // A modular difference survives the 32-bit tick count's wrap-around.
  wall_elapsed_ms = static_cast<double>(static_cast<uint32_t>(now - wall_start_tick)) - paused_ms;
  // In fixed-step mode the show time ignores the wall clock: with a 40 ms step, frame 25 lands
  // 1000 ms past offset_ms however long it really took.
  if (fixed_step_ms > 0.0)
    elapsed_ms = offset_ms + frames * fixed_step_ms;
  else
    elapsed_ms = offset_ms + wall_elapsed_ms;
}

void show_clock_record::pause() {
  if (paused) return;
  paused = true;
  pause_tick = get_tick_count();
}

void show_clock_record::resume() {
  if (!paused) return;
  paused = false;
  // The pause length uses the same modular difference and adds to earlier pauses, which tick
  // subtracts from the wall time.
  paused_ms += static_cast<double>(static_cast<uint32_t>(get_tick_count() - pause_tick));
}

void show_clock_record::seek_to(double ms) {
  const double target = std::clamp(ms, 0.0, length * 1000.0);
  // Later ticks add the time run since the start to offset_ms.
  offset_ms += target - elapsed_ms;
  elapsed_ms = target;
}

double show_clock_record::frame_rate() const {
  const double seconds = wall_elapsed_ms * 0.001;
  // With no frames or no real time the rate is 0 rather than a division by zero.
  if (frames <= 0 || seconds <= 0.0) return 0.0;
  return frames / seconds;
}

namespace {
void run_effects() {
  for (const dispatch_entry& entry : dispatch_list) {
    // The effect sees show_pos times the entry's scale, both in the window test and in do_frame:
    // scale 2 at 0.3 tests and draws at 0.6.
    const double p = show_pos * entry.scale;
    if (!entry.fx->is_active(p)) continue;
    if (entry.before) {
      entry.before();
      if (marker) marker(frame_part::action, &entry);
    }
    entry.fx->do_frame(p);
    if (marker) marker(frame_part::effect, &entry);
    if (entry.after) {
      entry.after();
      if (marker) marker(frame_part::action, &entry);
    }
  }
}
}  // namespace

void run_frame() {
  if (marker) marker(frame_part::start, nullptr);
  run_effects();
  // Effects drew at the position set by the previous tick or by start; the tick and the new
  // show_pos serve the next frame.
  show_clock.tick();
  show_pos = show_clock.elapsed_ms * 0.001 / show_clock.length;
  presenter();
  if (marker) marker(frame_part::present, nullptr);
}

// Neither the clock nor the marker is touched, so the frame count, the rate and the benchmark
// timing stay as they were.
void run_still_frame() {
  run_effects();
  presenter();
}
