/*
 * Records two frames of texture uploads, clears and draws through a renderer into a trace file,
 * loads the file back and replays it on both raster paths. The replayed pictures must match the
 * recorded ones pixel for pixel. A second test truncates the file and overwrites single bytes,
 * then checks that parsing fails with a message instead of reading beyond the data.
 */
#include "platform/raster/trace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "platform/raster/presets.h"
#include "raster_fixture.h"

namespace raster_test {
namespace {

// The trace files go into the build directory named by ZF_BINARY_DIR.
std::string temp_path(const char* name) { return std::string(ZF_BINARY_DIR) + "/" + name; }

// Two frames: texture uploads (one 16-bit, one updated between frames), clears, draws.
void draw_two_frames(renderer& r, canvas& c, std::vector<texture>& textures) {
  // A fixed seed makes the textures and triangles the same on every run.
  std::mt19937 rng(5);
  textures.resize(2);
  std::vector<uint16_t> pic565(16 * 8);
  for (auto& p : pic565) p = uint16_t(rng());
  std::vector<uint32_t> pic(8 * 8);
  for (auto& p : pic) p = uint32_t(rng());
  // A 16 x 8 picture at 2 bytes a texel, so 32 bytes a row. The 8 x 8 ARGB picture below also has
  // 32-byte rows.
  r.upload_texture(textures[0], surface{pic565.data(), 16, 8, 32, pixel_format::r5g6b5});
  const auto presets = batcher_presets();
  for (int frame = 0; frame < 2; ++frame) {
    // Flips one texel's colour bits each frame, so texture 1 is uploaded with different contents
    // in each frame.
    pic[frame] ^= 0xFFFFFF;
    r.upload_texture(textures[1], surface{pic.data(), 8, 8, 32, pixel_format::a8r8g8b8});
    // The clear colour changes per frame, blue 0 and then 40.
    r.clear(&c.target, 0xFF000000 | uint32_t(frame * 40), &c.depth, 1.0f);
    for (size_t i = 0; i < presets.size(); ++i) {
      state s = presets[i].s;
      // Textured presets take texture 0 and texture 1 in turn by index parity.
      s.map = presets[i].textured ? &textures[i & 1] : nullptr;
      std::vector<vertex_diffuse_tex1> v;
      // Nine vertices make three triangles at random places in 80 x 60. z lies in 0..0.99, and uv
      // in 0..2 so that wrapping is exercised.
      for (int k = 0; k < 9; ++k)
        v.push_back(vtx(float(rng() % 80), float(rng() % 60), uint32_t(rng()),
                        float(rng() % 100) / 100, 0.5f, float(rng() % 7) / 3,
                        float(rng() % 5) / 2));
      r.draw_triangles(s, c.target, &c.depth, v.data(), int(v.size()), presets[i].layout);
    }
    r.end_frame();
  }
}

TEST(Trace, ReplayReproducesTheFrames) {
  const std::string path = temp_path("raster_trace_test.zft");
  canvas recorded(80, 60);
  {
    trace_writer writer;
    ASSERT_TRUE(writer.open(path.c_str()));
    renderer r(2);
    r.set_trace(&writer);
    std::vector<texture> textures;
    draw_two_frames(r, recorded, textures);
    // The writer is detached before close, so close ends a file that nothing is still writing to.
    r.set_trace(nullptr);
    ASSERT_TRUE(writer.close());
  }
  trace_reader reader;
  std::string error;
  ASSERT_TRUE(reader.load(path.c_str(), &error)) << error;
  EXPECT_EQ(reader.frame_count(), 2);
  EXPECT_EQ(reader.texture_count(), 2);
  EXPECT_EQ(reader.width(), 80);
  EXPECT_EQ(reader.height(), 60);
  // Both raster paths must reproduce the recorded pixels exactly.
  for (raster_path p : {raster_path::fast, raster_path::reference}) {
    canvas replayed(80, 60);
    renderer r(1, p);
    std::vector<texture> textures;
    // Replays from the first event through the end of frame 1, starting with no textures, so
    // uploads in the trace rebuild them.
    replay(reader, 0, reader.frame_end(1), r, replayed.target, &replayed.depth, textures);
    EXPECT_TRUE(replayed.same_pixels(recorded));
  }
  std::remove(path.c_str());
}

TEST(Trace, BrokenFilesAreRejectedWithoutReadingPastTheEnd) {
  const std::string path = temp_path("raster_trace_broken.zft");
  {
    trace_writer writer;
    ASSERT_TRUE(writer.open(path.c_str()));
    renderer r(1);
    r.set_trace(&writer);
    canvas c(80, 60);
    std::vector<texture> textures;
    draw_two_frames(r, c, textures);
    r.set_trace(nullptr);
  }
  std::ifstream in(path, std::ios::binary);
  // Takes the whole file as bytes, then deletes the file; the file is not needed after this.
  const std::vector<uint8_t> good{std::istreambuf_iterator<char>(in), {}};
  std::remove(path.c_str());
  trace_reader reader;
  std::string error;
  ASSERT_TRUE(reader.parse(good, &error));
  // Every truncation either fails or, at a record boundary, parses what is there.
  for (size_t n = 0; n < good.size(); n += 7) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + n);
    if (!reader.parse(cut, &error)) {
      EXPECT_FALSE(error.empty());
    }
  }
  struct corruption {
    size_t at;
    uint8_t value;
  };
  // Overwrites bytes at offsets 0, 4 and 8 one at a time; each change alone must make parsing
  // fail.
  const corruption cases[] = {{0, 'X'}, {4, 9}, {8, 'Q'}};
  for (const auto& k : cases) {
    auto bad = good;
    bad[k.at] = k.value;
    EXPECT_FALSE(reader.parse(bad, &error)) << k.at;
  }
  // Loading a file that does not exist fails, and the message names the path.
  EXPECT_FALSE(reader.load((path + ".missing").c_str(), &error));
  EXPECT_NE(error.find(".missing"), std::string::npos);
}

}  // namespace
}  // namespace raster_test
