// zfdemo --inspect-scene: the summary of real 3DS files against an independent survey, the two
// forms of PATH, broken and camera-less scenes, and the generated show's eight scenes.
#include "app/inspect.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "loaders/fixture_3ds.h"

namespace {

// What one inspect_scene call returned and the full text it wrote to each of its two streams.
struct run_result {
  int status;
  std::string out, err;
};

// Rewinds first, because after inspect_scene has written the position sits at the end of the file.
// Reads in 4096-byte blocks until fread returns 0, then closes the file, so each FILE can be
// passed here only once.
std::string contents(FILE* f) {
  std::string text;
  std::rewind(f);
  char block[4096];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, f)) > 0) text.append(block, n);
  std::fclose(f);
  return text;
}

// Temporary files stand in for standard output and standard error, so a test can compare the exact
// text of each. The tests here expect status 0 on success and 1 on failure.
run_result inspect(const std::string& path) {
  FILE* out = std::tmpfile();
  FILE* err = std::tmpfile();
  run_result r;
  r.status = inspect_scene(path.c_str(), out, err);
  r.out = contents(out);
  r.err = contents(err);
  return r;
}

// The first fourteen lines of the summary, in the order they are printed; summary() reads exactly
// one line per key in this order.
const char* const kSummaryKeys[] = {
    "format",           "frames", "meshes",  "vertices",    "triangles",  "dummies",   "patches",
    "particle systems", "warps",  "cameras", "omni lights", "spotlights", "materials", "images"};

// The summary lines, checked to be exactly the keys in their order.
std::map<std::string, std::string> summary(const std::string& out) {
  std::map<std::string, std::string> values;
  std::istringstream in(out);
  std::string line;
  // A missing or misnamed line fails the expectation, but the loop goes on, so one run reports
  // every bad key.
  for (const char* key : kSummaryKeys) {
    std::getline(in, line);
    const std::string prefix = std::string(key) + ": ";
    EXPECT_EQ(line.compare(0, prefix.size(), prefix), 0) << "expected " << key << ", got " << line;
    // The min keeps substr from throwing on a line shorter than its prefix; such a line yields an
    // empty value. For example, "frames: 301" with the prefix "frames: " (8 characters) gives
    // "301".
    values[key] = line.substr(std::min(prefix.size(), line.size()));
  }
  return values;
}

// Counts lines that start with `prefix`. With "camera " it counts listing lines such as "camera 0:
// ..." but not the summary line "cameras: 1", because the space does not match the "s".
int count_lines(const std::string& out, const std::string& prefix) {
  int n = 0;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, prefix.size(), prefix) == 0) ++n;
  return n;
}

// Ends in a slash so that the relative paths in kFiles can be appended directly.
const std::string kDir = std::string(ZF_TESTDATA_DIR) + "/3ds/";

// 3DS-SUMMARY.md: meshes, vertices, faces, cameras, omni, spot; frames from the keyframer segment
// (last - first + 1; 1 without a keyframer section).
struct surveyed {
  const char* path;
  int meshes, vertices, faces, cameras, omni, spot, frames;
};
// One row per test file, with the counts the survey recorded for it.
const surveyed kFiles[] = {
    {"assimp/CameraRollAnim.3ds", 1, 26, 12, 1, 0, 0, 301},
    {"assimp/CameraRollAnimWithChildObject.3ds", 2, 52, 24, 1, 0, 0, 301},
    {"assimp/RotatingCube.3DS", 1, 26, 12, 0, 0, 0, 301},
    {"assimp/TargetCameraAnim.3ds", 1, 26, 12, 1, 0, 0, 301},
    {"assimp/UVTransform_Cube.3DS", 1, 26, 12, 0, 0, 0, 101},
    {"assimp/cube_with_diffuse_texture.3DS", 1, 32, 12, 0, 0, 0, 101},
    {"assimp/cubes_with_alpha.3DS", 5, 130, 60, 0, 0, 0, 3},
    {"assimp/fels.3ds", 1, 386, 768, 0, 0, 0, 1},
    {"assimp/test1.3ds", 9, 288, 108, 0, 0, 0, 101},
    {"glscene/mushroom.3ds", 1, 226, 448, 0, 3, 0, 1},
    {"glscene/polyhedron.3ds", 1, 26, 48, 0, 0, 0, 1},
    {"glscene/teapot.3ds", 1, 530, 1024, 0, 0, 0, 101},
    {"o3dv/cube_four_instances.3ds", 1, 8, 12, 0, 0, 0, 101},
    {"o3dv/cube_hierarchy.3ds", 1, 8, 12, 0, 0, 0, 101},
    {"o3dv/cube_instance_scale_rotation.3ds", 1, 8, 12, 0, 0, 0, 101},
    {"o3dv/cube_two_instances.3ds", 1, 8, 12, 0, 0, 0, 101},
    {"o3dv/cube_with_materials.3ds", 1, 8, 12, 0, 0, 0, 101},
    {"o3dv/cube_with_texture_transformations.3ds", 1, 8, 12, 0, 0, 0, 101},
};

