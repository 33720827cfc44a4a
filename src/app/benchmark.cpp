/*
 * Times the show's frames for --benchmark. start_benchmark installs mark as the frame marker, and
 * the show calls it at each frame part. Each call charges the wall-clock time since the previous
 * call to the part that just ended, after taking out the rasteriser's drawing time over the same
 * span. The times add up in per-scene rows of one global state. A frame belongs to the scene whose
 * effect ran in it, or to a "-" row if none did. benchmark_result adds the mode, device, thread
 * count and peak memory, and format_benchmark_report turns the summary into the text table.
 */
#include "app/benchmark.h"

#include <sys/resource.h>

#include <chrono>

#include "app/shell.h"
#include "app/timeline.h"
#include "platform/dx/display.h"
#include "scene/scene.h"

namespace {

constexpr int NO_ROW = -1;

// Single global state, replaced whole by start_benchmark; last_time and last_drawing hold the
// clock and drawing counter at the previous mark.
struct benchmark_state {
  bool running = false;
  benchmark_summary summary;
  std::chrono::steady_clock::time_point last_time;
  double last_drawing = 0.0;
  frame_part_seconds frame;     // the frame under way
  int frame_row = NO_ROW;       // its scene's row, once a scene has run
  int previous_row = NO_ROW;    // the row of the last finished frame (for the gap after it)
  bool timing = false;          // a mark has been seen
  std::vector<int> entry_rows;  // per dispatch entry: its scene's row, NO_ROW for 2D effects
  // The dispatch_list size entry_rows was built for; a different size rebuilds the cache.
  size_t rows_for_size = 0;
};

benchmark_state state;

// Linear search by name; an unknown name appends a fresh row, so rows keep the order in which
// scenes first played.
int row_named(const std::string& name) {
  auto& rows = state.summary.scenes;
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].name == name) return static_cast<int>(i);
  rows.push_back(benchmark_scene_row{name, 0, {}});
  return static_cast<int>(rows.size()) - 1;
}

// Which dispatch entries are scenes; worked out once the list exists.
int scene_row_of(const dispatch_entry* entry) {
  // -2 marks an entry not yet worked out, kept apart from NO_ROW (-1), which is a cached "not a
  // scene".
  if (state.rows_for_size != dispatch_list.size()) {
    state.entry_rows.assign(dispatch_list.size(), -2);
    state.rows_for_size = dispatch_list.size();
  }
  const size_t index = static_cast<size_t>(entry - dispatch_list.data());
  // An entry whose index falls past the cached list counts as no scene.
  if (index >= state.entry_rows.size()) return NO_ROW;
  int& row = state.entry_rows[index];
  if (row == -2) {
    const auto* s = dynamic_cast<const scene*>(entry->fx);
    // A scene without a name goes under "scene"; anything that is not a scene is cached as NO_ROW,
    // so the dynamic_cast runs once per entry.
    row = s ? row_named(s->name ? s->name : "scene") : NO_ROW;
  }
  return row;
}

void add(frame_part_seconds& to, const frame_part_seconds& from) {
  to.objects += from.objects;
  to.effects += from.effects;
  to.uploads += from.uploads;
  to.drawing += from.drawing;
  to.present += from.present;
}

// Each call charges the interval since the previous mark: own is the wall time minus the
// rasteriser's drawing time in it. For example, 10 ms elapsed while the drawing counter rose by 4
// ms gives own 6 ms and drawn 4 ms.
void mark(frame_part part, const dispatch_entry* entry) {
  const auto now = std::chrono::steady_clock::now();
  const double drawing = raster_drawing_seconds();
  const double spent = std::chrono::duration<double>(now - state.last_time).count();
  const double drawn = drawing - state.last_drawing;
  const double own = spent - drawn;
  // False only for the first mark after a start; its interval runs from a default last_time, so
  // start drops it.
  const bool counted = state.timing;
  state.last_time = now;
  state.last_drawing = drawing;
  state.timing = true;

  switch (part) {
    case frame_part::start:
      // The time since the last frame: the main loop, counted with that frame's presentation.
      if (counted && state.previous_row != NO_ROW) {
        frame_part_seconds& t = state.summary.scenes[state.previous_row].seconds;
        t.present += own;
        t.drawing += drawn;
      }
      state.frame = frame_part_seconds{};
      state.frame_row = NO_ROW;
      return;
    case frame_part::action:
      state.frame.uploads += own;
      break;
    case frame_part::effect: {
      const int row = entry ? scene_row_of(entry) : NO_ROW;
      if (row != NO_ROW) {
        // A scene's effect counts as objects and claims the frame; if several scenes run in one
        // frame, the last one wins.
        state.frame.objects += own;
        state.frame_row = row;
      } else {
        state.frame.effects += own;
      }
      break;
    }
    case frame_part::present: {
      state.frame.present += own;
      state.frame.drawing += drawn;
      // A frame in which no scene ran goes to the "-" row, which is created the first time this
      // happens.
      const int row = state.frame_row != NO_ROW ? state.frame_row : row_named("-");
      benchmark_scene_row& r = state.summary.scenes[row];
      r.frames += 1;
      add(r.seconds, state.frame);
      state.previous_row = row;
      return;
    }
  }
  // Only action and effect reach here; start and present return early, and present adds drawn
  // itself.
  state.frame.drawing += drawn;
}

