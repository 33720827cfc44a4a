/*
 * Draws a picture as a screen-space quad whose rectangle and transparency are interpolated from
 * key lists across the effect's window. add_key scales screen fractions by the imagebuffer's size,
 * so set_imagebuffer comes first. set_blend_mode and load_transparency_map set up the material and
 * the alpha before init. init uploads the picture and picks batchers. Each do_frame maps the show
 * position to a fraction t, place turns t into an integer rectangle and a transparency, and
 * draw_quad writes the corners and submits them.
 */
#include "fx2d/sprite.h"

#include <cmath>

#include "core/fatal_error.h"
#include "fx2d/fx2d_common.h"
#include "fx2d/screen_quad.h"
#include "render/batch.h"
#include "render/texture.h"

namespace {

constexpr int blend_stretched = 0x01;
constexpr int blend_additive = 0x10;
constexpr int blend_half = 0x20;
constexpr int blend_opaque = 0x40;

// v clamped to [lo, hi]; NaN gives lo.
float clamp_or_low(float v, float lo, float hi) {
  // Written as !(v >= lo) so NaN, which fails every comparison, takes the low bound; for example
  // clamp_or_low(1.5, 0, 1) gives 1.
  if (!(v >= lo)) return lo;
  return v > hi ? hi : v;
}

// Interpolation between entries a and b of a key list with weight u.
struct segment {
  int32_t a, b;
  float u;
};

// The segment for t over `count` keys sorted by time. Outside the keys' span
// the first segment extrapolates before the first key; after the last key
// its values are held (the list has nothing valid beyond it).
template <class Key>
segment find_segment(const Key* keys, int32_t count, float t) {
  // With zero or one key both indices are 0, so place reads keys[0]; when no key was added, that
  // entry holds sprite_key's defaults.
  if (count <= 1) return {0, 0, 0.0f};
  int32_t k = 0;
  while (k < count && keys[k].time < t) ++k;
  if (k == count) return {count - 1, count - 1, 0.0f};
  // t at or before the first key uses the first segment, so u is zero or negative; with keys at
  // 0.2 and 0.6 and t 0.1, u = (0.1 - 0.2) / 0.4 = -0.25.
  if (k == 0) k = 1;
  float u = (t - keys[k - 1].time) / (keys[k].time - keys[k - 1].time);
  // Equal times divide by zero, giving an infinity or NaN here.
  if (!std::isfinite(u)) u = 0.0f;  // two keys at the same time
  return {k - 1, k, u};
}

// Computes (1 - u) x first + u x second in double and rounds it with the current rounding mode;
// first 100, second 200 and u 0.25 give 125.
int32_t blend_value(float first, float second, const segment& s) {
  const float v = 1.0f - s.u;
  return trunc_i32(
      std::nearbyint(static_cast<double>(v) * first + static_cast<double>(s.u) * second));
}

}  // namespace

// The bits are tested in the order additive, half, opaque, so 0x30 counts as additive. A mode with
// none of the three changes only blend_mode. The opaque branch clears every material flag, not
// just MAT_TRANSPARENT.
void Sprite::set_blend_mode(int mode) {
  blend_mode = mode;
  if (mode & blend_additive) {
    material.transparency = ADD;
    material.flags |= MAT_TRANSPARENT;
  } else if (mode & blend_half) {
    material.transparency = BLEND50;
    material.flags |= MAT_TRANSPARENT;
  } else if (mode & blend_opaque) {
    material.flags = 0;
    material.transparency = 0;
  }
}

void Sprite::add_key(float t, float x1, float y1, float x2, float y2) {
  if (key_count >= max_keys) return;
  if (!imagebuffer) {
    fatal_error(nullptr,
                "Sprite: image=NULL, add_key function must be called after set_imagebuffer");
  }
  // Stores pixels: x1 0.25 on a 640-wide target becomes 160.
  const float w = static_cast<float>(imagebuffer->width);
  const float h = static_cast<float>(imagebuffer->height);
  sprite_key& k = keys[key_count];
  // find_segment expects times in ascending order and nothing sorts them, so keys must be added in
  // time order.
  k.time = clamp_or_low(t, 0.0f, 1.0f);
  k.x1 = x1 * w;
  k.y1 = y1 * h;
  k.x2 = x2 * w;
  k.y2 = y2 * h;
  key_count += 1;
}

void Sprite::add_tkey(float t, float value) {
  if (tkey_count >= max_keys) return;
  if (!imagebuffer) {
    fatal_error(nullptr,
                "Sprite: image=NULL, add_tkey function must be called after set_imagebuffer");
  }
  tkeys[tkey_count].time = clamp_or_low(t, 0.0f, 1.0f);
  tkeys[tkey_count].value = clamp_or_low(value, 0.0f, 255.0f);
  tkey_count += 1;
}

