/*
 * Runs the interactive program from start to end. The set-up dialog fills the globals fullscreen,
 * no_sound and chosen_device, and run_shell creates the main window from them. load_show then
 * opens the display and sound, builds the show and starts its clock, and the message loop plays
 * one frame whenever no message is waiting. Escape, closing the window or the end of the show lead
 * to shutdown, which releases the device and music, reports the measured frame rate and ends the
 * process through the replaceable exit function.
 */
#include "app/shell.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/benchmark.h"
#include "app/loading.h"
#include "app/playback.h"
#include "app/show.h"
#include "app/timeline.h"
#include "core/fatal_error.h"

HWND main_window = nullptr;
HCURSOR class_cursor = nullptr;
bool fullscreen = false;
bool no_sound = false;
// Set once the show is loaded; before that, window_proc ignores Escape, playback keys and
// repaints.
bool running = false;
int device_count = 0;
int selected_device = 0;
// A copy of the chosen device entry, with its mode, full-screen flag and guid pointers rewritten
// by the dialog's OK handler.
device_info chosen_device;
imagebuffer* screen_imagebuffer = nullptr;
sound_stream* music_stream = nullptr;

namespace {

void exit_process(int status) { std::exit(status); }
// end_program calls through this; set_exit_function swaps it, and passing null puts the process
// exit back.
exit_function exit_with = exit_process;

// Filled by enumerate_devices when the dialog opens and indexed by device number.
device_info* device_list_ptr = nullptr;

// The dialog's mode list for a device: "%dx%dx%d" per mode, in list order.
void fill_modes(HWND dialog, int device) {
  // The OK handler reads the combo's selection as an index into d.modes, so the items are added in
  // mode-list order.
  const device_info& d = device_list_ptr[device];
  for (int i = 0; i < d.mode_count; ++i) {
    char text[40];
    std::snprintf(text, sizeof text, "%dx%dx%d", static_cast<int>(d.modes[i].dwWidth),
                  static_cast<int>(d.modes[i].dwHeight),
                  static_cast<int>(d.modes[i].ddpfPixelFormat.dwRGBBitCount));
    send_dlg_item_message(dialog, IDC_MODES, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  }
}

// The dialog's default mode: 640x480x32, else 640x480x16, else the first mode.
void select_default_mode(HWND dialog) {
  // Reads selected_device, so the caller must set it first. With no modes, m falls to 0 and
  // nothing can be selected, which the OK handler turns into a fatal error.
  int m = find_mode(device_list_ptr, selected_device, 640, 480, 32);
  if (m == -1) m = find_mode(device_list_ptr, selected_device, 640, 480, 16);
  if (m == -1) m = 0;
  send_dlg_item_message(dialog, IDC_MODES, CB_SETCURSEL, static_cast<WPARAM>(m), 0);
}

}  // namespace

void set_exit_function(exit_function f) { exit_with = f ? f : exit_process; }

void end_program(int status) {
  // If the installed function returns, std::exit still ends the process, keeping the noreturn
  // promise. A function that throws leaves before reaching it.
  exit_with(status);
  std::exit(status);
}

const dialog_template& setup_dialog_template() {
  static const dialog_template tpl{
      "Zentrofax Demo System (hardware version)",
      "MS Sans Serif",
      8,
      100,
      100,
      205,
      128,
      {
          {IDOK, control_kind::default_button, "OK", 88, 106, 50, 14},
          {IDCANCEL, control_kind::button, "Cancel", 148, 106, 50, 14},
          {IDC_WINDOWED, control_kind::radio, "Windowed", 7, 67, 48, 10},
          {IDC_FULLSCREEN, control_kind::radio, "Full Screen", 7, 57, 50, 10},
          {-1, control_kind::static_text, "Select video mode/colors", 7, 32, 78, 8},
          {-1, control_kind::static_text, "Select Device", 7, 7, 43, 8},
          {IDC_MODES, control_kind::combo, "", 7, 41, 105, 83},
          {IDC_DEVICES, control_kind::combo, "", 7, 16, 191, 41},
          {IDC_NO_SOUND, control_kind::check, "Check1", 7, 92, 8, 8},
          {-1, control_kind::static_text, "No sound", 15, 91, 54, 8},
      }};
  return tpl;
}

// Returns the index of the first mode matching width, height and bit depth all at once, or -1. For
// example, 640x480x32 on a device listing only 16-bit modes gives -1.
int find_mode(device_info* list, int device, int width, int height, int bits) {
  const device_info& d = list[device];
  for (int i = 0; i < d.mode_count; ++i) {
    const DDSURFACEDESC2& m = d.modes[i];
    if (static_cast<int>(m.dwWidth) == width && static_cast<int>(m.dwHeight) == height &&
        static_cast<int>(m.ddpfPixelFormat.dwRGBBitCount) == bits)
      return i;
  }
  return -1;
}

INT_PTR setup_dialog_proc(HWND dialog, UINT message, WPARAM w, LPARAM) {
  if (message == WM_INITDIALOG) {
    device_count = enumerate_devices(&device_list_ptr);
    // While the note lives, a fatal error in this branch carries it as context.
    const fatal_note note("looking for a display: none could be opened");
    if (device_count <= 0) fatal_error(dialog, "No DirectX drivers present");
    for (int i = 0; i < device_count; ++i)
      send_dlg_item_message(dialog, IDC_DEVICES, CB_ADDSTRING, 0,
                            reinterpret_cast<LPARAM>(device_list_ptr[i].name));
    send_dlg_item_message(dialog, IDC_DEVICES, CB_SETCURSEL, 0, 0);
    // selected_device must match the combo's selection before select_default_mode reads it.
    selected_device = 0;
    fill_modes(dialog, 0);
    select_default_mode(dialog);
    // The dialog opens with sound on and full screen chosen.
    check_dlg_button(dialog, IDC_NO_SOUND, BST_UNCHECKED);
    check_dlg_button(dialog, IDC_WINDOWED, BST_UNCHECKED);
    check_dlg_button(dialog, IDC_FULLSCREEN, BST_CHECKED);
    return FALSE;
  }
  if (message != WM_COMMAND) return FALSE;

  switch (static_cast<int>(loword(w))) {
    case IDOK: {
      const device_info& d = device_list_ptr[selected_device];
      // The combo's index doubles as the mode index because fill_modes adds the items in list
      // order.
      const int m = static_cast<int>(send_dlg_item_message(dialog, IDC_MODES, CB_GETCURSEL, 0, 0));
      // A device without modes leaves nothing to open.
      if (m < 0 || m >= d.mode_count)
        fatal_error(dialog, "The selected device offers no video mode");
      fullscreen = is_dlg_button_checked(dialog, IDC_FULLSCREEN) == BST_CHECKED;
      no_sound = is_dlg_button_checked(dialog, IDC_NO_SOUND) == BST_CHECKED;
      // The entry is copied so that later code reads only chosen_device, with the selected mode
      // and screen choice written in.
      chosen_device = d;
      chosen_device.mode = d.modes[m];
      chosen_device.fullscreen = fullscreen;
      // The copy's guid pointers must point into the copy.
      chosen_device.device_guid_ptr = &chosen_device.device_guid;
      // A null driver pointer stays null; a set one is repointed into the copy, like the device
      // pointer.
      if (chosen_device.driver_guid_ptr) chosen_device.driver_guid_ptr = &chosen_device.driver_guid;
      // Ending with 1 tells run_shell to go on, while Cancel's 0 makes it return 0.
      end_dialog(dialog, 1);
      return TRUE;
    }
    case IDCANCEL:
      end_dialog(dialog, 0);
      return TRUE;
    case IDC_WINDOWED: {
      const int d =
          static_cast<int>(send_dlg_item_message(dialog, IDC_DEVICES, CB_GETCURSEL, 0, 0));
      // A click on Windowed stands only when the device shown in the combo can run in a window;
      // otherwise the radio pair is set back to Full Screen.
      if (d >= 0 && d < device_count && device_list_ptr[d].can_window) return FALSE;
      check_dlg_button(dialog, IDC_WINDOWED, BST_UNCHECKED);
      check_dlg_button(dialog, IDC_FULLSCREEN, BST_CHECKED);
      return FALSE;
    }
    case IDC_DEVICES: {
      // Acts only when the list closes on a different device. That device's modes replace the old
      // ones, its default mode is picked and the screen choice returns to Full Screen.
      if (hiword(w) != CBN_CLOSEUP) return FALSE;
      const int d =
          static_cast<int>(send_dlg_item_message(dialog, IDC_DEVICES, CB_GETCURSEL, 0, 0));
      if (d < 0 || d >= device_count || d == selected_device) return FALSE;
      selected_device = d;
      send_dlg_item_message(dialog, IDC_MODES, CB_RESETCONTENT, 0, 0);
      fill_modes(dialog, d);
      select_default_mode(dialog);
      check_dlg_button(dialog, IDC_WINDOWED, BST_UNCHECKED);
      check_dlg_button(dialog, IDC_FULLSCREEN, BST_CHECKED);
      return FALSE;
    }
    default:
      return FALSE;
  }
}

HWND create_main_window() {
  // Full screen uses a topmost popup covering the whole screen.
  if (fullscreen)
    return create_window(WS_EX_TOPMOST, "ZFdemo", "Zentrofax Demo System", WS_POPUP, 0, 0,
                         get_system_metrics(SM_CXSCREEN), get_system_metrics(SM_CYSCREEN));
  // When windowed, the outer size adds two frames and a caption so the client area matches the
  // mode, centred on the screen. With a 4-pixel frame and a 19-pixel caption, 640x480 gives a
  // 648x507 window.
  const int mw = static_cast<int>(chosen_device.mode.dwWidth);
  const int mh = static_cast<int>(chosen_device.mode.dwHeight);
  return create_window(WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE, "ZFdemo", "Zentrofax Demo System",
                       WS_POPUP | WS_OVERLAPPEDWINDOW, (get_system_metrics(SM_CXSCREEN) - mw) / 2,
                       (get_system_metrics(SM_CYSCREEN) - mh) / 2,
                       mw + 2 * get_system_metrics(SM_CXFRAME),
                       mh + get_system_metrics(SM_CYCAPTION) + 2 * get_system_metrics(SM_CYFRAME));
}

LRESULT window_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_DESTROY:
      // shutdown does not return, so nothing runs past it.
      shutdown();
    case WM_ACTIVATEAPP:
      return 0;
    case WM_SETCURSOR:
      set_cursor(fullscreen ? nullptr : class_cursor);
      return TRUE;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      // Escape ends the show only as a plain key-down. Other keys go first to playback_key, and
      // any key it does not take reaches the default handler.
      if (message == WM_KEYDOWN && w == VK_ESCAPE && running) shutdown();
      if (running && playback_key(message, w, l)) return 0;
      return def_window_proc(window, message, w, l);
    case WM_PAINT:
      // A paused show keeps its last frame on screen.
      if (running && paused) update_screen();
      return 0;
    default:
      return def_window_proc(window, message, w, l);
  }
}

