// The render device over an off-screen target, without a window, for the commands that load
// scenes without playing them (--inspect-scene, the loading benchmark): the material scripts
// upload their pictures as textures while they load, exactly as in the show.
#pragma once

struct imagebuffer;

// Fills the global device record for its lifetime; one at a time.
class offscreen_device {
 public:
  offscreen_device(int width, int height);
  ~offscreen_device();
  offscreen_device(const offscreen_device&) = delete;
  offscreen_device& operator=(const offscreen_device&) = delete;

  // False when the display layer offered no 3D device.
  bool ok() const { return ok_; }
  // The target's description (no pixel pointers), for a scene's set-up.
  imagebuffer* screen();

 private:
  bool ok_ = false;
};
