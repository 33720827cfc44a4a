/*
 * Turns one triangle of raw vertices into up to several drawable tri_setup records. setup_triangle
 * loads the three vertices, clips them against the four guard-band lines only when one lies
 * outside the band, and fans the resulting convex polygon from its first vertex. Each fan triangle
 * goes to setup_one, which snaps positions to subpixels, drops degenerate or off-screen triangles,
 * and builds edge functions plus fixed-point colour and depth planes and float q, s, t planes.
 * clip_rect supplies the pixel rectangle that every set-up is bounded by.
 */
#include "platform/raster/setup.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace raster {

namespace {

// A vertex while clipping: everything that is linear in screen space.
struct clip_vertex {
  // s and t arrive already multiplied by q (see load_vertex), which is why lerping them here stays
  // correct.
  double x, y, z, q, s, t;
  double colour[4];  // b, g, r, a (0..255)
};

float read_float(const uint8_t* p, int offset) {
  float f;
  std::memcpy(&f, p + offset, 4);
  return f;
}

// Fails when any position float is NaN or infinite, and the caller then drops the whole triangle.
// Position is at bytes 0..15; diffuse_tex1 has packed colour at 16 and texcoords at 24, while
// other layouts use opaque white and read texcoords at 16 for texcoord_index 0, else at 24.
bool load_vertex(const state& s, const void* raw, vertex_layout layout, clip_vertex& out) {
  const uint8_t* p = static_cast<const uint8_t*>(raw);
  float x = read_float(p, 0), y = read_float(p, 4), z = read_float(p, 8), q = read_float(p, 12);
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z) || !std::isfinite(q))
    return false;
  uint32_t diffuse = 0xFFFFFFFFu;
  int uv_offset = 24;
  if (layout == vertex_layout::diffuse_tex1) {
    std::memcpy(&diffuse, p + 16, 4);
  } else if (s.texcoord_index == 0) {
    uv_offset = 16;
  }
  out.x = x;
  out.y = y;
  out.z = z;
  out.q = q;
  // Stores u * q, the form tri_setup documents for s, so interpolating s and q together stays
  // perspective-correct.
  out.s = double(read_float(p, uv_offset)) * q;
  out.t = double(read_float(p, uv_offset + 4)) * q;
  // Low byte first: 0x80FF0000 gives colour = {0, 0, 255, 128}, the b, g, r, a order of
  // ATTR_B..ATTR_A.
  for (int c = 0; c < 4; ++c) out.colour[c] = double((diffuse >> (8 * c)) & 255);
  return true;
}

clip_vertex lerp(const clip_vertex& a, const clip_vertex& b, double t) {
  clip_vertex r;
  r.x = a.x + (b.x - a.x) * t;
  r.y = a.y + (b.y - a.y) * t;
  r.z = a.z + (b.z - a.z) * t;
  r.q = a.q + (b.q - a.q) * t;
  r.s = a.s + (b.s - a.s) * t;
  r.t = a.t + (b.t - a.t) * t;
  for (int c = 0; c < 4; ++c) r.colour[c] = a.colour[c] + (b.colour[c] - a.colour[c]) * t;
  return r;
}

// Sutherland-Hodgman against one guard-band line. The crossing point is
// computed from the same end whichever way the edge is walked, so that two
// triangles sharing an edge get the very same new vertex. Its clipped
// coordinate is the bound itself: interpolated from an end near the largest
// float, it could miss the band by more than the band is wide.
int clip_polygon(const clip_vertex* in, int n, clip_vertex* out, int axis, double bound,
                 bool keep_below) {
  auto coord = [axis](const clip_vertex& v) { return axis == 0 ? v.x : v.y; };
  auto inside = [&](const clip_vertex& v) {
    return keep_below ? coord(v) <= bound : coord(v) >= bound;
  };
  // Each input vertex adds at most itself and one crossing, so out must have room for 2 * n
  // vertices.
  int m = 0;
  for (int i = 0; i < n; ++i) {
    const clip_vertex& a = in[i];
    const clip_vertex& b = in[(i + 1) % n];
    bool ia = inside(a), ib = inside(b);
    if (ia) out[m++] = a;
    if (ia != ib) {
      bool a_first = a.x < b.x || (a.x == b.x && a.y < b.y);
      const clip_vertex& p = a_first ? a : b;
      const clip_vertex& q = a_first ? b : a;
      clip_vertex& v = out[m++];
      // One end is inside and the other strictly outside, so the denominator is never zero and t
      // lies in [0, 1].
      v = lerp(p, q, (bound - coord(p)) / (coord(q) - coord(p)));
      (axis == 0 ? v.x : v.y) = bound;
    }
  }
  return m;
}

