// Every picture of the show: textures, environment maps, flares, sprites and captions.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "picture.h"

namespace showgen {

// A named picture maker; the file's extension (".jpg"/".JPG" or ".pcx") selects the writer.
struct picture_job {
  std::string file;
  std::function<picture()> make;
};

// The pictures of one directory of the show ("scena1" ... "scena8").
std::vector<picture_job> pictures_for(const std::string& scene_dir);
// Picture makers by their file name, shared by several scenes.
picture make_named_picture(const std::string& file);

bool save_picture(const picture& pic, const std::string& path);

// The show's words, also used by the tests to know what was written.
struct sprite_text {
  const char* file;
  const char* title;  // may be empty
  const char* body;
};
const std::vector<sprite_text>& phrase_texts();
const std::vector<sprite_text>& caption_texts();

}  // namespace showgen
