// Where the presented picture lands in a window of any size.
#include <gtest/gtest.h>

#include "platform/dx/display.h"

TEST(Letterbox, PictureFillsTheWindowAsFarAsItsAspectAllowsCentredBetweenBars) {
  struct Case {
    int window_w, window_h, picture_w, picture_h;
    letterbox want;
  };
  const Case cases[] = {
      {640, 480, 640, 480, {0, 0, 640, 480}},        // the window of the mode: one to one
      {1280, 960, 640, 480, {0, 0, 1280, 960}},      // same aspect, twice the size
      {1920, 1080, 640, 480, {240, 0, 1440, 1080}},  // wide desktop: bars left and right
      {1920, 1200, 800, 600, {160, 0, 1600, 1200}},
      {640, 1000, 640, 480, {0, 260, 640, 480}},  // tall window: bars above and below
      {300, 200, 640, 480, {16, 0, 267, 200}},    // smaller than the picture: 266.67 rounds
      {301, 200, 640, 480, {17, 0, 267, 200}},    // an odd leftover: the extra pixel right
      {1366, 768, 320, 200, {68, 0, 1229, 768}},  // 1228.8 rounds up
      {1, 1, 640, 480, {0, 0, 1, 1}},
      {100, 1, 640, 480, {49, 0, 1, 1}},
      {1, 100, 1, 1000, {0, 0, 1, 100}},  // 0.1 wide: never an empty picture
      {0, 480, 640, 480, {0, 0, 0, 0}},   // minimised window
      {640, 480, 0, 0, {0, 0, 0, 0}},
      {-5, 480, 640, 480, {0, 0, 0, 0}},
      {32767, 32767, 16384, 1, {0, 16382, 32767, 2}},  // no overflow in the products
  };
  for (const Case& c : cases) {
    const letterbox r = fit_picture(c.window_w, c.window_h, c.picture_w, c.picture_h);
    SCOPED_TRACE(testing::Message()
                 << c.window_w << "x" << c.window_h << " <- " << c.picture_w << "x" << c.picture_h);
    EXPECT_EQ(r.x, c.want.x);
    EXPECT_EQ(r.y, c.want.y);
    EXPECT_EQ(r.width, c.want.width);
    EXPECT_EQ(r.height, c.want.height);
    // Inside the window whatever the sizes.
    EXPECT_GE(r.x, 0);
    EXPECT_GE(r.y, 0);
    if (c.window_w > 0 && c.window_h > 0) {
      EXPECT_LE(r.x + r.width, c.window_w);
      EXPECT_LE(r.y + r.height, c.window_h);
    }
  }
}
