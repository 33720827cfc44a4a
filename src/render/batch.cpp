/*
 * Collects triangles for the current material into the fixed vertex arrays of device_state, then
 * draws them with Direct3D 7 render and texture-stage states chosen per material. select_batchers
 * and select_sprite_batchers give each material two functions: an add function that turns three
 * screen_vertex values into tl_vertex or tl_vertex2 entries, and a flush that sets states and
 * draws the collected triangle list. use_material flushes the previous material's batch whenever
 * the material changes, so a batch holds one material's triangles. begin_transparency and
 * end_transparency bracket the transparent pass by switching blending and depth writes. Some
 * choices rewrite the material's transparency, from which use_material takes the vertex alpha.
 */
#include "render/batch.h"

#include <cmath>

#include "image/image.h"

namespace {

// Marks a state that flush_single leaves as the device has it.
constexpr DWORD unset = ~0u;

// The states one single-pass flush sets, in the order it sets them.
struct preset {
  // The destination factor is written only together with the source factor, so a preset that sets
  // one must set both.
  DWORD src_blend = unset, dest_blend = unset;
  DWORD colour_arg1 = D3DTA_TEXTURE, colour_arg2 = unset, colour_op = D3DTOP_SELECTARG1;
  // The alpha argument is written only when alpha_op is set.
  DWORD alpha_arg1 = unset, alpha_op = unset;
};

// Colour from the vertex diffuse alone, with no texture, drawn with whatever blend factors are
// already set.
constexpr preset colour_only{.colour_arg1 = D3DTA_DIFFUSE};
// Untextured additive: source and destination both weighted ONE.
constexpr preset colour_add{D3DBLEND_ONE, D3DBLEND_ONE, D3DTA_DIFFUSE};
constexpr preset colour_multiply{D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DTA_DIFFUSE};
constexpr preset map_plain{};
// Colour from the texture, alpha from the vertex diffuse, which carries the material's
// transparency; blended with source alpha over inverse source alpha.
constexpr preset map_blend{D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DTA_TEXTURE,    unset,
                           D3DTOP_SELECTARG1, D3DTA_DIFFUSE,        D3DTOP_SELECTARG1};
// As map_blend, but alpha comes from the texture itself; this is the sprite flush.
constexpr preset map_alpha{D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DTA_TEXTURE,    unset,
                           D3DTOP_SELECTARG1, D3DTA_TEXTURE,        D3DTOP_SELECTARG1};
constexpr preset map_add_texture{D3DBLEND_SRCALPHA, D3DBLEND_ONE,  D3DTA_TEXTURE,    unset,
                                 D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTOP_SELECTARG1};
// The environment map's additive form weights both the source and the destination by source alpha,
// where the texture form uses ONE for the destination.
constexpr preset map_add_envmap{D3DBLEND_SRCALPHA, D3DBLEND_SRCALPHA, D3DTA_TEXTURE,    unset,
                                D3DTOP_SELECTARG1, D3DTA_DIFFUSE,     D3DTOP_SELECTARG1};
// The lit presets leave blend factors alone and combine texture and diffuse colour by modulate or
// add.
constexpr preset map_lit{unset, unset, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE};
constexpr preset map_lit_add{unset, unset, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_ADD};
constexpr preset map_lit_blend{D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DTA_TEXTURE,
                               D3DTA_DIFFUSE,     D3DTOP_MODULATE,      D3DTA_DIFFUSE,
                               D3DTOP_SELECTARG1};
constexpr preset map_lit_add_blend{D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DTA_TEXTURE,
                                   D3DTA_DIFFUSE,     D3DTOP_ADD,           D3DTA_DIFFUSE,
                                   D3DTOP_SELECTARG1};
constexpr preset map_lit_over{D3DBLEND_SRCALPHA, D3DBLEND_SRCALPHA, D3DTA_TEXTURE,    D3DTA_DIFFUSE,
                              D3DTOP_MODULATE,   D3DTA_DIFFUSE,     D3DTOP_SELECTARG1};
constexpr preset map_lit_add_over{D3DBLEND_SRCALPHA, D3DBLEND_SRCALPHA, D3DTA_TEXTURE,
                                  D3DTA_DIFFUSE,     D3DTOP_ADD,        D3DTA_DIFFUSE,
                                  D3DTOP_SELECTARG1};

// The device texture of an image; null when it has none (never uploaded).
IDirectDrawSurface7* surface_of(const image* img) {
  // An index outside 0 to MAX_TEXTURES - 1 gives null, and SetTexture with null draws the batch
  // untextured.
  if (!img || img->texture_index < 0 || img->texture_index >= MAX_TEXTURES) return nullptr;
  return device_state.textures[img->texture_index];
}

IDirectDrawSurface7* current_texture() {
  const material* m = device_state.current_material;
  return m ? surface_of(m->texture) : nullptr;
}

IDirectDrawSurface7* current_envmap() {
  const material* m = device_state.current_material;
  return m ? surface_of(m->envmap) : nullptr;
}

template <map_kind M>
IDirectDrawSurface7* current_map() {
  return M == map_kind::texture ? current_texture() : current_envmap();
}

// Whether there is a batch to draw; an unusable device drops it.
bool batch_pending() {
  device_record& d = device_state;
  // A negative count also counts as empty.
  if (d.vertex_count <= 0) return false;
  if (!d.device) {
    // With no device the collected vertices cannot be drawn, so they are discarded.
    d.vertex_count = 0;
    return false;
  }
  return true;
}

HRESULT draw(DWORD fvf, void* vertices) {
  device_record& d = device_state;
  // The count is taken as a triangle list, so it must be a multiple of 3; each add appends exactly
  // 3.
  return d.device->DrawPrimitive(D3DPT_TRIANGLELIST, fvf, vertices,
                                 static_cast<DWORD>(d.vertex_count), 0);
}

HRESULT flush_single(const preset& p, IDirectDrawSurface7* texture) {
  if (!batch_pending()) return D3D_OK;
  device_record& d = device_state;
  IDirect3DDevice7* dev = d.device;
  // Only blend factors are written; whether blending is on is left to begin_transparency and
  // end_transparency.
  if (p.src_blend != unset) {
    dev->SetRenderState(D3DRENDERSTATE_SRCBLEND, p.src_blend);
    dev->SetRenderState(D3DRENDERSTATE_DESTBLEND, p.dest_blend);
  }
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, p.colour_arg1);
  if (p.colour_arg2 != unset) dev->SetTextureStageState(0, D3DTSS_COLORARG2, p.colour_arg2);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, p.colour_op);
  if (p.alpha_op != unset) {
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, p.alpha_arg1);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, p.alpha_op);
  }
  dev->SetTexture(0, texture);
  const HRESULT result = draw(TL_VERTEX_FVF, d.vertex_buffer);
  // The count is reset whatever the draw returned, so a failed batch is dropped.
  d.vertex_count = 0;
  return result;
}

