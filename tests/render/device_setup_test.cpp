// Device enumeration, creation, presentation and error reporting, against a
// scripted display system that logs every call.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/fatal_error.h"
#include "render/device.h"
#include "support/dx_double.h"

using namespace zf_test;

namespace {

// Installs scripted_system as the display system and a throwing fatal handler, and restores both
// afterwards. Each test runs in a fresh temporary directory, so the debug_error.txt written by
// fatal errors lands there and is removed.
class DeviceSetup : public ::testing::Test {
 protected:
  scripted_system system;
  dx_system* previous_system = nullptr;
  fatal_handler previous_handler = nullptr;
  std::string old_dir;
  // mkdtemp rewrites the trailing XXXXXX in place, so this buffer must stay writable and must not
  // be reused across tests.
  char temp_dir[64] = "/tmp/zf_device_XXXXXX";

  void SetUp() override {
    previous_system = set_dx_system(&system);
    previous_handler = set_fatal_handler(throwing_fatal_handler);
    // Resets the global device record so no state leaks in from an earlier test.
    device_state = device_record{};
    char cwd[4096];
    old_dir = getcwd(cwd, sizeof cwd);
    ASSERT_TRUE(mkdtemp(temp_dir));
    ASSERT_EQ(chdir(temp_dir), 0);
  }
  void TearDown() override {
    set_dx_system(previous_system);
    set_fatal_handler(previous_handler);
    // The log file is removed first, because rmdir succeeds only on an empty directory.
    std::remove("debug_error.txt");
    EXPECT_EQ(chdir(old_dir.c_str()), 0);
    rmdir(temp_dir);
  }

  // The primary driver offers 8-, 16-, 24- and 32-bit modes at 640x480 plus 32-bit at 800x600;
  // enumeration keeps only the depths a device can render.
  static scripted_driver_spec primary(bool windowed, std::vector<scripted_device_spec> devices) {
    return {true,
            "Primary Display Driver",
            windowed,
            {{640, 480, 8}, {640, 480, 16}, {640, 480, 24}, {640, 480, 32}, {800, 600, 32}},
            std::move(devices)};
  }

  // Joins the modes as "WxHxB" separated by spaces, so a whole mode list compares as one string.
  std::string mode_list(const device_info& d) {
    std::string s;
    for (int i = 0; i < d.mode_count; ++i) {
      char mode[40];
      std::snprintf(mode, sizeof mode, "%s%ux%ux%u", i ? " " : "", d.modes[i].dwWidth,
                    d.modes[i].dwHeight, d.modes[i].ddpfPixelFormat.dwRGBBitCount);
      s += mode;
    }
    return s;
  }
};

// Devices without this capability bit count as software and are dropped.
constexpr DWORD HW = D3DDEVCAPS_HWRASTERIZATION;

}  // namespace

// ---------------------------------------------------------------- enumeration

