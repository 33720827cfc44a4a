/*
 * Sends fatal errors through a replaceable handler and ends the process even if that handler
 * returns. It also keeps a stack of context notes that the default handler prints after the
 * message. Each fatal_note pushes its phrase when constructed and cuts the stack back to its own
 * index when destroyed, so nested notes must end in reverse order. fatal_context joins the open
 * notes innermost first.
 */
#include "core/fatal_error.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

std::vector<std::string>& notes() {
  // A function-local static, so the vector is built on first use even when a note is made during
  // static initialisation.
  static std::vector<std::string> open;
  return open;
}

void default_fatal_handler(HWND, const char* text) {
  std::fprintf(stderr, "ZF-Debug: %s\n", text);
  const std::string context = fatal_context();
  if (!context.empty()) std::fprintf(stderr, "ZF-Debug: (while %s)\n", context.c_str());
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

fatal_note::fatal_note(std::string doing) : index_(notes().size()) {
  notes().push_back(std::move(doing));
}

// Resizing to index_ drops this note together with any notes still above it.
fatal_note::~fatal_note() { notes().resize(index_); }

void fatal_note::change(std::string doing) { notes()[index_] = std::move(doing); }

std::string fatal_context() {
  std::string context;
  for (auto note = notes().rbegin(); note != notes().rend(); ++note) {
    if (!context.empty()) context += ", ";
    context += *note;
  }
  return context;
}
