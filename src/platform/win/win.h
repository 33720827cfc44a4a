// The desktop as the shell sees it: a message queue, the main window, a modal
// dialog host, a message box and a millisecond clock.
//
// A port implements exactly these operations. Ours runs on SDL2 (and ImGui for
// the dialog); SDL events become the few messages the shell handles, so the
// shell's logic can be driven by a test that posts messages, with no display.
//
// Coordinates are pixels; dialog templates are in dialog units (1/4 of the
// average character width horizontally, 1/8 of its height vertically).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/fatal_error.h"  // HWND

using UINT = uint32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using INT_PTR = intptr_t;
using WIN_BOOL = int;
using HCURSOR = struct cursor_record*;
using HICON = struct icon_record*;

struct POINT {
  int32_t x, y;
};

// ---------------------------------------------------------------- messages

constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_PAINT = 0x000F;  // the window's picture was lost (uncovered or resized)
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ACTIVATEAPP = 0x001C;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSKEYDOWN = 0x0104;  // a key pressed with Alt held
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;

constexpr WPARAM VK_TAB = 9;
constexpr WPARAM VK_RETURN = 13;
constexpr WPARAM VK_ESCAPE = 27;
constexpr WPARAM VK_SPACE = 32;
constexpr WPARAM VK_LEFT = 0x25;
constexpr WPARAM VK_UP = 0x26;
constexpr WPARAM VK_RIGHT = 0x27;
constexpr WPARAM VK_DOWN = 0x28;
constexpr WPARAM VK_F4 = 0x73;

// lParam bit of WM_KEYDOWN / WM_SYSKEYDOWN: the key was already down (auto-repeat).
constexpr LPARAM KEY_REPEATED = LPARAM{1} << 30;

constexpr UINT PM_NOREMOVE = 0;
constexpr UINT PM_REMOVE = 1;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

// WM_COMMAND notification codes (high word of wParam)
constexpr UINT BN_CLICKED = 0;
constexpr UINT CBN_SELCHANGE = 1;
constexpr UINT CBN_CLOSEUP = 8;

constexpr WPARAM make_wparam(UINT low, UINT high) {
  return static_cast<WPARAM>((low & 0xFFFF) | ((high & 0xFFFF) << 16));
}
constexpr UINT loword(WPARAM w) { return static_cast<UINT>(w & 0xFFFF); }
constexpr UINT hiword(WPARAM w) { return static_cast<UINT>((w >> 16) & 0xFFFF); }

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

// Looks at the queue after taking in pending desktop events; true when a
// message is waiting (copied to msg; removed only with PM_REMOVE). Never waits.
bool peek_message(MSG* msg, UINT remove);
// Takes the next message, waiting for one; false when it is WM_QUIT.
bool get_message(MSG* msg);
void translate_message(const MSG* msg);
// Hands the message to its window's procedure.
LRESULT dispatch_message(const MSG* msg);
void post_message(HWND window, UINT message, WPARAM w, LPARAM l);
void post_quit_message(int code);
// The default handling: WM_CLOSE destroys the window (its procedure then gets WM_DESTROY).
LRESULT def_window_proc(HWND window, UINT message, WPARAM w, LPARAM l);
// Waits until a desktop event or a message arrives, at most timeout_ms milliseconds.
void wait_message(uint32_t timeout_ms);
// Drops every queued message (tests).
void clear_message_queue();

// ---------------------------------------------------------------- windows

constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXFRAME = 32;
constexpr int SM_CYFRAME = 33;
constexpr int SM_CYCAPTION = 4;
int get_system_metrics(int index);

// Window styles the shell uses (placement and decoration follow from them).
constexpr uint32_t WS_POPUP = 0x80000000u;
constexpr uint32_t WS_OVERLAPPEDWINDOW = 0x00CF0000u;
constexpr uint32_t WS_EX_TOPMOST = 0x00000008u;
constexpr uint32_t WS_EX_WINDOWEDGE = 0x00000100u;
constexpr uint32_t WS_EX_CLIENTEDGE = 0x00000200u;

struct window_class {
  WNDPROC proc;
  HICON icon;
  HCURSOR cursor;
  const char* class_name;
};
bool register_class(const window_class& wc);

// Creates a window of a registered class. (x, y, width, height) is the outer
// frame; a WS_POPUP window without WS_OVERLAPPEDWINDOW has no frame. Returns
// null when the desktop cannot make it.
HWND create_window(uint32_t ex_style, const char* class_name, const char* title, uint32_t style,
                   int x, int y, int width, int height);
// Switches a window between full screen (a borderless window covering the desktop; the display
// mode never changes) and a framed, resizable window whose client area is windowed_width x
// windowed_height, centred on the desktop. False when the desktop refuses.
bool set_window_fullscreen(HWND window, bool full, int windowed_width, int windowed_height);
bool is_window_fullscreen(HWND window);
void show_window(HWND window);
void update_window(HWND window);
void set_focus(HWND window);
void destroy_window(HWND window);
bool is_window(HWND window);

// Pixel size of the client area.
POINT client_size(HWND window);
POINT client_to_screen(HWND window, POINT p);
// The desktop's colour depth (bits per pixel).
uint32_t desktop_bits_per_pixel();

