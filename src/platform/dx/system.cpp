// Drivers, display modes and the Direct3D object of our display layer: one
// driver per SDL display (the first is the primary, GUID null), one software
// device per driver and, on the primary driver, the GL device after it.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "platform/dx/dx_internal.h"
#include "platform/win/win.h"

// IID_IDirectDraw7 is the only interface that create accepts, and both identifiers are compared in
// QueryInterface.
const GUID IID_IDirectDraw7 = {
    0x15e65ec0, 0x3b9c, 0x11d2, {0xb9, 0x2f, 0x00, 0x60, 0x97, 0x97, 0xea, 0x5b}};
const GUID IID_IDirect3D7 = {
    0xf5049e77, 0x4861, 0x11d2, {0xa4, 0x07, 0x00, 0xa0, 0xc9, 0x06, 0x29, 0xa8}};
// Identifies the CPU rasteriser device. EnumDevices reports it first on every driver, and ours()
// accepts it on any display.
const GUID software_device_guid = {
    0x5a46a001, 0x7a46, 0x4d45, {'Z', 'F', 'R', 'A', 'S', 'T', 'E', 'R'}};

namespace {

// The display index is added to Data1, so display 2 gets Data1 0x5a460002. create recovers the
// index by subtracting the same base, then checks that the whole GUID matches.
GUID driver_guid(int display_index) {
  return GUID{0x5a460000u + static_cast<uint32_t>(display_index),
              0x4452,
              0x5652,
              {'D', 'I', 'S', 'P', 'L', 'A', 'Y', 0}};
}

// Resolutions every display offers besides its own list (320 x 240: the classic low resolution of
// such shows, and a cheap one for whole-show tests).
constexpr std::pair<int, int> standard_sizes[] = {{320, 240},  {640, 480},  {800, 600},
                                                  {1024, 768}, {1280, 720}, {1920, 1080}};

// Collects the display's SDL modes, its desktop size and the standard sizes, then sorts them and
// drops duplicates. Each width and height pair therefore appears once, ordered by width and then
// height. Refresh rates and formats are dropped, so modes that differ only in those become one
// entry.
std::vector<std::pair<int, int>> display_sizes(int display_index) {
  std::vector<std::pair<int, int>> sizes;
  const int n = SDL_GetNumDisplayModes(display_index);
  for (int i = 0; i < n; ++i) {
    SDL_DisplayMode m{};
    // Modes that SDL fails to report, or that have a zero side, are skipped. A failing
    // SDL_GetNumDisplayModes returns a negative count, so the loop does not run.
    if (SDL_GetDisplayMode(display_index, i, &m) == 0 && m.w > 0 && m.h > 0)
      sizes.emplace_back(m.w, m.h);
  }
  // The desktop size is added on its own, since it need not be among the listed modes.
  SDL_DisplayMode desktop{};
  if (SDL_GetDesktopDisplayMode(display_index, &desktop) == 0 && desktop.w > 0)
    sizes.emplace_back(desktop.w, desktop.h);
  for (auto s : standard_sizes) sizes.push_back(s);
  // std::unique removes only adjacent duplicates, so the sort must come first: {640x480, 320x240,
  // 640x480} becomes {320x240, 640x480}.
  std::sort(sizes.begin(), sizes.end());
  sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
  return sizes;
}

// The IDirect3D7 of one driver. display_index decides whether the GL device is offered and
// accepted.
struct direct3d : counted<IDirect3D7> {
  int display_index;
  explicit direct3d(int index) : display_index(index) {}

  // Both entries share one capability description; only the GUID and the description text differ.
  // A cancel from the first callback stops before the GL device is reported.
  HRESULT EnumDevices(LPD3DENUMDEVICESCALLBACK7 callback, void* context) override {
    if (!callback) return DDERR_INVALIDPARAMS;
    D3DDEVICEDESC7 desc{};
    desc.dwDevCaps = D3DDEVCAPS_HWRASTERIZATION;
    desc.dwDeviceRenderBitDepth = DDBD_16 | DDBD_32;
    desc.dwDeviceZBufferBitDepth = DDBD_16 | DDBD_24 | DDBD_32;
    desc.dwMinTextureWidth = desc.dwMinTextureHeight = 1;
    desc.dwMaxTextureWidth = desc.dwMaxTextureHeight = 4096;
    desc.deviceGUID = software_device_guid;
    // The enumeration callback takes non-const char pointers, so the descriptions are local arrays
    // rather than literals.
    char description[] = "Triangle rasteriser running on the CPU";
    char name[40];
    // The copy is bounded to the 40-byte buffer, terminator included. The same buffer is then
    // handed to gl_device_available, and the GL entry is reported with whatever it holds after
    // that call.
    std::snprintf(name, sizeof name, "%s", SOFTWARE_DEVICE_NAME);
    if (callback(description, name, &desc, context) == D3DENUMRET_CANCEL) return DD_OK;
    // The GL device belongs to the primary display, where its context lives.
    if (display_index != 0 || !gl_device_available(name)) return DD_OK;
    char gl_description[] = "Triangles drawn with OpenGL";
    desc.deviceGUID = gl_device_guid;
    callback(gl_description, name, &desc, context);
    return DD_OK;
  }

