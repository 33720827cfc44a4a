// The test double of the display system and its 3D device: one call log and
// one way to make calls fail, for both sides of the device.
//
// Drawing side: `zf_test::recording_dx` installs a render target, DirectDraw and
// a device into device_state for its lifetime (and resets it on destruction):
//   zf_test::recording_dx dx;
//   End_ExclusiveTransparency();
//   EXPECT_EQ(dx.calls(), (std::vector<std::string>{"BeginScene", ...}));
// Its calls are logged, in order, as one readable line each:
//   device calls:   "SetRenderState(SRCBLEND, SRCALPHA)", "SetTextureStageState(0, COLOROP,
//                   MODULATE)", "SetTexture(0, tex0)", "DrawPrimitive(TRIANGLELIST, 0x1C4,
//                   vertex_buffer, 6, 0)", "BeginScene", "EndScene", "Clear(0, null, 0x3,
//                   0x00000000, 1, 0)", "SetTransform(PROJECTION)", "EnumTextureFormats",
//                   "GetRenderTarget"
//   DirectDraw:     "ddraw.CreateSurface(texture)" / "(staging)" / "(other)", "ddraw.Release"
//   surfaces:       "<name>.Lock", "<name>.Unlock", "<name>.Blt(<source>, 0x1000000)",
//                   "<name>.GetDDInterface", "<name>.GetSurfaceDesc", "<name>.Release"
// Surfaces are named "rt" (the render target), "tex<N>" (textures), "staging<N>"
// (system-memory surfaces) and "surface<N>", numbered per kind from 0.
// Values of blend, texture-op, texture-argument and boolean states are
// written by name; other values as decimal numbers. Each DrawPrimitive also
// keeps a copy of its vertices and of the states it drew with (`draws`),
// since the batch arrays are reused right after.
//
// Set-up side: `zf_test::scripted_system` is a display system given as data
// (drivers, their devices and modes, the depth formats offered, the back
// buffer's depth) for enumeration and device creation; set it with
// set_dx_system(). Its calls are logged with the raw numbers the set-up code
// passes, e.g. "SetRenderState(9, 2)", "CreateSurface(primary, flags 0x1, caps
// 0x200)", "primary.BltFast(back, 0)".
//
// Failure injection, the same on both sides: `log.fail[text] = code` makes
// every call whose logged line is `text` (e.g. "SetRenderState(ALPHABLENDENABLE,
// FALSE)", "staging0.Lock", "primary.Flip(1)") or whose method is `text` (e.g.
// "BeginScene", "ddraw.CreateSurface(staging)", "Lock", "CreateSurface(zbuffer)")
// answer `code`. `log.still_drawing_locks` = n makes the next n Locks answer
// DDERR_WASSTILLDRAWING.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/dx/ddraw.h"
#include "render/device.h"

