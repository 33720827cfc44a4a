// Cost of the sound thread's work: decoding an MP3 and resampling it to the mix rate.
// Items are output frames; compare items/s with the mix rate (22050) for the real-time factor.
#include <benchmark/benchmark.h>

#include "platform/sound/mixer.h"
#include "sound_test_util.h"

using namespace sound_test;

namespace {

void BM_render_one_stream(benchmark::State& state) {
  temp_dir dir;
  tone_spec t;
  t.rate = static_cast<int>(state.range(0));
  t.channels = 2;
  t.seconds = 10.0;
  const std::string path = write_tone(dir, "tone.mp3", t);
  std::unique_ptr<sound_stream> stream = sound_stream::open(path.c_str());
  if (!stream) {
    state.SkipWithError("cannot open the generated MP3");
    return;
  }
  channel_mixer mixer(8, kMixRate);
  std::vector<int16_t> out(2 * 2048);
  int64_t frames = 0;
  for (auto _ : state) {
    if (mixer.channel_of(stream.get()) < 0) mixer.play(-1, stream.get());  // starts over at the end
    mixer.render(out.data(), 2048);
    benchmark::DoNotOptimize(out.data());
    frames += 2048;
  }
  state.SetItemsProcessed(frames);
}
BENCHMARK(BM_render_one_stream)->Arg(22050)->Arg(44100);

}  // namespace

BENCHMARK_MAIN();
