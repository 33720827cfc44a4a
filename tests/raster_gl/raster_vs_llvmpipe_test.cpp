// The same triangles through the software device and the GL device (llvmpipe
// here), for every batcher preset at 640 x 480, set as the render device sets
// them: render and texture-stage states. Edge pixels may go either way;
// everything else must agree within a small tolerance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "platform/dx/ddraw.h"
#include "platform/raster/presets.h"
#include "support/picture_compare.h"

namespace {

using namespace raster;

// Both device targets and the direct software picture are W x H; triangle centres are scattered
// over this whole area.
constexpr int W = 640, H = 480;
// Pixels whose edge-tolerant difference exceeds 4 (out of 255): only the tips
// of slivers thinner than a pixel, which the two snap differently, may.
constexpr double SLIVER_SHARE = 2e-5;  // 6 pixels of 640 x 480

// Maps a blend factor to its Direct3D constant; a value outside the listed cases falls through to
// D3DBLEND_ONE.
DWORD d3d_blend(blend_factor f) {
  switch (f) {
    case blend_factor::zero:
      return D3DBLEND_ZERO;
    case blend_factor::one:
      return D3DBLEND_ONE;
    case blend_factor::src_colour:
      return D3DBLEND_SRCCOLOR;
    case blend_factor::src_alpha:
      return D3DBLEND_SRCALPHA;
    case blend_factor::inv_src_alpha:
      return D3DBLEND_INVSRCALPHA;
  }
  return D3DBLEND_ONE;
}

// Maps a stage operation to its D3DTOP constant; a value outside the listed cases becomes
// D3DTOP_DISABLE.
DWORD d3d_op(stage_op o) {
  switch (o) {
    case stage_op::disable:
      return D3DTOP_DISABLE;
    case stage_op::select_arg1:
      return D3DTOP_SELECTARG1;
    case stage_op::modulate:
      return D3DTOP_MODULATE;
    case stage_op::add:
      return D3DTOP_ADD;
  }
  return D3DTOP_DISABLE;
}

// Any argument that is neither texture nor current becomes the diffuse colour.
DWORD d3d_arg(stage_arg a) {
  return a == stage_arg::texture   ? D3DTA_TEXTURE
         : a == stage_arg::current ? D3DTA_CURRENT
                                   : D3DTA_DIFFUSE;
}

// The rasteriser state as device states, the way the batchers set them.
void set_states(IDirect3DDevice7* d, const state& s) {
  // Z enable takes the D3DZB enumeration; the boolean states below go in as 0 or 1.
  d->SetRenderState(D3DRENDERSTATE_ZENABLE, s.z_enable ? D3DZB_TRUE : D3DZB_FALSE);
  d->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, s.z_write);
  d->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, s.alpha_blend);
  d->SetRenderState(D3DRENDERSTATE_DITHERENABLE, s.dither);
  d->SetRenderState(D3DRENDERSTATE_SRCBLEND, d3d_blend(s.src_blend));
  d->SetRenderState(D3DRENDERSTATE_DESTBLEND, d3d_blend(s.dest_blend));
  d->SetTextureStageState(0, D3DTSS_COLOROP, d3d_op(s.colour_op));
  d->SetTextureStageState(0, D3DTSS_COLORARG1, d3d_arg(s.colour_arg1));
  d->SetTextureStageState(0, D3DTSS_COLORARG2, d3d_arg(s.colour_arg2));
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, d3d_op(s.alpha_op));
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, d3d_arg(s.alpha_arg1));
  d->SetTextureStageState(0, D3DTSS_ALPHAARG2, d3d_arg(s.alpha_arg2));
  // Picks which coordinate pair stage 0 reads: with the tex2 layout, index 1 selects u1, v1.
  d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, static_cast<DWORD>(s.texcoord_index));
  // Only bilinear gives linear filtering; every other filter sets point sampling for both
  // magnification and minification.
  const bool linear = s.filter == texture_filter::bilinear;
  d->SetTextureStageState(0, D3DTSS_MAGFILTER, linear ? D3DTFG_LINEAR : D3DTFG_POINT);
  d->SetTextureStageState(0, D3DTSS_MINFILTER, linear ? D3DTFN_LINEAR : D3DTFN_POINT);
}

// A smooth picture, 0xAARRGGBB: bilinear filtering of it differs little
// between implementations whose weights round differently.
std::vector<uint32_t> smooth_picture(int w, int h) {
  // Each channel is a sine or cosine over one full period in x and y, so the picture wraps without
  // a seam and stays within 0..255. At x = y = 0: alpha lround(127.5) = 128, red 255, green 128,
  // blue 255, giving 0x80FF80FF.
  std::vector<uint32_t> texels(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double a = 2 * M_PI * x / w, b = 2 * M_PI * y / h;
      auto c = [](double v) { return uint32_t(std::lround(127.5 + 127.5 * v)); };
      texels[size_t(y) * w + x] = c(std::sin(a + b)) << 24 | c(std::cos(a)) << 16 |
                                  c(std::sin(b)) << 8 | c(std::cos(a - 2 * b));
    }
  return texels;
}