TEST_F(DeviceSetup, EnumerationKeepsHardwareDevicesWithTheirRenderableModes) {
  // Two drivers with five devices in all, two of them software; the expected result keeps three.
  system.drivers = {
      primary(true, {{"Software Emulation", 0, DDBD_16 | DDBD_32},
                     {"HAL device", HW, DDBD_16 | DDBD_32},
                     {"T&L HAL device with a name longer than thirty-nine characters", HW,
                      DDBD_16 | DDBD_24}}),
      {false,
       "Second Card",
       false,
       {{1024, 768, 16}, {1024, 768, 32}},
       {{"Second HAL", HW, DDBD_32}, {"Second software", 0, DDBD_32}}},
  };
  device_info* list = nullptr;
  // Returns the number of devices kept and points the caller at the global device_list.
  ASSERT_EQ(enumerate_devices(&list), 3);
  EXPECT_EQ(list, device_list);

  // The software device is gone; the rest keep their order.
  EXPECT_STREQ(list[0].name, "HAL device");
  EXPECT_EQ(list[0].can_window, 1);
  // Only modes whose depth is in the device's DDBD mask survive: a 16|32 device drops 8 and 24.
  EXPECT_EQ(mode_list(list[0]), "640x480x16 640x480x32 800x600x32");  // no 8, no 24, no pseudo
  // The primary driver has no driver guid pointer, while the device guid pointer points at the
  // record's own copy.
  EXPECT_EQ(list[0].driver_guid_ptr, nullptr);
  EXPECT_EQ(list[0].device_guid_ptr, &list[0].device_guid);

  // Names are cut to 39 characters.
  EXPECT_EQ(std::string(list[1].name), "T&L HAL device with a name longer than ");  // 39 chars
  EXPECT_EQ(mode_list(list[1]), "640x480x16 640x480x24");

  // A secondary driver's device is named after the driver and keeps its own guid copy.
  EXPECT_STREQ(list[2].name, "Second Card");
  EXPECT_EQ(list[2].can_window, 0);
  EXPECT_EQ(list[2].driver_guid_ptr, &list[2].driver_guid);
  EXPECT_EQ(list[2].device_guid_ptr, &list[2].device_guid);
  EXPECT_EQ(mode_list(list[2]), "1024x768x32");
  // The default mode is the first mode kept, here 1024x768.
  EXPECT_EQ(list[2].mode.dwWidth, 1024u);
}

TEST_F(DeviceSetup, EnumerationCountsAsTheDialogNeedsThem) {
  struct Case {
    const char* what;
    std::vector<scripted_driver_spec> drivers;
    int count;
  };
  // No driver, or no renderable mode, gives -1 and a null list; software-only devices give 0.
  const std::vector<Case> cases = {
      {"no driver at all", {}, -1},
      {"only software devices", {primary(true, {{"Soft", 0, DDBD_32}})}, 0},
      {"no renderable mode: nothing recorded", {primary(false, {{"HAL", HW, DDBD_8}})}, -1},
      {"one hardware device", {primary(false, {{"HAL", HW, DDBD_32}})}, 1},
  };
  for (const Case& c : cases) {
    system.drivers = c.drivers;
    // The list starts as a non-null junk pointer to prove that a -1 result writes null.
    device_info* list = reinterpret_cast<device_info*>(1);
    EXPECT_EQ(enumerate_devices(&list), c.count) << c.what;
    if (c.count == -1) {
      EXPECT_EQ(list, nullptr);
    }
  }
}

TEST_F(DeviceSetup, ADriverThatCannotRenderWindowedOffersOnlyRealModes) {
  system.drivers = {primary(false, {{"HAL", HW, DDBD_16 | DDBD_32}})};
  device_info* list = nullptr;
  ASSERT_EQ(enumerate_devices(&list), 1);
  EXPECT_EQ(list[0].can_window, 0);
  // The 8-bit mode is dropped, so the first mode and the default mode are both the 16-bit 640x480.
  EXPECT_EQ(list[0].modes[0].dwWidth, 640u);
  EXPECT_EQ(list[0].mode.ddpfPixelFormat.dwRGBBitCount, 16u);
}

// ---------------------------------------------------------------- creation

namespace {
// A 640x480 selection with the given back-buffer depth, windowed unless full is set.
device_info choice(bool full, DWORD bits = 32) {
  device_info d{};
  d.mode.dwWidth = 640;
  d.mode.dwHeight = 480;
  d.mode.ddpfPixelFormat.dwRGBBitCount = bits;
  d.fullscreen = full;
  d.device_guid = guid_of(100);
  d.device_guid_ptr = &d.device_guid;
  return d;
}
}  // namespace

