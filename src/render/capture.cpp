/*
 * Turns on frame capture: capture_frames creates the directory, fills one static capture_state and
 * registers write_frame as the present hook, which then saves each presented frame as a numbered
 * PNG. The counter lives in that record, so a later call redirects output and restarts numbering
 * at 0.
 */
#include "render/capture.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "core/fatal_error.h"
#include "image/png_file.h"
#include "platform/dx/display.h"

namespace {

struct capture_state {
  std::string dir;
  int digits = 6;
  int next = 0;
};

void write_frame(const presented_frame& frame, void* context) {
  auto* c = static_cast<capture_state*>(context);
  char name[40];
  // The * width takes digits from the arguments: digits 6 and next 42 give /frame_000042.png.
  std::snprintf(name, sizeof name, "/frame_%0*d.png", c->digits, c->next++);
  const std::string path = c->dir + name;
  // Written under another name first: a frame cut short (a full disk, a killed program) never
  // takes the name of a whole one.
  const std::string part = path + ".part";
  // Cleared so that a failure that sets no errno gives a message without a cause.
  errno = 0;
  if (!write_png(part.c_str(),
                 {frame.pixels, frame.width, frame.height, frame.pitch, frame.bits}) ||
      std::rename(part.c_str(), path.c_str()) != 0) {
    const int error = errno;
    std::remove(part.c_str());
    fatal_error(nullptr, "Cannot write the captured frame " + path +
                             (error ? std::string(": ") + std::strerror(error) : std::string()));
  }
}

}  // namespace

bool capture_frames(const std::string& dir, int digits) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (!std::filesystem::is_directory(dir, error)) return false;
  static capture_state capture;
  // Clamped to 1..9: 0 becomes 1, 12 becomes 9.
  capture = capture_state{dir, digits < 1 ? 1 : digits > 9 ? 9 : digits, 0};
  set_present_hook(write_frame, &capture);
  return true;
}
