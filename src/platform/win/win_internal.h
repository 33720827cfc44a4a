// What the desktop layer keeps per window; private to platform/win.
#pragma once

#include <string>
#include <vector>

#include "platform/win/win.h"

struct dialog_state;

struct window_record {
  SDL_Window* sdl = nullptr;
  WNDPROC proc = nullptr;
  HCURSOR cursor = nullptr;
  uint32_t style = 0;
  uint32_t ex_style = 0;
  bool destroyed = false;
  dialog_state* dialog = nullptr;  // set for dialog windows
};

// Every window made so far (records are kept until exit so stale handles stay harmless).
std::vector<window_record*>& all_windows();

void apply_icon(window_record* w, HICON icon);
bool display_can_show_boxes();
