// zfdemo's entry: the command line around the shell.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/benchmark.h"
#include "app/inspect.h"
#include "app/options.h"
#include "app/play_scene.h"
#include "app/playback.h"
#include "app/record.h"
#include "app/shell.h"
#include "app/show_files.h"
#include "app/timeline.h"
#include "core/fatal_error.h"
#include "core/file_names.h"
#include "image/image.h"
#include "image/png_file.h"
#include "platform/dx/display.h"
#include "render/capture.h"

namespace {

constexpr const char* version_text = "zfdemo 0.1.0";

void program_fatal_handler(HWND owner, const char* text) {
  message_box(owner, text, "ZF-Debug", MB_OK);
  // The box keeps the program's own text; the file or cause behind it goes to the terminal.
  const std::string context = fatal_context();
  if (!context.empty()) std::fprintf(stderr, "zfdemo: while %s\n", context.c_str());
  end_program(1);
}

// ---------------------------------------------------------------- output paths

// Output paths the user typed are relative to where the program was started,
// not to --data, which the program changes into before it opens them.
std::string from_start_directory(const std::string& path) {
  if (path.empty()) return path;
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(path, error);
  return error ? path : full.string();
}

// ---------------------------------------------------------------- one-shot commands

int list_devices() {
  device_info* list = nullptr;
  const int count = enumerate_devices(&list);
  if (count <= 0) {
    std::printf("No DirectX drivers present\n");
    return 1;
  }
  for (int i = 0; i < count; ++i) {
    const device_info& d = list[i];
    std::printf("device %d: %s%s\n", i, d.name,
                d.can_window ? " (windowed or full screen)" : " (full screen only)");
    for (int m = 0; m < d.mode_count; ++m)
      std::printf("  %dx%dx%d\n", static_cast<int>(d.modes[m].dwWidth),
                  static_cast<int>(d.modes[m].dwHeight),
                  static_cast<int>(d.modes[m].ddpfPixelFormat.dwRGBBitCount));
  }
  return 0;
}

bool ends_with_ci(const std::string& s, const char* suffix) {
  const size_t n = std::strlen(suffix);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i]) return false;
  return true;
}

