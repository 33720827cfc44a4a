/*
 * Relights a picture under a light that moves with the show position. init checks both loaded
 * pictures, the target picture, that their sizes agree and that the lightmap width is a power of
 * two, and it must run before do_frame. do_frame turns pos into the light's pixel position.
 * relight then writes each interior pixel as the average of two colours: a lightmap texel picked
 * by the local height slopes, and the heightmap's own colour.
 */
#include "fx2d/bump.h"

#include <algorithm>
#include <cmath>

#include "fx2d/fx2d_common.h"

// A missing file is reported by init, which checks both pictures.
void bump::load_heightmap(const char* file) { heightmap.load_jpg(file, 2); }
void bump::load_lightmap(const char* file) { lightmap.load_jpg(file, 2); }

void bump::init() {
  if (!heightmap.pixels) fatal_error(nullptr, "bump error: heightmap not found");
  if (!lightmap.pixels) fatal_error(nullptr, "bump error: lightmap not found");
  require_texture_target(imagebuffer, "bump");
  if (heightmap.width != imagebuffer->width || heightmap.height != imagebuffer->height) {
    fatal_error(nullptr, "bump error: dimensioni diverse di heightmap e imagebuffer");
  }
  // Light rows are addressed by shifting with width_log2.
  const int32_t lw = lightmap.width;
  // lw & (lw - 1) clears the lowest set bit: 256 gives 0, while 320 gives 64 and is rejected.
  if ((lw & (lw - 1)) != 0) {
    fatal_error(nullptr,
                "bump error: lightmap width " + std::to_string(lw) + " is not a power of two");
  }
  ready_ = true;
}

void bump::light_position(double pos, int32_t& lx, int32_t& ly) {
  // At pos 0 this gives lx = 110 + 140 = 250 and ly = 0 + 110 = 110.
  lx = trunc_i32(std::cos(40.0 * pos) * 110.0 + 140.0);
  ly = trunc_i32(std::sin(30.0 * pos) * 80.0 + 110.0);
}

void bump::relight(int32_t lx, int32_t ly) {
  const int32_t w = imagebuffer->width;
  const int32_t h = imagebuffer->height;
  const int32_t* ro = imagebuffer->row_offset;
  const int32_t lw = lightmap.width;
  const int32_t lh = lightmap.height;
  const int32_t shift = lightmap.width_log2;
  // Offsets are formed in 64 bits: lx and ly may be anything a position gives.
  const int64_t cx = int64_t{lw / 2} + lx;
  const int64_t cy = int64_t{lh / 2} + ly;
  const uint8_t* hp = heightmap.pixels;  // height = byte 0 of each 4-byte pixel
  const auto* base = reinterpret_cast<const uint32_t*>(heightmap.pixels);
  const auto* light = reinterpret_cast<const uint32_t*>(lightmap.pixels);
  auto* out = reinterpret_cast<uint32_t*>(imagebuffer->pixels_c);
  for (int32_t i = 1; i < h - 1; ++i) {
    const int32_t above = ro[i - 1], row = ro[i], below = ro[i + 1];
    for (int32_t j = 1; j < w - 1; ++j) {
      const int32_t g = row + j;
      // The horizontal slope (right height minus left) plus the light's offset minus the column
      // picks the texel, clamped to the lightmap. On flat ground at j = 100, with cx = 378 and lw
      // = 256, u is 278 clamped to 255.
      const int64_t u = std::clamp<int64_t>(hp[4 * (g + 1)] - hp[4 * (g - 1)] + cx - j, 0, lw - 1);
      const int64_t v =
          std::clamp<int64_t>(hp[4 * (below + j)] - hp[4 * (above + j)] + cy - i, 0, lh - 1);
      const uint32_t l = light[(v << shift) + u];
      // Both words are halved and masked before they are added, so each byte holds an average with
      // no carry into its neighbour; the top byte comes out 0.
      out[g] = ((l >> 1) & 0x7F7F7F) + ((base[g] >> 1) & 0x7F7F7F);
    }
  }
}

void bump::do_frame(double pos) {
  if (!ready_) fatal_error(nullptr, "bump error: init must be called before do_frame");
  int32_t lx, ly;
  light_position(pos, lx, ly);
  relight(lx, ly);
}