void music_open() {
  // Each music function returns at once under no_sound, so music_stream is only used when
  // music_open has set it.
  if (no_sound) return;
  sound_system& s = sound();
  s.set_output(2);
  s.set_buffer_size(500);
  s.set_driver(0);
  s.set_mixer(0);
  // The note is changed rather than replaced, so each failure names the step it happened in.
  fatal_note note("opening the sound output (--no-sound plays without)");
  // A failed init is tried once more before giving up.
  if (!s.init(22050, 8, 0) && !s.init(22050, 8, 0)) fatal_error(main_window, "FMOD init error");
  note.change("opening the soundtrack fby.mp3 as MP3");
  // The stream is opened by a relative name, so the current directory at this call decides which
  // file is read.
  music_stream = s.stream_open_mpeg("fby.mp3", 0x4000);
  if (!music_stream) fatal_error(main_window, "FMOD error: sound module not found");
}

void music_play() {
  if (no_sound) return;
  // A show started part-way (--start) has its music start at the same point.
  if (show_clock.elapsed_ms > 0.0) sound().stream_set_position(music_stream, show_clock.elapsed_ms);
  sound().stream_play(-1, music_stream);
}

void music_close() {
  if (no_sound) return;
  sound().stream_close(music_stream);
  sound().close();
}