// Texture pass, then the environment map over it with the given blend. The
// transparent pass loses its blending here: both passes must write opaque.
HRESULT flush_two_pass(bool multiply) {
  if (!batch_pending()) return D3D_OK;
  device_record& d = device_state;
  IDirect3DDevice7* dev = d.device;
  // Both passes draw the same tl_vertex2 array; only the first writes depth.
  dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, FALSE);
  dev->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, TRUE);
  dev->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTexture(0, current_texture());
  // The first pass's result is not returned; only the second draw's result is.
  draw(TL_VERTEX2_FVF, d.vertex_buffer2);
  if (multiply) {
    // Multiply gives destination times environment colour; the other branch adds the environment
    // colour to the texture pass.
    dev->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, FALSE);
    dev->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_ZERO);
    dev->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_SRCCOLOR);
    dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
  } else {
    dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
    dev->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, FALSE);
    dev->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE);
    dev->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_ONE);
  }
  dev->SetTexture(0, current_envmap());
  // Coordinate set 1 holds env_u and env_v, written by add_dual.
  dev->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 1);
  const HRESULT result = draw(TL_VERTEX2_FVF, d.vertex_buffer2);
  // Restores opaque drawing and coordinate set 0 for the flushes that follow.
  dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, FALSE);
  dev->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, TRUE);
  dev->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
  d.vertex_count = 0;
  return result;
}

