// zfdemo's entry: the command line around the shell.
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/inspect.h"
#include "app/options.h"
#include "app/shell.h"
#include "app/timeline.h"
#include "core/fatal_error.h"
#include "image/image.h"
#include "platform/dx/display.h"

namespace {

constexpr const char* version_text = "zfdemo 0.1.0";

void program_fatal_handler(HWND owner, const char* text) {
  message_box(owner, text, "ZF-Debug", MB_OK);
  end_program(1);
}

// ---------------------------------------------------------------- PNG output

// rows: `height` rows of 0x00RRGGBB words (32) or R5G6B5 words (16), `pitch` bytes apart.
bool write_png(const std::string& path, const void* pixels, int width, int height, int pitch,
               int bits) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 1);
  png_write_info(png, info);
  std::vector<png_byte> row(static_cast<size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    const auto* src = static_cast<const uint8_t*>(pixels) + static_cast<size_t>(y) * pitch;
    for (int x = 0; x < width; ++x) {
      uint8_t r, g, b;
      if (bits == 16) {
        uint16_t p;
        std::memcpy(&p, src + 2 * x, 2);
        r = static_cast<uint8_t>(((p >> 11) & 31) * 255 / 31);
        g = static_cast<uint8_t>(((p >> 5) & 63) * 255 / 63);
        b = static_cast<uint8_t>((p & 31) * 255 / 31);
      } else {
        uint32_t p;
        std::memcpy(&p, src + 4 * x, 4);
        r = static_cast<uint8_t>(p >> 16);
        g = static_cast<uint8_t>(p >> 8);
        b = static_cast<uint8_t>(p);
      }
      row[3 * x] = r;
      row[3 * x + 1] = g;
      row[3 * x + 2] = b;
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

struct capture_state {
  std::string dir;
  int next = 0;
};

void capture_frame(const presented_frame& frame, void* context) {
  auto* c = static_cast<capture_state*>(context);
  char name[32];
  std::snprintf(name, sizeof name, "/frame_%06d.png", c->next++);
  if (!write_png(c->dir + name, frame.pixels, frame.width, frame.height, frame.pitch, frame.bits))
    fatal_error(main_window, "Cannot write the captured frame " + c->dir + name);
}

bool make_directory(const std::string& dir) {
  if (mkdir(dir.c_str(), 0777) == 0 || errno == EEXIST) {
    struct stat st {};
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  return false;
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
  if (!write_png(out, picture.pixels, picture.width, picture.height, picture.width * 4, 32)) {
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
    std::fputs(usage_text(), stdout);
    return 0;
  }
  if (o.version) {
    std::puts(version_text);
    return 0;
  }
  set_fatal_handler(program_fatal_handler);

  if (!o.convert_in.empty()) return convert_image(o.convert_in, o.convert_out);
  if (!o.data_dir.empty() && chdir(o.data_dir.c_str()) != 0) {
    std::fprintf(stderr, "zfdemo: cannot change into %s: %s\n", o.data_dir.c_str(),
                 std::strerror(errno));
    return 2;
  }
  if (o.list_devices) return list_devices();
  if (!o.inspect_scene.empty()) return inspect_scene(o.inspect_scene.c_str(), stdout, stderr);

  if (o.benchmark) {
    // A reproducible run over the whole show without the dialog or sound.
    o.no_dialog = true;
    o.no_sound = true;
    if (o.fps <= 0.0) o.fps = 30.0;
  }

  static capture_state capture;
  if (!o.capture_dir.empty()) {
    if (!make_directory(o.capture_dir)) {
      std::fprintf(stderr, "zfdemo: cannot create %s\n", o.capture_dir.c_str());
      return 2;
    }
    capture.dir = o.capture_dir;
    set_present_hook(capture_frame, &capture);
  }

  if (!o.trace_file.empty() && !set_raster_trace(o.trace_file.c_str())) {
    std::fprintf(stderr, "zfdemo: cannot create %s\n", o.trace_file.c_str());
    return 2;
  }
  // The program ends through exit(): the trace is closed on the way out.
  if (!o.trace_file.empty()) std::atexit([] { set_raster_trace(nullptr); });

  if (o.fps > 0.0) show_clock.fixed_step_ms = 1000.0 / o.fps;
  show_clock.offset_ms = o.start_seconds * 1000.0;

  shell_options shell;
  shell.dialog.interactive = !o.no_dialog;
  shell.dialog.before_loop = preselect;
  shell.dialog.context = &o;
  shell.max_frames = o.frames;
  return run_shell(shell);
}