// Rounds a subpixel value up to whole pixels: 256 gives 1, 257 gives 2, -255 gives 0.
int64_t ceil_div256(int64_t v) { return (v + 255) >> 8; }

// The ±4e18 clamp keeps llrint inside int64; NaN passes clamp unchanged and is zeroed after it.
// Keeping only the low 32 bits wraps negatives, which fixed_at's modulo-2^32 sum expects.
uint32_t to_fixed_attr(double v, double scale, double add) {
  double x = v * scale + add;
  x = std::clamp(x, -4.0e18, 4.0e18);
  if (std::isnan(x)) x = 0;
  return uint32_t(uint64_t(std::llrint(x)));
}

// Clamping to ±1e30 keeps the float conversion from overflowing to infinity.
float to_float_attr(double v) {
  v = std::clamp(v, -1.0e30, 1.0e30);
  return float(v);
}

bool setup_one(const rect& clip, const clip_vertex* v, tri_setup& t) {
  int64_t X[3], Y[3];
  for (int i = 0; i < 3; ++i) {
    // Snaps to 1/256 pixel: x = 10.3 becomes llrint(2636.8) = 2637.
    X[i] = std::llrint(v[i].x * (1 << SUBPIXEL_BITS));
    Y[i] = std::llrint(v[i].y * (1 << SUBPIXEL_BITS));
  }
  // Twice the signed area in subpixel units; zero means the snapped vertices are collinear. A
  // negative area swaps vertices 1 and 2 so all edges run in one winding and inside points give
  // non-negative edge values.
  int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
  if (area == 0) return false;
  int order[3] = {0, 1, 2};
  if (area < 0) std::swap(order[1], order[2]);

  int64_t min_x = std::min({X[0], X[1], X[2]}), max_x = std::max({X[0], X[1], X[2]});
  int64_t min_y = std::min({Y[0], Y[1], Y[2]}), max_y = std::max({Y[0], Y[1], Y[2]});
  // Pixels sample at integer positions: min_x = 2637 gives x0 = 11, and max_x = 5000 gives the
  // exclusive x1 = 19 + 1 = 20, both then clipped.
  t.x0 = int(std::max<int64_t>(clip.left, ceil_div256(min_x)));
  t.y0 = int(std::max<int64_t>(clip.top, ceil_div256(min_y)));
  t.x1 = int(std::min<int64_t>(clip.right, (max_x >> 8) + 1));
  t.y1 = int(std::min<int64_t>(clip.bottom, (max_y >> 8) + 1));
  if (t.x0 >= t.x1 || t.y0 >= t.y1) return false;

  for (int e = 0; e < 3; ++e) {
    int a = order[e], b = order[(e + 1) % 3];
    // E = A * (X - Xa) + B * (Y - Ya); sampled at X = px << 8, Y = py << 8 it equals ex * px + ey
    // * py + e0, hence the shifts below.
    int64_t A = -(Y[b] - Y[a]), B = X[b] - X[a];
    bool top_left = A > 0 || (A == 0 && B > 0);
    t.ex[e] = A << SUBPIXEL_BITS;
    t.ey[e] = B << SUBPIXEL_BITS;
    // Off top and left edges the -1 makes a pixel exactly on the edge (E == 0) fail, so a pixel on
    // a shared edge is drawn by only one of the two triangles.
    t.e0[e] = -A * X[a] - B * Y[a] + (top_left ? 0 : -1);
  }

  // Attribute planes over the snapped positions.
  double px[3], py[3];
  for (int i = 0; i < 3; ++i) {
    // Planes are fitted through the snapped positions so attributes agree with the coverage test.
    px[i] = double(X[i]) / (1 << SUBPIXEL_BITS);
    py[i] = double(Y[i]) / (1 << SUBPIXEL_BITS);
  }
  double d1x = px[1] - px[0], d1y = py[1] - py[0];
  double d2x = px[2] - px[0], d2y = py[2] - py[0];
  // Equals area / 65536, so it is nonzero here.
  double det = d1x * d2y - d2x * d1y;
  const double inv_det = 1.0 / det;  // eight planes share one division
  // Plane values are taken at pixel (x0, y0), the origin that fixed_at and float_at offset from.
  double ox = t.x0 - px[0], oy = t.y0 - py[0];
  auto plane = [&](double a0, double a1, double a2, double& at_origin, double& dx, double& dy) {
    double da1 = a1 - a0, da2 = a2 - a0;
    // Cramer's rule on da1 = dx * d1x + dy * d1y and da2 = dx * d2x + dy * d2y.
    dx = (da1 * d2y - da2 * d1y) * inv_det;
    dy = (da2 * d1x - da1 * d2x) * inv_det;
    at_origin = a0 + dx * ox + dy * oy;
  };
  for (int c = 0; c < 4; ++c) {
    double o, dx, dy;
    plane(v[0].colour[c], v[1].colour[c], v[2].colour[c], o, dx, dy);
    const double scale = 1 << COLOUR_FRACTION_BITS;
    // Only a0 carries the half: 127.6 becomes 127.6 * 65536 + 32768, which the later shift reads
    // as 128, rounding to nearest instead of down.
    t.a0[ATTR_B + c] = to_fixed_attr(o, scale, scale / 2);
    t.ax[ATTR_B + c] = to_fixed_attr(dx, scale, 0);
    t.ay[ATTR_B + c] = to_fixed_attr(dy, scale, 0);
  }
  {
    double o, dx, dy;
    plane(v[0].z, v[1].z, v[2].z, o, dx, dy);
    const double scale = 1 << DEPTH_BITS;
    t.a0[ATTR_Z] = to_fixed_attr(o, scale, 0);
    t.ax[ATTR_Z] = to_fixed_attr(dx, scale, 0);
    t.ay[ATTR_Z] = to_fixed_attr(dy, scale, 0);
  }
  // Member pointers let one loop fill q, s, t in float_attr_index order.
  const double clip_vertex::*fields[FLOAT_ATTRS] = {&clip_vertex::q, &clip_vertex::s,
                                                    &clip_vertex::t};
  for (int f = 0; f < FLOAT_ATTRS; ++f) {
    double o, dx, dy;
    plane(v[0].*fields[f], v[1].*fields[f], v[2].*fields[f], o, dx, dy);
    t.f0[f] = to_float_attr(o);
    t.fx[f] = to_float_attr(dx);
    t.fy[f] = to_float_attr(dy);
  }
  return true;
}

}  // namespace