namespace zf_test {

// ---------------------------------------------------------------- pixel formats

inline DDPIXELFORMAT rgb_format(DWORD bits, DWORD r, DWORD g, DWORD b, DWORD a = 0,
                                DWORD extra_flags = 0) {
  // Starts from a zeroed descriptor with dwSize set, so any field not passed stays 0.
  DDPIXELFORMAT f{};
  f.dwSize = sizeof(DDPIXELFORMAT);
  // DDPF_ALPHAPIXELS is added only when an alpha mask is given, so the X and A variants below
  // differ in that flag and the top mask.
  f.dwFlags = DDPF_RGB | (a ? DDPF_ALPHAPIXELS : 0) | extra_flags;
  f.dwRGBBitCount = bits;
  f.dwRBitMask = r;
  f.dwGBitMask = g;
  f.dwBBitMask = b;
  f.dwRGBAlphaBitMask = a;
  return f;
}
inline DDPIXELFORMAT fmt_X8R8G8B8() { return rgb_format(32, 0xFF0000, 0xFF00, 0xFF); }
inline DDPIXELFORMAT fmt_A8R8G8B8() { return rgb_format(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000); }
inline DDPIXELFORMAT fmt_R5G6B5() { return rgb_format(16, 0xF800, 0x07E0, 0x001F); }
inline DDPIXELFORMAT fmt_X1R5G5B5() { return rgb_format(16, 0x7C00, 0x03E0, 0x001F); }
inline DDPIXELFORMAT fmt_A1R5G5B5() { return rgb_format(16, 0x7C00, 0x03E0, 0x001F, 0x8000); }
inline DDPIXELFORMAT fmt_A4R4G4B4() { return rgb_format(16, 0x0F00, 0x00F0, 0x000F, 0xF000); }
// Formats the texture code must never pick, shaped to pass every other test.
inline DDPIXELFORMAT fmt_luminance(DWORD bits) {
  // Keeps DDPF_RGB and a plausible bit count and masks, so only the DDPF_LUMINANCE flag can make
  // the code reject it. The bump formats below do the same with their own flags.
  return rgb_format(bits, 0xFF, 0, 0, 0, DDPF_LUMINANCE);
}
inline DDPIXELFORMAT fmt_bump(DWORD bits) {
  return rgb_format(bits, 0xFF, 0xFF00, 0, 0, DDPF_BUMPDUDV);
}
inline DDPIXELFORMAT fmt_bump_luminance(DWORD bits) {
  return rgb_format(bits, 0xFF, 0xFF00, 0xFF0000, 0, DDPF_BUMPLUMINANCE);
}
inline DDPIXELFORMAT fmt_fourcc(DWORD bits, DWORD a = 0) {
  // RGB masks stay set alongside DDPF_FOURCC, so a format check has to test the flag, not the
  // masks.
  DDPIXELFORMAT f = rgb_format(bits, 0xFF0000, 0xFF00, 0xFF, a, DDPF_FOURCC);
  f.dwFourCC = 0x31545844;  // "DXT1"
  return f;
}

// ---------------------------------------------------------------- names

inline std::string hex(DWORD v, int digits = 0) {
  char buf[16];
  // The width is taken from digits: hex(0x1C4, 3) gives "0x1C4", hex(5, 3) gives "0x005", and
  // digits 0 adds no padding. Sixteen bytes hold "0x" plus eight hex digits.
  std::snprintf(buf, sizeof buf, "0x%0*X", digits, v);
  return buf;
}

inline std::string render_state_name(DWORD s) {
  switch (s) {
    case D3DRENDERSTATE_ZENABLE:
      return "ZENABLE";
    case D3DRENDERSTATE_SHADEMODE:
      return "SHADEMODE";
    case D3DRENDERSTATE_ZWRITEENABLE:
      return "ZWRITEENABLE";
    case D3DRENDERSTATE_SRCBLEND:
      return "SRCBLEND";
    case D3DRENDERSTATE_DESTBLEND:
      return "DESTBLEND";
    case D3DRENDERSTATE_CULLMODE:
      return "CULLMODE";
    case D3DRENDERSTATE_ZFUNC:
      return "ZFUNC";
    case D3DRENDERSTATE_DITHERENABLE:
      return "DITHERENABLE";
    case D3DRENDERSTATE_ALPHABLENDENABLE:
      return "ALPHABLENDENABLE";
    case D3DRENDERSTATE_SPECULARENABLE:
      return "SPECULARENABLE";
    case D3DRENDERSTATE_CLIPPING:
      return "CLIPPING";
    case D3DRENDERSTATE_LIGHTING:
      return "LIGHTING";
  }
  // Any state without a name here is logged as its decimal number.
  return std::to_string(s);
}

inline std::string blend_name(DWORD v) {
  // Entry 0 only fills the slot, since blend values start at 1. For example, 5 gives "SRCALPHA",
  // and anything outside 1 to 10 is logged in decimal.
  static const char* const names[] = {
      "?",           "ZERO",      "ONE",          "SRCCOLOR",  "INVSRCCOLOR", "SRCALPHA",
      "INVSRCALPHA", "DESTALPHA", "INVDESTALPHA", "DESTCOLOR", "INVDESTCOLOR"};
  return v >= 1 && v <= 10 ? names[v] : std::to_string(v);
}

inline std::string render_state_value(DWORD s, DWORD v) {
  switch (s) {
    case D3DRENDERSTATE_SRCBLEND:
    case D3DRENDERSTATE_DESTBLEND:
      return blend_name(v);
    case D3DRENDERSTATE_ZWRITEENABLE:
    case D3DRENDERSTATE_ALPHABLENDENABLE:
    case D3DRENDERSTATE_DITHERENABLE:
    case D3DRENDERSTATE_SPECULARENABLE:
    case D3DRENDERSTATE_CLIPPING:
    case D3DRENDERSTATE_LIGHTING:
      // Only 0 and 1 are named for these switches. Any other value falls through to the decimal
      // return below.
      if (v <= 1) return v ? "TRUE" : "FALSE";
  }
  return std::to_string(v);
}

inline std::string stage_state_name(DWORD s) {
  switch (s) {
    case D3DTSS_COLOROP:
      return "COLOROP";
    case D3DTSS_COLORARG1:
      return "COLORARG1";
    case D3DTSS_COLORARG2:
      return "COLORARG2";
    case D3DTSS_ALPHAOP:
      return "ALPHAOP";
    case D3DTSS_ALPHAARG1:
      return "ALPHAARG1";
    case D3DTSS_ALPHAARG2:
      return "ALPHAARG2";
    case D3DTSS_TEXCOORDINDEX:
      return "TEXCOORDINDEX";
    case D3DTSS_ADDRESS:
      return "ADDRESS";
    case D3DTSS_MAGFILTER:
      return "MAGFILTER";
    case D3DTSS_MINFILTER:
      return "MINFILTER";
  }
  return std::to_string(s);
}

inline std::string stage_state_value(DWORD s, DWORD v) {
  switch (s) {
    case D3DTSS_COLOROP:
    case D3DTSS_ALPHAOP:
      switch (v) {
        case D3DTOP_DISABLE:
          return "DISABLE";
        case D3DTOP_SELECTARG1:
          return "SELECTARG1";
        case D3DTOP_SELECTARG2:
          return "SELECTARG2";
        case D3DTOP_MODULATE:
          return "MODULATE";
        case D3DTOP_ADD:
          return "ADD";
      }
      // Ops not listed above break out to the decimal fallback, as do unknown arguments below.
      break;
    case D3DTSS_COLORARG1:
    case D3DTSS_COLORARG2:
    case D3DTSS_ALPHAARG1:
    case D3DTSS_ALPHAARG2:
      switch (v) {
        case D3DTA_DIFFUSE:
          return "DIFFUSE";
        case D3DTA_CURRENT:
          return "CURRENT";
        case D3DTA_TEXTURE:
          return "TEXTURE";
      }
      break;
  }
  return std::to_string(v);
}

// ---------------------------------------------------------------- shared log

struct dx_log {
  // Every call, in the order made, including calls answered with a failure.
  std::vector<std::string> calls;
  std::map<std::string, HRESULT> fail;  // by logged line, or by method name
  int still_drawing_locks = 0;

