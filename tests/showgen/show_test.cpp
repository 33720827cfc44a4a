// The generated show (written once per test run by the showgen.generate fixture), read back
// with libjpeg, libmpg123 and small readers of the file layouts written here from the formats.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "music.h"
#include "scenes.h"

namespace fs = std::filesystem;

namespace {

// Show directory, fixed by the build through SHOWGEN_TEST_SHOW_DIR.
const std::string kShow = SHOWGEN_TEST_SHOW_DIR;

// Reads the whole file as bytes; a file that cannot be opened gives an empty vector.
std::vector<uint8_t> read_bytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

std::string read_text(const fs::path& p) {
  auto b = read_bytes(p);
  return std::string(b.begin(), b.end());
}

// Holds a decoded picture; rgb is filled only for 3-component pictures, three bytes per pixel, row
// by row.
struct decoded_jpeg {
  bool ok = false;
  int width = 0, height = 0, components = 0;
  std::vector<uint8_t> rgb;
  // Sum of the three channels at (x, y), from 0 to 765; there is no bounds check.
  int sum(int x, int y) const {
    const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
    return p[0] + p[1] + p[2];
  }
};

// mgr comes first, so the err pointer libjpeg passes back can be cast to the whole trap to reach
// jump.
struct jpeg_error_trap {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

// Replaces libjpeg's default error exit with a jump back into decode_jpeg.
void jpeg_error_to_trap(j_common_ptr c) {
  longjmp(reinterpret_cast<jpeg_error_trap*>(c->err)->jump, 1);
}

// Returns ok = false when the file cannot be opened or libjpeg reports an error; otherwise it
// returns the size, component count and pixels.
decoded_jpeg decode_jpeg(const fs::path& p) {
  decoded_jpeg out;
  FILE* f = std::fopen(p.c_str(), "rb");
  if (!f) return out;
  jpeg_decompress_struct cinfo;
  jpeg_error_trap trap;
  // The error manager must be set before jpeg_create_decompress, which can itself report errors.
  cinfo.err = jpeg_std_error(&trap.mgr);
  trap.mgr.error_exit = jpeg_error_to_trap;
  // setjmp returns nonzero when an error jumps here; the decompressor is freed and the file
  // closed, and an empty result is returned.
  if (setjmp(trap.jump)) {
    jpeg_destroy_decompress(&cinfo);
    std::fclose(f);
    return decoded_jpeg{};
  }
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, f);
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  out.width = int(cinfo.output_width);
  out.height = int(cinfo.output_height);
  out.components = cinfo.output_components;
  // Buffer for one scanline of width × components bytes.
  std::vector<uint8_t> row(size_t(out.width) * out.components);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW r = row.data();
    jpeg_read_scanlines(&cinfo, &r, 1);
    // Pictures that are not 3-component still decode, but leave rgb empty.
    if (out.components == 3) out.rgb.insert(out.rgb.end(), row.begin(), row.end());
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::fclose(f);
  out.ok = true;
  return out;
}

// Lower-cases a string so that file extensions compare without regard to case.
std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// --- Z3D records -----------------------------------------------------------------------------

struct z3d_record {
  // Record type number; 100 marks the end record.
  int32_t type;
  // Null-terminated name that follows the type.
  std::string name;
  // Payload, whose length is given by the 32-bit count after the name.
  std::vector<uint8_t> data;
};

// Little-endian 32-bit read: bytes 01 00 00 00 give 1. at() throws when the read runs past the
// end.
int32_t i32_at(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(b.at(at + i)) << (8 * i);
  return int32_t(v);
}

// Reinterprets the 32 bits as a float.
float f32_at(const std::vector<uint8_t>& b, size_t at) {
  int32_t i = i32_at(b, at);
  float f;
  std::memcpy(&f, &i, 4);
  return f;
}

// Reads up to the null byte and advances at past it; throws if no terminator is found.
std::string str_at(const std::vector<uint8_t>& b, size_t& at) {
  std::string s;
  while (b.at(at) != 0) s += char(b[at++]);
  ++at;
  return s;
}

// Splits a file into records; fails the test if a record runs past the end or the file does
// not end right after an end record.
std::vector<z3d_record> read_z3d(const fs::path& p) {
  auto b = read_bytes(p);
  std::vector<z3d_record> recs;
  size_t at = 0;
  while (at < b.size()) {
    z3d_record r;
    r.type = i32_at(b, at);
    at += 4;
    r.name = str_at(b, at);
    int32_t n = i32_at(b, at);
    at += 4;
    EXPECT_GE(n, 0);
    EXPECT_LE(at + size_t(n), b.size()) << p;
    // Stops rather than copy a payload that runs past the file.
    if (at + size_t(n) > b.size()) break;
    r.data.assign(b.begin() + long(at), b.begin() + long(at + size_t(n)));
    at += size_t(n);
    recs.push_back(r);
    // A type 100 record whose first int is nonzero ends the walk; one with 0 does not.
    if (r.type == 100 && i32_at(r.data, 0) != 0) break;
  }
  // The walk must stop exactly at the file's end.
  EXPECT_EQ(at, b.size()) << p << ": data after the end record";
  EXPECT_FALSE(recs.empty());
  if (!recs.empty()) {
    EXPECT_EQ(recs.back().type, 100) << p;
  }
  return recs;
}

// --- 3DS chunks ------------------------------------------------------------------------------

struct chunk {
  // Two-byte id, the offset of the chunk's header, and its total length including the 6-byte
  // header.
  uint16_t id;
  size_t at, length;
};

// Walks sibling chunks in [from, end): a chunk at 6 with length 20 puts the next at 26. A length
// under 6 or one that runs past end fails the test and stops the walk.
std::vector<chunk> children(const std::vector<uint8_t>& b, size_t from, size_t end) {
  std::vector<chunk> out;
  while (from + 6 <= end) {
    chunk c{uint16_t(b[from] | b[from + 1] << 8), from, uint32_t(i32_at(b, from + 2))};
    if (c.length < 6 || from + c.length > end) {
      ADD_FAILURE() << "chunk " << std::hex << c.id << " overruns its parent";
      break;
    }
    out.push_back(c);
    from += c.length;
  }
  return out;
}

}  // namespace

