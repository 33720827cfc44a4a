#include "app/options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/timeline.h"
#include "render/device.h"

namespace {

bool to_int(const char* s, int& out, int low, int high) {
  if (!s || !*s) return false;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(s, &end, 10);
  if (errno || *end || v < low || v > high) return false;
  out = static_cast<int>(v);
  return true;
}

bool to_double(const char* s, double& out, double low, double high) {
  if (!s || !*s) return false;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(s, &end);
  if (errno || *end || !std::isfinite(v) || v < low || v > high) return false;
  out = v;
  return true;
}

bool parse_mode(const char* s, program_options& o) {
  int w = 0, h = 0, b = 0;
  char tail = 0;
  if (std::sscanf(s, "%dx%dx%d%c", &w, &h, &b, &tail) != 3) return false;
  if (w <= 0 || h <= 0 || w > 16384 || h > 16384 || (b != 16 && b != 24 && b != 32)) return false;
  o.mode_width = w;
  o.mode_height = h;
  o.mode_bits = b;
  return true;
}

}  // namespace

const char* usage_text() {
  return "usage: zfdemo [--data DIR] [--windowed|--fullscreen] [--mode WxHxBPP] [--device N]\n"
         "              [--no-sound] [--no-dialog] [--fps N] [--frames N] [--start SECONDS]\n"
         "              [--capture DIR] [--trace FILE] [--benchmark] [--list-devices]\n"
         "              [--convert-image IN OUT.png] [--help] [--version]\n"
         "       zfdemo --record FILE.mkv|FILE.mp4 [--mode WxHxBPP] [--fps N] [--start SECONDS]\n"
         "              [--frames N | --seconds S] [--codec NAME] [--crf N] [--no-sound] "
         "[--quiet]\n";
}

bool parse_options(int argc, char** argv, program_options& o, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](const char*& out) {
      if (i + 1 >= argc) {
        error = "option " + a + " needs a value";
        return false;
      }
      out = argv[++i];
      return true;
    };
    const char* v = nullptr;
    if (a == "--data") {
      if (!value(v)) return false;
      o.data_dir = v;
    } else if (a == "--windowed") {
      o.windowed = 1;
    } else if (a == "--fullscreen") {
      o.windowed = 0;
    } else if (a == "--mode") {
      if (!value(v)) return false;
      if (!parse_mode(v, o)) {
        error = "bad mode '" + std::string(v) + "' (expected WxHxBPP, e.g. 800x600x32)";
        return false;
      }
    } else if (a == "--device") {
      if (!value(v)) return false;
      if (!to_int(v, o.device, 0, MAX_DEVICES - 1)) {
        error = "bad device number '" + std::string(v) + "'";
        return false;
      }
    } else if (a == "--no-sound") {
      o.no_sound = true;
    } else if (a == "--no-dialog") {
      o.no_dialog = true;
    } else if (a == "--fps") {
      if (!value(v)) return false;
      if (!to_double(v, o.fps, 0.001, 100000.0)) {
        error = "bad frame rate '" + std::string(v) + "'";
        return false;
      }
    } else if (a == "--frames") {
      if (!value(v)) return false;
      if (!to_int(v, o.frames, 1, 1 << 30)) {
        error = "bad frame count '" + std::string(v) + "'";
        return false;
      }
    } else if (a == "--start") {
      if (!value(v)) return false;
      if (!to_double(v, o.start_seconds, 0.0, SHOW_LENGTH)) {
        error = "bad start time '" + std::string(v) + "' (0 to " +
                std::to_string(static_cast<int>(SHOW_LENGTH)) + " seconds)";
        return false;
      }
    } else if (a == "--capture") {
      if (!value(v)) return false;
      o.capture_dir = v;
    } else if (a == "--trace") {
      if (!value(v)) return false;
      o.trace_file = v;
    } else if (a == "--benchmark") {
      o.benchmark = true;
    } else if (a == "--list-devices") {
      o.list_devices = true;
    } else if (a == "--convert-image") {
      if (i + 2 >= argc) {
        error = "option --convert-image needs IN and OUT.png";
        return false;
      }
      o.convert_in = argv[++i];
      o.convert_out = argv[++i];
    } else if (a == "--record") {
      if (!value(v)) return false;
      o.record_file = v;
    } else if (a == "--codec") {
      if (!value(v)) return false;
      o.codec = v;
    } else if (a == "--crf") {
      if (!value(v)) return false;
      if (!to_int(v, o.crf, 0, 63)) {
        error = "bad quality level '" + std::string(v) + "' (0 to 63)";
        return false;
      }
    } else if (a == "--seconds") {
      if (!value(v)) return false;
      if (!to_double(v, o.seconds, 0.001, 1e6)) {
        error = "bad length '" + std::string(v) + "' (seconds)";
        return false;
      }
    } else if (a == "--quiet") {
      o.quiet = true;
    } else if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else {
      error = "unknown option '" + a + "'";
      return false;
    }
  }
  if (o.frames > 0 && o.seconds > 0.0) {
    error = "give --frames or --seconds, not both";
    return false;
  }
  if (!o.record_file.empty() && !o.capture_dir.empty()) {
    error = "--record and --capture cannot be used together";
    return false;
  }
  if (o.record_file.empty() && (!o.codec.empty() || o.crf >= 0)) {
    error = "--codec and --crf need --record";
    return false;
  }
  return true;
}
