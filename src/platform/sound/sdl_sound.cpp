// The real sound system: SDL audio output fed by channel_mixer on SDL's audio thread.
#include <SDL.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/sound/mixer.h"
#include "platform/sound/sound.h"

sound_system& real_sound_system();

namespace {

class sdl_sound_system final : public sound_system {
 public:
  ~sdl_sound_system() override { close(); }

  // SDL picks the output kind (SDL_AUDIODRIVER) and mixes one way only.
  void set_output(int /*output*/) override {}
  void set_mixer(int /*mixer*/) override {}
  void set_buffer_size(int milliseconds) override { buffer_ms_ = milliseconds; }
  void set_driver(int driver) override { driver_ = driver; }

  bool init(int mix_rate, int channels, unsigned /*flags*/) override {
    if (device_ != 0) return true;
    if (mix_rate < 4000 || mix_rate > 192000 || channels < 1 || channels > 256) return false;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;

    mixer_ = std::make_unique<channel_mixer>(channels, mix_rate);
    SDL_AudioSpec want{};
    want.freq = mix_rate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = fragment_frames(mix_rate);
    want.callback = &sdl_sound_system::fill;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No format changes allowed: SDL converts, so the mixer always writes what it was asked for.
    device_ = SDL_OpenAudioDevice(device_name(), 0, &want, &have, 0);
    if (device_ == 0) {
      mixer_.reset();
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return false;
    }
    SDL_PauseAudioDevice(device_, 0);
    return true;
  }

  sound_stream* stream_open_mpeg(const char* path, unsigned /*mode*/) override {
    std::unique_ptr<sound_stream> stream = sound_stream::open(path);
    if (!stream) return nullptr;
    streams_.push_back(std::move(stream));
    return streams_.back().get();
  }

  int stream_play(int channel, sound_stream* stream) override {
    if (device_ == 0 || find(stream) == streams_.end()) return -1;
    SDL_LockAudioDevice(device_);
    const int used = mixer_->play(channel, stream);
    SDL_UnlockAudioDevice(device_);
    if (used >= 0 && !started(stream)) started_.push_back(stream);
    return used;
  }

  bool stream_set_position(sound_stream* stream, double milliseconds) override {
    if (find(stream) == streams_.end()) return false;
    lock();
    bool moved = stream->seek(milliseconds);
    // A started stream that had played out goes back on a channel to play on from here.
    if (moved && mixer_ && started(stream) && mixer_->channel_of(stream) < 0 && !stream->ended())
      moved = mixer_->play(-1, stream) >= 0;
    unlock();
    return moved;
  }

  double stream_get_position(sound_stream* stream) override {
    if (find(stream) == streams_.end()) return -1.0;
    lock();
    const double ms = stream->position_ms();
    unlock();
    return ms;
  }

  bool stream_set_paused(sound_stream* stream, bool paused) override {
    if (find(stream) == streams_.end()) return false;
    lock();
    stream->paused = paused;
    unlock();
    return true;
  }

  void stream_close(sound_stream* stream) override {
    auto it = find(stream);
    if (it == streams_.end()) return;
    if (device_ != 0) {
      SDL_LockAudioDevice(device_);
      mixer_->stop(stream);
      SDL_UnlockAudioDevice(device_);
    }
    streams_.erase(it);
    started_.erase(std::remove(started_.begin(), started_.end(), stream), started_.end());
  }

  void close() override {
    if (device_ != 0) {
      SDL_CloseAudioDevice(device_);  // waits for the audio thread to finish
      device_ = 0;
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    mixer_.reset();
    streams_.clear();
    started_.clear();
  }

 private:
  static void SDLCALL fill(void* self, Uint8* out, int bytes) {
    auto* system = static_cast<sdl_sound_system*>(self);
    system->mixer_->render(reinterpret_cast<int16_t*>(out), bytes / (2 * int(sizeof(int16_t))));
  }

  // SDL's buffer is a quarter of the requested mixing buffer, a power of two of 256..4096
  // frames: the device keeps several in flight, so together they cover about the request.
  Uint16 fragment_frames(int mix_rate) const {
    const long wanted = static_cast<long>(mix_rate) * std::max(buffer_ms_, 1) / 4000;
    Uint16 frames = 256;
    while (frames < 4096 && frames * 2 <= wanted) frames = static_cast<Uint16>(frames * 2);
    return frames;
  }

  // Driver 0 is the default device; others count through SDL's output devices.
  const char* device_name() const {
    if (driver_ <= 0 || driver_ >= SDL_GetNumAudioDevices(0)) return nullptr;
    return SDL_GetAudioDeviceName(driver_, 0);
  }

  std::vector<std::unique_ptr<sound_stream>>::iterator find(const sound_stream* stream) {
    return std::find_if(streams_.begin(), streams_.end(),
                        [stream](const auto& s) { return s.get() == stream; });
  }

  // The audio thread reads the streams: every change from the program holds the device's lock.
  void lock() {
    if (device_ != 0) SDL_LockAudioDevice(device_);
  }
  void unlock() {
    if (device_ != 0) SDL_UnlockAudioDevice(device_);
  }
  bool started(const sound_stream* stream) const {
    return std::find(started_.begin(), started_.end(), stream) != started_.end();
  }

  int buffer_ms_ = 500;
  int driver_ = 0;
  SDL_AudioDeviceID device_ = 0;
  std::unique_ptr<channel_mixer> mixer_;
  std::vector<std::unique_ptr<sound_stream>> streams_;
  std::vector<const sound_stream*> started_;  // streams stream_play has put on a channel
};

}  // namespace

sound_system& real_sound_system() {
  static sdl_sound_system system;
  return system;
}