  // Mirrors EnumDevices: the software device is accepted on any display, the GL device only on
  // display 0.
  bool ours(const GUID& device) const {
    return device == software_device_guid || (display_index == 0 && device == gl_device_guid);
  }

  HRESULT EnumZBufferFormats(const GUID& device, LPD3DENUMPIXELFORMATSCALLBACK callback,
                             void* context) override {
    if (!callback) return DDERR_INVALIDPARAMS;
    if (!ours(device)) return DDERR_INVALIDPARAMS;
    // Depth formats are offered in ascending depth, 16, 24, then 32; a cancel skips the rest.
    for (DWORD bits : {16u, 24u, 32u}) {
      DDPIXELFORMAT f = format_of(pixel_layout::depth, bits);
      if (callback(&f, context) == D3DENUMRET_CANCEL) break;
    }
    return DD_OK;
  }

  HRESULT CreateDevice(const GUID& device, IDirectDrawSurface7* target,
                       IDirect3DDevice7** out) override {
    if (!out || !target) return DDERR_INVALIDPARAMS;
    if (!ours(device)) return DDERR_INVALIDPARAMS;
    // Every surface that CreateSurface makes is a memory_surface. Only back buffers and offscreen
    // surfaces are accepted as render targets.
    auto* surface = static_cast<memory_surface*>(target);
    if (surface->kind != surface_kind::back_buffer && surface->kind != surface_kind::offscreen)
      return DDERR_INVALIDCAPS;
    // *out is cleared before the availability check, so each failure leaves it null. name only
    // gives gl_device_available somewhere to write.
    if (device == gl_device_guid) {
      char name[40];
      *out = nullptr;
      if (!gl_device_available(name)) return DDERR_NODIRECTDRAWHW;
      *out = make_gl_device(surface);
      // A null from make_gl_device is reported as out of video memory; a null from make_device is
      // reported as out of memory.
      return *out ? DD_OK : DDERR_OUTOFVIDEOMEMORY;
    }
    *out = make_device(surface);
    return *out ? DD_OK : DDERR_OUTOFMEMORY;
  }
};

// The IDirectDraw7 of one driver. cooperative records that SetCooperativeLevel succeeded, which
// SetDisplayMode and primary-surface creation both require.
struct direct_draw : counted<IDirectDraw7> {
  int display_index;
  bool cooperative = false;
  explicit direct_draw(int index) : display_index(index) {}