// Every picture the demo script loads, by directory, with its exact case.
TEST(GeneratedShow, HoldsEveryFileTheShowLoads) {
  // Per directory, the picture names the script loads, with their exact case.
  const std::map<std::string, std::vector<std::string>> needed = {
      {"scena2",
       {"Ruma.jpg", "FRASE11.JPG", "FRASE12.JPG", "FRASE21.JPG", "FRASE22.JPG", "FRASE23.JPG",
        "FRASE31.JPG", "FRASE32.JPG", "FRASE41.JPG", "FRASE42.JPG"}},
      {"scena3", {"oldscool.jpg", "EXPLC.JPG"}},
      {"scena7", {"zf.JPG"}},
      {"scena8",
       {"moeb1c.jpg", "bumprosa.jpg", "RAGAZZA.JPG", "RAGAZZAT.JPG", "SCRITTA1.JPG", "SCRITTA2.JPG",
        "SCRITTA3.JPG", "SCRITTA4.JPG", "SCRITTA5.JPG", "SCRITTA6.JPG", "SCRITTA7.JPG",
        "SCRITTA8.JPG", "SCRITTA9.JPG", "SCRITTA10.JPG", "SCRITTA11.JPG"}},
  };
  EXPECT_TRUE(fs::is_regular_file(kShow + "/fby.mp3"));
  for (int n = 1; n <= 8; ++n) {
    std::string dir = "scena" + std::to_string(n);
    // Exactly one geometry file, .3DS or .Z3D, per scene directory.
    bool has3ds = fs::exists(kShow + "/" + dir + "/" + dir + ".3DS");
    bool hasz3d = fs::exists(kShow + "/" + dir + "/" + dir + ".Z3D");
    EXPECT_NE(has3ds, hasz3d) << dir << " needs exactly one geometry file";
    EXPECT_TRUE(fs::exists(kShow + "/" + dir + "/" + dir + ".ZFM")) << dir;
    auto it = needed.find(dir);
    // Directories not in the map are checked only for their geometry and .ZFM files.
    if (it == needed.end()) continue;
    for (auto& f : it->second)
      EXPECT_TRUE(fs::is_regular_file(kShow + "/" + dir + "/" + f)) << dir << "/" << f;
  }
  int n3ds = 0, nz3d = 0;
  // Counts formats from scene_info; at least three scenes of each kind are required.
  for (int n = 1; n <= 8; ++n) (showgen::scene_info(n).is_3ds ? n3ds : nz3d)++;
  EXPECT_GE(n3ds, 3);
  EXPECT_GE(nz3d, 3);
}

TEST(GeneratedShow, EveryJpegDecodesWithLibjpeg) {
  int count = 0;
  for (auto& e : fs::recursive_directory_iterator(kShow)) {
    // The extension is lower-cased, so .JPG files are counted too.
    if (lower(e.path().extension()) != ".jpg") continue;
    decoded_jpeg j = decode_jpeg(e.path());
    EXPECT_TRUE(j.ok) << e.path();
    EXPECT_EQ(j.components, 3) << e.path() << ": the player expects colour JPEGs";
    ++count;
  }
  EXPECT_GE(count, 40);
}

