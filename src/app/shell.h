// The program's outer frame: set-up dialog, main window, loading, main loop,
// music and shutdown with the frame-rate report.
#pragma once

#include <string>

#include "image/imagebuffer.h"
#include "platform/sound/sound.h"
#include "platform/win/win.h"
#include "render/device.h"

// ---------------------------------------------------------------- globals

extern HWND main_window;
extern HCURSOR class_cursor;
extern bool fullscreen;
extern bool no_sound;
extern bool running;
extern int device_count;
extern int selected_device;
extern device_info chosen_device;
extern imagebuffer* screen_imagebuffer;
extern sound_stream* music_stream;

// Control ids of the set-up dialog (106).
constexpr int IDC_WINDOWED = 1006;
constexpr int IDC_FULLSCREEN = 1007;
constexpr int IDC_MODES = 1028;
constexpr int IDC_DEVICES = 1029;
constexpr int IDC_NO_SOUND = 1031;

const dialog_template& setup_dialog_template();

// ---------------------------------------------------------------- operations

INT_PTR setup_dialog_proc(HWND dialog, UINT message, WPARAM w, LPARAM l);
int find_mode(device_info* list, int device, int width, int height, int bits);
LRESULT window_proc(HWND window, UINT message, WPARAM w, LPARAM l);
// Creates the main window for chosen_device (full screen or centred), null on failure.
HWND create_main_window();
void load_show();
[[noreturn]] void shutdown();
void music_open();
void music_play();
void music_close();

// The frame-rate text: digits before the point (none below 1), the point and
// one digit, cut after rounding to four decimals, then " fps".
std::string format_frame_rate(double rate);

// How the program ends: the real one exits the process; tests throw instead.
using exit_function = void (*)(int status);
void set_exit_function(exit_function f);
[[noreturn]] void end_program(int status);

// Registers the window class, shows the dialog and plays the show. Returns the
// process's exit status when it does not end inside shutdown.
struct shell_options {
  dialog_options dialog;
  int max_frames = 0;  // 0 = no limit: the show ends at position 1.0
};
int run_shell(const shell_options& options);