// Fills count triangles of three VERTEX_BYTES-sized vertices. Sizes run from 20 to 320 pixels
// around centres anywhere in the frame, so vertices may lie up to 160 pixels off screen; z is
// 0.05..0.95, rhw 0.2..1.2, and u0, v0 run to 2 so the first coordinates pass the texture's edge.
std::vector<uint8_t> triangles(std::mt19937& rng, int count, vertex_layout layout) {
  std::uniform_real_distribution<float> unit(0, 1);
  std::vector<uint8_t> bytes(size_t(count) * 3 * VERTEX_BYTES);
  for (int t = 0; t < count; ++t) {
    const float size = 20 + 300 * unit(rng);
    const float cx = W * unit(rng), cy = H * unit(rng), z = 0.05f + 0.9f * unit(rng);
    for (int k = 0; k < 3; ++k) {
      const float x = cx + size * (unit(rng) - 0.5f), y = cy + size * (unit(rng) - 0.5f);
      const float rhw = 0.2f + unit(rng);
      const float u0 = 2 * unit(rng), v0 = 2 * unit(rng), u1 = unit(rng), v1 = unit(rng);
      uint8_t* p = bytes.data() + (size_t(t) * 3 + k) * VERTEX_BYTES;
      if (layout == vertex_layout::diffuse_tex1) {
        // The diffuse colour is a random 32-bit word, alpha included; specular is zero.
        const vertex_diffuse_tex1 v{x, y, z, rhw, uint32_t(rng()), 0, u0, v0};
        std::memcpy(p, &v, sizeof v);
      } else {
        const vertex_tex2 v{x, y, z, rhw, u0, v0, u1, v1};
        std::memcpy(p, &v, sizeof v);
      }
    }
  }
  return bytes;
}

// The flags must match the vertex structs written by triangles(): tex2 is position plus two
// coordinate pairs, the other layout adds diffuse and specular to one pair.
DWORD fvf_of(vertex_layout layout) {
  return layout == vertex_layout::tex2
             ? D3DFVF_XYZRHW | D3DFVF_TEX2
             : D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;
}

// The two devices of the primary display, each with its own target and depth
// buffer, and one texture both sample.
class TwoDevices : public ::testing::Test {
 protected:
  IDirectDraw7* ddraw = nullptr;
  IDirect3D7* d3d = nullptr;
  // Filled in enumeration order; the tests treat the first device as the software one and the
  // second as the GL one.
  std::vector<GUID> guids;
  IDirectDrawSurface7* targets[2] = {};
  IDirectDrawSurface7* depths[2] = {};
  IDirect3DDevice7* devices[2] = {};
  IDirectDrawSurface7* map = nullptr;
  // Target depth, 32 or 16, which picture() uses to decode the target.
  int bits = 32;

