/*
 * Synthesises the show's stereo soundtrack sample by sample and encodes it as MP3. plans() is the
 * single table of sections: music_sections exposes its spans, and render_music walks each
 * section's range of samples, works out the bar and beat from the section's length and bar count,
 * and mixes up to seven voices whose filter and phase state restart with each section. After the
 * sections comes a cross-channel echo and peak normalisation. encode_mp3 turns the floats into
 * 16-bit PCM through LAME, and write_music chains the two and writes the file.
 */
#include "music.h"

#include <lame/lame.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "picture.h"

namespace showgen {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Equal temperament with note 69 at 440 Hz, so note 57 gives 220 Hz and note 81 gives 880 Hz.
double midi_hz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

// What plays in one section. Chords are (root MIDI note, minor?) per bar, repeated.
struct section_plan {
  music_section span;
  // The span is divided evenly into this many bars, so each section sets its own tempo: the
  // intro's 19.98 s over 10 bars gives 1.998 s per bar, a beat of about 0.4995 s.
  int bars;
  // Indexed by bar modulo the list length, so a short list cycles over the section.
  std::vector<std::pair<int, bool>> chords;
  float pad, bass, kick, snare, hats, arp, lead;  // levels 0..1
  bool half_time;                                 // snare on beat 3 only
  int lead_motif;                                 // which melody (-1 none)
  float filter_from, filter_to;                   // pad brightness over the section, 0..1
};

// The spans run back to back from 0 to 232 s, each starting where the previous one ends;
// render_music fills each one on its own.
const std::vector<section_plan>& plans() {
  // clang-format off
  static const std::vector<section_plan> p = {
      // span, bars, chords,
      //   pad, bass, kick, snare, hats, arp, lead, half time, motif, filter from, to
      {{0.00, 19.98, "intro"}, 10, {{57, true}, {53, false}, {48, false}, {55, false}},
       1.6f, 0.0f, 0.0f, 0.0f, 0.0f, 0.8f, 0.0f, false, -1, 0.05f, 0.6f},
      {{19.98, 48.95, "water"}, 14, {{57, true}, {53, false}, {48, false}, {55, false}},
       0.8f, 0.7f, 0.0f, 0.0f, 0.35f, 0.6f, 0.0f, false, -1, 0.4f, 0.7f},
      {{48.95, 87.70, "old school"}, 20, {{57, true}, {57, true}, {53, false}, {55, false}},
       0.45f, 0.9f, 1.0f, 0.8f, 0.5f, 0.3f, 0.6f, false, 0, 0.6f, 0.8f},
      {{87.70, 125.98, "patches"}, 19, {{50, true}, {58, false}, {53, false}, {48, false}},
       0.6f, 0.8f, 0.85f, 0.7f, 0.45f, 0.25f, 0.55f, true, 1, 0.5f, 0.75f},
      {{125.98, 141.52, "particles"}, 8, {{53, false}, {55, false}, {57, true}, {57, true}},
       1.0f, 0.6f, 0.0f, 0.0f, 0.7f, 1.0f, 0.0f, false, -1, 0.3f, 0.95f},
      {{141.52, 171.00, "drive"}, 15, {{57, true}, {53, false}, {48, false}, {55, false}},
       0.45f, 1.0f, 1.0f, 0.85f, 0.55f, 0.45f, 0.65f, false, 2, 0.7f, 0.9f},
      {{171.00, 189.00, "logo"}, 9, {{53, false}, {55, false}, {57, true}},
       1.0f, 0.6f, 0.7f, 0.0f, 0.3f, 0.0f, 0.0f, false, -1, 0.9f, 0.4f},
      {{189.00, 232.00, "finale"}, 22, {{57, true}, {53, false}, {48, false}, {55, false}},
       0.6f, 0.9f, 0.9f, 0.7f, 0.5f, 0.4f, 0.7f, false, 0, 0.6f, 0.5f},
  };
  // clang-format on
  return p;
}

// Melodies: (step of 8th notes, scale degree offset from the chord root in semitones, length in
// 8ths), two bars long; the lead repeats them, an octave up in the second half of a section.
struct note_event {
  // step is the start in eighths within the two-bar loop (0..15); every motif below ends exactly
  // at 16 eighths.
  int step, semitones, length;
};
const std::vector<note_event>& motif(int i) {
  static const std::vector<note_event> m[3] = {
      {{0, 12, 3},
       {3, 15, 1},
       {4, 19, 2},
       {6, 17, 2},
       {8, 15, 3},
       {11, 12, 1},
       {12, 10, 2},
       {14, 7, 2}},
      {{0, 7, 4}, {4, 10, 2}, {6, 12, 2}, {8, 14, 6}, {14, 12, 2}},
      {{0, 12, 1},
       {1, 12, 1},
       {2, 19, 2},
       {4, 17, 1},
       {5, 15, 1},
       {6, 12, 2},
       {8, 24, 2},
       {10, 22, 2},
       {12, 19, 2},
       {14, 15, 2}},
  };
  return m[i];
}

struct one_pole {
  float z = 0;
  // Moves z a fraction a of the way towards x on each call: a = 1 passes x through and a = 0 holds
  // the old value.
  float run(float x, float a) { return z += a * (x - z); }
};

// State-variable low-pass filter.
struct svf {
  float low = 0, band = 0;
  float run(float x, float cutoff_hz, float q) {
    // The cutoff is capped at 8000 Hz before the coefficient is taken; low is updated from the
    // previous band, then high and band, and a larger q damps the resonance.
    float f = 2.0f * float(std::sin(kPi * std::min(cutoff_hz, 8000.0f) / kMusicRate));
    low += f * band;
    float high = x - low - q * band;
    band += f * high;
    return low;
  }
};

// Phase is counted in cycles, and only its fractional part is used, so a phase that keeps growing
// still gives a ramp from -1 to 1 each cycle.
float saw(double phase) { return float(2.0 * (phase - std::floor(phase)) - 1.0); }

}  // namespace

