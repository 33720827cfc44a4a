/*
 * Tests the batching renderer. select_batchers and select_sprite_batchers give each material an
 * add routine and a flush routine, chosen from its maps, its lighting flag, its light mix and its
 * transparency. The tests then run those routines against the recording device from render_fixture
 * and compare the device calls it logs. Tables of named function pointers turn each chosen routine
 * into a readable name in failure messages. The batch_test fixture links two images to two named
 * recording surfaces, so the texture a flush binds shows up as "tex0" or "env0". The later tests
 * follow triangles through use_material, the vertex arrays and end_frame to check when a pending
 * batch is drawn.
 */
#include "render/batch.h"

#include <cstring>

#include "image/image.h"
#include "render/frame.h"
#include "render/material.h"
#include "render_fixture.h"

using namespace zf_test;
using calls = std::vector<std::string>;
using enum map_kind;

namespace {

// Pairs a flush routine with its printable name, so tests can loop over every flush and report
// which one failed.
struct named_flush {
  const char* name;
  flush_fn fn;
};
// Every template flush appears once per map kind. EveryMapFlushBindsItsOwnMap picks out the map
// flushes by the exact "<texture>" or "<envmap>" suffix, so a new entry must follow that naming.
const named_flush all_flushes[] = {
    {"flush_nothing", flush_nothing},
    {"flush_colour", flush_colour},
    {"flush_colour_add", flush_colour_add},
    {"flush_colour_multiply", flush_colour_multiply},
    {"flush_map<texture>", flush_map<texture>},
    {"flush_map<envmap>", flush_map<envmap>},
    {"flush_map_blend<texture>", flush_map_blend<texture>},
    {"flush_map_blend<envmap>", flush_map_blend<envmap>},
    {"flush_map_alpha<texture>", flush_map_alpha<texture>},
    {"flush_map_alpha<envmap>", flush_map_alpha<envmap>},
    {"flush_map_add<texture>", flush_map_add<texture>},
    {"flush_map_add<envmap>", flush_map_add<envmap>},
    {"flush_map_lit<texture>", flush_map_lit<texture>},
    {"flush_map_lit<envmap>", flush_map_lit<envmap>},
    {"flush_map_lit_add<texture>", flush_map_lit_add<texture>},
    {"flush_map_lit_add<envmap>", flush_map_lit_add<envmap>},
    {"flush_map_lit_blend<texture>", flush_map_lit_blend<texture>},
    {"flush_map_lit_blend<envmap>", flush_map_lit_blend<envmap>},
    {"flush_map_lit_add_blend<texture>", flush_map_lit_add_blend<texture>},
    {"flush_map_lit_add_blend<envmap>", flush_map_lit_add_blend<envmap>},
    {"flush_map_lit_over<texture>", flush_map_lit_over<texture>},
    {"flush_map_lit_over<envmap>", flush_map_lit_over<envmap>},
    {"flush_map_lit_add_over<texture>", flush_map_lit_add_over<texture>},
    {"flush_map_lit_add_over<envmap>", flush_map_lit_add_over<envmap>},
    {"flush_dual_texture", flush_dual_texture},
    {"flush_dual_multiply", flush_dual_multiply},
    {"flush_dual_add", flush_dual_add},
};

// Matches by pointer identity. It returns "null" for an unset routine and "?" for one that is not
// in the table, so a wrong choice still prints as a readable mismatch.
std::string name_of(flush_fn f) {
  if (!f) return "null";
  for (const named_flush& n : all_flushes)
    if (n.fn == f) return n.name;
  return "?";
}

// Same lookup as for flushes, but for add routines, with the table kept local to the function.
std::string name_of(add_triangle_fn f) {
  const std::pair<const char*, add_triangle_fn> adds[] = {
      {"add_nothing", add_nothing}, {"add_lit", add_lit},
      {"add_texture", add_texture}, {"add_texture_lit", add_texture_lit},
      {"add_envmap", add_envmap},   {"add_envmap_lit", add_envmap_lit},
      {"add_dual", add_dual}};
  if (!f) return "null";
  for (const auto& [name, fn] : adds)
    if (fn == f) return name;
  return "?";
}

// Which map fields a test material has.
enum class maps { none, tex, env, both, tex_index_only, tex_image_only, tex_half_env_full };

// rs, ts, bind and the draw helpers build the exact text the recording device logs, so the format
// must match it character for character.
std::string rs(const char* state, const char* value) {
  return std::string("SetRenderState(") + state + ", " + value + ")";
}
// Builds only stage-0 texture stage calls; no flush tested here is expected to log another stage.
std::string ts(const char* state, const char* value) {
  return std::string("SetTextureStageState(0, ") + state + ", " + value + ")";
}
std::string bind(const char* surface) { return std::string("SetTexture(0, ") + surface + ")"; }
// draw1 matches a draw from the single-texture vertex_buffer and draw2 matches one from
// vertex_buffer2, which the dual-map flushes use; n is the vertex count passed to the device.
std::string draw1(int n) {
  return "DrawPrimitive(TRIANGLELIST, 0x1C4, vertex_buffer, " + std::to_string(n) + ", 0)";
}
std::string draw2(int n) {
  return "DrawPrimitive(TRIANGLELIST, 0x204, vertex_buffer2, " + std::to_string(n) + ", 0)";
}

// Takes the left list by value and appends the right one, so the shared building blocks can be
// combined in place without changing them.
calls operator+(calls a, const calls& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Gives every field a distinct value derived from base, so a test can tell which input field
// reached which output field. The colour is always 10, 20, 30, which appears as the 0x0A, 0x14,
// 0x1E bytes in the expected lit colours.
screen_vertex corner(float base) {
  return {base, base + 1, 0.25f, 0.5f, base + 2, base + 3, base + 4, base + 5, 10, 20, 30};
}

// One expected outcome: the inputs passed to make, then the names of the add and flush routines
// and the transparency value left after selection.
struct choice_row {
  const char* name;
  maps which;
  bool lit;
  int32_t light, transparency, maps_mix;
  const char* add;
  const char* flush;
  // Selection can rewrite transparency. For example, an unlit single map turns BLEND50 into 127
  // and ADD into 255.
  int32_t transparency_after;
};

}  // namespace

class batch_test : public render_test {
 protected:
  // Image texture_index 0 and 1 select textures[0] and textures[1]. Flushes therefore bind "tex0"
  // or "env0" even though the materials carry indices 3 and 4: the bound surface follows the
  // image's own index.
  batch_test() {
    tex_image.texture_index = 0;
    env_image.texture_index = 1;
    device_state.textures[0] = &tex_surface;
    device_state.textures[1] = &env_surface;
    device_state.texture_count = 2;
  }

