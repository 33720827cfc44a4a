// Table square root for lighting: keeps only the seven top mantissa bits of its argument.
#pragma once

#include <array>
#include <cstdint>

#include "math3d/vector.h"

// Mantissa bits of sqrt(1 + i/128) (entries 0..127) and of sqrt(2 (1 + i/128)) (128..255). The
// table is complete before any code runs; build_sqrt_table() computes it again from std::sqrt.
extern std::array<uint32_t, 256> fast_sqrt_table;

void build_sqrt_table();
// x >= 0. The result is the root of x with its mantissa cut to seven bits.
float fast_sqrt(float x);
// Scales p by 1 / fast_sqrt(p . p).
void fast_normalize(vector3* p);
