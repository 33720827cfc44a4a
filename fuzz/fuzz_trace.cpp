// A rasteriser trace read and, when its target is small, replayed through both raster paths as
// the replay benchmark does.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/raster/trace.h"

namespace {

// Larger targets are only parsed: replaying them would measure the machine, not the reader.
constexpr int MAX_REPLAY_PIXELS = 128 * 128;

void replay_into(const raster::trace_reader& reader, raster::raster_path path) {
  const int w = reader.width(), h = reader.height();
  const int pitch = w * raster::bytes_per_pixel(reader.format());
  std::vector<uint8_t> pixels(size_t(pitch) * h);
  std::vector<float> z(size_t(w) * h, 1.0f);
  const raster::surface target{pixels.data(), w, h, pitch, reader.format()};
  const raster::depth_surface depth{z.data(), w, h, w * 4};
  raster::renderer r(1, path);
  std::vector<raster::texture> textures;
  if (!reader.events().empty())
    raster::replay(reader, 0, reader.events().size() - 1, r, target, &depth, textures);
  r.finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::set_up();
  fuzz::write_file("in.trace", data, size);
  raster::trace_reader reader;
  std::string error;
  if (!reader.load("in.trace", &error)) return 0;
  if (int64_t{reader.width()} * reader.height() > MAX_REPLAY_PIXELS) return 0;
  replay_into(reader, raster::raster_path::fast);
  replay_into(reader, raster::raster_path::reference);
  return 0;
}
