// The object scripts, read after the geometry: each block names an existing light or object.
//
//   ".ZFL"  light "omni" { scale_x = "160"; scale_y = "160"; near_radius = ".."; far_radius = "..";
//                         texture = "flare.jpg"; }
//   ".ZFD"  dummy "name" { scale_x; scale_y; texture }
//   ".ZFO"  patch "name" { u_steps; v_steps; swap_normals = "ON"; }
//   ".ZFP"  particle "name" { max_particles; start_time; end_time; life; speed; variation;
//                             scale_x; scale_y; texture }
//           windWSM "name" { strength; decay; turbolence; frequency; scale }
//           gravityWSM "name" { strength; decay }
//
// Blocks naming nothing, or an object of another kind than their keyword, are skipped whole;
// unknown keys are ignored. Textures of dummies and particle systems reuse a dummy's picture of
// the same file; flares and the rest get a picture of their own (not in the scene's image array).
#include <cstring>
#include <memory>
#include <string>

#include "image/image.h"
#include "loaders/loaders.h"
#include "loaders/script_reader.h"
#include "objects/object3d.h"
#include "objects/particles.h"
#include "objects/patch.h"
#include "objects/view.h"
#include "objects/warps.h"
#include "scene/scene.h"

namespace {

// Walks every block of a script: f(keyword, block start).
template <class F>
void for_each_block(const char* text, F&& f) {
  for (int pos = skip_blanks(text, 0); pos >= 0; pos = next_block(text, pos))
    f(read_word(text, pos), pos);
}

// Walks the statements of one block: f(key, value). Every statement must have a quoted value.
template <class F>
void for_each_statement(const char* text, int block, const char* path, F&& f) {
  for (int st = first_statement(text, open_block(text, block, path), path); st >= 0;
       st = next_statement(text, st, path)) {
    std::string value = read_quoted(text, st, ';', path);
    f(read_key(text, st), value);
  }
}

float float_value(std::string& value) { return parse_float(value.data()); }

// The object a block names, when it exists and is of the kind the keyword addresses.
template <class T>
T* named_object(scene* s, const char* text, int block, const char* path, int32_t type) {
  const std::string name = read_quoted(text, block, '{', path);
  const int index = find_object_index(s, name.c_str());
  if (index < 0 || index >= s->object_count) return nullptr;
  ZF_Object3D* o = s->objects[index];
  if (!o || o->type != type) return nullptr;
  return dynamic_cast<T*>(o);
}

// A picture of its own for a flare, dummy or particle system; null for an unknown extension.
image* new_picture(const std::string& file, const char* path) {
  auto img = std::make_unique<image>();
  if (!load_script_picture(img.get(), file.c_str(), path)) return nullptr;
  return img.release();
}

// A dummy's picture of that file when one has it (the last such dummy), else a new picture.
image* shared_picture(scene* s, const std::string& file, const char* path) {
  image* found = nullptr;
  for (int i = 0; i < s->object_count; ++i) {
    const ZF_Object3D* o = s->objects[i];
    if (o && o->type == OBJ_DUMMY && o->sprite_image && file == o->sprite_image->name)
      found = o->sprite_image;
  }
  return found ? found : new_picture(file, path);
}

std::unique_ptr<char[]> read_script(const char* path) {
  std::unique_ptr<char[]> text(allocZFM(path));
  check_last_block(text.get(), path);
  return text;
}

}  // namespace

int load_light_script(const char* path, scene* s) {
  const auto owned = read_script(path);
  const char* text = owned.get();
  for_each_block(text, [&](const std::string& keyword, int block) {
    if (keyword != "light") return;
    const std::string name = read_quoted(text, block, '{', path);
    const int index = find_light_index(s, name.c_str());
    if (index < 0 || index >= s->light_count) return;
    light& l = s->lights[index];
    for_each_statement(text, block, path, [&](const std::string& key, std::string& value) {
      if (key == "scale_x") {
        l.scale_x = float_value(value);
      } else if (key == "scale_y") {
        l.scale_y = float_value(value);
      } else if (key == "near_radius") {
        l.near_radius = float_value(value);
      } else if (key == "far_radius") {
        l.far_radius = float_value(value);
      } else if (key == "texture") {
        if (image* img = new_picture(value, path)) l.flare_image = img;
      }
    });
  });
  return 0;
}

