/*
 * Owns the device list and the single device_record. enumerate_devices walks every DirectDraw
 * driver, gathering its display modes and then the Direct3D devices able to render into them.
 * create_device opens the chosen entry's surfaces, depth buffer, device, viewport and projection
 * and allocates both batch arrays; update_screen presents by blit or flip; release_device frees
 * the DirectX objects and the row table. Every checked DirectX call goes through dx_check, which
 * ends the program on failure, so each creation step may assume the ones before it succeeded.
 */
#include "render/device.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/fatal_error.h"
#include "platform/win/win.h"

device_info device_list[MAX_DEVICES];
device_record device_state;

// ------------------------------------------------------------------ errors

const char* dx_error_name(HRESULT result) {
  // ZF_DDERR_CODES is expanded once with ZF_NAME_CASE, so each listed code becomes a case
  // returning its own name as a string.
  switch (result) {
#define ZF_NAME_CASE(name, value) \
  case name:                      \
    return #name;
    ZF_DDERR_CODES(ZF_NAME_CASE)
#undef ZF_NAME_CASE
    default:
      return "? UNKNOWN DX ERROR";
  }
}

void debug_error(HWND window, const char* text) {
  // Opened in "wt" mode, which truncates, so the file holds only the last error; when it cannot be
  // opened the box is still shown.
  if (FILE* log = std::fopen("debug_error.txt", "wt")) {
    std::fprintf(log, "Debug_Error: %s\n", text);
    std::fflush(log);
    std::fclose(log);
  }
  fatal_error(window, text);
}

HRESULT dx_check(HWND window, HRESULT result, const char* label) {
  // Only 0 passes; any other value, negative or not, is reported. Messages longer than 159
  // characters are cut by snprintf.
  if (result == 0) return result;
  char text[160];
  std::snprintf(text, sizeof text, "ZF-DX Error: %s - %s", label, dx_error_name(result));
  debug_error(window, text);
}

// ------------------------------------------------------------------ enumeration

