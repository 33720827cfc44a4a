/*
 * Reads the files sharing one base name into a scene, in a fixed order. The material script comes
 * first, then the two default materials are appended. Next comes the geometry, chosen by the given
 * path's extension or by which file exists. Last come the light, dummy, patch and particle
 * scripts, which name lights and objects the geometry created. A fatal_note is changed before each
 * step so that a fatal error names the file being read. Missing scripts are skipped, but a missing
 * geometry file is fatal.
 */
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/fatal_error.h"
#include "core/file_names.h"
#include "loaders/loaders.h"
#include "render/batch.h"
#include "scene/scene.h"

namespace {

// The longest base name: the file names were built in 50-byte buffers.
constexpr size_t MAX_BASE_NAME = 45;

char* copy_text(const char* s) {
  const size_t n = std::strlen(s) + 1;
  char* out = new char[n];
  std::memcpy(out, s, n);
  return out;
}

bool ends_with_ci(const std::string& s, const char* suffix) {
  const size_t n = std::strlen(suffix);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::toupper(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i]) return false;
  return true;
}

// geometry: null to look for name.3DS, then name.Z3D.
int load_files(scene* s, const char* name, const char* geometry) {
  // Checked before any file name is built: 45 characters plus a dot, three letters and the NUL
  // make 50 bytes.
  if (std::strlen(name) > MAX_BASE_NAME)
    fatal_error(nullptr, std::string("load_scene: the scene name \"") + name +
                             "\" is longer than " + std::to_string(MAX_BASE_NAME) + " characters");
  const std::string base = name;
  s->name = copy_text(name);
  // Stays null when there is no .ZFM; load_material_script allocates it otherwise.
  s->material_alpha_tracks = nullptr;

  const std::string zfm = base + ".ZFM";
  fatal_note note("reading " + zfm);
  if (file_exists(zfm.c_str())) load_material_script(zfm.c_str(), s);
  add_default_materials(s);

  note.change("looking for " + base + ".3DS or " + base + ".Z3D");
  std::string path;
  if (geometry) {
    path = geometry;
    // Only the path is upper-cased, so .3ds and .z3d match the upper-case suffixes too.
    if (ends_with_ci(path, ".3DS")) {
      s->format = SCENE_3DS;
    } else if (ends_with_ci(path, ".Z3D")) {
      s->format = SCENE_Z3D;
    } else {
      fatal_error(nullptr, "load_scene: " + path + " is neither a .3DS nor a .Z3D file");
    }
  } else if (file_exists((base + ".3DS").c_str())) {
    path = base + ".3DS";
    s->format = SCENE_3DS;
  } else if (file_exists((base + ".Z3D").c_str())) {
    path = base + ".Z3D";
    s->format = SCENE_Z3D;
  } else {
    fatal_error(nullptr, "File .3DS e .Z3D not present!");
  }
  note.change("reading " + path);
  if (s->format == SCENE_3DS)
    load_3DS_file(s, path.c_str());
  else
    load_Z3D_file(s, path.c_str());

  // The scripts refer to lights and objects by name: they run after the geometry.
  const std::string zfl = base + ".ZFL", zfd = base + ".ZFD", zfo = base + ".ZFO",
                    zfp = base + ".ZFP";
  note.change("reading " + zfl);
  if (file_exists(zfl.c_str())) load_light_script(zfl.c_str(), s);
  note.change("reading " + zfd);
  if (file_exists(zfd.c_str())) load_dummy_script(zfd.c_str(), s);
  note.change("reading " + zfo);
  if (file_exists(zfo.c_str())) load_patch_script(zfo.c_str(), s);
  note.change("reading " + zfp);
  if (file_exists(zfp.c_str())) load_particle_script(zfp.c_str(), s);
  return 1;
}

}  // namespace

int load_scene(scene* s, const char* name) { return load_files(s, name, nullptr); }

int load_scene_file(scene* s, const char* name, const char* geometry_path) {
  return load_files(s, name, geometry_path);
}

bool file_exists(const char* path) {
  FILE* f = open_file(path, "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

void add_default_materials(scene* s) {
  const int n = s->material_count;
  // Sized n + 2. The loaded materials are copied over and the old array is deleted, so pointers
  // into the old array must not be kept. With none loaded, the array holds just the two defaults.
  auto* all = new material[n + 2];
  for (int i = 0; i < n; ++i) all[i] = s->materials[i];
  delete[] s->materials;
  s->materials = all;

  material& flat = all[n];
  flat.name = copy_text("FLAT");
  flat.transparency = 0;
  flat.flags = MAT_FLAT;
  flat.zsorting = 0;
  material& rgb = all[n + 1];
  rgb.name = copy_text("RGB");
  rgb.transparency = 0;
  rgb.flags = MAT_RGB;
  rgb.zsorting = 0;
  select_batchers(&flat);
  select_batchers(&rgb);
}
