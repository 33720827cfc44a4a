// Whole-row spans eight pixels at a time with AVX2, chosen at run time. Every
// step is the integer or float operation of pixel.h, in the same order, so the
// bits are those of the reference path: colour and depth planes in modular
// 32-bit fixed point, texture coordinates as float products and sums (no fused
// multiply-add), one IEEE division for 1 / q, round-to-nearest conversion, then 8-bit
// channel arithmetic.
#include <immintrin.h>

#include <cstring>

#include "platform/raster/pixel.h"
#include "platform/raster/setup.h"

#define ZF_AVX2 __attribute__((target("avx2")))

namespace raster {

namespace {

// round(a * b / 255) on 16-bit lanes holding 0..255.
ZF_AVX2 inline __m256i mul255_16(__m256i a, __m256i b) {
  const __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(a, b), _mm256_set1_epi16(128));
  return _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
}

// a * fa + b * fb per byte, each product rounded, the sum saturated.
ZF_AVX2 inline __m256i mul_add_sat(__m256i a, __m256i fa, __m256i b, __m256i fb) {
  const __m256i z = _mm256_setzero_si256();
  const __m256i lo =
      _mm256_add_epi16(mul255_16(_mm256_unpacklo_epi8(a, z), _mm256_unpacklo_epi8(fa, z)),
                       mul255_16(_mm256_unpacklo_epi8(b, z), _mm256_unpacklo_epi8(fb, z)));
  const __m256i hi =
      _mm256_add_epi16(mul255_16(_mm256_unpackhi_epi8(a, z), _mm256_unpackhi_epi8(fa, z)),
                       mul255_16(_mm256_unpackhi_epi8(b, z), _mm256_unpackhi_epi8(fb, z)));
  return _mm256_packus_epi16(lo, hi);
}

ZF_AVX2 inline __m256i mul_bytes(__m256i a, __m256i b) {
  const __m256i z = _mm256_setzero_si256();
  return _mm256_packus_epi16(mul255_16(_mm256_unpacklo_epi8(a, z), _mm256_unpacklo_epi8(b, z)),
                             mul255_16(_mm256_unpackhi_epi8(a, z), _mm256_unpackhi_epi8(b, z)));
}

ZF_AVX2 inline __m256i alpha_bytes(__m256i v) {
  const __m256i spread = _mm256_setr_epi8(3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15, 3,
                                          3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15);
  return _mm256_shuffle_epi8(v, spread);
}

// to_fixed of pixel.h on eight lanes.
ZF_AVX2 inline __m256i to_fixed8(__m256 u, __m256 scale, __m256 offset) {
  __m256 x = _mm256_sub_ps(_mm256_mul_ps(u, scale), offset);
  x = _mm256_max_ps(x, _mm256_set1_ps(-1073741824.0f));  // NaN becomes the low bound
  x = _mm256_min_ps(x, _mm256_set1_ps(1073741824.0f));
  return _mm256_cvtps_epi32(x);
}

// (a * (256 - w) + b * w + 128) >> 8 on 16-bit lanes.
ZF_AVX2 inline __m256i lerp(__m256i a, __m256i b, __m256i w) {
  const __m256i products = _mm256_add_epi16(
      _mm256_mullo_epi16(a, _mm256_sub_epi16(_mm256_set1_epi16(256), w)), _mm256_mullo_epi16(b, w));
  return _mm256_srli_epi16(_mm256_add_epi16(products, _mm256_set1_epi16(128)), 8);
}

// The texels at `index` and their right-hand neighbours, in pixel order. The
// gathers fetch pixels 0, 1, 4, 5 and 2, 3, 6, 7 so that one shuffle of the
// even and one of the odd halves put them back in order.
ZF_AVX2 inline void texel_pairs(const long long* texels, __m256i index, __m256i& left,
                                __m256i& right) {
  const __m128i lo = _mm256_castsi256_si128(index), hi = _mm256_extracti128_si256(index, 1);
  const __m256 a =
      _mm256_castsi256_ps(_mm256_i32gather_epi64(texels, _mm_unpacklo_epi64(lo, hi), 4));
  const __m256 b =
      _mm256_castsi256_ps(_mm256_i32gather_epi64(texels, _mm_unpackhi_epi64(lo, hi), 4));
  left = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
  right = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
}

// wrap of pixel.h on eight lanes for any size n (|i| < 2^23, exact in float): the quotient
// from a float product may be one off near multiples of n, which the two corrections undo.
ZF_AVX2 inline __m256i wrap8(__m256i i, int n, __m256 inverse) {
  const __m256i q =
      _mm256_cvttps_epi32(_mm256_floor_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(i), inverse)));
  const __m256i nn = _mm256_set1_epi32(n);
  __m256i r = _mm256_sub_epi32(i, _mm256_mullo_epi32(q, nn));
  r = _mm256_add_epi32(r, _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), r), nn));
  r = _mm256_sub_epi32(r, _mm256_andnot_si256(_mm256_cmpgt_epi32(nn, r), nn));
  return r;
}

