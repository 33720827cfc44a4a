// The 3D Studio reader with the rest of the small fuzz scene: loaded, set up and drawn once.
#include <cstddef>
#include <cstdint>

#include "fuzz_scene.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::prepare_scene(".3DS");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::load_and_draw(data, size);
  return 0;
}
