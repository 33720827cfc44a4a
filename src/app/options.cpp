/*
 * Turns the command line into a program_options record and supplies the texts printed around it.
 * parse_options reads argv once, left to right. Each flag either sets a field or takes the next
 * argument through a shared helper, and numbers pass through strict converters that reject stray
 * characters, overflow and values outside a fixed range. A repeated flag overwrites the earlier
 * value. After the loop, contradicting combinations are rejected, so a true result means the
 * fields agree with one another.
 */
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

// Accepts only a whole decimal number in [low, high]. Null, empty or anything with trailing
// characters fails, and out is written only on success, so a rejected option keeps its default.
// strtol skips leading spaces and takes a sign. The range is checked on the long before narrowing,
// so a value that fits long but not int is rejected instead of wrapping. With 1..64, "64" passes
// while "65" and "8x" fail.
bool to_int(const char* s, int& out, int low, int high) {
  if (!s || !*s) return false;
  char* end = nullptr;
  // strtol sets errno only on failure (ERANGE on overflow), so a stale value from an earlier call
  // would reject good input.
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
  // The isfinite test is needed because NaN compares false against both bounds and would otherwise
  // pass the range test.
  if (errno || *end || !std::isfinite(v) || v < low || v > high) return false;
  out = v;
  return true;
}

bool parse_mode(const char* s, program_options& o) {
  int w = 0, h = 0, b = 0;
  char tail = 0;
  // The trailing %c makes extra text countable: "800x600x32" fills three fields and passes, while
  // "800x600x32p" fills four and fails.
  if (std::sscanf(s, "%dx%dx%d%c", &w, &h, &b, &tail) != 3) return false;
  // o is written only after every check, so a bad mode leaves the earlier mode untouched. Depths
  // other than 16, 24 and 32, and sides of 0 or above 16384, are refused.
  if (w <= 0 || h <= 0 || w > 16384 || h > 16384 || (b != 16 && b != 24 && b != 32)) return false;
  o.mode_width = w;
  o.mode_height = h;
  o.mode_bits = b;
  return true;
}

}  // namespace

const char* usage_text() {
  return "usage: zfdemo [--data DIR] [--windowed|--fullscreen] [--mode WxHxBPP] [--device N]\n"
         "              [--no-sound] [--no-dialog] [--vsync|--no-vsync] [--fps N] [--frames N]\n"
         "              [--start SECONDS] [--loop] [--capture DIR] [--trace FILE] [--benchmark]\n"
         "              [--present] [--threads N] [--list-devices] [--inspect-scene PATH] "
         "[--play-scene PATH]\n"
         "              [--scene-seconds S] [--convert-image IN OUT.png] [--verbose]\n"
         "              [--help] [--version]\n"
         "       zfdemo --record FILE.mkv|FILE.mp4 [--mode WxHxBPP] [--fps N] [--start SECONDS]\n"
         "              [--frames N | --seconds S] [--codec NAME] [--crf N] [--no-sound] "
         "[--quiet]\n";
}

