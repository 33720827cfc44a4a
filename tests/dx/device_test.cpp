// The display layer's devices (0 the software device, 1 the GL device when
// OpenGL can be had) drawing into memory surfaces, through the same calls the
// render device makes; and the device list with and without OpenGL.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/dx/ddraw.h"
#include "platform/dx/display.h"
#include "platform/dx/gl_renderer.h"
#include "platform/win/win.h"

namespace {

// Pre-transformed vertex laid out for the format code 0x1C4 each quad passes to DrawPrimitive:
// screen position with rhw, diffuse and specular colours, then one texture coordinate pair.
struct vertex {
  float x, y, z, rhw;
  uint32_t diffuse, specular;
  float u, v;
};

// One enumerated device: its name and a copy of its description, so the list holds its own values.
struct listed_device {
  std::string name;
  D3DDEVICEDESC7 desc;
};

// Gathers devices in the order EnumDevices reports them; the captureless lambda is the callback,
// gets the vector back through the context pointer and returns D3DENUMRET_OK to keep enumerating.
std::vector<listed_device> primary_devices(IDirect3D7* d3d) {
  std::vector<listed_device> list;
  d3d->EnumDevices(
      [](char*, char* name, D3DDEVICEDESC7* desc, void* context) -> HRESULT {
        static_cast<std::vector<listed_device>*>(context)->push_back({name, *desc});
        return D3DENUMRET_OK;
      },
      &list);
  return list;
}

// Runs each test once per device index into primary_devices' list, 0 for the first listed device
// and 1 for the second.
class DxDevice : public ::testing::TestWithParam<int> {
 protected:
  IDirectDraw7* ddraw = nullptr;
  IDirect3D7* d3d = nullptr;
  IDirectDrawSurface7* target = nullptr;
  IDirectDrawSurface7* zbuffer = nullptr;
  IDirect3DDevice7* device = nullptr;
  GUID device_guid{};

  // Builds the chain in order: DirectDraw, its Direct3D interface, the device list, then a 64x32
  // target with a 16-bit depth surface attached before the device is created on it.
  void SetUp() override {
    ASSERT_EQ(
        DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&ddraw), IID_IDirectDraw7, nullptr),
        DD_OK);
    ASSERT_EQ(ddraw->QueryInterface(IID_IDirect3D7, reinterpret_cast<void**>(&d3d)), DD_OK);
    const std::vector<listed_device> list = primary_devices(d3d);
    // With only one device listed, the second instance skips here, leaving surfaces and device
    // null for TearDown.
    if (GetParam() >= int(list.size())) GTEST_SKIP() << "no GL device: OpenGL cannot be had here";
    device_guid = list[GetParam()].desc.deviceGUID;
    target = make_surface(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE, 64, 32, nullptr);
    DDPIXELFORMAT z{};
    z.dwFlags = DDPF_ZBUFFER;
    z.dwZBufferBitDepth = 16;
    zbuffer = make_surface(DDSCAPS_ZBUFFER, 64, 32, &z);
    ASSERT_EQ(target->AddAttachedSurface(zbuffer), DD_OK);
    ASSERT_EQ(d3d->CreateDevice(device_guid, target, &device), DD_OK);
  }
  // Releases the device before the surfaces and interfaces it was made from; the null checks cover
  // a SetUp that skipped or stopped partway.
  void TearDown() override {
    if (device) device->Release();
    for (dx_object* o : std::initializer_list<dx_object*>{zbuffer, target, d3d, ddraw})
      if (o) o->Release();
  }

  // Adds DDSD_PIXELFORMAT only when a format is given; it uses EXPECT because gtest's ASSERT needs
  // a void function, so on failure the caller gets whatever CreateSurface left in the pointer.
  IDirectDrawSurface7* make_surface(DWORD caps, DWORD w, DWORD h, const DDPIXELFORMAT* format) {
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | (format ? DDSD_PIXELFORMAT : 0);
    desc.dwWidth = w;
    desc.dwHeight = h;
    desc.ddsCaps.dwCaps = caps;
    if (format) desc.ddpfPixelFormat = *format;
    IDirectDrawSurface7* s = nullptr;
    EXPECT_EQ(ddraw->CreateSurface(&desc, &s, nullptr), DD_OK);
    return s;
  }

  // Reads 4 bytes at row y times the pitch plus 4x, so it assumes a 32-bit target; the top byte is
  // masked off so checks compare only 0xRRGGBB.
  uint32_t pixel(int x, int y) {
    DDSURFACEDESC2 d{};
    EXPECT_EQ(target->Lock(nullptr, &d, 0, nullptr), DD_OK);
    uint32_t p = 0;
    if (d.lpSurface) std::memcpy(&p, static_cast<uint8_t*>(d.lpSurface) + y * d.lPitch + 4 * x, 4);
    target->Unlock(nullptr);
    return p & 0xFFFFFF;
  }

  // Two triangles covering the whole 64x32 target at one depth, u running from u0 at the left edge
  // to u1 at the right and v from 0 at the top to 1 at the bottom.
  void quad(uint32_t colour, float z, float u0 = 0, float u1 = 1) {
    const vertex v[6] = {{0, 0, z, 1, colour, 0, u0, 0},   {64, 0, z, 1, colour, 0, u1, 0},
                         {0, 32, z, 1, colour, 0, u0, 1},  {64, 0, z, 1, colour, 0, u1, 0},
                         {64, 32, z, 1, colour, 0, u1, 1}, {0, 32, z, 1, colour, 0, u0, 1}};
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0x1C4, const_cast<vertex*>(v), 6, 0),
              DD_OK);
  }
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(SoftwareAndGl, DxDevice, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "software" : "gl"; });