TEST(GeneratedShow, PicturesFitTheEffectsThatUseThem) {
  auto pic = [](const char* rel) { return decode_jpeg(kShow + "/" + rel); };
  for (const char* rel : {"scena2/Ruma.jpg", "scena3/oldscool.jpg", "scena8/moeb1c.jpg"}) {
    decoded_jpeg j = pic(rel);
    // These three pictures must be 256 × 256.
    EXPECT_EQ(j.width, 256) << rel;
    EXPECT_EQ(j.height, 256) << rel;
  }
  decoded_jpeg light = pic("scena8/bumprosa.jpg");
  ASSERT_TRUE(light.ok);
  // A power of two has a single bit set, so w & (w - 1) is 0: 128 & 127 = 0.
  EXPECT_EQ(light.width & (light.width - 1), 0) << "light picture width must be a power of two";
  // The light circles around (140, 110) of the relief: its centre is bright, its corner dark.
  EXPECT_GT(light.sum(light.width / 2, light.height / 2), 600);
  EXPECT_LT(light.sum(0, 0), 30);

  // The map must have the same size as the picture it goes with.
  decoded_jpeg girl = pic("scena8/RAGAZZA.JPG"), mask = pic("scena8/RAGAZZAT.JPG");
  ASSERT_TRUE(girl.ok && mask.ok);
  EXPECT_EQ(girl.width, mask.width);
  EXPECT_EQ(girl.height, mask.height);
  int transparent = 0;
  for (int y = 0; y < mask.height; ++y)
    for (int x = 0; x < mask.width; ++x) transparent += mask.sum(x, y) >= 720;
  // Share of background pixels in the map; it must lie between 0.3 and 0.8.
  double share = double(transparent) / (mask.width * mask.height);
  EXPECT_GT(share, 0.3) << "the background must be near-white in the map";
  EXPECT_LT(share, 0.8) << "the figure must stay opaque";
  EXPECT_GE(mask.sum(2, 2), 720);                            // top-left corner: background
  EXPECT_LT(mask.sum(mask.width / 2, mask.height - 4), 50);  // bottom centre: the dress
}

TEST(GeneratedShow, SpritePicturesAreBlackWhereTheyShowNothing) {
  std::vector<std::string> sprites = {"scena3/EXPLC.JPG", "scena7/zf.JPG"};
  // Only the FRASE files that exist are collected; of the 12 names tried, the count check expects
  // 9.
  for (int i = 1; i <= 4; ++i)
    for (int k = 1; k <= 3; ++k)
      if (fs::exists(kShow + "/scena2/FRASE" + std::to_string(i) + std::to_string(k) + ".JPG"))
        sprites.push_back("scena2/FRASE" + std::to_string(i) + std::to_string(k) + ".JPG");
  for (int i = 1; i <= 11; ++i) sprites.push_back("scena8/SCRITTA" + std::to_string(i) + ".JPG");
  // 2 fixed sprites + 9 FRASE + 11 SCRITTA = 22.
  EXPECT_EQ(sprites.size(), 2u + 9 + 11);
  for (auto& rel : sprites) {
    decoded_jpeg j = decode_jpeg(kShow + "/" + rel);
    ASSERT_TRUE(j.ok) << rel;
    for (auto [x, y] :
         {std::pair{0, 0}, {j.width - 1, 0}, {0, j.height - 1}, {j.width - 1, j.height - 1}})
      EXPECT_LT(j.sum(x, y), 24) << rel << " corner " << x << "," << y;
    int lit = 0;
    // Samples every second pixel in each direction; more than 20 samples must be clearly lit.
    for (int y = 0; y < j.height; y += 2)
      for (int x = 0; x < j.width; x += 2) lit += j.sum(x, y) > 300;
    EXPECT_GT(lit, 20) << rel << " shows nothing";
  }
}