TEST(InspectScene, RealFilesShowTheSurveyedCounts) {
  for (const surveyed& f : kFiles) {
    const run_result r = inspect(kDir + f.path);
    // An ASSERT inside the loop ends the whole test at the first file that fails to load.
    ASSERT_EQ(r.status, 0) << f.path << ": " << r.err;
    auto v = summary(r.out);
    EXPECT_EQ(v["format"], "3DS") << f.path;
    EXPECT_EQ(v["frames"], std::to_string(f.frames)) << f.path;
    EXPECT_EQ(v["meshes"], std::to_string(f.meshes)) << f.path;
    EXPECT_EQ(v["vertices"], std::to_string(f.vertices)) << f.path;
    EXPECT_EQ(v["triangles"], std::to_string(f.faces)) << f.path;
    EXPECT_EQ(v["cameras"], std::to_string(f.cameras)) << f.path;
    EXPECT_EQ(v["omni lights"], std::to_string(f.omni)) << f.path;
    EXPECT_EQ(v["spotlights"], std::to_string(f.spot)) << f.path;
    EXPECT_EQ(v["materials"], "0") << f.path;  // no material script beside them
    // Each camera gets exactly one listing line, so the listing agrees with the summary count.
    EXPECT_EQ(count_lines(r.out, "camera "), f.cameras) << f.path;
    EXPECT_EQ(count_lines(r.out, "material "), 2) << f.path;  // the two defaults
    // Without a camera the set-up cannot run: said on standard error, the listing stays.
    EXPECT_EQ(r.err.find("no camera") != std::string::npos, f.cameras == 0) << f.path << r.err;
  }
}

TEST(InspectScene, BrokenFilesPrintTheMessageAndNoSummary) {
  // Files that exist but do not parse: status 1, nothing on standard output, and a message naming
  // the loader.
  for (const char* path : {"assimp/invalid_empty.3ds", "o3dv/wrong.3ds"}) {
    const run_result r = inspect(kDir + path);
    EXPECT_EQ(r.status, 1) << path;
    EXPECT_EQ(r.out, "") << path;
    EXPECT_NE(r.err.find("load_3DS_file"), std::string::npos) << r.err;
  }
  const run_result missing = inspect(kDir + "none.3DS");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  // A regular file that is not a 3DS scene is rejected with status 1 and the "neither a scene
  // directory" message.
  const run_result other = inspect(std::string(ZF_TESTDATA_DIR) + "/3DS-SUMMARY.md");
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.err.find("neither a scene directory"), std::string::npos) << other.err;
}

