// Loading one scene's files: which geometry file is read, the default materials, the base name's
// limit, and the material script read before the geometry.
#include <gtest/gtest.h>

#include <string>

#include "fixture_3ds.h"
#include "loaders/loaders.h"
#include "render/material.h"
#include "scene/scene.h"

using namespace fixture3ds;

namespace {

// One mesh "M" whose only face is in the material group "RED".
std::vector<uint8_t> small_3ds() {
  // One mesh of three vertices and one face (indices 0, 1, 2, flags 0) whose group chunk names
  // "RED" for face 0, followed by a keyframer section with frames 0 to 9. The ends close the
  // nested chunks innermost first, so each length counts its children; the final end closes the
  // outer chunk.
  chunk_writer w;
  w.begin(0x4D4D).begin(0x3D3D).begin(0x4000).str("M").begin(0x4100);
  w.begin(0x4110).u16(3).f32s({0, 0, 0, 1, 0, 0, 0, 1, 0}).end();
  w.begin(0x4120).u16(1).u16(0).u16(1).u16(2).u16(0);
  w.begin(0x4130).str("RED").u16(1).u16(0).end();
  w.end().end().end().end();
  w.begin(0xB000).begin(0xB008).s32(0).s32(9).end().end();
  w.end();
  return w.bytes;
}

// Returns "" when the scene loads, otherwise the fatal message. The guard is needed so the error
// throws instead of reaching the previous handler.
std::string try_load_scene(scene* s, const char* name) {
  throwing_fatal guard;
  try {
    load_scene(s, name);
  } catch (const fatal_exception& e) {
    return e.what();
  }
  return "";
}

// The scene is named by its base name and looked up in the working directory, hence the
// in_directory guard. The two defaults sit in materials[0] and [1] but are not counted in
// material_count.
TEST(LoadScene, WithoutScriptsTheSceneHasOnlyTheTwoDefaultMaterials) {
  scratch_dir dir;
  dir.write("scena1.3DS", small_3ds());
  in_directory cd(dir.path);
  scene_ptr s = new_scene();
  ASSERT_EQ(try_load_scene(s.get(), "scena1"), "");
  EXPECT_EQ(s->format, SCENE_3DS);
  // Frames 0 to 9 of the keyframer give 9 - 0 + 1 = 10.
  EXPECT_EQ(s->frame_count, 10);
  EXPECT_EQ(s->object_count, 1);
  EXPECT_EQ(s->material_count, 0);
  EXPECT_EQ(s->material_alpha_tracks, nullptr);
  EXPECT_STREQ(s->name, "scena1");
  ASSERT_NE(s->materials, nullptr);
  EXPECT_STREQ(s->materials[0].name, "FLAT");
  EXPECT_EQ(s->materials[0].flags, MAT_FLAT);
  EXPECT_STREQ(s->materials[1].name, "RGB");
  EXPECT_EQ(s->materials[1].flags, MAT_RGB);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(s->materials[i].transparency, 0);
    EXPECT_EQ(s->materials[i].zsorting, 0);
    EXPECT_EQ(s->materials[i].texture_index, -1);
    EXPECT_NE(s->materials[i].add_triangle, nullptr);
    EXPECT_NE(s->materials[i].flush, nullptr);
  }
  // "RED" is not a material of this scene: the face keeps none; defaults are never found by name.
  EXPECT_EQ(s->objects[0]->tria_list[0].material, nullptr);
  EXPECT_EQ(find_material(s.get(), "FLAT"), nullptr);
}

// Because the .ZFM script is read first, "RED" already exists when the face group is read, and the
// face points at materials[0]. The defaults then follow at [1] and [2].
TEST(LoadScene, MaterialScriptIsReadBeforeTheGeometry) {
  scratch_dir dir;
  dir.write("s.3DS", small_3ds());
  dir.write("s.ZFM", std::string("material \"RED\"\n{\n  zsorting = \"ON\";\n}\n"));
  in_directory cd(dir.path);
  scene_ptr s = new_scene();
  ASSERT_EQ(try_load_scene(s.get(), "s"), "");
  ASSERT_EQ(s->material_count, 1);
  EXPECT_STREQ(s->materials[0].name, "RED");
  EXPECT_EQ(s->materials[0].zsorting, 1);
  EXPECT_STREQ(s->materials[1].name, "FLAT");
  EXPECT_STREQ(s->materials[2].name, "RGB");
  EXPECT_EQ(s->objects[0]->tria_list[0].material, &s->materials[0]);
}