// Every picture a script names exists in the scene's directory with exactly that name, and PCX
// pictures are 24-bit, three planes, even widths, and decode to exactly their size.
TEST(GeneratedShow, ScriptsNameExistingPictures) {
  // Matches quoted names ending in .jpg, .JPG, .pcx or .PCX; mixed-case extensions are not
  // matched.
  const std::regex quoted("\"([^\"]+\\.(jpg|JPG|pcx|PCX))\"");
  int named = 0, pcx = 0;
  for (int n = 1; n <= 8; ++n) {
    std::string dir = kShow + "/scena" + std::to_string(n);
    for (auto& e : fs::directory_iterator(dir)) {
      std::string ext = e.path().extension();
      // Script files are those with a four-character extension starting with .ZF.
      if (ext.size() != 4 || ext.substr(0, 3) != ".ZF") continue;
      std::string text = read_text(e.path());
      for (auto it = std::sregex_iterator(text.begin(), text.end(), quoted);
           it != std::sregex_iterator(); ++it) {
        std::string file = (*it)[1];
        ++named;
        EXPECT_TRUE(fs::is_regular_file(dir + "/" + file)) << e.path() << " names " << file;
        if (lower(file).ends_with(".pcx") && fs::exists(dir + "/" + file)) {
          ++pcx;
          auto b = read_bytes(dir + "/" + file);
          ASSERT_GT(b.size(), 128u);
          // PCX header fields are little-endian 16-bit values: xmin at 4, ymin at 6, xmax at 8,
          // ymax at 10. Width is xmax - xmin + 1.
          int w = (b[8] | b[9] << 8) - (b[4] | b[5] << 8) + 1;
          int h = (b[10] | b[11] << 8) - (b[6] | b[7] << 8) + 1;
          // Byte 65 of the 128-byte header is the plane count.
          EXPECT_EQ(b[65], 3) << file << ": scene textures are loaded as 24-bit pictures";
          EXPECT_EQ(w % 2, 0);
          EXPECT_LE(w, 1024);
          size_t at = 128;
          // Each picture row is stored as three planes of w bytes, so h × 3 encoded lines are
          // walked.
          for (int line = 0; line < h * 3; ++line) {
            int count = 0;
            while (count < w) {
              ASSERT_LT(at, b.size()) << file << " ends early";
              uint8_t c = b[at++];
              int run = 1;
              // A byte with the top two bits set is a run of c & 0x3F copies of the next byte, so
              // 0xC5 is a run of 5; any other byte is a single literal.
              if ((c & 0xC0) == 0xC0) {
                run = c & 0x3F;
                ++at;
              }
              count += run;
            }
            // Runs must end exactly at the line width.
            EXPECT_EQ(count, w) << file << ": a run crosses a line end";
          }
          // The file must end right after the last encoded line.
          EXPECT_EQ(at, b.size()) << file;
        }
      }
    }
  }
  EXPECT_GT(named, 40);
  EXPECT_GE(pcx, 3);
}

// Material names, keys and values of all material scripts: every key and option of the
// format is used somewhere.
TEST(GeneratedShow, MaterialScriptsUseEveryKeyAndOption) {
  // Holds bare keys, key=VALUE pairs from .ZFM files, and texture or envmap keys joined to their
  // file extension.
  std::set<std::string> seen;
  // Statements of the form key = "value"; the value may be empty.
  const std::regex stmt("([a-z_]+) = \"([^\"]*)\";");
  bool line_comment = false, block_comment = false, comma = false;
  for (auto& e : fs::recursive_directory_iterator(kShow)) {
    std::string ext = e.path().extension();
    if (ext.size() != 4 || ext.substr(0, 3) != ".ZF") continue;
    std::string text = read_text(e.path());
    // Records whether any script uses line comments or block comments.
    line_comment |= text.find("//") != std::string::npos;
    block_comment |= text.find("/*") != std::string::npos;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), stmt);
         it != std::sregex_iterator(); ++it) {
      std::string key = (*it)[1], value = (*it)[2];
      seen.insert(key);
      // A value such as "0,5" shows that the comma form for numbers is used.
      if (std::regex_match(value, std::regex("-?[0-9]+,[0-9]+"))) comma = true;
      if (ext == ".ZFM" && key != "texture" && key != "envmap") {
        std::string v = value;
        for (char& c : v) c = char(std::toupper(static_cast<unsigned char>(c)));
        // Values starting with a digit collapse to "number"; others are upper-cased, so "-5" is
        // kept as "-5".
        seen.insert(key + "=" + (std::isdigit(static_cast<unsigned char>(v[0])) ? "number" : v));
      }
      if (ext == ".ZFM" && (key == "texture" || key == "envmap"))
        seen.insert(key + lower(fs::path(value).extension()));
    }
  }
  for (const char* k : {"zsorting=ON",
                        "doubleface=ON",
                        "trasparency=BLEND50",
                        "trasparency=ADD",
                        "trasparency=number",
                        "alphamixfactor=number",
                        "mapsmixtype=ADD",
                        "mapsmixtype=TEXSUBENV",
                        "mapsmixtype=ENVSUBTEX",
                        "mapsmixtype=BLEND50",
                        "mapsmixtype=ALPHABLEND",
                        "lightmixtype=ADD",
                        "lightmixtype=SUB",
                        "lightmixtype=BLEND50",
                        "lightmixtype=NONE",
                        "lightmixtype=BLEND3DS",
                        "texture.jpg",
                        "texture.pcx",
                        "envmap.jpg",
                        "near_radius",
                        "far_radius",
                        "scale_x",
                        "scale_y",
                        "u_steps",
                        "v_steps",
                        "swap_normals",
                        "max_particles",
                        "start_time",
                        "end_time",
                        "life",
                        "speed",
                        "variation",
                        "strength",
                        "decay",
                        "turbolence",
                        "frequency",
                        "scale"})
    EXPECT_TRUE(seen.count(k)) << k;
  // All three syntax features must appear somewhere across the scripts.
  EXPECT_TRUE(line_comment && block_comment && comma);
}