// Some defaults this text states, such as --benchmark's 30 fps step and --record's 640x480x32 at
// 30 fps, are applied by the callers rather than by parse_options, so the text and that code must
// change together.
const char* help_text() {
  return "usage: zfdemo [OPTION...]\n"
         "Plays the Zentrofax demo show. Without options the set-up dialog asks for the display\n"
         "device, the video mode, window or full screen and sound.\n"
         "\n"
         "  --data DIR                 read the show from DIR (default: here, else the installed)\n"
         "  --windowed                 preselect play in a window\n"
         "  --fullscreen               preselect full screen (the desktop's size, no mode switch)\n"
         "  --mode WxHxBPP             preselect a video mode, e.g. 800x600x32\n"
         "  --device N                 preselect device N (see --list-devices)\n"
         "  --no-sound                 play without sound; the soundtrack is not needed\n"
         "  --no-dialog                skip the set-up dialog, take the preselected choices\n"
         "  --vsync                    wait for the display's refresh (default when interactive)\n"
         "  --no-vsync                 present frames as fast as they come\n"
         "  --fps N                    advance the show exactly 1/N s per frame (reproducible)\n"
         "  --frames N                 stop after N frames\n"
         "  --start SECONDS            start the show, picture and music, at this point\n"
         "  --loop                     start the show again at its end instead of ending\n"
         "  --capture DIR              write every presented frame as DIR/frame_NNNNNN.png\n"
         "  --trace FILE               record the rasteriser's calls for bench/raster_replay\n"
         "  --benchmark                whole show, no dialog or sound, 30 fps step, as fast as it\n"
         "                             can; prints where the time goes per scene, then the rate\n"
         "  --present                  with --benchmark: show the frames too (default: not shown)\n"
         "  --threads N                draw with N threads (default: one per processor)\n"
         "  --list-devices             print the devices and modes the dialog offers\n"
         "  --inspect-scene PATH       load one scene file as the show does and describe it\n"
         "  --play-scene PATH          play one scene file on its own\n"
         "  --scene-seconds S          how long --play-scene plays the scene\n"
         "  --convert-image IN OUT.png decode a JPEG or PCX picture and write it as PNG\n"
         "  --record FILE              write the show off-screen into a video file (.mkv, .mp4)\n"
         "                             with its soundtrack, at --mode (640x480x32) and --fps (30)\n"
         "  --seconds S                record S seconds (instead of --frames N)\n"
         "  --codec NAME               video encoder for --record (default libx264, else ffv1)\n"
         "  --crf N                    the encoder's quality level for --record (default 18)\n"
         "  --quiet                    no progress line while recording\n"
         "  --verbose                  report show files found under another case\n"
         "  --help                     this text\n"
         "  --version                  the program's version\n"
         "\n"
         "Keys: Escape ends the show, Space pauses and resumes, Left / Right seek 5 seconds,\n"
         "Alt+Enter switches between window and full screen.\n";
}

// Stops at the first bad argument and returns false; o may then already hold fields set by earlier
// flags. Fields not named on the command line keep whatever the caller's record held.
bool parse_options(int argc, char** argv, program_options& o, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // i is captured by reference, so taking the value also moves the loop past it. For "--fps 30
    // --loop", --fps at i=1 takes argv[2], i becomes 2, and the loop's ++i lands on --loop. A flag
    // at the very end has no value and fails with its name in the message.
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
      // Only the upper bound MAX_DEVICES - 1 is known here; whether that device exists is checked
      // once the devices are enumerated.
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
      // The lower bound keeps fps above zero, because 0 is the field's wall-clock meaning and the
      // caller computes the step as 1000 / fps.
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
    } else if (a == "--present") {
      o.present = true;
    } else if (a == "--threads") {
      if (!value(v)) return false;
      if (!to_int(v, o.threads, 1, 64)) {
        error = "bad thread count '" + std::string(v) + "' (1 to 64)";
        return false;
      }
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
      // A given level is 0 or more, which is how the check after the loop tells it apart from the
      // -1 default.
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
    } else if (a == "--vsync") {
      o.vsync = 1;
    } else if (a == "--no-vsync") {
      o.vsync = 0;
    } else if (a == "--loop") {
      o.loop = true;
    } else if (a == "--verbose") {
      o.verbose = true;
    } else if (a == "--play-scene") {
      if (!value(v)) return false;
      o.play_scene = v;
    } else if (a == "--scene-seconds") {
      if (!value(v)) return false;
      if (!to_double(v, o.scene_seconds, 0.1, 100000.0)) {
        error = "bad scene length '" + std::string(v) + "' (seconds)";
        return false;
      }
    } else if (a == "--inspect-scene") {
      if (!value(v)) return false;
      o.inspect_scene = v;
    } else if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else {
      error = "unknown option '" + a + "'";
      return false;
    }
  }
  // These checks run after the loop, so the order of the flags on the command line does not
  // matter.
  if (o.present && !o.benchmark) {
    error = "--present needs --benchmark";
    return false;
  }
  // Both fields default to 0 and their parsing refuses 0, so a positive value means the option was
  // given.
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