TEST_P(DxDevice, ClearsDrawsWithDepthAndBlends) {
  ASSERT_EQ(device->BeginScene(), DD_OK);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00102030, 1.0f, 0),
            DD_OK);
  EXPECT_EQ(pixel(5, 5), 0x102030u);

  // Depth test and writes on, so the green quad leaves 0.5 in the depth buffer that later quads
  // are measured against.
  device->SetRenderState(D3DRENDERSTATE_ZENABLE, D3DZB_TRUE);
  device->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, TRUE);
  // The vertex diffuse colour goes to the target unmodulated, so a drawn pixel is the colour given
  // to quad without its top byte.
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  quad(0xFF00FF00, 0.5f);
  EXPECT_EQ(pixel(10, 10), 0x00FF00u);
  quad(0xFFFF0000, 0.7f);  // behind: rejected by the depth test
  EXPECT_EQ(pixel(10, 10), 0x00FF00u);

  // Additive blend of a constant colour over the green.
  device->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE);
  device->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_ONE);
  // With ONE/ONE blending the channels add: 0x00FF00 + 0x200010 = 0x20FF10; depth 0.2 is nearer
  // than 0.5, so the quad passes.
  quad(0xFF200010, 0.2f);
  EXPECT_EQ(pixel(10, 10), 0x20FF10u);
  EXPECT_EQ(device->EndScene(), DD_OK);
}

