// Shared pieces of the scene tests: fatal errors as exceptions, a screen description without
// pixels, and a scene made in code whose objects can fail their set-up.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/fatal_error.h"
#include "image/imagebuffer.h"
#include "objects/object3d.h"

class fatal_guard {
 public:
  fatal_guard() : previous_(set_fatal_handler(throwing_fatal_handler)) {}
  ~fatal_guard() { set_fatal_handler(previous_); }
  fatal_guard(const fatal_guard&) = delete;
  fatal_guard& operator=(const fatal_guard&) = delete;

 private:
  fatal_handler previous_;
};

// The message of the fatal error `action` ends in, or "" when it returns.
template <typename F>
std::string fatal_message(F&& action) {
  try {
    action();
  } catch (const fatal_exception& e) {
    return e.what();
  }
  return "";
}

// The size of a screen; the scene reads only width and height.
struct screen_size {
  imagebuffer ib;
  screen_size(int w, int h) {
    ib.width = w;
    ib.height = h;
    ib.pixel_count = w * h;
  }
};

// An object whose set-up reports failure, as one whose track cannot be prepared would.
class failing_object : public ZF_Object3D {
 public:
  int init() override { return -1; }
};
