// The image record and both loaders on small pictures built here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.h"

using namespace test_support;

namespace {

std::vector<uint8_t> grey_palette() {
  std::vector<uint8_t> pal(768);
  for (int i = 0; i < 256; ++i)
    pal[3 * i] = pal[3 * i + 1] = pal[3 * i + 2] = static_cast<uint8_t>(i);
  return pal;
}

// A 1-plane picture of the given coded lines, with a 0x0C marker and palette.
std::vector<uint8_t> pcx8(int w, int h, int bytes_per_line, const std::vector<uint8_t>& coded,
                          const std::vector<uint8_t>& pal = grey_palette()) {
  std::vector<uint8_t> file = pcx_header(w, h, 1, bytes_per_line);
  file.insert(file.end(), coded.begin(), coded.end());
  file.push_back(0x0C);
  file.insert(file.end(), pal.begin(), pal.end());
  return file;
}

}  // namespace

// A record that has never loaded anything has texture_index -1, format 2, no pixels, an empty
// name, and no imagebuffer until a load succeeds.
TEST(Image, ConstructedImageIsEmptyAndHasNoImagebuffer) {
  image img;
  EXPECT_EQ(img.texture_index, -1);
  EXPECT_EQ(img.format, 2);
  EXPECT_EQ(img.pixels, nullptr);
  EXPECT_EQ(img.name[0], '\0');
  EXPECT_EQ(img.get_imagebuffer(), nullptr);
}

// The result is the index of the lowest set bit, not the rounded log2: 320 is 64 times 5, so it
// gives 6, and 17 gives 0. The cases show that 0 gives 16, the same as 65536.
TEST(Image, Log2IsTheLowestSetBit) {
  const struct {
    int32_t v, want;
  } cases[] = {{1, 0}, {17, 0}, {128, 7}, {256, 8}, {320, 6}, {2048, 11}, {0, 16}, {65536, 16}};
  for (const auto& c : cases) EXPECT_EQ(lowest_set_bit(c.v), c.want) << c.v;
}

// A 32-bit JPEG load sets both log2 fields from the lowest set bit, makes pixel_count2 twice
// pixel_count, points pixels2 at the same block as pixels, and leaves palette null.
TEST(Image, Jpeg256x128FillsEveryField) {
  const std::string path = testdata("jpeg-generated/restart1_420_q75_256x128.jpg");
  image img;
  ASSERT_EQ(img.load_jpg(path.c_str(), 2), 0);
  EXPECT_EQ(img.width, 256);
  EXPECT_EQ(img.height, 128);
  EXPECT_EQ(img.width_log2, 8);
  EXPECT_EQ(img.height_log2, 7);
  EXPECT_EQ(img.pixel_count, 32768);
  EXPECT_EQ(img.pixel_count2, 65536);
  EXPECT_EQ(img.format, 2);
  EXPECT_EQ(img.pixels2, img.pixels);
  EXPECT_EQ(img.palette, nullptr);
  EXPECT_EQ(std::string(img.name), path.substr(0, 35));

  // The imagebuffer is the view embedded in the record; all three of its pixel pointers alias the
  // picture, and row_offset[y] is y times the width, so row 127 starts at 127 * 256.
  imagebuffer* ib = img.get_imagebuffer();
  ASSERT_EQ(ib, &img.view);
  EXPECT_EQ(ib->pixels_a, img.pixels);
  EXPECT_EQ(ib->pixels_b, img.pixels);
  EXPECT_EQ(ib->pixels_c, img.pixels);
  EXPECT_EQ(ib->width, 256);
  EXPECT_EQ(ib->height, 128);
  EXPECT_EQ(ib->pixel_count, 32768);
  EXPECT_EQ(ib->row_offset[1], 256);
  EXPECT_EQ(ib->row_offset[127], 127 * 256);

  // The reference PNG holds red, green, blue in that order, while each 32-bit pixel stores blue at
  // byte 0 and red at byte 2.
  const rgb_picture ref =
      read_png(testdata("jpeg-generated/restart1_420_q75_256x128.djpeg-decoded.png"));
  ASSERT_FALSE(ref.rgb.empty());
  EXPECT_EQ(img.pixels[2], ref.rgb[0]);  // red
  EXPECT_EQ(img.pixels[1], ref.rgb[1]);
  EXPECT_EQ(img.pixels[0], ref.rgb[2]);  // blue
  // The fourth byte is 0 in every pixel: the block is not cleared before decoding.
  for (int32_t i = 0; i < img.pixel_count; ++i) ASSERT_EQ(img.pixels[4 * i + 3], 0) << i;
}