  // Logs the call and returns what it should answer.
  HRESULT record(const std::string& text, const std::string& method) {
    // The call is logged before its answer is chosen, so failed calls still appear in calls.
    calls.push_back(text);
    // An exact-line entry is checked before the method entry, so it decides when both are present.
    if (auto it = fail.find(text); it != fail.end()) return it->second;
    if (auto it = fail.find(method); it != fail.end()) return it->second;
    return DD_OK;
  }
  // With no separate method, the text serves as both, so only an entry for the whole line can fail
  // the call.
  HRESULT record(const std::string& text) { return record(text, text); }
};

class recording_ddraw;

// A surface of plain memory: lPitch = width x bytes per pixel + pitch_padding.
class recording_surface : public IDirectDrawSurface7 {
 public:
  recording_surface(dx_log& log, recording_ddraw* ddraw, std::string name,
                    const DDSURFACEDESC2& desc, LONG pitch_padding = 0)
      : name(std::move(name)), desc(desc), log_(log), ddraw_(ddraw) {
    // A descriptor without a bit count, such as the render target, is laid out as 32 bits per
    // pixel.
    DWORD bits = desc.ddpfPixelFormat.dwRGBBitCount ? desc.ddpfPixelFormat.dwRGBBitCount : 32;
    // Here `desc` alone is the constructor parameter; the member is reached through this->desc.
    // For example, 640 pixels at 16 bits with padding 8 gives lPitch 1288.
    this->desc.lPitch = static_cast<LONG>(desc.dwWidth * (bits / 8)) + pitch_padding;
    // Filling with 0xCD rather than 0 lets a test tell texels never written from black ones.
    memory.assign(static_cast<size_t>(this->desc.lPitch) * desc.dwHeight, 0xCD);
  }

  std::string name;
  DDSURFACEDESC2 desc;          // as created, with lPitch
  std::vector<uint8_t> memory;  // desc.dwHeight rows of desc.lPitch bytes
  ULONG refs = 1;
  bool locked = false;

  // The texel at (x, y), 16 or 32 bits wide as the format says.
  uint32_t texel(int x, int y) const {
    // Any bit count other than 16 is read as 32 bits, in the host's byte order, with no bounds
    // check on x or y.
    const uint8_t* p = memory.data() + static_cast<size_t>(y) * desc.lPitch;
    if (desc.ddpfPixelFormat.dwRGBBitCount == 16) {
      uint16_t v;
      std::memcpy(&v, p + 2 * x, 2);
      return v;
    }
    uint32_t v;
    std::memcpy(&v, p + 4 * x, 4);
    return v;
  }

  ULONG AddRef() override { return ++refs; }
  // Each Release is logged. The count stops at 0 and nothing is freed, because the surfaces belong
  // to recording_ddraw's vector or, for "rt", to recording_dx.
  ULONG Release() override {
    log_.record(name + ".Release");
    return refs ? --refs : 0;
  }
  // Never hands out a surface. The answer is only what the log injects, DD_OK by default.
  HRESULT GetAttachedSurface(DDSCAPS2*, IDirectDrawSurface7** out) override {
    if (out) *out = nullptr;
    return log_.record(name + ".GetAttachedSurface", "GetAttachedSurface");
  }
  HRESULT GetSurfaceDesc(DDSURFACEDESC2* out) override {
    HRESULT r = log_.record(name + ".GetSurfaceDesc", "GetSurfaceDesc");
    // The descriptor is copied out only when the call is not failed.
    if (r == DD_OK && out) *out = desc;
    return r;
  }
  HRESULT AddAttachedSurface(IDirectDrawSurface7*) override {
    return log_.record(name + ".AddAttachedSurface", "AddAttachedSurface");
  }
  HRESULT Lock(RECT*, DDSURFACEDESC2* out, DWORD, void*) override {
    HRESULT r = log_.record(name + ".Lock", "Lock");
    // An injected failure returns before the still-drawing counter is touched, so it does not use
    // up one of those answers.
    if (r != DD_OK) return r;
    if (log_.still_drawing_locks > 0) {
      --log_.still_drawing_locks;
      return DDERR_WASSTILLDRAWING;
    }
    // Every Lock gives the whole surface from its first byte, whatever rectangle was asked for,
    // and locked is set only on success.
    locked = true;
    if (out) {
      *out = desc;
      out->lpSurface = memory.data();
    }
    return DD_OK;
  }
  HRESULT Unlock(RECT*) override {
    // locked is cleared even when the Unlock is answered with an injected failure.
    locked = false;
    return log_.record(name + ".Unlock", "Unlock");
  }
  HRESULT Blt(RECT*, IDirectDrawSurface7* source, RECT*, DWORD flags, DDBLTFX*) override {
    // A surface from outside this double casts to null. It is logged as "?" and nothing is copied.
    auto* src = dynamic_cast<recording_surface*>(source);
    HRESULT r =
        log_.record(name + ".Blt(" + (src ? src->name : "?") + ", " + hex(flags) + ")", "Blt");
    if (r == DD_OK && src) {
      // Row by row: the two surfaces may differ in pitch.
      const size_t row = static_cast<size_t>(std::min(desc.lPitch, src->desc.lPitch));
      const DWORD rows = std::min(desc.dwHeight, src->desc.dwHeight);
      for (DWORD y = 0; y < rows; ++y)
        std::memcpy(memory.data() + y * desc.lPitch, src->memory.data() + y * src->desc.lPitch,
                    row);
    }
    return r;
  }
  HRESULT BltFast(DWORD x, DWORD y, IDirectDrawSurface7* source, RECT*, DWORD flags) override {
    auto* src = dynamic_cast<recording_surface*>(source);
    // BltFast only logs, with its position and flags; no pixels move.
    return log_.record(name + ".BltFast(" + std::to_string(x) + ", " + std::to_string(y) + ", " +
                           (src ? src->name : "?") + ", " + hex(flags) + ")",
                       "BltFast");
  }
  HRESULT Flip(IDirectDrawSurface7*, DWORD flags) override {
    return log_.record(name + ".Flip(" + hex(flags) + ")", "Flip");
  }
  // Defined after recording_ddraw, because it needs the complete type to call AddRef.
  inline HRESULT GetDDInterface(void** out) override;

