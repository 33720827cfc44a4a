// The writers against hand-made bytes of the file layouts.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "picture.h"
#include "script_writer.h"
#include "z3d_writer.h"

using namespace showgen;

namespace {

using bytes = std::vector<uint8_t>;

// Writes the value little-endian, low byte first, so 1 becomes 01 00 00 00 and -1 becomes four
// 0xFF bytes; casting to uint32_t first keeps the shift defined for negative values.
void append_i32(bytes& b, int32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}
void append_f32(bytes& b, float f) {
  uint32_t u;
  // Copying the bit pattern into an integer lets floats go through the same little-endian path, so
  // 1.0f is written as 00 00 80 3F.
  std::memcpy(&u, &f, 4);
  append_i32(b, int32_t(u));
}
// The terminating zero byte is written too, so "" takes one byte, "m" two and "AB" three; every
// length sum below counts names this way.
void append_str(bytes& b, const char* s) { b.insert(b.end(), s, s + std::strlen(s) + 1); }

}  // namespace

// A record is a 4-byte type, a zero-terminated name and a 4-byte length N of the data after it, so
// an empty name gives a 9-byte header here.
TEST(Z3dWriter, SceneInfoAndEndRecordsHaveTheRecordLayout) {
  z3d_writer w;
  w.scene_info(0, 99);
  w.end_of_file();
  const bytes expected = {
      0,   0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 99, 0, 0, 0,  // type 0, "", N = 8, 0, 99
      100, 0, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0,               // type 100, "", N = 4, 1
  };
  EXPECT_EQ(w.bytes(), expected);
}

TEST(Z3dWriter, MeshRecordWithParentAndMaterial) {
  z3d_writer w;
  w.mesh("m", "p", "AB", {1, 2, 3}, {0.5f, 0, 0});
  bytes e;
  append_i32(e, 1);
  append_str(e, "m");
  // N counts only the data after it: parent flag 4, "p" 2, material flag 4, "AB" 3, nine floats
  // 36, then the two 12-byte vectors, 61 in all.
  append_i32(e, 4 + 2 + 4 + 3 + 36 + 12 + 12);
  append_i32(e, 1);
  append_str(e, "p");
  append_i32(e, 1);
  append_str(e, "AB");
  // The nine floats follow the identity pattern, and the two vectors come after them in the order
  // they were passed.
  for (float f : {1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f}) append_f32(e, f);
  for (float f : {1.f, 2.f, 3.f, 0.5f, 0.f, 0.f}) append_f32(e, f);
  EXPECT_EQ(w.bytes(), e);
}

TEST(Z3dWriter, MeshRecordWithoutParentOrMaterialWritesOnlyTheFlags) {
  z3d_writer w;
  w.mesh("m", "", "", {}, {});
  // With both names empty each flag is written as 0 and no name follows, so N is 4 + 4 + 36 + 24 =
  // 68; byte 6 is N's low byte after the 4-byte type and the 2-byte "m".
  ASSERT_EQ(w.bytes().size(), 4u + 2 + 4 + 4 + 4 + 36 + 24);
  EXPECT_EQ(w.bytes()[6], 68);  // N
  EXPECT_EQ(w.bytes()[10], 0);  // has parent = 0
  EXPECT_EQ(w.bytes()[14], 0);  // has material = 0
}

TEST(Z3dWriter, FloatTrackWithSplineAndModifierIndex) {
  z3d_writer w;
  w.modifier_float_track(Z3D_MODIFIER_ANGLE_TRACK, "col", 3, {{5, 90, {0.5f, 0, 0, 0, 1}}}, true);
  bytes e;
  append_i32(e, 24);
  append_str(e, "col");
  // One format byte, key count 4, then per key a frame 4, a value 4 and five spline floats 20, and
  // finally the index as a single byte: 34.
  append_i32(e, 1 + 4 + 4 + 4 + 20 + 1);
  e.push_back(2);  // key format with spline parameters
  append_i32(e, 1);
  append_i32(e, 5);
  append_f32(e, 90);
  for (float f : {0.5f, 0.f, 0.f, 0.f, 1.f}) append_f32(e, f);
  e.push_back(3);  // the modifier's index is the last byte
  EXPECT_EQ(w.bytes(), e);
}