// A 320 x 3 picture with three planes is nine coded lines of 320 bytes each; every plane line is
// filled with its own line number.
TEST(Image, Pcx320WideHasLog2OfItsLowestBit) {
  std::vector<uint8_t> file = pcx_header(320, 3, 3, 320);
  for (int line = 0; line < 9; ++line) {
    // 0xC0 | 63 is a run of 63, and five of them make 315 bytes; the following 0xC5 adds 5 more,
    // giving 320.
    for (int k = 0; k < 5; ++k) file.insert(file.end(), {0xC0 | 63, static_cast<uint8_t>(line)});
    file.insert(file.end(), {0xC5, static_cast<uint8_t>(line)});
  }
  image img;
  ASSERT_EQ(img.load_pcx(write_temp("w320.pcx", file).c_str(), 2), 0);
  EXPECT_EQ(img.width, 320);
  EXPECT_EQ(img.width_log2, 6);
  EXPECT_EQ(img.height_log2, 0);
  // row_offset uses the real width, 2 * 320 = 640, even though width_log2 is only 6.
  EXPECT_EQ(img.view.row_offset[2], 640);
  // Row 2 is lines 6, 7, 8: red 6, green 7, blue 8.
  const uint8_t* p = img.pixels + 4 * (2 * 320 + 319);
  EXPECT_EQ(p[2], 6);
  EXPECT_EQ(p[1], 7);
  EXPECT_EQ(p[0], 8);
}

