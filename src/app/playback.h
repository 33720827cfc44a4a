// What the user does to a playing show beyond Escape: Space pauses and resumes, Left / Right
// seek, Alt+Enter switches between window and full screen; and the show's repetition.
// Picture and music move together: the music's position is the show clock's time.
#pragma once

#include "platform/win/win.h"

// Seconds one press of Left or Right moves the show.
constexpr double SEEK_STEP_SECONDS = 5.0;

// true while the show is paused (no frames run; the music holds).
extern bool paused;
// --loop: at its end the show starts again instead of ending.
extern bool loop_show;

// WM_KEYDOWN / WM_SYSKEYDOWN of the main window while the show runs; true when it was a
// playback key and has been handled.
bool playback_key(UINT message, WPARAM key, LPARAM flags);

void toggle_pause();
// Moves the show, picture and music, to `seconds` from its start (clamped to the show).
void seek_show_to(double seconds);
// Alt+Enter: a desktop-sized full screen (never a mode switch) or back to the window.
void toggle_fullscreen();
// After a frame: at the show's end with looping on, starts the show again. True when it did.
bool restart_at_end();
