// Helpers of the script and Z3D tests: a scratch directory that is the working directory for the
// test (scene files name their pictures relative to it), the recording device behind the texture
// uploads, and fatal errors turned into exceptions.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/fatal_error.h"
#include "support/dx_double.h"

namespace zf_scripts {

class scratch_directory {
 public:
  scratch_directory() : previous_(std::filesystem::current_path()) {
    char tmpl[] = "/tmp/zf_scripts_XXXXXX";
    const char* made = mkdtemp(tmpl);
    EXPECT_NE(made, nullptr);
    path_ = made ? made : "/tmp";
    std::filesystem::current_path(path_);
  }
  ~scratch_directory() {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  scratch_directory(const scratch_directory&) = delete;
  scratch_directory& operator=(const scratch_directory&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::filesystem::path previous_;
  std::string path_;
};

inline void write_file(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream(name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}
inline void write_file(const std::string& name, const std::string& text) {
  write_file(name, std::vector<uint8_t>(text.begin(), text.end()));
}

// A picture of the shared test data, copied into the working directory as `name`.
inline void copy_picture(const std::string& testdata_path, const std::string& name) {
  std::filesystem::copy_file(std::string(ZF_TESTDATA_DIR) + "/" + testdata_path, name,
                             std::filesystem::copy_options::overwrite_existing);
}
// 400 x 300 and 17 x 11 pictures.
inline void copy_jpg(const std::string& name) { copy_picture("jpeg/IMAGE1.jpg", name); }
inline void copy_pcx(const std::string& name) {
  copy_picture("pcx-generated/rgb24_17x11.pcx", name);
}

// The message of the fatal error `action` ends in, or "" when it returns.
template <class F>
std::string fatal_message(F&& action) {
  try {
    action();
  } catch (const fatal_exception& e) {
    return e.what();
  }
  return "";
}

class script_test : public ::testing::Test {
 protected:
  script_test() : previous_handler_(set_fatal_handler(throwing_fatal_handler)) {
    dx.device.texture_formats = {zf_test::fmt_X8R8G8B8()};
  }
  ~script_test() override { set_fatal_handler(previous_handler_); }

  // Texture uploads created so far.
  int textures_created() {
    int n = 0;
    for (const std::string& c : dx.calls())
      if (c == "ddraw.CreateSurface(texture)") ++n;
    return n;
  }

  zf_test::recording_dx dx;
  scratch_directory dir;

 private:
  fatal_handler previous_handler_;
};

}  // namespace zf_scripts
