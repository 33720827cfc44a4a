// The one way out of the program on a fatal condition.
//
// fatal_error shows the text to the user and ends the process; it never
// returns. What "show" and "end" mean is a handler the program installs at
// start (a message box, then exit with a non-zero status); tests install a
// handler that throws, so every fatal path can be driven in-process.
#pragma once

#include <stdexcept>
#include <string>

using HWND = struct window_record*;  // an opaque window handle of the platform layer

// Handler: shows `text` owned by `owner` and must not return normally
// (exit or throw). The default handler writes to standard error and exits 1.
using fatal_handler = void (*)(HWND owner, const char* text);

[[noreturn]] void fatal_error(HWND owner, const char* text);
[[noreturn]] void fatal_error(HWND owner, const std::string& text);

// Installs a handler and returns the previous one.
fatal_handler set_fatal_handler(fatal_handler handler);

// What the program is doing, for a line of context beside a fatal message: many messages are
// fixed texts that name no file ("JPG loader error: file not found!"). A note lasts for its
// scope; notes nest.
class fatal_note {
 public:
  explicit fatal_note(std::string doing);  // a phrase: "reading chrome.jpg"
  ~fatal_note();
  fatal_note(const fatal_note&) = delete;
  fatal_note& operator=(const fatal_note&) = delete;

  void change(std::string doing);

 private:
  size_t index_;
};
// The open notes, innermost first, joined by ", "; "" when there is none.
std::string fatal_context();

// The handler tests use: throws fatal_exception carrying the text.
struct fatal_exception : std::runtime_error {
  using std::runtime_error::runtime_error;
};
void throwing_fatal_handler(HWND owner, const char* text);