  // ASSERT and GTEST_SKIP here only return from open, so callers must check IsSkipped and
  // HasFatalFailure afterwards.
  void open(int target_bits) {
    bits = target_bits;
    ASSERT_EQ(
        DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&ddraw), IID_IDirectDraw7, nullptr),
        DD_OK);
    ASSERT_EQ(ddraw->QueryInterface(IID_IDirect3D7, reinterpret_cast<void**>(&d3d)), DD_OK);
    // The capture-less lambda converts to the callback pointer; the context argument is the guids
    // vector.
    d3d->EnumDevices(
        [](char*, char*, D3DDEVICEDESC7* desc, void* c) -> HRESULT {
          static_cast<std::vector<GUID>*>(c)->push_back(desc->deviceGUID);
          return D3DENUMRET_OK;
        },
        &guids);
    if (guids.size() < 2) GTEST_SKIP() << "no GL device: OpenGL cannot be had here";
    for (int i = 0; i < 2; ++i) {
      DDSURFACEDESC2 desc{};
      desc.dwSize = sizeof desc;
      desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
      desc.dwWidth = W;
      desc.dwHeight = H;
      desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE;
      desc.ddpfPixelFormat.dwFlags = DDPF_RGB;
      desc.ddpfPixelFormat.dwRGBBitCount = DWORD(bits);
      ASSERT_EQ(ddraw->CreateSurface(&desc, &targets[i], nullptr), DD_OK);
      // The depth surface reuses the target's description, keeping its width and height and
      // changing only caps and pixel format.
      desc.ddsCaps.dwCaps = DDSCAPS_ZBUFFER;
      desc.ddpfPixelFormat.dwFlags = DDPF_ZBUFFER;
      desc.ddpfPixelFormat.dwZBufferBitDepth = 24;
      ASSERT_EQ(ddraw->CreateSurface(&desc, &depths[i], nullptr), DD_OK);
      // The depth buffer is attached before CreateDevice so the device is created with it.
      ASSERT_EQ(targets[i]->AddAttachedSurface(depths[i]), DD_OK);
      ASSERT_EQ(d3d->CreateDevice(guids[i], targets[i], &devices[i]), DD_OK);
    }
    // The shared texture is a 64 x 64 ARGB picture with an alpha mask, filled row by row at the
    // surface's lPitch, which may exceed 64 * 4 bytes.
    const int mw = 64, mh = 64;
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    desc.dwWidth = mw;
    desc.dwHeight = mh;
    desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE;
    desc.ddpfPixelFormat.dwFlags = DDPF_RGB | DDPF_ALPHAPIXELS;
    desc.ddpfPixelFormat.dwRGBBitCount = 32;
    desc.ddpfPixelFormat.dwRGBAlphaBitMask = 0xFF000000u;
    ASSERT_EQ(ddraw->CreateSurface(&desc, &map, nullptr), DD_OK);
    DDSURFACEDESC2 locked{};
    ASSERT_EQ(map->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr), DD_OK);
    const std::vector<uint32_t> texels = smooth_picture(mw, mh);
    for (int y = 0; y < mh; ++y)
      std::memcpy(static_cast<uint8_t*>(locked.lpSurface) + y * locked.lPitch,
                  texels.data() + size_t(y) * mw, mw * 4);
    ASSERT_EQ(map->Unlock(nullptr), DD_OK);
  }

  // Each device is released before its depth buffer and target; the null checks cover an open that
  // stopped part-way.
  void TearDown() override {
    for (int i = 0; i < 2; ++i) {
      if (devices[i]) devices[i]->Release();
      if (depths[i]) depths[i]->Release();
      if (targets[i]) targets[i]->Release();
    }
    if (map) map->Release();
    if (d3d) d3d->Release();
    if (ddraw) ddraw->Release();
  }

  // Device i's target as 0xAARRGGBB words (16-bit widened by bit replication).
  std::vector<uint32_t> picture(int i) {
    // If the lock fails, the zero-filled picture is returned, and the EXPECT lets the test go on.
    std::vector<uint32_t> out(size_t(W) * H);
    DDSURFACEDESC2 d{};
    EXPECT_EQ(targets[i]->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    if (!d.lpSurface) return out;
    for (int y = 0; y < H; ++y) {
      const auto* row = static_cast<const uint8_t*>(d.lpSurface) + y * d.lPitch;
      if (bits == 32) {
        std::memcpy(out.data() + size_t(y) * W, row, W * 4);
        continue;
      }
      for (int x = 0; x < W; ++x) {
        uint16_t w;
        std::memcpy(&w, row + 2 * x, 2);
        // Each 5-6-5 field is widened by repeating its top bits: red 31 gives 248 | 7 = 255, red
        // 16 gives 128 | 4 = 132. Alpha is forced to 0xFF.
        const uint32_t r = w >> 11, g = (w >> 5) & 63, b = w & 31;
        out[size_t(y) * W + x] =
            0xFF000000u | (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
      }
    }
    targets[i]->Unlock(nullptr);
    return out;
  }

  // A layer of flat triangles writing depth, then `over` with the preset.
  void draw_preset(int i, const preset& p, const std::vector<uint8_t>& under,
                   const std::vector<uint8_t>& over, bool dither) {
    IDirect3DDevice7* d = devices[i];
    ASSERT_EQ(d->BeginScene(), DD_OK);
    // Both devices clear to the same colour and to depth 1.0, which is also what the direct
    // software path below clears to.
    ASSERT_EQ(d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF204060, 1.0f, 0), DD_OK);
    // The under layer uses the first preset's state with no texture; dither is set the same on
    // both layers.
    state base = batcher_presets()[0].s;
    base.dither = dither;
    set_states(d, base);
    d->SetTexture(0, nullptr);
    // The vertex count is the byte size divided by 32.
    ASSERT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, fvf_of(vertex_layout::diffuse_tex1),
                               const_cast<uint8_t*>(under.data()), DWORD(under.size() / 32), 0),
              DD_OK);
    state s = p.s;
    s.dither = dither;
    set_states(d, s);
    d->SetTexture(0, p.textured ? map : nullptr);
    ASSERT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, fvf_of(p.layout),
                               const_cast<uint8_t*>(over.data()), DWORD(over.size() / 32), 0),
              DD_OK);
    ASSERT_EQ(d->EndScene(), DD_OK);
  }
};