// sample_bilinear of pixel.h; Pow2: the texture's sides are powers of two.
template <bool Pow2>
ZF_AVX2 inline __attribute__((always_inline)) __m256i bilinear8(const texture& map, __m256 u,
                                                                __m256 v) {
  const int w = map.width(), h = map.height();
  const __m256i fu = to_fixed8(u, _mm256_set1_ps(float(w) * 256.0f), _mm256_set1_ps(128.0f));
  const __m256i fv = to_fixed8(v, _mm256_set1_ps(float(h) * 256.0f), _mm256_set1_ps(128.0f));
  const __m256i one = _mm256_set1_epi32(1), low = _mm256_set1_epi32(255);
  const __m256i iu = _mm256_srai_epi32(fu, 8), iv = _mm256_srai_epi32(fv, 8);
  // Rows are w + 1 texels apart and end with a copy of their first texel, so
  // each pixel's two horizontal neighbours are one 64-bit load.
  __m256i x0, y0, y1, top_index, bottom_index;
  if constexpr (Pow2) {
    const int shift = __builtin_ctz(unsigned(w));
    const __m256i wmask = _mm256_set1_epi32(w - 1), hmask = _mm256_set1_epi32(h - 1);
    x0 = _mm256_and_si256(iu, wmask);
    y0 = _mm256_and_si256(iv, hmask);
    y1 = _mm256_and_si256(_mm256_add_epi32(iv, one), hmask);
    top_index = _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(y0, shift), y0), x0);
    bottom_index = _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(y1, shift), y1), x0);
  } else {
    x0 = wrap8(iu, w, _mm256_set1_ps(1.0f / float(w)));
    y0 = wrap8(iv, h, _mm256_set1_ps(1.0f / float(h)));
    // The next row down, back to the top after the last.
    y1 = _mm256_add_epi32(y0, one);
    y1 = _mm256_andnot_si256(_mm256_cmpeq_epi32(y1, _mm256_set1_epi32(h)), y1);
    const __m256i pitch = _mm256_set1_epi32(w + 1);
    top_index = _mm256_add_epi32(_mm256_mullo_epi32(y0, pitch), x0);
    bottom_index = _mm256_add_epi32(_mm256_mullo_epi32(y1, pitch), x0);
  }
  const long long* texels = reinterpret_cast<const long long*>(map.texels());
  __m256i c00, c10, c01, c11;
  texel_pairs(texels, top_index, c00, c10);
  texel_pairs(texels, bottom_index, c01, c11);
  // Per 16-bit channel: each pixel's weight spread over its four channels.
  const __m256i z = _mm256_setzero_si256();
  const __m256i spread_lo =
      _mm256_setr_epi8(0, -1, 0, -1, 0, -1, 0, -1, 4, -1, 4, -1, 4, -1, 4, -1, 0, -1, 0, -1, 0, -1,
                       0, -1, 4, -1, 4, -1, 4, -1, 4, -1);
  const __m256i spread_hi =
      _mm256_setr_epi8(8, -1, 8, -1, 8, -1, 8, -1, 12, -1, 12, -1, 12, -1, 12, -1, 8, -1, 8, -1, 8,
                       -1, 8, -1, 12, -1, 12, -1, 12, -1, 12, -1);
  const __m256i wu = _mm256_and_si256(fu, low), wv = _mm256_and_si256(fv, low);
  const __m256i wu_lo = _mm256_shuffle_epi8(wu, spread_lo),
                wu_hi = _mm256_shuffle_epi8(wu, spread_hi);
  const __m256i wv_lo = _mm256_shuffle_epi8(wv, spread_lo),
                wv_hi = _mm256_shuffle_epi8(wv, spread_hi);
  const __m256i top_lo = lerp(_mm256_unpacklo_epi8(c00, z), _mm256_unpacklo_epi8(c10, z), wu_lo);
  const __m256i top_hi = lerp(_mm256_unpackhi_epi8(c00, z), _mm256_unpackhi_epi8(c10, z), wu_hi);
  const __m256i bot_lo = lerp(_mm256_unpacklo_epi8(c01, z), _mm256_unpacklo_epi8(c11, z), wu_lo);
  const __m256i bot_hi = lerp(_mm256_unpackhi_epi8(c01, z), _mm256_unpackhi_epi8(c11, z), wu_hi);
  const __m256i out = _mm256_packus_epi16(lerp(top_lo, bot_lo, wv_lo), lerp(top_hi, bot_hi, wv_hi));
  return out;
}