TEST_P(DxDevice, TexturesComeFromStagingSurfacesThroughBlt) {
  std::vector<std::string> formats;
  device->EnumTextureFormats(
      [](DDPIXELFORMAT* f, void* context) -> HRESULT {
        char text[64];
        // Records bit count, red mask and alpha mask in hex, so the list compares as strings in
        // enumeration order.
        std::snprintf(text, sizeof text, "%u %X %X", f->dwRGBBitCount, f->dwRBitMask,
                      f->dwRGBAlphaBitMask);
        static_cast<std::vector<std::string>*>(context)->push_back(text);
        return D3DENUMRET_OK;
      },
      &formats);
  EXPECT_EQ(formats, (std::vector<std::string>{"32 FF0000 0", "32 FF0000 FF000000", "16 F800 0",
                                               "16 7C00 8000", "16 F00 F000"}));

  // A 5-6-5 format, the one listed as 16 F800 0, used for both the texture and its system-memory
  // staging copy.
  DDPIXELFORMAT f{};
  f.dwFlags = DDPF_RGB;
  f.dwRGBBitCount = 16;
  f.dwRBitMask = 0xF800;
  f.dwGBitMask = 0x07E0;
  f.dwBBitMask = 0x001F;
  IDirectDrawSurface7* texture = make_surface(DDSCAPS_TEXTURE, 2, 1, &f);
  IDirectDrawSurface7* staging = make_surface(DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY, 2, 1, &f);
  DDSURFACEDESC2 d{};
  ASSERT_EQ(staging->Lock(nullptr, &d, 0, nullptr), DD_OK);
  const uint16_t texels[2] = {0xF800, 0x001F};  // red, blue
  std::memcpy(d.lpSurface, texels, sizeof texels);
  ASSERT_EQ(staging->Unlock(nullptr), DD_OK);
  // The program fills the staging surface and Blt copies it into the texture the device samples.
  ASSERT_EQ(texture->Blt(nullptr, staging, nullptr, DDBLT_WAIT, nullptr), DD_OK);

  ASSERT_EQ(device->BeginScene(), DD_OK);
  device->SetRenderState(D3DRENDERSTATE_ZENABLE, D3DZB_FALSE);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  // Point sampling: with 2 texels across 64 pixels, the left half shows texel 0 and the right half
  // texel 1 unmixed, hence pixels 8 and 56.
  device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTFG_POINT);
  ASSERT_EQ(device->SetTexture(0, texture), DD_OK);
  quad(0xFFFFFFFF, 0.5f);
  EXPECT_EQ(pixel(8, 16), 0xFF0000u);
  EXPECT_EQ(pixel(56, 16), 0x0000FFu);

  // New texels through the same surfaces: the device draws with them, not
  // with a copy it made before.
  ASSERT_EQ(staging->Lock(nullptr, &d, 0, nullptr), DD_OK);
  // Green, then all bits set; 0xFFFF reads back as 0xFFFFFF, so each 5- or 6-bit channel at its
  // maximum expands to a full 0xFF.
  const uint16_t green[2] = {0x07E0, 0xFFFF};
  std::memcpy(d.lpSurface, green, sizeof green);
  ASSERT_EQ(staging->Unlock(nullptr), DD_OK);
  ASSERT_EQ(texture->Blt(nullptr, staging, nullptr, DDBLT_WAIT, nullptr), DD_OK);
  quad(0xFFFFFFFF, 0.5f);
  EXPECT_EQ(pixel(8, 16), 0x00FF00u);
  EXPECT_EQ(pixel(56, 16), 0xFFFFFFu);
  device->EndScene();
  device->SetTexture(0, nullptr);
  staging->Release();
  texture->Release();
}

// What the program writes into the target between drawing (a locked target)
// is what later drawing blends with.
TEST_P(DxDevice, WritesIntoTheTargetStayUnderLaterDrawing) {
  // Clears to black in a scene of its own, then writes into the locked target outside any scene.
  ASSERT_EQ(device->BeginScene(), DD_OK);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00000000, 1.0f, 0),
            DD_OK);
  ASSERT_EQ(device->EndScene(), DD_OK);
  DDSURFACEDESC2 d{};
  ASSERT_EQ(target->Lock(nullptr, &d, 0, nullptr), DD_OK);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      // Left 32 columns get red 0x40, right 32 blue 0x40.
      const uint32_t p = x < 32 ? 0x00400000u : 0x00000040u;
      std::memcpy(static_cast<uint8_t*>(d.lpSurface) + y * d.lPitch + 4 * x, &p, 4);
    }
  ASSERT_EQ(target->Unlock(nullptr), DD_OK);

  ASSERT_EQ(device->BeginScene(), DD_OK);
  device->SetRenderState(D3DRENDERSTATE_ZENABLE, D3DZB_FALSE);
  device->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE);
  device->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_ONE);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  // Additive green 0x20: 0x400000 + 0x002000 = 0x402000 on the left, 0x000040 + 0x002000 =
  // 0x002040 on the right.
  quad(0xFF002000, 0.5f);
  ASSERT_EQ(device->EndScene(), DD_OK);
  EXPECT_EQ(pixel(4, 4), 0x402000u);
  EXPECT_EQ(pixel(60, 28), 0x002040u);
}

