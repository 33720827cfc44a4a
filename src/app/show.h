// The show itself: its effects, their windows and the dispatch list.
#pragma once

#include "app/timeline.h"
#include "fx2d/bump.h"
#include "fx2d/fades.h"
#include "fx2d/sprite.h"
#include "fx2d/water.h"
#include "fx2d/wave2d.h"
#include "image/image.h"
#include "scene/scene.h"

extern scene scene1, scene2, scene3, scene4, scene5, scene6, scene7, scene8;
extern water water_effect;
extern qwave2D wave_effect;
extern bump bump_effect;
extern Sprite phrase_sprites[9];
extern Sprite explosion_sprites[6];
extern Sprite caption_sprites[11];
extern Sprite logo_sprite;
extern Sprite girl_sprite;
extern white_flash flashes[9];
extern black_fade black_fades[2];

// The scene pictures the texture effects rewrite, uploaded by the dispatch list's actions.
extern image* water_texture;
extern image* wave_texture;
extern image* bump_texture;
void upload_water_texture();
void upload_wave_texture();
void upload_bump_texture();

// Told after each scene is loaded and set up (done of total), so that loading can show progress.
using show_progress_function = void (*)(int done, int total);
extern show_progress_function show_progress;

// Loads the scenes and pictures, sets up every effect and fills dispatch_list.
// Called once by the loading sequence, after the device exists; starts and ends in the show's
// directory (it walks through scena1 .. scena8 on the way).
void build_show();

// What the loading sequence builds and how long it plays: the show, or one scene on its own.
struct show_content {
  void (*build)() = build_show;
  double seconds = SHOW_LENGTH;
};
extern show_content current_show;