// Writes alpha 255 or 0 from the sum of the map pixel's three colour bytes (0..765). Normally a
// sum of 50 or more is opaque; with invert, a sum below 720 is opaque.
void Sprite::load_transparency_map(const char* file, int invert) {
  if (!picture.pixels) fatal_error(nullptr, "load_transparency_map must be called after load_jpg");
  image map;
  if (map.load_jpg(file, 2) == -1) fatal_error(nullptr, "load_transparency_map: file not found");
  if (map.width != picture.width || map.height != picture.height) {
    fatal_error(nullptr,
                "load_transparency_map: transparency map has different resolution of sprite");
  }
  for (int32_t i = 0; i < picture.pixel_count; ++i) {
    const uint8_t* m = map.pixels + 4 * i;
    const int s = m[0] + m[1] + m[2];
    const bool opaque = invert ? s < 720 : s >= 50;
    // pixels2 points at the same block as pixels, so this sets byte 3 (alpha) of each picture
    // pixel.
    picture.pixels2[4 * i + 3] = opaque ? 255 : 0;
  }
  has_alpha_map = 1;
}

void Sprite::init() {
  const float uv[4][2] = {{0.0f, 0.0f}, {0.999f, 0.0f}, {0.0f, 0.999f}, {0.999f, 0.999f}};
  for (int c = 0; c < 4; ++c) {
    corners[c].z = 1.0e-8f;
    corners[c].rhw = 1.0f;
    corners[c].u = uv[c][0];
    corners[c].v = uv[c][1];
  }
  // Without a picture the quad would draw with no texture at all.
  if (!picture.pixels) fatal_error(nullptr, "Sprite error: picture not found");
  material.texture_index = 0;
  material.texture = &picture;
  // Only with the map is the picture uploaded with its alpha, so load_transparency_map has to run
  // before init.
  if (has_alpha_map == 1) {
    upload_alpha_texture(&picture);
    select_sprite_batchers(&material);
  } else {
    upload_texture(&picture);
    select_batchers(&material);
  }
}

bool Sprite::place(float t, placement& out) {
  // A mode of only 0x01 (stretched, no blend bit) draws nothing.
  if (!(blend_mode & (blend_additive | blend_half | blend_opaque))) return false;
  const bool stretched = blend_mode & blend_stretched;

  const segment s = find_segment(keys, key_count, t);
  const sprite_key& a = keys[s.a];
  const sprite_key& b = keys[s.b];
  out.x1 = blend_value(a.x1, b.x1, s);
  out.y1 = blend_value(a.y1, b.y1, s);
  if (stretched) {
    out.x2 = blend_value(a.x2, b.x2, s);
    out.y2 = blend_value(a.y2, b.y2, s);
  } else {
    // The sum is formed in 64 bits, so adding the picture's width does not overflow int32 before
    // the cast.
    out.x2 = static_cast<int32_t>(static_cast<int64_t>(out.x1) + picture.width);
    out.y2 = static_cast<int32_t>(static_cast<int64_t>(out.y1) + picture.height);
  }

  // Without transparency keys the material keeps what set_blend_mode and init left.
  if (tkey_count > 0) {
    const segment ts = find_segment(tkeys, tkey_count, t);
    // Overwrites material.transparency every frame; keys 0 at time 0 and 255 at time 1 give 127.5
    // at t 0.5, which rounds to 128.
    material.transparency = blend_value(tkeys[ts.a].value, tkeys[ts.b].value, ts);
  }
  return true;
}

void Sprite::draw_quad(const placement& r, bool blended) {
  const float x1 = static_cast<float>(r.x1), y1 = static_cast<float>(r.y1);
  const float x2 = static_cast<float>(r.x2), y2 = static_cast<float>(r.y2);
  corners[0].x = x1, corners[0].y = y1;
  corners[1].x = x2, corners[1].y = y1;
  corners[2].x = x1, corners[2].y = y2;
  corners[3].x = x2, corners[3].y = y2;
  draw_screen_quad(material, corners, blended);
}

void Sprite::do_frame(double pos) {
  // start 10, end 20 and pos 15 give t 0.5.
  const float t = static_cast<float>((pos - start) / (end - start));
  placement r;
  if (!place(t, r)) return;
  // Additive and half modes draw blended; opaque draws unblended.
  draw_quad(r, (blend_mode & (blend_additive | blend_half)) != 0);
}
