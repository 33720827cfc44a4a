#include "math3d/fast_sqrt.h"

#include <bit>
#include <cmath>

namespace {

// Mantissa of the correctly rounded square root of n / 2^46 (a number in [1, 4)), in integers so
// that the table can be a constant and is ready before any static initialiser runs.
constexpr uint32_t root_mantissa(uint64_t n) {
  uint64_t s = 0;
  for (uint64_t bit = uint64_t{1} << 31; bit; bit >>= 1)
    if ((s + bit) * (s + bit) <= n) s += bit;
  if (n - s * s > s) ++s;  // (s + 1/2)^2 is never an integer: no ties
  return static_cast<uint32_t>(s) & 0x7FFFFFu;
}

constexpr std::array<uint32_t, 256> initial_table() {
  std::array<uint32_t, 256> t{};
  for (uint64_t i = 0; i < 128; ++i) {
    t[i] = root_mantissa((128 + i) << 39);
    t[128 + i] = root_mantissa((128 + i) << 40);
  }
  return t;
}

}  // namespace

constinit std::array<uint32_t, 256> fast_sqrt_table = initial_table();

void build_sqrt_table() {
  for (uint32_t i = 0; i < 128; ++i) {
    const float one = std::bit_cast<float>(0x3F800000u | (i << 16));  // 1 + i/128
    const float two = std::bit_cast<float>(0x40000000u | (i << 16));  // 2 (1 + i/128)
    fast_sqrt_table[i] = std::bit_cast<uint32_t>(std::sqrt(one)) & 0x7FFFFFu;
    fast_sqrt_table[128 + i] = std::bit_cast<uint32_t>(std::sqrt(two)) & 0x7FFFFFu;
  }
}

float fast_sqrt(float x) {
  const uint32_t b = std::bit_cast<uint32_t>(x);
  const int32_t e = static_cast<int32_t>(b >> 23) - 127;
  uint32_t m = b & 0x7FFFFFu;
  if (e & 1) m |= 0x800000u;
  const uint32_t exponent = static_cast<uint32_t>((e >> 1) + 127) << 23;
  return std::bit_cast<float>(fast_sqrt_table[m >> 16] + exponent);
}

void fast_normalize(vector3* p) {
  const float s = 1.0f / fast_sqrt(vector3_dot(p, p));
  p->x *= s;
  p->y *= s;
  p->z *= s;
}
