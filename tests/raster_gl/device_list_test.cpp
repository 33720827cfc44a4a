// The device list the set-up dialog and --list-devices show: the software
// device, then the GL device with the same modes; only the software device
// when OpenGL does not start.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/dx/display.h"
#include "render/device.h"

namespace {

std::string modes_of(const device_info& d) {
  std::string text;
  for (int m = 0; m < d.mode_count; ++m)
    text += std::to_string(d.modes[m].dwWidth) + "x" + std::to_string(d.modes[m].dwHeight) + "x" +
            std::to_string(d.modes[m].ddpfPixelFormat.dwRGBBitCount) + " ";
  return text;
}

TEST(DeviceList, TheGlDeviceIsOfferedWithTheSoftwareDevicesModes) {
  device_info* list = nullptr;
  const int count = enumerate_devices(&list);
  ASSERT_GE(count, 1);
  EXPECT_STREQ(list[0].name, SOFTWARE_DEVICE_NAME);
  if (count < 2) GTEST_SKIP() << "no GL device: OpenGL cannot be had here";
  ASSERT_EQ(count, 2);
  const device_info& gl = list[1];
  EXPECT_GT(std::strlen(gl.name), 0u);
  EXPECT_NE(std::string(gl.name), SOFTWARE_DEVICE_NAME);
  EXPECT_EQ(gl.hardware, static_cast<int>(D3DDEVCAPS_HWRASTERIZATION));
  EXPECT_EQ(gl.driver_guid_ptr, nullptr);  // the primary display's
  EXPECT_EQ(gl.can_window, 1);
  EXPECT_EQ(modes_of(gl), modes_of(list[0]));
  EXPECT_NE(modes_of(gl).find("640x480x16 640x480x32"), std::string::npos);
}

TEST(DeviceList, WithoutOpenGlOnlyTheSoftwareDeviceIsOffered) {
  force_gl_failure(true);
  device_info* list = nullptr;
  const int count = enumerate_devices(&list);
  force_gl_failure(false);
  ASSERT_EQ(count, 1);
  EXPECT_STREQ(list[0].name, SOFTWARE_DEVICE_NAME);
}

}  // namespace
