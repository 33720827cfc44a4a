// The material script: every key, option words in any case, clamped numbers, pictures shared by
// name, pictures of other formats, and the refusals.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "image/image.h"
#include "loaders/loaders.h"
#include "render/material.h"
#include "scene/scene.h"
#include "script_fixture.h"

using namespace zf_scripts;

namespace {

// Each call to one or refusal replaces s with a new scene. A reference returned by one is
// therefore good only until the next call.
class MaterialScript : public script_test {
 protected:
  // Loads a script of one material block with these statements; returns that material.
  const material& one(const std::string& statements) {
    write_file("m.ZFM", "material \"M\" {" + statements + "}");
    s = std::make_unique<scene>();
    load_material_script("m.ZFM", s.get());
    // A block with only the given statements must yield exactly one material.
    EXPECT_EQ(s->material_count, 1);
    return s->materials[0];
  }
  // Returns the fatal message raised while reading text as a script; the last check in the refusal
  // test shows it gives "" when nothing was refused.
  std::string refusal(const std::string& text) {
    write_file("m.ZFM", text);
    s = std::make_unique<scene>();
    return fatal_message([&] { load_material_script("m.ZFM", s.get()); });
  }
  std::unique_ptr<scene> s;
};

// The JPEG copy is 400 wide and the PCX copy 17 × 11, as the width and half-size checks below
// show. The key split by a CR LF is still read as "texture". Unknown keys are passed over, and the
// "other" block is skipped without its picture being opened.
TEST_F(MaterialScript, ReadsEveryKeyOfAMaterial) {
  copy_jpg("tex.jpg");
  copy_pcx("env.pcx");
  write_file("m.ZFM",
             "// two materials\n"
             "material \"METAL\"\n"
             "{\n"
             "  zsorting = \"on\";        /* option words in any case */\n"
             "  doubleface = \"ON\";\n"
             "  trasparency = \"blend50\";\n"
             "  alphamixfactor = \"300\";\n"
             "  mapsmixtype = \"envsubtex\";\n"
             "  lightmixtype = \"SUB\";\n"
             "  textu\r\nre = \"tex.jpg\";\n"
             "  envmap = \"env.pcx\";\n"
             "  unknown = \"ignored\";\n"
             "}\n"
             "other \"X\" { texture = \"absent.jpg\"; }\n"
             "material \"PLAIN\" { }\n");
  scene sc;
  ASSERT_EQ(load_material_script("m.ZFM", &sc), 0);
  ASSERT_EQ(sc.material_count, 2);
  const material& m = sc.materials[0];
  EXPECT_STREQ(m.name, "METAL");
  EXPECT_EQ(m.zsorting, 1);
  EXPECT_EQ(m.doubleface, 1);
  EXPECT_EQ(m.transparency, BLEND50);
  // 300 is clamped to 255, the top of the range.
  EXPECT_EQ(m.alpha_mix_factor, 255);
  EXPECT_EQ(m.maps_mix_type, ENVSUBTEX);
  EXPECT_EQ(m.light_mix_type, SUB);
  // Transparency, texture and envmap each add a flag; zsorting and doubleface add none.
  EXPECT_EQ(m.flags, MAT_TRANSPARENT | MAT_TEXTURE | MAT_ENVMAP);
  // Pictures take slots in the order they are first named: the texture in slot 0, the environment
  // map in slot 1.
  ASSERT_EQ(sc.image_count, 2);
  EXPECT_EQ(m.texture_index, 0);
  EXPECT_EQ(m.texture, &sc.images[0]);
  EXPECT_EQ(m.texture->width, 400);
  EXPECT_STREQ(m.texture->name, "tex.jpg");
  EXPECT_EQ(m.envmap_index, 1);
  EXPECT_EQ(m.envmap, &sc.images[1]);
  EXPECT_EQ(m.envmap->width, 17);
  // The half sizes are the picture's size over two: 17 / 2 = 8.5 and 11 / 2 = 5.5.
  EXPECT_FLOAT_EQ(m.envmap->half_width, 8.5f);
  EXPECT_FLOAT_EQ(m.envmap->half_height, 5.5f);
  EXPECT_GE(m.texture->texture_index, 0) << "uploaded";
  EXPECT_EQ(textures_created(), 2);

  // A block without statements keeps the defaults of a new record.
  const material& p = sc.materials[1];
  EXPECT_STREQ(p.name, "PLAIN");
  EXPECT_EQ(p.transparency, 0);
  EXPECT_EQ(p.maps_mix_type, BLEND50);
  EXPECT_EQ(p.light_mix_type, BLEND50);
  EXPECT_EQ(p.flags, 0);
  EXPECT_EQ(p.texture_index, -1);
  EXPECT_EQ(p.envmap_index, -1);
  EXPECT_EQ(p.texture, nullptr);
  EXPECT_EQ(p.reserved19, -1);
  // The array of alpha tracks has one entry per material, and both are null here.
  ASSERT_NE(sc.material_alpha_tracks, nullptr);
  EXPECT_EQ(sc.material_alpha_tracks[0], nullptr);
  EXPECT_EQ(sc.material_alpha_tracks[1], nullptr);
}

// Option words are upper-cased before they are compared. Numbers are clamped to 0 to 255, so 300
// gives 255 and -5 gives 0. A word that is neither an option nor a number, such as "glass", gives
// 0. The transparent flag is set whatever the value.
TEST_F(MaterialScript, NumbersAreClampedAndOptionWordsCompareInUpperCase) {
  const std::pair<const char*, int> transparency[] = {
      {"BLEND50", BLEND50}, {"blend50", BLEND50}, {"ADD", ADD},
      {"Add", ADD},         {"300", 255},         {"-5", 0},
      {"128", 128},         {"glass", 0},
  };
  for (auto [value, expected] : transparency) {
    const material& m = one(std::string("trasparency = \"") + value + "\";");
    EXPECT_EQ(m.transparency, expected) << value;
    EXPECT_EQ(m.flags, MAT_TRANSPARENT) << value;
  }
  const std::pair<const char*, int> factor[] = {{"300", 255}, {"-5", 0}, {"77", 77}};
  for (auto [value, expected] : factor)
    EXPECT_EQ(one(std::string("alphamixfactor = \"") + value + "\";").alpha_mix_factor, expected)
        << value;

  // A word that is valid only for another key, such as SUB here, and an unknown word both fall
  // back to BLEND50.
  const std::pair<const char*, int> maps[] = {
      {"ADD", ADD},          {"texsubenv", TEXSUBENV},   {"ENVSUBTEX", ENVSUBTEX},
      {"Blend50", BLEND50},  {"ALPHABLEND", ALPHABLEND}, {"SUB", BLEND50},
      {"whatever", BLEND50},
  };
  for (auto [value, expected] : maps)
    EXPECT_EQ(one(std::string("mapsmixtype = \"") + value + "\";").maps_mix_type, expected)
        << value;
  const std::pair<const char*, int> light[] = {
      {"ADD", ADD},           {"sub", SUB},           {"BLEND50", BLEND50}, {"none", NONE},
      {"BLEND3DS", BLEND3DS}, {"TEXSUBENV", BLEND50}, {"", BLEND50},
  };
  for (auto [value, expected] : light)
    EXPECT_EQ(one(std::string("lightmixtype = \"") + value + "\";").light_mix_type, expected)
        << value;

  EXPECT_EQ(one("zsorting = \"ON\";").zsorting, 1);
  EXPECT_EQ(one("zsorting = \"OFF\";").zsorting, 0);
  // Only ON turns doubleface on; "yes" leaves it 0.
  EXPECT_EQ(one("doubleface = \"yes\";").doubleface, 0);
  // A later statement of the same key overwrites an earlier one.
  EXPECT_EQ(one("trasparency = \"ADD\"; trasparency = \"12\";").transparency, 12);
}

// A picture is found again by its file name, so two textures and one environment map of the same
// file use one slot and one upload. The half sizes come from the 400 × 300 JPEG: 200 and 150.
TEST_F(MaterialScript, MaterialsNamingOneFileShareOnePicture) {
  copy_jpg("tex.jpg");
  write_file("m.ZFM",
             "material \"A\" { texture = \"tex.jpg\"; }\n"
             "material \"B\" { texture = \"tex.jpg\"; envmap = \"tex.jpg\"; }\n");
  scene sc;
  load_material_script("m.ZFM", &sc);
  ASSERT_EQ(sc.material_count, 2);
  EXPECT_EQ(sc.image_count, 1);
  EXPECT_EQ(textures_created(), 1);
  EXPECT_EQ(sc.materials[1].texture, sc.materials[0].texture);
  EXPECT_EQ(sc.materials[1].envmap_index, 0);
  // The environment map's half sizes are set also on a picture loaded as a texture.
  EXPECT_FLOAT_EQ(sc.materials[1].envmap->half_width, 200.0f);
  EXPECT_FLOAT_EQ(sc.materials[1].envmap->half_height, 150.0f);
}

// A picture that is neither JPEG nor PCX gets a slot with no pixels and no name, so the second
// material cannot find it by name and takes a new slot.
TEST_F(MaterialScript, PictureOfAnotherFormatTakesAnEmptySlotWithoutReadingAFile) {
  write_file("m.ZFM",
             "material \"A\" { texture = \"wood.tga\"; }\n"
             "material \"B\" { texture = \"wood.tga\"; }\n");
  scene sc;
  load_material_script("m.ZFM", &sc);
  EXPECT_EQ(sc.image_count, 2) << "an empty picture has no name to be found by";
  EXPECT_EQ(sc.materials[0].texture_index, 0);
  EXPECT_EQ(sc.materials[1].texture_index, 1);
  EXPECT_EQ(sc.materials[0].flags, MAT_TEXTURE);
  EXPECT_EQ(sc.materials[0].texture->pixels, nullptr);
  EXPECT_EQ(textures_created(), 0);
}

// Blocks of other kinds are skipped. The material array is allocated even when no material is
// read.
TEST_F(MaterialScript, ScriptWithoutMaterialsGivesAnEmptyArray) {
  write_file("m.ZFM", "// nothing here\nlight \"L\" { scale_x = \"2\"; }\n");
  scene sc;
  load_material_script("m.ZFM", &sc);
  EXPECT_EQ(sc.material_count, 0);
  EXPECT_NE(sc.materials, nullptr);
  EXPECT_EQ(sc.image_count, 0);
}

// The missing-file messages come from the picture loaders and name neither the script nor the
// file.
TEST_F(MaterialScript, RefusesMissingPicturesOverlongNamesAndMalformedBlocks) {
  EXPECT_EQ(refusal("material \"A\" { texture = \"gone.jpg\"; }"),
            "JPG loader error: file not found!");
  EXPECT_EQ(refusal("material \"A\" { envmap = \"gone.PCX\"; }"),
            "PCX loader error: file not found!");
  // 33 + 4 = 37 characters, over the 35 allowed; the refusal names the script "m.ZFM".
  const std::string long_name = std::string(33, 'p') + ".jpg";  // 37 characters
  copy_jpg(long_name);
  const std::string message = refusal("material \"A\" { texture = \"" + long_name + "\"; }");
  EXPECT_NE(message.find("\"m.ZFM\""), std::string::npos) << message;
  EXPECT_NE(message.find("longer than 35"), std::string::npos) << message;
  // A 35-character name is loaded as it is.
  const std::string fits = std::string(31, 'q') + ".jpg";
  copy_jpg(fits);
  EXPECT_STREQ(one("texture = \"" + fits + "\";").texture->name, fits.c_str());

  // In turn: an unquoted value, a missing semicolon, a missing opening brace, a missing closing
  // brace, an unquoted value of an unknown key, and empty statements. Each refusal must name the
  // script.
  for (const char* text :
       {"material \"A\" { trasparency = ADD; }", "material \"A\" { zsorting = \"ON\" }",
        "material \"A\" zsorting = \"ON\"; }", "material \"A\" { zsorting = \"ON\";",
        "material \"A\" { unknown = 5; }", "material \"A\" { ;; }"}) {
    const std::string m = refusal(text);
    EXPECT_NE(m.find("script \"m.ZFM\""), std::string::npos) << text << ": " << m;
  }
  // An empty script is read without any refusal.
  EXPECT_EQ(refusal("").size(), 0u);
}

TEST_F(MaterialScript, LongNamesAreKeptWhole) {
  // Material names are stored whole, with no length limit like the one on picture names.
  write_file("m.ZFM", "material \"A_MATERIAL_NAME_OF_THIRTY_SIX_CHARS\" { }");
  scene sc;
  load_material_script("m.ZFM", &sc);
  EXPECT_STREQ(sc.materials[0].name, "A_MATERIAL_NAME_OF_THIRTY_SIX_CHARS");
}

}  // namespace