namespace {

// What the driver callback collects for the devices of one driver.
struct driver_template {
  // info collects one driver's name, caps, guid and modes; count points at enumerate_devices'
  // counter.
  device_info info;
  int* count;
};

void copy_name(char (&to)[40], const char* from) {
  // Cuts the text to 39 characters and always terminates it; a null source gives an empty name.
  std::snprintf(to, sizeof to, "%s", from ? from : "");
}

HRESULT mode_callback(DDSURFACEDESC2* mode, void* context) {
  auto* t = static_cast<driver_template*>(context);
  // The list has room for MAX_MODES; further modes are left out.
  if (t->info.mode_count < MAX_MODES) t->info.modes[t->info.mode_count++] = *mode;
  return DDENUMRET_OK;
}

// Maps a mode's bits per pixel to the matching DDBD flag; any other depth, such as 8 bits, never
// matches.
bool renders_to_depth(const D3DDEVICEDESC7& desc, DWORD bits) {
  switch (bits) {
    case 32:
      return desc.dwDeviceRenderBitDepth & DDBD_32;
    case 24:
      return desc.dwDeviceRenderBitDepth & DDBD_24;
    case 16:
      return desc.dwDeviceRenderBitDepth & DDBD_16;
    default:
      return false;
  }
}

HRESULT device_callback(char* description, char* name, D3DDEVICEDESC7* desc, void* context) {
  (void)description;
  auto* t = static_cast<driver_template*>(context);
  if (*t->count >= MAX_DEVICES) return D3DENUMRET_OK;  // the list is full: the rest is left out
  device_info& d = device_list[*t->count];
  // Zeroed so that fullscreen and the fields set below start from 0.
  std::memset(&d, 0, sizeof d);

  d.device_desc = *desc;
  d.device_guid = desc->deviceGUID;
  d.device_guid_ptr = &d.device_guid;
  // Holds the masked bit itself, not 0 or 1: nonzero means hardware.
  d.hardware = static_cast<int>(desc->dwDevCaps & D3DDEVCAPS_HWRASTERIZATION);
  d.mode_count = 0;
  d.hal_caps = t->info.hal_caps;
  d.hel_caps = t->info.hel_caps;

  // A secondary driver's devices take the driver's description as their name; the primary driver's
  // (null guid) keep the device's own name.
  if (t->info.driver_guid_ptr) {
    d.driver_guid = t->info.driver_guid;
    d.driver_guid_ptr = &d.driver_guid;
    copy_name(d.name, t->info.name);
  } else {
    d.driver_guid_ptr = nullptr;
    copy_name(d.name, name);
  }

  // Only a secondary driver's software devices are refused here; the primary driver's are recorded
  // and dropped later by enumerate_devices.
  if (d.driver_guid_ptr && !d.hardware) return D3DENUMRET_OK;

  for (int i = 0; i < t->info.mode_count; ++i) {
    const DDSURFACEDESC2& m = t->info.modes[i];
    // A mode is kept only when the device renders at its bit depth: a 16-bit mode needs DDBD_16.
    if (renders_to_depth(*desc, m.ddpfPixelFormat.dwRGBBitCount)) d.modes[d.mode_count++] = m;
  }
  if (d.mode_count == 0) return D3DENUMRET_OK;

  // A zero width marks driver_callback's pseudo-mode: the device can window and its default is the
  // first real mode. When the device cannot render at the desktop depth the pseudo-mode was
  // filtered out, a real mode leads, and the device is full-screen only.
  if (d.modes[0].dwWidth != 0) {
    d.can_window = 0;
    d.mode = d.modes[0];
  } else {
    d.can_window = 1;
    if (d.mode_count > 1) d.mode = d.modes[1];
  }
  // Advanced only for a device that passed every check, so a rejected one is overwritten by the
  // next.
  ++*t->count;
  return D3DENUMRET_OK;
}

BOOL driver_callback(GUID* guid, char* description, char* /*name*/, void* context,
                     void* /*monitor*/) {
  int* count = static_cast<int*>(context);
  IDirectDraw7* ddraw = nullptr;
  // A driver whose DirectDraw or Direct3D object cannot be made is skipped; enumeration goes on.
  if (DirectDrawCreateEx(guid, reinterpret_cast<void**>(&ddraw), IID_IDirectDraw7, nullptr) != 0 ||
      !ddraw)
    return DDENUMRET_OK;
  IDirect3D7* d3d = nullptr;
  if (ddraw->QueryInterface(IID_IDirect3D7, reinterpret_cast<void**>(&d3d)) != 0 || !d3d) {
    ddraw->Release();
    return DDENUMRET_OK;
  }

  static driver_template t;  // large: kept off the stack
  // Cleared per driver because the static record would still hold the previous driver's name and
  // modes.
  std::memset(&t.info, 0, sizeof t.info);
  t.count = count;
  copy_name(t.info.name, description);
  t.info.hal_caps.dwSize = sizeof(DDCAPS);
  t.info.hel_caps.dwSize = sizeof(DDCAPS);
  ddraw->GetCaps(&t.info.hal_caps, &t.info.hel_caps);
  // device_callback only tests this for null; it copies driver_guid into the device's own record.
  t.info.driver_guid_ptr = guid;

  if (guid) {
    t.info.driver_guid = *guid;
  } else if (t.info.hal_caps.dwCaps2 & DDCAPS2_CANRENDERWINDOWED) {
    DDSURFACEDESC2& pseudo = t.info.modes[0];
    std::memset(&pseudo, 0, sizeof pseudo);
    pseudo.dwSize = sizeof pseudo;
    pseudo.ddpfPixelFormat.dwRGBBitCount = desktop_bits_per_pixel();
    t.info.mode_count = 1;
  }

  // Modes first: device_callback filters t.info.modes for each device.
  ddraw->EnumDisplayModes(0, nullptr, &t, mode_callback);
  d3d->EnumDevices(device_callback, &t);
  d3d->Release();
  ddraw->Release();
  return DDENUMRET_OK;
}

}  // namespace

// -1 and a null list when no device was recorded; otherwise the number of hardware devices, which
// may be 0.
int enumerate_devices(device_info** list) {
  int count = 0;
  DirectDrawEnumerateExA(
      driver_callback, &count,
      DDENUM_ATTACHEDSECONDARYDEVICES | DDENUM_DETACHEDSECONDARYDEVICES | DDENUM_NONDISPLAYDEVICES);
  if (count == 0) {
    *list = nullptr;
    return -1;
  }

  // Windowed devices: drop the pseudo-mode, the dialog lists real modes only.
  for (int i = 0; i < count; ++i) {
    device_info& d = device_list[i];
    if (d.can_window != 1) continue;
    // Devices are recorded only with at least one mode, so mode_count - 1 is never negative: 3
    // modes become 2, shifted down one slot.
    std::memmove(&d.modes[0], &d.modes[1], sizeof(DDSURFACEDESC2) * (d.mode_count - 1));
    --d.mode_count;
  }

  // Only hardware devices reach the dialog.
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    if (!device_list[i].hardware) continue;
    // Copies only when earlier entries were dropped, so a device never copies onto itself.
    if (kept != i) {
      device_list[kept] = device_list[i];
      // The guid pointers point into the record itself: re-aim them after the move.
      device_list[kept].device_guid_ptr = &device_list[kept].device_guid;
      if (device_list[kept].driver_guid_ptr)
        device_list[kept].driver_guid_ptr = &device_list[kept].driver_guid;
    }
    ++kept;
  }
  *list = device_list;
  return kept;
}

