// A scripted display system for tests: drivers, devices and modes given as
// data; every call the render device makes is logged as one line in
// `log_calls`, and `failures` makes a call (by its logged line) answer a code.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/dx/ddraw.h"

namespace zf_fake {

// ---------------------------------------------------------------- a scripted system

struct fake_device_spec {
  // Passed as the device name to the EnumDevices callback, through a mutable copy.
  std::string name;
  DWORD caps;           // dwDevCaps
  DWORD render_depths;  // DDBD_*
};

// EnumDisplayModes reports the modes in their listed order. The enumerate callback gets a null
// GUID for a primary driver and the driver's own GUID for any other.
struct fake_driver_spec {
  bool primary;
  std::string description;
  bool can_render_windowed;
  std::vector<std::tuple<DWORD, DWORD, DWORD>> modes;  // width, height, bits
  std::vector<fake_device_spec> devices;
};

// These globals are shared by every fake in this header, and nothing here resets them between
// tests.
inline std::vector<std::string> log_calls;
// Keys must match a logged label exactly. For example, mapping "BeginScene" to a code makes each
// BeginScene call return that code.
inline std::map<std::string, HRESULT> failures;  // label of a call -> result it answers
// EnumZBufferFormats offers these depths in this order and stops early only when the callback
// cancels.
inline std::vector<DWORD> zbuffer_depths{16, 24};
inline DWORD back_bits = 32;  // the colour depth the back buffer reports

// The call is logged before the lookup, so a call set to fail still shows up in the log. Any label
// not in failures answers DD_OK.
inline HRESULT answer(const std::string& call) {
  log_calls.push_back(call);
  auto it = failures.find(call);
  return it == failures.end() ? DD_OK : it->second;
}

// Only Data1 carries n and the rest is zero. Drivers get 1..N and devices start at 100, so the two
// sets stay apart for small counts.
inline GUID guid_of(int n) { return GUID{static_cast<uint32_t>(n), 0, 0, {0}}; }

inline DDPIXELFORMAT colour_format(DWORD bits) {
  DDPIXELFORMAT f{};
  f.dwSize = sizeof f;
  f.dwFlags = DDPF_RGB;
  f.dwRGBBitCount = bits;
  return f;
}

// Reference counts are not tracked. Release only logs the name and returns 0, and the object stays
// alive because it is owned by the surfaces vector.
struct fake_surface : IDirectDrawSurface7 {
  std::string name;
  // Handed on to the surface that GetAttachedSurface creates. GetSurfaceDesc reports the global
  // back_bits, not this field.
  DWORD bits = 32;
  explicit fake_surface(std::string n) : name(std::move(n)) {}
  ULONG AddRef() override { return 1; }
  ULONG Release() override {
    log_calls.push_back(name + ".Release");
    return 0;
  }
  HRESULT GetAttachedSurface(DDSCAPS2*, IDirectDrawSurface7** out) override;
  // The descriptor is filled before answer runs, so a failing call still hands back 640x480 at
  // back_bits.
  HRESULT GetSurfaceDesc(DDSURFACEDESC2* d) override {
    *d = DDSURFACEDESC2{};
    d->dwWidth = 640;
    d->dwHeight = 480;
    d->ddpfPixelFormat = colour_format(back_bits);
    return answer(name + ".GetSurfaceDesc");
  }
  HRESULT AddAttachedSurface(IDirectDrawSurface7* s) override {
    // The label names the attached surface, which is cast on the assumption that it is a
    // fake_surface.
    return answer(name + ".AddAttachedSurface(" + static_cast<fake_surface*>(s)->name + ")");
  }
  HRESULT Lock(RECT*, DDSURFACEDESC2*, DWORD, void*) override { return answer(name + ".Lock"); }
  HRESULT Unlock(RECT*) override { return answer(name + ".Unlock"); }
  HRESULT Blt(RECT*, IDirectDrawSurface7*, RECT*, DWORD, DDBLTFX*) override {
    return answer(name + ".Blt");
  }
  HRESULT BltFast(DWORD, DWORD, IDirectDrawSurface7* s, RECT*, DWORD flags) override {
    // Flags are logged in decimal. For example, "primary.BltFast(back, 16)" if flags were 16.
    return answer(name + ".BltFast(" + static_cast<fake_surface*>(s)->name + ", " +
                  std::to_string(flags) + ")");
  }
  HRESULT Flip(IDirectDrawSurface7*, DWORD flags) override {
    return answer(name + ".Flip(" + std::to_string(flags) + ")");
  }
  HRESULT GetDDInterface(void**) override { return answer(name + ".GetDDInterface"); }
};

// Each surface lives on the heap behind a unique_ptr, so the raw pointers handed out stay valid
// when this vector grows.
inline std::vector<std::unique_ptr<fake_surface>> surfaces;
inline fake_surface* new_surface(const std::string& name, DWORD bits = 32) {
  surfaces.push_back(std::make_unique<fake_surface>(name));
  surfaces.back()->bits = bits;
  return surfaces.back().get();
}

// The caps value is logged in decimal. A new surface named "back" with this surface's bits is
// written to out even when the call is set to fail.
inline HRESULT fake_surface::GetAttachedSurface(DDSCAPS2* caps, IDirectDrawSurface7** out) {
  HRESULT r = answer(name + ".GetAttachedSurface(" + std::to_string(caps->dwCaps) + ")");
  *out = new_surface("back", bits);
  return r;
}

// Each method logs a fixed label built from its arguments and answers through the failures map.
struct fake_d3d_device : IDirect3DDevice7 {
  ULONG AddRef() override { return 1; }
  ULONG Release() override {
    log_calls.push_back("device.Release");
    return 0;
  }
  HRESULT SetViewport(D3DVIEWPORT7* v) override {
    return answer("SetViewport(" + std::to_string(v->dwWidth) + "x" + std::to_string(v->dwHeight) +
                  ")");
  }
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE s, D3DMATRIX*) override {
    return answer("SetTransform(" + std::to_string(s) + ")");
  }
  HRESULT SetRenderState(D3DRENDERSTATETYPE s, DWORD v) override {
    return answer("SetRenderState(" + std::to_string(s) + ", " + std::to_string(v) + ")");
  }
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE s, DWORD v) override {
    return answer("SetTextureStageState(" + std::to_string(stage) + ", " + std::to_string(s) +
                  ", " + std::to_string(v) + ")");
  }
  HRESULT SetTexture(DWORD stage, IDirectDrawSurface7* t) override {
    // The label records only whether a texture was given, not which one.
    return answer("SetTexture(" + std::to_string(stage) + ", " + (t ? "tex" : "null") + ")");
  }
  HRESULT EnumTextureFormats(LPD3DENUMPIXELFORMATSCALLBACK, void*) override {
    return answer("EnumTextureFormats");
  }
  HRESULT GetRenderTarget(IDirectDrawSurface7**) override { return answer("GetRenderTarget"); }
  HRESULT BeginScene() override { return answer("BeginScene"); }
  HRESULT Clear(DWORD, D3DRECT*, DWORD, D3DCOLOR, D3DVALUE, DWORD) override {
    return answer("Clear");
  }
  HRESULT EndScene() override { return answer("EndScene"); }
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE, DWORD, void*, DWORD, DWORD) override {
    return answer("DrawPrimitive");
  }
};
// Every CreateDevice returns this single shared instance.
inline fake_d3d_device the_device;

