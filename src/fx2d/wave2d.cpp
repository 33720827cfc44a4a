/*
 * Draws a wobbling, colour-trailed copy of a loaded picture. init builds four shift tables from
 * two waves, each normalised by its peak. do_frame walks every pixel: it writes work from the
 * source with a horizontal shift, reads work back at a vertically shifted row, and blends that
 * colour into the target per channel. load_source must come before init, and init before do_frame.
 * The two phases step by fixed amounts, so the same frame count always gives the same motion.
 */
#include "fx2d/wave2d.h"

#include <cmath>
#include <string>

#include "fx2d/fx2d_common.h"

void qwave2D::load_source(const char* file) {
  if (source.load_jpg(file, 2) == -1) fatal_error(nullptr, "qwave2D error: texture not found");
  source_pixels = reinterpret_cast<uint32_t*>(source.pixels);
}

namespace {

// Fills wave[] with f(i), returns the largest magnitude.
template <class F>
double fill_wave(double* wave, F f) {
  double largest = 0.0;
  // Returns the peak magnitude so the callers can scale the wave to exactly plus or minus the
  // table's half range.
  for (int32_t i = 0; i < qwave2D::table_size; ++i) {
    wave[i] = f(i);
    largest = std::fmax(largest, std::fabs(wave[i]));
  }
  return largest;
}

}  // namespace

void qwave2D::init() {
  if (!source_pixels) fatal_error(nullptr, "qwave2D error: texture not found");
  require_texture_target(imagebuffer, "qwave2D");
  const int32_t h = imagebuffer->height;
  if (source.width != imagebuffer->width || source.height != h) {
    fatal_error(nullptr, "qwave2D error: texture and imagebuffer differ in size");
  }
  // A row index reaches y_shift (48) + H - 1.
  if (h > wrap_size - 48) {
    fatal_error(nullptr, "qwave2D error: imagebuffer has " + std::to_string(h) + " rows, at most " +
                             std::to_string(wrap_size - 48) + " are supported");
  }
  // The first frames blend rows of `work` that this frame has not written yet:
  // start them from the picture itself.
  work_storage_.assign(source_pixels, source_pixels + source.pixel_count);
  work = work_storage_.data();

  // Row indices past the bottom wrap to the top; with h 480, entry 500 is 20.
  for (int32_t i = 0; i < wrap_size; ++i) row_wrap[i] = i % h;

  const double ma = fill_wave(wave, [](int32_t i) {
    const double a = i * 0.01227184375;  // i x 3.141592 / 256: two periods over the table
    return (1.0 - 4.0 * std::cos(a)) * std::sin(a);
  });
  for (int32_t i = 0; i < table_size; ++i) {
    // (64 / ma) x wave + 64 maps -ma..ma onto 0..128, truncated toward zero.
    row_shift_a[i] = static_cast<int32_t>((64.0 / ma) * wave[i] + 64.0);
    x_shift[i] = static_cast<int32_t>((32.0 / ma) * wave[i] + 32.0);
  }
  const double mb = fill_wave(wave, [](int32_t i) {
    // This frequency is twice the one above: over 1024 entries the cosine runs four periods while
    // the sine runs two.
    return (2.0 * std::cos(i * 0.0245436875) - 1.0) * std::sin(i * 0.01227184375);
  });
  for (int32_t i = 0; i < table_size; ++i) {
    row_shift_b[i] = static_cast<int32_t>((64.0 / mb) * wave[i] + 64.0);
    y_shift[i] = static_cast<int32_t>((24.0 / mb) * wave[i] + 24.0);
  }
  phase_a = phase_b = 0;
}

void qwave2D::do_frame(double /*pos*/) {
  if (!work) fatal_error(nullptr, "qwave2D error: init must be called before do_frame");
  constexpr uint32_t mask = table_size - 1;
  // Both offsets are read before the phases step, so a frame uses the phases it started with.
  const int32_t b0 = row_shift_a[static_cast<uint32_t>(phase_a) & mask];
  const int32_t b1 = row_shift_b[static_cast<uint32_t>(phase_b) & mask];
  // Steps in unsigned arithmetic: the phases only ever matter modulo 1024.
  phase_b = static_cast<int32_t>(static_cast<uint32_t>(phase_b) - 1u);
  phase_a = static_cast<int32_t>(static_cast<uint32_t>(phase_a) + 2u);

  const int32_t w = imagebuffer->width;
  const int32_t h = imagebuffer->height;
  const int32_t count = imagebuffer->pixel_count;
  auto* out = reinterpret_cast<uint8_t*>(imagebuffer->pixels_b);
  for (int32_t y = 0; y < h; ++y) {
    const uint32_t u = row_shift_a[(static_cast<uint32_t>(phase_b) + y) & mask] + b1;
    const uint32_t v = row_shift_b[(static_cast<uint32_t>(phase_a) + y) & mask] + b0;
    const int32_t row = y * w;
    for (int32_t x = 0; x < w; ++x) {
      // x_shift adds 0..64, so s can run into the next row. Past the last pixel it falls back to
      // pixel 0.
      int32_t s = x_shift[(u + x) & mask] + x + row;
      if (s >= count) s = 0;
      work[row + x] = source_pixels[s];
      // y_shift (0..48) plus y reaches up to h + 47, which row_wrap folds back into 0..h-1.
      const int32_t r = row_wrap[y_shift[(v + x) & mask] + y];
      const uint32_t q = work[r * w + x];
      uint8_t* t = out + 4 * (row + x);
      // Blue keeps 31/32 of the old value: a new 255 over 0 gives 255 / 32 = 7.
      t[0] = static_cast<uint8_t>(((q & 0xFF) + 31u * t[0]) / 32u);
      t[1] = static_cast<uint8_t>((((q >> 8) & 0xFF) + 7u * t[1]) / 8u);
      t[2] = static_cast<uint8_t>((((q >> 16) & 0xFF) + 3u * t[2]) / 4u);
    }
  }
}
