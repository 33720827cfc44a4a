// The ripple propagation, written once per instruction set.
//
// Lanes are unsigned 16-bit: the eight neighbours are added with wrap-around,
// the sum is shifted right by 2, and the damped old value is taken off with a
// saturating subtraction. Indices run over whole groups of four from row 3;
// the first three and the last five rows are never recomputed.
#include <cstdint>

#include "fx2d/water.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

struct span {
  int32_t begin, end;  // [begin, end), a whole number of groups of four
};

span propagation_span(int32_t w, int32_t count) {
  const int32_t groups = (count - 8 * w) / 4;
  if (groups <= 0) return {0, 0};
  return {3 * w, 3 * w + 4 * groups};
}

}  // namespace

// Kept a plain one-lane loop (no auto-vectorising): it is the yardstick the
// packed loop is checked and measured against.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-vectorize")))
#endif
void water_propagate_scalar(const uint16_t* cur, uint16_t* prev, int32_t w, int32_t count) {
  const span s = propagation_span(w, count);
  for (int32_t i = s.begin; i < s.end; ++i) {
    const uint16_t sum =
        static_cast<uint16_t>(cur[i - 1] + cur[i + 1] + cur[i - w] + cur[i + w] + cur[i - w - 1] +
                              cur[i - w + 1] + cur[i + w - 1] + cur[i + w + 1]);
    const uint16_t n = sum >> 2;
    const uint16_t p = prev[i];
    const uint16_t d = static_cast<uint16_t>(p + (p >> 7));
    prev[i] = n > d ? static_cast<uint16_t>(n - d) : 0;
  }
}

#if defined(__SSE2__)

namespace {

// One step over the lanes at index i; Load/Store move 8 or 4 lanes.
template <__m128i (*Load)(const uint16_t*), void (*Store)(uint16_t*, __m128i)>
inline void packed_step(const uint16_t* cur, uint16_t* prev, int32_t w, int32_t i) {
  const uint16_t* c = cur + i;
  __m128i sum = _mm_add_epi16(Load(c - 1), Load(c + 1));
  sum = _mm_add_epi16(sum, Load(c - w));
  sum = _mm_add_epi16(sum, Load(c + w));
  sum = _mm_add_epi16(sum, Load(c - w - 1));
  sum = _mm_add_epi16(sum, Load(c - w + 1));
  sum = _mm_add_epi16(sum, Load(c + w - 1));
  sum = _mm_add_epi16(sum, Load(c + w + 1));
  const __m128i n = _mm_srli_epi16(sum, 2);
  const __m128i p = Load(prev + i);
  const __m128i d = _mm_add_epi16(p, _mm_srli_epi16(p, 7));
  Store(prev + i, _mm_subs_epu16(n, d));
}

__m128i load8(const uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
void store8(uint16_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
__m128i load4(const uint16_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
void store4(uint16_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }

}  // namespace

void water_propagate(const uint16_t* cur, uint16_t* prev, int32_t w, int32_t count) {
  const span s = propagation_span(w, count);
  int32_t i = s.begin;
  for (; i + 8 <= s.end; i += 8) packed_step<load8, store8>(cur, prev, w, i);
  if (i < s.end) packed_step<load4, store4>(cur, prev, w, i);  // one group of four left
}

bool water_propagate_is_packed() { return true; }

#else

void water_propagate(const uint16_t* cur, uint16_t* prev, int32_t w, int32_t count) {
  water_propagate_scalar(cur, prev, w, count);
}

bool water_propagate_is_packed() { return false; }

#endif