struct fake_d3d : IDirect3D7 {
  const fake_driver_spec* spec;
  explicit fake_d3d(const fake_driver_spec* s) : spec(s) {}
  ULONG AddRef() override { return 1; }
  ULONG Release() override {
    log_calls.push_back("d3d.Release");
    return 0;
  }
  // Numbering restarts at 100 on each call. The callback's return value is ignored, so every
  // device is reported even if the callback cancels.
  HRESULT EnumDevices(LPD3DENUMDEVICESCALLBACK7 callback, void* context) override {
    int n = 100;
    for (const fake_device_spec& d : spec->devices) {
      D3DDEVICEDESC7 desc{};
      desc.dwDevCaps = d.caps;
      desc.dwDeviceRenderBitDepth = d.render_depths;
      desc.deviceGUID = guid_of(n++);
      std::string name = d.name;
      char description[] = "device";
      callback(description, name.data(), &desc, context);
    }
    return DD_OK;
  }
  // This call is logged directly rather than through answer, so it can never be set to fail.
  HRESULT EnumZBufferFormats(const GUID&, LPD3DENUMPIXELFORMATSCALLBACK callback,
                             void* context) override {
    log_calls.push_back("EnumZBufferFormats");
    for (DWORD bits : zbuffer_depths) {
      DDPIXELFORMAT f{};
      f.dwSize = sizeof f;
      f.dwFlags = DDPF_ZBUFFER;
      f.dwZBufferBitDepth = bits;
      if (callback(&f, context) == D3DENUMRET_CANCEL) break;
    }
    return DD_OK;
  }
  // out is set to the_device even when the call is set to fail.
  HRESULT CreateDevice(const GUID&, IDirectDrawSurface7* target, IDirect3DDevice7** out) override {
    HRESULT r = answer("d3d.CreateDevice(" + static_cast<fake_surface*>(target)->name + ")");
    *out = &the_device;
    return r;
  }
};