TEST(Z3dWriter, VectorTrackWithoutSplineAndIndexedHandleTrack) {
  z3d_writer w;
  w.indexed_vec_track(Z3D_HANDLE_TRACK, "p", 7, {{0, {1, 2, 3}}, {10, {4, 5, 6}}}, false);
  bytes e;
  append_i32(e, 21);
  append_str(e, "p");
  // For this indexed track the 7 goes first as a full 4-byte integer, ahead of the format byte,
  // unlike the modifier track's trailing index byte.
  append_i32(e, 4 + 1 + 4 + 2 * 16);
  append_i32(e, 7);
  // Format byte 1 means keys without spline floats, so each key is a frame and three floats, 16
  // bytes.
  e.push_back(1);
  append_i32(e, 2);
  append_i32(e, 0);
  for (float f : {1.f, 2.f, 3.f}) append_f32(e, f);
  append_i32(e, 10);
  for (float f : {4.f, 5.f, 6.f}) append_f32(e, f);
  EXPECT_EQ(w.bytes(), e);
}

TEST(Z3dWriter, RotationKeyWritesAxisThenAngle) {
  z3d_writer w;
  w.rot_track("o", {{3, {0, 0, 1}, 6.5f}}, false);
  bytes e;
  append_i32(e, 12);
  append_str(e, "o");
  // Format byte, key count, then per key the frame followed by four floats: the axis first and the
  // angle last.
  append_i32(e, 1 + 4 + 4 + 16);
  e.push_back(1);
  append_i32(e, 1);
  append_i32(e, 3);
  for (float f : {0.f, 0.f, 1.f, 6.5f}) append_f32(e, f);
  EXPECT_EQ(w.bytes(), e);
}

TEST(Z3dWriter, MaterialTableEndsWithANegativeNumber) {
  z3d_writer w;
  w.material_table({{1, "A"}, {7, "BC"}});
  bytes e;
  append_i32(e, 50);
  append_str(e, "");
  // No count comes first: each entry is a 4-byte number and a name, and a -1 closes the list, 4 +
  // 2 + 4 + 3 + 4 = 17.
  append_i32(e, 4 + 2 + 4 + 3 + 4);
  append_i32(e, 1);
  append_str(e, "A");
  append_i32(e, 7);
  append_str(e, "BC");
  append_i32(e, -1);
  EXPECT_EQ(w.bytes(), e);
}

TEST(Z3dWriter, TwistWindGravityAndParticleRecords) {
  z3d_writer w;
  w.twist("c", 90, 0, 2, 5, -5, true, {0, 0, 1});
  w.wind("w", "", 2, 0.5f, true, 1, 2, 3, {4, 5, 6});
  w.gravity("g", "par", 1, 0, false, {0, 0, 0});
  w.particles("ps", "", 10, 20, 3, 1, 60, 5, 100, {0, 0, 0}, {"w", "g"});
  bytes e;
  append_i32(e, 63);
  append_str(e, "c");
  // The twist data is nine 4-byte fields: two floats, an int, two floats, the bool as a 4-byte 1,
  // then a vector.
  append_i32(e, 36);
  append_f32(e, 90);
  append_f32(e, 0);
  append_i32(e, 2);
  append_f32(e, 5);
  append_f32(e, -5);
  append_i32(e, 1);
  for (float f : {0.f, 0.f, 1.f}) append_f32(e, f);
  append_i32(e, 60);
  append_str(e, "w");
  // An empty parent writes only a 0 flag; then two floats, the bool as 4 bytes, the three loose
  // floats 1, 2, 3 and the vector 4, 5, 6.
  append_i32(e, 4 + 8 + 4 + 12 + 12);
  append_i32(e, 0);
  append_f32(e, 2);
  append_f32(e, 0.5f);
  append_i32(e, 1);
  for (float f : {1.f, 2.f, 3.f, 4.f, 5.f, 6.f}) append_f32(e, f);
  append_i32(e, 61);
  append_str(e, "g");
  append_i32(e, 4 + 4 + 8 + 4 + 12);
  append_i32(e, 1);
  append_str(e, "par");
  append_f32(e, 1);
  append_f32(e, 0);
  append_i32(e, 0);
  for (int i = 0; i < 3; ++i) append_f32(e, 0);
  append_i32(e, 10);
  append_str(e, "ps");
  // Flag 4, four floats 16, three ints 12, a vector 12, a name count 4 and the names "w" and "g"
  // at 2 bytes each: 54.
  append_i32(e, 4 + 16 + 12 + 12 + 4 + 2 + 2);
  append_i32(e, 0);
  for (float f : {10.f, 20.f, 3.f, 1.f}) append_f32(e, f);
  append_i32(e, 60);
  append_i32(e, 5);
  append_i32(e, 100);
  for (int i = 0; i < 3; ++i) append_f32(e, 0);
  append_i32(e, 2);
  append_str(e, "w");
  append_str(e, "g");
  EXPECT_EQ(w.bytes(), e);
}

