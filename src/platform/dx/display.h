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
// Null stops and closes the trace. False when the file cannot be created.
bool set_raster_trace(const char* path);
