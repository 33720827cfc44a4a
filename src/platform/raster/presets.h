// The state combinations the render device's batchers draw with, by name:
// the yardsticks of the tests, the cross-check and the benchmarks. Each is
// what the device holds when a batcher draws on a device fresh from its
// set-up; a state a batcher leaves alone keeps what the previous batcher set,
// and the "after" entries are the combinations that arise that way. The
// render tests check this list against the batchers, entry for entry.
#pragma once

#include <vector>

#include "platform/raster/raster.h"

namespace raster {

struct preset {
  const char* name;
  state s;  // map left null: the user binds a texture when `textured`
  vertex_layout layout;
  bool textured;
};

// Opaque presets write depth; blended ones (the transparent pass) only test it.
inline std::vector<preset> batcher_presets() {
  using f = blend_factor;
  auto make = [](bool blended, f src, f dst) {
    state s;
    s.z_enable = true;
    s.z_write = !blended;
    s.alpha_blend = blended;
    s.src_blend = src;
    s.dest_blend = dst;
    return s;
  };
  auto colour = [](state s) {
    s.colour_op = stage_op::select_arg1;
    s.colour_arg1 = stage_arg::diffuse;
    return s;
  };
  auto map = [](state s, stage_arg alpha) {
    s.colour_op = stage_op::select_arg1;
    s.colour_arg1 = stage_arg::texture;
    s.alpha_op = stage_op::select_arg1;
    s.alpha_arg1 = alpha;
    return s;
  };
  auto lit = [](state s, stage_op op, stage_arg alpha = stage_arg::diffuse) {
    s.colour_op = op;
    s.colour_arg1 = stage_arg::texture;
    s.colour_arg2 = stage_arg::diffuse;
    s.alpha_op = stage_op::select_arg1;
    s.alpha_arg1 = alpha;
    return s;
  };
  auto alpha_from = [](state s, stage_arg alpha) {
    s.alpha_arg1 = alpha;
    return s;
  };
  auto pass2 = [](state s) {
    s.texcoord_index = 1;
    return s;
  };
  const vertex_layout one = vertex_layout::diffuse_tex1, two = vertex_layout::tex2;
  return {
      {"colour", colour(make(false, f::one, f::zero)), one, false},
      // The flat colour sets no blending: in the transparent pass it blends as the map before it.
      {"colour_blend",
       alpha_from(colour(make(true, f::src_alpha, f::inv_src_alpha)), stage_arg::diffuse), one,
       false},
      {"colour_blend_after_sprite", colour(make(true, f::src_alpha, f::inv_src_alpha)), one, false},
      {"colour_add", colour(make(true, f::one, f::one)), one, false},
      {"colour_multiply", colour(make(true, f::zero, f::src_colour)), one, false},
      {"colour_add_after_blend", alpha_from(colour(make(true, f::one, f::one)), stage_arg::diffuse),
       one, false},
      {"colour_multiply_after_blend",
       alpha_from(colour(make(true, f::zero, f::src_colour)), stage_arg::diffuse), one, false},
      {"map", map(make(false, f::one, f::zero), stage_arg::texture), one, true},
      {"map_blend", map(make(true, f::src_alpha, f::inv_src_alpha), stage_arg::diffuse), one, true},
      {"map_alpha", map(make(true, f::src_alpha, f::inv_src_alpha), stage_arg::texture), one, true},
      {"map_add", map(make(true, f::src_alpha, f::one), stage_arg::diffuse), one, true},
      {"map_add_env", map(make(true, f::src_alpha, f::src_alpha), stage_arg::diffuse), one, true},
      // The opaque lit maps set no alpha and no factors: the device's, or a blended map's.
      {"map_lit", lit(make(false, f::one, f::zero), stage_op::modulate, stage_arg::texture), one,
       true},
      {"map_lit_add", lit(make(false, f::one, f::zero), stage_op::add, stage_arg::texture), one,
       true},
      {"map_lit_after_blend", lit(make(false, f::src_alpha, f::inv_src_alpha), stage_op::modulate),
       one, true},
      {"map_lit_add_after_blend", lit(make(false, f::src_alpha, f::inv_src_alpha), stage_op::add),
       one, true},
      {"map_lit_blend", lit(make(true, f::src_alpha, f::inv_src_alpha), stage_op::modulate), one,
       true},
      {"map_lit_add_blend", lit(make(true, f::src_alpha, f::inv_src_alpha), stage_op::add), one,
       true},
      {"map_lit_over", lit(make(true, f::src_alpha, f::src_alpha), stage_op::modulate), one, true},
      {"map_lit_add_over", lit(make(true, f::src_alpha, f::src_alpha), stage_op::add), one, true},
      {"dual_pass1", map(make(false, f::one, f::zero), stage_arg::texture), two, true},
      {"dual_multiply_pass2", pass2(map(make(true, f::zero, f::src_colour), stage_arg::texture)),
       two, true},
      {"dual_add_pass2", pass2(map(make(true, f::one, f::one), stage_arg::texture)), two, true},
      // The two passes set no alpha: after a blended map it is the diffuse alpha.
      {"dual_pass1_after_blend",
       map(make(false, f::src_alpha, f::inv_src_alpha), stage_arg::diffuse), two, true},
      {"dual_multiply_pass2_after_blend",
       pass2(map(make(true, f::zero, f::src_colour), stage_arg::diffuse)), two, true},
      {"dual_add_pass2_after_blend", pass2(map(make(true, f::one, f::one), stage_arg::diffuse)),
       two, true},
  };
}

}  // namespace raster
