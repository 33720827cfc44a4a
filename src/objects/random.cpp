#include "objects/random.h"

namespace {

// A 32-bit linear congruential generator; its low bits are weak, so only bits 16..30 are used.
uint32_t state = ZF_RAND_SEED;

}  // namespace

int32_t zf_rand() {
  state = state * 1103515245u + 12345u;
  return static_cast<int32_t>((state >> 16) & 0x7FFFu);
}

void zf_srand(uint32_t seed) { state = seed; }