// ------------------------------------------------------------------ creation

namespace {

struct zbuffer_search {
  DDPIXELFORMAT* request;
  bool found;
};

HRESULT zbuffer_callback(DDPIXELFORMAT* format, void* context) {
  auto* s = static_cast<zbuffer_search*>(context);
  // The first format with the requested depth is copied over the request and enumeration stops.
  if (format->dwZBufferBitDepth != s->request->dwZBufferBitDepth) return D3DENUMRET_OK;
  *s->request = *format;
  s->found = true;
  return D3DENUMRET_CANCEL;
}

}  // namespace

// Rejects near equal to far and a field of view whose half-angle sine is near zero. With fov pi/2,
// c = 1; near 1 and far 1000 give q = 1000/999 ≈ 1.001 and _43 ≈ -1.001.
HRESULT build_projection(D3DMATRIX* m, float fov, float aspect, float near_z, float far_z) {
  if (std::fabs(far_z - near_z) < 0.01f) return E_INVALIDARG;
  if (std::fabs(std::sin(fov / 2)) < 0.01f) return E_INVALIDARG;
  const float c = std::cos(fov / 2) / std::sin(fov / 2);
  const float q = far_z / (far_z - near_z);
  std::memset(m, 0, sizeof *m);
  m->_11 = aspect * c;
  m->_22 = c;
  m->_33 = q;
  m->_43 = -q * near_z;
  m->_44 = 1.0f;
  return S_OK;
}

void set_default_states(IDirect3DDevice7* d) {
  d->SetRenderState(D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD);
  d->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRENDERSTATE_CLIPPING, TRUE);
  d->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
  d->SetRenderState(D3DRENDERSTATE_SPECULARENABLE, FALSE);
  d->SetRenderState(D3DRENDERSTATE_DITHERENABLE, TRUE);
  d->SetRenderState(D3DRENDERSTATE_ZENABLE, D3DZB_TRUE);
  d->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, TRUE);
  d->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, FALSE);

  d->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTFG_LINEAR);
  d->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTFN_LINEAR);
  d->SetTextureStageState(0, D3DTSS_ADDRESS, D3DTADDRESS_WRAP);
  d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  d->SetTexture(1, nullptr);
}

