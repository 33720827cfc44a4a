/*
 * Builds the whole show once: eight scenes, the water, wave and bump effects that rewrite pictures
 * inside scenes, the phrase, explosion, logo, girl and caption sprites, and the white flashes and
 * black fades. Each part gets a window in show positions from 0 to 1, mostly given as fractions of
 * a scene's window, and draws to screen_imagebuffer, so the display must exist first. build_show
 * walks the scene directories in order, so each part reads its files from the directory current
 * when it is built. It then returns to the start directory and fills dispatch_list, the order in
 * which the parts are played.
 */
#include "app/show.h"

#include <unistd.h>

#include <string>

#include "app/shell.h"
#include "app/timeline.h"
#include "core/fatal_error.h"
#include "core/file_names.h"
#include "fx2d/bump.h"
#include "fx2d/fades.h"
#include "fx2d/sprite.h"
#include "fx2d/water.h"
#include "fx2d/wave2d.h"
#include "loaders/loaders.h"
#include "render/texture.h"
#include "scene/scene.h"

scene scene1, scene2, scene3, scene4, scene5, scene6, scene7, scene8;
water water_effect;
qwave2D wave_effect;
bump bump_effect;
Sprite phrase_sprites[9];
Sprite explosion_sprites[6];
Sprite caption_sprites[11];
Sprite logo_sprite;
Sprite girl_sprite;
white_flash flashes[9];
black_fade black_fades[2];

image* water_texture = nullptr;
image* wave_texture = nullptr;
image* bump_texture = nullptr;

// Called with the steps done out of 8 after each scene is set up; null means no progress is shown.
show_progress_function show_progress = nullptr;
show_content current_show;

void upload_water_texture() { upload_texture(water_texture); }
void upload_wave_texture() { upload_texture(wave_texture); }
void upload_bump_texture() { upload_texture(bump_texture); }

