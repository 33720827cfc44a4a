/*
 * Writes the frames the renderer presents, together with the soundtrack decoded alongside them,
 * into a video file without showing anything. record_show fixes the device and picture size and
 * builds a frame_source and record_request. record_frames opens the writer and installs
 * record_presented as the present hook. It then calls next_frame until enough frames have arrived,
 * after each new frame appending audio up to that frame's end time, and finally finishes or drops
 * the file. The loop and the hook share a recorder_state through the hook's context pointer.
 */
#include "app/record.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/options.h"
#include "app/shell.h"
#include "app/show.h"
#include "app/timeline.h"
#include "core/fatal_error.h"
#include "platform/dx/display.h"
#include "platform/sound/mixer.h"
#include "platform/video/video_writer.h"
#include "render/device.h"

namespace {

constexpr const char* SOUNDTRACK_FILE = "fby.mp3";

// Held at namespace scope so that a fatal error's exit() still destroys it, which removes the
// half-written file.
std::unique_ptr<video_writer> current_writer;

// presented counts every frame that reached add_frame, including one whose write failed. failed
// stops all further work, and error holds the first message.
struct recorder_state {
  video_writer* writer = nullptr;
  int width = 0, height = 0;
  int presented = 0;
  bool failed = false;
  std::string error;
};

void record_presented(const presented_frame& frame, void* context) {
  auto* r = static_cast<recorder_state*>(context);
  if (r->failed) return;
  // The writer was opened at the request's size, so any frame of another size fails the whole
  // recording.
  if (frame.width != r->width || frame.height != r->height) {
    r->error = "a frame of " + std::to_string(frame.width) + "x" + std::to_string(frame.height) +
               " does not fit the recording's " + std::to_string(r->width) + "x" +
               std::to_string(r->height);
    r->failed = true;
    return;
  }
  if (!r->writer->add_frame(frame.pixels, frame.pitch, frame.bits, r->error)) r->failed = true;
  ++r->presented;
}

// The soundtrack as the sound layer decodes it, at the file's own rate, from a point on;
// silence after its end.
class soundtrack_reader {
 public:
  // Skips start_seconds of sound by decoding and discarding it in chunks of up to 4096 stereo
  // frames, stopping early at the stream's end. For 10 s at 44100 Hz, 441000 frames are skipped:
  // 107 chunks of 4096, then one of 2728.
  bool open(const std::string& path, double start_seconds) {
    stream_ = sound_stream::open(path.c_str());
    if (!stream_) return false;
    rate_ = static_cast<int>(stream_->source_rate());
    long long skip = std::llround(start_seconds * rate_);
    std::vector<int16_t> scratch(2 * 4096);
    while (skip > 0 && !stream_->ended()) {
      const int n = static_cast<int>(std::min<long long>(skip, 4096));
      read(scratch.data(), n);
      skip -= n;
    }
    return true;
  }
  int rate() const { return rate_; }

  // Mixes into a zeroed 32-bit buffer and clamps to 16 bits, so after the end the output is
  // silence and 40000 becomes 32767. out must hold 2 * frames samples.
  void read(int16_t* out, int frames) {
    acc_.assign(2 * static_cast<size_t>(frames), 0);
    if (!stream_->ended()) stream_->mix_into(acc_.data(), frames, rate_);
    for (size_t i = 0; i < acc_.size(); ++i)
      out[i] = static_cast<int16_t>(std::clamp(acc_[i], -32768, 32767));
  }

 private:
  std::unique_ptr<sound_stream> stream_;
  int rate_ = 0;
  std::vector<int32_t> acc_;
};

// Rounds to whole seconds and treats negatives as 0: 125 gives "2:05" and 3725 gives "1:02:05".
std::string clock_text(double seconds) {
  const long s = std::lround(std::max(0.0, seconds));
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "zfdemo: %s\n", message.c_str());
  return 1;
}

}  // namespace