TEST(Z3dWriter, PatchRecordWritesTextureCornersOnlyWithTextureVertices) {
  z3d_patch p{{0, 1, 2, 3}, {0, 1, 2, 3, 4, 5, 6, 7}, {8, 9, 10, 11}, {0, 1, 2, 3}};
  std::vector<vec3> pts(4), hs(12);
  z3d_writer with, without;
  with.patch_object("p", "", "M", {}, pts, hs, std::vector<vec2>(4), {p});
  without.patch_object("p", "", "M", {}, pts, hs, {}, {p});
  const size_t common = 4 + 2 + 4;
  // After the two flags and "M" come a 12-byte field, a count plus four 12-byte points, a count
  // plus twelve 12-byte handles, a texture vertex count 0, a patch count and one 68-byte patch.
  const size_t data_without = 4 + 4 + 2 + 12 + 4 + 48 + 4 + 144 + 4 + 4 + 68;
  EXPECT_EQ(without.bytes().size(), common + data_without);
  // The texture vertices add four 8-byte vec2 entries, and the patch gains 16 bytes of texture
  // corners only in this case.
  EXPECT_EQ(with.bytes().size(), common + data_without + 32 + 16);
  // The patch kind (0 = quad) follows the patch count.
  const size_t kind_at = common + 4 + 4 + 2 + 12 + 4 + 48 + 4 + 144 + 4 + 4;
  EXPECT_EQ(without.bytes()[kind_at - 4], 1);  // one patch
  EXPECT_EQ(without.bytes()[kind_at], 0);
}

TEST(Z3dWriter, RecordsMustBeClosedInOrder) {
  z3d_writer w;
  w.begin(1, "a");
  // begin while a record is still open throws, so records cannot nest, and end with nothing open
  // throws as well.
  EXPECT_THROW(w.begin(2, "b"), std::logic_error);
  w.end();
  EXPECT_THROW(w.end(), std::logic_error);
}

TEST(ScriptWriter, BlocksStatementsAndCommentsAsThePlayerReadsThem) {
  script_writer s;
  s.line_comment("materials");
  s.begin("material", "GLASS");
  s.set("trasparency", "BLEND50");
  s.block_comment("sorted");
  s.set("alphamixfactor", 128.0, 0);
  s.end();
  s.begin("particle", "ps");
  s.set("speed", 0.5, 1, true);
  s.end();
  // Statements are indented two spaces, their values are always quoted and end with ';', and each
  // closing brace is followed by a blank line.
  EXPECT_EQ(s.text(),
            "// materials\n"
            "material \"GLASS\"\n{\n"
            "  trasparency = \"BLEND50\";\n"
            "  /* sorted */\n"
            "  alphamixfactor = \"128\";\n"
            "}\n\n"
            "particle \"ps\"\n{\n"
            "  speed = \"0,5\";\n"
            "}\n\n");
}