namespace {
// Keeps the window alive while the scenes load: the bar, and the desktop's events taken in.
void loading_progress(int done, int total) {
  // The show calls this after each step with done out of total; it peeks the message queue once
  // without removing anything.
  draw_loading_bar(done, total);
  MSG msg{};
  peek_message(&msg, PM_NOREMOVE);
}
}  // namespace

void load_show() {
  // Order matters here. The device must exist before the show's parts are given
  // screen_imagebuffer, and the clock must start before music_play reads its elapsed time.
  screen_imagebuffer = create_device(main_window, &chosen_device);
  set_priority_normal();
  music_open();
  show_progress = loading_progress;
  draw_loading_bar(0, 1);
  current_show.build();
  std::fflush(nullptr);
  show_clock.set_length(current_show.seconds);
  show_clock.start();
  music_play();
}

std::string format_frame_rate(double rate) {
  // Negative, NaN and infinite rates all print as 0.0 fps.
  if (!(rate >= 0.0) || !std::isfinite(rate)) rate = 0.0;
  // Round to four decimals, then keep one: 59.99996 -> 60.0000 -> "60.0".
  const double rounded = std::round(rate * 10000.0) / 10000.0;
  // The 1e-9 keeps floor from losing a tenth when the product lands just under a whole number. For
  // example, 0.56 gives 5 tenths and ".5 fps", and 0.04 gives 0 tenths and "0.0 fps".
  const long long tenths = static_cast<long long>(std::floor(rounded * 10.0 + 1e-9));
  const long long whole = tenths / 10;
  char text[64];
  if (whole > 0)
    std::snprintf(text, sizeof text, "%lld.%lld fps", whole, tenths % 10);
  else
    std::snprintf(text, sizeof text, ".%lld fps", tenths % 10);
  // Below 0.1 (or nothing measured) there is no digit to show: say 0.0.
  if (tenths == 0) std::snprintf(text, sizeof text, "0.0 fps");
  return text;
}

