// showgen [OUTDIR]: writes every file of the default show into OUTDIR (default build/show):
// the soundtrack "fby.mp3" and the directories "scena1" ... "scena8" with their scenes,
// scripts and pictures. The output depends on nothing but this program: two runs give the
// same bytes.
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "music.h"
#include "pictures.h"
#include "scenes.h"

namespace {

bool make_dir(const std::string& path) {
  if (mkdir(path.c_str(), 0755) == 0) return true;
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool make_dirs(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      if (!make_dir(path.substr(0, i))) return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && (std::string(argv[1]) == "--help" || argv[1][0] == '\0'))) {
    std::fprintf(stderr, "usage: showgen [OUTDIR]   (default: build/show)\n");
    return argc == 2 && std::string(argv[1]) == "--help" ? 0 : 2;
  }
  const std::string out = argc == 2 ? argv[1] : "build/show";
  if (!make_dirs(out)) {
    std::fprintf(stderr, "showgen: cannot create %s\n", out.c_str());
    return 1;
  }
  for (int n = 1; n <= 8; ++n) {
    if (!make_dir(out + "/" + showgen::scene_info(n).dir)) {
      std::fprintf(stderr, "showgen: cannot create %s/%s\n", out.c_str(),
                   showgen::scene_info(n).dir);
      return 1;
    }
  }

  std::atomic<bool> failed{false};
  auto guarded = [&](auto&& work) {
    try {
      work();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "showgen: %s\n", e.what());
      failed = true;
    }
  };

  // The soundtrack takes one core; pictures and scenes the other.
  std::thread music([&] {
    guarded([&] {
      if (!showgen::write_music(out + "/fby.mp3")) throw std::runtime_error("cannot write fby.mp3");
    });
  });
  guarded([&] {
    for (int n = 1; n <= 8; ++n) {
      const std::string dir = out + "/" + showgen::scene_info(n).dir;
      showgen::write_scene(n, dir);
      for (const auto& job : showgen::pictures_for(showgen::scene_info(n).dir)) {
        if (!showgen::save_picture(job.make(), dir + "/" + job.file))
          throw std::runtime_error("cannot write " + dir + "/" + job.file);
      }
    }
  });
  music.join();
  return failed ? 1 : 0;
}
