// Real pictures written by other programs, against their independent decodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support.h"

using namespace test_support;
namespace fs = std::filesystem;

namespace {

// Compares a decode with its reference, first by size, then byte by byte over the RGB bytes from
// rgb_of. An ASSERT that fails here only leaves this helper, so the calling loop goes on with the
// next file. On a mismatch the byte offset is divided by 3 to name the pixel: a first difference
// at byte 7 is reported as pixel 2.
void expect_same_pixels(const image& img, const rgb_picture& ref, const std::string& what) {
  ASSERT_EQ(img.width, ref.width) << what;
  ASSERT_EQ(img.height, ref.height) << what;
  const std::vector<uint8_t> got = rgb_of(img);
  ASSERT_EQ(got.size(), ref.rgb.size()) << what;
  // The three-iterator std::mismatch reads ref.rgb for as many bytes as got has. The equal-size
  // assertion above is what keeps it inside the reference.
  const auto diff = std::mismatch(got.begin(), got.end(), ref.rgb.begin());
  EXPECT_TRUE(diff.first == got.end())
      << what << ": first difference at pixel " << (diff.first - got.begin()) / 3;
}

// Collects the entries whose extension is exactly ext, compared with its dot and case as given.
// They are sorted because directory_iterator gives no fixed order, and a fixed order keeps failure
// reports the same from run to run. A missing folder makes directory_iterator throw.
std::vector<std::string> files_with(const std::string& folder, const std::string& ext) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(testdata(folder))) {
    if (entry.path().extension() == ext) out.push_back(entry.path().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(ImageFiles, EveryGeneratedPcxDecodesToThePngBesideIt) {
  const auto files = files_with("pcx-generated", ".pcx");
  // The count is pinned, so a lost or extra file in the folder fails the test instead of quietly
  // changing what is checked.
  ASSERT_EQ(files.size(), 11u);
  for (const std::string& path : files) {
    image img;
    ASSERT_EQ(img.load_pcx(path.c_str(), 2), 0) << path;
    EXPECT_EQ(img.format, 2) << path;
    // Each reference is the PNG with the same stem, found by swapping the extension on a copy of
    // the path.
    expect_same_pixels(img, read_png(fs::path(path).replace_extension(".png").string()), path);
  }
}

TEST(ImageFiles, PaddedAndWideRealPcx) {
  // 435 wide: lines wider than a 1024-byte buffer would hold for 3 planes, one padded to 436.
  for (const char* name : {"pcx/image-rs/24bit.pcx", "pcx/image-rs/256-palette.pcx"}) {
    const std::string path = testdata(name);
    image img;
    ASSERT_EQ(img.load_pcx(path.c_str(), 2), 0) << path;
    expect_same_pixels(img, read_png(path + ".reference.png"), path);
    // 435 is not a power of two, and the test expects both log2 fields to stay 0 for these
    // pictures.
    EXPECT_EQ(img.width_log2, 0);
    EXPECT_EQ(img.height_log2, 0);
  }
}

// Every file is checked against an MD5 of its RGB bytes, so one wrong byte anywhere fails it. The
// two generated files are also compared with djpeg decodes, pixel by pixel, so a failure names the
// first pixel that differs.
TEST(ImageFiles, JpegsDecodeAsTheReferenceDecoder) {
  const struct {
    const char* file;
    int width, height;
    const char* md5;
  } cases[] = {
      {"jpeg/CWALL02.jpg", 800, 446, "d675b88c241f188a89f944fea58af72b"},
      {"jpeg/IMAGE1.jpg", 400, 300, "1f0cff7f50f8f551d774702d2d3410a1"},
      {"jpeg/IMAGE2.jpg", 800, 608, "4fd2faa084620b80b3211ddd175ea528"},
      {"jpeg-generated/baseline_420_q90_17x11.jpg", 17, 11, "34e861d717269dc8034a19b90dedd687"},
      {"jpeg-generated/restart1_420_q75_256x128.jpg", 256, 128, "e1c189a8e17dde5fb533fce83730d922"},
  };
  for (const auto& c : cases) {
    image img;
    ASSERT_EQ(img.load_jpg(testdata(c.file).c_str(), 2), 0) << c.file;
    EXPECT_EQ(img.width, c.width) << c.file;
    EXPECT_EQ(img.height, c.height) << c.file;
    EXPECT_EQ(md5_hex(rgb_of(img)), c.md5) << c.file;
  }
  for (const char* stem : {"baseline_420_q90_17x11", "restart1_420_q75_256x128"}) {
    const std::string base = testdata(std::string("jpeg-generated/") + stem);
    image img;
    ASSERT_EQ(img.load_jpg((base + ".jpg").c_str(), 2), 0);
    expect_same_pixels(img, read_png(base + ".djpeg-decoded.png"), stem);
  }
}

TEST(ImageFiles, GreyJpegGivesGreyPixels) {
  const std::string base = testdata("jpeg-generated/gray_q95_33x9");
  image img;
  ASSERT_EQ(img.load_jpg((base + ".jpg").c_str(), 2), 0);
  EXPECT_EQ(img.width, 33);
  EXPECT_EQ(img.height, 9);
  EXPECT_EQ(md5_hex(rgb_of(img)), "d7132385873bfd5c6b777a8ccb4da34d");
  expect_same_pixels(img, read_png(base + ".djpeg-decoded.png"), "grey");
  // The loaded block holds four bytes per pixel, so pixel i starts at byte 4 * i; only the first
  // three are compared with each other.
  for (int32_t i = 0; i < img.pixel_count; ++i) {
    const uint8_t* p = img.pixels + 4 * i;
    ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]) << i;
    ASSERT_EQ(p[3], 0) << i;  // the block is not cleared before decoding: the loader writes it
  }
}