const std::vector<music_section>& music_sections() {
  // Built once, in the same order as plans().
  static const std::vector<music_section> s = [] {
    std::vector<music_section> v;
    for (auto& p : plans()) v.push_back(p.span);
    return v;
  }();
  return s;
}

std::vector<float> render_music() {
  const size_t total = size_t(kShowSeconds * kMusicRate);
  // Samples are interleaved left, right; any stretch that no section covers stays silent.
  std::vector<float> out(total * 2, 0.0f);
  // A fixed seed gives the same noise on every run.
  random_source noise(1234);
  auto white = [&] { return noise.uniform() * 2.0f - 1.0f; };

  for (size_t si = 0; si < plans().size(); ++si) {
    const section_plan& sp = plans()[si];
    const size_t s0 = size_t(sp.span.start * kMusicRate), s1 = size_t(sp.span.end * kMusicRate);
    const double bar_len = (sp.span.end - sp.span.start) / sp.bars;
    const double beat = bar_len / 4, eighth = beat / 2, sixteenth = beat / 4;
    // Filters and phases are declared per section, so each section starts from rest; the pad
    // phases start staggered so its six oscillators don't begin in step.
    svf pad_filter_l, pad_filter_r, bass_filter, snare_filter;
    one_pole hat_hp;
    double bass_phase = 0, lead_phase = 0, arp_phase = 0, kick_phase = 0;
    double pad_phase[6] = {0.1, 0.37, 0.61, 0.2, 0.83, 0.5};
    float lead_freq_smooth = 0;

    // The sample range is clipped at total, so a section running past the show's end is cut off.
    for (size_t n = s0; n < std::min(s1, total); ++n) {
      const double t = double(n - s0) / kMusicRate;  // seconds into the section
      const double sec_pos = t / (sp.span.end - sp.span.start);
      // Clamping keeps rounding at the very end of a section from asking for bar number bars.
      const int bar = std::min(int(t / bar_len), sp.bars - 1);
      const double in_bar = t - bar * bar_len;
      // With the four chords of "old school", bar 5 uses chord 1.
      const auto chord = sp.chords[size_t(bar) % sp.chords.size()];
      const int root = chord.first;
      // Three semitones for a minor chord, four for a major one.
      const int third = chord.second ? 3 : 4;
      // Short fades at section edges avoid clicks; the finale fades out over its last 4 s.
      double edge = std::min({1.0, t / 0.02, (sp.span.end - sp.span.start - t) / 0.02});
      if (si == plans().size() - 1)
        edge *= std::clamp((sp.span.end - sp.span.start - t) / 4.3, 0.0, 1.0);
      if (si == 0) edge *= std::min(1.0, t / 3.0);
      float l = 0, r = 0;

      // Pad: three chord notes, two detuned saws each, through a slowly opening filter.
      if (sp.pad > 0) {
        const int notes[3] = {root, root + third, root + 7};
        float pl = 0, pr = 0;
        for (int k = 0; k < 3; ++k) {
          double f = midi_hz(notes[k]);
          // Each chord note has two saws detuned by 0.3 % either way, mixed 70/30 one way on the
          // left and the other way on the right for width.
          pad_phase[2 * k] += f * 1.003 / kMusicRate;
          pad_phase[2 * k + 1] += f * 0.997 / kMusicRate;
          pl += saw(pad_phase[2 * k]) * 0.7f + saw(pad_phase[2 * k + 1]) * 0.3f;
          pr += saw(pad_phase[2 * k]) * 0.3f + saw(pad_phase[2 * k + 1]) * 0.7f;
        }
        float bright = float(sp.filter_from + (sp.filter_to - sp.filter_from) * sec_pos);
        float swell = float(0.75 + 0.25 * std::sin(2 * kPi * in_bar / bar_len));
        // bright moves linearly from filter_from to filter_to over the section and swell swings
        // between 0.5 and 1 once per bar; with bright 0.6 and swell 1 the cutoff is 200 + 2200 *
        // 0.36 = 992 Hz.
        float cutoff = 200.0f + 2200.0f * bright * bright * swell;
        l += pad_filter_l.run(pl, cutoff, 0.8f) * 0.06f * sp.pad;
        r += pad_filter_r.run(pr, cutoff, 0.8f) * 0.06f * sp.pad;
      }

      // Bass: root on eighths with an octave jump on the offbeats, plucked filter.
      if (sp.bass > 0) {
        double step_t = std::fmod(in_bar, eighth);
        int step = int(in_bar / eighth);
        // Two octaves below the root, and one octave higher on odd eighths: for root 57 that is
        // note 33 at 55 Hz, then 45 at 110 Hz.
        int note = root - 24 + ((step % 2 == 1) ? 12 : 0);
        bass_phase += midi_hz(note) / kMusicRate;
        // env restarts at 1 on every eighth, sweeping the filter from 1550 Hz down towards 150 Hz.
        float env = float(std::exp(-step_t * 9.0));
        float cutoff = 150.0f + 1400.0f * env;
        float v = bass_filter.run(saw(bass_phase), cutoff, 0.5f) * (0.35f + 0.65f * env);
        l += v * 0.22f * sp.bass;
        r += v * 0.22f * sp.bass;
      }

      // Kick on every beat: falling sine.
      if (sp.kick > 0) {
        double kt = std::fmod(in_bar, beat);
        // The pitch falls from 135 Hz towards 45 Hz within each beat while the level decays more
        // slowly.
        double f = 45.0 + 90.0 * std::exp(-kt * 30.0);
        kick_phase += f / kMusicRate;
        float v = float(std::sin(2 * kPi * kick_phase) * std::exp(-kt * 7.0));
        l += v * 0.42f * sp.kick;
        r += v * 0.42f * sp.kick;
      }

      // Snare on beats 2 and 4 (or 3 in half time): filtered noise and a short tone.
      float nz = white();
      if (sp.snare > 0) {
        int beat_no = int(in_bar / beat);
        // beat_no counts from 0, so 1 and 3 are beats two and four, and 2 in half time is beat
        // three.
        bool hit = sp.half_time ? beat_no == 2 : (beat_no == 1 || beat_no == 3);
        double st = std::fmod(in_bar, beat);
        if (hit) {
          float env = float(std::exp(-st * 18.0));
          float v = snare_filter.run(nz, 3500.0f, 0.6f) * env * 0.8f +
                    float(std::sin(2 * kPi * 185.0 * st) * std::exp(-st * 30.0)) * 0.5f;
          l += v * 0.3f * sp.snare;
          r += v * 0.3f * sp.snare;
        }
      }

      // Hats on sixteenths, accented offbeats, panned right.
      if (sp.hats > 0) {
        double ht = std::fmod(in_bar, sixteenth);
        int idx = int(in_bar / sixteenth);
        float acc = (idx % 4 == 2) ? 1.0f : 0.45f;
        // Subtracting the one-pole's smoothed noise leaves the high part; idx % 4 == 2 is the
        // offbeat eighth, which is accented.
        float hp = nz - hat_hp.run(nz, 0.35f);
        float v = hp * float(std::exp(-ht * 55.0)) * acc;
        l += v * 0.07f * sp.hats;
        r += v * 0.12f * sp.hats;
      }

      // Arpeggio: chord tones up two octaves on sixteenths, soft sine plucks, panned left.
      if (sp.arp > 0) {
        static const int pattern[8] = {0, 7, 12, 15, 19, 15, 12, 7};
        int idx = int(in_bar / sixteenth);
        int semis = pattern[idx % 8];
        // The pattern's minor third (15) is replaced by 12 + third, so over a major chord it
        // becomes 16.
        if (semis == 15 || semis == 3) semis = 12 + third;
        double at = std::fmod(in_bar, sixteenth);
        // One octave above the root plus the pattern, at most 31 semitones above the root.
        arp_phase += midi_hz(root + 12 + semis) / kMusicRate;
        float v = float(std::sin(2 * kPi * arp_phase) * std::exp(-at * 12.0));
        l += v * 0.09f * sp.arp;
        r += v * 0.05f * sp.arp;
      }

      // Lead: the section's motif on a square-ish wave with vibrato; quiet in the first bars.
      if (sp.lead > 0 && sp.lead_motif >= 0 && bar >= 2) {
        const auto& m = motif(sp.lead_motif);
        // Position within the repeating two-bar loop; if events overlapped, the last one in the
        // list would win, and in gaps cur stays null so nothing plays and the phase holds.
        double two_bars = std::fmod(t, 2 * bar_len);
        int step8 = int(two_bars / eighth);
        const note_event* cur = nullptr;
        for (auto& e : m)
          if (step8 >= e.step && step8 < e.step + e.length) cur = &e;
        if (cur) {
          double nt = two_bars - cur->step * eighth;
          double nlen = cur->length * eighth;
          int octave = sec_pos > 0.5 ? 12 : 0;
          // The melody is built on the first chord's root, not the current bar's chord.
          float target = float(midi_hz(sp.chords[0].first + cur->semitones + octave));
          // The first note is taken straight away; after that the pitch glides 0.4 % of the
          // remaining distance per sample.
          if (lead_freq_smooth == 0) lead_freq_smooth = target;
          lead_freq_smooth += (target - lead_freq_smooth) * 0.004f;
          // The vibrato is ±0.6 % at 5.5 Hz and fades in over the first third of a second of each
          // note.
          double vib = 1.0 + 0.006 * std::sin(2 * kPi * 5.5 * t) * std::min(1.0, nt * 3);
          lead_phase += lead_freq_smooth * vib / kMusicRate;
          double ph = lead_phase - std::floor(lead_phase);
          float sq = ph < 0.5 ? 1.0f : -1.0f;
          float tri = float(4.0 * std::fabs(ph - 0.5) - 1.0);
          // A 10 ms attack, an exponential decay, and a 30 ms release just before the note's end.
          float env = float(std::min(1.0, nt / 0.01) * std::exp(-nt * 1.5) *
                            std::clamp((nlen - nt) / 0.03, 0.0, 1.0));
          float v = (sq * 0.35f + tri * 0.65f) * env;
          l += v * 0.1f * sp.lead;
          r += v * 0.1f * sp.lead;
        }
      }

      out[2 * n] = float(l * edge);
      out[2 * n + 1] = float(r * edge);
    }
  }

  // A stereo echo (dotted eighth at 120 bpm) adds space; then normalise to -1.5 dBFS.
  const size_t d_left = size_t(0.375 * kMusicRate), d_right = size_t(0.5 * kMusicRate);
  for (size_t n = 0; n < total; ++n) {
    // Each channel takes the other's delayed signal, 0.375 s to the left and 0.5 s to the right;
    // because the loop runs forward over samples it has already changed, each echo is fed back
    // again at 0.28 of its level.
    if (n >= d_left) out[2 * n] += out[2 * (n - d_left) + 1] * 0.28f;
    if (n >= d_right) out[2 * n + 1] += out[2 * (n - d_right)] * 0.28f;
  }
  float peak = 0;
  for (float v : out) peak = std::max(peak, std::fabs(v));
  // -1.5 dB is a factor of about 0.841; all-silent output is left untouched.
  const float target = float(std::pow(10.0, -1.5 / 20.0));
  if (peak > 0) {
    float g = target / peak;
    for (float& v : out) v *= g;
  }
  return out;
}

