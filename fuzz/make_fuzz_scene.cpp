// make_fuzz_scene DIR TESTDATA: writes the small scene the scene targets load around their fuzzed
// file, base name "in": both geometry files and all five scripts, with every kind of object,
// light, track and material option the readers know, but only a few dozen triangles, so that one
// input costs a fraction of a millisecond instead of the show scenes' many. Its pictures are
// tiny ones of the shared test data.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "scene_common.h"

using namespace showgen;

namespace {

// Used for rotation angles in radians, as in the tracks' kPi and the ball's kPi / 4.
constexpr float kPi = 3.14159265f;
constexpr vec3 kUp{0, 0, 1};
// The last animation frame of both geometry files; the particle script's end_time 60 matches it.
constexpr int kLast = 60;  // frames

// Throws, so any failed write reaches main's catch and exit code 1.
void save_text(const std::string& path, const script_writer& s) {
  if (!write_text_file(path, s.text())) throw std::runtime_error("cannot write " + path);
}

void write_z3d(const std::string& dir) {
  z3d_writer w;
  w.scene_info(0, kLast);
  // Both lists hold the same name-number pairs: table resolves names for z3d_mesh, material_table
  // writes them into the file, and a new material has to go into both.
  material_numbers table = {{"SKIN", 1}, {"GLASS", 2}, {"SAIL", 3}};
  w.material_table({{1, "SKIN"}, {2, "GLASS"}, {3, "SAIL"}});

  mesh_data box = make_box({40, 40, 60});
  box.set_material("SKIN");
  z3d_mesh(w, "box", "", "", box, {0, 0, 0}, {}, table);
  w.vec_track(Z3D_POS_TRACK, "box", {{0, {0, 0, 0}}, {kLast, {10, 0, 5}}}, false);
  w.rot_track("box", {{0, kUp, 0}, {kLast, kUp, kPi, {0.2f, 0, 0, 0.3f, 0.3f}}}, true);
  w.vec_track(Z3D_SCALE_TRACK, "box", {{0, {1, 1, 1}}, {kLast, {1.2f, 1.2f, 1}}}, false);
  mesh_data ball = make_sphere(12, 6, 4);
  z3d_mesh(w, "ball", "box", "GLASS", ball, {0, 0, 50}, {}, table);
  w.vec_track(Z3D_POS_TRACK, "ball", {{0, {0, 0, 50}}}, false);
  // Twisted objects draw their unlit triangles only: the twist goes on the unlit ball.
  w.twist("ball", 45, 0, 2, 60, 0, true, {0, 0, 0});
  w.modifier_float_track(Z3D_MODIFIER_ANGLE_TRACK, "ball", 0, {{0, 0}, {kLast, 90}}, false);
  w.modifier_float_track(Z3D_MODIFIER_BIAS_TRACK, "ball", 0, {{0, 0}, {kLast, 20}}, true);
  w.modifier_float_track(Z3D_MODIFIER_UPPER_TRACK, "ball", 0, {{0, 3000}}, false);
  w.modifier_float_track(Z3D_MODIFIER_LOWER_TRACK, "ball", 0, {{0, 0}}, false);
  w.modifier_vec_track("ball", 0, {{0, {0, 0, 0}}, {kLast, {0, 0, 10}}}, false);

  // lamp1 and lamp2 are the dummies that in.ZFD's blocks address; lamp2 hangs under box.
  w.dummy("lamp1", "", {-50, 0, 40}, {});
  w.vec_track(Z3D_POS_TRACK, "lamp1", {{0, {-50, 0, 40}}, {kLast, {-40, 10, 50}}}, false);
  w.dummy("lamp2", "box", {50, 0, 40}, {});

  // One bicubic patch over a 4 x 4 net: corners are points, the rest handles.
  std::vector<vec3> points, handles;
  std::vector<vec2> texverts;
  int index[16];
  // For a, b in 0..3, x runs -40, -13.3, 13.3, 40 and z 0 to 80 at y = 30; only the four net
  // corners (a and b each 0 or 3) become points, the other twelve handles, and index keeps each
  // one's place in its own array.
  for (int b = 0; b < 4; ++b) {
    for (int a = 0; a < 4; ++a) {
      const vec3 p{-40 + 80 * a / 3.0f, 30, 80 * b / 3.0f};
      if (a % 3 == 0 && b % 3 == 0) {
        index[b * 4 + a] = int(points.size());
        points.push_back(p);
        // One texture vertex per point, in point order: corner (0, 0) gets (0, 1) and corner (3,
        // 3) gets (1, 0).
        texverts.push_back({a / 3.0f, 1 - b / 3.0f});
      } else {
        index[b * 4 + a] = int(handles.size());
        handles.push_back(p);
      }
    }
  }
  // Returns an index into points or into handles, depending on where (a, b) lies in the net.
  auto at = [&](int a, int b) { return index[b * 4 + a]; };
  z3d_patch patch;
  // The corners go round the net as (0,0), (0,3), (3,3), (3,0); the edge handles follow that same
  // round, two per side.
  patch.corner = {at(0, 0), at(0, 3), at(3, 3), at(3, 0)};
  patch.edge = {at(0, 1), at(0, 2), at(1, 3), at(2, 3), at(3, 2), at(3, 1), at(2, 0), at(1, 0)};
  patch.interior = {at(1, 1), at(1, 2), at(2, 2), at(2, 1)};
  // Valid because texverts was filled in the same order as points.
  patch.texcorner = patch.corner;
  w.patch_object("sail", "", "SAIL", {0, 0, 0}, points, handles, texverts, {patch});
  // Point 0 is the (0, 0) corner, which moves 9 along y; handle 2 is net position (0, 1), after
  // the two handles of the first row, and it moves up by one.
  w.indexed_vec_track(Z3D_POINT_TRACK, "sail", 0,
                      {{0, points[0]}, {kLast, points[0] + vec3{0, 9, 0}}}, false);
  w.indexed_vec_track(Z3D_HANDLE_TRACK, "sail", 2, {{0, handles[2]}, {kLast, handles[2] + kUp}},
                      false);

  // The particles name the forces pull and gust defined next, and several of their numbers (16,
  // 20, -1.5, 0.3) recur in in.ZFP's spray block.
  w.particles("spray", "", 4, 4, -1.5f, 0.3f, 20, 0, 16, {0, 0, 70}, {"pull", "gust"});
  w.gravity("pull", "", 1.0f, 0, false, {0, 0, 100});
  w.rot_track("pull", {{0, {1, 0, 0}, kPi}}, false);
  w.wind("gust", "", 0.2f, 0.1f, true, 0.5f, 1.0f, 0.001f, {0, 0, 60});

  w.omni("sun", {1.0f, 0.9f, 0.8f}, {100, -150, 200});
  w.vec_track(Z3D_LIGHT_POS_TRACK, "sun", {{0, {100, -150, 200}}, {kLast, {-100, -150, 200}}},
              false);
  w.vec_track(Z3D_LIGHT_COLOUR_TRACK, "sun", {{0, {1, 1, 1}}, {kLast, {0.5f, 0.6f, 1}}}, true);

  w.camera("cam", 5, 2000, 1.0f, 0, {0, -250, 80}, {0, 0, 30});
  w.vec_track(Z3D_CAMERA_POS_TRACK, "cam", {{0, {0, -250, 80}}, {kLast, {60, -230, 100}}}, true);
  w.vec_track(Z3D_CAMERA_TARGET_TRACK, "cam", {{0, {0, 0, 30}}}, false);
  w.float_track(Z3D_FOV_TRACK, "cam", {{0, 60}, {kLast, 50}}, false);
  w.float_track(Z3D_ROLL_TRACK, "cam", {{0, 0}, {kLast, 5}}, false);
  // A track keyed by a material name rather than an object's.
  w.float_track(Z3D_MATERIAL_TRACK, "GLASS", {{0, 40}, {kLast, 200}}, false);
  w.end_of_file();
  if (!write_file(dir + "/in.Z3D", w.bytes())) throw std::runtime_error("cannot write in.Z3D");
}

// The same box, ball, cam and sun as the Z3D, as a node hierarchy: the ball hangs under the dummy
// spin, which hangs under box and carries the 50 offset, so the ball's own key is at the origin;
// the spot beam and its target node have no Z3D counterpart.
void write_3ds(const std::string& dir) {
  ds_builder b(kLast);
  mesh_data box = make_box({40, 40, 60});
  box.set_material("SKIN");
  b.mesh("box", box, {0, 0, 0});
  mesh_data ball = make_sphere(12, 6, 4);
  ball.set_material("GLASS");
  b.mesh("ball", ball, {0, 0, 50}, kPi / 4);
  // Parent -1 makes box a root node; later nodes pass the index returned here.
  int n = b.object_node("box", -1);
  ds_builder::pos_key(b.node(n)->data.object.pos_track, 0, {0, 0, 0});
  ds_builder::rot_key(b.node(n)->data.object.rot_track, 0, kUp, 0);
  ds_builder::rot_key(b.node(n)->data.object.rot_track, kLast, kUp, kPi, {0.2f, 0, 0, 0.3f, 0});
  ds_builder::scl_key(b.node(n)->data.object.scl_track, 0, {1, 1, 1});
  int spin = b.dummy_node("spin", n);
  ds_builder::pos_key(b.node(spin)->data.object.pos_track, 0, {0, 0, 50});
  int ball_node = b.object_node("ball", spin);
  ds_builder::pos_key(b.node(ball_node)->data.object.pos_track, 0, {0, 0, 0});

  b.camera("cam", {0, -250, 80}, {0, 0, 30}, 50);
  int c = b.camera_node("cam");
  ds_builder::pos_key(b.node(c)->data.camera.pos_track, 0, {0, -250, 80});
  ds_builder::pos_key(b.node(c)->data.camera.pos_track, kLast, {60, -230, 100});
  ds_builder::float_key(b.node(c)->data.camera.fov_track, 0, 50);
  ds_builder::float_key(b.node(c)->data.camera.roll_track, 0, 0);
  int t = b.target_node("cam");
  ds_builder::pos_key(b.node(t)->data.target.pos_track, 0, {0, 0, 30});

  b.omni("sun", {1.0f, 0.9f, 0.8f}, {100, -150, 200});
  int l = b.light_node("sun");
  ds_builder::pos_key(b.node(l)->data.light.pos_track, 0, {100, -150, 200});
  ds_builder::pos_key(b.node(l)->data.light.col_track, 0, {1.0f, 0.9f, 0.8f});
  b.spot("beam", {0.9f, 0.9f, 1.0f}, {0, -100, 200}, {0, 0, 30}, 25, 40);
  int s = b.spot_node("beam");
  ds_builder::pos_key(b.node(s)->data.light.pos_track, 0, {0, -100, 200});
  int st = b.spot_target_node("beam");
  ds_builder::pos_key(b.node(st)->data.spot.pos_track, 0, {0, 0, 30});
  if (!b.save(dir + "/in.3DS")) throw std::runtime_error("cannot write in.3DS");
}

// Every block names something from the geometry files: materials SKIN, GLASS and SAIL, the light
// sun, the dummies lamp1 and lamp2, the patch sail, the particles spray and the forces pull and
// gust.
void write_scripts(const std::string& dir) {
  script_writer m;
  m.line_comment("every option once");
  m.begin("material", "SKIN");
  m.set("texture", "skin.jpg");
  m.set("lightmixtype", "BLEND3DS");
  m.end();
  m.begin("material", "GLASS");
  m.block_comment("sorted, double-sided, see-through");
  m.set("envmap", "shine.pcx");
  m.set("trasparency", "70");
  m.set("zsorting", "ON");
  m.set("doubleface", "ON");
  m.set("lightmixtype", "NONE");
  m.end();
  m.begin("material", "SAIL");
  m.set("texture", "skin.jpg");
  m.set("envmap", "shine.pcx");
  m.set("mapsmixtype", "ALPHABLEND");
  m.set("alphamixfactor", "150");
  m.set("lightmixtype", "ADD");
  m.set("doubleface", "ON");
  m.end();
  save_text(dir + "/in.ZFM", m);

  script_writer l;
  l.begin("light", "sun");
  l.set("texture", "skin.jpg");
  l.set("scale_x", "40");
  l.set("scale_y", 40.0, 1, true);
  l.set("near_radius", "100");
  l.set("far_radius", "400");
  l.end();
  save_text(dir + "/in.ZFL", l);

  script_writer d;
  d.begin("dummy", "lamp1");
  d.set("texture", "shine.pcx");
  d.set("scale_x", "30");
  d.set("scale_y", "30");
  d.end();
  d.begin("dummy", "lamp2");
  d.set("texture", "shine.pcx");
  d.set("scale_x", 20.5, 1, true);
  d.set("scale_y", "20");
  d.end();
  save_text(dir + "/in.ZFD", d);

  script_writer o;
  o.begin("patch", "sail");
  o.set("u_steps", "4");
  o.set("v_steps", 3.0, 1, true);
  o.set("swap_normals", "ON");
  o.end();
  save_text(dir + "/in.ZFO", o);

  script_writer p;
  p.begin("particle", "spray");
  p.set("max_particles", "16");
  p.set("start_time", "0");
  p.set("end_time", "60");
  p.set("life", "20");
  p.set("speed", -1.5, 2, true);
  p.set("variation", "0.3");
  p.set("scale_x", "10");
  p.set("scale_y", "10");
  p.set("texture", "skin.jpg");
  p.end();
  p.begin("gravityWSM", "pull");
  p.set("strength", "1");
  p.set("decay", "0");
  p.end();
  p.begin("windWSM", "gust");
  p.set("strength", "0,2");
  p.set("decay", "0.1");
  p.set("turbolence", "0.5");
  p.set("frequency", "1");
  p.set("scale", "0.001");
  p.end();
  save_text(dir + "/in.ZFP", p);
}

}  // namespace

// Exit codes: 2 for wrong arguments, 1 when any write or copy fails.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_fuzz_scene DIR TESTDATA\n");
    return 2;
  }
  namespace fs = std::filesystem;
  const std::string dir = argv[1], testdata = argv[2];
  try {
    fs::create_directories(dir);
    write_z3d(dir);
    write_3ds(dir);
    write_scripts(dir);
    // The test data is read-only: its copies too, so they are replaced, not overwritten.
    fs::remove(dir + "/skin.jpg");
    fs::remove(dir + "/shine.pcx");
    // These two copies are the skin.jpg and shine.pcx that the scripts name as textures and
    // environment maps.
    fs::copy_file(testdata + "/jpeg-generated/baseline_420_q90_17x11.jpg", dir + "/skin.jpg");
    fs::copy_file(testdata + "/pcx-generated/rgb24_17x11.pcx", dir + "/shine.pcx");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_fuzz_scene: %s\n", e.what());
    return 1;
  }
  return 0;
}
