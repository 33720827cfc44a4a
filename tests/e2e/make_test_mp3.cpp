// make_test_mp3 OUT SECONDS [ONSET]: writes a stereo 44.1 kHz MP3 of a 440 Hz tone, silent
// before ONSET seconds (default 0).
#include <lame/lame.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) return 2;
  const int rate = 44100;
  const int samples = static_cast<int>(std::atof(argv[2]) * rate);
  const int onset = argc == 4 ? static_cast<int>(std::atof(argv[3]) * rate) : 0;
  std::vector<short> left(samples), right(samples);
  for (int i = onset; i < samples; ++i)
    left[i] = right[i] =
        static_cast<short>(12000 * std::sin(2 * M_PI * 440.0 * (i - onset) / rate));
  lame_t lame = lame_init();
  lame_set_in_samplerate(lame, rate);
  lame_set_num_channels(lame, 2);
  lame_set_brate(lame, 128);
  if (lame_init_params(lame) < 0) return 1;
  std::vector<unsigned char> out(samples * 5 / 4 + 7200 + 7200);
  int n = lame_encode_buffer(lame, left.data(), right.data(), samples, out.data(),
                             static_cast<int>(out.size()));
  if (n < 0) return 1;
  int m = lame_encode_flush(lame, out.data() + n, static_cast<int>(out.size()) - n);
  // The first frame was kept free for the info tag: with it the decoder drops the encoder's
  // delay and padding, and the tone starts where it was put.
  unsigned char tag[2880];
  const size_t tag_size = lame_get_lametag_frame(lame, tag, sizeof tag);
  if (tag_size > 0 && tag_size <= static_cast<size_t>(n))
    std::copy(tag, tag + tag_size, out.begin());
  lame_close(lame);
  FILE* f = std::fopen(argv[1], "wb");
  if (!f) return 1;
  std::fwrite(out.data(), 1, static_cast<size_t>(n + m), f);
  return std::fclose(f) == 0 ? 0 : 1;
}
