// The scene targets: one file of a scene fuzzed, the rest of a small scene around it.
//
// The working directory becomes a copy of the small scene make_fuzz_scene writes (base name
// "in", every kind of object in a few dozen triangles, tiny pictures): the show's own scenes
// would spend each input on thousands of triangles that have nothing to do with the fuzzed file.
// The fuzzed input replaces the scene's file of the given extension; the scene is then loaded,
// set up and drawn once, exactly as the show does with each scene it loads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

// Once per process. extension: the fuzzed file's (".3DS", ".Z3D", ".ZFM", ".ZFL", ".ZFD",
// ".ZFO", ".ZFP"). A fuzzed geometry file is the scene's geometry; the other one is not read.
void prepare_scene(const char* extension);

// Loads "in" with the input as its file of the prepared extension, sets the scene up and draws
// one frame into the off-screen device; every fatal error is the normal end of an input.
void load_and_draw(const uint8_t* data, size_t size);

}  // namespace fuzz
