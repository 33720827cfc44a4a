// Reading one scene's files into a scene (scene/scene.h).
//
// A scene is a set of files with one base name, looked up relative to the current directory:
// ".ZFM" material script, ".3DS" or ".Z3D" geometry and animation, and the optional ".ZFL",
// ".ZFD", ".ZFO", ".ZFP" object scripts. Every reader checks every size, count and offset
// against the data it holds: a file that does not fit is refused through fatal_error with a
// message naming the file; nothing is read or written out of bounds.
#pragma once

class scene;

// Loads name + each extension into s, in the fixed order; returns 1.
int load_scene(scene* s, const char* name);
// As load_scene, with the geometry taken from the given ".3DS" or ".Z3D" file (the extension in
// any case); the scripts are name + their extensions. For inspecting a single file.
int load_scene_file(scene* s, const char* name, const char* geometry_path);
// True when path can be opened for reading.
bool file_exists(const char* path);
// Appends the default materials "FLAT" and "RGB" after the loaded ones.
void add_default_materials(scene* s);

// Geometry and animation readers. Both return 0.
int load_3DS_file(scene* s, const char* path);
int load_Z3D_file(scene* s, const char* path);

// The material script; returns 0.
int load_material_script(const char* path, scene* s);
// The object scripts; each returns 0.
int load_light_script(const char* path, scene* s);
int load_dummy_script(const char* path, scene* s);
int load_patch_script(const char* path, scene* s);
int load_particle_script(const char* path, scene* s);
