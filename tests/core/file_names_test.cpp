// Show files found whatever the case of their names on disk.
#include "core/file_names.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/fatal_error.h"

namespace fs = std::filesystem;

namespace {

std::string cased(std::string s, bool upper) {
  for (char& c : s) c = static_cast<char>(upper ? std::toupper(c) : std::tolower(c));
  return s;
}

// A temporary directory that the test works in, as the show does after changing into it.
class FileNames : public ::testing::Test {
 protected:
  fs::path root, previous;
  fatal_handler previous_handler = nullptr;

  void SetUp() override {
    root = fs::temp_directory_path() / ("zf_names_" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    previous = fs::current_path();
    fs::current_path(root);
    previous_handler = set_fatal_handler(throwing_fatal_handler);
  }
  void TearDown() override {
    set_fatal_handler(previous_handler);
    set_file_name_reports(false);
    fs::current_path(previous);
    fs::remove_all(root);
  }

  static void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path().empty() ? fs::path(".") : p.parent_path());
    std::ofstream(p) << text;
  }
  static std::string read(const char* path) {
    std::FILE* f = open_file(path, "rb");
    if (!f) return "<not opened>";
    char buffer[64] = {};
    const size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    return std::string(buffer, n);
  }
};

// The names the show opens, as its scripts and code spell them.
const std::vector<std::string> show_names = {"fby.mp3", "scena1/Scena1.zfm", "scena1/scena1.3DS",
                                             "scena1/Tex/Wall.jpg", "zf.JPG"};

}  // namespace

TEST_F(FileNames, AShowWrittenAllUpperOrAllLowerCaseOpensUnderItsOwnNames) {
  for (const bool upper : {true, false}) {
    SCOPED_TRACE(upper ? "upper" : "lower");
    fs::remove_all("show");
    for (const std::string& name : show_names) write("show/" + cased(name, upper), name);
    fs::current_path(root / "show");
    for (const std::string& name : show_names) {
      EXPECT_EQ(read(name.c_str()), name);
      EXPECT_EQ(find_file_name(name.c_str()), cased(name, upper));
    }
    // The show changes into its scene directories by name as well.
    EXPECT_EQ(find_file_name("scena1"), cased("scena1", upper));
    fs::current_path(root);
  }
}

TEST_F(FileNames, NamesThatExistOrMatchNothingStayAsTheyAre) {
  write("Pic.jpg", "x");
  write("pic.JPG", "y");  // differs in case, but the name asked for exists as named
  EXPECT_EQ(find_file_name("Pic.jpg"), "Pic.jpg");
  EXPECT_EQ(read("pic.JPG"), "y");
  EXPECT_EQ(find_file_name("missing.jpg"), "missing.jpg");
  EXPECT_EQ(read("missing.jpg"), "<not opened>");
  EXPECT_EQ(find_file_name("nodir/pic.jpg"), "nodir/pic.jpg");
  // Absolute paths are the user's own and are never changed.
  const std::string absolute = (root / "PIC.JPG").string();
  EXPECT_EQ(find_file_name(absolute.c_str()), absolute);
  EXPECT_EQ(find_file_name(""), "");
  EXPECT_EQ(find_file_name(nullptr), "");
  EXPECT_EQ(open_file(nullptr, "rb"), nullptr);
}

TEST_F(FileNames, TwoNamesDifferingOnlyInCaseAreRefusedNamingBoth) {
  write("zf.JPG", "a");
  write("ZF.jpg", "b");
  try {
    find_file_name("zf.jpg");
    ADD_FAILURE() << "an ambiguous name was taken";
  } catch (const fatal_exception& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("zf.jpg"), std::string::npos) << text;
    EXPECT_NE(text.find((root / "zf.JPG").string()), std::string::npos) << text;
    EXPECT_NE(text.find((root / "ZF.jpg").string()), std::string::npos) << text;
  }
  // The same holds for a directory on the way.
  fs::create_directories("Scena2");
  fs::create_directories("SCENA2");
  EXPECT_THROW(find_file_name("scena2/x.zfm"), fatal_exception);
}

TEST_F(FileNames, VerboseReportsEachMatchOnce) {
  write("SCENA1/SCENA1.ZFM", "m");
  set_file_name_reports(true);
  testing::internal::CaptureStderr();
  read("scena1/scena1.zfm");
  read("scena1/scena1.zfm");
  read("scena1/Scena1.Zfm");
  const std::string err = testing::internal::GetCapturedStderr();
  // One line for the directory, one for the file, whatever the spelling asked for.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
  EXPECT_NE(err.find("scena1 found as SCENA1 in " + root.string()), std::string::npos) << err;
  EXPECT_NE(err.find("found as SCENA1.ZFM in " + (root / "SCENA1").string()), std::string::npos)
      << err;

  set_file_name_reports(false);
  write("OTHER.TXT", "o");
  testing::internal::CaptureStderr();
  read("other.txt");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}
