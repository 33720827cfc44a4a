/*
 * Builds every texture, sprite and caption picture of the show from code and sorts them into
 * per-scene job lists. Most pictures come from shade, which evaluates a colour function at each
 * pixel centre, often driven by seeded noise2d so that output repeats exactly between runs.
 * make_named_picture resolves a file name by checking the makers table first, then the phrase
 * sprites, then the captions, and throws for any other name. pictures_for returns deferred jobs
 * that call it by name. save_picture picks PCX or JPEG from the extension.
 */
#include "pictures.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

#include "text.h"

namespace showgen {

namespace {

constexpr float kTau = 6.2831853f;

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
// Smoothstep from a to b. It also works with a > b, which gives a falling edge: smooth(1, 0.96,
// bu) is 1 below 0.96 and 0 at 1. At the mid-point the value is 0.5, so with smooth(0, 0.04, 0.02)
// a pixel is halfway between mortar and stone.
float smooth(float a, float b, float x) {
  float t = clamp01((x - a) / (b - a));
  return t * t * (3 - 2 * t);
}

// Fills every pixel with f(u, v), u and v in 0..1 at pixel centres.
picture shade(int w, int h, const std::function<rgb(float, float)>& f) {
  picture p(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p.at(x, y) = f((x + 0.5f) / w, (y + 0.5f) / h);
  return p;
}

picture marble() {
  noise2d n(11);
  return shade(256, 256, [&](float u, float v) {
    // Noise uses period 4 at frequency 4, so the pattern tiles once across 0..1. The fine grain at
    // 32 with period 32 tiles as well.
    float t = n.fractal(u * 4, v * 4, 4, 5);
    float vein = std::fabs(std::sin((u * 3 + v * 2 + t * 2.2f) * kTau * 0.5f));
    vein = std::pow(vein, 0.35f);
    rgb base{0.86f, 0.84f, 0.80f}, dark{0.28f, 0.30f, 0.36f};
    return mix(dark, base, vein) * (0.92f + 0.08f * n.at(u * 32, v * 32, 32));
  });
}

picture brushed_metal() {
  noise2d n(12);
  random_source r(5);
  std::vector<float> streak(256);
  for (auto& s : streak) s = r.uniform();
  return shade(256, 256, [&](float u, float v) {
    // At a pixel centre, v * 256 is y + 0.5, so each row gets its own random streak brightness,
    // constant along u. The ring term adds two cycles of shading across.
    int row = int(v * 256) & 255;
    float s = 0.55f + 0.12f * streak[row] + 0.1f * n.fractal(u * 2, v * 64, 2, 3);
    float ring = 0.06f * std::sin(u * kTau * 2);
    return rgb{s + ring, s + ring + 0.02f, s + ring + 0.05f};
  });
}

// Environment map as the player reads it: the centre faces the viewer, the rim looks sideways.
picture chrome_env(rgb sky, rgb ground, rgb sun) {
  noise2d n(13);
  return shade(256, 256, [&](float u, float v) {
    float x = u * 2 - 1, y = v * 2 - 1;
    float d = std::min(1.0f, std::sqrt(x * x + y * y));
    // Because v grows downward, -y is positive in the upper half, so the sky fills the top and the
    // ground the bottom. Noise wobbles the horizon line, and the smooth band of ±0.08 softens it.
    float horizon = smooth(-0.08f, 0.08f, -y + 0.15f * n.at(u * 6, v * 2, 6));
    rgb c = mix(ground * (0.4f + 0.6f * d), sky * (0.5f + 0.5f * (1 - v)), horizon);
    // The sun spot is centred in the upper left at (-0.35, -0.45) and falls off as exp(-18 r²).
    // The rim term adds 0.25 white at d = 1 but almost nothing at d = 0.5.
    float spot = std::exp(-((x + 0.35f) * (x + 0.35f) + (y + 0.45f) * (y + 0.45f)) * 18);
    c = c + sun * spot;
    c = c + rgb{1, 1, 1} * (0.25f * std::pow(d, 6.0f));
    return c;
  });
}

picture plasma() {
  return shade(256, 256, [&](float u, float v) {
    // The three sines sum to -3..3, so t lies in -1..1. The channels use different phases of the
    // same sine, so colour cycles as t changes.
    float a = std::sin(u * kTau * 2) + std::sin(v * kTau * 3 + std::sin(u * kTau) * 2) +
              std::sin((u + v) * kTau * 2);
    float t = a / 3;
    return rgb{0.5f + 0.5f * std::sin(t * 3.1f + 0.3f), 0.5f + 0.5f * std::sin(t * 3.1f + 2.4f),
               0.5f + 0.5f * std::sin(t * 3.1f + 4.2f)};
  });
}

picture flare(rgb tint, int size) {
  picture p(size, size);
  float c = size * 0.5f;
  // The two glows give a tinted halo and a small white core. The per-pixel loop adds thin rays
  // along both axes, lit where |dx| or |dy| is below 1/18, plus a tinted ring near d = 0.72.
  // Everything fades by (1 - d), and sums above 1 are left for output clamping.
  p.add_glow(c, c, c, tint * 0.9f, 2.4f);
  p.add_glow(c, c, c * 0.25f, rgb{1, 1, 1}, 1.5f);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      float dx = (x + 0.5f - c) / c, dy = (y + 0.5f - c) / c;
      float d = std::sqrt(dx * dx + dy * dy);
      if (d >= 1) continue;
      float rays = std::pow(std::max(0.0f, 1 - std::fabs(dx) * 18), 2.0f) +
                   std::pow(std::max(0.0f, 1 - std::fabs(dy) * 18), 2.0f);
      float ring = std::exp(-std::pow((d - 0.72f) * 22, 2.0f)) * 0.25f;
      p.add(x, y, (tint * ring + rgb{1, 1, 1} * (rays * 0.6f)) * (1 - d));
    }
  }
  return p;
}

picture stone() {
  noise2d n(14);
  return shade(256, 256, [&](float u, float v) {
    // There are four brick courses with two bricks each, and odd courses shift by half a brick.
    // For example, v = 0.3 falls in course 1, so uu = 2u + 0.5. bu and bv are positions inside the
    // brick, and mortar drops to 0 at its edges.
    float row = std::floor(v * 4);
    float uu = u * 2 + (int(row) % 2) * 0.5f;
    float bu = uu - std::floor(uu), bv = v * 4 - row;
    float mortar = smooth(0.0f, 0.04f, bu) * smooth(1.0f, 0.96f, bu) * smooth(0.0f, 0.06f, bv) *
                   smooth(1.0f, 0.94f, bv);
    float g = 0.45f + 0.18f * n.fractal(u * 8, v * 8, 8, 4);
    rgb c{g * 1.05f, g, g * 0.9f};
    return mix(rgb{0.15f, 0.14f, 0.13f}, c, mortar);
  });
}

// Pool floor of small tiles with a sun mosaic: it shows the refraction of the water well.
picture pool_tiles() {
  noise2d n(15);
  return shade(256, 256, [&](float u, float v) {
    float x = u * 2 - 1, y = v * 2 - 1;
    float r = std::sqrt(x * x + y * y), a = std::atan2(y, x);
    // The floor is a 32 × 32 grid of tiles. Jitter is sampled at each tile's integer coordinates,
    // so a whole tile shares one tint.
    int tx = int(u * 32), ty = int(v * 32);
    float fu = u * 32 - tx, fv = v * 32 - ty;
    float grout = smooth(0.0f, 0.1f, fu) * smooth(1.0f, 0.9f, fu) * smooth(0.0f, 0.1f, fv) *
                  smooth(1.0f, 0.9f, fv);
    float jitter = 0.08f * n.at(tx * 0.9f, ty * 0.9f, 29);
    rgb water{0.05f + jitter, 0.42f + jitter, 0.62f + jitter};
    float sun = r < 0.28f ? 1.0f : 0.0f;
    // cos(12a) > 0.55 gives twelve rays between radii 0.34 and 0.8 around a solid sun disc of
    // radius 0.28. A white ring sits at r = 0.92 ± 0.03, and grout pulls tile edges toward light
    // grey.
    float rays = (r < 0.8f && r > 0.34f && std::cos(a * 12) > 0.55f) ? 1.0f : 0.0f;
    rgb gold{0.95f, 0.72f + jitter, 0.18f};
    rgb c = mix(water, gold, std::max(sun, rays * 0.85f));
    if (std::fabs(r - 0.92f) < 0.03f) c = rgb{0.9f, 0.92f, 0.95f};
    return mix(rgb{0.75f, 0.8f, 0.8f}, c, grout);
  });
}

picture old_school() {
  picture p = shade(256, 256, [&](float u, float v) {
    int cx = int(u * 8), cy = int(v * 8);
    bool check = (cx + cy) % 2 == 0;
    // Raising |sin| to the sixth keeps only narrow peaks, so the copper colour shows as six thin
    // bars over the 8 × 8 checkerboard.
    float bar = std::fabs(std::sin(v * kTau * 3));
    rgb copper{0.5f + 0.5f * std::sin(v * kTau * 2), 0.5f + 0.5f * std::sin(v * kTau * 2 + 2.1f),
               0.5f + 0.5f * std::sin(v * kTau * 2 + 4.2f)};
    return mix(check ? rgb{0.1f, 0.05f, 0.25f} : rgb{0.02f, 0.02f, 0.08f}, copper,
               std::pow(bar, 6.0f) * 0.9f);
  });
  draw_text(p, "ZF", font_face::mono, 96, 128, 150, rgb{1.0f, 0.95f, 0.4f});
  draw_text(p, "OLD SCHOOL", font_face::mono, 22, 128, 190, rgb{0.6f, 1.0f, 1.0f});
  return p;
}

picture silk() {
  noise2d n(16);
  return shade(256, 256, [&](float u, float v) {
    float w = std::sin((u * 6 + n.fractal(u * 2, v * 2, 2, 3) * 1.5f) * kTau) * 0.5f + 0.5f;
    rgb a{0.55f, 0.08f, 0.18f}, b{0.98f, 0.62f, 0.3f};
    // Only bands 0, 4, 8 and 12 of the 16 horizontal bands get the pale stripe.
    float stripe = (int(v * 16) % 4 == 0) ? 0.15f : 0.0f;
    return mix(a, b, w * 0.8f) + rgb{stripe, stripe, stripe * 0.5f};
  });
}

picture sprite_glow(rgb c, int size) {
  picture p(size, size);
  p.add_glow(size * 0.5f, size * 0.5f, size * 0.5f, c, 2.2f);
  p.add_glow(size * 0.5f, size * 0.5f, size * 0.18f, rgb{1, 1, 1} * 0.8f, 1.2f);
  return p;
}

picture spark() {
  picture p = sprite_glow(rgb{1.0f, 0.7f, 0.3f}, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      // Each star arm is lit while its cross-axis distance is under 1/12 of the half-size, and it
      // fades linearly along its length.
      float dx = std::fabs(x + 0.5f - 32) / 32, dy = std::fabs(y + 0.5f - 32) / 32;
      float star = std::max(0.0f, 1 - dx * 12) * (1 - dy) + std::max(0.0f, 1 - dy * 12) * (1 - dx);
      p.add(x, y, rgb{1, 0.9f, 0.7f} * star);
    }
  return p;
}

picture ground() {
  noise2d n(17);
  return shade(256, 256, [&](float u, float v) {
    float g = n.fractal(u * 8, v * 8, 8, 5);
    // A pixel is a grid line when its position in the cell is within 0.02 of the cell edge. The
    // line adds green and blue only.
    float grid = (std::fabs(std::fmod(u * 8, 1.0f) - 0.5f) > 0.48f ||
                  std::fabs(std::fmod(v * 8, 1.0f) - 0.5f) > 0.48f)
                     ? 0.25f
                     : 0.0f;
    return rgb{0.12f + 0.06f * g, 0.1f + 0.05f * g, 0.18f + 0.08f * g} + rgb{0, grid, grid * 1.2f};
  });
}

picture sun_surface() {
  noise2d n(18);
  return shade(256, 128, [&](float u, float v) {
    float t = 0.5f + 0.5f * n.fractal(u * 8, v * 4, 8, 5);
    return mix(rgb{0.9f, 0.25f, 0.02f}, rgb{1.0f, 0.9f, 0.4f}, t);
  });
}

picture planet_bands() {
  noise2d n(19);
  return shade(256, 128, [&](float u, float v) {
    // Nine light and dark bands run down the planet, with the band edges bent by tiling noise.
    float b = std::sin((v * 9 + 0.6f * n.fractal(u * 4, v * 2, 4, 4)) * kTau) * 0.5f + 0.5f;
    return mix(rgb{0.25f, 0.3f, 0.55f}, rgb{0.85f, 0.75f, 0.6f}, b);
  });
}

picture gradient_bars() {
  return shade(256, 256, [&](float u, float v) {
    // Four bars run across, and their contrast fades by up to 60 % toward the bottom.
    float k = 0.5f + 0.5f * std::sin(u * kTau * 4);
    return mix(rgb{0.05f, 0.1f, 0.3f}, rgb{0.2f, 0.8f, 1.0f}, k * (1 - v * 0.6f));
  });
}

// Relief for the bump effect: the blue channel carries the height.
picture moebius_relief() {
  noise2d n(20);
  return shade(256, 256, [&](float u, float v) {
    float x = u * 2 - 1, y = v * 2 - 1;
    float r = std::sqrt(x * x + y * y), a = std::atan2(y, x);
    float petals = 0.5f + 0.5f * std::cos(a * 8 + r * 10);
    float rings = 0.5f + 0.5f * std::cos(r * 40);
    // Height combines eight twisted petals, fine rings that fade out beyond r = 0.5, noise and a
    // lift of 0.1, clamped to 0..1. Red and green also follow h, so the relief shows in colour
    // too.
    float h = clamp01(0.55f * petals * (1 - r * 0.6f) + 0.3f * rings * smooth(0.9f, 0.5f, r) +
                      0.1f * n.fractal(u * 8, v * 8, 8, 3) + 0.1f);
    return rgb{0.55f + 0.4f * h, 0.35f + 0.4f * h, h};
  });
}

picture rose_light() {
  return shade(256, 256, [&](float u, float v) {
    float x = u * 2 - 1, y = v * 2 - 1;
    float d = std::sqrt(x * x + y * y);
    float l = std::pow(clamp01(1 - d), 1.8f);
    // The white core vanishes beyond d = 1/2.2, about 0.45, while the pink light reaches d = 1.
    return rgb{1.0f, 0.55f, 0.7f} * l + rgb{1, 1, 1} * std::pow(clamp01(1 - d * 2.2f), 3.0f);
  });
}

picture explosion() {
  noise2d n(21);
  picture p = shade(512, 384, [&](float u, float v) {
    // x is stretched by 1.333 to match 512/384, so the fireball is round on screen.
    float x = (u - 0.5f) * 2 * 1.333f, y = (v - 0.5f) * 2;
    float d = std::sqrt(x * x + y * y), a = std::atan2(y, x);
    // The angle a/τ runs from -0.5 to 0.5, so a/τ * 16 + 8 spans exactly 0..16, one noise period.
    // As a result there is no seam where atan2 wraps. Turbulence shrinks the fire radius unevenly
    // and displaces the violet shock ring.
    float turb = n.fractal(a / kTau * 16 + 8, d * 3, 16, 5);
    float fire = clamp01(1.15f - d * (1.25f + 0.55f * turb));
    float core = clamp01(1 - d * 3.2f);
    rgb c = rgb{1.0f, 0.35f, 0.05f} * std::pow(fire, 1.4f) +
            rgb{1.0f, 0.85f, 0.4f} * (fire * fire) + rgb{1, 1, 1} * core;
    float ring = std::exp(-std::pow((d - 0.85f - 0.08f * turb) * 9, 2.0f)) * 0.6f;
    return c + rgb{0.6f, 0.3f, 1.0f} * ring;
  });
  return p;
}

picture logo() {
  picture p(640, 480);
  // Two interlocking letters built from polygons, with glow behind them.
  rgb gold{1.0f, 0.78f, 0.3f}, cyan{0.3f, 0.85f, 1.0f};
  p.add_glow(320, 220, 300, rgb{0.15f, 0.25f, 0.6f}, 2.0f);
  std::vector<std::pair<float, float>> z = {{150, 110}, {330, 110}, {330, 150}, {215, 300},
                                            {330, 300}, {330, 340}, {150, 340}, {150, 300},
                                            {265, 150}, {150, 150}};
  std::vector<std::pair<float, float>> f = {{350, 110}, {500, 110}, {500, 150}, {392, 150},
                                            {392, 205}, {470, 205}, {470, 245}, {392, 245},
                                            {392, 340}, {350, 340}};
  // The letters are drawn into a separate layer, blurred with radius 9 and added at 0.9 before the
  // sharp letters go on top, so the glow stays behind them.
  picture glow(640, 480);
  glow.fill_polygon(z, gold);
  glow.fill_polygon(f, cyan);
  glow.box_blur(9);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) p.add(x, y, glow.at(x, y) * 0.9f);
  p.fill_polygon(z, gold);
  p.fill_polygon(f, cyan);
  draw_text(p, "Z E N T R O F A X", font_face::sans_bold, 30, 320, 400, rgb{0.95f, 0.95f, 1.0f});
  draw_text(p, "demo system", font_face::serif, 22, 320, 436, rgb{0.6f, 0.7f, 0.9f});
  return p;
}

