// The program's one random generator.
//
// Everything that draws random numbers (particle emission, wind turbulence) shares it, so a
// pattern depends on the order of the draws. It starts from a fixed seed, which makes a run and
// any frame captured at a fixed step reproducible.
#pragma once

#include <cstdint>

constexpr int32_t ZF_RAND_MAX = 32767;
constexpr uint32_t ZF_RAND_SEED = 1;

// A uniform integer in 0..ZF_RAND_MAX.
int32_t zf_rand();
// Restarts the sequence; the program starts as if zf_srand(ZF_RAND_SEED) had been called.
void zf_srand(uint32_t seed);
