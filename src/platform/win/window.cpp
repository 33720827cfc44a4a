// Message queue, windows, message box and clock on SDL2.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>

#include "platform/win/win_internal.h"

namespace {

// Both posted messages and messages made from SDL events go into this one first-in first-out
// queue, so delivery follows the order they arrived in.
std::deque<MSG> queue;
// Registered classes by name; registering a name again replaces the entry, and create_window
// copies the procedure and cursor at creation, so existing windows keep theirs.
std::map<std::string, window_class> classes;
tick_source ticks = nullptr;

// Messages go to the main (non-dialog) window that is still alive.
HWND first_window() {
  // Scans in creation order, so when several main windows live the earliest receives quit and
  // unmatched key messages.
  for (window_record* w : all_windows())
    if (!w->dialog && !w->destroyed) return w;
  return nullptr;
}

// Maps an SDL window id back to its record; destroyed records are skipped.
HWND window_of(Uint32 sdl_id) {
  for (window_record* w : all_windows())
    if (w->sdl && SDL_GetWindowID(w->sdl) == sdl_id && !w->destroyed) return w;
  return nullptr;
}

// Keycodes not listed keep their low 16 bits, so printable keys such as space and Tab pass through
// as VK_SPACE and VK_TAB; lowercase letters become uppercase, 'q' giving 'Q'.
WPARAM virtual_key(SDL_Keycode key) {
  switch (key) {
    case SDLK_ESCAPE:
      return VK_ESCAPE;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return VK_RETURN;
    case SDLK_LEFT:
      return VK_LEFT;
    case SDLK_RIGHT:
      return VK_RIGHT;
    case SDLK_UP:
      return VK_UP;
    case SDLK_DOWN:
      return VK_DOWN;
    case SDLK_F4:
      return VK_F4;
    default:
      if (key >= 'a' && key <= 'z') return static_cast<WPARAM>(key - 'a' + 'A');
      return static_cast<WPARAM>(key & 0xFFFF);
  }
}

// Turns pending SDL events into queued messages.
void take_in_events() {
  // Without the video subsystem there are no desktop events, so a test without a display sees only
  // posted messages.
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        // A request to quit becomes WM_CLOSE for the main window, so the shell's close handling
        // decides what happens; with no live main window it is dropped.
        if (HWND w = first_window()) queue.push_back(MSG{w, WM_CLOSE, 0, 0});
        break;
      case SDL_KEYDOWN: {
        HWND w = window_of(e.key.windowID);
        // A key event whose window is not known goes to the main window.
        if (!w) w = first_window();
        // Keys pressed with Alt are the desktop's system keys (Alt+Enter among them).
        const UINT message = (e.key.keysym.mod & KMOD_ALT) ? WM_SYSKEYDOWN : WM_KEYDOWN;
        // SDL's repeat flag becomes bit 30 of lParam.
        const LPARAM repeat = e.key.repeat ? KEY_REPEATED : 0;
        if (w) queue.push_back(MSG{w, message, virtual_key(e.key.keysym.sym), repeat});
        break;
      }
      // Events for unknown windows are ignored; focus gives wParam 1 on gain and 0 on loss, and
      // both exposure and resize become WM_PAINT.
      case SDL_WINDOWEVENT: {
        HWND w = window_of(e.window.windowID);
        if (!w) break;
        if (e.window.event == SDL_WINDOWEVENT_CLOSE)
          queue.push_back(MSG{w, WM_CLOSE, 0, 0});
        else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
          queue.push_back(MSG{w, WM_ACTIVATEAPP, 1, 0});
        else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
          queue.push_back(MSG{w, WM_ACTIVATEAPP, 0, 0});
        else if (e.window.event == SDL_WINDOWEVENT_ENTER)
          queue.push_back(MSG{w, WM_SETCURSOR, 0, 0});
        else if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                 e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
          queue.push_back(MSG{w, WM_PAINT, 0, 0});
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace

// Starts the video subsystem on demand; create_window, get_system_metrics and
// desktop_bits_per_pixel call this before touching the display.
bool video_ready() {
  if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
  return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

// Records pushed here are never erased or deleted, so every handle stays a valid pointer until
// exit.
std::vector<window_record*>& all_windows() {
  static std::vector<window_record*> windows;
  return windows;
}

// ---------------------------------------------------------------- messages

bool peek_message(MSG* msg, UINT remove) {
  // Desktop events are taken in first, so they queue behind anything already posted.
  take_in_events();
  if (queue.empty()) return false;
  *msg = queue.front();
  if (remove == PM_REMOVE) queue.pop_front();
  return true;
}

bool get_message(MSG* msg) {
  // Polls until a message exists, waiting up to 10 ms for an SDL event between checks, or sleeping
  // 1 ms without video.
  while (!peek_message(msg, PM_REMOVE)) {
    if (SDL_WasInit(SDL_INIT_VIDEO))
      SDL_WaitEventTimeout(nullptr, 10);
    else
      SDL_Delay(1);
  }
  // WM_QUIT is removed like any other message; its wParam holds the code given to
  // post_quit_message.
  return msg->message != WM_QUIT;
}

void wait_message(uint32_t timeout_ms) {
  take_in_events();
  // Returns at once when anything is queued, posted messages included.
  if (!queue.empty()) return;
  if (SDL_WasInit(SDL_INIT_VIDEO))
    SDL_WaitEventTimeout(nullptr, static_cast<int>(std::min<uint32_t>(timeout_ms, 1u << 30)));
  else
    SDL_Delay(timeout_ms);
}

// Does nothing: no WM_CHAR is made here, and key messages already carry the key.
void translate_message(const MSG*) {}

LRESULT dispatch_message(const MSG* msg) {
  HWND w = msg->hwnd;
  // Messages for a null, destroyed or procedure-less window give 0 without a call; WM_QUIT has a
  // null window and so is never delivered.
  if (!w || w->destroyed || !w->proc) return 0;
  return w->proc(w, msg->message, msg->wParam, msg->lParam);
}

void post_message(HWND window, UINT message, WPARAM w, LPARAM l) {
  // The window is not checked here; dispatch_message filters at delivery.
  queue.push_back(MSG{window, message, w, l});
}

void post_quit_message(int code) {
  queue.push_back(MSG{nullptr, WM_QUIT, static_cast<WPARAM>(code), 0});
}

LRESULT def_window_proc(HWND window, UINT message, WPARAM, LPARAM) {
  // destroy_window calls the procedure with WM_DESTROY before this returns.
  if (message == WM_CLOSE) destroy_window(window);
  return 0;
}

void clear_message_queue() { queue.clear(); }

// ---------------------------------------------------------------- windows

int get_system_metrics(int index) {
  switch (index) {
    case SM_CXSCREEN:
    case SM_CYSCREEN: {
      SDL_DisplayMode mode{};
      // 0 when no display can be started or queried.
      if (!video_ready() || SDL_GetDesktopDisplayMode(0, &mode) != 0) return 0;
      return index == SM_CXSCREEN ? mode.w : mode.h;
    }
    case SM_CXFRAME:
    case SM_CYFRAME:
      // Fixed frame and caption sizes; create_window subtracts them to get the client area.
      return 4;
    case SM_CYCAPTION:
      return 19;
    default:
      return 0;
  }
}

bool register_class(const window_class& wc) {
  if (!wc.class_name) return false;
  classes[wc.class_name] = wc;
  return true;
}

HWND create_window(uint32_t ex_style, const char* class_name, const char* title, uint32_t style,
                   int x, int y, int width, int height) {
  // A null class name looks up the empty name.
  auto it = classes.find(class_name ? class_name : "");
  if (it == classes.end() || !video_ready()) return nullptr;

  // Every bit of WS_OVERLAPPEDWINDOW must be present for the window to be framed.
  const bool framed = (style & WS_OVERLAPPEDWINDOW) == WS_OVERLAPPEDWINDOW;
  int client_w = width, client_h = height, client_x = x, client_y = y;
  if (framed) {
    // The desktop draws the frame; the client area is what lies inside it.
    const int fx = get_system_metrics(SM_CXFRAME), fy = get_system_metrics(SM_CYFRAME);
    // Example: a framed 640 x 480 frame at (0, 0) gives a 632 x 453 client area (480 - 19 - 2 * 4)
    // at (4, 23).
    client_w = width - 2 * fx;
    client_h = height - get_system_metrics(SM_CYCAPTION) - 2 * fy;
    client_x = x + fx;
    client_y = y + get_system_metrics(SM_CYCAPTION) + fy;
  }
  // A frame too small to hold any client area gives null.
  if (client_w <= 0 || client_h <= 0) return nullptr;
  // A window larger than the desktop starts at its top-left corner.
  if (client_x < 0) client_x = 0;
  if (client_y < 0) client_y = 0;

  // Created hidden; show_window makes it visible.
  Uint32 flags = SDL_WINDOW_HIDDEN;
  const int desk_w = get_system_metrics(SM_CXSCREEN), desk_h = get_system_metrics(SM_CYSCREEN);
  // A frameless window must match the desktop exactly, for example 1920 x 1080 at (0, 0), to start
  // full screen.
  const bool covers_desktop = !framed && x == 0 && y == 0 && width == desk_w && height == desk_h;
  if (covers_desktop)
    flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  else if (!framed)
    flags |= SDL_WINDOW_BORDERLESS;
  else
    flags |= SDL_WINDOW_RESIZABLE;  // the picture scales to whatever size the user gives it
  if (ex_style & WS_EX_TOPMOST) flags |= SDL_WINDOW_ALWAYS_ON_TOP;

  SDL_Window* sdl = SDL_CreateWindow(title, client_x, client_y, client_w, client_h, flags);
  if (!sdl) return nullptr;

  // Never deleted, so the handle stays a valid pointer after destroy_window.
  auto* w = new window_record();
  w->sdl = sdl;
  w->proc = it->second.proc;
  w->cursor = it->second.cursor;
  w->style = style;
  w->ex_style = ex_style;
  if (it->second.icon) apply_icon(w, it->second.icon);
  all_windows().push_back(w);
  return w;
}

bool set_window_fullscreen(HWND window, bool full, int windowed_width, int windowed_height) {
  if (!window || !window->sdl) return false;
  SDL_Window* sdl = window->sdl;
  // Going full screen leaves border, resizability and size as they were.
  if (full) return SDL_SetWindowFullscreen(sdl, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0;
  if (SDL_SetWindowFullscreen(sdl, 0) != 0) return false;
  // A window made full screen at creation has no windowed size of its own yet.
  SDL_SetWindowBordered(sdl, SDL_TRUE);
  SDL_SetWindowResizable(sdl, SDL_TRUE);
  SDL_SetWindowAlwaysOnTop(sdl, SDL_FALSE);
  // Without a positive size, the window keeps the size SDL restores.
  if (windowed_width > 0 && windowed_height > 0) {
    SDL_SetWindowSize(sdl, windowed_width, windowed_height);
    SDL_SetWindowPosition(sdl, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
  }
  return true;
}

bool is_window_fullscreen(HWND window) {
  // Compares against the whole full-screen-desktop mask, so a window in exclusive full screen
  // reports false.
  return window && window->sdl &&
         (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_FULLSCREEN_DESKTOP) ==
             SDL_WINDOW_FULLSCREEN_DESKTOP;
}

void show_window(HWND window) {
  if (window && window->sdl) {
    SDL_ShowWindow(window->sdl);
    // Queued rather than applied, so the cursor is set when the shell handles the message.
    post_message(window, WM_SETCURSOR, 0, 0);
  }
}

// Does nothing; redrawing is driven by WM_PAINT.
void update_window(HWND) {}

void set_focus(HWND window) {
  if (window && window->sdl) SDL_RaiseWindow(window->sdl);
}

void destroy_window(HWND window) {
  // The flag is set before the procedure runs, so a nested or repeated call returns here and
  // WM_DESTROY arrives at most once.
  if (!window || window->destroyed) return;
  window->destroyed = true;
  if (window->proc) window->proc(window, WM_DESTROY, 0, 0);
  if (window->sdl) {
    SDL_DestroyWindow(window->sdl);
    window->sdl = nullptr;
  }
}

bool is_window(HWND window) {
  // Compares pointers only, so a handle create_window never made gives false without being read.
  for (window_record* w : all_windows())
    if (w == window) return !w->destroyed;
  return false;
}

POINT client_size(HWND window) {
  POINT p{0, 0};
  // SDL reports the client size, since windows are created with their client area.
  if (window && window->sdl) SDL_GetWindowSize(window->sdl, &p.x, &p.y);
  return p;
}

POINT client_to_screen(HWND window, POINT p) {
  if (window && window->sdl) {
    int x = 0, y = 0;
    SDL_GetWindowPosition(window->sdl, &x, &y);
    p.x += x;
    p.y += y;
  }
  return p;
}

uint32_t desktop_bits_per_pixel() {
  SDL_DisplayMode mode{};
  // 32 when no display can be queried.
  if (!video_ready() || SDL_GetDesktopDisplayMode(0, &mode) != 0) return 32;
  // A 24-bit desktop gives 32; 16 stays 16.
  const uint32_t bits = SDL_BITSPERPIXEL(mode.format);
  // 24-bit desktops store pixels in 32-bit words.
  return bits == 24 ? 32 : bits;
}

// Does nothing.
void set_priority_normal() {}

SDL_Window* window_sdl(HWND window) { return window ? window->sdl : nullptr; }

// ---------------------------------------------------------------- message box

bool display_can_show_boxes() {
  // These drivers show nothing on screen, so a box would not be seen.
  const char* env = std::getenv("SDL_VIDEODRIVER");
  if (env && (std::strcmp(env, "offscreen") == 0 || std::strcmp(env, "dummy") == 0)) return false;
  // Needs the X11 or the Wayland display variable; without either, message_box writes to standard
  // error.
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return false;
  return true;
}

namespace {

INT_PTR box_proc(HWND dialog, UINT message, WPARAM w, LPARAM) {
  // OK and Cancel both end the box with IDOK.
  if (message == WM_COMMAND && (loword(w) == IDOK || loword(w) == IDCANCEL)) {
    end_dialog(dialog, IDOK);
    return 1;
  }
  return 0;
}

// Our own box, drawn by the dialog host, for desktops where SDL has no message system.
bool show_own_box(HWND owner, const char* text, const char* caption) {
  // About 4 dialog units per character: 50 characters give width 224, 1 line and height 50; 150
  // characters give width 400, 2 lines (1 + 600 / 380) and height 60.
  const int chars = static_cast<int>(std::strlen(text));
  const int width = std::max(120, std::min(400, chars * 4 + 24));
  const int lines = 1 + chars * 4 / (width - 20);
  const int height = 40 + lines * 10;
  const dialog_template tpl{
      caption,
      "MS Sans Serif",
      8,
      0,
      0,
      width,
      height,
      {{-1, control_kind::static_text, text, 10, 10, width - 20, lines * 10},
       {IDOK, control_kind::default_button, "OK", width / 2 - 25, height - 22, 50, 14}}};
  // True for any non-negative result, 0 included.
  return dialog_box(tpl, owner, box_proc) >= 0;
}

}  // namespace

void message_box(HWND owner, const char* text, const char* caption, UINT) {
  text = text ? text : "";
  caption = caption ? caption : "";
  if (display_can_show_boxes()) {
    SDL_Window* parent = owner ? owner->sdl : nullptr;
    // SDL's own box comes first, the host-drawn box only if SDL's fails.
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption, text, parent) == 0) return;
    if (show_own_box(owner, text, caption)) return;
  }
  // Also reached when both boxes fail.
  std::fprintf(stderr, "%s: %s\n", caption, text);
  std::fflush(stderr);
}

// ---------------------------------------------------------------- clock

uint32_t get_tick_count() {
  if (ticks) return ticks();
  // The timer subsystem is started on the first real read.
  if (!SDL_WasInit(SDL_INIT_TIMER)) SDL_InitSubSystem(SDL_INIT_TIMER);
  return SDL_GetTicks();
}

// Null restores the SDL clock.
void set_tick_source(tick_source source) { ticks = source; }
