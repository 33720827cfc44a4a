// scene_example [SCENE] [--frames N] [--start F] [--capture DIR]
//
// Plays a 3D scene filled in code through the program's own scene player and render device, in
// a window: SCENE is "showcase" (the default), with lit, textured, environment-mapped and
// transparent objects, a dummy sprite, omni lights with flares and a camera that ends low over
// the floor, where the near plane cuts it. The scene's animation runs in eight seconds and loops
// until the window is closed or Escape is pressed; --frames N stops after N frames and then
// steps one animation frame per frame instead of following the clock, so captures are the same
// on every run; --start F (0..1) begins at F. --capture DIR writes every presented frame as
// DIR/frame_NNNN.png.
#include <cstring>

#include "example_shell.h"
#include "scene/scene.h"
#include "scene/scene_builder.h"

namespace {

constexpr uint32_t cycle_ms = 8000;  // one pass through the animation, on the clock

}  // namespace

int main(int argc, char** argv) {
  example_shell shell("scene_example", "[showcase] [--frames N] [--start F] [--capture DIR]");
  int first = 1;
  if (argc > 1 && argv[1][0] != '-') {
    if (std::strcmp(argv[1], "showcase") != 0) return shell.usage();
    first = 2;
  }
  if (!shell.parse(argc, argv, first)) return shell.usage();

  imagebuffer* screen = shell.open("zfdemo example: showcase");
  if (!screen) return 1;
  // Scenes live until the program ends, as the show's do.
  static scene showcase;
  scene_builder builder(&showcase, "showcase", SCENE_Z3D, SHOWCASE_FRAMES);
  build_showcase(builder);
  builder.finish();
  builder.upload_pictures();
  showcase.set_imagebuffer(screen);
  showcase.set_window(0.0, 1.0);
  showcase.init();

  const double start = shell.options().start;
  shell.run([&](const example_tick& tick) {
    showcase.do_frame(cycle_position(tick, start, SHOWCASE_FRAMES, cycle_ms));
  });
  shell.release();
  return 0;
}