// Null only for a null choice; any DirectX failure ends the program. The returned imagebuffer
// holds no pixels, only the mode's size and a row table with row_offset[y] = y * width, so row 2
// of a 640-wide mode starts at 1280.
imagebuffer* create_device(HWND window, const device_info* choice) {
  if (!choice) return nullptr;
  device_record& s = device_state;
  const DWORD width = choice->mode.dwWidth;
  const DWORD height = choice->mode.dwHeight;
  const DWORD depth = choice->mode.ddpfPixelFormat.dwRGBBitCount;

  s.screen = imagebuffer{};
  s.screen.width = static_cast<int32_t>(width);
  s.screen.height = static_cast<int32_t>(height);
  s.screen.pixel_count = s.screen.width * s.screen.height;
  s.screen.row_offset = new int32_t[height > 0 ? height : 1];
  for (DWORD y = 0; y < height; ++y) s.screen.row_offset[y] = static_cast<int32_t>(y * width);
  s.window = window;

  dx_check(window,
           DirectDrawCreateEx(choice->driver_guid_ptr, reinterpret_cast<void**>(&s.ddraw),
                              IID_IDirectDraw7, nullptr),
           "DirectDrawCreateEx");
  dx_check(window, s.ddraw->QueryInterface(IID_IDirect3D7, reinterpret_cast<void**>(&s.d3d)),
           "Create D3D");
  dx_check(window,
           s.ddraw->SetCooperativeLevel(
               window, choice->fullscreen ? (DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE) : DDSCL_NORMAL),
           "SetCooperativeLevel");
  // Only full screen changes the display mode; a windowed device renders at the desktop's.
  if (choice->fullscreen)
    dx_check(window, s.ddraw->SetDisplayMode(width, height, depth, 0, 0), "SetDisplayMode FAILED");

  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof desc;
  // Full screen: a flipping chain with one back buffer. Windowed: a plain primary plus a separate
  // offscreen 3D surface of the mode's size, which update_screen copies.
  if (choice->fullscreen) {
    desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    desc.ddsCaps.dwCaps =
        DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE;
    desc.dwBackBufferCount = 1;
    s.windowed = 0;
  } else {
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    s.windowed = 1;
  }
  dx_check(window, s.ddraw->CreateSurface(&desc, &s.primary, nullptr), "CreateSurface (primary)");

  if (choice->fullscreen) {
    DDSCAPS2 caps{};
    caps.dwCaps = DDSCAPS_BACKBUFFER;
    s.primary->GetAttachedSurface(&caps, &s.back_buffer);
  } else {
    desc = DDSURFACEDESC2{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
    desc.dwWidth = width;
    desc.dwHeight = height;
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE;
    dx_check(window, s.ddraw->CreateSurface(&desc, &s.back_buffer, nullptr),
             "CreateSurface (buffer)");
  }

  DDSURFACEDESC2 zdesc{};
  zdesc.dwSize = sizeof zdesc;
  // Starts from the back buffer's description for width, height and pixel format; its colour bit
  // count shares a union with dwZBufferBitDepth, so a 16-bit mode first asks for a 16-bit depth
  // buffer.
  if (s.back_buffer) s.back_buffer->GetSurfaceDesc(&zdesc);
  zdesc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
  zdesc.ddsCaps.dwCaps = DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY;

  // Depth format: first the back buffer's depth, then 24, then 16 bits.
  zbuffer_search search{&zdesc.ddpfPixelFormat, false};
  zdesc.ddpfPixelFormat.dwSize = 0;
  s.d3d->EnumZBufferFormats(choice->device_guid, zbuffer_callback, &search);
  for (DWORD bits : {24u, 16u}) {
    if (search.found) break;
    zdesc.ddpfPixelFormat.dwZBufferBitDepth = bits;
    s.d3d->EnumZBufferFormats(choice->device_guid, zbuffer_callback, &search);
  }
  // debug_error does not return, so the creation below always has a depth format.
  if (!search.found) debug_error(window, "Device doesn't support requested zbuffer format");

  dx_check(window, s.ddraw->CreateSurface(&zdesc, &s.zbuffer, nullptr), "CreateSurface (ZBuffer)");
  // Attached to the back buffer before the device is created on that surface.
  dx_check(window, s.back_buffer->AddAttachedSurface(s.zbuffer), "AddAttachedSurface(ZBuffer)");
  dx_check(window, s.d3d->CreateDevice(choice->device_guid, s.back_buffer, &s.device),
           "d3d->CreateDevice");

  // Covers the whole mode with depth 0..1, the range of screen_vertex z.
  s.viewport = D3DVIEWPORT7{0, 0, width, height, 0.0f, 1.0f};
  dx_check(window, s.device->SetViewport(&s.viewport), "Device->SetViewport");

  set_default_states(s.device);

  // Result not checked; the default near 1 and far 1000 pass both tests.
  build_projection(&s.projection, PROJECTION_FOV, 1.0f, s.depth_near, s.depth_far);
  dx_check(window, s.device->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &s.projection),
           "Device->SetTransform");

  // Batching starts empty with no current material.
  s.texture_count = 0;
  s.vertex_count = 0;
  s.current_material = nullptr;
  s.scene_closed = 1;

  s.vertex_buffer = new tl_vertex[VERTEX_BUFFER_SIZE]();
  s.vertex_buffer2 = new tl_vertex2[VERTEX_BUFFER_SIZE]();
  // Points into the global record; its row table lives until release_device.
  return &s.screen;
}

// ------------------------------------------------------------------ presentation

void update_screen() {
  device_record& s = device_state;
  HRESULT result;
  // Windowed copies the whole back buffer to the client origin; full screen flips. Either result
  // goes through dx_check, so a lasting failure is fatal.
  if (s.windowed) {
    // The client area's origin in screen coordinates; the stand-in's primary
    // surface is the window itself, so the copy lands in its client area.
    POINT origin = client_to_screen(s.window, POINT{0, 0});
    result = s.primary->BltFast(static_cast<DWORD>(origin.x), static_cast<DWORD>(origin.y),
                                s.back_buffer, nullptr, DDBLTFAST_NOCOLORKEY);
  } else {
    // A lost surface would fail forever; give up after a bounded number of tries.
    int tries = 0;
    do {
      result = s.primary->Flip(nullptr, DDFLIP_WAIT);
    } while (result != 0 && ++tries < 1000);
  }
  dx_check(s.window, result, "Update Screen");
}

void release_device() {
  device_record& s = device_state;
  auto release = [](auto*& object) {
    if (object) {
      object->Release();
      object = nullptr;
    }
  };
  // Staging surfaces released and counts zeroed together, so uploads after a new device start
  // counting afresh.
  for (IDirectDrawSurface7*& staging : s.staging) release(staging);
  for (uint32_t& count : s.upload_count) count = 0;
  // Each object is nulled after release, so a second call releases nothing twice.
  release(s.zbuffer);
  release(s.device);
  release(s.back_buffer);
  release(s.primary);
  release(s.d3d);
  release(s.ddraw);
  delete[] s.screen.row_offset;
  s.screen.row_offset = nullptr;
}
