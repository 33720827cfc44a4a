// The scene targets: one file of a scene fuzzed, the rest of the scene as the show has it.
//
// The working directory becomes a copy of one of the generated show's scene directories with
// its files under the base name "in" and its pictures replaced by tiny ones of the same kind
// (decoding them is the picture targets' business, not these). The fuzzed input replaces the
// scene's file of the given extension; the scene is then loaded, set up and drawn once, exactly
// as the show does with each scene it loads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

// Once per process. scene_dir: a folder of the generated show ("scena5"); extension: the
// fuzzed file's (".3DS", ".Z3D", ".ZFM", ".ZFL", ".ZFD", ".ZFO", ".ZFP"). A fuzzed geometry
// file stands in for both geometry files of the scene.
void prepare_scene(const char* scene_dir, const char* extension);

// Loads "in" with the input as its file of the prepared extension, sets the scene up and draws
// one frame into the off-screen device; every fatal error is the normal end of an input.
void load_and_draw(const uint8_t* data, size_t size);

}  // namespace fuzz