// The arrays are fixed: a batch that would overflow is drawn early with the
// same states, and collection starts over.
int room_for_triangle() {
  device_record& d = device_state;
  // A negative count is treated as empty.
  if (d.vertex_count < 0) d.vertex_count = 0;
  // Above VERTEX_BUFFER_SIZE - 3, the next three vertices would not fit.
  if (d.vertex_count > VERTEX_BUFFER_SIZE - 3) {
    const material* m = d.current_material;
    // The material's flush draws the full batch and normally resets the count to 0.
    if (m && m->flush) m->flush();
    // When the flush did not empty the array, as with flush_nothing, the collected vertices are
    // discarded so the next three land inside it.
    if (d.vertex_count > VERTEX_BUFFER_SIZE - 3) d.vertex_count = 0;
  }
  return d.vertex_count;
}

uint32_t channel(float v) {
  // NaN fails the comparison and gives 0; values round to nearest, so 127.6 gives 128 and 300
  // gives 255.
  if (!(v > 0.0f)) return 0;  // also NaN
  if (v >= 255.0f) return 255;
  return static_cast<uint32_t>(std::lrint(v));
}

uint32_t lit_colour(const screen_vertex& s) {
  // The alpha byte comes from the material's transparency; for example r 255, g 128, b 0 with
  // alpha_bits 0x7F000000 gives 0x7FFF8000.
  return device_state.alpha_bits | channel(s.r) << 16 | channel(s.g) << 8 | channel(s.b);
}

enum class coords { none, texture, envmap };

template <bool lit, coords uv>
int add_single(const screen_vertex* a, const screen_vertex* b, const screen_vertex* c) {
  const int n = room_for_triangle();
  tl_vertex* out = device_state.vertex_buffer + n;
  const screen_vertex* in[3] = {a, b, c};
  for (int i = 0; i < 3; ++i) {
    const screen_vertex& s = *in[i];
    tl_vertex& t = out[i];
    t.x = s.x;
    t.y = s.y;
    t.z = s.z;
    t.rhw = s.rhw;
    t.diffuse = lit ? lit_colour(s) : device_state.alpha_bits;
    // Which coordinates fill u and v is fixed at compile time by the template argument.
    if constexpr (uv == coords::texture) {
      t.u = s.u;
      t.v = s.v;
    } else if constexpr (uv == coords::envmap) {
      t.u = s.env_u;
      t.v = s.env_v;
    }
  }
  // Returns the new vertex count.
  return device_state.vertex_count = n + 3;
}

// A map counts only when both its index and its image pointer are set.
bool has_texture(const material& m) { return m.texture_index != -1 && m.texture; }
bool has_envmap(const material& m) { return m.envmap_index != -1 && m.envmap; }

// Transparency 0 draws plainly; BLEND50 becomes alpha 127 and blends; ADD becomes 255 and adds; 1
// to 255 blend with that alpha, so 64 gives vertex alpha 0x40; anything else draws plainly.
template <map_kind M>
flush_fn unlit_one_map(int32_t& t) {
  if (t == 0) return flush_map<M>;
  if (t == BLEND50) {
    t = 127;
    return flush_map_blend<M>;
  }
  if (t == ADD) {
    t = 255;
    return flush_map_add<M>;
  }
  if (t >= 1 && t <= 255) return flush_map_blend<M>;
  return flush_map<M>;
}

template <map_kind M>
flush_fn lit_one_map(int32_t& t, int32_t light) {
  const bool add = light == ADD;
  const bool blend = light == BLEND50 || light == BLEND3DS;
  // Only ADD and the two blend light mixes reach the checks below.
  if (!add && !blend) return flush_map_lit<M>;  // SUB and the like: T is left as it is
  // From here the light mix picks the add or modulate form of each choice, and T is rewritten
  // exactly as in unlit_one_map.
  if (t == 0) return add ? flush_map_lit_add<M> : flush_map_lit<M>;
  if (t == BLEND50) {
    t = 127;
    return add ? flush_map_lit_add_blend<M> : flush_map_lit_blend<M>;
  }
  if (t == ADD) {
    t = 255;
    return add ? flush_map_lit_add_over<M> : flush_map_lit_over<M>;
  }
  if (t >= 1 && t <= 255) return add ? flush_map_lit_add_blend<M> : flush_map_lit_blend<M>;
  return flush_map_lit<M>;
}

}  // namespace

// ---------------------------------------------------------------- flushes

HRESULT flush_nothing() { return D3D_OK; }
// These three draw untextured, colour from the vertices only.
HRESULT flush_colour() { return flush_single(colour_only, nullptr); }
HRESULT flush_colour_add() { return flush_single(colour_add, nullptr); }
HRESULT flush_colour_multiply() { return flush_single(colour_multiply, nullptr); }