TEST_F(DeviceSetup, CreateDeviceWindowedMakesItsCallsInOrder) {
  system.drivers = {primary(true, {})};
  const device_info d = choice(false);
  imagebuffer* screen = create_device(nullptr, &d);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->width, 640);
  EXPECT_EQ(screen->height, 480);
  EXPECT_EQ(screen->pixel_count, 640 * 480);
  // Each row offset is the row index times the width: the last row starts at 479 × 640.
  EXPECT_EQ(screen->row_offset[479], 479 * 640);
  EXPECT_EQ(screen->pixels_a, nullptr);

  // The back buffer is 32 bits deep and the device offers 16- and 24-bit depth
  // formats: the 32-bit request finds nothing, the 24-bit one matches.
  const std::vector<std::string> expected = {
      "DirectDrawCreateEx(primary)",
      "QueryInterface(Direct3D)",
      "SetCooperativeLevel(8)",
      "CreateSurface(primary, flags 0x1, caps 0x200)",
      "CreateSurface(buffer, flags 0x7, caps 0x2040)",
      "back.GetSurfaceDesc",
      "EnumZBufferFormats",
      "EnumZBufferFormats",
      "CreateSurface(zbuffer, flags 0x1007, caps 0x24000, 24 bits)",
      "back.AddAttachedSurface(zbuffer)",
      "d3d.CreateDevice(back)",
      "SetViewport(640x480)",
      "SetRenderState(9, 2)",
      "SetRenderState(22, 1)",
      "SetRenderState(136, 1)",
      "SetRenderState(137, 0)",
      "SetRenderState(29, 0)",
      "SetRenderState(26, 1)",
      "SetRenderState(7, 1)",
      "SetRenderState(14, 1)",
      "SetRenderState(27, 0)",
      "SetTextureStageState(0, 16, 2)",
      "SetTextureStageState(0, 17, 2)",
      "SetTextureStageState(0, 12, 1)",
      "SetTextureStageState(1, 1, 1)",
      "SetTextureStageState(1, 4, 1)",
      "SetTexture(1, null)",
      "SetTransform(3)",
  };
  // Each call appears in creation order, so changing the order of steps changes this list.
  EXPECT_EQ(system.log.calls, expected);
  EXPECT_EQ(device_state.windowed, 1);
  EXPECT_EQ(device_state.scene_closed, 1);
  EXPECT_NE(device_state.vertex_buffer, nullptr);
  EXPECT_NE(device_state.vertex_buffer2, nullptr);
  // The projection's _43 is -_33 times a near plane of 1.
  EXPECT_EQ(device_state.projection._43, -device_state.projection._33 * 1.0f);
}

TEST_F(DeviceSetup, CreateDeviceFullScreenSetsTheModeAndTakesTheFlipChain) {
  system.drivers = {primary(true, {})};
  const device_info d = choice(true);
  ASSERT_NE(create_device(nullptr, &d), nullptr);
  // Only the first six calls differ from windowed creation: the cooperative level, the display
  // mode, the flip-chain surface flags, and the back buffer taken from the primary's attached
  // surface.
  const std::vector<std::string> head(system.log.calls.begin(), system.log.calls.begin() + 6);
  EXPECT_EQ(head,
            (std::vector<std::string>{"DirectDrawCreateEx(primary)", "QueryInterface(Direct3D)",
                                      "SetCooperativeLevel(17)", "SetDisplayMode(640x480x32)",
                                      "CreateSurface(primary, flags 0x21, caps 0x2218)",
                                      "primary.GetAttachedSurface(4)"}));
  EXPECT_EQ(device_state.windowed, 0);
}