// Resource pictures (made in code): icon 102, cursor 104.
HICON load_icon(int resource);
HCURSOR load_cursor(int resource);
// The picture of an icon resource (102): size x size words 0xAARRGGBB, rows top to bottom;
// empty for other resources. The install writes it as the program's PNG icon.
std::vector<uint32_t> icon_picture(int resource, int* size);
// Shows the cursor over the window, or hides it for null.
void set_cursor(HCURSOR cursor);
void set_priority_normal();

// The SDL window behind a window handle (for the display layer), or null.
struct SDL_Window* window_sdl(HWND window);

// ---------------------------------------------------------------- dialogs

enum class control_kind { default_button, button, radio, check, static_text, combo };

struct dialog_control {
  int id;
  control_kind kind;
  const char* text;
  int x, y, width, height;  // dialog units
};

struct dialog_template {
  const char* caption;
  const char* font;
  int point_size;
  int x, y, width, height;               // dialog units
  std::vector<dialog_control> controls;  // template order
};

constexpr UINT CB_ADDSTRING = 0x0143;
constexpr UINT CB_GETCURSEL = 0x0147;
constexpr UINT CB_RESETCONTENT = 0x014B;
constexpr UINT CB_SETCURSEL = 0x014E;
constexpr UINT CB_GETCOUNT = 0x0146;
constexpr int CB_ERR = -1;

constexpr UINT BST_UNCHECKED = 0;
constexpr UINT BST_CHECKED = 1;

// What to do around the modal loop. `before_loop` runs after WM_INITDIALOG
// (preselections of the command line act through dialog_click / dialog_select
// there). With `interactive` false the dialog is never shown: after
// `before_loop` the host presses OK.
struct dialog_options {
  bool interactive = true;
  void (*before_loop)(HWND dialog, void* context) = nullptr;
  void* context = nullptr;
};

// Runs the dialog modally and returns the value given to end_dialog (0 when
// the user closes it). The procedure gets WM_INITDIALOG, then WM_COMMAND for
// every button, radio, check box and combo-box action.
INT_PTR dialog_box(const dialog_template& tpl, HWND owner, DLGPROC proc,
                   const dialog_options& options = {});
void end_dialog(HWND dialog, INT_PTR result);
LRESULT send_dlg_item_message(HWND dialog, int id, UINT message, WPARAM w, LPARAM l);
void check_dlg_button(HWND dialog, int id, UINT state);
UINT is_dlg_button_checked(HWND dialog, int id);
// Combo-box entry text (tests, the dialog view).
std::string dlg_item_string(HWND dialog, int id, int index);

// What a user's action does to the dialog, as the host performs it: the
// control's own state changes first (auto radio, auto check box, combo
// selection), then the procedure gets its WM_COMMAND.
void dialog_click(HWND dialog, int id);
void dialog_select(HWND dialog, int id, int index);

// The keyboard in the dialog, as the host handles it (key: VK_*; alt: Alt held; shift: Shift
// held). Enter presses the focused button, elsewhere OK; Escape is Cancel (or closes an open
// list); Tab / Shift+Tab move the focus through the controls in reading order; Space presses
// the focused button, radio or check box, or opens the focused list; Alt+Down, Alt+Up and F4
// open or close a list; Up / Down change a closed list's selection or move through an open
// one, where Enter takes the entry; on a radio button the arrows move to the next one.
void dialog_key(HWND dialog, WPARAM key, bool shift = false, bool alt = false);
// The id of the control with the keyboard focus (0 when none), and of the combo box whose
// list is open (0 when none) with its highlighted entry.
int dialog_focus(HWND dialog);
int dialog_open_list(HWND dialog);
int dialog_list_highlight(HWND dialog);

// The font the host draws dialogs with, and the dialog units it derives from it the way the
// platform does: base_x is the average width of the 52 letters A-Z, a-z, base_y the font's
// line height (pixels); a dialog unit is base_x / 4 pixels across and base_y / 8 down.
struct dialog_font_metrics {
  std::string file;         // the TrueType file; empty when only the built-in font was found
  float pixel_size = 0.0f;  // the font's line height in pixels (ascent + descent)
  int base_x = 0, base_y = 0;
};
dialog_font_metrics dialog_font(int point_size);

// One control of a template as the host places it: pixels inside the dialog's client area,
// and the width its text needs in the dialog font (box or padding included; 0 without text).
struct control_box {
  int id;
  control_kind kind;
  const char* text;
  int x, y, width, height;
  int needed_width;
};
std::vector<control_box> dialog_layout(const dialog_template& tpl);

// ---------------------------------------------------------------- message box, clock

constexpr UINT MB_OK = 0;
// Shows a modal box; when no display can show it, writes "caption: text" to
// standard error and returns at once.
void message_box(HWND owner, const char* text, const char* caption, UINT type);

// Milliseconds since an arbitrary start, wrapping at 2^32.
uint32_t get_tick_count();
// Replaces the clock (tests, fixed-step playback); null restores the real one.
using tick_source = uint32_t (*)();
void set_tick_source(tick_source source);

// ---------------------------------------------------------------- display

// Starts the video side of the display layer when it is not running yet;
// false when there is no display to start.
bool video_ready();
