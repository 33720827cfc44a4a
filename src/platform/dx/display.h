// Extras of our display layer that the DirectDraw shape has no word for.
#pragma once

#include <cstdint>

// Called with every presented frame (Flip or BltFast to the primary surface),
// before it reaches the window: the back buffer's pixels, top row first.
// bits is 32 (0x00RRGGBB words) or 16 (R5G6B5 words).
struct presented_frame {
  const void* pixels;
  int width, height;
  int pitch;  // bytes per row
  int bits;
};
using present_hook = void (*)(const presented_frame& frame, void* context);
void set_present_hook(present_hook hook, void* context);
// While held (nesting allowed), presented frames reach the window but not the hook, and what is
// drawn stays out of the rasteriser's trace (textures uploaded meanwhile go in): for pictures
// that are not frames of the show, such as the loading bar. Hold it before drawing them.
void hold_present_hook(bool hold);
// Off: presented frames reach only the present hook and never the window (a recording has
// no one watching, and copying every frame to a hidden window costs as much as encoding it).
// On by default.
void set_present_to_window(bool on);

// The name the software 3D device of every display reports. The primary
// display's GL device, listed after it when OpenGL can be had, is named after
// the GL renderer.
constexpr const char* SOFTWARE_DEVICE_NAME = "ZF Software Rasteriser";

// Makes OpenGL unavailable to this process from now on (true), as on a
// machine without it, or lets it be tried again (false). The GL device is then
// not listed; devices already made keep working. For tests.
void force_gl_failure(bool fail);

// Records every call the rasteriser receives (states, textures, vertices,
// clears, frame ends) into a trace file that bench/raster_replay replays.
// The trace is written as path + ".part" and takes its name only when it is
// closed complete. Null stops and closes the trace: false when it could not be
// written whole (the ".part" file is then removed). Otherwise false when the
// file cannot be created.
bool set_raster_trace(const char* path);

// Where a picture of picture_width x picture_height pixels lands in a window of window_width x
// window_height pixels: as large as fits with its aspect kept, centred; the bars left over on
// two sides stay black. Sizes of 0 or less give an empty rectangle.
struct letterbox {
  int x, y, width, height;
};
letterbox fit_picture(int window_width, int window_height, int picture_width, int picture_height);

// Threads the software device draws with (the calling thread included); 0: one per processor.
// Takes effect when the device first draws; later calls change nothing. More than 0 also sets
// LP_NUM_THREADS for Mesa's software OpenGL (llvmpipe), which reads it when OpenGL opens (as the
// devices are listed); left unset, it gets the software device's count.
void set_raster_threads(int threads);
// The threads the software device draws (or will draw) with.
int raster_threads();
// The threads the GL device draws with on llvmpipe (LP_NUM_THREADS, besides the calling thread);
// 0 on a graphics card or before OpenGL is open.
int gl_drawing_threads();
// Wall-clock seconds the program has waited on the 3D devices' drawing so far: the software
// device's queued work; the GL device's calls (clears, triangle lists with the texture copies
// they need, the read-back of its pictures into memory).
double raster_drawing_seconds();

// Whether presentation waits for the display's vertical blank. Takes effect when the display
// makes its renderer (the first presented frame); the default does not wait.
void set_present_vsync(bool wait);