// Each case decodes one row whose width equals the expected output length. Asking for format 1
// from a one-plane picture gives format 0, which keeps the raw byte values.
TEST(Image, PcxRunBytes) {
  const struct {
    const char* what;
    std::vector<uint8_t> coded;
    std::vector<uint8_t> want;
  } cases[] = {
      {"run of five", {0xC5, 0x7F}, {0x7F, 0x7F, 0x7F, 0x7F, 0x7F}},
      {"empty run writes nothing", {0xC0, 0x55, 0x10, 0x20}, {0x10, 0x20}},
      {"0x80..0xBF stand for themselves", {0x80, 0xBF, 0x41}, {0x80, 0xBF, 0x41}},
      {"high single byte as a run of one", {0xC1, 0xC7, 0x01}, {0xC7, 0x01}},
      {"runs and literals mixed", {0x05, 0xC2, 0xFF, 0xC3, 0x00}, {0x05, 0xFF, 0xFF, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const int w = static_cast<int>(c.want.size());
    image img;
    ASSERT_EQ(img.load_pcx(write_temp("runs.pcx", pcx8(w, 1, w, c.coded)).c_str(), 1), 0) << c.what;
    EXPECT_EQ(img.format, 0) << c.what;
    EXPECT_EQ(std::vector<uint8_t>(img.pixels, img.pixels + w), c.want) << c.what;
  }
}

// Planes follow one another within each row: red, green, then blue, each padded to 4 bytes.
TEST(Image, Pcx24BitPlanesLandInBytesTwoOneZero) {
  // 2 x 2, lines padded to 4 bytes with 0xEE that must be skipped.
  std::vector<uint8_t> file = pcx_header(2, 2, 3, 4);
  const uint8_t lines[6][4] = {{10, 11, 0xEE, 0xEE}, {20, 21, 0xEE, 0xEE}, {30, 31, 0xEE, 0xEE},
                               {12, 13, 0xEE, 0xEE}, {22, 23, 0xEE, 0xEE}, {32, 33, 0xEE, 0xEE}};
  // pcx_encode_line codes the 0xEE padding too, as a run of two, so the loader must skip the bytes
  // past the width.
  for (const auto& line : lines) pcx_encode_line(line, 4, file);
  const std::string path = write_temp("rgb2x2.pcx", file);

  image img;
  ASSERT_EQ(img.load_pcx(path.c_str(), 2), 0);
  EXPECT_EQ(img.format, 2);
  // In format 2 the red line of a row lands in byte 2 and blue in byte 0; pixel 0 is therefore 30,
  // 20, 10 with a zero fourth byte.
  const uint8_t want32[16] = {30, 20, 10, 0, 31, 21, 11, 0, 32, 22, 12, 0, 33, 23, 13, 0};
  EXPECT_EQ(std::vector<uint8_t>(img.pixels, img.pixels + 16),
            std::vector<uint8_t>(want32, want32 + 16));

  image planar;
  ASSERT_EQ(planar.load_pcx(path.c_str(), 1), 0);
  EXPECT_EQ(planar.format, 1);
  // Format 1 stores the whole red plane for every row first, then the whole green plane, then the
  // blue plane.
  const uint8_t want24[12] = {10, 11, 12, 13, 20, 21, 22, 23, 30, 31, 32, 33};
  EXPECT_EQ(std::vector<uint8_t>(planar.pixels, planar.pixels + 12),
            std::vector<uint8_t>(want24, want24 + 12));
}

// The width and height come from the window, Xmax - Xmin + 1, so a window at (5, 9) still gives a
// 3 x 1 picture.
TEST(Image, Pcx8BitIn32BitsGoesThroughTheFilePalette) {
  std::vector<uint8_t> pal(768, 0);
  const uint8_t colours[3][3] = {{255, 128, 3}, {7, 200, 64}, {0, 0, 255}};
  for (int i = 0; i < 3; ++i)
    for (int c = 0; c < 3; ++c) pal[3 * i + c] = colours[i][c];
  // 3 x 1 with one byte of padding; window starting at (5, 9).
  std::vector<uint8_t> file = pcx_header(3, 1, 1, 4, 8, 5, 9);
  // The bytes are indices 0, 1, 2 and one padding byte, followed by the 0x0C marker that
  // introduces the 768-byte palette.
  file.insert(file.end(), {0x00, 0x01, 0x02, 0x00, 0x0C});
  file.insert(file.end(), pal.begin(), pal.end());

  image img;
  ASSERT_EQ(img.load_pcx(write_temp("pal3.pcx", file).c_str(), 2), 0);
  EXPECT_EQ(img.width, 3);
  EXPECT_EQ(img.height, 1);
  EXPECT_EQ(img.format, 2);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(img.pixels[4 * i + 2], colours[i][0]) << i;
    EXPECT_EQ(img.pixels[4 * i + 1], colours[i][1]) << i;
    EXPECT_EQ(img.pixels[4 * i + 0], colours[i][2]) << i;
    EXPECT_EQ(img.pixels[4 * i + 3], 0) << i;
  }
  ASSERT_NE(img.palette, nullptr);
  EXPECT_EQ(img.palette[0], 255 >> 2);  // the kept palette holds 6-bit values
  EXPECT_EQ(img.palette[4], 200 >> 2);
}

// A file that cannot be opened is reported by returning -1 rather than as a fatal error, and the
// record keeps its empty state.
TEST(Image, MissingFileReturnsMinusOneAndChangesNothing) {
  image img;
  EXPECT_EQ(img.load_jpg("no/such/file.jpg", 2), -1);
  EXPECT_EQ(img.load_pcx("no/such/file.pcx", 2), -1);
  EXPECT_EQ(img.pixels, nullptr);
  EXPECT_EQ(img.width, 0);
  EXPECT_EQ(img.name[0], '\0');
  EXPECT_EQ(img.get_imagebuffer(), nullptr);
}

// Only the first 35 characters of the path are stored as the name.
TEST(Image, LongNamesAreCutTo35Characters) {
  const std::string path = write_temp(std::string(50, 'n') + ".pcx", pcx8(1, 1, 1, {0x01}));
  image img;
  ASSERT_EQ(img.load_pcx(path.c_str(), 2), 0);
  EXPECT_EQ(std::string(img.name), path.substr(0, 35));
}

// Every case must be refused through the fatal handler with a message that names the file as
// load_pcx: "path", and must leave pixels null.
TEST(Image, BrokenPcxIsRefusedWithItsName) {
  const std::vector<uint8_t> one_line = {0xC4, 0x01};
  // The header claims 65535 x 65535 with three planes, but only 64 bytes of data follow.
  std::vector<uint8_t> huge = pcx_header(65535, 65535, 3, 65535);
  huge.insert(huge.end(), 64, 0xC1);
  // The header claims 8000 x 8000, but only 900 bytes of 0xFF follow.
  std::vector<uint8_t> big_in_small = pcx_header(8000, 8000, 1, 8000);
  big_in_small.insert(big_in_small.end(), 900, 0xFF);
  // Bytes 4 and 8 are the low bytes of Xmin and Xmax.
  std::vector<uint8_t> window_backwards = pcx_header(4, 1, 3, 4);
  window_backwards[8] = 0;  // Xmax 0 < Xmin 3
  window_backwards[4] = 3;
  // A one-plane picture whose line is complete but which has no 0x0C marker or palette after it.
  std::vector<uint8_t> no_palette = pcx_header(4, 1, 1, 4);
  no_palette.insert(no_palette.end(), one_line.begin(), one_line.end());

  const struct {
    const char* what;
    std::vector<uint8_t> file;
  } cases[] = {
      {"shorter than the header", std::vector<uint8_t>(100, 0x0A)},
      {"two planes",
       [] {
         auto f = pcx_header(4, 1, 2, 4);
         f.insert(f.end(), {0xC4, 1, 0xC4, 2});
         return f;
       }()},
      {"four planes",
       [] {
         auto f = pcx_header(1, 1, 4, 2, 1);
         f.insert(f.end(), 8, 0xC2);
         return f;
       }()},
      {"zero planes", pcx_header(4, 1, 0, 4)},
      {"one bit per pixel",
       [] {
         // The 769 zero bytes leave room for a marker and a palette, so the refusal depends on the
         // bit depth and not on missing data.
         auto f = pcx_header(16, 1, 1, 2, 1);
         f.insert(f.end(), {0xC2, 0xFF});
         f.insert(f.end(), 769, 0);
         return f;
       }()},
      {"bytes per line below the width", pcx8(4, 1, 2, {0xC2, 0x01})},
      {"bytes per line zero", pcx8(4, 1, 0, {0xC4, 0x01})},
      {"run passing the line", pcx8(4, 2, 4, {0xC6, 0x01, 0xC2, 0x02})},
      {"run of 63 into a line of 4", pcx8(4, 1, 4, {0xFF, 0x01})},
      {"data ends early", pcx8(4, 3, 4, {0xC4, 0x01, 0xC4, 0x02})},
      {"run value missing at the end",
       [] {
         auto f = pcx_header(4, 1, 3, 4);
         f.insert(f.end(), {0xC4, 1, 0xC4, 2, 0xC4});
         return f;
       }()},
      {"no palette", no_palette},
      {"window backwards", window_backwards},
      {"65535 x 65535", huge},
      {"8000 x 8000 in a small file", big_in_small},
  };
  // The guard turns fatal calls into fatal_exception for the whole loop and restores the previous
  // handler when the test ends.
  throwing_fatal guard;
  for (const auto& c : cases) {
    const std::string path = write_temp("broken.pcx", c.file);
    image img;
    try {
      img.load_pcx(path.c_str(), 2);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const fatal_exception& e) {
      EXPECT_NE(std::string(e.what()).find("load_pcx: \"" + path + "\""), std::string::npos)
          << c.what << ": " << e.what();
    }
    // A refused load must not leave a partly filled pixel block behind.
    EXPECT_EQ(img.pixels, nullptr) << c.what;
  }
}

// The message is load_jpg: "path": followed by the decoding library's own text, which quotes the
// first two bytes of the file.
TEST(Image, CorruptJpegIsFatalWithTheLibraryText) {
  const std::string path = write_temp("not.jpg", {'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'g'});
  throwing_fatal guard;
  image img;
  try {
    img.load_jpg(path.c_str(), 2);
    ADD_FAILURE() << "accepted";
  } catch (const fatal_exception& e) {
    EXPECT_EQ(std::string(e.what()),
              "load_jpg: \"" + path + "\": Not a JPEG file: starts with 0x6e 0x6f");
  }
  EXPECT_EQ(img.pixels, nullptr);
}

// Without the throwing handler, a fatal error ends the process with status 1 and writes a message
// naming the file. The threadsafe style runs the death test in a freshly started copy of the test
// binary.
TEST(ImageDeathTest, CorruptJpegEndsTheProgramWithNonZeroStatus) {
  // The file starts like a JPEG, with the start-of-image marker and a frame header marker, but it
  // stops after one length byte.
  const std::string path = write_temp("not2.jpg", {0xFF, 0xD8, 0xFF, 0xC0, 0x00});
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        image img;
        img.load_jpg(path.c_str(), 2);
      },
      testing::ExitedWithCode(1), "load_jpg: .*not2.jpg");
}
