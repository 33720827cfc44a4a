#include "core/fatal_error.h"

#include <cstdio>
#include <cstdlib>

namespace {

void default_fatal_handler(HWND, const char* text) {
  std::fprintf(stderr, "ZF-Debug: %s\n", text);
  std::exit(1);
}

fatal_handler current_handler = default_fatal_handler;

}  // namespace

void fatal_error(HWND owner, const char* text) {
  current_handler(owner, text ? text : "");
  // A handler that returns would let the caller run on with broken state.
  std::exit(1);
}

void fatal_error(HWND owner, const std::string& text) { fatal_error(owner, text.c_str()); }

fatal_handler set_fatal_handler(fatal_handler handler) {
  fatal_handler previous = current_handler;
  current_handler = handler ? handler : default_fatal_handler;
  return previous;
}

void throwing_fatal_handler(HWND, const char* text) { throw fatal_exception(text); }