 private:
  dx_log& log_;
  // A back pointer, not owned; null for a surface made without a DirectDraw.
  recording_ddraw* ddraw_;
};

class recording_ddraw : public IDirectDraw7 {
 public:
  explicit recording_ddraw(dx_log& log) : log_(log) {}

  ULONG refs = 1;
  // Read at each CreateSurface, so it must be set before the surfaces it should affect are
  // created.
  LONG pitch_padding = 0;  // extra bytes per row of every surface it creates
  std::vector<std::unique_ptr<recording_surface>> surfaces;  // every surface created, in order

  // The surface named `name`, or null.
  recording_surface* find(const std::string& name) const {
    // Returns the first surface with that name; names are unique per kind anyway.
    for (const auto& s : surfaces)
      if (s->name == name) return s.get();
    return nullptr;
  }
  // The number of surfaces whose name starts with `prefix` ("tex", "staging").
  int count(const std::string& prefix) const {
    return static_cast<int>(std::count_if(surfaces.begin(), surfaces.end(), [&](const auto& s) {
      // rfind(prefix, 0) == 0 is a starts-with test. "tex" counts "tex0", "tex1" and so on, but
      // not "staging0".
      return s->name.rfind(prefix, 0) == 0;
    }));
  }

  ULONG AddRef() override { return ++refs; }
  ULONG Release() override {
    log_.record("ddraw.Release");
    return refs ? --refs : 0;
  }
  HRESULT QueryInterface(const GUID&, void** out) override {
    if (out) *out = nullptr;
    return log_.record("ddraw.QueryInterface");
  }
  HRESULT GetCaps(DDCAPS*, DDCAPS*) override { return log_.record("ddraw.GetCaps"); }
  HRESULT EnumDisplayModes(DWORD, DDSURFACEDESC2*, void*, LPDDENUMMODESCALLBACK2) override {
    return log_.record("ddraw.EnumDisplayModes");
  }
  HRESULT SetCooperativeLevel(HWND, DWORD flags) override {
    return log_.record("ddraw.SetCooperativeLevel(" + hex(flags) + ")",
                       "ddraw.SetCooperativeLevel");
  }
  HRESULT SetDisplayMode(DWORD, DWORD, DWORD, DWORD, DWORD) override {
    return log_.record("ddraw.SetDisplayMode");
  }
  HRESULT CreateSurface(DDSURFACEDESC2* desc, IDirectDrawSurface7** out, void*) override {
    const DWORD caps = desc ? desc->ddsCaps.dwCaps : 0;
    // System memory is tested first, so a texture created in system memory is logged and named as
    // staging.
    std::string kind = (caps & DDSCAPS_SYSTEMMEMORY) ? "staging"
                       : (caps & DDSCAPS_TEXTURE)    ? "texture"
                                                     : "other";
    HRESULT r = log_.record("ddraw.CreateSurface(" + kind + ")");
    if (out) *out = nullptr;
    // A failed or descriptor-less call returns before a surface exists, so it uses up no number in
    // the name sequence.
    if (r != DD_OK || !desc) return r;
    const std::string prefix = kind == "texture"   ? "tex"
                               : kind == "staging" ? "staging"
                                                   : "surface";
    surfaces.push_back(std::make_unique<recording_surface>(
        log_, this, prefix + std::to_string(count(prefix)), *desc, pitch_padding));
    if (out) *out = surfaces.back().get();
    return DD_OK;
  }

 private:
  dx_log& log_;
};

inline HRESULT recording_surface::GetDDInterface(void** out) {
  HRESULT r = log_.record(name + ".GetDDInterface", "GetDDInterface");
  if (out) *out = nullptr;
  // The DirectDraw is handed out with a reference added, so the code under test is expected to
  // Release it, which logs "ddraw.Release".
  if (r == DD_OK && ddraw_ && out) {
    ddraw_->AddRef();
    *out = static_cast<IDirectDraw7*>(ddraw_);
  }
  return r;
}

// What one DrawPrimitive drew and with which states.
struct recorded_draw {
  DWORD fvf = 0;
  DWORD count = 0;
  // Only one of the two vectors is filled, chosen by fvf. Any other fvf keeps only fvf and count.
  std::vector<tl_vertex> vertices;    // FVF 0x1C4
  std::vector<tl_vertex2> vertices2;  // FVF 0x204
  // A copy of the device's states at the moment of the draw, indexed by state number.
  DWORD render_state[D3DRENDERSTATE_COUNT] = {};
  DWORD stage0[D3DTSS_COUNT] = {};
  std::string texture0;  // surface name bound on stage 0, "null" when none
};

class recording_device : public IDirect3DDevice7 {
 public:
  recording_device(dx_log& log, recording_surface* render_target)
      : render_target(render_target), log_(log) {}

  recording_surface* render_target;
  // Tests fill this before the code under test enumerates. It is passed to the callback in this
  // order.
  std::vector<DDPIXELFORMAT> texture_formats;  // what EnumTextureFormats lists, in order
  std::vector<recorded_draw> draws;
  // The last value set for each state, indexed by the state number. States beyond the array are
  // logged but not kept.
  DWORD render_state[D3DRENDERSTATE_COUNT] = {};
  DWORD stage_state[D3D_MAX_STAGES][D3DTSS_COUNT] = {};
  // Bound pointers are stored without AddRef, so they are valid only while recording_ddraw owns
  // the surfaces.
  IDirectDrawSurface7* texture[D3D_MAX_STAGES] = {};
  D3DMATRIX projection{};
  // Counts every projection set, so a test can tell "set once" from "set again with the same
  // matrix".
  int projection_sets = 0;
  ULONG refs = 1;

