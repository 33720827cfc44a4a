// 16-bit pixel channels widened to 8 bits by bit replication (31 -> 255,
// 16 -> 132, 0 -> 0): how the rasteriser reads 16-bit targets and textures,
// and so how every picture made from a 16-bit frame must show them.
#pragma once

#include <cstdint>

inline uint32_t expand5(uint32_t v) { return v << 3 | v >> 2; }  // 0..31 -> 0..255
inline uint32_t expand6(uint32_t v) { return v << 2 | v >> 4; }  // 0..63 -> 0..255
inline uint32_t expand4(uint32_t v) { return v * 17; }           // 0..15 -> 0..255

// An R5G6B5 word as 0x00RRGGBB.
inline uint32_t rgb_from_r5g6b5(uint32_t w) {
  return expand5((w >> 11) & 31) << 16 | expand6((w >> 5) & 63) << 8 | expand5(w & 31);
}