TEST(GeneratedShow, Z3dFilesUseEveryRecordTypeConsistently) {
  std::set<int32_t> types;
  for (int n = 1; n <= 8; ++n) {
    const auto& info = showgen::scene_info(n);
    // Only Z3D scenes are read here.
    if (info.is_3ds) continue;
    fs::path p = kShow + "/" + info.dir + "/" + info.dir + ".Z3D";
    auto recs = read_z3d(p);
    std::string zfm = read_text(kShow + "/" + info.dir + "/" + info.dir + ".ZFM");
    std::set<std::string> objects, cameras, lights, warps;
    // Vertex count per object from type 2, used to bound the type 3 face indices.
    std::map<std::string, int> vertex_count;
    // Material numbers from type 50 records, plus warp names from type 10 stored at -1000, -1001
    // and so on.
    std::map<int32_t, std::string> table;
    for (auto& r : recs) {
      types.insert(r.type);
      // The record's name must be an object declared earlier in the file.
      auto needs_object = [&] {
        EXPECT_TRUE(objects.count(r.name)) << p << " type " << r.type << " names " << r.name;
      };
      switch (r.type) {
        case 0:
          // Type 0 holds the first frame, 0, and the last frame, which must equal the scene's.
          EXPECT_EQ(i32_at(r.data, 0), 0);
          EXPECT_EQ(i32_at(r.data, 4), info.last_frame) << p << ": animation must fit the window";
          break;
        case 1:
        case 6:
        case 7:
        case 10:
        case 60:
        case 61:
          // These types declare objects; 60 and 61 also declare warps.
          EXPECT_TRUE(objects.insert(r.name).second) << "duplicate object " << r.name;
          if (r.type >= 60) warps.insert(r.name);
          // Types 1 and 7 start with a flag followed by an optional parent name, then a second
          // flag followed by an optional material name.
          if (r.type == 1 || r.type == 7) {
            size_t at = 0;
            if (i32_at(r.data, at) != 0) {
              at += 4;
              std::string parent = str_at(r.data, at);
              EXPECT_TRUE(objects.count(parent)) << r.name << " has unknown parent " << parent;
            } else {
              at += 4;
            }
            if (i32_at(r.data, at) != 0) {
              at += 4;
              std::string mat = str_at(r.data, at);
              EXPECT_NE(zfm.find("material \"" + mat + "\""), std::string::npos) << mat;
            }
          }
          if (r.type == 10) {  // its warps must exist by the end of the file: checked below
            // Skips the flag and its optional name, then 16 + 12 + 12 bytes of fixed fields, then
            // reads the warp count and that many names.
            size_t at = 4;
            if (i32_at(r.data, 0) != 0) str_at(r.data, at);
            at += 16 + 12 + 12;
            int w = i32_at(r.data, at);
            at += 4;
            // Negative slots keep warp names apart from the non-negative material numbers.
            for (int k = 0; k < w; ++k) table[-1000 - k] = str_at(r.data, at);
          }
          break;
        case 2:
          needs_object();
          vertex_count[r.name] = i32_at(r.data, 0);
          // Count plus 12 bytes per vertex: 8 vertices give 100 bytes.
          EXPECT_EQ(r.data.size(), 4 + 12 * size_t(i32_at(r.data, 0)));
          break;
        case 3: {
          needs_object();
          // Three 4-byte indices per face, each below the object's vertex count; the check stops
          // at the first bad index.
          int count = i32_at(r.data, 0);
          EXPECT_EQ(r.data.size(), 4 + 12 * size_t(count));
          for (int k = 0; k < 3 * count; ++k) {
            int v = i32_at(r.data, 4 + 4 * size_t(k));
            EXPECT_TRUE(v >= 0 && v < vertex_count[r.name]) << r.name;
            if (!(v >= 0 && v < vertex_count[r.name])) break;
          }
          break;
        }
        case 4:
        case 5:
        case 11:
        case 12:
        case 19:
        case 20:
        case 21:
        case 23:
        case 24:
        case 25:
        case 26:
        case 27:
        case 63:
          // These types only need their named object to exist already.
          needs_object();
          break;
        case 8:
          cameras.insert(r.name);
          break;
        case 9:
          lights.insert(r.name);
          break;
        case 13:
        case 14:
        case 17:
        case 18:
          // Camera tracks must name a camera declared earlier.
          EXPECT_TRUE(cameras.count(r.name)) << r.name;
          break;
        case 15:
        case 16:
          // Light tracks must name a light declared earlier.
          EXPECT_TRUE(lights.count(r.name)) << r.name;
          break;
        case 22:
          // Names a material that the scene's .ZFM script defines.
          EXPECT_NE(zfm.find("material \"" + r.name + "\""), std::string::npos) << r.name;
          break;
        case 50: {
          // Pairs of number and material name, ended by a negative number.
          size_t at = 0;
          while (i32_at(r.data, at) >= 0) {
            int32_t num = i32_at(r.data, at);
            at += 4;
            table[num] = str_at(r.data, at);
            EXPECT_NE(zfm.find("material \"" + table[num] + "\""), std::string::npos);
          }
          break;
        }
        case 100:
          break;
        default:
          ADD_FAILURE() << "unknown record type " << r.type;
      }
      // Track keys must have strictly increasing frames.
      if ((r.type >= 11 && r.type <= 27)) {
        // Types 19 and 21 have 4 leading bytes. Then come a mode byte (2 means spline) and a key
        // count. Each key is a 4-byte frame plus its value, plus 20 bytes when spline; types 23
        // and up end with one extra byte.
        size_t at = (r.type == 19 || r.type == 21) ? 4 : 0;
        bool spline = r.data[at] == 2;
        int count = i32_at(r.data, at + 1);
        // Type 11 with 3 linear keys: keys of 4 + 12 = 16 bytes, so 5 + 48 = 53 bytes.
        size_t value = r.type == 12                                                     ? 16
                       : (r.type == 13 || r.type == 14 || r.type == 22 || r.type >= 24) ? 4
                                                                                        : 12;
        size_t key = 4 + value + (spline ? 20 : 0);
        size_t expected = at + 5 + key * size_t(count) + (r.type >= 23 ? 1 : 0);
        EXPECT_EQ(r.data.size(), expected) << p << " track type " << r.type << " " << r.name;
        // Frames are not read from a track whose size is wrong.
        if (r.data.size() != expected) continue;
        for (int k = 1; k < count; ++k)
          EXPECT_LT(i32_at(r.data, at + 5 + key * size_t(k - 1)),
                    i32_at(r.data, at + 5 + key * size_t(k)));
        // The last key must fall within the scene's last frame.
        EXPECT_LE(i32_at(r.data, at + 5 + key * size_t(count - 1)), info.last_frame);
      }
    }
    EXPECT_GE(cameras.size(), 1u) << p;
    // Every warp named by a type 10 record must be declared by a type 60 or 61 record.
    for (auto& [num, name] : table)
      if (num <= -1000) {
        EXPECT_TRUE(warps.count(name)) << "particle warp " << name;
      }
  }
  // Each of these types must be written by some Z3D scene.
  for (int t : {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 50, 60, 61, 63, 100})
    EXPECT_TRUE(types.count(t)) << "record type " << t << " is never written";
}