// The diffuse colour of eight pixels from the integer parts of their four
// channels (blue first), each clamped to 0..255: the two packs saturate to
// exactly that range, and one shuffle puts each pixel's bytes together. With
// AlphaOnly only the alpha byte is made (the others stay 0).
template <bool AlphaOnly>
ZF_AVX2 inline __m256i diffuse8(const __m256i* channels) {
  if constexpr (AlphaOnly) {
    __m256i a = _mm256_srai_epi32(channels[3], COLOUR_FRACTION_BITS);
    a = _mm256_min_epi32(_mm256_max_epi32(a, _mm256_setzero_si256()), _mm256_set1_epi32(255));
    return _mm256_slli_epi32(a, 24);
  } else {
    const __m256i bg = _mm256_packs_epi32(_mm256_srai_epi32(channels[0], COLOUR_FRACTION_BITS),
                                          _mm256_srai_epi32(channels[1], COLOUR_FRACTION_BITS));
    const __m256i ra = _mm256_packs_epi32(_mm256_srai_epi32(channels[2], COLOUR_FRACTION_BITS),
                                          _mm256_srai_epi32(channels[3], COLOUR_FRACTION_BITS));
    // Per 128-bit half: b0..b3 g0..g3 r0..r3 a0..a3.
    const __m256i planar = _mm256_packus_epi16(bg, ra);
    const __m256i interleave =
        _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5, 9,
                         13, 2, 6, 10, 14, 3, 7, 11, 15);
    return _mm256_shuffle_epi8(planar, interleave);
  }
}

// Spans that take the texture's colour use only the alpha of the diffuse colour.
template <colour_mode C>
constexpr bool diffuse_alpha_only = C == colour_mode::texture;