// A woman in profile looking left, drawn from shapes: hair flowing to the right, shoulders.
picture figure(bool mask) {
  const int w = 256, h = 640;
  picture p(w, h);
  if (!mask) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) p.at(x, y) = rgb{0.02f, 0.0f, 0.05f} * (1 - float(y) / h);
  }
  if (!mask) {
    random_source r(3);  // a few stars behind the figure
    for (int i = 0; i < 60; ++i) {
      float x = r.range(0, 256), y = r.range(0, 640);
      p.add_glow(x, y, r.range(2, 6), rgb{0.8f, 0.8f, 1.0f} * 0.6f, 2.0f);
    }
  }
  // col is applied to every colour passed to p, so in mask mode p's shapes are drawn in black; the
  // picture returned in that mode, though, is m.
  auto col = [&](rgb c) { return mask ? rgb{0, 0, 0} : c; };
  rgb skin{0.95f, 0.72f, 0.62f}, hair{0.45f, 0.1f, 0.35f}, dress{0.2f, 0.35f, 0.8f};
  // Hair, a long wave behind the head.
  std::vector<std::pair<float, float>> hair_shape;
  // The outline runs down one edge of the hair in 41 points and back up the other in 41, so
  // together they form one closed polygon.
  for (int i = 0; i <= 40; ++i) {
    float t = i / 40.0f;
    hair_shape.push_back({130 + 40 * std::sin(t * 3.1f) + 60 * t, 80 + 420 * t});
  }
  for (int i = 40; i >= 0; --i) {
    float t = i / 40.0f;
    hair_shape.push_back({170 + 70 * std::sin(t * 3.1f + 0.4f) + 70 * t, 60 + 430 * t});
  }
  p.fill_polygon(hair_shape, col(hair));
  // Shoulders and dress.
  p.fill_polygon({{40, 640}, {60, 420}, {110, 370}, {175, 380}, {225, 450}, {240, 640}},
                 col(dress));
  // Neck and head.
  p.fill_polygon({{105, 300}, {150, 300}, {155, 385}, {108, 385}}, col(skin));
  p.fill_ellipse(135, 220, 62, 86, col(skin));
  // Profile: nose and chin facing left.
  p.fill_polygon({{80, 200}, {62, 248}, {84, 252}}, col(skin));
  p.fill_polygon({{84, 270}, {80, 290}, {100, 300}, {110, 280}}, col(skin));
  // Hair over the top of the head.
  p.fill_ellipse(150, 170, 70, 58, col(hair));
  p.fill_polygon({{95, 150}, {150, 110}, {215, 140}, {200, 240}, {160, 180}}, col(hair));
  if (!mask) {
    p.fill_ellipse(98, 222, 7, 4, rgb{0.15f, 0.1f, 0.2f});  // eye
    p.fill_polygon({{84, 272}, {96, 270}, {92, 276}}, rgb{0.75f, 0.2f, 0.3f});
  }
  if (mask) {
    // Everything that is not the figure is white (transparent).
    picture m(w, h, rgb{1, 1, 1});
    m.fill_polygon(hair_shape, rgb{0, 0, 0});
    m.fill_polygon({{40, 640}, {60, 420}, {110, 370}, {175, 380}, {225, 450}, {240, 640}},
                   rgb{0, 0, 0});
    m.fill_polygon({{105, 300}, {150, 300}, {155, 385}, {108, 385}}, rgb{0, 0, 0});
    m.fill_ellipse(135, 220, 62, 86, rgb{0, 0, 0});
    m.fill_polygon({{80, 200}, {62, 248}, {84, 252}}, rgb{0, 0, 0});
    m.fill_polygon({{84, 270}, {80, 290}, {100, 300}, {110, 280}}, rgb{0, 0, 0});
    m.fill_ellipse(150, 170, 70, 58, rgb{0, 0, 0});
    m.fill_polygon({{95, 150}, {150, 110}, {215, 140}, {200, 240}, {160, 180}}, rgb{0, 0, 0});
    return m;
  }
  return p;
}