void shutdown() {
  // The device and sound are released before the report. The message box waits for OK before the
  // process ends with status 0.
  release_device();
  music_close();
  const std::string text = format_frame_rate(show_clock.frame_rate());
  if (benchmark_running()) print_benchmark_report(stdout);
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
  message_box(main_window, text.c_str(), "ZF-Debug", MB_OK);
  end_program(0);
}

int run_shell(const shell_options& options) {
  window_class wc{window_proc, load_icon(102), load_cursor(104), "ZFdemo"};
  register_class(wc);

  // The dialog returns 1 for OK, 0 for Cancel (a normal exit) and a negative value when it could
  // not be shown.
  const INT_PTR chosen =
      dialog_box(setup_dialog_template(), nullptr, setup_dialog_proc, options.dialog);
  if (chosen == 0) return 0;
  if (chosen < 0) fatal_error(nullptr, "The set-up dialog cannot be shown");

  // Depends on the dialog's choices: fullscreen and chosen_device decide the window's style and
  // size.
  main_window = create_main_window();
  class_cursor = wc.cursor;
  if (!main_window) fatal_error(nullptr, "The main window cannot be created");
  show_window(main_window);
  update_window(main_window);
  set_focus(main_window);

  load_show();
  running = true;

  MSG msg{};
  int frames = 0;
  for (;;) {
    // Waiting messages are handled first. get_message returns false only for the quit message,
    // whose wParam becomes the exit status.
    if (peek_message(&msg, PM_NOREMOVE)) {
      if (!get_message(&msg)) break;
      translate_message(&msg);
      dispatch_message(&msg);
    } else if (paused) {
      // A paused show draws nothing and waits for a message instead of spinning.
      wait_message(50);
    } else {
      run_frame();
      ++frames;
      // The frame limit counts frames played by this loop. Without a limit, the show ends at
      // position 1.0 unless restart_at_end starts it again, and the end is reached by posting
      // WM_CLOSE to the window.
      const bool limit = options.max_frames > 0 && frames >= options.max_frames;
      if (limit || (show_pos >= 1.0 && !restart_at_end()))
        post_message(main_window, WM_CLOSE, 0, 0);
    }
  }
  return static_cast<int>(msg.wParam);
}