// Each formatted line is cut at 255 characters by snprintf.
void append(std::string& out, const char* format, auto... values) {
  char line[256];
  std::snprintf(line, sizeof line, format, values...);
  out += line;
}

void append_row(std::string& out, const char* name, int frames, const frame_part_seconds& t) {
  const double total = t.total();
  const double fps = total > 0.0 ? frames / total : 0.0;
  // Turns seconds summed over all frames into ms per frame: 3 s over 150 frames gives per 6.67,
  // and 3 * 6.67 = 20 ms.
  const double per = frames > 0 ? 1000.0 / frames : 0.0;  // seconds in all -> ms per frame
  append(out, "%-10s %7d %9.1f %9.3f %8.3f %8.3f %8.3f %8.3f %8.3f\n", name, frames, fps,
         total * per, t.objects * per, t.effects * per, t.uploads * per, t.drawing * per,
         t.present * per);
}

}  // namespace

std::string format_benchmark_report(const benchmark_summary& s) {
  std::string out;
  // Kept for a threads value of 0 or less, the graphics-card case.
  char threads[48] = "rasteriser of the graphics card";
  if (s.threads > 0)
    std::snprintf(threads, sizeof threads, "%d rasteriser thread%s", s.threads,
                  s.threads == 1 ? "" : "s");
  append(out, "benchmark: %dx%dx%d, device %d (%s), %s, %g fps steps, %s\n", s.width, s.height,
         s.bits, s.device_index, s.device.c_str(), threads, s.step_fps,
         s.presenting ? "frames presented" : "frames not presented");
  append(out, "%-10s %7s %9s %9s %8s %8s %8s %8s %8s\n", "scene", "frames", "fps", "ms/frame",
         "objects", "2d", "uploads", "raster", "present");
  frame_part_seconds all;
  int frames = 0;
  for (const benchmark_scene_row& row : s.scenes) {
    append_row(out, row.name.c_str(), row.frames, row.seconds);
    add(all, row.seconds);
    frames += row.frames;
  }
  // The whole show's line: every row's seconds and frames added together.
  append_row(out, "show", frames, all);
  // ru_maxrss is read in kilobytes, so dividing by 1024 gives megabytes.
  append(out, "peak resident memory: %.1f MB\n", s.peak_resident_kb / 1024.0);
  return out;
}

void start_benchmark(const benchmark_summary& header) {
  // Drops any earlier timing, and the header's scene rows, before the marker is installed.
  state = benchmark_state{};
  state.summary = header;
  state.summary.scenes.clear();
  state.running = true;
  set_frame_marker(mark);
}

bool benchmark_running() { return state.running; }

benchmark_summary benchmark_result() {
  // The mode and device fields come from chosen_device at the time of the call, not from the
  // header.
  benchmark_summary s = state.summary;
  s.width = static_cast<int>(chosen_device.mode.dwWidth);
  s.height = static_cast<int>(chosen_device.mode.dwHeight);
  s.bits = static_cast<int>(chosen_device.mode.ddpfPixelFormat.dwRGBBitCount);
  s.device = chosen_device.name;
  s.device_index = selected_device;
  // The GL device (a hardware rasteriser) draws with llvmpipe's threads or the card.
  s.threads = chosen_device.hardware ? gl_drawing_threads() : raster_threads();
  rusage usage{};
  // If getrusage fails, the value already in the summary stays.
  if (getrusage(RUSAGE_SELF, &usage) == 0) s.peak_resident_kb = usage.ru_maxrss;
  return s;
}

void print_benchmark_report(std::FILE* out) {
  std::fputs(format_benchmark_report(benchmark_result()).c_str(), out);
}