namespace {

// The scenes' windows, in show positions.
struct window {
  double start, end;
};
constexpr window scene_windows[8] = {
    {0.0, 0.086},    {0.0861, 0.211}, {0.21101, 0.378},   {0.37801, 0.543},
    {0.54301, 0.61}, {0.61, 0.73706}, {0.73707, 0.81465}, {0.81466, 1.0},
};
constexpr double first_scene_scale = 0.725;  // scene 1 plays on past its window, under scene 2

scene* const scenes[8] = {&scene1, &scene2, &scene3, &scene4, &scene5, &scene6, &scene7, &scene8};
const char* const scene_names[8] = {"scena1", "scena2", "scena3", "scena4",
                                    "scena5", "scena6", "scena7", "scena8"};

// Reset by build_show and counted once per scene, so it reaches total_steps after the eighth.
int steps_done = 0;
constexpr int total_steps = 8;

void report_progress() {
  ++steps_done;
  if (show_progress) show_progress(steps_done, total_steps);
}

// The note naming the scene directory the show is loading from, while build_show runs.
fatal_note* place = nullptr;

// Enters the directory of scene n (0-based): the first from the start directory, the others
// beside the one before.
void enter_scene_directory(int n) {
  // Scene 0 is entered from the start directory and each later scene from the one before, so
  // scenes must be entered in order 0 to 7, as build_show does.
  const std::string dir = n == 0 ? scene_names[0] : std::string("../") + scene_names[n];
  if (chdir(find_file_name(dir.c_str()).c_str()) != 0) {
    fatal_error(nullptr, "Scene directory not found: " + std::string(scene_names[n]));
  }
  // Keeps the show's note naming the current scene directory for any later fatal error.
  if (place) place->change(std::string("in the scene directory ") + scene_names[n]);
}

void set_up_scene(int n) {
  enter_scene_directory(n);
  scene* s = scenes[n];
  s->name = scene_names[n];
  // Loaded with the scene directory current, so the scene's files are read by relative name.
  load_scene(s, scene_names[n]);
  s->set_imagebuffer(screen_imagebuffer);
  s->set_window(scene_windows[n].start, scene_windows[n].end);
  s->init();
  report_progress();
}

// A window given as fractions of scene n's window.
void set_scene_window(effect* fx, int n, double from, double to) {
  // The window is linear in the scene's window. Scene 2's [0.0861, 0.211] with 0.15 to 0.35 gives
  // about 0.1048 to 0.1298, and fractions above 1 reach past the scene's end.
  fx->set_window(lerp(scene_windows[n].start, scene_windows[n].end, from),
                 lerp(scene_windows[n].start, scene_windows[n].end, to));
}

// Runs load, which reads file: a fatal error on the way names it.
template <class F>
void reading(const char* file, F&& load) {
  // The note lives only while load runs, so an error inside load names the file and one after it
  // does not.
  const fatal_note note(std::string("reading ") + file);
  load();
}

void load_picture(Sprite* sprite, const char* file) {
  const fatal_note note(std::string("reading ") + file);
  // -1 from load_jpg means the picture could not be loaded; the note is still alive, so the error
  // names the file.
  if (sprite->picture.load_jpg(file, 2) == -1) {
    fatal_error(nullptr, std::string("Sprite error: picture not found: ") + file);
  }
}

// The scene picture a texture effect rewrites; it must exist.
image* scene_texture(scene* s, const char* file, const char* who) {
  image* img = find_image(s, file);
  // The effect writes into the picture's buffer, so a missing picture or one without a buffer is
  // fatal.
  if (!img || !img->get_imagebuffer()) {
    fatal_error(nullptr, std::string(who) + " error: texture not found (" + file + ")");
  }
  return img;
}

struct sprite_key_row {
  float t, x1, y1, x2, y2;
};

struct phrase_row {
  const char* picture;
  double from, to;  // fractions of scene 2's window
  sprite_key_row keys[2];
  float alpha_start;  // transparency keys (0: alpha_start), (1: 0); none when negative
};

// Rows 0 to 4 start at transparency 250 and rows 5 and 6 at 255; the last two have no transparency
// keys.
constexpr phrase_row phrase_table[9] = {
    {"FRASE11.JPG", 0.15, 0.35, {{0, 0.3f, 0.6f, 0.7f, 0.8f}, {1, 0.4f, 0.6f, 0.8f, 0.8f}}, 250},
    {"FRASE12.JPG", 0.2, 0.4, {{0, 0.4f, 0.7f, 0.8f, 0.9f}, {1, 0.3f, 0.7f, 0.7f, 0.9f}}, 250},
    {"FRASE21.JPG", 0.35, 0.55, {{0, 0, 0, 0.3f, 0.2f}, {1, 0.1f, 0, 0.4f, 0.2f}}, 250},
    {"FRASE22.JPG", 0.4, 0.6, {{0, 0.1f, 0.1f, 0.4f, 0.3f}, {1, 0, 0.1f, 0.3f, 0.3f}}, 250},
    {"FRASE23.JPG", 0.45, 0.65, {{0, 0, 0.2f, 0.3f, 0.4f}, {1, 0.1f, 0.2f, 0.4f, 0.4f}}, 250},
    {"FRASE31.JPG", 0.6, 0.8, {{0, 0.6f, 0.7f, 0.9f, 0.9f}, {1, 0.5f, 0.7f, 0.8f, 0.9f}}, 255},
    {"FRASE32.JPG", 0.65, 0.85, {{0, 0.5f, 0.8f, 0.8f, 1}, {1, 0.6f, 0.8f, 0.9f, 1}}, 255},
    {"FRASE41.JPG",
     0.8,
     0.95,
     {{0, 0.35f, 0.35f, 0.75f, 0.65f}, {1, 0.45f, 0.45f, 0.65f, 0.55f}},
     -1},
    {"FRASE42.JPG",
     0.85,
     1,
     {{0, 0.45f, 0.55f, 0.65f, 0.65f}, {1, 0.35f, 0.45f, 0.75f, 0.75f}},
     -1},
};

// Fractions of scene 3's window; all six use the same explosion picture.
constexpr window explosion_fractions[6] = {{0, 0.05},    {0.082, 0.132}, {0.171, 0.221},
                                           {0.33, 0.38}, {0.58, 0.63},   {0.75, 0.8}};

struct caption_row {
  double from, to;  // fractions of scene 8's window; caption 0 uses the whole window
  sprite_key_row keys[2];
  // Caption 0 has a single key and so does not move; its empty second key is never read.
  int key_count;
};

// Captions 1 to 10 each start at one side, with x near 1.1 to 1.8 or -1.9 to -1.2, and cross to
// the other side between their two keys.
constexpr caption_row caption_table[11] = {
    {0, 1, {{0, -0.02f, 0.72f, 0.8f, 1.12f}, {}}, 1},
    {0.1, 0.25, {{0, 1.1f, 0.05f, 1.8f, 0.85f}, {1, -1.9f, 0.05f, -1.2f, 0.85f}}, 2},
    {0.15, 0.3, {{0, -1.9f, -0.3f, -1.2f, 0.7f}, {1, 1.1f, -0.3f, 1.8f, 0.7f}}, 2},
    {0.23, 0.38, {{0, 1.1f, 0.1f, 1.8f, 1}, {1, -1.9f, 0.1f, -1.2f, 1}}, 2},
    {0.25, 0.4, {{0, -1.9f, -0.3f, -1.2f, 0.7f}, {1, 1.1f, -0.3f, 1.8f, 0.7f}}, 2},
    {0.33, 0.48, {{0, 1.1f, 0.1f, 1.8f, 1}, {1, -1.9f, 0.1f, -1.2f, 1}}, 2},
    {0.38, 0.53, {{0, -1.9f, -0.1f, -1.2f, 0.9f}, {1, 1.1f, -0.1f, 1.8f, 0.9f}}, 2},
    {0.43, 0.58, {{0, -1.9f, 0.1f, -1.2f, 1}, {1, 1.1f, 0.1f, 1.8f, 1}}, 2},
    {0.51, 0.68, {{0, 1.1f, -0.15f, 1.8f, 0.9f}, {1, -1.9f, -0.15f, -1.2f, 0.9f}}, 2},
    {0.55, 0.73, {{0, -1.9f, 0.1f, -1.2f, 1}, {1, 1.1f, 0.1f, 1.8f, 1}}, 2},
    {0.67, 0.83, {{0, 1.1f, -0.1f, 1.8f, 0.9f}, {1, -1.9f, -0.1f, -1.2f, 0.9f}}, 2},
};

// Flash and fade windows: (scene, fractions of its window).
struct fade_row {
  int scene;  // 0-based
  double from, to;
};
constexpr fade_row flash_table[9] = {
    {0, 0.95, 1.04}, {0, 0.25, 0.34}, {0, 0.61, 0.68}, {1, 0.996, 1.0019}, {1, 1.002, 1.006},
    {3, 0.97, 1.04}, {4, 0.98, 1.02}, {5, 0.98, 1.02}, {6, 0.96, 1.04},
};
// The second fade's 1.371 lies past scene 8's window: 0.81466 + 1.371 × 0.18534 ≈ 1.0688, beyond
// the show's end at 1.0.
constexpr fade_row black_fade_table[2] = {{2, 0.96, 1.05}, {7, 0.9, 1.371}};

void add_keys(Sprite* s, const sprite_key_row* keys, int count) {
  for (int k = 0; k < count; ++k)
    s->add_key(keys[k].t, keys[k].x1, keys[k].y1, keys[k].x2, keys[k].y2);
}

void set_flash_window(int i) {
  set_scene_window(&flashes[i], flash_table[i].scene, flash_table[i].from, flash_table[i].to);
}

void set_fade_window(int i) {
  set_scene_window(&black_fades[i], black_fade_table[i].scene, black_fade_table[i].from,
                   black_fade_table[i].to);
}

void fill_dispatch_list() {
  // Cleared first so that building again does not add the parts twice.
  dispatch_list.clear();
  // Parts are added in playing order. Caption 0 follows the girl sprite while captions 1 to 10
  // come before it, and the flashes and fades come last.
  dispatch_list.push_back({&scene1, first_scene_scale});
  dispatch_list.push_back({&scene2});
  dispatch_list.push_back({&water_effect, 1.0, upload_water_texture, nullptr});
  for (Sprite& s : phrase_sprites) dispatch_list.push_back({&s});
  dispatch_list.push_back({&scene3});
  dispatch_list.push_back({&wave_effect, 1.0, nullptr, upload_wave_texture});
  for (Sprite& s : explosion_sprites) dispatch_list.push_back({&s});
  for (scene* s : {&scene4, &scene5, &scene6, &scene7}) dispatch_list.push_back({s});
  dispatch_list.push_back({&logo_sprite});
  dispatch_list.push_back({&bump_effect, 1.0, nullptr, upload_bump_texture});
  dispatch_list.push_back({&scene8});
  for (int i = 1; i <= 10; ++i) dispatch_list.push_back({&caption_sprites[i]});
  dispatch_list.push_back({&girl_sprite});
  dispatch_list.push_back({&caption_sprites[0]});
  for (white_flash& f : flashes) dispatch_list.push_back({&f});
  for (black_fade& f : black_fades) dispatch_list.push_back({&f});
}

}  // namespace