  static std::string surface_name(IDirectDrawSurface7* s) {
    // Null is logged as "null", a surface from outside this double as "?".
    if (!s) return "null";
    auto* r = dynamic_cast<recording_surface*>(s);
    return r ? r->name : "?";
  }

  ULONG AddRef() override { return ++refs; }
  ULONG Release() override {
    log_.record("device.Release");
    return refs ? --refs : 0;
  }
  HRESULT SetViewport(D3DVIEWPORT7* v) override {
    // A null viewport is logged as bare "SetViewport".
    char text[80] = "SetViewport";
    if (v)
      std::snprintf(text, sizeof text, "SetViewport(%u, %u, %u, %u)", v->dwX, v->dwY, v->dwWidth,
                    v->dwHeight);
    return log_.record(text, "SetViewport");
  }
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* m) override {
    const char* names[] = {"?", "WORLD", "VIEW", "PROJECTION"};
    // names is indexed by the state number, so 0 and anything above 3 log as "?".
    HRESULT r = log_.record(std::string("SetTransform(") + (state <= 3 ? names[state] : "?") + ")",
                            "SetTransform");
    if (state == D3DTRANSFORMSTATE_PROJECTION && m) {
      projection = *m;
      ++projection_sets;
    }
    return r;
  }
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override {
    HRESULT r = log_.record("SetRenderState(" + render_state_name(state) + ", " +
                                render_state_value(state, value) + ")",
                            "SetRenderState");
    // The value is kept even when the log injects a failure, so a failed SetRenderState still
    // changes what later draws record.
    if (state < D3DRENDERSTATE_COUNT) render_state[state] = value;
    return r;
  }
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value) override {
    HRESULT r =
        log_.record("SetTextureStageState(" + std::to_string(stage) + ", " +
                        stage_state_name(state) + ", " + stage_state_value(state, value) + ")",
                    "SetTextureStageState");
    // As with render states, the value is stored whatever the log answered. Out-of-range stages or
    // states are dropped.
    if (stage < D3D_MAX_STAGES && state < D3DTSS_COUNT) stage_state[stage][state] = value;
    return r;
  }
  HRESULT SetTexture(DWORD stage, IDirectDrawSurface7* surface) override {
    HRESULT r = log_.record(
        "SetTexture(" + std::to_string(stage) + ", " + surface_name(surface) + ")", "SetTexture");
    if (stage < D3D_MAX_STAGES) texture[stage] = surface;
    return r;
  }
  HRESULT EnumTextureFormats(LPD3DENUMPIXELFORMATSCALLBACK callback, void* context) override {
    HRESULT r = log_.record("EnumTextureFormats");
    if (r != DD_OK) return r;
    // Each format is passed as a copy, so the callback cannot change the list. Enumeration stops
    // early on D3DENUMRET_CANCEL and always reports DD_OK.
    for (DDPIXELFORMAT f : texture_formats)
      if (callback(&f, context) == D3DENUMRET_CANCEL) break;
    return DD_OK;
  }
  HRESULT GetRenderTarget(IDirectDrawSurface7** out) override {
    HRESULT r = log_.record("GetRenderTarget");
    if (out) *out = nullptr;
    // Adds a reference, as with GetDDInterface, so the caller is expected to Release it.
    if (r == DD_OK && out && render_target) {
      render_target->AddRef();
      *out = render_target;
    }
    return r;
  }
  HRESULT BeginScene() override { return log_.record("BeginScene"); }
  HRESULT Clear(DWORD count, D3DRECT* rects, DWORD flags, D3DCOLOR colour, D3DVALUE z,
                DWORD stencil) override {
    char buf[96];
    // For example, Clear(0, nullptr, 3, 0, 1.0f, 0) logs "Clear(0, null, 0x3, 0x00000000, 1, 0)",
    // because %g drops the trailing zeros of z.
    std::snprintf(buf, sizeof buf, "Clear(%u, %s, 0x%X, 0x%08X, %g, %u)", count,
                  rects ? "rects" : "null", flags, colour, static_cast<double>(z), stencil);
    return log_.record(buf, "Clear");
  }
  HRESULT EndScene() override { return log_.record("EndScene"); }
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, void* vertices, DWORD count,
                        DWORD flags) override {
    // Names the array by comparing it with device_state's current pointers, which recording_dx
    // sets to its own vectors.
    const char* array = vertices == device_state.vertex_buffer    ? "vertex_buffer"
                        : vertices == device_state.vertex_buffer2 ? "vertex_buffer2"
                                                                  : "other";
    HRESULT r =
        log_.record(std::string("DrawPrimitive(") +
                        (type == D3DPT_TRIANGLELIST ? "TRIANGLELIST" : std::to_string(type)) +
                        ", " + hex(fvf, 3) + ", " + array + ", " + std::to_string(count) + ", " +
                        std::to_string(flags) + ")",
                    "DrawPrimitive");
    // The draw is kept even when the log injects a failure.
    recorded_draw d;
    d.fvf = fvf;
    d.count = count;
    // count vertices are read from the pointer, so it must point at least that many. The batch
    // arrays are reused after the call, hence the copy.
    if (fvf == TL_VERTEX_FVF)
      d.vertices.assign(static_cast<tl_vertex*>(vertices),
                        static_cast<tl_vertex*>(vertices) + count);
    else if (fvf == TL_VERTEX2_FVF)
      d.vertices2.assign(static_cast<tl_vertex2*>(vertices),
                         static_cast<tl_vertex2*>(vertices) + count);
    std::copy(std::begin(render_state), std::end(render_state), d.render_state);
    std::copy(std::begin(stage_state[0]), std::end(stage_state[0]), d.stage0);
    d.texture0 = surface_name(texture[0]);
    draws.push_back(std::move(d));
    return r;
  }

 private:
  dx_log& log_;
};

