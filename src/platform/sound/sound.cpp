/*
 * Routes every sound call to an installed replacement system when there is one, otherwise to the
 * real SDL-backed system.
 */
#include "platform/sound/sound.h"

sound_system& real_sound_system();  // sdl_sound.cpp

namespace {
// Null means no replacement is installed, so sound() hands out the real system.
sound_system* replacement_system = nullptr;
}

sound_system& sound() {
  return replacement_system != nullptr ? *replacement_system : real_sound_system();
}

sound_system* set_sound_system(sound_system* replacement) {
  // Reads sound() before replacing, so the caller gets back the real system when no replacement
  // was installed, never null.
  sound_system* previous = &sound();
  replacement_system = replacement;
  return previous;
}
