/*
 * Fills the global device_state for loading scenes without a window. The constructor sets the
 * screen description and row offsets, then open_offscreen creates a DirectDraw 7 / Direct3D 7
 * device. The device renders into a 32-bit off-screen surface with a 24-bit z-buffer, using the
 * first device enumerated. The destructor releases textures, the device and the vertex buffers,
 * then resets the record to its defaults.
 */
#include "app/offscreen_device.h"

#include <cstdint>
#include <cstdlib>

#include "image/imagebuffer.h"
#include "platform/dx/ddraw.h"
#include "render/device.h"

namespace {

bool open_offscreen(device_record& d, int width, int height) {
  // Any failing step returns false, leaving whatever was created so far in the record.
  if (DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&d.ddraw), IID_IDirectDraw7, nullptr) !=
          DD_OK ||
      d.ddraw->QueryInterface(IID_IDirect3D7, reinterpret_cast<void**>(&d.d3d)) != DD_OK)
    return false;
  struct first_device {
    GUID guid{};
    bool found = false;
  } first;
  // The callback cancels after the first device, so that device's GUID is the one used.
  d.d3d->EnumDevices(
      [](char*, char*, D3DDEVICEDESC7* desc, void* context) -> HRESULT {
        auto* f = static_cast<first_device*>(context);
        f->guid = desc->deviceGUID;
        f->found = true;
        return D3DENUMRET_CANCEL;
      },
      &first);
  if (!first.found) return false;

  DDSURFACEDESC2 target{};
  target.dwSize = sizeof target;
  target.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
  target.dwWidth = static_cast<DWORD>(width);
  target.dwHeight = static_cast<DWORD>(height);
  // A 32-bit RGB target with 8 bits each at 0xFF0000, 0xFF00 and 0xFF.
  target.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE;
  target.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
  target.ddpfPixelFormat.dwFlags = DDPF_RGB;
  target.ddpfPixelFormat.dwRGBBitCount = 32;
  target.ddpfPixelFormat.dwRBitMask = 0xFF0000;
  target.ddpfPixelFormat.dwGBitMask = 0xFF00;
  target.ddpfPixelFormat.dwBBitMask = 0xFF;
  DDSURFACEDESC2 depth{};
  depth.dwSize = sizeof depth;
  depth.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
  depth.dwWidth = static_cast<DWORD>(width);
  depth.dwHeight = static_cast<DWORD>(height);
  depth.ddsCaps.dwCaps = DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY;
  depth.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
  depth.ddpfPixelFormat.dwFlags = DDPF_ZBUFFER;
  depth.ddpfPixelFormat.dwZBufferBitDepth = 24;
  depth.ddpfPixelFormat.dwZBitMask = 0xFFFFFF;
  // The z-buffer is attached to the target before CreateDevice, which renders into that target.
  if (d.ddraw->CreateSurface(&target, &d.back_buffer, nullptr) != DD_OK ||
      d.ddraw->CreateSurface(&depth, &d.zbuffer, nullptr) != DD_OK ||
      d.back_buffer->AddAttachedSurface(d.zbuffer) != DD_OK ||
      d.d3d->CreateDevice(first.guid, d.back_buffer, &d.device) != DD_OK)
    return false;
  // The viewport covers the whole target with a depth range of 0 to 1.
  d.viewport =
      D3DVIEWPORT7{0, 0, static_cast<DWORD>(width), static_cast<DWORD>(height), 0.0f, 1.0f};
  d.device->SetViewport(&d.viewport);
  set_default_states(d.device);
  // Value-initialised buffers of VERTEX_BUFFER_SIZE, deleted in the destructor.
  d.vertex_buffer = new tl_vertex[VERTEX_BUFFER_SIZE]();
  d.vertex_buffer2 = new tl_vertex2[VERTEX_BUFFER_SIZE]();
  d.scene_closed = 1;
  return true;
}

}  // namespace

offscreen_device::offscreen_device(int width, int height) {
  // Nothing is shown: the display layer needs no real video system.
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  device_record& d = device_state;
  // Starts from a default record, so nothing is left over from an earlier user.
  d = device_record{};
  d.screen.width = width;
  d.screen.height = height;
  d.screen.pixel_count = width * height;
  // Row y starts at y * width pixels (row 3 of 640 is 1920); at least one entry is allocated even
  // when height is 0.
  d.screen.row_offset = new int32_t[height > 0 ? height : 1];
  for (int y = 0; y < height; ++y) d.screen.row_offset[y] = y * width;
  ok_ = open_offscreen(d, width, height);
}

offscreen_device::~offscreen_device() {
  device_record& d = device_state;
  // Also capped at MAX_TEXTURES, so a larger texture_count cannot index past the array.
  for (int i = 0; i < d.texture_count && i < MAX_TEXTURES; ++i)
    if (d.textures[i]) d.textures[i]->Release();
  release_device();
  delete[] d.vertex_buffer;
  delete[] d.vertex_buffer2;
  // Resets the record so the next user starts from defaults.
  d = device_record{};
}

// Points into the global record; valid only while this device lives.
imagebuffer* offscreen_device::screen() { return &device_state.screen; }