  // Sets the texture fields and envmap fields according to the maps variant. The partial variants
  // set only the index or only the image, so tests can show that a map counts only when it has
  // both.
  material make(maps which, bool lit = false, int32_t light = BLEND50, int32_t t = 0,
                int32_t maps_mix = BLEND50) {
    material m;
    m.flags = lit ? MAT_RGB : 0;
    m.light_mix_type = light;
    m.transparency = t;
    m.maps_mix_type = maps_mix;
    if (which == maps::tex || which == maps::both || which == maps::tex_index_only)
      m.texture_index = 3;
    if (which == maps::tex || which == maps::both || which == maps::tex_image_only)
      m.texture = &tex_image;
    // tex_half_env_full gives a complete envmap plus a texture that has only its index;
    // UnlitChoices expects the envmap path for it.
    if (which == maps::env || which == maps::both || which == maps::tex_half_env_full) {
      m.envmap_index = 4;
      m.envmap = &env_image;
    }
    if (which == maps::tex_half_env_full) m.texture_index = 3;
    return m;
  }

  // Each row's material goes through select_batchers and gets the row's choice.
  template <size_t N>
  void expect_choices(const choice_row (&rows)[N]) {
    // SCOPED_TRACE puts the row name on every failure inside the loop.
    for (const choice_row& r : rows) {
      SCOPED_TRACE(r.name);
      material m = make(r.which, r.lit, r.light, r.transparency, r.maps_mix);
      // A return of 0 means selection succeeded; the null case returning -1 is checked in
      // SpriteChoiceBlendsByTheMapsOwnAlpha.
      EXPECT_EQ(select_batchers(&m), 0);
      EXPECT_EQ(name_of(m.add_triangle), r.add);
      EXPECT_EQ(name_of(m.flush), r.flush);
      EXPECT_EQ(m.transparency, r.transparency_after);
    }
  }

  // Makes m current with a batch of `vertices` pending, as after that many adds.
  void pending(material& m, int vertices) {
    // Flushes read the current material to find the maps and images they need.
    device_state.current_material = &m;
    device_state.vertex_count = vertices;
  }