TEST_F(DeviceSetup, DepthFormatFollowsTheBackBufferThen24Then16) {
  struct Case {
    DWORD back_bits;
    std::vector<DWORD> offered;
    DWORD chosen;  // 0: none fits
  };
  // Trace of the second case: 16 is not offered, so 24 is chosen. For 32 with only 16 offered, 32
  // and 24 are absent, so 16 is chosen. With only 8 offered, creation is fatal.
  const Case cases[] = {
      {16, {16, 24}, 16}, {16, {24, 32}, 24}, {32, {16, 32}, 32}, {32, {16}, 16}, {32, {8}, 0}};
  system.drivers = {primary(true, {})};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.back_bits);
    system.log.calls.clear();
    device_state = device_record{};
    system.zbuffer_depths = c.offered;
    system.back_bits = c.back_bits;
    const device_info d = choice(true, c.back_bits);
    // A chosen depth of 0 means creation must end in this fatal error instead of making a device.
    if (c.chosen == 0) {
      try {
        create_device(nullptr, &d);
        ADD_FAILURE() << "no depth format, yet the device was made";
      } catch (const fatal_exception& e) {
        EXPECT_STREQ(e.what(), "Device doesn't support requested zbuffer format");
      }
      continue;
    }
    create_device(nullptr, &d);
    const std::string want =
        "CreateSurface(zbuffer, flags 0x1007, caps 0x24000, " + std::to_string(c.chosen) + " bits)";
    EXPECT_NE(std::find(system.log.calls.begin(), system.log.calls.end(), want),
              system.log.calls.end());
  }
}

// Each failing call ends the program with "ZF-DX Error: ", its label and the error name, where
// codes outside the table read "? UNKNOWN DX ERROR". It also writes exactly one line to
// debug_error.txt.
TEST_F(DeviceSetup, AFailingCallEndsWithItsLabelAndOneLogLine) {
  struct Case {
    std::string call;
    HRESULT result;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"DirectDrawCreateEx(primary)", DDERR_NODIRECTDRAWHW,
       "ZF-DX Error: DirectDrawCreateEx - DDERR_NODIRECTDRAWHW"},
      {"SetCooperativeLevel(8)", DDERR_HWNDALREADYSET,
       "ZF-DX Error: SetCooperativeLevel - DDERR_HWNDALREADYSET"},
      {"CreateSurface(zbuffer)", DDERR_OUTOFVIDEOMEMORY,
       "ZF-DX Error: CreateSurface (ZBuffer) - DDERR_OUTOFVIDEOMEMORY"},
      {"d3d.CreateDevice(back)", D3DERR_INVALIDVERTEXFORMAT,
       "ZF-DX Error: d3d->CreateDevice - ? UNKNOWN DX ERROR"},
      {"SetViewport(640x480)", DDERR_INVALIDPARAMS,
       "ZF-DX Error: Device->SetViewport - DDERR_INVALIDPARAMS"},
      {"SetTransform(3)", DDERR_GENERIC, "ZF-DX Error: Device->SetTransform - DDERR_GENERIC"},
  };
  system.drivers = {primary(true, {})};
  for (const Case& c : cases) {
    // The scripted system fails the call whose logged text matches, returning the given result.
    system.log.fail = {{c.call, c.result}};
    device_state = device_record{};
    const device_info d = choice(false);
    try {
      create_device(nullptr, &d);
      ADD_FAILURE() << c.call << " did not end the program";
    } catch (const fatal_exception& e) {
      EXPECT_EQ(e.what(), c.message);
    }
    std::ifstream log("debug_error.txt");
    std::string line, extra;
    ASSERT_TRUE(std::getline(log, line));
    EXPECT_EQ(line, "Debug_Error: " + c.message);
    EXPECT_FALSE(std::getline(log, extra));
  }
}

TEST_F(DeviceSetup, NullChoiceDoesNothing) {
  // A null selection returns null before any display call is made.
  EXPECT_EQ(create_device(nullptr, nullptr), nullptr);
  EXPECT_TRUE(system.log.calls.empty());
}

TEST_F(DeviceSetup, PresentationAndRelease) {
  system.drivers = {primary(true, {})};
  device_info d = choice(false);
  ASSERT_NE(create_device(nullptr, &d), nullptr);
  system.log.calls.clear();
  update_screen();
  // Windowed presentation copies the back buffer onto the primary surface.
  EXPECT_EQ(system.log.calls, (std::vector<std::string>{"primary.BltFast(back, 0)"}));

  system.log.calls.clear();
  release_device();
  // Release runs in reverse order of creation and clears the device and the screen row offsets.
  EXPECT_EQ(system.log.calls,
            (std::vector<std::string>{"zbuffer.Release", "device.Release", "back.Release",
                                      "primary.Release", "d3d.Release", "ddraw.Release"}));
  EXPECT_EQ(device_state.device, nullptr);
  EXPECT_EQ(device_state.screen.row_offset, nullptr);

  // Full screen flips, and a flip that keeps failing is reported, not repeated forever.
  device_state = device_record{};
  d = choice(true);
  ASSERT_NE(create_device(nullptr, &d), nullptr);
  // A Flip that keeps failing with a lost surface must end in a fatal error rather than loop.
  system.log.fail = {{"primary.Flip(1)", DDERR_SURFACELOST}};
  EXPECT_THROW(update_screen(), fatal_exception);
}