// The combine and blend stages on eight pixels.
template <colour_mode C, alpha_mode A, blend_mode B>
ZF_AVX2 inline __attribute__((always_inline)) __m256i compose8(__m256i tex, __m256i diffuse,
                                                               __m256i dst) {
  const __m256i rgb_mask = _mm256_set1_epi32(0x00FFFFFF);
  __m256i rgb;
  if constexpr (C == colour_mode::diffuse) rgb = diffuse;
  if constexpr (C == colour_mode::texture) rgb = tex;
  if constexpr (C == colour_mode::modulate) rgb = mul_bytes(tex, diffuse);
  if constexpr (C == colour_mode::add) rgb = _mm256_adds_epu8(tex, diffuse);
  __m256i alpha;
  if constexpr (A == alpha_mode::diffuse) alpha = diffuse;
  if constexpr (A == alpha_mode::texture) alpha = tex;
  if constexpr (A == alpha_mode::opaque) alpha = _mm256_set1_epi32(-1);
  const __m256i src =
      _mm256_or_si256(_mm256_and_si256(rgb, rgb_mask), _mm256_andnot_si256(rgb_mask, alpha));
  __m256i out = src;
  if constexpr (B != blend_mode::none) {
    if constexpr (B == blend_mode::one_one) out = _mm256_adds_epu8(src, dst);
    if constexpr (B == blend_mode::zero_src_colour) out = mul_bytes(dst, src);
    if constexpr (B == blend_mode::alpha_inv_alpha) {
      const __m256i a = alpha_bytes(src);
      out = mul_add_sat(src, a, dst, _mm256_xor_si256(a, _mm256_set1_epi32(-1)));
    }
    if constexpr (B == blend_mode::alpha_one)
      out = _mm256_adds_epu8(mul_bytes(src, alpha_bytes(src)), dst);
    if constexpr (B == blend_mode::alpha_alpha) {
      const __m256i a = alpha_bytes(src);
      out = mul_add_sat(src, a, dst, a);
    }
  }
  return out;
}

template <int Z, int Tex, colour_mode C, alpha_mode A, blend_mode B>
ZF_AVX2 inline __attribute__((always_inline)) void span8(
    const span_ctx& c, uint32_t* row, float* zrow, int xl, int xr, __m256i* colour,
    const __m256i* colour_step, __m256i z, __m256i z_step, __m256 q_row, __m256 s_row, __m256 t_row,
    __m256 q_dx, __m256 s_dx, __m256 t_dx) {
  const tri_setup& t = *c.t;
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  constexpr bool needs_diffuse = C == colour_mode::diffuse || C == colour_mode::modulate ||
                                 C == colour_mode::add || A == alpha_mode::diffuse;
  constexpr bool alpha_only = diffuse_alpha_only<C>;
  // Groups of eight that end within the surfaces use plain loads and blended
  // stores (masked loads and stores are slow on some processors): pixels
  // beyond the span are written back as they were read, and the rows are this
  // thread's alone.
  int right = c.target->width;
  if constexpr (Z != 0) right = right < c.depth->width ? right : c.depth->width;
  for (int x = xl; x < xr; x += 8) {
    const bool whole = x + 8 <= right;
    __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(xr - x), lane);
    if constexpr (Z != 0) {
      __m256i zi = _mm256_max_epi32(z, _mm256_setzero_si256());
      zi = _mm256_min_epi32(zi, _mm256_set1_epi32(1 << DEPTH_BITS));
      const __m256 zv =
          _mm256_mul_ps(_mm256_cvtepi32_ps(zi), _mm256_set1_ps(1.0f / float(1 << DEPTH_BITS)));
      const __m256 old = whole ? _mm256_loadu_ps(zrow + x) : _mm256_maskload_ps(zrow + x, mask);
      mask = _mm256_and_si256(mask, _mm256_castps_si256(_mm256_cmp_ps(zv, old, _CMP_LE_OQ)));
      if constexpr (Z == 2) {
        if (whole)
          _mm256_storeu_ps(zrow + x, _mm256_blendv_ps(old, zv, _mm256_castsi256_ps(mask)));
        else
          _mm256_maskstore_ps(zrow + x, mask, zv);
      }
      z = _mm256_add_epi32(z, z_step);
    }
    __m256i diffuse = _mm256_setzero_si256();
    if (_mm256_testz_si256(mask, mask)) {
      if constexpr (needs_diffuse)
        for (int k = alpha_only ? 3 : 0; k < 4; ++k)
          colour[k] = _mm256_add_epi32(colour[k], colour_step[k]);
      continue;
    }
    if constexpr (needs_diffuse) {
      diffuse = diffuse8<alpha_only>(colour);
      for (int k = alpha_only ? 3 : 0; k < 4; ++k)
        colour[k] = _mm256_add_epi32(colour[k], colour_step[k]);
    }

    __m256i tex = _mm256_set1_epi32(-1);
    if constexpr (Tex) {
      const __m256 fx = _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(x - t.x0), lane));
      const __m256 q = _mm256_add_ps(q_row, _mm256_mul_ps(q_dx, fx));
      const __m256 w = _mm256_div_ps(_mm256_set1_ps(1.0f), q);
      const __m256 u = _mm256_mul_ps(_mm256_add_ps(s_row, _mm256_mul_ps(s_dx, fx)), w);
      const __m256 v = _mm256_mul_ps(_mm256_add_ps(t_row, _mm256_mul_ps(t_dx, fx)), w);
      tex = bilinear8<Tex == 2>(*c.map, u, v);
    }

    int* const target = reinterpret_cast<int*>(row + x);
    const __m256i dst = whole || B != blend_mode::none
                            ? (whole ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(target))
                                     : _mm256_maskload_epi32(target, mask))
                            : _mm256_setzero_si256();
    const __m256i out = compose8<C, A, B>(tex, diffuse, dst);
    if (whole)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(target), _mm256_blendv_epi8(dst, out, mask));
    else
      _mm256_maskstore_epi32(target, mask, out);
  }
}