  image tex_image, env_image;
  // Both surfaces write to dx.log under their names, which is what bind() and draws[i].texture0
  // compare against.
  recording_surface tex_surface{dx.log, &dx.ddraw, "tex0", DDSURFACEDESC2{}};
  recording_surface env_surface{dx.log, &dx.ddraw, "env0", DDSURFACEDESC2{}};
};

// A default-built material has no maps, BLEND50 for both mixes, transparency 0, no flags and no
// routines chosen yet.
TEST(material_record, NewRecordHasNoMapsAndHalfBlends) {
  const material m;
  EXPECT_EQ(m.texture_index, -1);
  EXPECT_EQ(m.envmap_index, -1);
  EXPECT_EQ(m.texture, nullptr);
  EXPECT_EQ(m.envmap, nullptr);
  EXPECT_EQ(m.maps_mix_type, BLEND50);
  EXPECT_EQ(m.light_mix_type, BLEND50);
  EXPECT_EQ(m.transparency, 0);
  EXPECT_EQ(m.flags, 0);
  EXPECT_EQ(m.reserved19, -1);
  EXPECT_EQ(m.add_triangle, nullptr);
  EXPECT_EQ(m.flush, nullptr);
  // Both mix constants are above 255, so a transparency field holding them can never be mistaken
  // for a 0–255 alpha.
  EXPECT_GT(ADD, 255);  // mix values never read as a constant alpha
  EXPECT_GT(BLEND50, 255);
}

// ---------------------------------------------------------------- select_batchers

TEST_F(batch_test, UnlitChoices) {
  // Unlit rules shown by these rows. With both maps, an opaque material picks its dual flush by
  // maps_mix, and any transparency falls back to flush_dual_multiply without being rewritten. With
  // one map, BLEND50 becomes 127 with a blend flush and ADD becomes 255 with an add flush. Values
  // from 1 to 255 keep a blend flush; anything else, such as -3, 256 or ALPHABLEND, draws the map
  // opaque and is kept unchanged.
  const choice_row rows[] = {
      {"no maps", maps::none, false, BLEND50, 0, BLEND50, "add_nothing", "flush_nothing", 0},
      {"no maps, transparent", maps::none, false, BLEND50, 259, BLEND50, "add_nothing",
       "flush_nothing", 259},
      {"texture index without image", maps::tex_index_only, false, BLEND50, 0, BLEND50,
       "add_nothing", "flush_nothing", 0},
      {"texture image without index", maps::tex_image_only, false, BLEND50, 0, BLEND50,
       "add_nothing", "flush_nothing", 0},
      {"half texture, whole envmap", maps::tex_half_env_full, false, BLEND50, 0, BLEND50,
       "add_envmap", "flush_map<envmap>", 0},
      {"dual TEXSUBENV", maps::both, false, BLEND50, 0, TEXSUBENV, "add_dual", "flush_dual_texture",
       0},
      {"dual ENVSUBTEX", maps::both, false, BLEND50, 0, ENVSUBTEX, "add_dual", "flush_dual_texture",
       0},
      {"dual ADD", maps::both, false, BLEND50, 0, ADD, "add_dual", "flush_dual_add", 0},
      {"dual BLEND50", maps::both, false, BLEND50, 0, BLEND50, "add_dual", "flush_dual_multiply",
       0},
      {"dual ALPHABLEND", maps::both, false, BLEND50, 0, ALPHABLEND, "add_dual",
       "flush_dual_multiply", 0},
      {"dual transparent ADD mix", maps::both, false, BLEND50, 100, ADD, "add_dual",
       "flush_dual_multiply", 100},
      {"dual T=BLEND50", maps::both, false, BLEND50, BLEND50, TEXSUBENV, "add_dual",
       "flush_dual_multiply", BLEND50},
      {"texture opaque", maps::tex, false, BLEND50, 0, BLEND50, "add_texture", "flush_map<texture>",
       0},
      {"texture T=BLEND50", maps::tex, false, BLEND50, BLEND50, BLEND50, "add_texture",
       "flush_map_blend<texture>", 127},
      {"texture T=ADD", maps::tex, false, BLEND50, ADD, BLEND50, "add_texture",
       "flush_map_add<texture>", 255},
      {"texture T=1", maps::tex, false, BLEND50, 1, BLEND50, "add_texture",
       "flush_map_blend<texture>", 1},
      {"texture T=255", maps::tex, false, BLEND50, 255, BLEND50, "add_texture",
       "flush_map_blend<texture>", 255},
      {"texture T=ALPHABLEND", maps::tex, false, BLEND50, ALPHABLEND, BLEND50, "add_texture",
       "flush_map<texture>", ALPHABLEND},
      {"texture T=-3", maps::tex, false, BLEND50, -3, BLEND50, "add_texture", "flush_map<texture>",
       -3},
      {"envmap opaque", maps::env, false, BLEND50, 0, BLEND50, "add_envmap", "flush_map<envmap>",
       0},
      {"envmap T=BLEND50", maps::env, false, BLEND50, BLEND50, BLEND50, "add_envmap",
       "flush_map_blend<envmap>", 127},
      {"envmap T=ADD", maps::env, false, BLEND50, ADD, BLEND50, "add_envmap",
       "flush_map_add<envmap>", 255},
      {"envmap T=128", maps::env, false, BLEND50, 128, BLEND50, "add_envmap",
       "flush_map_blend<envmap>", 128},
      {"envmap T=256", maps::env, false, BLEND50, 256, BLEND50, "add_envmap", "flush_map<envmap>",
       256},
      {"RGB flag but light NONE", maps::tex, true, NONE, 0, BLEND50, "add_texture",
       "flush_map<texture>", 0},
      {"RGB flag, light NONE, no maps", maps::none, true, NONE, ADD, BLEND50, "add_nothing",
       "flush_nothing", ADD},
  };
  expect_choices(rows);
}

TEST_F(batch_test, LitChoicesWithoutOrWithBothMaps) {
  // Lit rules with no map or both maps. Without maps, a BLEND3DS light multiplies only when the
  // material is opaque. Transparency ADD picks the additive colour flush and becomes 255, while
  // transparency BLEND50 stays as it is with a plain colour flush. Incomplete maps still give no
  // routines at all. Both maps always take flush_dual_multiply, with transparency untouched.
  const choice_row rows[] = {
      {"opaque BLEND3DS", maps::none, true, BLEND3DS, 0, BLEND50, "add_lit",
       "flush_colour_multiply", 0},
      {"opaque BLEND50", maps::none, true, BLEND50, 0, BLEND50, "add_lit", "flush_colour", 0},
      {"opaque ADD light", maps::none, true, ADD, 0, BLEND50, "add_lit", "flush_colour", 0},
      {"T=ADD", maps::none, true, BLEND50, ADD, BLEND50, "add_lit", "flush_colour_add", 255},
      {"T=ADD BLEND3DS", maps::none, true, BLEND3DS, ADD, BLEND50, "add_lit", "flush_colour_add",
       255},
      {"T=BLEND50 stays", maps::none, true, BLEND50, BLEND50, BLEND50, "add_lit", "flush_colour",
       BLEND50},
      {"T=100 BLEND3DS", maps::none, true, BLEND3DS, 100, BLEND50, "add_lit", "flush_colour", 100},
      {"half-set maps", maps::tex_index_only, true, BLEND50, 0, BLEND50, "add_nothing",
       "flush_nothing", 0},
      {"image without index", maps::tex_image_only, true, BLEND50, 0, BLEND50, "add_nothing",
       "flush_nothing", 0},
      {"both maps", maps::both, true, ADD, 0, TEXSUBENV, "add_dual", "flush_dual_multiply", 0},
      {"both maps T=ADD", maps::both, true, BLEND50, ADD, ADD, "add_dual", "flush_dual_multiply",
       ADD},
  };
  expect_choices(rows);
}

TEST_F(batch_test, LitChoicesWithOneMap) {
  // One cell is the flush name expected for one light mix; the map suffix is added later.
  struct cell {
    const char* flush;  // without the map suffix
    int32_t transparency_after;
  };
  // Each entry in per_light lines up with the light mix at the same position here.
  const int32_t lights[] = {ADD, BLEND50, BLEND3DS, SUB, ALPHABLEND};
  struct row {
    int32_t transparency;
    cell per_light[5];
  };
  // An ADD light picks the "_add" flush variants, and BLEND50 and BLEND3DS behave the same. SUB
  // and ALPHABLEND always give plain flush_map_lit and leave transparency untouched. For the other
  // lights, BLEND50 turns into 127 with a blend flush and ADD turns into 255 with an over flush.
  // Values 1 to 255 blend and stay, and TEXSUBENV draws opaque.
  const row rows[] = {
      {0,
       {{"flush_map_lit_add", 0},
        {"flush_map_lit", 0},
        {"flush_map_lit", 0},
        {"flush_map_lit", 0},
        {"flush_map_lit", 0}}},
      {BLEND50,
       {{"flush_map_lit_add_blend", 127},
        {"flush_map_lit_blend", 127},
        {"flush_map_lit_blend", 127},
        {"flush_map_lit", BLEND50},
        {"flush_map_lit", BLEND50}}},
      {ADD,
       {{"flush_map_lit_add_over", 255},
        {"flush_map_lit_over", 255},
        {"flush_map_lit_over", 255},
        {"flush_map_lit", ADD},
        {"flush_map_lit", ADD}}},
      {1,
       {{"flush_map_lit_add_blend", 1},
        {"flush_map_lit_blend", 1},
        {"flush_map_lit_blend", 1},
        {"flush_map_lit", 1},
        {"flush_map_lit", 1}}},
      {255,
       {{"flush_map_lit_add_blend", 255},
        {"flush_map_lit_blend", 255},
        {"flush_map_lit_blend", 255},
        {"flush_map_lit", 255},
        {"flush_map_lit", 255}}},
      {TEXSUBENV,
       {{"flush_map_lit", TEXSUBENV},
        {"flush_map_lit", TEXSUBENV},
        {"flush_map_lit", TEXSUBENV},
        {"flush_map_lit", TEXSUBENV},
        {"flush_map_lit", TEXSUBENV}}},
  };
  // The same table holds for a lone texture and a lone envmap; only the add routine and the flush
  // suffix differ.
  for (const maps which : {maps::tex, maps::env}) {
    const std::string suffix = which == maps::tex ? "<texture>" : "<envmap>";
    for (const row& r : rows) {
      for (int l = 0; l < 5; ++l) {
        SCOPED_TRACE(suffix + " T=" + std::to_string(r.transparency) +
                     " L=" + std::to_string(lights[l]));
        material m = make(which, true, lights[l], r.transparency);
        // The return value is not checked here; the other choice tests already cover it.
        select_batchers(&m);
        EXPECT_EQ(name_of(m.add_triangle),
                  which == maps::tex ? "add_texture_lit" : "add_envmap_lit");
        EXPECT_EQ(name_of(m.flush), r.per_light[l].flush + suffix);
        EXPECT_EQ(m.transparency, r.per_light[l].transparency_after);
      }
    }
  }
}

TEST_F(batch_test, SpriteChoiceBlendsByTheMapsOwnAlpha) {
  struct row {
    const char* name;
    maps which;
    const char* add;
    const char* flush;
  };
  // For sprites, a texture image without an index is enough, and the texture is used even when an
  // envmap is also present. A material with no map keeps the routines it had before the call.
  const row rows[] = {
      {"texture", maps::tex_image_only, "add_texture", "flush_map_alpha<texture>"},
      {"both", maps::both, "add_texture", "flush_map_alpha<texture>"},
      {"envmap only", maps::env, "add_envmap", "flush_map_alpha<envmap>"},
      {"nothing", maps::none, "add_lit", "flush_colour"},  // left as it was
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // Transparency BLEND50 comes back unchanged, so sprite selection never rewrites it.
    material m = make(r.which, false, BLEND50, BLEND50);
    // The routines are preset so that the "nothing" row can show they are left alone.
    m.add_triangle = add_lit;
    m.flush = flush_colour;
    EXPECT_EQ(select_sprite_batchers(&m), 0);
    EXPECT_EQ(name_of(m.add_triangle), r.add);
    EXPECT_EQ(name_of(m.flush), r.flush);
    EXPECT_EQ(m.transparency, BLEND50);
  }
  EXPECT_EQ(select_sprite_batchers(nullptr), -1);
  EXPECT_EQ(select_batchers(nullptr), -1);
}

// ---------------------------------------------------------------- flushes

TEST_F(batch_test, EachFlushSetsItsStatesThenDraws) {
  // Building blocks of the expected logs. "half" and "over" differ only in DESTBLEND, and
  // "diffuse_alpha" takes alpha from the vertex colour, where the adds placed alpha_bits.
  const calls sel_tex = {ts("COLORARG1", "TEXTURE"), ts("COLOROP", "SELECTARG1")};
  const calls half = {rs("SRCBLEND", "SRCALPHA"), rs("DESTBLEND", "INVSRCALPHA")};
  const calls over = {rs("SRCBLEND", "SRCALPHA"), rs("DESTBLEND", "SRCALPHA")};
  const calls diffuse_alpha = {ts("ALPHAARG1", "DIFFUSE"), ts("ALPHAOP", "SELECTARG1")};
  const calls modulate = {ts("COLORARG1", "TEXTURE"), ts("COLORARG2", "DIFFUSE"),
                          ts("COLOROP", "MODULATE")};
  const calls add = {ts("COLORARG1", "TEXTURE"), ts("COLORARG2", "DIFFUSE"), ts("COLOROP", "ADD")};
  // A colour flush selects the diffuse colour and binds no texture before drawing.
  const calls colour = {ts("COLORARG1", "DIFFUSE"), ts("COLOROP", "SELECTARG1"), bind("null"),
                        draw1(6)};
  const calls on_tex = {bind("tex0"), draw1(6)};
  const calls on_env = {bind("env0"), draw1(6)};
  // The dual flushes draw twice from vertex_buffer2. The first pass draws the texture with
  // blending off, z writes on and coordinate set 0. The second pass binds the envmap, switches to
  // coordinate set 1, draws the same vertices again, and then restores blending, z writes and
  // coordinate set 0.
  const calls first_pass = {rs("ALPHABLENDENABLE", "FALSE"),
                            rs("ZWRITEENABLE", "TRUE"),
                            ts("TEXCOORDINDEX", "0"),
                            ts("COLORARG1", "TEXTURE"),
                            ts("COLOROP", "SELECTARG1"),
                            bind("tex0"),
                            draw2(6)};
  const calls second_pass = {bind("env0"),
                             ts("TEXCOORDINDEX", "1"),
                             draw2(6),
                             rs("ALPHABLENDENABLE", "FALSE"),
                             rs("ZWRITEENABLE", "TRUE"),
                             ts("TEXCOORDINDEX", "0")};
  struct row {
    flush_fn flush;
    calls expected;
  };
  // The states before the shared tail differ by flush. For example, flush_dual_add turns blending
  // on before choosing ONE/ONE, while flush_dual_multiply sets ZERO/SRCCOLOR and then enables
  // blending.
  const row rows[] = {
      {flush_colour, colour},
      {flush_colour_add, calls{rs("SRCBLEND", "ONE"), rs("DESTBLEND", "ONE")} + colour},
      {flush_colour_multiply, calls{rs("SRCBLEND", "ZERO"), rs("DESTBLEND", "SRCCOLOR")} + colour},
      {flush_map<texture>, sel_tex + on_tex},
      {flush_map<envmap>, sel_tex + on_env},
      {flush_map_blend<texture>, half + sel_tex + diffuse_alpha + on_tex},
      {flush_map_alpha<envmap>,
       half + sel_tex + calls{ts("ALPHAARG1", "TEXTURE"), ts("ALPHAOP", "SELECTARG1")} + on_env},
      {flush_map_alpha<texture>,
       half + sel_tex + calls{ts("ALPHAARG1", "TEXTURE"), ts("ALPHAOP", "SELECTARG1")} + on_tex},
      {flush_map_add<texture>, calls{rs("SRCBLEND", "SRCALPHA"), rs("DESTBLEND", "ONE")} + sel_tex +
                                   diffuse_alpha + on_tex},
      {flush_map_add<envmap>, over + sel_tex + diffuse_alpha + on_env},
      {flush_map_lit<texture>, modulate + on_tex},
      {flush_map_lit_add<envmap>, add + on_env},
      {flush_map_lit_blend<texture>, half + modulate + diffuse_alpha + on_tex},
      {flush_map_lit_add_blend<envmap>, half + add + diffuse_alpha + on_env},
      {flush_map_lit_over<texture>, over + modulate + diffuse_alpha + on_tex},
      {flush_map_lit_add_over<texture>, over + add + diffuse_alpha + on_tex},
      {flush_dual_texture, calls{ts("TEXCOORDINDEX", "0"), ts("COLORARG1", "TEXTURE"),
                                 ts("COLOROP", "SELECTARG1"), bind("tex0"), draw2(6)}},
      {flush_dual_multiply, first_pass +
                                calls{rs("ZWRITEENABLE", "FALSE"), rs("SRCBLEND", "ZERO"),
                                      rs("DESTBLEND", "SRCCOLOR"), rs("ALPHABLENDENABLE", "TRUE")} +
                                second_pass},
      {flush_dual_add, first_pass +
                           calls{rs("ALPHABLENDENABLE", "TRUE"), rs("ZWRITEENABLE", "FALSE"),
                                 rs("SRCBLEND", "ONE"), rs("DESTBLEND", "ONE")} +
                           second_pass},
  };
  // A material with both maps gives every flush the image it needs.
  material m = make(maps::both);
  for (const row& r : rows) {
    SCOPED_TRACE(name_of(r.flush));
    dx.clear();
    // Six pending vertices make every expected draw use a count of 6.
    pending(m, 6);
    EXPECT_EQ(r.flush(), D3D_OK);
    EXPECT_EQ(dx.calls(), r.expected);
    // Each flush sets vertex_count back to 0 after it draws.
    EXPECT_EQ(device_state.vertex_count, 0);
  }
}

TEST_F(batch_test, EveryMapFlushBindsItsOwnMap) {
  material m = make(maps::both);
  for (const named_flush& f : all_flushes) {
    const std::string name = f.name;
    // Flushes without a map suffix, such as the colour and dual ones, are skipped.
    const bool tex = name.ends_with("<texture>"), env = name.ends_with("<envmap>");
    if (!tex && !env) continue;
    SCOPED_TRACE(name);
    dx.clear();
    pending(m, 3);
    f.fn();
    // ASSERT stops the row before draws[0] is read when no draw happened.
    ASSERT_EQ(dx.device.draws.size(), 1u);
    EXPECT_EQ(dx.device.draws[0].texture0, tex ? "tex0" : "env0");
  }
}

TEST_F(batch_test, EmptyBatchIssuesNoDeviceCall) {
  material m = make(maps::both);
  for (const named_flush& f : all_flushes) {
    // Both a zero count and a negative count mean an empty batch. The log is checked once after
    // the loop, so no flush may set even a state for an empty batch.
    for (int count : {0, -3}) {
      SCOPED_TRACE(f.name);
      pending(m, count);
      EXPECT_EQ(f.fn(), D3D_OK);
    }
  }
  EXPECT_TRUE(dx.calls().empty());
}

// An image with its default texture_index binds no surface ("null"), yet the flush still draws.
TEST_F(batch_test, MapNeverUploadedBindsNoTexture) {
  image not_uploaded;
  material m = make(maps::none);
  m.texture_index = 0;
  m.texture = &not_uploaded;
  pending(m, 3);
  flush_map<texture>();
  ASSERT_EQ(dx.device.draws.size(), 1u);
  EXPECT_EQ(dx.device.draws[0].texture0, "null");
}

// ---------------------------------------------------------------- adds and batches

TEST_F(batch_test, AddsWriteTheirFieldsOfEachCorner) {
  struct row {
    add_triangle_fn add;
    bool lit;
    // 0 means the adds leave u and v alone, 1 means they copy u and v, and 2 means they copy env_u
    // and env_v.
    int uv;  // 0 untouched, 1 texture coordinates, 2 environment coordinates
  };
  const row rows[] = {{add_lit, true, 0},
                      {add_texture, false, 1},
                      {add_texture_lit, true, 1},
                      {add_envmap, false, 2},
                      {add_envmap_lit, true, 2}};
  screen_vertex a = corner(100), b = corner(200), c = corner(300);
  a.r = 254.6f, a.g = 127.4f, a.b = 3.7f;  // rounds to 255, 127, 4
  b.r = 0.2f, b.g = 300.0f, b.b = -8.0f;   // out of range: clamped
  // The alpha byte 0x7F comes from alpha_bits, followed by the rounded and clamped r, g, b bytes.
  // a gives 255, 127, 4 (0xFF, 0x7F, 0x04), b clamps to 0, 255, 0, and c keeps 10, 20, 30.
  const uint32_t lit_colour[3] = {0x7FFF7F04, 0x7F00FF00, 0x7F0A141E};
  // u and v are preset to a value no corner carries, so a test can see whether an add wrote them.
  const float sentinel = -1234.0f;

  for (const row& r : rows) {
    SCOPED_TRACE(name_of(r.add));
    // With three vertices already pending, the add writes slots 3 to 5 and returns the new count
    // of 6.
    device_state.vertex_count = 3;
    // Unlit adds write only these bits as the diffuse colour; lit adds combine them with the
    // vertex colour.
    device_state.alpha_bits = 0x7F000000;
    for (tl_vertex& v : dx.vertex_buffer) v.u = v.v = sentinel;

    EXPECT_EQ(r.add(&a, &b, &c), 6);

    const screen_vertex* in[3] = {&a, &b, &c};
    for (int i = 0; i < 3; ++i) {
      const tl_vertex& out = dx.vertex_buffer[3 + i];
      EXPECT_EQ(out.x, in[i]->x);
      EXPECT_EQ(out.y, in[i]->y);
      EXPECT_EQ(out.z, in[i]->z);
      EXPECT_EQ(out.rhw, in[i]->rhw);
      EXPECT_EQ(out.diffuse, r.lit ? lit_colour[i] : 0x7F000000u) << i;
      const float u = r.uv == 1 ? in[i]->u : r.uv == 2 ? in[i]->env_u : sentinel;
      const float v = r.uv == 1 ? in[i]->v : r.uv == 2 ? in[i]->env_v : sentinel;
      EXPECT_EQ(out.u, u);
      EXPECT_EQ(out.v, v);
    }
  }
}

TEST_F(batch_test, DualAddWritesBothCoordinateSets) {
  const screen_vertex a = corner(1), b = corner(2), c = corner(3);
  // Nothing is pending in vertex_buffer2 yet, so this returns 3 and the second corner lands in
  // slot 1.
  EXPECT_EQ(add_dual(&a, &b, &c), 3);
  const tl_vertex2& v = dx.vertex_buffer2[1];
  EXPECT_EQ(v.x, b.x);
  EXPECT_EQ(v.rhw, b.rhw);
  EXPECT_EQ(v.tu1, b.u);
  EXPECT_EQ(v.tv1, b.v);
  EXPECT_EQ(v.tu2, b.env_u);
  EXPECT_EQ(v.tv2, b.env_v);
}

TEST_F(batch_test, NullMaterialAddsNothing) {
  const screen_vertex a = corner(1);
  device_state.vertex_count = 6;
  const tl_vertex before = dx.vertex_buffer[6];
  // A null material selects add_nothing and clears current_material.
  add_triangle_fn add = use_material(nullptr);
  EXPECT_EQ(name_of(add), "add_nothing");
  // add_nothing returns the pending count unchanged and leaves the array byte for byte as it was.
  EXPECT_EQ(add(&a, &a, &a), 6);
  EXPECT_EQ(std::memcmp(&before, &dx.vertex_buffer[6], sizeof before), 0);
  EXPECT_EQ(device_state.current_material, nullptr);
}

TEST_F(batch_test, TwoTrianglesOfOneMaterialAreOneDraw) {
  material m = make(maps::tex);
  select_batchers(&m);
  const screen_vertex a = corner(1), b = corner(2), c = corner(3);
  // Called before dx.clear so its own device calls stay out of the checked log.
  End_ExclusiveTransparency();
  dx.clear();

  // Both triangles share one material, so the second use_material does not draw the first
  // triangle.
  use_material (&m)(&a, &b, &c);
  use_material (&m)(&c, &b, &a);
  end_frame();

  // end_frame draws the six vertices in one call; slot 3 holds the first corner of the second
  // triangle, which is c.
  EXPECT_EQ(std::count(dx.calls().begin(), dx.calls().end(), draw1(6)), 1);
  ASSERT_EQ(dx.device.draws.size(), 1u);
  EXPECT_EQ(dx.device.draws[0].vertices[3].x, c.x);
}

TEST_F(batch_test, SwitchingMaterialDrawsTheOutgoingBatch) {
  material lit = make(maps::none, true), textured = make(maps::tex, false, BLEND50, BLEND50);
  select_batchers(&lit);
  select_batchers(&textured);
  const screen_vertex a = corner(1);
  End_ExclusiveTransparency();
  use_material (&lit)(&a, &a, &a);
  dx.clear();

  // Switching material first draws the three pending lit vertices with the old material's flush,
  // then makes the new material current.
  add_triangle_fn add = use_material(&textured);

  EXPECT_EQ(dx.calls().back(), draw1(3));
  EXPECT_EQ(device_state.current_material, &textured);
  // Selection turned the textured material's BLEND50 into 127, and use_material places it in the
  // top byte of alpha_bits.
  EXPECT_EQ(device_state.alpha_bits, 0x7F000000u);  // BLEND50 became 127
  add(&a, &a, &a);
  EXPECT_EQ(dx.vertex_buffer[0].diffuse, 0x7F000000u);
}

TEST_F(batch_test, UnrewrittenMixTransparencyLeavesItsLowByteInAlpha) {
  // Lit SUB keeps transparency at BLEND50, and only its low byte reaches the alpha: 259 is 0x103,
  // giving 0x03000000.
  material m = make(maps::tex, true, SUB, BLEND50);  // lit SUB keeps 259
  select_batchers(&m);
  use_material(&m);
  EXPECT_EQ(device_state.alpha_bits, 0x03000000u);
}

// Unlit without maps gets add_nothing, so nothing is drawn. Lit gets add_lit and flush_colour,
// which draws the corner colour 10, 20, 30 with alpha 0 from transparency 0.
TEST_F(batch_test, UnlitWithoutMapsDrawsNothingButLitDrawsFlatColour) {
  const screen_vertex a = corner(1);
  for (const bool lit : {false, true}) {
    SCOPED_TRACE(lit);
    material m = make(maps::none, lit);
    select_batchers(&m);
    dx.clear();
    End_ExclusiveTransparency();
    use_material (&m)(&a, &a, &a);
    end_frame();
    ASSERT_EQ(dx.device.draws.size(), lit ? 1u : 0u);
    if (lit) {
      EXPECT_EQ(dx.device.draws[0].vertices[0].diffuse, 0x000A141Eu);
      EXPECT_EQ(dx.device.draws[0].stage0[D3DTSS_COLORARG1], D3DTA_DIFFUSE);
    }
  }
}

TEST_F(batch_test, TransparentPassFlushesFirstAndKeepsTheMaterial) {
  material m = make(maps::none, true);
  select_batchers(&m);
  const screen_vertex a = corner(1);
  End_ExclusiveTransparency();
  use_material (&m)(&a, &a, &a);
  dx.clear();

  begin_transparency();
  // The six calls are the four of the colour flush, with its draw at index 3, followed by the two
  // state changes.
  EXPECT_EQ(dx.calls().size(), 6u);
  EXPECT_EQ(dx.calls()[3], draw1(3));
  EXPECT_EQ(calls(dx.calls().end() - 2, dx.calls().end()),
            (calls{rs("ALPHABLENDENABLE", "TRUE"), rs("ZWRITEENABLE", "FALSE")}));
  // The material stays current, so later adds keep adding to a batch with the same routines.
  EXPECT_EQ(device_state.current_material, &m);

  use_material (&m)(&a, &a, &a);
  dx.clear();
  end_transparency();
  // end_transparency only restores the two states and leaves the three newly added vertices
  // pending.
  EXPECT_EQ(dx.calls(), (calls{rs("ALPHABLENDENABLE", "FALSE"), rs("ZWRITEENABLE", "TRUE")}));
  EXPECT_EQ(device_state.vertex_count, 3);  // not drawn by end_transparency
}

// When the array is full, the next add first draws the full array and then starts a new batch with
// the same states. This is checked for both the single-texture array and the dual-texture array.
TEST_F(batch_test, FullArrayIsDrawnEarlyWithTheSameStates) {
  for (const bool dual : {false, true}) {
    SCOPED_TRACE(dual);
    material m = dual ? make(maps::both, false, BLEND50, 0, TEXSUBENV) : make(maps::tex);
    select_batchers(&m);
    const screen_vertex a = corner(1);
    device_state.scene_closed = 1;
    End_ExclusiveTransparency();
    dx.clear();
    add_triangle_fn add = use_material(&m);
    // Exactly VERTEX_BUFFER_SIZE / 3 triangles fill the array without triggering a draw.
    for (int i = 0; i < VERTEX_BUFFER_SIZE / 3; ++i) add(&a, &a, &a);
    EXPECT_TRUE(dx.device.draws.empty());
    EXPECT_EQ(device_state.vertex_count, VERTEX_BUFFER_SIZE);

    // The early draw has already emptied the array, so the count returned covers only this
    // triangle.
    EXPECT_EQ(add(&a, &a, &a), 3);
    end_frame();

    ASSERT_EQ(dx.device.draws.size(), 2u);
    EXPECT_EQ(dx.device.draws[0].count, static_cast<DWORD>(VERTEX_BUFFER_SIZE));
    EXPECT_EQ(dx.device.draws[1].count, 3u);
    // Both draws must show the same bound texture and stage-0 states.
    EXPECT_EQ(dx.device.draws[0].texture0, dx.device.draws[1].texture0);
    EXPECT_EQ(std::memcmp(dx.device.draws[0].stage0, dx.device.draws[1].stage0,
                          sizeof dx.device.draws[0].stage0),
              0);
  }
}
