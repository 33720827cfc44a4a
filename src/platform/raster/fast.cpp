// The fast path: exact spans per row from the edge functions, then a short
// pipeline of stages over chunks of a span (depth, texel, combine, write),
// each stage specialised for the state combinations the batchers use. The
// arithmetic is that of pixel.h, so the bits match the reference path.
#include <algorithm>
#include <cstring>

#include "platform/raster/pixel.h"
#include "platform/raster/setup.h"

namespace raster {

namespace {

// chunk_list keeps offsets as uint8_t, so CHUNK must stay at most 256. The texel and src buffers
// in draw_fast hold exactly one chunk.
constexpr int CHUNK = 64;

// Pixels of a chunk that survive the depth test, as offsets from its start.
struct chunk_list {
  // With all set, n is the chunk length and survivor k sits at offset k.
  int n = 0;
  bool all = false;  // every pixel of the chunk, idx not filled
  uint8_t idx[CHUNK];
};

using depth_fn = void (*)(const span_ctx&, int xa, int n, chunk_list& out);
using texel_fn = void (*)(const span_ctx&, int xa, const chunk_list& in, uint32_t* texel);
using combine_fn = void (*)(const span_ctx&, int xa, const chunk_list& in, const uint32_t* texel,
                            uint32_t* src);
using write_fn = void (*)(const span_ctx&, int xa, const chunk_list& in, const uint32_t* src);

// Calls f(k, i), where k indexes the packed texel and src arrays and i is the offset within the
// chunk. When all is set the two are equal; otherwise i comes from idx.
template <class F>
inline void for_each(const chunk_list& l, F f) {
  if (l.all) {
    for (int i = 0; i < l.n; ++i) f(i, i);
  } else {
    for (int k = 0; k < l.n; ++k) f(k, int(l.idx[k]));
  }
}

// ---------------------------------------------------------------- depth

void depth_none(const span_ctx&, int, int n, chunk_list& out) {
  // With no depth test every pixel survives, and idx is left unfilled.
  out.n = n;
  out.all = true;
}

// Passes pixels whose depth is less than or equal to the stored value, storing it when Write is
// set. Each offset is written unconditionally and m advances only on a pass, so failures are
// overwritten: passes at 0 and 2 leave idx {0, 2} with n 2.
template <bool Write>
void depth_test(const span_ctx& c, int xa, int n, chunk_list& out) {
  float* zrow = row_of(*c.depth, c.py) + xa;
  const tri_setup& t = *c.t;
  uint32_t z = fixed_at(t, ATTR_Z, xa, c.py);
  const uint32_t dz = t.ax[ATTR_Z];
  int m = 0;
  // z is uint32_t, so adding dz wraps modulo 2^32 instead of overflowing.
  for (int i = 0; i < n; ++i, z += dz) {
    float v = depth_value(z);
    bool pass = v <= zrow[i];
    if (Write && pass) zrow[i] = v;
    out.idx[m] = uint8_t(i);
    m += pass;
  }
  out.n = m;
  // all holds only when every pixel passed, for example 64 of 64. Later stages can then skip idx,
  // and write32 can copy the chunk in one go.
  out.all = m == n;
}

// ---------------------------------------------------------------- texels

void texel_white(const span_ctx&, int, const chunk_list& l, uint32_t* texel) {
  // Untextured kernels get opaque white, so combine stages that read the texel see 0xFFFFFFFF.
  for (int k = 0; k < l.n; ++k) texel[k] = 0xFFFFFFFFu;
}

// Perspective-correct sampling: s, t and q are linear from (x0, y0), and each pixel multiplies s
// and t by 1 / q. The row terms are computed once per chunk; only the x term is computed per
// pixel.
template <bool Bilinear>
void texel_sample(const span_ctx& c, int xa, const chunk_list& l, uint32_t* texel) {
  const tri_setup& t = *c.t;
  const float fy = float(c.py - t.y0);
  const float q_row = t.f0[ATTR_Q] + t.fy[ATTR_Q] * fy;
  const float s_row = t.f0[ATTR_S] + t.fy[ATTR_S] * fy;
  const float t_row = t.f0[ATTR_T] + t.fy[ATTR_T] * fy;
  const int base = xa - t.x0;
  for_each(l, [&](int k, int i) {
    const float fx = float(base + i);
    const float q = q_row + t.fx[ATTR_Q] * fx;
    const float w = 1.0f / q;
    const float u = (s_row + t.fx[ATTR_S] * fx) * w;
    const float v = (t_row + t.fx[ATTR_T] * fx) * w;
    texel[k] = Bilinear ? sample_bilinear(*c.map, u, v) : sample_point(*c.map, u, v);
  });
}

// ---------------------------------------------------------------- combine

template <colour_mode C, alpha_mode A>
void combine_stage(const span_ctx& c, int xa, const chunk_list& l, const uint32_t* texel,
                   uint32_t* src) {
  const tri_setup& t = *c.t;
  // Each diffuse channel starts at its fixed-point value at the chunk start, channel 0 being
  // ATTR_B. Its x step is scaled by the pixel's own offset, so pixels that failed depth need no
  // stepping.
  uint32_t ch[4], step[4];
  for (int a = 0; a < 4; ++a) {
    ch[a] = fixed_at(t, ATTR_B + a, xa, c.py);
    step[a] = t.ax[ATTR_B + a];
  }
  auto diffuse_of = [&](int i) {
    uint32_t ui = uint32_t(i);
    return pack(colour_channel(ch[3] + step[3] * ui), colour_channel(ch[2] + step[2] * ui),
                colour_channel(ch[1] + step[1] * ui), colour_channel(ch[0] + step[0] * ui));
  };
  const state& s = *c.s;
  for_each(l, [&](int k, int i) {
    const uint32_t tex = texel[k];
    // Any generic colour or alpha mode goes through the state-driven combine. Otherwise the colour
    // and alpha parts are chosen at compile time.
    if constexpr (C == colour_mode::generic || A == alpha_mode::generic) {
      src[k] = combine(s, tex, diffuse_of(i));
    } else {
      uint32_t rgb, alpha;
      // Texture colour with texture alpha is the texel as it stands, so the diffuse colour is
      // never computed.
      if constexpr (C == colour_mode::texture && A == alpha_mode::texture) {
        src[k] = tex;
        return;
      } else {
        const uint32_t d = diffuse_of(i);
        if constexpr (C == colour_mode::diffuse) rgb = d & 0xFFFFFFu;
        if constexpr (C == colour_mode::texture) rgb = tex & 0xFFFFFFu;
        if constexpr (C == colour_mode::modulate)
          rgb =
              pack(0, mul255(channel(tex, 16), channel(d, 16)),
                   mul255(channel(tex, 8), channel(d, 8)), mul255(channel(tex, 0), channel(d, 0)));
        if constexpr (C == colour_mode::add)
          rgb = pack(0, add_sat(channel(tex, 16), channel(d, 16)),
                     add_sat(channel(tex, 8), channel(d, 8)),
                     add_sat(channel(tex, 0), channel(d, 0)));
        // The top byte comes from the diffuse colour, is 0xFF, or comes from the texel; the low 24
        // bits keep the chosen colour.
        alpha = A == alpha_mode::diffuse  ? d & 0xFF000000u
                : A == alpha_mode::opaque ? 0xFF000000u
                                          : tex & 0xFF000000u;
        src[k] = rgb | alpha;
      }
    }
  });
}

// ---------------------------------------------------------------- write

template <blend_mode B>
inline uint32_t blend_fixed(const state& s, uint32_t src, uint32_t dst) {
  // Common factor pairs are fixed at compile time; the generic mode reads both factors from the
  // state.
  if constexpr (B == blend_mode::none) return src;
  if constexpr (B == blend_mode::one_one)
    return blend(blend_factor::one, blend_factor::one, src, dst);
  if constexpr (B == blend_mode::zero_src_colour)
    return blend(blend_factor::zero, blend_factor::src_colour, src, dst);
  if constexpr (B == blend_mode::alpha_inv_alpha)
    return blend(blend_factor::src_alpha, blend_factor::inv_src_alpha, src, dst);
  if constexpr (B == blend_mode::alpha_one)
    return blend(blend_factor::src_alpha, blend_factor::one, src, dst);
  if constexpr (B == blend_mode::alpha_alpha)
    return blend(blend_factor::src_alpha, blend_factor::src_alpha, src, dst);
  return blend(s.src_blend, s.dest_blend, src, dst);
}

template <blend_mode B>
void write32(const span_ctx& c, int xa, const chunk_list& l, const uint32_t* src) {
  uint32_t* row = reinterpret_cast<uint32_t*>(row_of(*c.target, c.py)) + xa;
  const state& s = *c.s;
  // An unblended write of a fully surviving chunk copies all n pixels with a single memcpy.
  if (B == blend_mode::none && l.all) {
    std::memcpy(row, src, size_t(l.n) * 4);
    return;
  }
  for_each(l, [&](int k, int i) { row[i] = blend_fixed<B>(s, src[k], row[i]); });
}

// Handles every target that is not 4 bytes per pixel, whatever the blend mode. It reads
// alpha_blend and dither from the state and converts through load_pixel and store_pixel, using an
// ordered threshold when dithering and ROUND_THRESHOLD otherwise.
void write16(const span_ctx& c, int xa, const chunk_list& l, const uint32_t* src) {
  const state& s = *c.s;
  const surface& target = *c.target;
  uint8_t* row = row_of(target, c.py);
  const bool dither = s.dither;
  for_each(l, [&](int k, int i) {
    int px = xa + i;
    uint32_t v = src[k];
    if (s.alpha_blend) v = blend(s.src_blend, s.dest_blend, v, load_pixel(target, row, px));
    store_pixel(target, row, px, v, dither ? dither_threshold(px, c.py) : ROUND_THRESHOLD);
  });
}

// ---------------------------------------------------------------- selection

colour_mode colour_mode_of(const state& s, bool textured) {
  // is(a, b) holds when a equals b, or when a is current and b is diffuse.
  auto is = [](stage_arg a, stage_arg b) {
    return a == b || (a == stage_arg::current && b == stage_arg::diffuse);
  };
  // select_arg1 of diffuse gives the diffuse mode. Any other arg1 gives the texture mode when a
  // map is bound, and generic otherwise.
  if (s.colour_op == stage_op::select_arg1) {
    if (is(s.colour_arg1, stage_arg::diffuse)) return colour_mode::diffuse;
    return textured ? colour_mode::texture : colour_mode::generic;
  }
  // Texture on one side and diffuse or current on the other, in either order. For example, arg1
  // current and arg2 texture under modulate gives the modulate mode.
  bool tex_diffuse =
      (s.colour_arg1 == stage_arg::texture && is(s.colour_arg2, stage_arg::diffuse)) ||
      (s.colour_arg2 == stage_arg::texture && is(s.colour_arg1, stage_arg::diffuse));
  if (textured && tex_diffuse && s.colour_op == stage_op::modulate) return colour_mode::modulate;
  if (textured && tex_diffuse && s.colour_op == stage_op::add) return colour_mode::add;
  return colour_mode::generic;
}

alpha_mode alpha_mode_of(const state& s, bool textured) {
  // A disabled colour stage goes generic, and a disabled alpha stage takes diffuse alpha.
  // select_arg1 of texture takes texel alpha, or opaque without a map; select_arg1 of anything
  // else takes diffuse alpha.
  if (s.colour_op == stage_op::disable) return alpha_mode::generic;
  if (s.alpha_op == stage_op::disable) return alpha_mode::diffuse;
  if (s.alpha_op == stage_op::select_arg1) {
    if (s.alpha_arg1 == stage_arg::texture)
      return textured ? alpha_mode::texture : alpha_mode::opaque;
    return alpha_mode::diffuse;
  }
  return alpha_mode::generic;
}

// A generic alpha mode also makes the colour generic, because the generic combine handles both
// parts.
template <colour_mode C>
combine_fn pick_combine(alpha_mode a) {
  switch (a) {
    case alpha_mode::diffuse:
      return combine_stage<C, alpha_mode::diffuse>;
    case alpha_mode::texture:
      return combine_stage<C, alpha_mode::texture>;
    case alpha_mode::opaque:
      return combine_stage<C, alpha_mode::opaque>;
    default:
      return combine_stage<colour_mode::generic, alpha_mode::generic>;
  }
}

// Blending off gives none whatever the factors. Six fixed pairs get their own write, and any other
// pair is generic.
blend_mode blend_mode_of(const state& s) {
  if (!s.alpha_blend) return blend_mode::none;
  using f = blend_factor;
  if (s.src_blend == f::one && s.dest_blend == f::one) return blend_mode::one_one;
  if (s.src_blend == f::zero && s.dest_blend == f::src_colour) return blend_mode::zero_src_colour;
  if (s.src_blend == f::src_alpha && s.dest_blend == f::inv_src_alpha)
    return blend_mode::alpha_inv_alpha;
  if (s.src_blend == f::src_alpha && s.dest_blend == f::one) return blend_mode::alpha_one;
  if (s.src_blend == f::src_alpha && s.dest_blend == f::src_alpha) return blend_mode::alpha_alpha;
  return blend_mode::generic;
}

}  // namespace

// One function per stage, plus the AVX2 whole-triangle function when avx2_triangle has one. modes
// is what describe_kernel reports.
struct fast_kernel {
  depth_fn depth;
  texel_fn texel;
  combine_fn combine;
  write_fn write;
  bool textured;
  triangle_fn whole;  // the whole triangle at once, when there is one for this combination
  combination modes;
};

namespace {

// z is 0 for no test, 1 for test, 2 for test and write. tx 0 samples white and 1 point; 2 and 3
// are both bilinear here, and only avx2_triangle tells them apart. Narrow targets always get
// write16 and no whole-triangle function.
fast_kernel make_kernel(int z, int tx, colour_mode cm, alpha_mode am, blend_mode bm, bool wide) {
  fast_kernel k{};
  k.depth = z == 0 ? depth_none : z == 1 ? depth_test<false> : depth_test<true>;
  k.texel = tx == 0 ? texel_white : tx == 1 ? texel_sample<false> : texel_sample<true>;
  k.whole = nullptr;
  k.textured = tx != 0;
  k.modes = {tx != 0, cm, am, bm};
  if (wide) k.whole = avx2_triangle(z, tx, cm, am, bm);
  switch (cm) {
    case colour_mode::diffuse:
      k.combine = pick_combine<colour_mode::diffuse>(am);
      break;
    case colour_mode::texture:
      k.combine = pick_combine<colour_mode::texture>(am);
      break;
    case colour_mode::modulate:
      k.combine = pick_combine<colour_mode::modulate>(am);
      break;
    case colour_mode::add:
      k.combine = pick_combine<colour_mode::add>(am);
      break;
    default:
      k.combine = combine_stage<colour_mode::generic, alpha_mode::generic>;
  }
  if (!wide) {
    k.write = write16;
    return k;
  }
  switch (bm) {
    case blend_mode::none:
      k.write = write32<blend_mode::none>;
      break;
    case blend_mode::one_one:
      k.write = write32<blend_mode::one_one>;
      break;
    case blend_mode::zero_src_colour:
      k.write = write32<blend_mode::zero_src_colour>;
      break;
    case blend_mode::alpha_inv_alpha:
      k.write = write32<blend_mode::alpha_inv_alpha>;
      break;
    case blend_mode::alpha_one:
      k.write = write32<blend_mode::alpha_one>;
      break;
    case blend_mode::alpha_alpha:
      k.write = write32<blend_mode::alpha_alpha>;
      break;
    default:
      k.write = write32<blend_mode::generic>;
  }
  return k;
}

// Texture modes: 0 none, 1 point, 2 bilinear from a power-of-two size, 3 other bilinear.
constexpr int Z_MODES = 3, TEX_MODES = 4, COLOUR_MODES = 5, ALPHA_MODES = 4, BLEND_MODES = 7;

// Holds 3 x 4 x 5 x 4 x 7 x 2 = 3360 kernels. The enum casts rely on each mode's values lying in 0
// to count minus one.
struct kernel_table {
  fast_kernel k[Z_MODES][TEX_MODES][COLOUR_MODES][ALPHA_MODES][BLEND_MODES][2];
  kernel_table() {
    for (int z = 0; z < Z_MODES; ++z)
      for (int tx = 0; tx < TEX_MODES; ++tx)
        for (int c = 0; c < COLOUR_MODES; ++c)
          for (int a = 0; a < ALPHA_MODES; ++a)
            for (int b = 0; b < BLEND_MODES; ++b)
              for (int w = 0; w < 2; ++w)
                k[z][tx][c][a][b][w] =
                    make_kernel(z, tx, colour_mode(c), alpha_mode(a), blend_mode(b), w != 0);
  }
};

}  // namespace

const fast_kernel* select_kernel(const state& s, const surface& target,
                                 const depth_surface* depth) {
  // Built once, on the first call.
  static const kernel_table table;
  const bool textured = s.map && !s.map->empty();
  // Depth testing needs both z_enable and a depth surface; z_write then chooses between test only
  // and test with write.
  const int z = s.z_enable && depth ? (s.z_write ? 2 : 1) : 0;
  // A power of two has a single set bit: a 256 x 128 map gives tx 2, and a 256 x 100 map gives tx
  // 3.
  auto pow2 = [](int n) { return (n & (n - 1)) == 0; };
  const int tx = !textured                                       ? 0
                 : s.filter == texture_filter::point             ? 1
                 : pow2(s.map->width()) && pow2(s.map->height()) ? 2
                                                                 : 3;
  // Only 4-byte targets are wide, and only wide targets get write32 and AVX2 kernels.
  const bool wide = bytes_per_pixel(target.format) == 4;
  return &table.k[z][tx][int(colour_mode_of(s, textured))][int(alpha_mode_of(s, textured))]
                 [int(blend_mode_of(s))][wide];
}

kernel_choice describe_kernel(const fast_kernel* k) { return {k->modes, k->whole != nullptr}; }

void draw_fast(const fast_kernel* k, bool vector, const state& s, const surface& target,
               const depth_surface* depth, const tri_setup& t, row_set rows) {
  // The map is passed only to textured kernels, since untextured ones sample white.
  span_ctx c{&s, &target, depth, &t, k->textured ? s.map : nullptr, 0};
  if (vector && k->whole) {
    k->whole(c, rows);
    return;
  }
  uint32_t texel[CHUNK], src[CHUNK];
  chunk_list list;
  // The kernel draws only the rows the row_set yields within the triangle's y0 to y1 range.
  for (int py = rows.begin(t.y0); py < rows.end(t.y1); ++py) {
    int xl, xr;
    if (!row_span(t, py, &xl, &xr)) continue;
    c.py = py;
    for (int xa = xl; xa < xr; xa += CHUNK) {
      // xr is exclusive, so a span from 100 to 230 splits into chunks of 64, 64 and 2 pixels.
      const int n = std::min(CHUNK, xr - xa);
      k->depth(c, xa, n, list);
      // A chunk whose pixels all fail the depth test skips the texel, combine and write stages.
      if (list.n == 0) continue;
      k->texel(c, xa, list, texel);
      k->combine(c, xa, list, texel, src);
      k->write(c, xa, list, src);
    }
  }
}

}  // namespace raster