// The keyframer's node numbering: every object node names a mesh or "$$$DUMMY" (so the player's
// counter never skips), parents come before their children, and the segment fits the window.
TEST(GeneratedShow, ThreeDsKeyframerMatchesTheMeshesAndTheWindow) {
  bool saw_spline = false, saw_extra_turns = false;
  for (int n = 1; n <= 8; ++n) {
    const auto& info = showgen::scene_info(n);
    if (!info.is_3ds) continue;
    fs::path p = kShow + "/" + info.dir + "/" + info.dir + ".3DS";
    auto b = read_bytes(p);
    // A zero byte is appended past the data; chunk walks still end at size() - 1.
    b.push_back(0);
    ASSERT_GT(b.size(), 6u);
    // The main chunk's length, at offset 2, must equal the file size.
    ASSERT_EQ(uint32_t(i32_at(b, 2)), b.size() - 1) << p;
    std::set<std::string> meshes, lights, cameras;
    std::string zfm = read_text(kShow + "/" + info.dir + "/" + info.dir + ".ZFM");
    int spots = 0;
    // Top-level chunks start after the 6-byte main header.
    for (auto& c : children(b, 6, b.size() - 1)) {
      if (c.id == 0x3D3D) {
        for (auto& o : children(b, c.at + 6, c.at + c.length)) {
          if (o.id != 0x4000) continue;
          size_t at = o.at + 6;
          std::string name = str_at(b, at);
          // Sub-chunks of each named object decide whether it counts as a mesh, a camera or a
          // light.
          for (auto& s : children(b, at, o.at + o.length)) {
            if (s.id == 0x4100) {
              meshes.insert(name);
              for (auto& m : children(b, s.at + 6, s.at + s.length)) {
                if (m.id != 0x4120) continue;
                size_t fa = m.at + 6;
                size_t faces = uint16_t(b[fa] | b[fa + 1] << 8);
                // Material groups follow the face array: a 2-byte count, then 8 bytes per face.
                for (auto& g : children(b, fa + 2 + 8 * faces, m.at + m.length)) {
                  if (g.id != 0x4130) continue;
                  size_t ga = g.at + 6;
                  std::string mat = str_at(b, ga);
                  EXPECT_NE(zfm.find("material \"" + mat + "\""), std::string::npos)
                      << p << " " << mat;
                }
              }
            }
            if (s.id == 0x4700) cameras.insert(name);
            if (s.id == 0x4600) {
              lights.insert(name);
              // The light's sub-chunks start 12 bytes into its data; those with id 0x4610 are
              // counted as spotlights.
              for (auto& l : children(b, s.at + 18, s.at + s.length)) spots += l.id == 0x4610;
            }
          }
        }
      }
      if (c.id != 0xB000) continue;
      // Counts every node chunk in order, dummies included, so parent numbers can be checked.
      int node = 0;
      std::map<std::string, int> object_nodes;
      for (auto& k : children(b, c.at + 6, c.at + c.length)) {
        if (k.id == 0xB008) {
          // First and last frame of the segment; the last must equal the scene's.
          EXPECT_EQ(i32_at(b, k.at + 6), 0);
          EXPECT_EQ(i32_at(b, k.at + 10), info.last_frame) << p;
        }
        if (k.id < 0xB002 || k.id > 0xB007) continue;
        for (auto& h : children(b, k.at + 6, k.at + k.length)) {
          if (h.id == 0xB010) {
            size_t at = h.at + 6;
            std::string name = str_at(b, at);
            // Signed 16-bit parent number, 4 bytes after the name; -1 means no parent.
            int parent = int16_t(b[at + 4] | b[at + 5] << 8);
            // 0xB002 nodes name meshes or the dummy, 0xB003 and 0xB004 name cameras, and the rest
            // name lights.
            if (k.id == 0xB002) {
              EXPECT_TRUE(name == "$$$DUMMY" || meshes.count(name)) << p << " node " << name;
              if (name != "$$$DUMMY") {
                EXPECT_TRUE(object_nodes.emplace(name, node).second) << name;
              }
            } else if (k.id == 0xB003 || k.id == 0xB004) {
              EXPECT_TRUE(cameras.count(name)) << name;
            } else {
              EXPECT_TRUE(lights.count(name)) << name;
            }
            // The parent must be -1 or a node that came earlier.
            EXPECT_TRUE(parent == -1 || (parent >= 0 && parent < node)) << p << " " << name;
          }
          if (h.id >= 0xB020 && h.id <= 0xB025) {
            // Tracks have 10 header bytes after the chunk header, then a key count. Each key is a
            // frame, 2 flag bytes, one float per set flag bit, then its value.
            size_t at = h.at + 16;
            int keys = i32_at(b, at);
            at += 4;
            for (int key = 0; key < keys; ++key) {
              int frame = i32_at(b, at);
              EXPECT_LE(frame, info.last_frame);
              int flags = b[at + 4] | b[at + 5] << 8;
              at += 6;
              saw_spline |= flags != 0;
              for (int bit = 0; bit < 16; ++bit) at += (flags >> bit & 1) ? 4 : 0;
              // A 0xB021 value whose first float is above 2π records a rotation of more than one
              // turn.
              if (h.id == 0xB021 && f32_at(b, at) > 2 * 3.14159265f) saw_extra_turns = true;
              // Value sizes: 16 bytes for 0xB021, 4 for 0xB023 and 0xB024, 12 otherwise.
              at += h.id == 0xB021 ? 16 : (h.id == 0xB023 || h.id == 0xB024) ? 4 : 12;
            }
            // The keys must fill the track exactly.
            EXPECT_EQ(at, h.at + h.length) << p << " track " << std::hex << h.id;
          }
        }
        ++node;
      }
      // Each mesh has exactly one object node.
      EXPECT_EQ(object_nodes.size(), meshes.size()) << p << ": every mesh has its node";
    }
    EXPECT_EQ(int(meshes.size()), info.meshes) << p;
    EXPECT_EQ(int(cameras.size()), info.cameras) << p;
    // Omni lights are the lights left after the spotlights are taken out.
    EXPECT_EQ(int(lights.size()) - spots, info.omni_lights) << p;
    EXPECT_EQ(spots, info.spotlights) << p;
  }
  // Across all 3DS scenes, at least one key uses spline flags and one rotation exceeds a full
  // turn.
  EXPECT_TRUE(saw_spline);
  EXPECT_TRUE(saw_extra_turns);
}

