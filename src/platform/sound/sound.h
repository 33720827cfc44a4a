// The sound system: one output device that mixes MP3 streams.
//
// The program makes these calls in this order: set_output, set_buffer_size, set_driver,
// set_mixer, init (retried once on failure), stream_open_mpeg, stream_play, and at shutdown
// stream_close and close. It runs them all on one thread; mixing and decoding happen on the
// output's own thread and share nothing with the caller.
//
// Conventions of the real system:
// - Output is stereo, signed 16-bit, at the mix rate given to init (the program asks for
//   22050 Hz). A stream whose file has another rate or one channel is resampled (linear
//   interpolation) and spread to both sides.
// - `channels` in init is the number of streams that can play at the same time.
// - stream_play starts the stream at once and returns without waiting: the stream plays once
//   from its start to its end, then its channel falls silent and is free again. Nothing loops.
// - A stream that cannot be decoded part-way (truncated or damaged file) ends there.
// - A stream can be moved to another position and held (paused) while it plays; the position is
//   counted in the file's own samples, so it matches the picture's clock at any mix rate.
// - close stops the output and frees every stream still open; it may be called any number of
//   times, also without init. Stream handles are dead after it.
#pragma once

struct sound_stream;  // opaque; fakes may hand out any non-null token of their own

class sound_system {
 public:
  virtual ~sound_system() = default;

  // Set-up before init; values take effect at the next init.
  virtual void set_output(int output) = 0;             // output kind; the real system picks its own
  virtual void set_buffer_size(int milliseconds) = 0;  // length of the mixing buffer
  virtual void set_driver(int driver) = 0;             // 0 = the default output device
  virtual void set_mixer(int mixer) = 0;               // mixing method; 0 = automatic

  // Opens the output at `mix_rate` Hz with `channels` simultaneous streams. False when no
  // output can be opened (the caller may try again). Calling it again once it has succeeded
  // keeps the open output and returns true.
  virtual bool init(int mix_rate, int channels, unsigned flags) = 0;

  // Opens an MP3 file for streaming. Null when the file is missing or does not decode.
  // `mode` is accepted for the caller's sake: every stream is decoded while it plays.
  virtual sound_stream* stream_open_mpeg(const char* path, unsigned mode) = 0;

  // Starts `stream` on `channel` (-1: any free channel; a given channel stops what plays
  // there) and returns the channel used, or -1 when nothing could be started (no output, null
  // or unknown stream, no such or no free channel). A stream that is already playing keeps
  // playing and its channel is returned; one that has played to its end starts over.
  virtual int stream_play(int channel, sound_stream* stream) = 0;

  // Moves `stream` to `milliseconds` from its start; a position past its end ends it. A stream
  // that has been started plays on from there at once, also one that had played to its end.
  // False for null or unknown streams and when the file cannot be re-read.
  virtual bool stream_set_position(sound_stream* /*stream*/, double /*milliseconds*/) {
    return false;
  }
  // How far `stream` has been played: milliseconds from its start of what the output has taken
  // from it. -1 for null or unknown streams.
  virtual double stream_get_position(sound_stream* /*stream*/) { return -1.0; }
  // Holds `stream` where it is (true) or lets it go on from there (false). A held stream gives
  // silence; it keeps its channel. False for null or unknown streams.
  virtual bool stream_set_paused(sound_stream* /*stream*/, bool /*paused*/) { return false; }

  // Stops and frees a stream. Null and unknown handles are ignored.
  virtual void stream_close(sound_stream* stream) = 0;

  // Stops the output and frees everything (see above).
  virtual void close() = 0;
};

// The sound system the program uses: the real one unless a replacement is installed.
sound_system& sound();

// Installs `replacement` (null: back to the real one) and returns the one in use before.
sound_system* set_sound_system(sound_system* replacement);
