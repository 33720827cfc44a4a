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

// ---------------------------------------------------------------- dialog drawing

struct ImFont;
struct ImFontAtlas;

// Spacing of the dialog's widgets, pixels.
namespace dialog_style {
constexpr float button_padding_x = 4.0f;  // between a button's edge and its text
constexpr float box_text_gap = 4.0f;      // between a radio or check box and its text
}  // namespace dialog_style

// The dialog font at a point size (loaded once), its atlas for drawing, and text widths in it.
ImFontAtlas* dialog_font_atlas(int point_size, ImFont** font);
float dialog_text_width(int point_size, const char* text);
// Dialog units to pixels in that font.
int dialog_x(const dialog_font_metrics& m, int units);
int dialog_y(const dialog_font_metrics& m, int units);