// Whether every edge value over an 8 x 16 box from (x0, y0) fits in 32 bits.
inline bool narrow_edges(const tri_setup& t) {
  constexpr int64_t step_limit = int64_t(1) << 20, corner_limit = int64_t(1) << 30;
  for (int e = 0; e < 3; ++e) {
    if (t.ex[e] > step_limit || t.ex[e] < -step_limit || t.ey[e] > step_limit ||
        t.ey[e] < -step_limit)
      return false;
    const int64_t at = t.ex[e] * t.x0 + t.ey[e] * t.y0 + t.e0[e];
    if (at > corner_limit || at < -corner_limit) return false;
  }
  return true;
}

// fixed_at on eight pixels at (x0 + dx, y0 + dy).
ZF_AVX2 inline __m256i plane8(const tri_setup& t, int a, __m256i dx, __m256i dy) {
  return _mm256_add_epi32(
      _mm256_set1_epi32(int(t.a0[a])),
      _mm256_add_epi32(_mm256_mullo_epi32(_mm256_set1_epi32(int(t.ax[a])), dx),
                       _mm256_mullo_epi32(_mm256_set1_epi32(int(t.ay[a])), dy)));
}

// The row part f0 + fy * float(py - y0) of float_at on eight pixels.
ZF_AVX2 inline __m256 row_value8(const tri_setup& t, int a, __m256 fy) {
  return _mm256_add_ps(_mm256_set1_ps(t.f0[a]), _mm256_mul_ps(_mm256_set1_ps(t.fy[a]), fy));
}

// Tex: 0 untextured, 2 bilinear from a power-of-two texture, 3 bilinear from any size.