// Text on black for the additive sprites: a soft glow behind sharp letters.
picture text_sprite(int w, int h, const sprite_text& t, rgb title_colour, rgb body_colour,
                    font_face face, int body_size) {
  picture letters(w, h);
  // With a title, the body sits at 68 % of the height. Without one, it is centred lower by 0.35 of
  // its size: for h = 256 and size 60, that is 128 + 21 = 149. The title uses three quarters of
  // the body size in integer maths, so 60 gives 45.
  float body_y = t.title[0] ? h * 0.68f : h * 0.5f + body_size * 0.35f;
  if (t.title[0])
    draw_text(letters, t.title, font_face::sans_bold, body_size * 3 / 4, w * 0.5f, h * 0.3f,
              title_colour);
  // Shrink long lines so that they fit.
  int size = body_size;
  while (size > 12 && measure_text(t.body, face, size) > w * 0.92f) size -= 2;
  draw_text(letters, t.body, face, size, w * 0.5f, body_y, body_colour);
  // The glow is a blurred copy of the letters, added at 0.8 under the unblurred letters. Overlaps
  // may exceed 1 until output clamping.
  picture glow = letters;
  glow.box_blur(6);
  picture out(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out.at(x, y) = glow.at(x, y) * 0.8f + letters.at(x, y);
  return out;
}

const std::map<std::string, std::function<picture()>>& makers() {
  // Built once on first use. Lookups are exact and case-sensitive, so the keys must match the
  // names in pictures_for. Lambda entries bind fixed arguments to shared generators.
  static const std::map<std::string, std::function<picture()>> m = {
      {"marble.jpg", marble},
      {"metal.jpg", brushed_metal},
      {"chrome.jpg",
       [] {
         return chrome_env({0.45f, 0.6f, 0.9f}, {0.25f, 0.2f, 0.15f}, {1, 0.9f, 0.7f});
       }},
      {"sunset.jpg",
       [] {
         return chrome_env({0.9f, 0.45f, 0.3f}, {0.1f, 0.05f, 0.2f}, {1, 0.8f, 0.4f});
       }},
      {"plasma.pcx", plasma},
      {"flare.jpg",
       [] {
         return flare({1.0f, 0.75f, 0.45f}, 128);
       }},
      {"flareb.jpg",
       [] {
         return flare({0.45f, 0.7f, 1.0f}, 128);
       }},
      {"stone.jpg", stone},
      {"glow.jpg",
       [] {
         return sprite_glow({1.0f, 0.8f, 0.4f}, 64);
       }},
      {"glowb.pcx",
       [] {
         return sprite_glow({0.4f, 0.7f, 1.0f}, 64);
       }},
      {"Ruma.jpg", pool_tiles},
      {"oldscool.jpg", old_school},
      {"silk.jpg", silk},
      {"spark.pcx", spark},
      {"drop.jpg",
       [] {
         return sprite_glow({0.3f, 0.6f, 1.0f}, 32);
       }},
      {"ground.jpg", ground},
      {"sun.jpg", sun_surface},
      {"planet.jpg", planet_bands},
      {"bars.pcx", gradient_bars},
      {"moeb1c.jpg", moebius_relief},
      {"bumprosa.jpg", rose_light},
      {"EXPLC.JPG", explosion},
      {"zf.JPG", logo},
      {"RAGAZZA.JPG", [] { return figure(false); }},
      {"RAGAZZAT.JPG", [] { return figure(true); }},
  };
  return m;
}

}  // namespace