int load_dummy_script(const char* path, scene* s) {
  const auto owned = read_script(path);
  const char* text = owned.get();
  for_each_block(text, [&](const std::string& keyword, int block) {
    if (keyword != "dummy") return;
    ZF_Object3D* o = named_object<ZF_Object3D>(s, text, block, path, OBJ_DUMMY);
    if (!o) return;
    for_each_statement(text, block, path, [&](const std::string& key, std::string& value) {
      if (key == "scale_x") {
        o->scale_x = float_value(value);
      } else if (key == "scale_y") {
        o->scale_y = float_value(value);
      } else if (key == "texture") {
        if (image* img = shared_picture(s, value, path)) o->sprite_image = img;
      }
    });
  });
  return 0;
}

int load_patch_script(const char* path, scene* s) {
  const auto owned = read_script(path);
  const char* text = owned.get();
  for_each_block(text, [&](const std::string& keyword, int block) {
    if (keyword != "patch") return;
    patch_object* p = named_object<patch_object>(s, text, block, path, OBJ_PATCH);
    if (!p) return;
    for_each_statement(text, block, path, [&](const std::string& key, std::string& value) {
      if (key == "u_steps") {
        p->u_steps = float_value(value);
      } else if (key == "v_steps") {
        p->v_steps = float_value(value);
      } else if (key == "swap_normals") {
        p->swap_normals = value == "ON" ? 1 : 0;  // case-sensitive, unlike the material options
      }
    });
  });
  return 0;
}

int load_particle_script(const char* path, scene* s) {
  const auto owned = read_script(path);
  const char* text = owned.get();
  for_each_block(text, [&](const std::string& keyword, int block) {
    if (keyword == "particle") {
      particle_system* p = named_object<particle_system>(s, text, block, path, OBJ_PARTICLES);
      if (!p) return;
      for_each_statement(text, block, path, [&](const std::string& key, std::string& value) {
        if (key == "max_particles") {
          p->max_particles = parse_int(value.c_str());
        } else if (key == "start_time") {
          p->start_time = float_value(value);
        } else if (key == "end_time") {
          p->end_time = float_value(value);
        } else if (key == "life") {
          p->life = float_value(value);
        } else if (key == "speed") {
          p->speed = float_value(value);
        } else if (key == "variation") {
          p->variation = float_value(value);
        } else if (key == "scale_x") {
          p->scale_x = float_value(value);
        } else if (key == "scale_y") {
          p->scale_y = float_value(value);
        } else if (key == "texture") {
          if (image* img = shared_picture(s, value, path)) p->sprite_image = img;
        }
      });
    } else if (keyword == "windWSM") {
      windWSM* w = named_object<windWSM>(s, text, block, path, OBJ_WIND);
      if (!w) return;
      for_each_statement(text, block, path, [&](const std::string& key, std::string& value) {
        if (key == "strength") {
          w->strength = float_value(value);
        } else if (key == "decay") {
          w->decay = float_value(value);
        } else if (key == "turbolence") {
          w->turbulence = float_value(value);
        } else if (key == "frequency") {
          w->frequency = float_value(value);
        } else if (key == "scale") {
          w->scale = float_value(value);
        }
      });
    } else if (keyword == "gravityWSM") {
      gravityWSM* g = named_object<gravityWSM>(s, text, block, path, OBJ_GRAVITY);
      if (!g) return;
      for_each_statement(text, block, path, [&](const std::string& key, std::string& value) {
        if (key == "strength") {
          g->strength = float_value(value);
        } else if (key == "decay") {
          g->decay = float_value(value);
        }
      });
    }
  });
  return 0;
}