template <map_kind M>
HRESULT flush_map() {
  return flush_single(map_plain, current_map<M>());
}
template <map_kind M>
HRESULT flush_map_blend() {
  return flush_single(map_blend, current_map<M>());
}
template <map_kind M>
HRESULT flush_map_alpha() {
  return flush_single(map_alpha, current_map<M>());
}
template <map_kind M>
HRESULT flush_map_add() {
  return flush_single(M == map_kind::texture ? map_add_texture : map_add_envmap, current_map<M>());
}
template <map_kind M>
HRESULT flush_map_lit() {
  return flush_single(map_lit, current_map<M>());
}
template <map_kind M>
HRESULT flush_map_lit_add() {
  return flush_single(map_lit_add, current_map<M>());
}
template <map_kind M>
HRESULT flush_map_lit_blend() {
  return flush_single(map_lit_blend, current_map<M>());
}
template <map_kind M>
HRESULT flush_map_lit_add_blend() {
  return flush_single(map_lit_add_blend, current_map<M>());
}
template <map_kind M>
HRESULT flush_map_lit_over() {
  return flush_single(map_lit_over, current_map<M>());
}
template <map_kind M>
HRESULT flush_map_lit_add_over() {
  return flush_single(map_lit_add_over, current_map<M>());
}

// The flushes are function templates defined here, so each is instantiated explicitly for both map
// kinds; without this, other translation units naming a specialisation would find no definition.
#define ZF_INSTANTIATE_MAP_FLUSH(name)        \
  template HRESULT name<map_kind::texture>(); \
  template HRESULT name<map_kind::envmap>();
ZF_INSTANTIATE_MAP_FLUSH(flush_map)
ZF_INSTANTIATE_MAP_FLUSH(flush_map_blend)
ZF_INSTANTIATE_MAP_FLUSH(flush_map_alpha)
ZF_INSTANTIATE_MAP_FLUSH(flush_map_add)
ZF_INSTANTIATE_MAP_FLUSH(flush_map_lit)
ZF_INSTANTIATE_MAP_FLUSH(flush_map_lit_add)
ZF_INSTANTIATE_MAP_FLUSH(flush_map_lit_blend)
ZF_INSTANTIATE_MAP_FLUSH(flush_map_lit_add_blend)
ZF_INSTANTIATE_MAP_FLUSH(flush_map_lit_over)
ZF_INSTANTIATE_MAP_FLUSH(flush_map_lit_add_over)
#undef ZF_INSTANTIATE_MAP_FLUSH

HRESULT flush_dual_texture() {
  if (!batch_pending()) return D3D_OK;
  device_record& d = device_state;
  IDirect3DDevice7* dev = d.device;
  dev->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTexture(0, current_texture());
  const HRESULT result = draw(TL_VERTEX2_FVF, d.vertex_buffer2);
  d.vertex_count = 0;
  return result;
}

HRESULT flush_dual_multiply() { return flush_two_pass(true); }
HRESULT flush_dual_add() { return flush_two_pass(false); }

// ---------------------------------------------------------------- adds

int add_nothing(const screen_vertex*, const screen_vertex*, const screen_vertex*) {
  // Leaves the count unchanged, so the material draws nothing.
  return device_state.vertex_count;
}
int add_lit(const screen_vertex* a, const screen_vertex* b, const screen_vertex* c) {
  return add_single<true, coords::none>(a, b, c);
}
int add_texture(const screen_vertex* a, const screen_vertex* b, const screen_vertex* c) {
  return add_single<false, coords::texture>(a, b, c);
}
int add_texture_lit(const screen_vertex* a, const screen_vertex* b, const screen_vertex* c) {
  return add_single<true, coords::texture>(a, b, c);
}
int add_envmap(const screen_vertex* a, const screen_vertex* b, const screen_vertex* c) {
  return add_single<false, coords::envmap>(a, b, c);
}
int add_envmap_lit(const screen_vertex* a, const screen_vertex* b, const screen_vertex* c) {
  return add_single<true, coords::envmap>(a, b, c);
}