std::vector<uint8_t> encode_mp3(const std::vector<float>& stereo, int rate) {
  lame_global_flags* gf = lame_init();
  if (!gf) throw std::runtime_error("lame_init failed");
  lame_set_in_samplerate(gf, rate);
  lame_set_out_samplerate(gf, rate);
  lame_set_num_channels(gf, 2);
  lame_set_mode(gf, JOINT_STEREO);
  lame_set_brate(gf, 160);
  lame_set_quality(gf, 5);
  lame_set_bWriteVbrTag(gf, 1);  // Info tag: players learn the exact length and the padding
  // No ID3 tag is written, so the stream holds only audio frames.
  lame_set_write_id3tag_automatic(gf, 0);
  if (lame_init_params(gf) < 0) throw std::runtime_error("lame_init_params failed");

  const size_t frames = stereo.size() / 2;
  std::vector<short> pcm(stereo.size());
  for (size_t i = 0; i < stereo.size(); ++i)
    pcm[i] = short(std::lround(std::clamp(stereo[i], -1.0f, 1.0f) * 32767.0f));
  std::vector<uint8_t> mp3;
  const int chunk = 8192;
  // The output buffer is 1.25 times the chunk plus 7200 bytes, and it is reused for every call,
  // including the flush and the tag frame.
  std::vector<unsigned char> buf(size_t(1.25 * chunk + 7200));
  // frames counts per-channel samples; the last chunk may be shorter than 8192.
  for (size_t pos = 0; pos < frames; pos += chunk) {
    int n = int(std::min<size_t>(chunk, frames - pos));
    int got =
        lame_encode_buffer_interleaved(gf, pcm.data() + 2 * pos, n, buf.data(), int(buf.size()));
    if (got < 0) throw std::runtime_error("lame_encode_buffer failed");
    mp3.insert(mp3.end(), buf.begin(), buf.begin() + got);
  }
  int got = lame_encode_flush(gf, buf.data(), int(buf.size()));
  if (got < 0) throw std::runtime_error("lame_encode_flush failed");
  mp3.insert(mp3.end(), buf.begin(), buf.begin() + got);
  // The finished Info tag frame is copied over the start of the stream, where LAME put its first
  // frame, but only when the stream is at least as long as the tag.
  size_t tag = lame_get_lametag_frame(gf, buf.data(), buf.size());
  if (tag > 0 && tag <= mp3.size()) std::copy(buf.begin(), buf.begin() + long(tag), mp3.begin());
  lame_close(gf);
  return mp3;
}

bool write_music(const std::string& path) {
  // The whole show is rendered and encoded in memory before write_file runs, and write_file's
  // result is returned.
  return write_file(path, encode_mp3(render_music(), kMusicRate));
}

}  // namespace showgen