// A viewport bounds both clears and drawing.
TEST_P(DxDevice, TheViewportBoundsClearsAndDrawing) {
  ASSERT_EQ(device->BeginScene(), DD_OK);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00000000, 1.0f, 0),
            DD_OK);
  // Viewport at x 8, y 4, 16 wide, 8 high: the white clear covers columns 8 to 23 and rows 4 to
  // 11, and the checks below probe its corners and one pixel past each.
  D3DVIEWPORT7 v{8, 4, 16, 8, 0.0f, 1.0f};
  ASSERT_EQ(device->SetViewport(&v), DD_OK);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00FFFFFF, 1.0f, 0), DD_OK);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  // Columns 40 to 47 and rows 16 to 23 crop the full-target quad to a red square.
  v = D3DVIEWPORT7{40, 16, 8, 8, 0.0f, 1.0f};
  ASSERT_EQ(device->SetViewport(&v), DD_OK);
  quad(0xFFFF0000, 0.5f);
  ASSERT_EQ(device->EndScene(), DD_OK);
  EXPECT_EQ(pixel(8, 4), 0xFFFFFFu);
  EXPECT_EQ(pixel(23, 11), 0xFFFFFFu);
  EXPECT_EQ(pixel(24, 11), 0x000000u);
  EXPECT_EQ(pixel(7, 4), 0x000000u);
  EXPECT_EQ(pixel(40, 16), 0xFF0000u);
  EXPECT_EQ(pixel(47, 23), 0xFF0000u);
  EXPECT_EQ(pixel(48, 23), 0x000000u);
  EXPECT_EQ(pixel(40, 24), 0x000000u);
}

// Each misuse returns a code: drawing or ending outside a scene, a nested BeginScene, the format
// code 0x142, line lists, and the render target given as a texture.
TEST_P(DxDevice, MisuseAnswersWithResultCodes) {
  vertex v[3] = {};
  EXPECT_NE(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0x1C4, v, 3, 0), DD_OK);  // outside a scene
  EXPECT_EQ(device->EndScene() != DD_OK, true);
  ASSERT_EQ(device->BeginScene(), DD_OK);
  EXPECT_NE(device->BeginScene(), DD_OK);
  EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0x142, v, 3, 0), D3DERR_INVALIDVERTEXFORMAT);
  EXPECT_EQ(device->DrawPrimitive(D3DPT_LINELIST, 0x1C4, v, 3, 0), DDERR_UNSUPPORTED);
  EXPECT_EQ(device->SetTexture(0, target), DDERR_INVALIDSURFACETYPE);
  device->EndScene();

  IDirectDrawSurface7* s = nullptr;
  DDSURFACEDESC2 desc{};
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
  desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
  // A zero width is refused as invalid, a width of 1 << 20 (1048576) as too big; a display mode
  // needs exclusive mode.
  desc.dwWidth = 0;
  desc.dwHeight = 10;
  EXPECT_EQ(ddraw->CreateSurface(&desc, &s, nullptr), DDERR_INVALIDPARAMS);
  desc.dwWidth = 1 << 20;
  EXPECT_EQ(ddraw->CreateSurface(&desc, &s, nullptr), DDERR_TOOBIGSIZE);
  EXPECT_EQ(ddraw->SetDisplayMode(640, 480, 32, 0, 0), DDERR_NOEXCLUSIVEMODE);
}