TEST(ScriptWriter, RejectsWhatThePlayerCannotRead) {
  script_writer s;
  EXPECT_THROW(s.block_comment("a/b"), std::invalid_argument);  // ends the comment early
  EXPECT_THROW(s.set("k", "v"), std::logic_error);              // outside a block
  s.begin("material", "M");
  // A ';' inside a value is refused, as it would end the statement early.
  EXPECT_THROW(s.set("texture", "a;b.jpg"), std::invalid_argument);
  EXPECT_THROW(s.set("texture", std::string(30, 'x')), std::invalid_argument);  // > 29 chars
  // begin is refused while a block is open, so blocks cannot nest.
  EXPECT_THROW(s.begin("material", "N"), std::logic_error);
}

TEST(ScriptWriter, NumberFormats) {
  struct {
    double v;
    int decimals;
    bool comma;
    const char* text;
  } cases[] = {{0.5, 1, false, "0.5"},
               {0.5, 1, true, "0,5"},
               {-1.65, 2, true, "-1,65"},
               {330, 0, false, "330"},
               {2e-6, 6, true, "0,000002"}};
  // The value is rounded to the given number of decimals without switching to exponent form, so
  // 2e-6 at six places prints as 0,000002.
  for (auto& c : cases) EXPECT_EQ(format_number(c.v, c.decimals, c.comma), c.text);
}

// Bytes below 0xC0 stand for themselves; a run is 0xC0 + length followed by the value, so five
// 0x7F become C5 7F, and 64 threes become FF 03 plus a lone 03.
TEST(Pcx, LineEncodingRunsAndHighBytes) {
  struct {
    bytes line, code;
  } cases[] = {
      {{0x7F, 0x7F, 0x7F, 0x7F, 0x7F}, {0xC5, 0x7F}},
      {{0x10, 0x20}, {0x10, 0x20}},
      {{0xC5}, {0xC1, 0xC5}},        // a single high byte needs a run of one
      {{0xBF}, {0xBF}},              // below 0xC0 stands for itself
      {bytes(64, 3), {0xFF, 3, 3}},  // runs stop at 63
  };
  for (auto& c : cases) {
    bytes out;
    pcx_encode_line(c.line.data(), int(c.line.size()), out);
    EXPECT_EQ(out, c.code);
  }
}

TEST(Pcx, HeaderAnd24BitPlanes) {
  // 2 x 1 picture: red (255, 0, 0), blue (0, 0, 200).
  bytes file = pcx_encode_rgb(2, 1, {255, 0, 0, 0, 0, 200});
  ASSERT_EQ(file.size(), 128u + 3 + 2 + 3);
  EXPECT_EQ(file[0], 0x0A);
  EXPECT_EQ(file[2], 1);  // RLE
  EXPECT_EQ(file[3], 8);
  // Xmax and Ymax are little-endian and inclusive, so a 2 x 1 picture stores 1 and 0.
  EXPECT_EQ(file[8] | file[9] << 8, 1);    // Xmax
  EXPECT_EQ(file[10] | file[11] << 8, 0);  // Ymax
  EXPECT_EQ(file[65], 3);
  EXPECT_EQ(file[66] | file[67] << 8, 2);
  const bytes planes(file.begin() + 128, file.end());
  // Each line is written as its red, green and blue planes in turn: red 255, 0 gives C1 FF 00
  // because 255 is not below 0xC0, green gives C2 00, and blue 0, 200 gives 00 C1 C8.
  EXPECT_EQ(planes, (bytes{0xC1, 0xFF, 0x00, 0xC2, 0x00, 0x00, 0xC1, 0xC8}));
}

TEST(Pcx, IndexedPictureEndsWithItsPalette) {
  bytes pal(768);
  pal[3] = 10;
  bytes file = pcx_encode_indexed(2, 2, {1, 1, 0, 2}, pal);
  ASSERT_EQ(file.size(), 128u + 2 + 2 + 1 + 768);
  EXPECT_EQ(file[65], 1);
  // Each row is encoded on its own: {1, 1} becomes C2 01 and {0, 2} becomes 00 02, even though the
  // two rows are adjacent in memory.
  EXPECT_EQ(bytes(file.begin() + 128, file.begin() + 132), (bytes{0xC2, 1, 0, 2}));
  EXPECT_EQ(file[132], 0x0C);
  // The 768-byte palette follows the 0x0C byte at 133, so pal[3] lands at 133 + 3.
  EXPECT_EQ(file[133 + 3], 10);
}