// speed is the seconds of video made per wall second, and the time left extrapolates the wall time
// per frame. For 300 of 900 frames at 30 fps after 5 s, speed is 300 / 30 / 5 = 2.00 and the time
// left is 5 / 300 * 600 = 10 s, shown as "0:10". Before the first frame it shows "-:--".
std::string progress_text(int done, int total, double fps, double wall_seconds) {
  char text[160];
  const double speed = wall_seconds > 0.0 ? done / fps / wall_seconds : 0.0;
  std::string left = "-:--";
  if (done > 0 && wall_seconds > 0.0) left = clock_text(wall_seconds / done * (total - done));
  std::snprintf(text, sizeof text, "%d/%d frames, %.2fx real time, %s left", done, total, speed,
                left.c_str());
  return text;
}

int record_frames(const record_request& request, const frame_source& source) {
  using clock_type = std::chrono::steady_clock;
  if (request.frames <= 0 || !(request.fps > 0.0) || !source.next_frame)
    return fail("nothing to record");

  soundtrack_reader soundtrack;
  // Opened before the writer, because the writer needs the decoded rate for its audio stream.
  if (!source.soundtrack.empty() && !soundtrack.open(source.soundtrack, request.start_seconds))
    return fail("cannot decode the soundtrack " + source.soundtrack);

  video_settings settings;
  settings.path = request.path;
  settings.width = request.width;
  settings.height = request.height;
  settings.bits = request.bits;
  settings.fps = request.fps;
  settings.codec = request.codec;
  settings.crf = request.crf;
  // 0 tells the writer there is no audio, and the loop below skips audio then.
  settings.audio_rate = source.soundtrack.empty() ? 0 : soundtrack.rate();
  std::string error;
  current_writer = video_writer::open(settings, error);
  if (!current_writer) return fail(error);

  // A file-size limit must end in a message, not in a killed process.
  std::signal(SIGXFSZ, SIG_IGN);
  if (source.load) source.load();

  recorder_state recorder;
  recorder.writer = current_writer.get();
  recorder.width = request.width;
  recorder.height = request.height;
  set_present_hook(record_presented, &recorder);
  set_present_to_window(false);

  const auto begin = clock_type::now();
  auto last_report = begin;
  auto seconds_since = [](clock_type::time_point t) {
    return std::chrono::duration<double>(clock_type::now() - t).count();
  };
  long long samples_written = 0;
  std::vector<int16_t> sound;
  int idle_steps = 0;
  while (recorder.presented < request.frames && !recorder.failed) {
    const int before = recorder.presented;
    source.next_frame();
    // Calls that present nothing are tolerated up to 100 in a row.
    if (recorder.presented == before) {
      // A source that stops presenting would otherwise hang the recording.
      if (++idle_steps >= 100) {
        recorder.failed = true;
        recorder.error = "the frames stopped coming after frame " + std::to_string(before);
      }
      continue;
    }
    idle_steps = 0;
    // Each new frame adds the samples between its end time and what was already written. At 44100
    // Hz and 24 fps, frame 1 ends at llround(1837.5) = 1838 samples and frame 2 at 3675, so 1837
    // are added.
    if (settings.audio_rate > 0 && !recorder.failed) {
      // The sound up to the end of the frames presented so far, counted from frame 0 so that
      // rounding never accumulates.
      const long long until = std::llround(std::min(recorder.presented, request.frames) *
                                           settings.audio_rate / request.fps);
      const int n = static_cast<int>(until - samples_written);
      if (n > 0) {
        sound.resize(2 * static_cast<size_t>(n));
        soundtrack.read(sound.data(), n);
        if (!current_writer->add_audio(sound.data(), n, recorder.error)) recorder.failed = true;
        samples_written = until;
      }
    }
    if (!request.quiet &&
        (seconds_since(last_report) >= 0.25 || recorder.presented >= request.frames)) {
      last_report = clock_type::now();
      std::fprintf(stderr, "\r%s   ",
                   progress_text(std::min(recorder.presented, request.frames), request.frames,
                                 request.fps, seconds_since(begin))
                       .c_str());
      std::fflush(stderr);
    }
  }
  // The hook is removed and window presentation restored on every path out of the loop, before
  // either result is returned.
  set_present_hook(nullptr, nullptr);
  set_present_to_window(true);
  if (!request.quiet) std::fputc('\n', stderr);

  if (recorder.failed) {
    current_writer.reset();
    return fail(recorder.error);
  }
  if (!current_writer->finish(error)) {
    current_writer.reset();
    return fail(error);
  }
  const double wall = seconds_since(begin);
  if (!request.quiet) {
    std::string codecs = current_writer->video_codec_name();
    if (!current_writer->audio_codec_name().empty())
      codecs += " + " + current_writer->audio_codec_name();
    std::fprintf(stderr,
                 "zfdemo: wrote %s: %d frames (%.2f s, %s), %.2fx real time, %.0f%% of it in "
                 "the encoder\n",
                 request.path.c_str(), request.frames, request.frames / request.fps, codecs.c_str(),
                 wall > 0.0 ? request.frames / request.fps / wall : 0.0,
                 wall > 0.0 ? 100.0 * current_writer->busy_seconds() / wall : 0.0);
  }
  current_writer.reset();
  return 0;
}