// The primary display lists the software device first; with OpenGL, the GL
// device after it, named after the GL renderer and drawing the same depths.
TEST(DxDevices, TheGlDeviceFollowsTheSoftwareDevice) {
  IDirectDraw7* ddraw = nullptr;
  ASSERT_EQ(
      DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&ddraw), IID_IDirectDraw7, nullptr),
      DD_OK);
  IDirect3D7* d3d = nullptr;
  ASSERT_EQ(ddraw->QueryInterface(IID_IDirect3D7, reinterpret_cast<void**>(&d3d)), DD_OK);
  const std::vector<listed_device> list = primary_devices(d3d);
  ASSERT_GE(list.size(), 1u);
  EXPECT_EQ(list[0].name, SOFTWARE_DEVICE_NAME);
  EXPECT_TRUE(list[0].desc.dwDevCaps & D3DDEVCAPS_HWRASTERIZATION);
  // Releases both interfaces before skipping, since GTEST_SKIP returns from the test body.
  if (list.size() < 2) {
    d3d->Release();
    ddraw->Release();
    GTEST_SKIP() << "no GL device: OpenGL cannot be had here";
  }
  ASSERT_EQ(list.size(), 2u);
  const listed_device& gl = list[1];
  // The GL device's name is the GL renderer string cut to its first 39 characters.
  EXPECT_EQ(gl.name, std::string(gl_renderer_string()).substr(0, 39));
  EXPECT_FALSE(gl.name.empty());
  EXPECT_TRUE(gl.desc.dwDevCaps & D3DDEVCAPS_HWRASTERIZATION);
  // It renders into 16- and 32-bit targets and has a GUID of its own, which DxDevice index 1
  // creates its device with.
  EXPECT_EQ(gl.desc.dwDeviceRenderBitDepth, DDBD_16 | DDBD_32);
  EXPECT_FALSE(gl.desc.deviceGUID == list[0].desc.deviceGUID);
  int depths = 0;
  // The callback counts the depth formats offered for the GL device; three are expected.
  EXPECT_EQ(d3d->EnumZBufferFormats(
                gl.desc.deviceGUID,
                [](DDPIXELFORMAT*, void* c) -> HRESULT {
                  ++*static_cast<int*>(c);
                  return D3DENUMRET_OK;
                },
                &depths),
            DD_OK);
  EXPECT_EQ(depths, 3);
  d3d->Release();
  ddraw->Release();
}

// A machine whose OpenGL does not start: only the software device, and the
// GL device's GUID makes no device.
TEST(DxDevices, WithoutOpenGlOnlyTheSoftwareDeviceIsListed) {
  IDirectDraw7* ddraw = nullptr;
  ASSERT_EQ(
      DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&ddraw), IID_IDirectDraw7, nullptr),
      DD_OK);
  IDirect3D7* d3d = nullptr;
  ASSERT_EQ(ddraw->QueryInterface(IID_IDirect3D7, reinterpret_cast<void**>(&d3d)), DD_OK);
  // Taken before failure is forced, so the GL device's GUID, when listed, can be tried afterwards.
  const std::vector<listed_device> with_gl = primary_devices(d3d);

  force_gl_failure(true);
  const std::vector<listed_device> list = primary_devices(d3d);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, SOFTWARE_DEVICE_NAME);
  if (with_gl.size() == 2) {
    DDSURFACEDESC2 desc{};
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE;
    desc.dwWidth = 16;
    desc.dwHeight = 16;
    IDirectDrawSurface7* target = nullptr;
    ASSERT_EQ(ddraw->CreateSurface(&desc, &target, nullptr), DD_OK);
    IDirect3DDevice7* device = nullptr;
    // The earlier GL GUID now yields an error and leaves the device pointer null.
    EXPECT_NE(d3d->CreateDevice(with_gl[1].desc.deviceGUID, target, &device), DD_OK);
    EXPECT_EQ(device, nullptr);
    target->Release();
  }
  // Lifting the forced failure brings back the original list size.
  force_gl_failure(false);
  EXPECT_EQ(primary_devices(d3d).size(), with_gl.size());
  d3d->Release();
  ddraw->Release();
}
