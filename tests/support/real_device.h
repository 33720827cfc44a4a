// The render device on the real display layer, drawing into an off-screen
// W x H 32-bit (or 16-bit R5G6B5) target with a depth buffer and no window, for
// tests that look at the pixels the whole path (batchers, display layer,
// rasteriser) makes. `device` picks the primary display's 3D device by its
// place in the list: 0 the software device, 1 the GL device (when listed;
// has_device tells).
//
//   zf_test::real_device dev(96, 72);   // fills device_state; undone on destruction
//   End_ExclusiveTransparency(); clear_frame(); ... end_frame();
//   std::vector<uint32_t> rgb = dev.pixels();  // 0x00RRGGBB, top row first
//
// The states are those create_device sets, in the same order. Only one
// real_device may live at a time (device_state is global).
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/dx/ddraw.h"
#include "render/device.h"

namespace zf_test {

class real_device {
 public:
  real_device(int width, int height, int device = 0, int bits = 32)
      : width_(width), height_(height), device_(device), bits_(bits) {
    try {
      open();
    } catch (...) {
      tear_down();
      throw;
    }
  }

  ~real_device() { tear_down(); }

  real_device(const real_device&) = delete;
  real_device& operator=(const real_device&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  imagebuffer* screen() { return &device_state.screen; }

  // Whether the primary display lists a 3D device at place `device`.
  static bool has_device(int device) {
    IDirectDraw7* ddraw = nullptr;
    IDirect3D7* d3d = nullptr;
    int count = 0;
    if (DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&ddraw), IID_IDirectDraw7, nullptr) ==
            DD_OK &&
        ddraw->QueryInterface(IID_IDirect3D7, reinterpret_cast<void**>(&d3d)) == DD_OK)
      d3d->EnumDevices(
          [](char*, char*, D3DDEVICEDESC7*, void* c) -> HRESULT {
            ++*static_cast<int*>(c);
            return D3DENUMRET_OK;
          },
          &count);
    if (d3d) d3d->Release();
    if (ddraw) ddraw->Release();
    return device >= 0 && device < count;
  }

  // The target as 0x00RRGGBB words, top row first (waits for queued drawing);
  // 16-bit pixels are widened by bit replication.
  std::vector<uint32_t> pixels() const {
    std::vector<uint32_t> out(static_cast<size_t>(width_) * height_, 0);
    IDirectDrawSurface7* target = device_state.back_buffer;
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    if (!target || target->Lock(nullptr, &d, DDLOCK_WAIT, nullptr) != DD_OK || !d.lpSurface)
      fail("the target cannot be locked");
    for (int y = 0; y < height_; ++y) {
      const auto* row =
          static_cast<const uint8_t*>(d.lpSurface) + static_cast<ptrdiff_t>(y) * d.lPitch;
      for (int x = 0; x < width_; ++x) {
        uint32_t p = 0;
        if (bits_ == 16) {
          uint16_t w;
          std::memcpy(&w, row + 2 * x, 2);
          const uint32_t r = w >> 11, g = (w >> 5) & 63, b = w & 31;
          p = (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
        } else {
          std::memcpy(&p, row + 4 * x, 4);
        }
        out[static_cast<size_t>(y) * width_ + x] = p & 0xFFFFFF;
      }
    }
    target->Unlock(nullptr);
    return out;
  }

 private:
  void open() {
    const int width = width_, height = height_;
    device_record& s = device_state;
    s = device_record{};
    s.screen.width = width;
    s.screen.height = height;
    s.screen.pixel_count = width * height;
    s.screen.row_offset = new int32_t[height > 0 ? height : 1];
    for (int y = 0; y < height; ++y) s.screen.row_offset[y] = y * width;

    require(
        DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&s.ddraw), IID_IDirectDraw7, nullptr),
        "DirectDrawCreateEx");
    require(s.ddraw->QueryInterface(IID_IDirect3D7, reinterpret_cast<void**>(&s.d3d)),
            "QueryInterface(IID_IDirect3D7)");
    GUID device_guid{};
    bool found = false;
    struct search {
      GUID* guid;
      bool* found;
      int skip;
    } context{&device_guid, &found, device_};
    s.d3d->EnumDevices(
        [](char*, char*, D3DDEVICEDESC7* desc, void* c) -> HRESULT {
          auto* f = static_cast<search*>(c);
          if (f->skip-- > 0) return D3DENUMRET_OK;
          *f->guid = desc->deviceGUID;
          *f->found = true;
          return D3DENUMRET_CANCEL;
        },
        &context);
    if (!found) fail("no 3D device");

    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
    desc.dwWidth = static_cast<DWORD>(width);
    desc.dwHeight = static_cast<DWORD>(height);
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE;
    desc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    desc.ddpfPixelFormat.dwFlags = DDPF_RGB;
    desc.ddpfPixelFormat.dwRGBBitCount = bits_ == 16 ? 16 : 32;
    desc.ddpfPixelFormat.dwRBitMask = bits_ == 16 ? 0xF800 : 0xFF0000;
    desc.ddpfPixelFormat.dwGBitMask = bits_ == 16 ? 0x07E0 : 0xFF00;
    desc.ddpfPixelFormat.dwBBitMask = bits_ == 16 ? 0x001F : 0xFF;
    require(s.ddraw->CreateSurface(&desc, &s.back_buffer, nullptr), "CreateSurface (buffer)");

