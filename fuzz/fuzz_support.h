// What every fuzz target shares.
//
// A target feeds one input to one reader the way the program does: the bytes become a file in a
// scratch directory (the target's working directory, under /dev/shm when there is one) and the
// reader opens it by name. A fatal error is the reader's normal refusal of a bad file: the
// throwing handler turns it into an exception that the target catches, so only crashes, hangs
// and sanitizer reports count as findings.
//
// The loaders keep what they allocate until the process ends (nothing is freed before exit).
// Under millions of inputs that would exhaust memory, so a target runs each load inside a
// reclaim scope: every block allocated through operator new inside it and still alive at its
// end is freed there. Blocks allocated outside a scope are never touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/fatal_error.h"

namespace fuzz {

// Once per process: a fresh scratch directory becomes the working directory, fatal errors throw,
// SDL is told to stay off any display and sound device.
void set_up();

// Writes size bytes to name (relative to the scratch directory).
void write_file(const char* name, const uint8_t* data, size_t size);
void write_file(const char* name, const std::string& text);

// Copies the file of the shared test data at testdata_path (relative to the test data folder the
// build names) to name.
void copy_testdata(const char* testdata_path, const char* name);

// Allocations made through operator new while a scope is open are freed when it closes.
class reclaim_scope {
 public:
  reclaim_scope();
  ~reclaim_scope();
  reclaim_scope(const reclaim_scope&) = delete;
  reclaim_scope& operator=(const reclaim_scope&) = delete;
};

// Runs f; a fatal error ends it quietly. True when f returned normally.
template <class F>
bool survives(F&& f) {
  try {
    f();
    return true;
  } catch (const fatal_exception&) {
    return false;
  }
}

}  // namespace fuzz
