// zfdemo --inspect-scene PATH: loads one scene the way the show does, without a window, and
// prints what it holds.
#pragma once

#include <cstdio>

// PATH is a scene directory (the base name is the directory's name) or a ".3DS" / ".Z3D" file
// (the base name is its name without the extension; the scripts are looked for beside it).
// Prints the summary, then one line per object, camera, light, material and image, to out.
// A scene the loaders or the set-up refuse: the message goes to err, nothing to out, and the
// result is 1. A scene without a camera is printed as loaded (the set-up needs a camera) with a
// note on err; the result is 0. The working directory is the same afterwards.
int inspect_scene(const char* path, FILE* out, FILE* err);