void build_show() {
  fatal_note where("loading the show");
  // place points at this note only while build_show runs; forget's destructor clears it on every
  // way out, an exception included.
  place = &where;
  struct forget_place {
    ~forget_place() { place = nullptr; }
  } forget;
  steps_done = 0;
  set_up_scene(0);
  // Flashes 0 to 2 all belong to scene 1 and get only their windows here; they are initialised at
  // the end.
  for (int i : {1, 2, 0}) set_flash_window(i);

  set_up_scene(1);
  // The water effect reads Ruma.jpg from scena2 and rewrites the same picture inside scene 2.
  reading("Ruma.jpg", [] { water_effect.load_source("Ruma.jpg"); });
  water_texture = scene_texture(&scene2, "Ruma.jpg", "water");
  water_effect.set_imagebuffer(water_texture->get_imagebuffer());
  keep_staging_surface(water_texture);
  water_effect.set_window(scene_windows[1].start, scene_windows[1].end);
  water_effect.init();
  for (int i : {3, 4}) set_flash_window(i);

  // Read from scena2, which is still current after set_up_scene(1).
  for (int i = 0; i < 9; ++i) load_picture(&phrase_sprites[i], phrase_table[i].picture);
  for (Sprite& s : phrase_sprites) {
    s.set_imagebuffer(screen_imagebuffer);
    s.set_blend_mode(21);
  }
  for (int i = 0; i < 9; ++i) {
    const phrase_row& row = phrase_table[i];
    set_scene_window(&phrase_sprites[i], 1, row.from, row.to);
    add_keys(&phrase_sprites[i], row.keys, 2);
    // Rows with a non-negative alpha_start fade from it to 0 across the sprite's window.
    if (row.alpha_start >= 0) {
      phrase_sprites[i].add_tkey(0, row.alpha_start);
      phrase_sprites[i].add_tkey(1, 0);
    }
  }
  for (Sprite& s : phrase_sprites) s.init();

  set_up_scene(2);
  // The texture is looked up in scene 3 before oldscool.jpg is loaded into the effect; both come
  // from scena3.
  wave_texture = scene_texture(&scene3, "oldscool.jpg", "wave");
  wave_effect.set_imagebuffer(wave_texture->get_imagebuffer());
  keep_staging_surface(wave_texture);
  reading("oldscool.jpg", [] { wave_effect.load_source("oldscool.jpg"); });
  wave_effect.set_window(scene_windows[2].start, scene_windows[2].end);
  wave_effect.init();

  // All six explosions load the same EXPLC.JPG from scena3 and fade from 255 to 0 over their own
  // windows.
  for (Sprite& s : explosion_sprites) {
    load_picture(&s, "EXPLC.JPG");
    s.set_imagebuffer(screen_imagebuffer);
    s.set_blend_mode(21);
  }
  for (int i = 0; i < 6; ++i) {
    Sprite& s = explosion_sprites[i];
    set_scene_window(&s, 2, explosion_fractions[i].start, explosion_fractions[i].end);
    s.add_key(0, 0.1f, 0.1f, 0.9f, 0.9f);
    s.add_tkey(0, 255);
    s.add_tkey(1, 0);
  }
  for (Sprite& s : explosion_sprites) s.init();

  // Fade 0 belongs to the third scene, at index 2.
  set_fade_window(0);

  for (int n = 3; n <= 6; ++n) {
    set_up_scene(n);
    // Scenes at indexes 3 to 6 pair with flashes 5 to 8, whose table rows name those scenes.
    set_flash_window(n + 2);
  }

  // Read from scena7, still current after the loop, and shown over scene 7's whole window.
  load_picture(&logo_sprite, "zf.JPG");
  logo_sprite.set_imagebuffer(screen_imagebuffer);
  logo_sprite.set_blend_mode(21);
  logo_sprite.set_window(scene_windows[6].start, scene_windows[6].end);
  logo_sprite.add_key(0, 0, 0, 1, 1);
  logo_sprite.init();

  set_up_scene(7);
  bump_texture = scene_texture(&scene8, "moeb1c.jpg", "bump");
  bump_effect.set_imagebuffer(bump_texture->get_imagebuffer());
  keep_staging_surface(bump_texture);
  // The height map and light map are both read from scena8.
  reading("moeb1c.jpg", [] { bump_effect.load_heightmap("moeb1c.jpg"); });
  reading("bumprosa.jpg", [] { bump_effect.load_lightmap("bumprosa.jpg"); });
  bump_effect.set_window(scene_windows[7].start, scene_windows[7].end);
  reading("moeb1c.jpg and bumprosa.jpg", [] { bump_effect.init(); });  // init checks both

  load_picture(&girl_sprite, "RAGAZZA.JPG");
  // The girl picture and its transparency map both come from scena8.
  reading("RAGAZZAT.JPG", [] { girl_sprite.load_transparency_map("RAGAZZAT.JPG", 1); });
  girl_sprite.set_imagebuffer(screen_imagebuffer);
  girl_sprite.set_blend_mode(21);
  girl_sprite.set_window(scene_windows[7].start, scene_windows[7].end);
  girl_sprite.add_key(0, 0.7f, 0, 1.0008f, 1.0016f);
  girl_sprite.init();

  set_fade_window(1);

  for (int i = 0; i < 11; ++i) {
    // Caption i reads the file numbered i + 1, so the files run from SCRITTA1.JPG to
    // SCRITTA11.JPG, all in scena8.
    const std::string file = "SCRITTA" + std::to_string(i + 1) + ".JPG";
    load_picture(&caption_sprites[i], file.c_str());
  }
  for (Sprite& s : caption_sprites) {
    s.set_imagebuffer(screen_imagebuffer);
    s.set_blend_mode(21);
  }
  for (int i = 0; i < 11; ++i) {
    const caption_row& row = caption_table[i];
    set_scene_window(&caption_sprites[i], 7, row.from, row.to);
    add_keys(&caption_sprites[i], row.keys, row.key_count);
  }
  for (Sprite& s : caption_sprites) s.init();

  // Flashes and fades are initialised only now, after every window above has been set.
  for (white_flash& f : flashes) {
    f.set_imagebuffer(screen_imagebuffer);
    f.init();
  }
  for (black_fade& f : black_fades) {
    f.set_imagebuffer(screen_imagebuffer);
    f.init();
  }

  // Back to where the show's files are, so relative paths keep meaning the same.
  if (chdir("..") != 0) fatal_error(nullptr, "Cannot return to the show directory");

  // Filled last, once every part it lists has been initialised.
  fill_dispatch_list();
}
