/*
 * Implements --inspect-scene. It locates the scene, then switches into its directory under an
 * inspection_scope, which restores the directory and the fatal handler. It opens an off-screen
 * device so that texture uploads during loading work, and loads the scene. It counts the objects
 * before the set-up, runs the set-up only when there is a camera, and prints the result. Fatal
 * errors during loading become fatal_exception through the throwing handler and end in result 1.
 * The helpers turn enums, flag bits and batcher function pointers into readable names.
 */
#include "app/inspect.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "app/offscreen_device.h"
#include "app/scene_path.h"
#include "core/fatal_error.h"
#include "image/image.h"
#include "image/imagebuffer.h"
#include "loaders/loaders.h"
#include "platform/dx/ddraw.h"
#include "render/batch.h"
#include "render/device.h"
#include "render/material.h"
#include "scene/scene.h"

namespace {

// The set-up computes the projection for this screen; the show's default mode.
constexpr int SCREEN_WIDTH = 640;
constexpr int SCREEN_HEIGHT = 480;

struct summary_counts {
  // Object counts by type; wind and gravity objects both count as warps.
  int meshes = 0, vertices = 0, triangles = 0, dummies = 0, patches = 0, particles = 0, warps = 0;
};

// Taken right after loading, before the set-up splits each mesh's triangles into groups.
summary_counts count_objects(const scene& s) {
  summary_counts c;
  for (int i = 0; i < s.object_count; ++i) {
    const ZF_Object3D* o = s.objects[i];
    switch (o->type) {
      case OBJ_MESH:
        ++c.meshes;
        c.vertices += o->num_vertex;
        c.triangles += o->num_tria;
        break;
      case OBJ_DUMMY:
        ++c.dummies;
        break;
      case OBJ_PATCH:
        ++c.patches;
        break;
      case OBJ_PARTICLES:
        ++c.particles;
        break;
      case OBJ_WIND:
      case OBJ_GRAVITY:
        ++c.warps;
        break;
      // Types not listed are not counted anywhere.
      default:
        break;
    }
  }
  return c;
}

const char* type_name(int32_t type) {
  switch (type) {
    case OBJ_MESH:
      return "mesh";
    case OBJ_DUMMY:
      return "dummy";
    case OBJ_PATCH:
      return "patch";
    case OBJ_PARTICLES:
      return "particles";
    case OBJ_WIND:
      return "wind";
    case OBJ_GRAVITY:
      return "gravity";
    default:
      return "unknown";
  }
}

std::string mix_name(int32_t v) {
  static const char* const names[] = {"TEXSUBENV",  "ENVSUBTEX", "ADD",  "BLEND50",
                                      "ALPHABLEND", "SUB",       "NONE", "BLEND3DS"};
  // Relies on TEXSUBENV..BLEND3DS being consecutive in the order of names: TEXSUBENV + 2 prints
  // "ADD". Out-of-range values print as numbers.
  if (v >= TEXSUBENV && v <= BLEND3DS) return names[v - TEXSUBENV];
  return std::to_string(v);
}

// Known bits are joined with '|' in table order, so MAT_RGB | MAT_TEXTURE gives "RGB|TEXTURE".
// Leftover bits follow as one decimal number, and no bits at all gives "-".
std::string flag_names(int32_t flags) {
  static const std::pair<int32_t, const char*> bits[] = {{MAT_FLAT, "FLAT"},
                                                         {MAT_RGB, "RGB"},
                                                         {MAT_TEXTURE, "TEXTURE"},
                                                         {MAT_ENVMAP, "ENVMAP"},
                                                         {MAT_TRANSPARENT, "TRANSPARENT"}};
  std::string out;
  auto add = [&out](const std::string& part) {
    if (!out.empty()) out.push_back('|');
    out.append(part);
  };
  for (const auto& [bit, name] : bits)
    if (flags & bit) add(name);
  const int32_t rest = flags & ~(MAT_FLAT | MAT_RGB | MAT_TEXTURE | MAT_ENVMAP | MAT_TRANSPARENT);
  if (rest) add(std::to_string(rest));
  return out.empty() ? "-" : out;
}

// Matches by function pointer identity; null gives "-" and an unlisted function gives "?".
const char* add_name(add_triangle_fn f) {
  static const std::pair<add_triangle_fn, const char*> names[] = {
      {add_nothing, "add_nothing"}, {add_lit, "add_lit"},
      {add_texture, "add_texture"}, {add_texture_lit, "add_texture_lit"},
      {add_envmap, "add_envmap"},   {add_envmap_lit, "add_envmap_lit"},
      {add_dual, "add_dual"}};
  if (!f) return "-";
  for (const auto& [fn, name] : names)
    if (fn == f) return name;
  return "?";
}

std::string flush_name(flush_fn f) {
  using mk = map_kind;
// Each map flusher adds two entries, its texture and envmap instantiations, for example
// flush_map<mk::texture> named "flush_map<texture>".
#define ZF_MAP_FLUSH(name) \
  {name<mk::texture>, #name "<texture>"}, { name<mk::envmap>, #name "<envmap>" }
  static const std::pair<flush_fn, const char*> names[] = {
      {flush_nothing, "flush_nothing"},
      {flush_colour, "flush_colour"},
      {flush_colour_add, "flush_colour_add"},
      {flush_colour_multiply, "flush_colour_multiply"},
      {flush_dual_texture, "flush_dual_texture"},
      {flush_dual_multiply, "flush_dual_multiply"},
      {flush_dual_add, "flush_dual_add"},
      ZF_MAP_FLUSH(flush_map),
      ZF_MAP_FLUSH(flush_map_blend),
      ZF_MAP_FLUSH(flush_map_alpha),
      ZF_MAP_FLUSH(flush_map_add),
      ZF_MAP_FLUSH(flush_map_lit),
      ZF_MAP_FLUSH(flush_map_lit_add),
      ZF_MAP_FLUSH(flush_map_lit_blend),
      ZF_MAP_FLUSH(flush_map_lit_add_blend),
      ZF_MAP_FLUSH(flush_map_lit_over),
      ZF_MAP_FLUSH(flush_map_lit_add_over),
  };
#undef ZF_MAP_FLUSH
  if (!f) return "-";
  for (const auto& [fn, name] : names)
    if (fn == f) return name;
  return "?";
}

// Null gives "-"; otherwise the text is wrapped in double quotes without escaping.
std::string quoted(const char* s) {
  if (!s) return "-";
  std::string out(1, '"');
  out.append(s).push_back('"');
  return out;
}

std::string image_name(const image* i) { return i ? quoted(i->name) : "-"; }

std::string vec(const vector3& v) {
  char text[96];
  std::snprintf(text, sizeof text, "(%g, %g, %g)", v.x, v.y, v.z);
  return text;
}

// A negative key count prints as 0.
int keys(int32_t key_count) { return key_count > 0 ? key_count : 0; }

void print_scene(const scene& s, const summary_counts& c, FILE* out) {
  std::fprintf(out, "format: %s\n", s.format == SCENE_Z3D ? "Z3D" : "3DS");
  std::fprintf(out, "frames: %d\n", s.frame_count);
  std::fprintf(out, "meshes: %d\n", c.meshes);
  std::fprintf(out, "vertices: %d\n", c.vertices);
  std::fprintf(out, "triangles: %d\n", c.triangles);
  std::fprintf(out, "dummies: %d\n", c.dummies);
  std::fprintf(out, "patches: %d\n", c.patches);
  std::fprintf(out, "particle systems: %d\n", c.particles);
  std::fprintf(out, "warps: %d\n", c.warps);
  std::fprintf(out, "cameras: %d\n", s.camera_count);
  std::fprintf(out, "omni lights: %d\n", s.light_count);
  std::fprintf(out, "spotlights: %d\n", s.spotlight_count);
  std::fprintf(out, "materials: %d\n", s.material_count);
  std::fprintf(out, "images: %d\n", s.image_count);

  for (int i = 0; i < s.object_count; ++i) {
    const ZF_Object3D* o = s.objects[i];
    // Sums the four triangle groups the set-up fills, whereas the summary's triangle count is
    // num_tria taken before the set-up.
    const int triangles = o->num_tria + o->num_tria_lit_env + o->num_tria_lit + o->num_tria_env;
    std::fprintf(out,
                 "object %d: %s %s vertices %d triangles %d parent %s position %s keys pos %d "
                 "rot %d scale %d",
                 i, type_name(o->type), quoted(o->name).c_str(), o->num_vertex, triangles,
                 o->parent ? quoted(o->parent->name).c_str() : "-", vec(o->position).c_str(),
                 keys(o->pos_track.key_count), keys(o->rot_track.key_count),
                 keys(o->scale_track.key_count));
    if (o->sprite_image) std::fprintf(out, " sprite %s", image_name(o->sprite_image).c_str());
    if (o->num_modifiers) std::fprintf(out, " modifiers %u", o->num_modifiers);
    std::fputc('\n', out);
  }
  for (int i = 0; i < s.camera_count; ++i) {
    const camera& cam = s.cameras[i];
    std::fprintf(out,
                 "camera %d: %s position %s target %s fov %g near %g far %g last frame %d keys "
                 "pos %d target %d roll %d fov %d\n",
                 i, quoted(cam.name).c_str(), vec(cam.position).c_str(), vec(cam.target).c_str(),
                 2.0 * cam.fov * 180.0 / M_PI, cam.near, cam.far, cam.last_frame,
                 keys(cam.pos_track.key_count), keys(cam.target_track.key_count),
                 keys(cam.roll_track.key_count), keys(cam.fov_track.key_count));
  }
  for (int i = 0; i < s.light_count; ++i) {
    const light& l = s.lights[i];
    std::fprintf(out,
                 "omni light %d: %s position %s colour %s radii %g %g flare %s keys pos %d "
                 "colour %d\n",
                 i, quoted(l.name).c_str(), vec(l.position).c_str(), vec(l.colour).c_str(),
                 l.near_radius, l.far_radius, image_name(l.flare_image).c_str(),
                 keys(l.pos_track.key_count), keys(l.colour_track.key_count));
  }
  for (int i = 0; i < s.spotlight_count; ++i) {
    const spotlight& l = s.spotlights[i];
    std::fprintf(out, "spotlight %d: %s position %s target %s colour %s hotspot %g falloff %g\n", i,
                 quoted(l.name).c_str(), vec(l.position).c_str(), vec(l.target).c_str(),
                 vec(l.colour).c_str(), l.hotspot, l.falloff);
  }
  if (s.materials) {
    // Reads material_count + 2 entries; the two past material_count are marked "(default)".
    for (int i = 0; i < s.material_count + 2; ++i) {
      const material& m = s.materials[i];
      std::fprintf(out,
                   "material %d: %s%s flags %s transparency %s maps %s alpha %d light %s "
                   "doubleface %d zsorting %d texture %s envmap %s batchers %s %s\n",
                   i, quoted(m.name).c_str(), i >= s.material_count ? " (default)" : "",
                   flag_names(m.flags).c_str(), mix_name(m.transparency).c_str(),
                   mix_name(m.maps_mix_type).c_str(), m.alpha_mix_factor,
                   mix_name(m.light_mix_type).c_str(), m.doubleface, m.zsorting,
                   image_name(m.texture).c_str(), image_name(m.envmap).c_str(),
                   add_name(m.add_triangle), flush_name(m.flush).c_str());
    }
  }
  for (int i = 0; i < s.image_count; ++i) {
    const image& im = s.images[i];
    std::fprintf(out, "image %d: %s %dx%d\n", i, quoted(im.name).c_str(), im.width, im.height);
  }
}

// Restores the working directory and the fatal handler on the way out.
class inspection_scope {
 public:
  // Installs the throwing handler and keeps the one it replaces. getcwd(nullptr, 0) returns a
  // malloc'd copy, which is freed here; if getcwd fails, cwd_ stays empty and the destructor skips
  // the chdir.
  inspection_scope() : handler_(set_fatal_handler(throwing_fatal_handler)) {
    char* cwd = getcwd(nullptr, 0);
    if (cwd) {
      cwd_ = cwd;
      std::free(cwd);
    }
  }
  ~inspection_scope() {
    if (!cwd_.empty() && chdir(cwd_.c_str()) != 0) std::perror("zfdemo: chdir");
    set_fatal_handler(handler_);
  }

 private:
  fatal_handler handler_;
  std::string cwd_;
};

}  // namespace

int inspect_scene(const char* path_arg, FILE* out, FILE* err) {
  // Kept as a string for the messages; a null argument becomes "".
  const std::string path = path_arg ? path_arg : "";
  scene_location where;
  std::string error;
  if (!locate_scene(path_arg, where, error)) {
    std::fprintf(err, "zfdemo: %s\n", error.c_str());
    return 1;
  }
  const std::string& dir = where.dir;

  // Made after the scene is located but before the chdir, so every later return goes back to the
  // old directory.
  inspection_scope scope;
  if (chdir(dir.c_str()) != 0) {
    std::fprintf(err, "zfdemo: cannot change into %s: %s\n", dir.c_str(), std::strerror(errno));
    return 1;
  }
  // Must exist before loading, because the material scripts upload their pictures as textures
  // while they load.
  offscreen_device device(SCREEN_WIDTH, SCREEN_HEIGHT);
  if (!device.ok()) {
    std::fprintf(err, "zfdemo: no 3D device to load the scene's textures into\n");
    return 1;
  }
  // The scene and everything it loaded stay allocated: the program ends after the inspection.
  auto* s = new scene;
  summary_counts counts;
  bool set_up = false;
  // Fatal errors inside this block reach here as fatal_exception through the scope's handler.
  try {
    load_located_scene(s, where);
    // Counted before init, which splits each mesh's triangles into groups.
    counts = count_objects(*s);
    if (s->camera_count > 0) {
      // The set-up needs the target description before init, and init needs a camera.
      s->set_imagebuffer(device.screen());
      s->init();
      set_up = true;
    }
  } catch (const fatal_exception& e) {
    std::fprintf(err, "zfdemo: %s: %s\n", path.c_str(), e.what());
    return 1;
  }
  // Printed whether or not the set-up ran; without it, the per-object triangle groups are still
  // empty.
  print_scene(*s, counts, out);
  if (!set_up)
    std::fprintf(err,
                 "zfdemo: %s: the scene has no camera; the show cannot play it (shown as loaded, "
                 "without the set-up)\n",
                 path.c_str());
  return 0;
}