const std::vector<sprite_text>& phrase_texts() {
  // Each entry gives the output file name, an empty title and the phrase itself.
  static const std::vector<sprite_text> t = {
      {"FRASE11.JPG", "", "under the surface"},
      {"FRASE12.JPG", "", "the light is breathing"},
      {"FRASE21.JPG", "", "every ring"},
      {"FRASE22.JPG", "", "that opens"},
      {"FRASE23.JPG", "", "closes a year"},
      {"FRASE31.JPG", "", "we drew the world"},
      {"FRASE32.JPG", "", "with lines of light"},
      {"FRASE41.JPG", "", "and let it"},
      {"FRASE42.JPG", "", "move"},
  };
  return t;
}

const std::vector<sprite_text>& caption_texts() {
  // Titles here are non-empty, except the first entry, which make_named_picture draws in its own
  // way.
  static const std::vector<sprite_text> t = {
      {"SCRITTA1.JPG", "", "zentrofax demo system  -  232 seconds"},
      {"SCRITTA2.JPG", "code", "our own rasteriser"},
      {"SCRITTA3.JPG", "music", "synthesised in code"},
      {"SCRITTA4.JPG", "pictures", "noise, marble, plasma"},
      {"SCRITTA5.JPG", "motion", "splines and quaternions"},
      {"SCRITTA6.JPG", "greetings", "to every scener"},
      {"SCRITTA7.JPG", "greetings", "to all who code for fun"},
      {"SCRITTA8.JPG", "greetings", "to the font makers"},
      {"SCRITTA9.JPG", "greetings", "to the party people"},
      {"SCRITTA10.JPG", "thanks", "for watching"},
      {"SCRITTA11.JPG", "see you", "at the next party"},
  };
  return t;
}

