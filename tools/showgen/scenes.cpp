#include <stdexcept>

#include "picture.h"
#include "scenes_internal.h"

namespace showgen {

// Frame counts: 30 frames per second of screen time. Scene 1 is drawn with the show position
// scaled by 0.725, so its animation spans 27.52 s although its window ends at 19.95 s.
const scene_summary& scene_info(int n) {
  static const scene_summary s[8] = {
      {"scena1", true, 825, 27.52, 15, 3, 2, 1},  {"scena2", false, 869, 28.97, 0, 0, 0, 0},
      {"scena3", true, 1162, 38.75, 15, 3, 2, 0}, {"scena4", false, 1148, 38.28, 0, 0, 0, 0},
      {"scena5", false, 466, 15.54, 0, 0, 0, 0},  {"scena6", true, 884, 29.48, 9, 3, 2, 1},
      {"scena7", true, 540, 18.00, 1, 1, 1, 0},   {"scena8", false, 1290, 43.00, 0, 0, 0, 0},
  };
  if (n < 1 || n > 8) throw std::out_of_range("scene number");
  return s[n - 1];
}

void save_script(const std::string& dir, const std::string& base, const std::string& ext,
                 const script_writer& s) {
  if (!write_text_file(dir + "/" + base + ext, s.text()))
    throw std::runtime_error("cannot write " + base + ext);
}

void write_scene(int n, const std::string& dir) {
  switch (n) {
    case 1:
      return scene1(dir);
    case 2:
      return scene2(dir);
    case 3:
      return scene3(dir);
    case 4:
      return scene4(dir);
    case 5:
      return scene5(dir);
    case 6:
      return scene6(dir);
    case 7:
      return scene7(dir);
    case 8:
      return scene8(dir);
  }
  throw std::out_of_range("scene number");
}

}  // namespace showgen