// A triangle of at most 8 x 16 pixels: its covered pixels, whatever their
// rows, packed eight to a group, each lane with its own position. The
// per-pixel formulas are those of the spans.
template <int Z, int Tex, colour_mode C, alpha_mode A, blend_mode B>
ZF_AVX2 void small8(const span_ctx& c, row_set rows, __m256i* edge, const __m256i* edge_dy) {
  const tri_setup& t = *c.t;
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  constexpr bool needs_diffuse = C == colour_mode::diffuse || C == colour_mode::modulate ||
                                 C == colour_mode::add || A == alpha_mode::diffuse;
  alignas(32) int32_t dxs[8 * 16 + 8], dys[8 * 16 + 8];
  int n = 0;
  const uint32_t columns = (1u << (t.x1 - t.x0)) - 1;
  for (int py = t.y0; py < t.y1; ++py) {
    const __m256i outside = _mm256_or_si256(_mm256_or_si256(edge[0], edge[1]), edge[2]);
    for (int e = 0; e < 3; ++e) edge[e] = _mm256_add_epi32(edge[e], edge_dy[e]);
    if (!rows.contains(py)) continue;
    uint32_t inside = ~uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(outside))) & columns;
    for (; inside; inside &= inside - 1) {
      dxs[n] = __builtin_ctz(inside);
      dys[n++] = py - t.y0;
    }
  }
  if (n == 0) return;
  for (int k = n; k < ((n + 7) & ~7); ++k) dxs[k] = dys[k] = 0;  // (x0, y0): inside the target

  uint8_t* const colour_base = row_of(*c.target, t.y0) + size_t(t.x0) * 4;
  float* const z_base = Z ? row_of(*c.depth, t.y0) + t.x0 : nullptr;
  const int colour_pitch = c.target->pitch, z_pitch = Z ? c.depth->pitch : 0;
  for (int g = 0; g < n; g += 8) {
    const __m256i dx = _mm256_load_si256(reinterpret_cast<const __m256i*>(dxs + g));
    const __m256i dy = _mm256_load_si256(reinterpret_cast<const __m256i*>(dys + g));
    __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(n - g), lane);
    __m256 zv = _mm256_setzero_ps();
    __m256i z_offset = _mm256_setzero_si256();
    if constexpr (Z != 0) {
      __m256i zi = _mm256_max_epi32(plane8(t, ATTR_Z, dx, dy), _mm256_setzero_si256());
      zi = _mm256_min_epi32(zi, _mm256_set1_epi32(1 << DEPTH_BITS));
      zv = _mm256_mul_ps(_mm256_cvtepi32_ps(zi), _mm256_set1_ps(1.0f / float(1 << DEPTH_BITS)));
      z_offset = _mm256_add_epi32(_mm256_mullo_epi32(dy, _mm256_set1_epi32(z_pitch)),
                                  _mm256_slli_epi32(dx, 2));
      const __m256 old = _mm256_mask_i32gather_ps(_mm256_setzero_ps(), z_base, z_offset,
                                                  _mm256_castsi256_ps(mask), 1);
      mask = _mm256_and_si256(mask, _mm256_castps_si256(_mm256_cmp_ps(zv, old, _CMP_LE_OQ)));
      if (_mm256_testz_si256(mask, mask)) continue;
    }
    __m256i diffuse = _mm256_setzero_si256();
    if constexpr (needs_diffuse) {
      constexpr bool alpha_only = diffuse_alpha_only<C>;
      __m256i channels[4] = {};
      for (int k = alpha_only ? 3 : 0; k < 4; ++k) channels[k] = plane8(t, ATTR_B + k, dx, dy);
      diffuse = diffuse8<alpha_only>(channels);
    }
    __m256i tex = _mm256_set1_epi32(-1);
    if constexpr (Tex) {
      const __m256 fx = _mm256_cvtepi32_ps(dx), fy = _mm256_cvtepi32_ps(dy);
      const __m256 q =
          _mm256_add_ps(row_value8(t, ATTR_Q, fy), _mm256_mul_ps(_mm256_set1_ps(t.fx[ATTR_Q]), fx));
      const __m256 w = _mm256_div_ps(_mm256_set1_ps(1.0f), q);
      const __m256 u = _mm256_mul_ps(
          _mm256_add_ps(row_value8(t, ATTR_S, fy), _mm256_mul_ps(_mm256_set1_ps(t.fx[ATTR_S]), fx)),
          w);
      const __m256 v = _mm256_mul_ps(
          _mm256_add_ps(row_value8(t, ATTR_T, fy), _mm256_mul_ps(_mm256_set1_ps(t.fx[ATTR_T]), fx)),
          w);
      tex = bilinear8<Tex == 2>(*c.map, u, v);
    }
    const __m256i colour_offset = _mm256_add_epi32(
        _mm256_mullo_epi32(dy, _mm256_set1_epi32(colour_pitch)), _mm256_slli_epi32(dx, 2));
    __m256i dst = _mm256_setzero_si256();
    if constexpr (B != blend_mode::none)
      dst = _mm256_mask_i32gather_epi32(dst, reinterpret_cast<const int*>(colour_base),
                                        colour_offset, mask, 1);
    const __m256i out = compose8<C, A, B>(tex, diffuse, dst);
    alignas(32) int32_t out_lanes[8], colour_at[8], z_at[8];
    alignas(32) float z_lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(out_lanes), out);
    _mm256_store_si256(reinterpret_cast<__m256i*>(colour_at), colour_offset);
    if constexpr (Z == 2) {
      _mm256_store_ps(z_lanes, zv);
      _mm256_store_si256(reinterpret_cast<__m256i*>(z_at), z_offset);
    }
    for (uint32_t bits = uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(mask))); bits;
         bits &= bits - 1) {
      const int k = __builtin_ctz(bits);
      std::memcpy(colour_base + colour_at[k], &out_lanes[k], 4);
      if constexpr (Z == 2)
        std::memcpy(reinterpret_cast<uint8_t*>(z_base) + z_at[k], &z_lanes[k], 4);
    }
  }
}