// Owns a fake_d3d built from the same spec, which is what QueryInterface hands back.
struct fake_ddraw : IDirectDraw7 {
  const fake_driver_spec* spec;
  fake_d3d d3d;
  explicit fake_ddraw(const fake_driver_spec* s) : spec(s), d3d(s) {}
  ULONG AddRef() override { return 1; }
  ULONG Release() override {
    log_calls.push_back("ddraw.Release");
    return 0;
  }
  // The requested GUID is ignored, so every query yields the embedded fake_d3d.
  HRESULT QueryInterface(const GUID&, void** out) override {
    HRESULT r = answer("QueryInterface(Direct3D)");
    *out = static_cast<IDirect3D7*>(&d3d);
    return r;
  }
  // Not logged and cannot fail. Only hal->dwCaps2 is set, and it comes from can_render_windowed.
  HRESULT GetCaps(DDCAPS* hal, DDCAPS* hel) override {
    *hal = DDCAPS{};
    *hel = DDCAPS{};
    hal->dwCaps2 = spec->can_render_windowed ? DDCAPS2_CANRENDERWINDOWED : 0;
    return DD_OK;
  }
  // The flags and the callback's return value are ignored, so every listed mode is reported.
  HRESULT EnumDisplayModes(DWORD, DDSURFACEDESC2*, void* context,
                           LPDDENUMMODESCALLBACK2 callback) override {
    for (auto [w, h, b] : spec->modes) {
      DDSURFACEDESC2 m{};
      m.dwWidth = w;
      m.dwHeight = h;
      m.ddpfPixelFormat = colour_format(b);
      callback(&m, context);
    }
    return DD_OK;
  }
  HRESULT SetCooperativeLevel(HWND, DWORD flags) override {
    return answer("SetCooperativeLevel(" + std::to_string(flags) + ")");
  }
  HRESULT SetDisplayMode(DWORD w, DWORD h, DWORD b, DWORD, DWORD) override {
    return answer("SetDisplayMode(" + std::to_string(w) + "x" + std::to_string(h) + "x" +
                  std::to_string(b) + ")");
  }
  // The primary bit is checked before the z-buffer bit. Anything else counts as a plain buffer,
  // and the surface it returns is named "back".
  HRESULT CreateSurface(DDSURFACEDESC2* d, IDirectDrawSurface7** out, void*) override {
    std::string what = (d->ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE) ? "primary"
                       : (d->ddsCaps.dwCaps & DDSCAPS_ZBUFFER)      ? "zbuffer"
                                                                    : "buffer";
    // snprintf cuts off a label that does not fit in 96 characters.
    char detail[96];
    if (what == "zbuffer")
      std::snprintf(detail, sizeof detail, "CreateSurface(zbuffer, flags 0x%X, caps 0x%X, %u bits)",
                    d->dwFlags, d->ddsCaps.dwCaps, d->ddpfPixelFormat.dwZBufferBitDepth);
    else
      std::snprintf(detail, sizeof detail, "CreateSurface(%s, flags 0x%X, caps 0x%X)", what.c_str(),
                    d->dwFlags, d->ddsCaps.dwCaps);
    // For a z-buffer, failures are looked up under the short label "CreateSurface(zbuffer)". The
    // log entry is then replaced with the detailed one, so one failure entry covers every depth
    // while the log still shows, for example, "16 bits".
    HRESULT r = answer(what == "zbuffer" ? "CreateSurface(zbuffer)" : detail);
    if (what == "zbuffer") log_calls.back() = detail;
    *out = new_surface(what == "buffer" ? "back" : what);
    return r;
  }
};

// Drives the fakes through dx_system. It keeps each created fake_ddraw in made, so the pointers it
// returns outlive the call.
struct fake_system : dx_system {
  std::vector<fake_driver_spec> drivers;
  std::vector<std::unique_ptr<fake_ddraw>> made;
  std::vector<GUID> guids;

  // The test fails if flags is not 7. GUIDs are reassigned as 1..N on each call, and each
  // description is copied because the callback takes a non-const buffer.
  HRESULT enumerate(LPDDENUMCALLBACKEXA callback, void* context, DWORD flags) override {
    EXPECT_EQ(flags, 7u);
    guids.resize(drivers.size());
    for (size_t i = 0; i < drivers.size(); ++i) {
      guids[i] = guid_of(static_cast<int>(i + 1));
      std::string description = drivers[i].description;
      char name[] = "driver";
      callback(drivers[i].primary ? nullptr : &guids[i], description.data(), name, context,
               nullptr);
    }
    return DD_OK;
  }
  // A null GUID, or one that matches no driver, selects drivers[0]. With no drivers, the
  // fake_ddraw gets a null spec. out is set even when the call is set to fail.
  HRESULT create(GUID* driver, void** out, const GUID&) override {
    HRESULT r =
        answer(std::string("DirectDrawCreateEx(") + (driver ? "secondary" : "primary") + ")");
    size_t index = 0;
    if (driver)
      for (size_t i = 0; i < guids.size(); ++i)
        if (guids[i] == *driver) index = i;
    made.push_back(std::make_unique<fake_ddraw>(drivers.empty() ? nullptr : &drivers[index]));
    *out = static_cast<IDirectDraw7*>(made.back().get());
    return r;
  }
};

}  // namespace zf_fake
