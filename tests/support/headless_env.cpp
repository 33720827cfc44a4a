// Every test executable runs headless unless its caller says otherwise: SDL's
// off-screen video and silent audio, set before any test starts.
#include <cstdlib>

namespace {
struct headless_environment {
  headless_environment() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
  }
} const headless;
}  // namespace