TEST(GeneratedShow, SoundtrackDecodesTo232SecondsOfStereo) {
  ASSERT_EQ(mpg123_init(), MPG123_OK);
  int err = 0;
  mpg123_handle* h = mpg123_new(nullptr, &err);
  ASSERT_NE(h, nullptr);
  // Silences mpg123's own messages.
  mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  ASSERT_EQ(mpg123_open(h, (kShow + "/fby.mp3").c_str()), MPG123_OK);
  long rate = 0;
  int channels = 0, encoding = 0;
  ASSERT_EQ(mpg123_getformat(h, &rate, &channels, &encoding), MPG123_OK);
  EXPECT_EQ(rate, 44100);
  EXPECT_EQ(channels, 2);
  // Required so that the buffer can be read as int16_t samples.
  ASSERT_EQ(encoding, MPG123_ENC_SIGNED_16);
  std::vector<unsigned char> buf(1 << 16);
  size_t done = 0, samples = 0;
  int peak = 0;
  // Bytes returned with a non-OK status are still counted before the loop stops.
  while ((err = mpg123_read(h, buf.data(), buf.size(), &done)) == MPG123_OK || done > 0) {
    const int16_t* s = reinterpret_cast<const int16_t*>(buf.data());
    for (size_t i = 0; i < done / 2; ++i) peak = std::max(peak, std::abs(int(s[i])));
    // done / 2 counts 16-bit samples over both channels together.
    samples += done / 2;
    if (err != MPG123_OK) break;
  }
  // Decoding must end with MPG123_DONE, not an error.
  EXPECT_EQ(err, MPG123_DONE);
  mpg123_close(h);
  mpg123_delete(h);
  // Dividing by 2 channels and the rate: 44100 × 2 × 232 = 20,462,400 samples gives 232 seconds.
  double seconds = double(samples) / 2 / double(rate);
  EXPECT_NEAR(seconds, 232.0, 0.2);
  EXPECT_LT(peak, 32700) << "the decoded soundtrack clips";
}