    DDSURFACEDESC2 zdesc{};
    zdesc.dwSize = sizeof zdesc;
    zdesc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
    zdesc.dwWidth = desc.dwWidth;
    zdesc.dwHeight = desc.dwHeight;
    zdesc.ddsCaps.dwCaps = DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY;
    zdesc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    zdesc.ddpfPixelFormat.dwFlags = DDPF_ZBUFFER;
    zdesc.ddpfPixelFormat.dwZBufferBitDepth = 24;
    zdesc.ddpfPixelFormat.dwZBitMask = 0xFFFFFF;
    require(s.ddraw->CreateSurface(&zdesc, &s.zbuffer, nullptr), "CreateSurface (ZBuffer)");
    require(s.back_buffer->AddAttachedSurface(s.zbuffer), "AddAttachedSurface(ZBuffer)");
    require(s.d3d->CreateDevice(device_guid, s.back_buffer, &s.device), "d3d->CreateDevice");

    s.viewport = D3DVIEWPORT7{0, 0, desc.dwWidth, desc.dwHeight, 0.0f, 1.0f};
    require(s.device->SetViewport(&s.viewport), "SetViewport");

    // As create_device leaves the device.
    set_default_states(s.device);
    build_projection(&s.projection, PROJECTION_FOV, 1.0f, s.depth_near, s.depth_far);
    require(s.device->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &s.projection), "SetTransform");

    s.texture_count = 0;
    s.vertex_count = 0;
    s.current_material = nullptr;
    s.scene_closed = 1;
    s.vertex_buffer = new tl_vertex[VERTEX_BUFFER_SIZE]();
    s.vertex_buffer2 = new tl_vertex2[VERTEX_BUFFER_SIZE]();
  }

  [[noreturn]] static void fail(const char* what) {
    throw std::runtime_error(std::string("real_device: ") + what);
  }
  static void require(HRESULT result, const char* what) {
    if (result != DD_OK) fail(what);
  }

  static void tear_down() {
    device_record& s = device_state;
    auto release = [](auto*& object) {
      if (object) object->Release();
      object = nullptr;
    };
    for (int i = 0; i < s.texture_count && i < MAX_TEXTURES; ++i) release(s.textures[i]);
    release(s.device);
    release(s.zbuffer);
    release(s.back_buffer);
    release(s.d3d);
    release(s.ddraw);
    delete[] s.vertex_buffer;
    delete[] s.vertex_buffer2;
    delete[] s.screen.row_offset;
    s = device_record{};
  }

  int width_, height_;
  int device_ = 0, bits_ = 32;
};

}  // namespace zf_test
