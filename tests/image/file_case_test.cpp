// Pictures whose names on disk differ in case from the names the show asks for.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "core/fatal_error.h"
#include "support.h"

using namespace test_support;
namespace fs = std::filesystem;

TEST(ImageFileCase, BothLoadersOpenAPictureStoredUnderAnotherCase) {
  const fs::path dir = fs::temp_directory_path() / ("zf_image_case_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "SCENA1");
  fs::copy_file(testdata("jpeg-generated/gray_q95_33x9.jpg"), dir / "SCENA1" / "ZF.JPG");
  fs::copy_file(testdata("pcx-generated/netpbm_pal8_17x11.pcx"), dir / "SCENA1" / "bump.pcx");
  fs::copy_file(testdata("pcx-generated/netpbm_pal8_17x11.pcx"), dir / "Flare.PCX");
  fs::copy_file(testdata("pcx-generated/netpbm_pal8_17x11.pcx"), dir / "FLARE.pcx");
  const fs::path previous = fs::current_path();
  fs::current_path(dir);

  image jpg, pcx, ambiguous;
  EXPECT_EQ(jpg.load_jpg("scena1/zf.jpg", 2), 0);
  EXPECT_EQ(jpg.width, 33);
  EXPECT_STREQ(jpg.name, "scena1/zf.jpg");  // the picture keeps the name the show gave
  EXPECT_EQ(pcx.load_pcx("Scena1/BUMP.PCX", 2), 0);
  EXPECT_EQ(pcx.width, 17);
  // Two files answer to "flare.pcx": the loader refuses to guess.
  fatal_handler before = set_fatal_handler(throwing_fatal_handler);
  EXPECT_THROW(ambiguous.load_pcx("flare.pcx", 2), fatal_exception);
  set_fatal_handler(before);

  fs::current_path(previous);
  fs::remove_all(dir);
}