  // Each IDirect3D7 request makes a new object carrying this driver's display index. An
  // IDirectDraw7 request returns this object with one more reference.
  HRESULT QueryInterface(const GUID& iid, void** out) override {
    if (!out) return DDERR_INVALIDPARAMS;
    if (iid == IID_IDirect3D7) {
      *out = static_cast<IDirect3D7*>(new direct3d(display_index));
      return DD_OK;
    }
    if (iid == IID_IDirectDraw7) {
      AddRef();
      *out = static_cast<IDirectDraw7*>(this);
      return DD_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }

  // Only the hardware caps carry values: windowed rendering, and 256u << 20 = 268435456 bytes of
  // video memory, reported as both total and free. The emulation caps are zero apart from their
  // size.
  HRESULT GetCaps(DDCAPS* hal, DDCAPS* hel) override {
    if (hal) {
      std::memset(hal, 0, sizeof *hal);
      hal->dwSize = sizeof *hal;
      hal->dwCaps2 = DDCAPS2_CANRENDERWINDOWED;
      hal->dwVidMemTotal = hal->dwVidMemFree = 256u << 20;
    }
    if (hel) {
      std::memset(hel, 0, sizeof *hel);
      hel->dwSize = sizeof *hel;
    }
    return DD_OK;
  }

  // The flags and the filter description are ignored. Each size is reported twice, first at 16
  // bits as r5g6b5, then at 32 bits as x8r8g8b8.
  HRESULT EnumDisplayModes(DWORD, DDSURFACEDESC2*, void* context,
                           LPDDENUMMODESCALLBACK2 callback) override {
    if (!callback) return DDERR_INVALIDPARAMS;
    for (auto [w, h] : display_sizes(display_index)) {
      for (DWORD bits : {16u, 32u}) {
        DDSURFACEDESC2 mode{};
        mode.dwSize = sizeof mode;
        mode.dwFlags = DDSD_HEIGHT | DDSD_WIDTH | DDSD_PITCH | DDSD_PIXELFORMAT;
        mode.dwWidth = static_cast<DWORD>(w);
        mode.dwHeight = static_cast<DWORD>(h);
        mode.ddpfPixelFormat =
            format_of(bits == 16 ? pixel_layout::r5g6b5 : pixel_layout::x8r8g8b8);
        // The pitch is a tightly packed row: 640 pixels at 16 bits give 640 * 16 / 8 = 1280 bytes.
        mode.lPitch = static_cast<LONG>(w * bits / 8);
        if (callback(&mode, context) == DDENUMRET_CANCEL) return DD_OK;
      }
    }
    return DD_OK;
  }

  // Exclusive and fullscreen must both be set or both be clear. The window and the fullscreen flag
  // go into the process-wide display_target, while cooperative stays per object.
  HRESULT SetCooperativeLevel(HWND window, DWORD flags) override {
    SDL_Window* sdl = window_sdl(window);
    if (!sdl) return DDERR_NOHWND;
    const bool exclusive = flags & DDSCL_EXCLUSIVE;
    if (exclusive != static_cast<bool>(flags & DDSCL_FULLSCREEN)) return DDERR_INVALIDPARAMS;
    display_target& d = display();
    d.window = sdl;
    d.fullscreen = exclusive;
    cooperative = true;
    return DD_OK;
  }

  // The refresh rate and flags arguments are ignored. Any size up to 16384 on each side at 16 or
  // 32 bits is stored, with no check against the enumerated modes.
  HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bpp, DWORD, DWORD) override {
    if (!cooperative || !display().fullscreen) return DDERR_NOEXCLUSIVEMODE;
    if (width == 0 || height == 0 || width > 16384 || height > 16384) return DDERR_INVALIDMODE;
    if (bpp != 16 && bpp != 32) return DDERR_INVALIDMODE;
    // The mode lives in the back buffer; the window stays desktop-sized and scales it.
    display_target& d = display();
    d.mode_width = width;
    d.mode_height = height;
    d.mode_bits = bpp;
    return DD_OK;
  }