template <int Z, int Tex, colour_mode C, alpha_mode A, blend_mode B>
ZF_AVX2 void triangle8(const span_ctx& c, row_set rows) {
  const tri_setup& t = *c.t;
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  constexpr bool needs_diffuse = C == colour_mode::diffuse || C == colour_mode::modulate ||
                                 C == colour_mode::add || A == alpha_mode::diffuse;
  // Per triangle: the steps across the eight lanes and from one group to the next.
  const __m256i zero = _mm256_setzero_si256();
  __m256i colour_lanes[4] = {zero, zero, zero, zero}, colour_step[4] = {zero, zero, zero, zero};
  __m256i z_lanes = zero, z_step = zero;
  if constexpr (needs_diffuse) {
    for (int k = diffuse_alpha_only<C> ? 3 : 0; k < 4; ++k) {
      const uint32_t step = t.ax[ATTR_B + k];
      colour_lanes[k] = _mm256_mullo_epi32(_mm256_set1_epi32(int(step)), lane);
      colour_step[k] = _mm256_set1_epi32(int(step * 8));
    }
  }
  if constexpr (Z != 0) {
    const uint32_t step = t.ax[ATTR_Z];
    z_lanes = _mm256_mullo_epi32(_mm256_set1_epi32(int(step)), lane);
    z_step = _mm256_set1_epi32(int(step * 8));
  }
  __m256 q_dx = _mm256_setzero_ps(), s_dx = q_dx, t_dx = q_dx;
  if constexpr (Tex) {
    q_dx = _mm256_set1_ps(t.fx[ATTR_Q]);
    s_dx = _mm256_set1_ps(t.fx[ATTR_S]);
    t_dx = _mm256_set1_ps(t.fx[ATTR_T]);
  }
  // A narrow triangle finds its spans from the edge values of its eight
  // columns, which then fit in 32 bits: no divisions per row.
  const bool narrow = t.x1 - t.x0 <= 8 && t.y1 - t.y0 <= 16 && narrow_edges(t);
  __m256i edge[3] = {zero, zero, zero}, edge_dy[3] = {zero, zero, zero};
  if (narrow) {
    for (int e = 0; e < 3; ++e) {
      const int32_t at = int32_t(t.ex[e] * t.x0 + t.ey[e] * t.y0 + t.e0[e]);
      edge[e] = _mm256_add_epi32(_mm256_set1_epi32(at),
                                 _mm256_mullo_epi32(_mm256_set1_epi32(int32_t(t.ex[e])), lane));
      edge_dy[e] = _mm256_set1_epi32(int32_t(t.ey[e]));
    }
  }
  if (narrow) {
    small8<Z, Tex, C, A, B>(c, rows, edge, edge_dy);
    return;
  }
  for (int py = rows.begin(t.y0); py < rows.end(t.y1); ++py) {
    int xl, xr;
    if (!row_span(t, py, &xl, &xr)) continue;
    uint32_t* row = reinterpret_cast<uint32_t*>(row_of(*c.target, py));
    float* zrow = Z ? row_of(*c.depth, py) : nullptr;
    __m256i colour[4] = {zero, zero, zero, zero}, z = zero;
    if constexpr (needs_diffuse)
      for (int k = diffuse_alpha_only<C> ? 3 : 0; k < 4; ++k)
        colour[k] = _mm256_add_epi32(_mm256_set1_epi32(int(fixed_at(t, ATTR_B + k, xl, py))),
                                     colour_lanes[k]);
    if constexpr (Z != 0)
      z = _mm256_add_epi32(_mm256_set1_epi32(int(fixed_at(t, ATTR_Z, xl, py))), z_lanes);
    __m256 q_row = _mm256_setzero_ps(), s_row = q_row, t_row = q_row;
    if constexpr (Tex) {
      const float fy = float(py - t.y0);
      q_row = _mm256_set1_ps(t.f0[ATTR_Q] + t.fy[ATTR_Q] * fy);
      s_row = _mm256_set1_ps(t.f0[ATTR_S] + t.fy[ATTR_S] * fy);
      t_row = _mm256_set1_ps(t.f0[ATTR_T] + t.fy[ATTR_T] * fy);
    }
    span8<Z, Tex, C, A, B>(c, row, zrow, xl, xr, colour, colour_step, z, z_step, q_row, s_row,
                           t_row, q_dx, s_dx, t_dx);
  }
}