// Right and bottom are exclusive; the depth surface limits the area only when the z test is on.
// The result may be empty, which setup_triangle rejects.
rect clip_rect(const state& s, const surface& target, const depth_surface* depth) {
  rect r;
  r.left = std::max(0, s.viewport.left);
  r.top = std::max(0, s.viewport.top);
  r.right = std::min(target.width, s.viewport.right);
  r.bottom = std::min(target.height, s.viewport.bottom);
  if (depth && s.z_enable) {
    r.right = std::min(r.right, depth->width);
    r.bottom = std::min(r.bottom, depth->height);
  }
  return r;
}

int setup_triangle(const state& s, const rect& clip, const void* v0, const void* v1, const void* v2,
                   vertex_layout layout, tri_setup* out) {
  if (clip.left >= clip.right || clip.top >= clip.bottom) return 0;
  // Clipping alternates between the two buffers; three vertices plus at most one per plane stay
  // well under 16.
  clip_vertex poly[2][16];
  if (!load_vertex(s, v0, layout, poly[0][0]) || !load_vertex(s, v1, layout, poly[0][1]) ||
      !load_vertex(s, v2, layout, poly[0][2]))
    return 0;
  int n = 3, cur = 0;
  for (int i = 0; i < 3; ++i) {
    const clip_vertex& p = poly[0][i];
    // n = -3 marks that clipping is needed; triangles inside the band keep their exact vertices
    // and are bounded only by the pixel rectangle.
    if (std::fabs(p.x) > GUARD_BAND || std::fabs(p.y) > GUARD_BAND) n = -3;
  }
  if (n < 0) {
    n = 3;
    const double g = GUARD_BAND;
    const struct {
      int axis;
      double bound;
      bool below;
    } planes[4] = {{0, -g, false}, {0, g, true}, {1, -g, false}, {1, g, true}};
    for (const auto& pl : planes) {
      n = clip_polygon(poly[cur], n, poly[cur ^ 1], pl.axis, pl.bound, pl.below);
      cur ^= 1;
      // Fewer than three vertices means the triangle lies wholly outside the band.
      if (n < 3) return 0;
    }
  }
  int made = 0;
  // A fan of n vertices gives n - 2 triangles, five at most for seven vertices. Rejected ones are
  // not counted, so out stays packed.
  for (int i = 1; i + 1 < n; ++i) {
    clip_vertex tri[3] = {poly[cur][0], poly[cur][i], poly[cur][i + 1]};
    if (setup_one(clip, tri, out[made])) ++made;
  }
  return made;
}

}  // namespace raster
