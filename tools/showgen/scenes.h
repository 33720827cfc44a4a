// The eight scenes of the show. Each writes its geometry file (".3DS" or ".Z3D") and its
// scripts into its directory; the pictures they name are made by pictures.h.
#pragma once

#include <string>

namespace showgen {

struct scene_summary {
  const char* dir;
  bool is_3ds;
  int last_frame;                                // animation frames 0 .. last_frame
  double seconds;                                // time the scene is on screen
  int meshes, cameras, omni_lights, spotlights;  // as written into a ".3DS" file
};

const scene_summary& scene_info(int n);  // n = 1 .. 8
// Writes scene n into dir (which must exist); throws std::runtime_error on failure.
void write_scene(int n, const std::string& dir);

}  // namespace showgen