// ---------------------------------------------------------------- error names, projection

TEST(DxErrors, TheTableNamesExactlyTheDirectDrawCodes) {
  std::set<HRESULT> values;
  int names = 0;
#define ZF_COUNT(name, value) \
  ++names;                    \
  values.insert(value);       \
  EXPECT_STREQ(dx_error_name(value), #name) << #name;
  // The X-macro runs once per code. Each value must map back to its own name, and the count and
  // the set size show there are 110 distinct values.
  ZF_DDERR_CODES(ZF_COUNT)
#undef ZF_COUNT
  EXPECT_EQ(names, 110);
  EXPECT_EQ(values.size(), 110u);

  struct Case {
    HRESULT code;
    const char* name;
  };
  // Raw values map to the same names as the constants; a Direct3D code and a positive value are
  // both unknown.
  const Case cases[] = {
      {hresult(0x80004005u), "DDERR_GENERIC"},
      {hresult(0x80070057u), "DDERR_INVALIDPARAMS"},
      {hresult(0x8876021Cu), "DDERR_WASSTILLDRAWING"},
      {hresult(0x887601C2u), "DDERR_SURFACELOST"},
      {D3DERR_INVALIDVERTEXFORMAT, "? UNKNOWN DX ERROR"},
      {1, "? UNKNOWN DX ERROR"},
  };
  for (const Case& c : cases) EXPECT_STREQ(dx_error_name(c.code), c.name);
}

TEST(DxErrors, SuccessPassesAndAnyOtherValueIsFatal) {
  fatal_handler previous = set_fatal_handler(throwing_fatal_handler);
  // Only 0 passes; any other value, including a positive one, is fatal.
  EXPECT_EQ(dx_check(nullptr, 0, "label"), 0);
  EXPECT_THROW(dx_check(nullptr, 1, "positive"), fatal_exception);
  set_fatal_handler(previous);
  std::remove("debug_error.txt");
}

TEST(Projection, BuildsThePerspectiveMatrixOrRefuses) {
  D3DMATRIX m{};
  ASSERT_EQ(build_projection(&m, 3.1415f, 1.0f, 1.0f, 1000.0f), S_OK);
  // c is the cotangent of half the field of view, and q is far / (far - near) = 1000 / 999, so _43
  // = -q × near.
  const float c = std::cos(3.1415f / 2) / std::sin(3.1415f / 2);
  const float q = 1000.0f / 999.0f;
  EXPECT_FLOAT_EQ(m._11, c);
  EXPECT_FLOAT_EQ(m._22, c);
  EXPECT_FLOAT_EQ(m._33, q);
  EXPECT_FLOAT_EQ(m._43, -q);
  EXPECT_FLOAT_EQ(m._44, 1.0f);
  EXPECT_EQ(m._34, 0.0f);
  EXPECT_EQ(m._12, 0.0f);

  D3DMATRIX kept{};
  kept._11 = 7.0f;
  // Equal near and far planes, or a zero field of view, are refused and leave the matrix
  // untouched.
  EXPECT_EQ(build_projection(&kept, 1.0f, 1.0f, 5.0f, 5.0f), E_INVALIDARG);
  EXPECT_EQ(build_projection(&kept, 0.0f, 1.0f, 1.0f, 100.0f), E_INVALIDARG);
  EXPECT_EQ(kept._11, 7.0f);
}