// The makers table is checked first, then the phrase sprites (512 × 256, serif) and then the
// captions (512 × 448, bold). Names found in none of them throw invalid_argument.
picture make_named_picture(const std::string& file) {
  auto it = makers().find(file);
  if (it != makers().end()) return it->second();
  for (auto& t : phrase_texts())
    if (file == t.file)
      return text_sprite(512, 256, t, {1, 1, 1}, {0.75f, 0.9f, 1.0f}, font_face::serif, 60);
  for (size_t i = 0; i < caption_texts().size(); ++i) {
    const auto& t = caption_texts()[i];
    if (file != t.file) continue;
    // The first caption is a single small line on a shorter 512 × 192 canvas instead of a titled
    // sprite.
    if (i == 0) {
      // Stays at the bottom of the screen; only the upper 70 % of it is on screen.
      picture p(512, 192);
      draw_text(p, t.body, font_face::sans, 26, 256, 60, {0.85f, 0.85f, 0.95f});
      return p;
    }
    return text_sprite(512, 448, t, {1.0f, 0.75f, 0.35f}, {1, 1, 1}, font_face::sans_bold, 64);
  }
  throw std::invalid_argument("no picture named " + file);
}

bool save_picture(const picture& pic, const std::string& path) {
  // The last four characters are compared after lowercasing, so ".PCX" also selects PCX. Anything
  // else, including names shorter than four characters, is saved as JPEG.
  std::string ext = path.substr(path.size() >= 4 ? path.size() - 4 : 0);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".pcx") return pic.save_pcx24(path);
  return pic.save_jpeg(path);
}