TEST(LoadScene, ThreeDSFileWinsOverZ3D) {
  scratch_dir dir;
  dir.write("s.3DS", small_3ds());
  // The .Z3D text is not valid geometry, so a successful load with one object shows it was never
  // opened.
  dir.write("s.Z3D", std::string("not read at all"));
  in_directory cd(dir.path);
  scene_ptr s = new_scene();
  ASSERT_EQ(try_load_scene(s.get(), "s"), "");
  EXPECT_EQ(s->format, SCENE_3DS);
  EXPECT_EQ(s->object_count, 1);
}

TEST(LoadScene, RefusesMissingGeometryAndOverlongNames) {
  scratch_dir dir;
  const std::string name45(45, 'n'), name46(46, 'n');
  dir.write(name45 + ".3DS", small_3ds());
  dir.write(name46 + ".3DS", small_3ds());
  dir.write("lower.3ds", small_3ds());
  in_directory cd(dir.path);
  {
    scene_ptr s = new_scene();
    // With neither file present the message is exactly this text, with no file name in it.
    EXPECT_EQ(try_load_scene(s.get(), "nothing"), "File .3DS e .Z3D not present!");
  }
  {
    // A file stored as ".3ds" is found for ".3DS": names are matched without regard to case
    // when the exact one is missing (a show copied from a case-insensitive file system).
    scene_ptr s = new_scene();
    EXPECT_EQ(try_load_scene(s.get(), "lower"), "");
    EXPECT_EQ(s->object_count, 1);
  }
  {
    scene_ptr s = new_scene();
    // 45 characters is the longest base name taken; at 46 the load stops before any object is
    // read.
    EXPECT_EQ(try_load_scene(s.get(), name45.c_str()), "");
    EXPECT_EQ(s->object_count, 1);
  }
  {
    scene_ptr s = new_scene();
    const std::string message = try_load_scene(s.get(), name46.c_str());
    EXPECT_NE(message.find("longer than 45 characters"), std::string::npos) << message;
    EXPECT_EQ(s->object_count, 0);
  }
}

TEST(LoadScene, SingleFileFormTakesTheGivenGeometryFile) {
  scratch_dir dir;
  dir.write("lower.3ds", small_3ds());
  // The same bytes under a .txt name are refused, so the file's content alone does not decide
  // whether it loads.
  dir.write("lower.txt", small_3ds());
  in_directory cd(dir.path);
  throwing_fatal guard;
  scene_ptr s = new_scene();
  load_scene_file(s.get(), "lower", "lower.3ds");
  EXPECT_EQ(s->format, SCENE_3DS);
  EXPECT_EQ(s->object_count, 1);
  scene_ptr t = new_scene();
  EXPECT_THROW(load_scene_file(t.get(), "lower", "lower.txt"), fatal_exception);
}

// Two hand-made records stand for loaded materials. The test expects add_default_materials to
// leave material_count and the loaded records' fields as they were, and to put FLAT and RGB right
// after them, at [2] and [3].
TEST(LoadScene, DefaultMaterialsFollowTheLoadedOnes) {
  scene s;
  s.materials = new material[2];
  s.materials[0].name = const_cast<char*>("A");
  s.materials[0].transparency = 77;
  s.materials[0].texture_index = 3;
  s.materials[1].name = const_cast<char*>("B");
  s.materials[1].light_mix_type = NONE;
  s.material_count = 2;
  add_default_materials(&s);
  EXPECT_EQ(s.material_count, 2);
  EXPECT_STREQ(s.materials[0].name, "A");
  EXPECT_EQ(s.materials[0].transparency, 77);
  EXPECT_EQ(s.materials[0].texture_index, 3);
  EXPECT_EQ(s.materials[1].light_mix_type, NONE);
  EXPECT_STREQ(s.materials[2].name, "FLAT");
  EXPECT_STREQ(s.materials[3].name, "RGB");
  EXPECT_EQ(s.materials[3].maps_mix_type, BLEND50);
  EXPECT_EQ(s.materials[3].reserved19, -1);
}

TEST(LoadScene, FileExistsOnlyForReadableFiles) {
  scratch_dir dir;
  dir.write("here.ZFL", std::string("x"));
  // file_exists is given full paths here, so the working directory does not matter.
  EXPECT_TRUE(file_exists(dir.file("here.ZFL").c_str()));
  EXPECT_FALSE(file_exists(dir.file("there.ZFL").c_str()));
}

}  // namespace