TEST(ImageFiles, MalformedAndUnsupportedPcxAreRefused) {
  // While the guard lives, a fatal error throws fatal_exception rather than reaching the previous
  // handler, so the refusal can be caught and checked.
  throwing_fatal guard;
  for (const auto& path : files_with("pcx/pillow", ".pcx")) {
    image img;
    EXPECT_THROW(img.load_pcx(path.c_str(), 2), fatal_exception) << path;
    // A refused file must leave no pixel block behind.
    EXPECT_EQ(img.pixels, nullptr) << path;
  }
  image img;
  // This file ends in .bin, so the .pcx filter above does not pick it up, and it is tried on its
  // own.
  EXPECT_THROW(img.load_pcx(testdata("pcx/pillow/pcx_overrun.bin").c_str(), 2), fatal_exception);
}

TEST(ImageFiles, TruncatedFilesNeverReadPastTheirEnd) {
  throwing_fatal guard;
  std::vector<std::string> pcx = files_with("pcx-generated", ".pcx");
  for (const char* f : {"pcx/image-rs/24bit.pcx", "pcx/image-rs/256-palette.pcx"})
    pcx.push_back(testdata(f));
  for (const std::string& path : pcx) {
    const std::vector<uint8_t> whole = read_file(path);
    // The cuts at 127, 128 and 129 bytes fall just before, at and just after the end of the
    // 128-byte PCX header. The cut at 0 leaves an empty file, and the cut at half the size stops
    // inside the coded lines.
    for (size_t cut : {size_t{0}, size_t{127}, size_t{128}, size_t{129}, whole.size() / 2}) {
      const std::string cut_path =
          write_temp("cut.pcx", std::vector<uint8_t>(whole.begin(), whole.begin() + cut));
      image img;
      EXPECT_THROW(img.load_pcx(cut_path.c_str(), 2), fatal_exception) << path << " cut at " << cut;
    }
    // Cut inside the palette the coded lines may still be whole: loaded or refused, no more.
    for (size_t keep : {size_t{769}, size_t{1}}) {
      // Cutting 769 bytes drops the whole 256-colour palette trailer (marker byte plus 768 bytes),
      // and cutting 1 byte ends inside it. A file not longer than the cut is skipped.
      if (keep >= whole.size()) continue;
      const std::string cut_path = write_temp(
          "cut.pcx", std::vector<uint8_t>(whole.begin(), whole.end() - static_cast<long>(keep)));
      image img;
      try {
        // Both outcomes pass: either a load with pixels, or a refusal whose message names
        // load_pcx.
        if (img.load_pcx(cut_path.c_str(), 2) == 0) {
          EXPECT_GT(img.pixel_count, 0) << path;
        }
      } catch (const fatal_exception& e) {
        EXPECT_NE(std::string(e.what()).find("load_pcx"), std::string::npos) << e.what();
      }
    }
  }
  // A JPEG cut anywhere, even just before its end marker, is refused, naming the file: it is not
  // padded with grey.
  std::vector<std::string> jpegs = files_with("jpeg-generated", ".jpg");
  jpegs.push_back(testdata("jpeg/IMAGE1.jpg"));
  for (const std::string& path : jpegs) {
    const std::vector<uint8_t> whole = read_file(path);
    // The last cut, at size - 2, removes only the two-byte end-of-image marker. Every cut must
    // give a refusal that quotes the cut file's path after load_jpg.
    for (size_t cut : {size_t{2}, size_t{20}, size_t{200}, whole.size() / 2, whole.size() - 2}) {
      const std::string cut_path =
          write_temp("cut.jpg", std::vector<uint8_t>(whole.begin(), whole.begin() + cut));
      image img;
      try {
        img.load_jpg(cut_path.c_str(), 2);
        ADD_FAILURE() << path << " cut at " << cut << " was loaded";
      } catch (const fatal_exception& e) {
        EXPECT_NE(std::string(e.what()).find("load_jpg: \"" + cut_path + "\""), std::string::npos)
            << e.what();
      }
      EXPECT_EQ(img.pixels, nullptr);
    }
  }
}

// A small file whose frame header claims a huge picture (here 65297 x 245, found by fuzzing as a
// 245-byte file): its coded data runs out at once, and the loader stops there instead of filling
// 16 million pixels with grey.
TEST(ImageFiles, AHugeFrameOverLittleDataIsRefused) {
  std::vector<uint8_t> bytes = read_file(testdata("jpeg-generated/baseline_420_q90_17x11.jpg"));
  // 0xFF 0xC0 is the baseline start-of-frame marker, and its header carries the picture size.
  const uint8_t sof0[] = {0xFF, 0xC0};
  const auto sof = std::search(bytes.begin(), bytes.end(), sof0, sof0 + 2);
  ASSERT_NE(sof, bytes.end());
  // Marker, length (2), precision (1), then height and width, big-endian.
  const size_t at = static_cast<size_t>(sof - bytes.begin()) + 5;
  // Height becomes 0x00F5 = 245 and width 0xFF11 = 65297, so the frame claims 65297 × 245 =
  // 15,997,765 pixels over a few hundred bytes of data.
  bytes[at] = 0x00;
  bytes[at + 1] = 0xF5;
  bytes[at + 2] = 0xFF;
  bytes[at + 3] = 0x11;
  const std::string path = write_temp("huge.jpg", bytes);
  throwing_fatal guard;
  image img;
  try {
    img.load_jpg(path.c_str(), 2);
    ADD_FAILURE() << "accepted";
  } catch (const fatal_exception& e) {
    EXPECT_NE(std::string(e.what()).find("load_jpg: \"" + path + "\""), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(img.pixels, nullptr);
}