int convert_image(const std::string& in, const std::string& out) {
  image picture;
  const bool pcx = ends_with_ci(in, ".pcx");
  const int result = pcx ? picture.load_pcx(in.c_str(), 2) : picture.load_jpg(in.c_str(), 2);
  if (result != 0) {
    std::fprintf(stderr, "zfdemo: %s: %s\n", in.c_str(),
                 pcx ? "PCX loader error: file not found!" : "JPG loader error: file not found!");
    return 1;
  }
  if (!write_png(out.c_str(),
                 {picture.pixels, picture.width, picture.height, picture.width * 4, 32})) {
    std::fprintf(stderr, "zfdemo: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------- dialog preselection

void preselect(HWND dialog, void* context) {
  const auto& o = *static_cast<const program_options*>(context);
  if (o.device >= 0) {
    if (o.device >= device_count) {
      std::fprintf(stderr, "zfdemo: there is no device %d (see --list-devices)\n", o.device);
      end_program(2);
    }
    dialog_select(dialog, IDC_DEVICES, o.device);
  }
  if (o.mode_width > 0) {
    char text[40];
    std::snprintf(text, sizeof text, "%dx%dx%d", o.mode_width, o.mode_height, o.mode_bits);
    const int count = static_cast<int>(send_dlg_item_message(dialog, IDC_MODES, CB_GETCOUNT, 0, 0));
    int found = -1;
    for (int i = 0; i < count && found < 0; ++i)
      if (dlg_item_string(dialog, IDC_MODES, i) == text) found = i;
    if (found < 0) {
      std::fprintf(stderr, "zfdemo: the device does not offer the mode %s (see --list-devices)\n",
                   text);
      end_program(2);
    }
    dialog_select(dialog, IDC_MODES, found);
  }
  if (o.windowed == 1) dialog_click(dialog, IDC_WINDOWED);
  if (o.windowed == 0) dialog_click(dialog, IDC_FULLSCREEN);
  if (o.no_sound && is_dlg_button_checked(dialog, IDC_NO_SOUND) != BST_CHECKED)
    dialog_click(dialog, IDC_NO_SOUND);
}

}  // namespace

int zfdemo_main(int argc, char** argv) {
  program_options o;
  std::string error;
  if (!parse_options(argc, argv, o, error)) {
    std::fprintf(stderr, "zfdemo: %s\n%s", error.c_str(), usage_text());
    return 2;
  }
  if (o.help) {
    std::fputs(help_text(), stdout);
    return 0;
  }
  if (o.version) {
    std::puts(version_text);
    return 0;
  }
  set_fatal_handler(program_fatal_handler);
  set_file_name_reports(o.verbose);
  // A file-size limit then fails the write, which is reported, instead of killing the program
  // with a file cut short.
  std::signal(SIGXFSZ, SIG_IGN);

  if (!o.convert_in.empty()) return convert_image(o.convert_in, o.convert_out);
  o.capture_dir = from_start_directory(o.capture_dir);
  o.trace_file = from_start_directory(o.trace_file);
  o.inspect_scene = from_start_directory(o.inspect_scene);
  o.play_scene = from_start_directory(o.play_scene);
  o.record_file = from_start_directory(o.record_file);
  if (!o.data_dir.empty() && chdir(o.data_dir.c_str()) != 0) {
    std::fprintf(stderr, "zfdemo: cannot change into %s: %s\n", o.data_dir.c_str(),
                 std::strerror(errno));
    return 2;
  }
  if (o.list_devices) return list_devices();
  if (!o.inspect_scene.empty()) return inspect_scene(o.inspect_scene.c_str(), stdout, stderr);
  if (!o.play_scene.empty()) {
    // One scene instead of the show: no soundtrack, and no show directory needed.
    if (!choose_scene_to_play(o.play_scene.c_str(), o.scene_seconds, error)) {
      std::fprintf(stderr, "zfdemo: %s\n", error.c_str());
      return 1;
    }
    o.no_sound = true;
  } else if (o.data_dir.empty()) {
    change_to_show();
  }

  if (o.benchmark) {
    // A reproducible run over the whole show (or the chosen scene) without the dialog or sound.
    o.no_dialog = true;
    o.no_sound = true;
    if (o.fps <= 0.0) o.fps = 30.0;
    // In a window of the frame's own size, when the frames are shown at all.
    if (o.windowed < 0) o.windowed = 1;
  }
  if (o.threads > 0) set_raster_threads(o.threads);
  if (!o.record_file.empty() && o.fps <= 0.0) o.fps = 30.0;
  if (o.seconds > 0.0) {
    if (o.fps <= 0.0) {
      std::fprintf(stderr, "zfdemo: --seconds needs --fps or --record\n%s", usage_text());
      return 2;
    }
    o.frames = std::max(1, static_cast<int>(std::llround(o.seconds * o.fps)));
  }

  if (!o.capture_dir.empty() && !capture_frames(o.capture_dir, 6)) {
    std::fprintf(stderr, "zfdemo: cannot create %s\n", o.capture_dir.c_str());
    return 2;
  }

  if (!o.trace_file.empty() && !set_raster_trace(o.trace_file.c_str())) {
    std::fprintf(stderr, "zfdemo: cannot create %s\n", o.trace_file.c_str());
    return 2;
  }
  // The program ends through exit(): the trace is closed on the way out, and a trace that could
  // not be written whole is removed and ends the program with an error.
  static std::string trace_file;
  trace_file = o.trace_file;
  if (!o.trace_file.empty())
    std::atexit([] {
      if (set_raster_trace(nullptr)) return;
      std::fprintf(stderr, "zfdemo: cannot write %s (disk full?); nothing of it was kept\n",
                   trace_file.c_str());
      std::fflush(nullptr);
      std::_Exit(1);
    });

  if (o.fps > 0.0) show_clock.fixed_step_ms = 1000.0 / o.fps;
  show_clock.offset_ms = o.start_seconds * 1000.0;

  // Interactive play waits for the display; fixed-step, benchmark and recording runs never do.
  set_present_vsync(o.vsync != 0 && o.fps <= 0.0 && !o.benchmark && o.record_file.empty());
  loop_show = o.loop;

  if (!o.record_file.empty()) return record_show(o);

  if (o.benchmark) {
    // Presentation is measured only when asked: the frames are drawn either way.
    set_present_to_window(o.present);
    benchmark_summary header;
    header.presenting = o.present;
    header.step_fps = o.fps;
    start_benchmark(header);
  }

  shell_options shell;
  shell.dialog.interactive = !o.no_dialog;
  shell.dialog.before_loop = preselect;
  shell.dialog.context = &o;
  shell.max_frames = o.frames;
  return run_shell(shell);
}
