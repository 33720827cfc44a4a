// How the triangles of one material are drawn: its maps, how maps and
// lighting combine, transparency, and the two batching routines chosen for it
// once by select_batchers (render/batch.h).
#pragma once

#include <cstdint>

struct image;
struct screen_vertex;
struct tria;  // an object's triangle (objects layer)

// One enumeration shared by `transparency`, `maps_mix_type` and `light_mix_type`;
// the names are the words of the material script. They lie above the constant
// alpha range 0..255 on purpose.
enum mix_type : int32_t {
  TEXSUBENV = 256,
  ENVSUBTEX = 257,
  ADD = 258,
  BLEND50 = 259,
  ALPHABLEND = 260,
  SUB = 261,
  NONE = 262,
  BLEND3DS = 263,
};

// `flags` bits
constexpr int32_t MAT_FLAT = 0x1;          // the default material "FLAT"
constexpr int32_t MAT_RGB = 0x2;           // lit: vertex colours from the lights
constexpr int32_t MAT_TEXTURE = 0x4;       // the script names a texture
constexpr int32_t MAT_ENVMAP = 0x8;        // the script names an environment map
constexpr int32_t MAT_TRANSPARENT = 0x10;  // the script has a "trasparency" key

// Appends one triangle (corners a, b, c) to the current batch; returns the new vertex count.
using add_triangle_fn = int (*)(const screen_vertex* a, const screen_vertex* b,
                                const screen_vertex* c);
// Sets the material's states and draws the collected batch; returns the draw's HRESULT (0 = ok).
using flush_fn = int32_t (*)();

struct material {
  char* name = nullptr;              // at most 29 characters
  int32_t transparency = 0;          // 0..255 constant alpha, or ADD / BLEND50
  int32_t maps_mix_type = BLEND50;   // texture with environment map
  int32_t alpha_mix_factor = 0;      // 0..255
  int32_t light_mix_type = BLEND50;  // lighting with the texture
  int32_t doubleface = 0;            // 1: both faces are drawn
  int32_t flags = 0;                 // MAT_*
  int32_t zsorting = 0;              // 1: triangles are depth-sorted
  tria** draw_list_pos = nullptr;    // next free entry of draw_list
  tria** draw_list = nullptr;        // this frame's visible triangles (draw_count entries)
  int32_t draw_count = 0;            // triangles that use the material
  int32_t reserved11 = 0;
  int32_t reserved12 = 0;
  add_triangle_fn add_triangle = nullptr;  // chosen by select_batchers
  flush_fn flush = nullptr;                // chosen by select_batchers
  int32_t texture_index = -1;              // texture in the scene's image array; -1 none
  int32_t envmap_index = -1;               // environment map; -1 none
  image* texture = nullptr;
  image* envmap = nullptr;
  int32_t reserved19 = -1;
};