std::vector<picture_job> pictures_for(const std::string& dir) {
  static const std::map<std::string, std::vector<std::string>> files = {
      {"scena1",
       {"marble.jpg", "metal.jpg", "chrome.jpg", "plasma.pcx", "flare.jpg", "flareb.jpg"}},
      {"scena2",
       {"Ruma.jpg", "stone.jpg", "sunset.jpg", "glow.jpg", "glowb.pcx", "flare.jpg", "FRASE11.JPG",
        "FRASE12.JPG", "FRASE21.JPG", "FRASE22.JPG", "FRASE23.JPG", "FRASE31.JPG", "FRASE32.JPG",
        "FRASE41.JPG", "FRASE42.JPG"}},
      {"scena3", {"oldscool.jpg", "EXPLC.JPG", "bars.pcx", "chrome.jpg", "flareb.jpg"}},
      {"scena4", {"silk.jpg", "chrome.jpg", "metal.jpg", "marble.jpg", "flare.jpg", "glow.jpg"}},
      {"scena5", {"ground.jpg", "spark.pcx", "drop.jpg", "stone.jpg", "flareb.jpg", "sunset.jpg"}},
      {"scena6", {"sun.jpg", "planet.jpg", "metal.jpg", "chrome.jpg", "flare.jpg", "plasma.pcx"}},
      {"scena7", {"zf.JPG", "sunset.jpg", "metal.jpg", "flareb.jpg"}},
      {"scena8",
       {"moeb1c.jpg", "bumprosa.jpg", "RAGAZZA.JPG", "RAGAZZAT.JPG", "SCRITTA1.JPG", "SCRITTA2.JPG",
        "SCRITTA3.JPG", "SCRITTA4.JPG", "SCRITTA5.JPG", "SCRITTA6.JPG", "SCRITTA7.JPG",
        "SCRITTA8.JPG", "SCRITTA9.JPG", "SCRITTA10.JPG", "SCRITTA11.JPG", "spark.pcx", "glow.jpg",
        "chrome.jpg", "flare.jpg"}},
  };
  // An unknown scene directory gives an empty list. Each job captures its name by value and
  // renders only when called, so a texture listed in several scenes is generated again for each.
  std::vector<picture_job> jobs;
  auto it = files.find(dir);
  if (it == files.end()) return jobs;
  for (auto& f : it->second) jobs.push_back({f, [f] { return make_named_picture(f); }});
  return jobs;
}

}  // namespace showgen