TEST(Music, SectionsChangeWithTheScenesAndStayBelowMinusOneDecibel) {
  // Scene start times in seconds.
  const double scene_starts[] = {0, 19.98, 48.95, 87.70, 125.98, 141.52, 171.00, 189.00};
  const auto& s = showgen::music_sections();
  ASSERT_EQ(s.size(), 8u);
  for (size_t i = 0; i < s.size(); ++i) {
    EXPECT_NEAR(s[i].start, scene_starts[i], 0.5);
    // Each section ends where the next starts; the last ends at 232 seconds.
    EXPECT_NEAR(s[i].end, i + 1 < s.size() ? scene_starts[i + 1] : 232.0, 0.5);
  }
  std::vector<float> pcm = showgen::render_music();
  // Interleaved stereo: two floats per frame for 232 seconds.
  ASSERT_EQ(pcm.size(), size_t(232 * showgen::kMusicRate) * 2);
  float peak = 0;
  for (float v : pcm) peak = std::max(peak, std::fabs(v));
  // The peak in dBFS must lie between -3 and -1; a peak of 0.8 gives -1.94.
  EXPECT_LT(20 * std::log10(peak), -1.0);
  EXPECT_GT(20 * std::log10(peak), -3.0);
  // Each section has its own loudness or texture: compare the level of the two seconds before
  // and after every change.
  auto rms = [&](double from, double to) {
    double sum = 0;
    // Times become frame indices, doubled for interleaving.
    size_t a = size_t(from * showgen::kMusicRate) * 2, b = size_t(to * showgen::kMusicRate) * 2;
    for (size_t i = a; i < b; ++i) sum += double(pcm[i]) * pcm[i];
    return std::sqrt(sum / double(b - a));
  };
  int changes = 0;
  for (size_t i = 1; i < s.size(); ++i) {
    // Two-second windows on each side of a section start.
    double before = rms(s[i].start - 2, s[i].start), after = rms(s[i].start, s[i].start + 2);
    EXPECT_GT(after, 0.01) << "silence after " << s[i].start;
    // A change counts when the level moves by more than 1 dB; a ratio of 1.2 gives 1.58 dB.
    changes += std::fabs(20 * std::log10(after / before)) > 1.0;
  }
  // At least 4 of the 7 section changes must be audible.
  EXPECT_GE(changes, 4) << "the sections sound alike";
}
