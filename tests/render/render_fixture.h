// Shared fixture of the render tests: the recording device installed into
// device_state and fatal errors turned into exceptions.
#pragma once

#include <gtest/gtest.h>

#include "core/fatal_error.h"
#include "support/dx_double.h"

class render_test : public ::testing::Test {
 protected:
  render_test() : previous_handler_(set_fatal_handler(throwing_fatal_handler)) {}
  ~render_test() override { set_fatal_handler(previous_handler_); }

  // The message of the fatal error `action` ends in, or "" when it returns.
  template <typename F>
  static std::string fatal_message(F&& action) {
    try {
      action();
    } catch (const fatal_exception& e) {
      return e.what();
    }
    return "";
  }

  zf_test::recording_dx dx;

 private:
  fatal_handler previous_handler_;
};
