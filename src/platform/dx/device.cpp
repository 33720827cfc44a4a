// The 3D device: stores the render and texture-stage states, brackets scenes,
// clears, and hands triangle lists to the rasteriser.
#include <algorithm>
#include <cmath>

#include "platform/dx/dx_internal.h"

namespace {

constexpr HRESULT D3DERR_SCENE_IN_SCENE = MAKE_DDHRESULT(2177);
constexpr HRESULT D3DERR_SCENE_NOT_IN_SCENE = MAKE_DDHRESULT(2178);

struct device final : counted<IDirect3DDevice7> {
  memory_surface* target;
  DWORD render_states[D3DRENDERSTATE_COUNT] = {};
  DWORD stage_states[D3D_MAX_STAGES][D3DTSS_COUNT] = {};
  memory_surface* textures[D3D_MAX_STAGES] = {};
  D3DVIEWPORT7 viewport{};
  D3DMATRIX transforms[4] = {};
  bool in_scene = false;

  explicit device(memory_surface* t) : target(t) {
    target->AddRef();
    viewport = D3DVIEWPORT7{0, 0, t->width(), t->height(), 0.0f, 1.0f};
    render_states[D3DRENDERSTATE_ZENABLE] = D3DZB_TRUE;
    render_states[D3DRENDERSTATE_ZWRITEENABLE] = TRUE;
    render_states[D3DRENDERSTATE_ZFUNC] = D3DCMP_LESSEQUAL;
    render_states[D3DRENDERSTATE_SRCBLEND] = D3DBLEND_ONE;
    render_states[D3DRENDERSTATE_DESTBLEND] = D3DBLEND_ZERO;
    render_states[D3DRENDERSTATE_SHADEMODE] = D3DSHADE_GOURAUD;
    render_states[D3DRENDERSTATE_CULLMODE] = D3DCULL_NONE;
    for (DWORD s = 0; s < D3D_MAX_STAGES; ++s) {
      stage_states[s][D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
      stage_states[s][D3DTSS_COLORARG1] = D3DTA_TEXTURE;
      stage_states[s][D3DTSS_COLORARG2] = D3DTA_CURRENT;
      stage_states[s][D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
      stage_states[s][D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
      stage_states[s][D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
      stage_states[s][D3DTSS_TEXCOORDINDEX] = s;
      stage_states[s][D3DTSS_ADDRESS] = D3DTADDRESS_WRAP;
      stage_states[s][D3DTSS_MAGFILTER] = D3DTFG_POINT;
      stage_states[s][D3DTSS_MINFILTER] = D3DTFN_POINT;
    }
  }

  ~device() override {
    for (memory_surface*& t : textures)
      if (t) t->Release();
    target->Release();
  }

  HRESULT SetViewport(D3DVIEWPORT7* v) override {
    if (!v) return DDERR_INVALIDPARAMS;
    if (v->dwX + v->dwWidth > target->width() || v->dwY + v->dwHeight > target->height())
      return DDERR_INVALIDPARAMS;
    viewport = *v;
    return DD_OK;
  }

  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* m) override {
    if (!m || state < D3DTRANSFORMSTATE_WORLD || state > D3DTRANSFORMSTATE_PROJECTION)
      return DDERR_INVALIDPARAMS;
    transforms[state] = *m;
    return DD_OK;
  }

  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override {
    if (state >= D3DRENDERSTATE_COUNT) return DDERR_INVALIDPARAMS;
    render_states[state] = value;
    return DD_OK;
  }

  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value) override {
    if (stage >= D3D_MAX_STAGES || state >= D3DTSS_COUNT) return DDERR_INVALIDPARAMS;
    stage_states[stage][state] = value;
    return DD_OK;
  }

  HRESULT SetTexture(DWORD stage, IDirectDrawSurface7* texture) override {
    if (stage >= D3D_MAX_STAGES) return DDERR_INVALIDPARAMS;
    auto* t = static_cast<memory_surface*>(texture);
    if (t && t->kind != surface_kind::texture) return DDERR_INVALIDSURFACETYPE;
    if (t) t->AddRef();
    if (textures[stage]) textures[stage]->Release();
    textures[stage] = t;
    return DD_OK;
  }

  HRESULT EnumTextureFormats(LPD3DENUMPIXELFORMATSCALLBACK callback, void* context) override {
    if (!callback) return DDERR_INVALIDPARAMS;
    for (pixel_layout l : {pixel_layout::x8r8g8b8, pixel_layout::a8r8g8b8, pixel_layout::r5g6b5,
                           pixel_layout::a1r5g5b5, pixel_layout::a4r4g4b4}) {
      DDPIXELFORMAT f = format_of(l);
      if (callback(&f, context) == D3DENUMRET_CANCEL) break;
    }
    return DD_OK;
  }

  HRESULT GetRenderTarget(IDirectDrawSurface7** out) override {
    if (!out) return DDERR_INVALIDPARAMS;
    target->AddRef();
    *out = target;
    return DD_OK;
  }

  HRESULT BeginScene() override {
    if (in_scene) return D3DERR_SCENE_IN_SCENE;
    in_scene = true;
    return DD_OK;
  }

  HRESULT EndScene() override {
    if (!in_scene) return D3DERR_SCENE_NOT_IN_SCENE;
    in_scene = false;
    return DD_OK;
  }

  HRESULT Clear(DWORD count, D3DRECT* rects, DWORD flags, D3DCOLOR colour, D3DVALUE z,
                DWORD) override {
    if (count != 0 || rects) return DDERR_UNSUPPORTED;
    finish_drawing();
    // The viewport bounds what Clear touches.
    const DWORD x0 = viewport.dwX, y0 = viewport.dwY;
    const DWORD x1 = x0 + viewport.dwWidth, y1 = y0 + viewport.dwHeight;
    if (flags & D3DCLEAR_TARGET) {
      for (DWORD y = y0; y < y1; ++y) {
        uint8_t* row = target->pixels.data() + static_cast<size_t>(y) * target->pitch();
        if (bytes_per_pixel(target->layout) == 4) {
          std::fill_n(reinterpret_cast<uint32_t*>(row) + x0, x1 - x0, colour);
        } else {
          const uint16_t c16 = static_cast<uint16_t>(((colour >> 8) & 0xF800) |
                                                     ((colour >> 5) & 0x07E0) |
                                                     ((colour >> 3) & 0x001F));
          std::fill_n(reinterpret_cast<uint16_t*>(row) + x0, x1 - x0, c16);
        }
      }
    }
    if ((flags & D3DCLEAR_ZBUFFER) && target->attached_depth) {
      memory_surface* zs = target->attached_depth;
      for (DWORD y = y0; y < y1; ++y)
        std::fill_n(zs->depth.data() + static_cast<size_t>(y) * zs->width() + x0, x1 - x0, z);
    }
    return DD_OK;
  }

  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, void* vertices, DWORD count,
                        DWORD) override {
    if (type != D3DPT_TRIANGLELIST) return DDERR_UNSUPPORTED;
    if (fvf != (D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1) &&
        fvf != (D3DFVF_XYZRHW | D3DFVF_TEX2))
      return D3DERR_INVALIDVERTEXFORMAT;
    if (!vertices && count) return DDERR_INVALIDPARAMS;
    if (!in_scene) return D3DERR_SCENE_NOT_IN_SCENE;
    draw_triangles(fvf, vertices, count - count % 3);
    return DD_OK;
  }

  void draw_triangles(DWORD fvf, const void* vertices, DWORD count);
};

void device::draw_triangles(DWORD, const void*, DWORD) {
  // Drawing arrives with the rasteriser.
}

}  // namespace

IDirect3DDevice7* make_device(memory_surface* target) { return new device(target); }

void finish_drawing() {}
