#include "core/fatal_error.h"

#include <gtest/gtest.h>

TEST(FatalError, InstalledHandlerReceivesTheText) {
  fatal_handler previous = set_fatal_handler(throwing_fatal_handler);
  try {
    fatal_error(nullptr, "water error: texture not found");
    FAIL() << "fatal_error returned";
  } catch (const fatal_exception& e) {
    EXPECT_STREQ(e.what(), "water error: texture not found");
  }
  set_fatal_handler(previous);
}
