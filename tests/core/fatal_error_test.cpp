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

// Notes say what the program was doing, innermost first, for as long as their scope lasts; an
// error thrown through them leaves none behind.
TEST(FatalError, NotesGiveTheContextOfTheirScope) {
  EXPECT_EQ(fatal_context(), "");
  {
    fatal_note place("in the scene directory scena1");
    {
      const fatal_note file("reading chrome.jpg");
      EXPECT_EQ(fatal_context(), "reading chrome.jpg, in the scene directory scena1");
    }
    place.change("in the scene directory scena2");
    EXPECT_EQ(fatal_context(), "in the scene directory scena2");
    fatal_handler previous = set_fatal_handler(throwing_fatal_handler);
    try {
      const fatal_note file("reading x.pcx");
      fatal_error(nullptr, "PCX loader error: file not found!");
    } catch (const fatal_exception&) {
    }
    set_fatal_handler(previous);
    EXPECT_EQ(fatal_context(), "in the scene directory scena2");
  }
  EXPECT_EQ(fatal_context(), "");
}