// Stores both coordinate sets and no colour; the two-pass flushes draw from this array.
int add_dual(const screen_vertex* a, const screen_vertex* b, const screen_vertex* c) {
  const int n = room_for_triangle();
  tl_vertex2* out = device_state.vertex_buffer2 + n;
  const screen_vertex* in[3] = {a, b, c};
  for (int i = 0; i < 3; ++i) {
    const screen_vertex& s = *in[i];
    out[i] = {s.x, s.y, s.z, s.rhw, s.u, s.v, s.env_u, s.env_v};
  }
  return device_state.vertex_count = n + 3;
}

// ---------------------------------------------------------------- choice and passes

int select_batchers(material* m) {
  // Null gives -1; every other material gives 0, even when nothing drawable was chosen.
  if (!m) return -1;
  // Defaults first, so any branch not taken leaves a material that draws nothing.
  m->add_triangle = add_nothing;
  m->flush = flush_nothing;
  const bool tex = has_texture(*m);
  const bool env = has_envmap(*m);
  // Lit needs the MAT_RGB flag and a light mix other than NONE.
  const bool lit = (m->flags & MAT_RGB) && m->light_mix_type != NONE;
  // A reference: the branches below may rewrite the material's transparency.
  int32_t& t = m->transparency;

  if (tex && env) {
    m->add_triangle = add_dual;
    // With both maps, lighting or any transparency forces the multiply form; otherwise TEXSUBENV
    // and ENVSUBTEX draw the texture alone, ADD adds, and anything else multiplies.
    if (lit || t != 0)
      m->flush = flush_dual_multiply;
    else if (m->maps_mix_type == TEXSUBENV || m->maps_mix_type == ENVSUBTEX)
      m->flush = flush_dual_texture;
    else if (m->maps_mix_type == ADD)
      m->flush = flush_dual_add;
    else
      m->flush = flush_dual_multiply;
  } else if (tex) {
    m->add_triangle = lit ? add_texture_lit : add_texture;
    m->flush = lit ? lit_one_map<map_kind::texture>(t, m->light_mix_type)
                   : unlit_one_map<map_kind::texture>(t);
  } else if (env) {
    m->add_triangle = lit ? add_envmap_lit : add_envmap;
    m->flush = lit ? lit_one_map<map_kind::envmap>(t, m->light_mix_type)
                   : unlit_one_map<map_kind::envmap>(t);
  } else if (lit && m->texture_index == -1 && !m->texture && m->envmap_index == -1 && !m->envmap) {
    m->add_triangle = add_lit;
    // Transparency 0 with BLEND3DS multiplies into the screen; ADD becomes alpha 255 and adds; any
    // other value draws colour only.
    if (t == 0 && m->light_mix_type == BLEND3DS) {
      m->flush = flush_colour_multiply;
    } else if (t == ADD) {
      t = 255;
      m->flush = flush_colour_add;
    } else {
      m->flush = flush_colour;
    }
  }
  // Unlit without maps, or only half-set map fields: draws nothing.
  return 0;
}

// The texture is preferred over the environment map, alpha comes from the map itself, and with
// neither the material keeps whatever batchers it had.
int select_sprite_batchers(material* m) {
  if (!m) return -1;
  if (m->texture) {
    m->add_triangle = add_texture;
    m->flush = flush_map_alpha<map_kind::texture>;
  } else if (m->envmap) {
    m->add_triangle = add_envmap;
    m->flush = flush_map_alpha<map_kind::envmap>;
  }
  return 0;
}

add_triangle_fn use_material(material* m) {
  if (!m) return add_nothing;
  device_record& d = device_state;
  // The old material's batch is flushed before current_material changes, because flushes read
  // their texture and environment map through current_material.
  if (m != d.current_material) {
    if (d.current_material && d.current_material->flush) d.current_material->flush();
    d.current_material = m;
    // Transparency 127 gives 0x7F000000; the alpha is taken only on a switch, so a change made
    // while the material stays current is not seen.
    d.alpha_bits = static_cast<uint32_t>(m->transparency) << 24;
  }
  // A material nobody chose batchers for draws nothing rather than calling through null.
  return m->add_triangle ? m->add_triangle : add_nothing;
}

void begin_transparency() {
  device_record& d = device_state;
  // The pending opaque batch is drawn before blending turns on, so it keeps the opaque states.
  if (d.current_material && d.current_material->flush) d.current_material->flush();
  if (!d.device) return;
  d.device->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
  d.device->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, FALSE);
}

void end_transparency() {
  device_record& d = device_state;
  if (!d.device) return;
  d.device->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, FALSE);
  d.device->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, TRUE);
}
