// The program's two resource pictures, drawn in code: the window icon (102),
// a blue disc with a white "Z" stroke, and the cursor (104), a white arrow with
// a dark outline.
#include <SDL.h>

#include <cmath>

#include "platform/win/win_internal.h"

struct icon_record {
  SDL_Surface* surface;
};
struct cursor_record {
  SDL_Cursor* cursor;
};

namespace {

// A size x size ARGB picture whose pixel (x, y) is pixel(x, y).
SDL_Surface* draw_picture(int size, Uint32 (*pixel)(int x, int y)) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, size, size, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!s) return nullptr;
  auto* px = static_cast<Uint32*>(s->pixels);
  const int pitch = s->pitch / 4;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) px[y * pitch + x] = pixel(x, y);
  return s;
}

// 32 x 32: a shaded blue disc with a white "Z".
Uint32 icon_pixel(int x, int y) {
  const float dx = x + 0.5f - 16.0f, dy = y + 0.5f - 16.0f;
  const float r = std::sqrt(dx * dx + dy * dy);
  if (r >= 15.0f) return 0;
  const bool top = y >= 8 && y <= 10 && x >= 9 && x <= 22;
  const bool bottom = y >= 21 && y <= 23 && x >= 9 && x <= 22;
  const bool diagonal = y > 10 && y < 21 && std::abs((x - 9) - (21 - y) * 13 / 10) <= 1;
  if (top || bottom || diagonal) return 0xFFFFFFFFu;
  const int shade = 120 + static_cast<int>(100.0f * (1.0f - r / 15.0f));
  return 0xFF000000u | (20u << 16) | (static_cast<Uint32>(shade / 2) << 8) |
         static_cast<Uint32>(shade);
}

// 16 x 16: a white arrow with a dark outline, its tip at (0, 0).
Uint32 cursor_pixel(int x, int y) {
  const bool head = y < 12 && x <= y * 10 / 16;
  const bool stem = y >= 8 && y < 16 && x >= 3 && x <= 5 + (y - 8) / 3 && x <= 6;
  if (!head && !stem) return 0;
  const bool edge = x == 0 || x == y * 10 / 16 || y == 11 || y == 15;
  return edge ? 0xFF202020u : 0xFFFFFFFFu;
}

SDL_Surface* make_icon_picture() { return draw_picture(32, icon_pixel); }
SDL_Surface* make_cursor_picture() { return draw_picture(16, cursor_pixel); }

}  // namespace

HICON load_icon(int resource) {
  if (resource != 102) return nullptr;
  static icon_record icon{make_icon_picture()};
  return icon.surface ? &icon : nullptr;
}

std::vector<uint32_t> icon_picture(int resource, int* size) {
  if (size) *size = 0;
  if (resource != 102) return {};
  constexpr int n = 32;
  std::vector<uint32_t> words(n * n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) words[y * n + x] = icon_pixel(x, y);
  if (size) *size = n;
  return words;
}

HCURSOR load_cursor(int resource) {
  if (resource != 104) return nullptr;
  // The SDL cursor itself is made on first use, once the display is up.
  static cursor_record cursor{nullptr};
  return &cursor;
}

void set_cursor(HCURSOR cursor) {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
  if (!cursor) {
    SDL_ShowCursor(SDL_DISABLE);
    return;
  }
  if (!cursor->cursor) {
    if (SDL_Surface* s = make_cursor_picture()) {
      cursor->cursor = SDL_CreateColorCursor(s, 0, 0);
      SDL_FreeSurface(s);
    }
  }
  if (cursor->cursor) SDL_SetCursor(cursor->cursor);
  SDL_ShowCursor(SDL_ENABLE);
}

void apply_icon(window_record* w, HICON icon) {
  if (w && w->sdl && icon && icon->surface) SDL_SetWindowIcon(w->sdl, icon->surface);
}
