// The material script (".ZFM"): one block per material.
//
//   material "NAME" { texture = "file.jpg"; envmap = "sky.pcx"; trasparency = "BLEND50"; ... }
//
// Option words are compared in upper case; file names are used as written, relative to the
// current directory (the scene's directory).
#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>

#include "core/fatal_error.h"
#include "image/image.h"
#include "loaders/loaders.h"
#include "loaders/script_reader.h"
#include "render/material.h"
#include "render/texture.h"
#include "scene/scene.h"

namespace {

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The parsed number is clamped: 300 becomes 255 and -4 becomes 0.
int clamp_byte(const std::string& value) { return std::clamp(parse_int(value.c_str()), 0, 255); }

// Walks the statements of one block: f(key, value). Every statement must have a quoted value.
template <class F>
void for_each_statement(const char* text, int block, const char* path, F&& f) {
  // open_block finds the block's body after its quoted name. Each statement gives a key and a
  // quoted value ending at ';', and a negative position from next_statement ends the walk.
  for (int st = first_statement(text, open_block(text, block, path), path); st >= 0;
       st = next_statement(text, st, path))
    f(read_key(text, st), read_quoted(text, st, ';', path));
}

// Algorithm of the image references: an image of that name already loaded by this script is
// shared; otherwise the next free slot gets the file (an unknown extension leaves it empty).
int image_reference(scene* s, const std::string& file, int capacity, const char* path) {
  // All loaded images are scanned. A match returns its index without reading the file again, so
  // two materials naming one file share a single picture.
  int found = -1;
  for (int i = 0; i < s->image_count; ++i)
    if (file == s->images[i].name) found = i;
  if (found >= 0) return found;
  if (s->image_count >= capacity)  // cannot happen: every reference was counted
    fatal_error(nullptr, std::string("load_material_script: \"") + path + "\": too many pictures");
  // The slot is taken before loading, so a file whose extension load_script_picture rejects still
  // uses a slot and is left unloaded.
  const int index = s->image_count++;
  load_script_picture(&s->images[index], file.c_str(), path);
  return index;
}

}  // namespace

bool load_script_picture(image* img, const char* file, const char* script) {
  const std::string ext = file_extension(file);
  // Any other extension returns false with img untouched. Callers treat that as "no picture".
  if (ext != "JPG" && ext != "PCX") return false;
  // The name must fit in img->name together with its NUL.
  if (std::strlen(file) >= sizeof img->name)
    fatal_error(nullptr, std::string("script \"") + script + "\": picture name \"" + file +
                             "\" is longer than " + std::to_string(sizeof img->name - 1) +
                             " characters");
  const fatal_note note(std::string("reading ") + file);
  if (ext == "PCX") {
    // Format 2 asks the loaders for 32-bit pixels. Any nonzero return is fatal.
    if (img->load_pcx(file, 2) != 0) fatal_error(nullptr, "PCX loader error: file not found!");
  } else {
    if (img->load_jpg(file, 2) != 0) fatal_error(nullptr, "JPG loader error: file not found!");
  }
  upload_texture(img);
  return true;
}

int load_material_script(const char* path, scene* s) {
  const std::unique_ptr<char[]> owned(allocZFM(path));
  const char* text = owned.get();
  check_last_block(text, path);

  // First pass: materials and picture references, so that both arrays are allocated once.
  int materials = 0;
  int pictures = 0;
  // Counting first lets materials, alpha tracks and images each be allocated once. A repeated file
  // is counted every time it appears, so pictures is an upper bound and image_count may end below
  // it.
  for (int pos = skip_blanks(text, 0); pos >= 0; pos = next_block(text, pos)) {
    if (read_word(text, pos) != "material") continue;
    read_quoted(text, pos, '{', path);
    ++materials;
    for_each_statement(text, pos, path, [&](const std::string& key, const std::string&) {
      if (key == "texture" || key == "envmap") ++pictures;
    });
  }

  s->materials = new material[materials];
  // The () value-initializes the array, so every alpha track pointer starts null.
  s->material_alpha_tracks = new floattrack*[materials]();
  s->images = new image[pictures];
  s->image_count = 0;
  s->material_count = 0;

  for (int pos = skip_blanks(text, 0); pos >= 0; pos = next_block(text, pos)) {
    if (read_word(text, pos) != "material") continue;
    material& m = s->materials[s->material_count];
    const std::string name = read_quoted(text, pos, '{', path);
    m.name = new char[name.size() + 1];
    std::memcpy(m.name, name.c_str(), name.size() + 1);

    for_each_statement(text, pos, path, [&](const std::string& key, const std::string& value) {
      if (key == "zsorting") {
        // Values are upper-cased, so "on" and "On" both count. Any other value switches the option
        // off.
        m.zsorting = upper(value) == "ON" ? 1 : 0;
      } else if (key == "doubleface") {
        m.doubleface = upper(value) == "ON" ? 1 : 0;
      } else if (key == "trasparency") {
        const std::string v = upper(value);
        // BLEND50 and ADD map to their constants. Any other value is read as a number clamped to
        // 0..255, and in every case the material is marked transparent.
        m.transparency = v == "BLEND50" ? BLEND50 : v == "ADD" ? ADD : clamp_byte(v);
        m.flags |= MAT_TRANSPARENT;
      } else if (key == "alphamixfactor") {
        m.alpha_mix_factor = clamp_byte(value);
      } else if (key == "mapsmixtype") {
        const std::string v = upper(value);
        // An unrecognized value leaves the previous mix type unchanged, as for lightmixtype below.
        if (v == "ADD")
          m.maps_mix_type = ADD;
        else if (v == "TEXSUBENV")
          m.maps_mix_type = TEXSUBENV;
        else if (v == "ENVSUBTEX")
          m.maps_mix_type = ENVSUBTEX;
        else if (v == "BLEND50")
          m.maps_mix_type = BLEND50;
        else if (v == "ALPHABLEND")
          m.maps_mix_type = ALPHABLEND;
      } else if (key == "lightmixtype") {
        const std::string v = upper(value);
        if (v == "ADD")
          m.light_mix_type = ADD;
        else if (v == "SUB")
          m.light_mix_type = SUB;
        else if (v == "BLEND50")
          m.light_mix_type = BLEND50;
        else if (v == "NONE")
          m.light_mix_type = NONE;
        else if (v == "BLEND3DS")
          m.light_mix_type = BLEND3DS;
      } else if (key == "texture") {
        m.texture_index = image_reference(s, value, pictures, path);
        // The pointer into s->images stays valid because the array was allocated at full size in
        // the first pass and is not reallocated here.
        m.texture = &s->images[m.texture_index];
        m.flags |= MAT_TEXTURE;
      } else if (key == "envmap") {
        m.envmap_index = image_reference(s, value, pictures, path);
        m.envmap = &s->images[m.envmap_index];
        // Half sizes are set after the picture is loaded. A shared picture gets them again, with
        // the same values.
        m.envmap->half_width = static_cast<float>(m.envmap->width) * 0.5f;
        m.envmap->half_height = static_cast<float>(m.envmap->height) * 0.5f;
        m.flags |= MAT_ENVMAP;
      }
    });
    // Advanced only after the block, so s->materials[s->material_count] is always the slot being
    // filled.
    ++s->material_count;
  }
  return 0;
}