  // Without DDSD_CAPS the caps count as 0. Such a request passes the size checks and then ends in
  // DDERR_INVALIDCAPS.
  HRESULT CreateSurface(DDSURFACEDESC2* desc, IDirectDrawSurface7** out, void*) override {
    if (!desc || !out) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    const DWORD caps = (desc->dwFlags & DDSD_CAPS) ? desc->ddsCaps.dwCaps : 0;
    display_target& d = display();

    if (caps & DDSCAPS_PRIMARYSURFACE) {
      if (!cooperative) return DDERR_NOCOOPERATIVELEVELSET;
      // A flipping chain needs both FLIP and COMPLEX, and is allowed only in fullscreen.
      const bool chain = (caps & DDSCAPS_FLIP) && (caps & DDSCAPS_COMPLEX);
      if (chain && !d.fullscreen) return DDERR_NOEXCLUSIVEMODE;
      // A chain takes the size set by SetDisplayMode. A plain primary, or a chain made before any
      // mode was set (mode_width 0), takes the window size and the desktop depth instead.
      DWORD w = d.mode_width, h = d.mode_height, bits = d.mode_bits;
      if (!chain || w == 0) {
        int ww = 0, wh = 0;
        SDL_GetWindowSize(d.window, &ww, &wh);
        w = static_cast<DWORD>(ww);
        h = static_cast<DWORD>(wh);
        bits = desktop_bits_per_pixel();
      }
      // Only 16 bits selects r5g6b5; any other depth, such as 24, becomes x8r8g8b8.
      const pixel_layout l = bits == 16 ? pixel_layout::r5g6b5 : pixel_layout::x8r8g8b8;
      auto* primary = new memory_surface(surface_kind::primary, w, h, l);
      if (chain) {
        // Exactly one back buffer is accepted. The half-built primary is released before failing.
        if (!(desc->dwFlags & DDSD_BACKBUFFERCOUNT) || desc->dwBackBufferCount != 1) {
          primary->Release();
          return DDERR_INVALIDPARAMS;
        }
        primary->attached_back = new memory_surface(surface_kind::back_buffer, w, h, l);
      }
      *out = primary;
      return DD_OK;
    }

    const bool sized = (desc->dwFlags & DDSD_WIDTH) && (desc->dwFlags & DDSD_HEIGHT);
    if (!sized) return DDERR_INVALIDPARAMS;
    const DWORD w = desc->dwWidth, h = desc->dwHeight;
    if (w == 0 || h == 0) return DDERR_INVALIDPARAMS;
    if (w > 16384 || h > 16384) return DDERR_TOOBIGSIZE;

    // A depth buffer needs a pixel format flagged as z-buffer, and its bit depth is passed on as
    // given.
    if (caps & DDSCAPS_ZBUFFER) {
      if (!(desc->dwFlags & DDSD_PIXELFORMAT) || !(desc->ddpfPixelFormat.dwFlags & DDPF_ZBUFFER))
        return DDERR_INVALIDPIXELFORMAT;
      *out = new memory_surface(surface_kind::depth, w, h, pixel_layout::depth,
                                desc->ddpfPixelFormat.dwZBufferBitDepth);
      return DD_OK;
    }

    pixel_layout l;
    // A requested format that maps to the depth layout is refused for colour surfaces. Without a
    // format, the desktop depth picks r5g6b5 or x8r8g8b8.
    if (desc->dwFlags & DDSD_PIXELFORMAT) {
      l = layout_of(desc->ddpfPixelFormat);
      if (l == pixel_layout::depth) return DDERR_INVALIDPIXELFORMAT;
    } else {
      l = desktop_bits_per_pixel() == 16 ? pixel_layout::r5g6b5 : pixel_layout::x8r8g8b8;
    }
    surface_kind kind;
    // A texture in system memory becomes a staging surface, and any other texture a texture
    // surface. Caps with neither TEXTURE nor OFFSCREENPLAIN are refused.
    if (caps & DDSCAPS_TEXTURE)
      kind = (caps & DDSCAPS_SYSTEMMEMORY) ? surface_kind::staging : surface_kind::texture;
    else if (caps & DDSCAPS_OFFSCREENPLAIN)
      kind = surface_kind::offscreen;
    else
      return DDERR_INVALIDCAPS;
    *out = new memory_surface(kind, w, h, l);
    return DD_OK;
  }
};

// The SDL-backed dx_system that DirectDrawEnumerateExA and DirectDrawCreateEx reach through
// installed.
struct sdl_system : dx_system {
  HRESULT enumerate(LPDDENUMCALLBACKEXA callback, void* context, DWORD) override {
    if (!callback) return DDERR_INVALIDPARAMS;
    if (!video_ready()) return DD_OK;  // no display: no drivers
    const int n = SDL_GetNumVideoDisplays();
    for (int i = 0; i < n; ++i) {
      char description[40];
      const char* name = SDL_GetDisplayName(i);
      // Display names are cut to 39 characters, and a null name becomes Display.
      std::snprintf(description, sizeof description, "%s", name ? name : "Display");
      char driver_name[24];
      std::snprintf(driver_name, sizeof driver_name, "display%d", i);
      GUID guid = driver_guid(i);
      // Display 0 is reported with a null GUID, and create maps a null driver back to index 0.
      if (callback(i == 0 ? nullptr : &guid, description, driver_name, context, nullptr) ==
          DDENUMRET_CANCEL)
        break;
    }
    return DD_OK;
  }

  HRESULT create(GUID* driver, void** out, const GUID& iid) override {
    if (!out || !(iid == IID_IDirectDraw7)) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    if (!video_ready()) return DDERR_NODIRECTDRAWHW;
    int index = 0;
    if (driver) {
      // Data1 gives the index, and the GUID is rebuilt from it and compared in full. Any GUID not
      // made by driver_guid, or naming a display that does not exist, is refused: with two
      // displays, index 1 passes and index 2 fails.
      index = static_cast<int>(driver->Data1 - 0x5a460000u);
      if (!(*driver == driver_guid(index)) || index < 0 || index >= SDL_GetNumVideoDisplays())
        return DDERR_INVALIDDIRECTDRAWGUID;
    }
    *out = static_cast<IDirectDraw7*>(new direct_draw(index));
    return DD_OK;
  }
};

// installed starts at the SDL system until set_dx_system replaces it.
sdl_system real_system;
dx_system* installed = &real_system;

}  // namespace

// Returns the system being replaced, so a caller can put it back. A null argument restores the SDL
// system.
dx_system* set_dx_system(dx_system* system) {
  dx_system* previous = installed;
  installed = system ? system : &real_system;
  return previous;
}

HRESULT DirectDrawEnumerateExA(LPDDENUMCALLBACKEXA callback, void* context, DWORD flags) {
  return installed->enumerate(callback, context, flags);
}

HRESULT DirectDrawCreateEx(GUID* driver, void** out, const GUID& iid, void*) {
  return installed->create(driver, out, iid);
}

// One display_target for the whole process, made on first use. Every direct_draw shares it, so the
// latest SetCooperativeLevel and SetDisplayMode apply whichever driver they came through.
display_target& display() {
  static display_target d;
  return d;
}