// The whole double, installed into device_state for the lifetime of the object:
// the device, its render target and DirectDraw, empty texture table, closed
// scene, fresh vertex arrays. device_state is reset on destruction.
struct recording_dx {
  // Members are built in declaration order, and each later one keeps a reference to log or ddraw,
  // so this order must stay.
  dx_log log;
  recording_ddraw ddraw{log};
  // The render target has no pixel format, so it is laid out as 32 bits per pixel: 640 x 4 = 2560
  // bytes per row.
  recording_surface render_target{log, &ddraw, "rt", [] {
                                    DDSURFACEDESC2 d{};
                                    d.dwWidth = 640;
                                    d.dwHeight = 480;
                                    return d;
                                  }()};
  recording_device device{log, &render_target};
  std::vector<tl_vertex> vertex_buffer = std::vector<tl_vertex>(VERTEX_BUFFER_SIZE);
  std::vector<tl_vertex2> vertex_buffer2 = std::vector<tl_vertex2>(VERTEX_BUFFER_SIZE);

  recording_dx() {
    // Wipes all of device_state first, leaving an empty texture table and a closed scene, then
    // points it at this object's parts.
    device_state = device_record{};
    device_state.device = &device;
    device_state.ddraw = &ddraw;
    device_state.back_buffer = &render_target;
    device_state.vertex_buffer = vertex_buffer.data();
    device_state.vertex_buffer2 = vertex_buffer2.data();
  }
  // Resetting here keeps later code from reaching pointers into a destroyed double.
  ~recording_dx() { device_state = device_record{}; }
  // Copying would leave device_state pointing into the original's members.
  recording_dx(const recording_dx&) = delete;
  recording_dx& operator=(const recording_dx&) = delete;

  std::vector<std::string>& calls() { return log.calls; }
  // Clears only the call log and the draws. Failure rules, still-drawing counts, surfaces and
  // device states remain.
  void clear() {
    log.calls.clear();
    device.draws.clear();
  }
};

// ---------------------------------------------------------------- set-up side: a scripted system

struct scripted_device_spec {
  std::string name;
  DWORD caps;           // dwDevCaps
  DWORD render_depths;  // DDBD_*
};

struct scripted_driver_spec {
  bool primary;
  std::string description;
  bool can_render_windowed;
  std::vector<std::tuple<DWORD, DWORD, DWORD>> modes;  // width, height, bits
  std::vector<scripted_device_spec> devices;
};

// Only Data1 is set, to n. Drivers get 1, 2, and so on, while devices start at 100.
inline GUID guid_of(int n) { return GUID{static_cast<uint32_t>(n), 0, 0, {0}}; }

struct scripted_system;

struct scripted_surface : IDirectDrawSurface7 {
  scripted_system& system;
  std::string name;
  scripted_surface(scripted_system& s, std::string n) : system(s), name(std::move(n)) {}
  // No reference counting: AddRef always answers 1, and Release only logs.
  ULONG AddRef() override { return 1; }
  inline ULONG Release() override;
  inline HRESULT GetAttachedSurface(DDSCAPS2*, IDirectDrawSurface7** out) override;
  inline HRESULT GetSurfaceDesc(DDSURFACEDESC2* d) override;
  inline HRESULT AddAttachedSurface(IDirectDrawSurface7* s) override;
  inline HRESULT Lock(RECT*, DDSURFACEDESC2*, DWORD, void*) override;
  inline HRESULT Unlock(RECT*) override;
  inline HRESULT Blt(RECT*, IDirectDrawSurface7*, RECT*, DWORD, DDBLTFX*) override;
  inline HRESULT BltFast(DWORD, DWORD, IDirectDrawSurface7* s, RECT*, DWORD flags) override;
  inline HRESULT Flip(IDirectDrawSurface7*, DWORD flags) override;
  inline HRESULT GetDDInterface(void**) override;
};

struct scripted_device : IDirect3DDevice7 {
  dx_log& log;
  explicit scripted_device(dx_log& l) : log(l) {}
  ULONG AddRef() override { return 1; }
  ULONG Release() override {
    log.record("device.Release");
    return 0;
  }
  HRESULT SetViewport(D3DVIEWPORT7* v) override {
    return log.record("SetViewport(" + std::to_string(v->dwWidth) + "x" +
                      std::to_string(v->dwHeight) + ")");
  }
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE s, D3DMATRIX*) override {
    return log.record("SetTransform(" + std::to_string(s) + ")");
  }
  HRESULT SetRenderState(D3DRENDERSTATETYPE s, DWORD v) override {
    return log.record("SetRenderState(" + std::to_string(s) + ", " + std::to_string(v) + ")");
  }
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE s, DWORD v) override {
    return log.record("SetTextureStageState(" + std::to_string(stage) + ", " + std::to_string(s) +
                      ", " + std::to_string(v) + ")");
  }
  HRESULT SetTexture(DWORD stage, IDirectDrawSurface7* t) override {
    // Every non-null texture is logged as "tex", whatever the surface.
    return log.record("SetTexture(" + std::to_string(stage) + ", " + (t ? "tex" : "null") + ")");
  }
  HRESULT EnumTextureFormats(LPD3DENUMPIXELFORMATSCALLBACK, void*) override {
    return log.record("EnumTextureFormats");
  }
  HRESULT GetRenderTarget(IDirectDrawSurface7**) override { return log.record("GetRenderTarget"); }
  HRESULT BeginScene() override { return log.record("BeginScene"); }
  HRESULT Clear(DWORD, D3DRECT*, DWORD, D3DCOLOR, D3DVALUE, DWORD) override {
    return log.record("Clear");
  }
  HRESULT EndScene() override { return log.record("EndScene"); }
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE, DWORD, void*, DWORD, DWORD) override {
    return log.record("DrawPrimitive");
  }
};

