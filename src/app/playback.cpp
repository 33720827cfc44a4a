/*
 * Carries out the playback keys on shared show state: the show clock, show_pos, the music stream
 * and the main window. Pausing and seeking act on the clock and the music together, so the music
 * position stays the clock's elapsed milliseconds. Seeking while paused redraws one still frame.
 * playback_key routes key messages, and restart_at_end is the loop check made after each frame.
 */
#include "app/playback.h"

#include <algorithm>

#include "app/shell.h"
#include "app/timeline.h"

bool paused = false;
bool loop_show = false;

namespace {

void music_pause(bool hold) {
  if (!no_sound && music_stream) sound().stream_set_paused(music_stream, hold);
}

void music_seek(double ms) {
  if (!no_sound && music_stream) sound().stream_set_position(music_stream, ms);
}

}  // namespace

void toggle_pause() {
  paused = !paused;
  if (paused) {
    show_clock.pause();
    music_pause(true);
  } else {
    show_clock.resume();
    music_pause(false);
  }
}

void seek_show_to(double seconds) {
  show_clock.seek_to(seconds * 1000.0);
  // Reads the clock back after seeking, so any clamping is kept. For example, 30000 ms in a
  // 120-second show gives show_pos 0.25.
  show_pos = show_clock.elapsed_ms * 0.001 / show_clock.length;
  music_seek(show_clock.elapsed_ms);
  // A paused show shows where it now stands.
  if (paused) run_still_frame();
}

void toggle_fullscreen() {
  if (!main_window) return;
  const bool full = !is_window_fullscreen(main_window);
  if (!set_window_fullscreen(main_window, full, static_cast<int>(chosen_device.mode.dwWidth),
                             static_cast<int>(chosen_device.mode.dwHeight)))
    return;
  fullscreen = full;
  // The pointer is hidden in full screen, as at the start.
  set_cursor(fullscreen ? nullptr : class_cursor);
}

bool playback_key(UINT message, WPARAM key, LPARAM flags) {
  const bool repeated = (flags & KEY_REPEATED) != 0;
  if (message == WM_SYSKEYDOWN) {
    if (key != VK_RETURN) return false;
    // Auto-repeat is ignored for toggles, so holding a key does not flicker; the seek keys do
    // repeat.
    if (!repeated) toggle_fullscreen();
    return true;
  }
  if (message != WM_KEYDOWN) return false;
  switch (key) {
    case VK_SPACE:
      if (!repeated) toggle_pause();
      return true;
    case VK_LEFT:
    case VK_RIGHT: {
      const double step = key == VK_LEFT ? -SEEK_STEP_SECONDS : SEEK_STEP_SECONDS;
      seek_show_to(show_clock.elapsed_seconds() + step);
      return true;
    }
    default:
      return false;
  }
}

bool restart_at_end() {
  if (!loop_show || show_pos < 1.0) return false;
  seek_show_to(0.0);
  return true;
}