// SDL reads SDL_VIDEODRIVER when its video starts, so this must precede the window that
// source.load creates.
int record_show(const program_options& o) {
  // Recording never shows a window, and never waits for a display.
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  device_info* list = nullptr;
  const int count = enumerate_devices(&list);
  if (count <= 0) fatal_error(nullptr, "No DirectX drivers present");
  const int device = o.device >= 0 ? o.device : 0;
  if (device >= count) {
    std::fprintf(stderr, "zfdemo: there is no device %d (see --list-devices)\n", device);
    return 2;
  }
  const int width = o.mode_width > 0 ? o.mode_width : 640;
  // parse_mode sets width, height and bits together, so a positive mode_width shows that all three
  // were given.
  const int height = o.mode_width > 0 ? o.mode_height : 480;
  const int bits = o.mode_width > 0 ? o.mode_bits : 32;
  // Any size can be recorded: the picture never reaches a display mode. The pixel format is
  // taken from one of the device's modes of that depth.
  int format_mode = -1;
  for (int i = 0; i < list[device].mode_count && format_mode < 0; ++i)
    if (static_cast<int>(list[device].modes[i].ddpfPixelFormat.dwRGBBitCount) == bits)
      format_mode = i;
  if (format_mode < 0) {
    std::fprintf(stderr, "zfdemo: the device renders no %d-bit pictures (see --list-devices)\n",
                 bits);
    return 2;
  }
  chosen_device = list[device];
  chosen_device.mode = list[device].modes[format_mode];
  chosen_device.mode.dwWidth = static_cast<DWORD>(width);
  chosen_device.mode.dwHeight = static_cast<DWORD>(height);
  chosen_device.fullscreen = 0;
  chosen_device.device_guid_ptr = &chosen_device.device_guid;
  // The pointers are set to chosen_device's own copies instead of fields in list, and a null
  // driver pointer stays null.
  if (chosen_device.driver_guid_ptr) chosen_device.driver_guid_ptr = &chosen_device.driver_guid;
  selected_device = device;
  fullscreen = false;
  // The recording decodes the soundtrack itself; nothing plays.
  no_sound = true;

  frame_source source;
  source.load = [] {
    window_class wc{window_proc, load_icon(102), load_cursor(104), "ZFdemo"};
    register_class(wc);
    main_window = create_main_window();
    class_cursor = wc.cursor;
    if (!main_window) fatal_error(nullptr, "The main window cannot be created");
    load_show();
    running = true;
  };
  source.next_frame = run_frame;
  // This only checks that the soundtrack can be opened; record_frames opens it again for decoding.
  if (!o.no_sound) {
    if (!sound_stream::open(SOUNDTRACK_FILE))
      fatal_error(nullptr, "FMOD error: sound module not found");
    source.soundtrack = SOUNDTRACK_FILE;
  }

  record_request request;
  request.path = o.record_file;
  request.codec = o.codec;
  request.crf = o.crf;
  request.fps = o.fps;
  request.start_seconds = o.start_seconds;
  request.quiet = o.quiet;
  request.width = width;
  request.height = height;
  request.bits = bits;
  // Without --frames, the length is the show from the start point on. For a 180 s show with start
  // 30 at 30 fps, that is 4500 frames. The minimum of 1 keeps the count positive when the start is
  // at the end.
  request.frames =
      o.frames > 0
          ? o.frames
          : std::max(1, static_cast<int>(
                            std::llround((current_show.seconds - o.start_seconds) * o.fps)));
  const int status = record_frames(request, source);
  // running is set only by source.load, so the device is released only when the show was loaded.
  if (running) release_device();
  running = false;
  return status;
}