TEST_F(TwoDevices, EveryPresetAgreesWithinTheEdgeTolerantLimit) {
  open(32);
  if (IsSkipped() || HasFatalFailure()) return;
  // The fixed seed makes the triangles reproducible; since the generator keeps running, each
  // preset gets its own triangles.
  std::mt19937 rng(2024);
  for (const preset& p : batcher_presets()) {
    SCOPED_TRACE(p.name);
    const auto under = triangles(rng, 8, vertex_layout::diffuse_tex1);
    const auto over = triangles(rng, 12, p.layout);
    // Both devices draw the very same vertex bytes.
    for (int i = 0; i < 2; ++i) draw_preset(i, p, under, over, false);
    const std::vector<uint32_t> ours = picture(0), theirs = picture(1);
    // Alpha is compared too, since 32-bit targets are copied as raw words.
    const zf_test::difference d = zf_test::compare(ours, theirs, W, H, true);
    std::printf("%-20s %s\n", p.name, zf_test::describe(d).c_str());
    // Beyond the sliver share, fewer than 0.1% of pixels may differ by more than 16, with a mean
    // difference below 0.1.
    EXPECT_LE(d.tolerant_over4, SLIVER_SHARE);
    EXPECT_LT(d.over16, 0.001);
    EXPECT_LT(d.mean, 0.1);

    // The software device through its states draws what the preset draws
    // straight into the rasteriser: the translation of the states is exact.
    std::vector<uint32_t> direct(size_t(W) * H);
    std::vector<float> z(size_t(W) * H);
    // The depth pitch is W * 4 because each depth value is a 4-byte float.
    surface target{direct.data(), W, H, W * 4, pixel_format::x8r8g8b8};
    depth_surface depth{z.data(), W, H, W * 4};
    texture t;
    const std::vector<uint32_t> texels = smooth_picture(64, 64);
    // The same texels that fill the device's texture, handed straight to the rasteriser.
    t.assign(surface{const_cast<uint32_t*>(texels.data()), 64, 64, 64 * 4, pixel_format::a8r8g8b8});
    state s = p.s;
    // The direct path takes its texture through s.map, where the devices use SetTexture.
    s.map = p.textured ? &t : nullptr;
    clear_now(&target, 0xFF204060, &depth, 1.0f);
    draw_triangles_now(raster_path::reference, batcher_presets()[0].s, target, &depth, under.data(),
                       int(under.size() / 32), vertex_layout::diffuse_tex1);
    draw_triangles_now(raster_path::reference, s, target, &depth, over.data(),
                       int(over.size() / 32), p.layout);
    // Exact equality, top byte included, of the software device's target and the direct reference
    // drawing.
    EXPECT_TRUE(direct == ours) << "the software device's states differ from the preset's";
  }
}

// 16-bit targets: the software device blends with the 5-6-5 pixel it reads
// and dithers every drawn pixel; the GL device blends in 8 bits and dithers
// the drawn pixels on the way into memory. Blended pixels may differ by one
// step (8 of 255); beyond a step, only edges.
TEST_F(TwoDevices, SixteenBitTargetsAgreeWithinOneStep) {
  open(16);
  if (IsSkipped() || HasFatalFailure()) return;
  std::mt19937 rng(77);
  // Five presets picked by name; a missing name stops the test through the ASSERT below.
  for (const char* name : {"colour", "map_lit", "map_blend", "colour_add", "dual_multiply_pass2"}) {
    const preset* p = nullptr;
    // Built once for all five names; p points into this vector.
    static const std::vector<preset> presets = batcher_presets();
    for (const preset& q : presets)
      if (std::strcmp(q.name, name) == 0) p = &q;
    ASSERT_NE(p, nullptr) << name;
    SCOPED_TRACE(name);
    const auto under = triangles(rng, 8, vertex_layout::diffuse_tex1);
    const auto over = triangles(rng, 12, p->layout);
    // Both dither settings are drawn from the same triangles.
    for (bool dither : {false, true}) {
      for (int i = 0; i < 2; ++i) draw_preset(i, *p, under, over, dither);
      // Alpha is left out: the 16-bit decode sets it to 0xFF on both sides.
      const zf_test::difference d = zf_test::compare(picture(0), picture(1), W, H, false);
      std::printf("%-20s dither %d %s\n", name, int(dither), zf_test::describe(d).c_str());
      // Here only edge-tolerant differences above 16, one step and more, are limited to the sliver
      // share, and the plain limits are looser than at 32 bits.
      EXPECT_LE(d.tolerant_over16, SLIVER_SHARE);
      EXPECT_LT(d.over16, 0.002);
      EXPECT_LT(d.mean, 1.0);
    }
  }
}

}  // namespace