// A scene directory "myscene" with a material script and a mesh whose face uses it; the same files
// given as a lower-case ".3ds" file.
TEST(InspectScene, DirectoryAndFileFormsLoadTheScriptsBeside) {
  using fixture3ds::chunk_writer;
  fixture3ds::scratch_dir dir;
  const std::string scene_dir = dir.file("myscene");
  std::filesystem::create_directory(scene_dir);
  chunk_writer w;
  // Each begin opens a chunk nested in the one still open, and each end closes the innermost one,
  // so the begin/end pairs must balance by the last end.
  w.begin(0x4D4D).begin(0x3D3D);
  w.begin(0x4000).str("TRI").begin(0x4100);
  // Three vertices given as nine floats; the listing below expects "vertices 3".
  w.begin(0x4110).u16(3).f32s({0, 0, 0, 10, 0, 0, 0, 0, 10}).end();
  w.begin(0x4120).u16(1).u16(0).u16(1).u16(2).u16(0);
  // Face 0 is assigned material "GOLD", the name the script beside the file defines.
  w.begin(0x4130).str("GOLD").u16(1).u16(0).end().end();
  w.end().end();
  // A second named object, "EYE", which the listing reports as camera 0.
  w.begin(0x4000).str("EYE").begin(0x4700).f32s({0, -50, 5, 0, 0, 5, 0, 35}).end().end();
  w.end().end();
  // Sets zsorting to ON for GOLD, which the listing shows as "zsorting 1"; every other field keeps
  // its default.
  const std::string script = "material \"GOLD\"\n{\n  zsorting = \"ON\";\n}\n";
  // The same bytes are written twice: in directory form (myscene/myscene.3DS) and in file form
  // with a lower-case extension, each with its .ZFM script beside it under the same base name.
  dir.write("myscene/myscene.3DS", w.bytes);
  dir.write("myscene/myscene.ZFM", script);
  dir.write("lower.3ds", w.bytes);
  dir.write("lower.ZFM", script);

  const auto cwd = std::filesystem::current_path();
  // The bare directory, the same directory with a trailing slash, and the file must all give the
  // same result.
  for (const std::string& path : {scene_dir, scene_dir + "/", dir.file("lower.3ds")}) {
    const run_result r = inspect(path);
    ASSERT_EQ(r.status, 0) << path << ": " << r.err;
    EXPECT_EQ(r.err, "") << path;
    auto v = summary(r.out);
    // Only GOLD is counted; the default materials appear in the listing but not in the summary's
    // material count.
    EXPECT_EQ(v["materials"], "1") << path;
    EXPECT_EQ(v["cameras"], "1") << path;
    EXPECT_NE(r.out.find("object 0: mesh \"TRI\" vertices 3 triangles 1 parent -"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("camera 0: \"EYE\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("material 0: \"GOLD\" flags - transparency 0 maps BLEND50 alpha 0 light "
                         "BLEND50 doubleface 0 zsorting 1 texture - envmap - batchers add_nothing "
                         "flush_nothing"),
              std::string::npos)
        << r.out;
    // The defaults follow the script's material, which puts RGB at index 2 when there is one
    // scripted material.
    EXPECT_NE(r.out.find("material 2: \"RGB\" (default) flags RGB"), std::string::npos) << r.out;
    // inspect_scene may change directory to load the scene, but it must restore the caller's
    // working directory.
    EXPECT_EQ(std::filesystem::current_path(), cwd);
  }
}

// The generated show (made by the showgen test fixture; the run that has it sets ZF_SHOW_DIR):
// every scene loads and is set up, and holds what showgen wrote into it.
TEST(InspectScene, GeneratedShowScenesHoldWhatShowgenWrote) {
  const char* show = std::getenv("ZF_SHOW_DIR");
  // Skipped rather than failed, so runs without the generated show still pass.
  if (!show) GTEST_SKIP() << "ZF_SHOW_DIR is not set (the generated-show run sets it)";
  struct expected {
    const char* format;
    int frames, meshes, dummies, patches, particles, warps, cameras, omni, spot;
  };
  // Row n - 1 holds what is expected of scena<n>.
  const expected scenes[8] = {
      {"3DS", 826, 15, 1, 0, 0, 0, 3, 2, 1},  {"Z3D", 870, 5, 6, 0, 0, 0, 1, 2, 0},
      {"3DS", 1163, 15, 1, 0, 0, 0, 3, 2, 0}, {"Z3D", 1149, 5, 0, 2, 0, 0, 2, 2, 0},
      {"Z3D", 467, 2, 0, 0, 2, 4, 1, 2, 0},   {"3DS", 885, 9, 3, 0, 0, 0, 3, 2, 1},
      {"3DS", 541, 1, 1, 0, 0, 0, 1, 1, 0},   {"Z3D", 1291, 2, 10, 0, 1, 1, 1, 2, 0},
  };
  for (int n = 1; n <= 8; ++n) {
    const std::string path = std::string(show) + "/scena" + std::to_string(n);
    const run_result r = inspect(path);
    ASSERT_EQ(r.status, 0) << path << ": " << r.err;
    EXPECT_EQ(r.err, "") << path;
    auto v = summary(r.out);
    const expected& e = scenes[n - 1];
    EXPECT_EQ(v["format"], e.format) << path;
    EXPECT_EQ(v["frames"], std::to_string(e.frames)) << path;
    EXPECT_EQ(v["meshes"], std::to_string(e.meshes)) << path;
    EXPECT_EQ(v["dummies"], std::to_string(e.dummies)) << path;
    EXPECT_EQ(v["patches"], std::to_string(e.patches)) << path;
    EXPECT_EQ(v["particle systems"], std::to_string(e.particles)) << path;
    EXPECT_EQ(v["warps"], std::to_string(e.warps)) << path;
    EXPECT_EQ(v["cameras"], std::to_string(e.cameras)) << path;
    EXPECT_EQ(v["omni lights"], std::to_string(e.omni)) << path;
    EXPECT_EQ(v["spotlights"], std::to_string(e.spot)) << path;
    // Only checked to be nonzero, because the exact counts of materials and images are not
    // recorded here.
    EXPECT_NE(v["materials"], "0") << path;
    EXPECT_NE(v["images"], "0") << path;
    // Every material of the show draws something: batchers were chosen for all of them.
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
      // rfind at position 0 is a starts-with test; lines marked "(default)" are left out.
      if (line.rfind("material ", 0) == 0 && line.find("(default)") == std::string::npos) {
        EXPECT_EQ(line.find("add_nothing"), std::string::npos) << path << ": " << line;
      }
    }
  }
}

}  // namespace