struct scripted_d3d : IDirect3D7 {
  scripted_system& system;
  const scripted_driver_spec* spec;
  scripted_d3d(scripted_system& s, const scripted_driver_spec* d) : system(s), spec(d) {}
  ULONG AddRef() override { return 1; }
  inline ULONG Release() override;
  HRESULT EnumDevices(LPD3DENUMDEVICESCALLBACK7 callback, void* context) override {
    // Numbering restarts at 100 on every call, so enumerating again yields the same device GUIDs.
    // The callback's return value is ignored, so every device is reported.
    int n = 100;
    for (const scripted_device_spec& d : spec->devices) {
      D3DDEVICEDESC7 desc{};
      desc.dwDevCaps = d.caps;
      desc.dwDeviceRenderBitDepth = d.render_depths;
      desc.deviceGUID = guid_of(n++);
      std::string name = d.name;
      // Writable copies, because the callback takes non-const char pointers.
      char description[] = "device";
      callback(description, name.data(), &desc, context);
    }
    return DD_OK;
  }
  inline HRESULT EnumZBufferFormats(const GUID&, LPD3DENUMPIXELFORMATSCALLBACK callback,
                                    void* context) override;
  inline HRESULT CreateDevice(const GUID&, IDirectDrawSurface7* target,
                              IDirect3DDevice7** out) override;
};

struct scripted_ddraw : IDirectDraw7 {
  scripted_system& system;
  const scripted_driver_spec* spec;
  // Handed out by QueryInterface; it shares this DirectDraw's driver spec.
  scripted_d3d d3d;
  scripted_ddraw(scripted_system& s, const scripted_driver_spec* d)
      : system(s), spec(d), d3d(s, d) {}
  ULONG AddRef() override { return 1; }
  inline ULONG Release() override;
  inline HRESULT QueryInterface(const GUID&, void** out) override;
  HRESULT GetCaps(DDCAPS* hal, DDCAPS* hel) override {
    *hal = DDCAPS{};
    *hel = DDCAPS{};
    // Only the windowed-rendering bit comes from the spec. All other caps are zero, and both
    // pointers and spec must be non-null.
    hal->dwCaps2 = spec->can_render_windowed ? DDCAPS2_CANRENDERWINDOWED : 0;
    return DD_OK;
  }
  HRESULT EnumDisplayModes(DWORD, DDSURFACEDESC2*, void* context,
                           LPDDENUMMODESCALLBACK2 callback) override {
    for (auto [w, h, b] : spec->modes) {
      DDSURFACEDESC2 m{};
      m.dwWidth = w;
      m.dwHeight = h;
      // Each mode reports only its size and bit count, with zero channel masks. Every mode is
      // reported, whatever the callback returns.
      m.ddpfPixelFormat = rgb_format(b, 0, 0, 0);
      callback(&m, context);
    }
    return DD_OK;
  }
  inline HRESULT SetCooperativeLevel(HWND, DWORD flags) override;
  inline HRESULT SetDisplayMode(DWORD w, DWORD h, DWORD b, DWORD, DWORD) override;
  inline HRESULT CreateSurface(DDSURFACEDESC2* d, IDirectDrawSurface7** out, void*) override;
};

// The whole scripted system: set `drivers` (and, where a test needs them,
// `zbuffer_depths` and `back_bits`) before the code under test enumerates.
struct scripted_system : dx_system {
  dx_log log;
  std::vector<scripted_driver_spec> drivers;
  // Offered in this order by EnumZBufferFormats on every driver.
  std::vector<DWORD> zbuffer_depths{16, 24};  // depth formats offered, in order
  DWORD back_bits = 32;                       // the colour depth the back buffer reports
  scripted_device device{log};
  std::vector<std::unique_ptr<scripted_surface>> surfaces;  // every surface made, in order
  // Each create call makes and keeps a new DirectDraw, so pointers handed out stay valid for the
  // system's lifetime.
  std::vector<std::unique_ptr<scripted_ddraw>> made;
  std::vector<GUID> guids;

  scripted_surface* new_surface(const std::string& name) {
    surfaces.push_back(std::make_unique<scripted_surface>(*this, name));
    return surfaces.back().get();
  }

  HRESULT enumerate(LPDDENUMCALLBACKEXA callback, void* context, DWORD flags) override {
    // The set-up code asks for every kind of driver; anything else is a fault
    // of the caller, and the double stops the test at once.
    if (flags != 7u) {
      std::fprintf(stderr, "scripted_system::enumerate: flags %u, expected 7\n", flags);
      std::abort();
    }
    // GUIDs are rebuilt as 1 to n on each enumeration, so create can map them back to drivers.
    guids.resize(drivers.size());
    for (size_t i = 0; i < drivers.size(); ++i) {
      guids[i] = guid_of(static_cast<int>(i + 1));
      std::string description = drivers[i].description;
      char name[] = "driver";
      // A primary driver is reported with a null GUID, as DirectDraw reports the primary display
      // driver.
      callback(drivers[i].primary ? nullptr : &guids[i], description.data(), name, context,
               nullptr);
    }
    return DD_OK;
  }
  HRESULT create(GUID* driver, void** out, const GUID&) override {
    HRESULT r =
        log.record(std::string("DirectDrawCreateEx(") + (driver ? "secondary" : "primary") + ")");
    // A null or unknown GUID selects driver 0. With no drivers at all, the DirectDraw gets a null
    // spec.
    size_t index = 0;
    if (driver)
      for (size_t i = 0; i < guids.size(); ++i)
        if (guids[i] == *driver) index = i;
    // The object is made and returned even when the log injects a failure.
    made.push_back(
        std::make_unique<scripted_ddraw>(*this, drivers.empty() ? nullptr : &drivers[index]));
    *out = static_cast<IDirectDraw7*>(made.back().get());
    return r;
  }
};

