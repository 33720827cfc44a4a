#include "fuzz_scene.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/offscreen_device.h"
#include "fuzz_support.h"
#include "loaders/loaders.h"
#include "platform/dx/display.h"
#include "render/device.h"
#include "scene/scene.h"

namespace fuzz {

namespace {

namespace fs = std::filesystem;

// Small enough that a frame costs little, large enough for every clipping case.
constexpr int SCREEN_WIDTH = 64;
constexpr int SCREEN_HEIGHT = 48;

std::string fuzzed_extension;
offscreen_device* device = nullptr;

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// What the last input left in the device: its frame finished (locking the frame waits for queued
// drawing, as a capture would), its scene bracket closed, and its textures and material dropped
// from the device, so that nothing there points into memory about to be reclaimed.
void reset_device() {
  device_record& d = device_state;
  DDSURFACEDESC2 frame{};
  frame.dwSize = sizeof frame;
  if (d.back_buffer && d.back_buffer->Lock(nullptr, &frame, 0, nullptr) == DD_OK)
    d.back_buffer->Unlock(nullptr);
  if (!d.scene_closed) {
    d.device->EndScene();
    d.scene_closed = 1;
  }
  for (DWORD stage = 0; stage < 8; ++stage) d.device->SetTexture(stage, nullptr);
  for (int i = 0; i < d.texture_count && i < MAX_TEXTURES; ++i) {
    if (d.textures[i]) d.textures[i]->Release();
    if (d.staging[i]) d.staging[i]->Release();
    d.textures[i] = d.staging[i] = nullptr;
    d.upload_count[i] = 0;
  }
  d.texture_count = 0;
  d.current_material = nullptr;
  d.vertex_count = 0;
}

void play(scene* s) {
  load_scene(s, "in");
  s->set_imagebuffer(device->screen());
  s->set_window(0.0, 1.0);
  s->init();
  s->do_frame(0.5);
}

}  // namespace

void prepare_scene(const char* extension) {
  set_up();
  fuzzed_extension = upper(extension);
  const fs::path from = ZF_FUZZ_SCENE_DIR;
  // One geometry file, as in a show scene: the 3DS one for the 3DS target, else the Z3D one,
  // which has the objects the object scripts address.
  const std::string skipped = fuzzed_extension == ".3DS" ? "in.Z3D" : "in.3DS";
  for (const fs::directory_entry& e : fs::directory_iterator(from)) {
    if (e.path().filename() == skipped) continue;
    fs::copy_file(e.path(), e.path().filename(), fs::copy_options::overwrite_existing);
  }
  if (!fs::exists("in" + fuzzed_extension)) {
    std::fprintf(stderr, "fuzz: %s has no %s file\n", from.c_str(), extension);
    std::exit(1);
  }
  // All drawing on the fuzzing thread, as with --threads 1: no hand-over to a worker per input.
  set_raster_threads(1);
  device = new offscreen_device(SCREEN_WIDTH, SCREEN_HEIGHT);
  if (!device->ok()) {
    std::fprintf(stderr, "fuzz: no off-screen device\n");
    std::exit(1);
  }
  // The scene as the show has it, once and outside any reclaim scope: whatever the program makes
  // on first use and keeps (the rasteriser's queue, its workers) must not be reclaimed later.
  auto* s = new scene;
  if (!survives([&] { play(s); })) {
    std::fprintf(stderr, "fuzz: the scene in %s does not load\n", from.c_str());
    std::exit(1);
  }
  reset_device();
}

void load_and_draw(const uint8_t* data, size_t size) {
  const std::string input = "in" + fuzzed_extension;
  write_file(input.c_str(), data, size);
  reclaim_scope scope;
  auto* s = new scene;
  survives([&] { play(s); });
  reset_device();
}

}  // namespace fuzz
