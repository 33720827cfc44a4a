// Where one scene given on the command line lives: a scene directory (the base name is the
// directory's name) or a ".3DS" / ".Z3D" file (the base name is its name without the extension;
// the scripts are looked for beside it).
#pragma once

#include <string>

class scene;

struct scene_location {
  std::string dir;       // the directory to load from
  std::string base;      // the scene's base name
  std::string geometry;  // the geometry file's name in dir; empty for a directory
};

// False, with a one-line reason in error, when path is neither.
bool locate_scene(const char* path, scene_location& where, std::string& error);
// Loads the scene's files into s; the current directory must be where.dir.
void load_located_scene(scene* s, const scene_location& where);