inline ULONG scripted_surface::Release() {
  system.log.record(name + ".Release");
  return 0;
}
inline HRESULT scripted_surface::GetAttachedSurface(DDSCAPS2* caps, IDirectDrawSurface7** out) {
  // Each call makes a new surface named "back", so repeated calls add more entries to surfaces.
  // The caps are logged in decimal.
  HRESULT r = system.log.record(name + ".GetAttachedSurface(" + std::to_string(caps->dwCaps) + ")");
  *out = system.new_surface("back");
  return r;
}
inline HRESULT scripted_surface::GetSurfaceDesc(DDSURFACEDESC2* d) {
  *d = DDSURFACEDESC2{};
  d->dwWidth = 640;
  d->dwHeight = 480;
  d->ddpfPixelFormat = rgb_format(system.back_bits, 0, 0, 0);
  return system.log.record(name + ".GetSurfaceDesc");
}
inline HRESULT scripted_surface::AddAttachedSurface(IDirectDrawSurface7* s) {
  // The attached surface is cast without a check, so it must come from this scripted system.
  return system.log.record(name + ".AddAttachedSurface(" + static_cast<scripted_surface*>(s)->name +
                           ")");
}
inline HRESULT scripted_surface::Lock(RECT*, DDSURFACEDESC2*, DWORD, void*) {
  return system.log.record(name + ".Lock");
}
inline HRESULT scripted_surface::Unlock(RECT*) { return system.log.record(name + ".Unlock"); }
inline HRESULT scripted_surface::Blt(RECT*, IDirectDrawSurface7*, RECT*, DWORD, DDBLTFX*) {
  return system.log.record(name + ".Blt");
}
inline HRESULT scripted_surface::BltFast(DWORD, DWORD, IDirectDrawSurface7* s, RECT*, DWORD flags) {
  return system.log.record(name + ".BltFast(" + static_cast<scripted_surface*>(s)->name + ", " +
                           std::to_string(flags) + ")");
}
inline HRESULT scripted_surface::Flip(IDirectDrawSurface7*, DWORD flags) {
  return system.log.record(name + ".Flip(" + std::to_string(flags) + ")");
}
inline HRESULT scripted_surface::GetDDInterface(void**) {
  return system.log.record(name + ".GetDDInterface");
}

inline ULONG scripted_d3d::Release() {
  system.log.record("d3d.Release");
  return 0;
}
inline HRESULT scripted_d3d::EnumZBufferFormats(const GUID&, LPD3DENUMPIXELFORMATSCALLBACK callback,
                                                void* context) {
  // Pushed straight onto the log, not recorded, so no failure rule can affect it. It always
  // answers DD_OK.
  system.log.calls.push_back("EnumZBufferFormats");
  for (DWORD bits : system.zbuffer_depths) {
    DDPIXELFORMAT f{};
    f.dwSize = sizeof f;
    f.dwFlags = DDPF_ZBUFFER;
    f.dwZBufferBitDepth = bits;
    if (callback(&f, context) == D3DENUMRET_CANCEL) break;
  }
  return DD_OK;
}
inline HRESULT scripted_d3d::CreateDevice(const GUID&, IDirectDrawSurface7* target,
                                          IDirect3DDevice7** out) {
  HRESULT r =
      system.log.record("d3d.CreateDevice(" + static_cast<scripted_surface*>(target)->name + ")");
  *out = &system.device;
  return r;
}

inline ULONG scripted_ddraw::Release() {
  system.log.record("ddraw.Release");
  return 0;
}
inline HRESULT scripted_ddraw::QueryInterface(const GUID&, void** out) {
  HRESULT r = system.log.record("QueryInterface(Direct3D)");
  *out = static_cast<IDirect3D7*>(&d3d);
  return r;
}
inline HRESULT scripted_ddraw::SetCooperativeLevel(HWND, DWORD flags) {
  return system.log.record("SetCooperativeLevel(" + std::to_string(flags) + ")");
}
inline HRESULT scripted_ddraw::SetDisplayMode(DWORD w, DWORD h, DWORD b, DWORD, DWORD) {
  return system.log.record("SetDisplayMode(" + std::to_string(w) + "x" + std::to_string(h) + "x" +
                           std::to_string(b) + ")");
}
// Logged with its flags and caps; a depth buffer also with its depth, and it
// fails by the method "CreateSurface(zbuffer)" whatever its depth.
inline HRESULT scripted_ddraw::CreateSurface(DDSURFACEDESC2* d, IDirectDrawSurface7** out, void*) {
  // A primary flag takes precedence over a depth-buffer flag. Anything else is logged as "buffer"
  // and named "back".
  const std::string what = (d->ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE) ? "primary"
                           : (d->ddsCaps.dwCaps & DDSCAPS_ZBUFFER)      ? "zbuffer"
                                                                        : "buffer";
  char detail[96];
  if (what == "zbuffer")
    std::snprintf(detail, sizeof detail, "CreateSurface(zbuffer, flags 0x%X, caps 0x%X, %u bits)",
                  d->dwFlags, d->ddsCaps.dwCaps, d->ddpfPixelFormat.dwZBufferBitDepth);
  else
    std::snprintf(detail, sizeof detail, "CreateSurface(%s, flags 0x%X, caps 0x%X)", what.c_str(),
                  d->dwFlags, d->ddsCaps.dwCaps);
  // Outside depth buffers, the whole detail line is also the method, so failing such a call needs
  // its full logged line.
  HRESULT r = system.log.record(detail, what == "zbuffer" ? "CreateSurface(zbuffer)" : detail);
  *out = system.new_surface(what == "buffer" ? "back" : what);
  return r;
}

}  // namespace zf_test
