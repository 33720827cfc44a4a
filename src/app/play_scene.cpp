#include "app/play_scene.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/scene_path.h"
#include "app/shell.h"
#include "app/show.h"
#include "app/timeline.h"
#include "core/effect.h"
#include "core/fatal_error.h"
#include "scene/scene.h"
#include "scene/viewing_defaults.h"

namespace {

constexpr double animation_fps = 30.0;  // frames per second of the scene files' animation

scene_location chosen;
double play_seconds = 20.0;
scene single_scene;

// Plays the scene's animation at its own rate, from its first frame to its last, again and again.
class looping_scene : public effect {
 public:
  scene* s = nullptr;
  double seconds = 20.0;

  void do_frame(double pos) override {
    const int last = s->frame_count - 1;
    double p = 0.0;
    if (last > 0) {
      const double frame = std::fmod(pos * seconds * animation_fps, static_cast<double>(last));
      p = frame / last;
    }
    s->do_frame(p);
  }
};

looping_scene player;

void build_single_scene() {
  if (chdir(chosen.dir.c_str()) != 0)
    fatal_error(nullptr, "Cannot change into " + chosen.dir + ": " + std::strerror(errno));
  single_scene.name = chosen.base.c_str();
  load_located_scene(&single_scene, chosen);
  const int added = add_viewing_defaults(&single_scene);
  single_scene.set_imagebuffer(screen_imagebuffer);
  single_scene.set_window(0.0, 1.0);
  single_scene.init();
  place_viewing_defaults(&single_scene, added);
  if (show_progress) show_progress(1, 1);

  player.s = &single_scene;
  player.seconds = play_seconds;
  dispatch_list.clear();
  dispatch_list.push_back({&player});
}

}  // namespace

bool choose_scene_to_play(const char* path, double seconds, std::string& error) {
  if (!locate_scene(path, chosen, error)) return false;
  // Absolute, so that --data (which changes the directory first) does not move it.
  if (char* real = realpath(chosen.dir.c_str(), nullptr)) {
    chosen.dir = real;
    std::free(real);
  }
  play_seconds = seconds;
  current_show.build = build_single_scene;
  current_show.seconds = seconds;
  return true;
}