// The combinations the batchers draw with: textured ones sample bilinearly.
#define ZF_SPANS(X)                           \
  X(false, diffuse, opaque, none)             \
  X(false, diffuse, opaque, one_one)          \
  X(false, diffuse, opaque, zero_src_colour)  \
  X(false, diffuse, opaque, alpha_inv_alpha)  \
  X(false, diffuse, diffuse, alpha_inv_alpha) \
  X(false, diffuse, diffuse, one_one)         \
  X(false, diffuse, diffuse, zero_src_colour) \
  X(true, texture, texture, none)             \
  X(true, texture, texture, alpha_inv_alpha)  \
  X(true, texture, texture, zero_src_colour)  \
  X(true, texture, texture, one_one)          \
  X(true, texture, diffuse, none)             \
  X(true, texture, diffuse, zero_src_colour)  \
  X(true, texture, diffuse, one_one)          \
  X(true, texture, diffuse, alpha_inv_alpha)  \
  X(true, texture, diffuse, alpha_one)        \
  X(true, texture, diffuse, alpha_alpha)      \
  X(true, modulate, texture, none)            \
  X(true, modulate, diffuse, none)            \
  X(true, modulate, diffuse, alpha_inv_alpha) \
  X(true, modulate, diffuse, alpha_alpha)     \
  X(true, add, texture, none)                 \
  X(true, add, diffuse, none)                 \
  X(true, add, diffuse, alpha_inv_alpha)      \
  X(true, add, diffuse, alpha_alpha)

}  // namespace

#define ZF_COMBINATION(T, CM, AM, BM) {T, colour_mode::CM, alpha_mode::AM, blend_mode::BM},
const combination vector_combinations[] = {ZF_SPANS(ZF_COMBINATION)};
#undef ZF_COMBINATION
const int vector_combination_count =
    int(sizeof vector_combinations / sizeof vector_combinations[0]);

namespace {
template <int Tex, colour_mode C, alpha_mode A, blend_mode B>
triangle_fn pick_depth(int z) {
  return z == 0   ? triangle8<0, Tex, C, A, B>
         : z == 1 ? triangle8<1, Tex, C, A, B>
                  : triangle8<2, Tex, C, A, B>;
}
}  // namespace

triangle_fn avx2_triangle(int z, int tex, colour_mode c, alpha_mode a, blend_mode b) {
  if (!__builtin_cpu_supports("avx2") || tex == 1) return nullptr;
  const bool textured = tex != 0;
#define ZF_PICK(T, CM, AM, BM)                                                               \
  if (textured == T && c == colour_mode::CM && a == alpha_mode::AM && b == blend_mode::BM) { \
    if constexpr (T)                                                                         \
      return tex == 2 ? pick_depth<2, colour_mode::CM, alpha_mode::AM, blend_mode::BM>(z)    \
                      : pick_depth<3, colour_mode::CM, alpha_mode::AM, blend_mode::BM>(z);   \
    else                                                                                     \
      return pick_depth<0, colour_mode::CM, alpha_mode::AM, blend_mode::BM>(z);              \
  }
  ZF_SPANS(ZF_PICK)
#undef ZF_PICK
  return nullptr;
}

}  // namespace raster
