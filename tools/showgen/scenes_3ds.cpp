// The 3D Studio scenes: 1 (awakening), 3 (tunnel), 6 (orrery), 7 (logo backdrop).
#include <cmath>
#include <stdexcept>

#include "scene_common.h"
#include "scenes_internal.h"

namespace showgen {

namespace {

// Every angle in these scenes is in radians built from this constant.
constexpr float kPi = 3.14159265f;
// The scenes' vertical axis is z; turns "about the vertical" are turns about this axis.
constexpr vec3 kUp{0, 0, 1};

// Turning lib3ds's false into an exception keeps write_scene's promise to throw on failure.
void save(ds_builder& b, const std::string& dir, const std::string& base) {
  if (!b.save(dir + "/" + base + ".3DS")) throw std::runtime_error("cannot write " + base + ".3DS");
}

// Turns every face around: the tunnel is seen from inside.
mesh_data flipped(mesh_data m) {
  // Swapping the second and third index reverses each face's winding, so the faces point toward
  // the inside.
  for (auto& f : m.faces) std::swap(f[1], f[2]);
  return m;
}

// Node of a mesh that does not move: one position key (and its turn, if any).
void static_node(ds_builder& b, const std::string& name, vec3 position, float turn_z = 0) {
  int n = b.object_node(name, -1);
  // A single key at frame 0 holds the position for the whole animation.
  ds_builder::pos_key(b.node(n)->data.object.pos_track, 0, position);
  // The node repeats the turn already given to b.mesh, so both the mesh matrix and the keyframer
  // carry it.
  if (turn_z != 0) ds_builder::rot_key(b.node(n)->data.object.rot_track, 0, kUp, turn_z);
}

}  // namespace

// Cameras and lights have lower-case names: lib3ds writes sibling nodes sorted by name, and so
// all object nodes come before them in the file.

// Scene 1: a chrome core in a glass shell, circled by three plasma rings on a marble floor
// between metal pillars. Three cameras cut at the first two white flashes.
void scene1(const std::string& dir) {
  // 825 for scene 1, taken from scene_info.
  const int last = scene_info(1).last_frame;
  // frame_at rounds seconds times 30, so cut1 = 177 and cut2 = 387.
  const int cut1 = frame_at(5.9), cut2 = frame_at(12.9);
  ds_builder b(last);

  mesh_data floor = make_plane(1600, 1600, 16, 16, {8, 8});
  floor.set_material("FLOOR");
  b.mesh("FLOOR", floor, {0, 0, 0});

  mesh_data pedestal = make_box({150, 150, 30});
  pedestal.set_material("PILLAR");
  // The same π/4 turn appears again in the pedestal's node at 499.
  b.mesh("PEDESTAL", pedestal, {0, 0, 15}, kPi / 4);  // a turned mesh matrix

  for (int i = 0; i < 8; ++i) {
    mesh_data p = make_cylinder(14, 240, 16, true);
    p.set_material("PILLAR");
    // Eight pillars 45° apart, offset by 22.5°. Pillar 1 sits at about (388, 161, 0), and each
    // pillar is turned by its own angle.
    float a = i * kPi / 4 + kPi / 8;
    b.mesh("PILLAR" + std::to_string(i + 1), p, {420 * std::cos(a), 420 * std::sin(a), 0}, a);
  }

  mesh_data core = make_sphere(38, 24, 16);
  core.set_material("CHROME");
  b.mesh("CORE", core, {0, 0, 100});
  mesh_data shell = make_sphere(56, 20, 12);
  shell.set_material("GLASS");
  b.mesh("SHELL", shell, {0, 0, 100});
  // All three ring radii are larger than the shell's 56, so the rings circle outside the glass.
  const float radii[3] = {82, 100, 118};
  for (int i = 0; i < 3; ++i) {
    mesh_data r = make_torus(radii[i], 3.5f, 48, 8);
    r.set_material("RING");
    b.mesh("RING" + std::to_string(i + 1), r, {0, 0, 100});
  }

  // Static meshes get nodes too (other readers build their scene graph from the nodes);
  // the turned ones carry their turn in a rotation key.
  static_node(b, "FLOOR", {0, 0, 0});
  // Positions and turns here must match the b.mesh calls above, or the node would move the mesh
  // away from where it was built.
  static_node(b, "PEDESTAL", {0, 0, 15}, kPi / 4);
  for (int i = 0; i < 8; ++i) {
    float a = i * kPi / 4 + kPi / 8;
    // The angle is recomputed with the same formula as the mesh loop, so each node matches its
    // pillar.
    static_node(b, "PILLAR" + std::to_string(i + 1), {420 * std::cos(a), 420 * std::sin(a), 0}, a);
  }

  // Keyframer: a dummy spins the rings (three whole turns and a bit); each ring tumbles on
  // its own axis inside it.
  int spin = b.dummy_node("spin", -1);
  // The dummy sits at the core's height, and the rings below it are keyed at {0, 0, 0}, so they
  // stay centred on the core through their parent.
  ds_builder::pos_key(b.node(spin)->data.object.pos_track, 0, {0, 0, 100});
  ds_builder::rot_key(b.node(spin)->data.object.rot_track, 0, kUp, 0);
  // 6π + 0.5 ≈ 19.35 radians over frames 0 .. 825.
  ds_builder::rot_key(b.node(spin)->data.object.rot_track, last, kUp, 3 * 2 * kPi + 0.5f);
  // Ring 3 tumbles about the diagonal (1, 1, 0) in the horizontal plane.
  const vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  for (int i = 0; i < 3; ++i) {
    // Parent spin is the dummy's number, so the rings are added after it, as the parents-first
    // rule requires.
    int n = b.object_node("RING" + std::to_string(i + 1), spin);
    ds_builder::pos_key(b.node(n)->data.object.pos_track, 0, {0, 0, 0});
    auto& rt = b.node(n)->data.object.rot_track;
    ds_builder::rot_key(rt, 0, axes[i], 0.3f * (i + 1));
    // The middle key falls at frame 825 / 2 = 412 after integer division.
    ds_builder::rot_key(rt, last / 2, axes[i], (i + 1) * 2 * kPi + 1.2f, {0.2f, 0, 0, 0.3f, 0.3f});
    ds_builder::rot_key(rt, last, axes[i], 2 * kPi + 0.8f);
  }
  // The core breathes (uniform scale keys) and turns slowly.
  int c = b.object_node("CORE", -1);
  ds_builder::pos_key(b.node(c)->data.object.pos_track, 0, {0, 0, 100});
  auto& sc = b.node(c)->data.object.scl_track;
  // Nine keys at k * 825 / 8: frames 0, 103, 206, 309, 412, 515, 618, 721 and 825. Odd keys scale
  // to 1.18, so the scale starts and ends at 1.0.
  for (int k = 0; k <= 8; ++k) {
    float s = (k % 2) ? 1.18f : 1.0f;
    ds_builder::scl_key(sc, k * last / 8, {s, s, s}, {0, 0.4f, 0, 0, 0});
  }
  ds_builder::rot_key(b.node(c)->data.object.rot_track, 0, kUp, 0);
  // The last key turns about a tilted axis, (0.3, 0, 1), so the core wobbles as it turns.
  ds_builder::rot_key(b.node(c)->data.object.rot_track, last, {0.3f, 0, 1}, 2 * kPi);
  int sh = b.object_node("SHELL", -1);
  ds_builder::pos_key(b.node(sh)->data.object.pos_track, 0, {0, 0, 100});
  ds_builder::rot_key(b.node(sh)->data.object.rot_track, 0, kUp, 0);
  // The shell turns half a turn opposite to the rings' spin.
  ds_builder::rot_key(b.node(sh)->data.object.rot_track, last, kUp, -kPi);

  // Cameras: a slow approach, an orbit with a bank, a rise to a top view and back down.
  b.camera("cam_approach", {0, -1100, 130}, {0, 0, 100}, 48);
  b.camera("cam_orbit", {350, 0, 200}, {0, 0, 100}, 55);
  b.camera("cam_rise", {0, -300, 60}, {0, 0, 100}, 60);
  int ca = b.camera_node("cam_approach");
  auto& cap = b.node(ca)->data.camera.pos_track;
  // The approach camera is keyed only from frame 0 to cut1 (177); its field of view also moves,
  // from 40 to 52.
  ds_builder::pos_key(cap, 0, {0, -1100, 130}, {0, 0, 0, 0, 0.6f});
  ds_builder::pos_key(cap, cut1, {140, -520, 170}, {0, 0, 0, 0.5f, 0});
  ds_builder::float_key(b.node(ca)->data.camera.fov_track, 0, 40);
  ds_builder::float_key(b.node(ca)->data.camera.fov_track, cut1, 52);
  int ta = b.target_node("cam_approach");
  ds_builder::pos_key(b.node(ta)->data.target.pos_track, 0, {0, 0, 140});
  ds_builder::pos_key(b.node(ta)->data.target.pos_track, cut1, {0, 0, 100});

  int co = b.camera_node("cam_orbit");
  auto& cop = b.node(co)->data.camera.pos_track;
  // Seven keys at cut1 + 35k give frames 177, 212 ... 387. The angle runs from -0.6 to 2.1 radians
  // at radius 330 while the height climbs from 120 to 270.
  for (int k = 0; k <= 6; ++k) {
    float a = -0.6f + k * 0.45f;
    ds_builder::pos_key(cop, cut1 + (cut2 - cut1) * k / 6,
                        {330 * std::cos(a), 330 * std::sin(a), 120 + 25.0f * k},
                        {0, 0.1f * (k % 2), 0, 0, 0});
  }
  auto& roll = b.node(co)->data.camera.roll_track;
  // Roll keys fall at 177, 282 and 387, the middle one being (177 + 387) / 2.
  ds_builder::float_key(roll, cut1, -6);
  ds_builder::float_key(roll, (cut1 + cut2) / 2, 8, {0, 0, 0.3f, 0, 0});
  ds_builder::float_key(roll, cut2, 0);
  int to = b.target_node("cam_orbit");
  // The orbit camera's target stays on the core for the whole scene.
  ds_builder::pos_key(b.node(to)->data.target.pos_track, 0, {0, 0, 100});

  int cr = b.camera_node("cam_rise");
  auto& crp = b.node(cr)->data.camera.pos_track;
  // Rise keys fall at 387, 537, 687 and 825, the last one at the scene's final frame.
  ds_builder::pos_key(crp, cut2, {0, -300, 60});
  ds_builder::pos_key(crp, cut2 + 150, {-80, -160, 380}, {0.3f, 0, -0.3f, 0, 0});
  ds_builder::pos_key(crp, cut2 + 300, {60, -40, 520}, {0, -0.2f, 0, 0, 0});
  ds_builder::pos_key(crp, last, {380, -650, 260}, {0, 0, 0, 0.8f, 0});
  ds_builder::float_key(b.node(cr)->data.camera.fov_track, cut2, 60);
  ds_builder::float_key(b.node(cr)->data.camera.fov_track, last, 45);
  int tr = b.target_node("cam_rise");
  ds_builder::pos_key(b.node(tr)->data.target.pos_track, 0, {0, 0, 100});

  // Lights: a warm key light and a cool fill whose colours change, and a spot from above.
  b.omni("sun", {1.0f, 0.85f, 0.6f}, {260, -300, 420});
  b.omni("fill", {0.3f, 0.45f, 0.9f}, {-380, 260, 160});
  b.spot("topspot", {0.9f, 0.9f, 1.0f}, {0, -200, 700}, {0, 0, 100}, 25, 40);
  int ls = b.light_node("sun");
  ds_builder::pos_key(b.node(ls)->data.light.pos_track, 0, {260, -300, 420});
  auto& sc1 = b.node(ls)->data.light.col_track;
  // Colour tracks are three-float tracks, so colours are passed to pos_key as vec3 values. The sun
  // starts a dim red, (0.3, 0.15, 0.1), and brightens by cut1.
  ds_builder::pos_key(sc1, 0, {0.3f, 0.15f, 0.1f});
  ds_builder::pos_key(sc1, cut1, {1.0f, 0.8f, 0.55f});
  ds_builder::pos_key(sc1, cut2, {1.0f, 0.55f, 0.7f});
  ds_builder::pos_key(sc1, last, {1.0f, 0.95f, 0.85f});
  int lf = b.light_node("fill");
  auto& fp = b.node(lf)->data.light.pos_track;
  ds_builder::pos_key(fp, 0, {-380, 260, 160});
  ds_builder::pos_key(fp, last / 2, {-200, -380, 220});
  ds_builder::pos_key(fp, last, {380, 260, 160});
  auto& fc = b.node(lf)->data.light.col_track;
  // Eleven keys at k * 825 / 10 (0, 82, 165 ... 825) alternate the fill between two blue tones.
  for (int k = 0; k <= 10; ++k)
    ds_builder::pos_key(fc, k * last / 10,
                        (k % 2) ? vec3{0.2f, 0.7f, 0.9f} : vec3{0.35f, 0.3f, 0.9f});
  // The spotlight and its target are paired through the same name, "topspot".
  int sp = b.spot_node("topspot");
  ds_builder::pos_key(b.node(sp)->data.light.pos_track, 0, {0, -200, 700});
  ds_builder::pos_key(b.node(sp)->data.light.col_track, 0, {0.9f, 0.9f, 1.0f});
  int st = b.spot_target_node("topspot");
  ds_builder::pos_key(b.node(st)->data.spot.pos_track, 0, {0, 0, 100});
  // The geometry is written before the scripts; if it fails, the throw means no scripts are
  // written.
  save(b, dir, "scena1");

  // Each material block's name must equal a face material set with set_material above, such as
  // "FLOOR" or "RING".
  script_writer m;
  m.line_comment("scena1 materials: marble floor, metal pillars, chrome core, glass, rings");
  m.block_comment("lit materials mix the light with the texture as 3D Studio did (BLEND3DS)");
  m.begin("material", "FLOOR");
  m.set("texture", "marble.jpg");
  m.set("lightmixtype", "BLEND50");
  m.end();
  m.begin("material", "PILLAR");
  m.set("texture", "metal.jpg");
  m.set("lightmixtype", "blend3ds");  // option words are read in any case
  m.end();
  m.begin("material", "CHROME");
  m.set("texture", "metal.jpg");
  m.set("envmap", "chrome.jpg");
  m.set("mapsmixtype", "ALPHABLEND");
  m.set("alphamixfactor", "150");
  m.set("lightmixtype", "BLEND3DS");
  m.end();
  m.begin("material", "GLASS");
  m.line_comment("a faint shell, sorted back to front");
  m.set("envmap", "chrome.jpg");
  m.set("trasparency", "70");
  m.set("zsorting", "ON");
  m.set("doubleface", "ON");
  m.set("lightmixtype", "NONE");
  m.end();
  m.begin("material", "RING");
  m.set("texture", "plasma.pcx");
  m.set("lightmixtype", "ADD");
  m.set("doubleface", "ON");
  m.set("zsorting", "OFF");
  m.end();
  save_script(dir, "scena1", ".ZFM", m);

  // Flare blocks are matched to lights by the names given to b.omni.
  script_writer l;
  l.line_comment("flares of the omni lights");
  l.begin("light", "sun");
  l.set("texture", "flare.jpg");
  l.set("scale_x", 220.0, 1);
  l.set("scale_y", 220.0, 1);
  l.set("near_radius", 900.0, 1);
  l.set("far_radius", 2500.0, 1);
  l.end();
  l.begin("light", "fill");
  l.set("texture", "flareb.jpg");
  l.set("scale_x", 140.5, 1, true);
  l.set("scale_y", 140.5, 1, true);
  l.set("near_radius", 600.0, 0);
  l.set("far_radius", 1800.0, 0);
  l.end();
  l.block_comment("the spotlight cannot carry a flare: this block is ignored");
  l.begin("light", "topspot");
  l.set("texture", "flare.jpg");
  l.end();
  save_script(dir, "scena1", ".ZFL", l);
}

// Scene 3: a flight through an old-school tunnel whose texture the wave effect distorts, past
// tumbling cubes and chrome rings. Cuts fall under the explosions.
void scene3(const std::string& dir) {
  // 1162 for scene 3.
  const int last = scene_info(3).last_frame;
  // cut1 = frame_at(12.79) = 384 and cut2 = frame_at(22.47) = 674.
  const int cut1 = frame_at(12.79), cut2 = frame_at(22.47);
  // With the offset of -200, the tube runs along y from -200 to 3400.
  const float length = 3600;
  ds_builder b(last);

  mesh_data tunnel =
      flipped(grid_surface(40, 36,
                           [&](float u, float v) {
                             // a = 2πu carries the grid once around a circle of radius 160 in the
                             // x-z plane, while v moves it along y.
                             float a = u * 2 * kPi;
                             return vec3{160 * std::cos(a), -200 + v * length, 160 * std::sin(a)};
                           },
                           {4, 18}));
  tunnel.set_material("OLDSCOOL");
  b.mesh("TUNNEL", tunnel, {0, 0, 0});
  // Hoops sit every 420 units from y = 200 to y = 3140, with radius 150 just inside the tunnel's
  // 160.
  for (int i = 0; i < 8; ++i) {
    mesh_data r = make_torus(150, 7, 40, 8);
    r.rotate_x(kPi / 2);
    r.set_material("BARS");
    b.mesh("HOOP" + std::to_string(i + 1), r, {0, 200.0f + i * 420, 0});
  }
  const int cubes = 6;
  // The cube meshes are built at the origin, so their place comes only from their nodes' keys.
  for (int i = 0; i < cubes; ++i) {
    mesh_data cube = make_box({46, 46, 46});
    cube.set_material("CUBE");
    b.mesh("CUBE" + std::to_string(i + 1), cube, {0, 0, 0});
  }
  static_node(b, "TUNNEL", {0, 0, 0});
  for (int i = 0; i < 8; ++i)
    static_node(b, "HOOP" + std::to_string(i + 1), {0, 200.0f + i * 420, 0});
  // The cubes ride on a dummy "train" that drifts down the tunnel; each tumbles with extra turns.
  int train = b.dummy_node("train", -1);
  // The train moves from y = 300 to y = 1900 over the whole scene.
  ds_builder::pos_key(b.node(train)->data.object.pos_track, 0, {0, 300, 0});
  ds_builder::pos_key(b.node(train)->data.object.pos_track, last, {0, 1900, 0},
                      {0, 0, 0, 0.2f, 0.2f});
  for (int i = 0; i < cubes; ++i) {
    int n = b.object_node("CUBE" + std::to_string(i + 1), train);
    // Cubes start 60° apart on a circle of radius 85, staggered 180 units along y. Over the scene
    // each moves half a turn round the circle and 200 units further along.
    float a = i * 2 * kPi / cubes;
    auto& p = b.node(n)->data.object.pos_track;
    ds_builder::pos_key(p, 0, {85 * std::cos(a), i * 180.0f, 85 * std::sin(a)});
    ds_builder::pos_key(p, last,
                        {85 * std::cos(a + kPi), i * 180.0f + 200, 85 * std::sin(a + kPi)});
    auto& r = b.node(n)->data.object.rot_track;
    // The axis (1, i % 3, 1) gives three different axes, shared by cubes i and i + 3.
    ds_builder::rot_key(r, 0, {1, float(i % 3), 1}, 0.4f * i);
    // Each cube makes 2 to 4 whole turns plus 0.7 radians.
    ds_builder::rot_key(r, last, {1, float(i % 3), 1}, (2 + i % 3) * 2 * kPi + 0.7f);
  }

  // Camera 1 flies forward rolling; camera 2 looks back at the cubes; camera 3 races along.
  b.camera("fly", {0, -150, 0}, {0, 400, 0}, 75);
  b.camera("back", {0, 1500, 60}, {0, 600, 0}, 60);
  b.camera("race", {0, 200, -40}, {0, 900, 0}, 80);
  int f = b.camera_node("fly");
  ds_builder::pos_key(b.node(f)->data.camera.pos_track, 0, {0, -150, 0});
  ds_builder::pos_key(b.node(f)->data.camera.pos_track, cut1, {20, 650, -30});
  ds_builder::float_key(b.node(f)->data.camera.roll_track, 0, 0);
  // Roll grows from 0 to 200 between frames 0 and 384.
  ds_builder::float_key(b.node(f)->data.camera.roll_track, cut1, 200, {0, 0, 0, 0.3f, 0.3f});
  int ft = b.target_node("fly");
  ds_builder::pos_key(b.node(ft)->data.target.pos_track, 0, {0, 400, 0});
  ds_builder::pos_key(b.node(ft)->data.target.pos_track, cut1, {0, 1300, 20});
  int bk = b.camera_node("back");
  // The back camera is keyed only from cut1 to cut2, 384 to 674.
  ds_builder::pos_key(b.node(bk)->data.camera.pos_track, cut1, {0, 1500, 60});
  ds_builder::pos_key(b.node(bk)->data.camera.pos_track, cut2, {-40, 1200, -50});
  ds_builder::float_key(b.node(bk)->data.camera.fov_track, cut1, 70);
  ds_builder::float_key(b.node(bk)->data.camera.fov_track, cut2, 40, {0, 0, 0, 0.5f, 0});
  int bt = b.target_node("back");
  ds_builder::pos_key(b.node(bt)->data.target.pos_track, cut1, {0, 600, 0});
  ds_builder::pos_key(b.node(bt)->data.target.pos_track, cut2, {0, 900, 0});
  int rc = b.camera_node("race");
  auto& rp = b.node(rc)->data.camera.pos_track;
  ds_builder::pos_key(rp, cut2, {0, 200, -40});
  // The middle key falls at (674 + 1162) / 2 = 918.
  ds_builder::pos_key(rp, (cut2 + last) / 2, {60, 1500, 40}, {0, 0.3f, 0, 0, 0});
  ds_builder::pos_key(rp, last, {-30, 2900, 0});
  ds_builder::float_key(b.node(rc)->data.camera.roll_track, cut2, 0);
  ds_builder::float_key(b.node(rc)->data.camera.roll_track, last, -540);
  ds_builder::float_key(b.node(rc)->data.camera.fov_track, cut2, 85);
  ds_builder::float_key(b.node(rc)->data.camera.fov_track, last, 65);
  int rt = b.target_node("race");
  ds_builder::pos_key(b.node(rt)->data.target.pos_track, cut2, {0, 900, 0});
  ds_builder::pos_key(b.node(rt)->data.target.pos_track, last, {0, 3500, 0});

  b.omni("lamp", {1, 1, 1}, {0, 300, 0});
  b.omni("far", {0.6f, 0.3f, 1.0f}, {0, 3300, 0});
  int far = b.light_node("far");
  ds_builder::pos_key(b.node(far)->data.light.pos_track, 0, {0, 3300, 0});
  int lamp = b.light_node("lamp");
  // The lamp travels from y = 300 to y = 3000, while "far" stays put at the tunnel's end.
  ds_builder::pos_key(b.node(lamp)->data.light.pos_track, 0, {0, 300, 0});
  ds_builder::pos_key(b.node(lamp)->data.light.pos_track, last, {0, 3000, 0});
  auto& lc = b.node(lamp)->data.light.col_track;
  // Thirteen keys every 1162 / 12 ≈ 97 frames. The hue angle h = kπ/3 repeats every 6 keys, so the
  // colour cycles twice, each channel in 0.2 .. 1.0, about 2.1 radians apart.
  for (int k = 0; k <= 12; ++k) {
    float h = k * 2 * kPi / 6;
    ds_builder::pos_key(lc, k * last / 12,
                        {0.6f + 0.4f * std::cos(h), 0.6f + 0.4f * std::cos(h + 2.1f),
                         0.6f + 0.4f * std::cos(h + 4.2f)});
  }
  save(b, dir, "scena3");

  script_writer m;
  m.line_comment("scena3: the tunnel texture is rewritten every frame by the wave effect");
  m.begin("material", "OLDSCOOL");
  m.set("texture", "oldscool.jpg");
  m.set("lightmixtype", "NONE");
  m.set("doubleface", "OFF");
  m.end();
  m.begin("material", "BARS");
  m.set("texture", "bars.pcx");
  m.set("envmap", "chrome.jpg");
  m.set("mapsmixtype", "ADD");
  m.end();
  m.begin("material", "CUBE");
  m.block_comment("environment minus texture gives the cubes a dark metallic print");
  m.set("texture", "oldscool.jpg");
  m.set("envmap", "chrome.jpg");
  m.set("mapsmixtype", "ENVSUBTEX");
  m.set("lightmixtype", "BLEND50");
  m.end();
  save_script(dir, "scena3", ".ZFM", m);

  script_writer l;
  l.begin("light", "lamp");
  l.set("texture", "flareb.jpg");
  l.set("scale_x", 180.0, 0);
  l.set("scale_y", 120.0, 0);
  l.set("near_radius", 300.0, 0);
  l.set("far_radius", 1200.0, 0);
  l.end();
  save_script(dir, "scena3", ".ZFL", l);
}

// Scene 6: an orrery. Dummies carry the arms; planets spin on their own axes; a moon circles
// the first planet; a spotlight shines on the brass base.
void scene6(const std::string& dir) {
  // 884 for scene 6.
  const int last = scene_info(6).last_frame;
  // cut1 = 300 and cut2 = 600.
  const int cut1 = frame_at(10.0), cut2 = frame_at(20.0);
  ds_builder b(last);
  // Every orbit dummy, sun and camera target uses this point.
  const vec3 centre{0, 0, 120};

  mesh_data base = make_cylinder(260, 14, 48, true);
  base.set_material("BRASS");
  b.mesh("BASE", base, {0, 0, 0});
  mesh_data track = make_torus(270, 6, 64, 8);
  track.set_material("BRASS");
  b.mesh("TRACK", track, {0, 0, 14});
  mesh_data post = make_cylinder(10, 60, 12, false);
  post.set_material("BRASS");
  b.mesh("POST", post, {0, 0, 14});
  mesh_data sun = make_sphere(55, 28, 18);
  sun.set_material("SUN");
  b.mesh("SUN", sun, centre);
  mesh_data p1 = make_sphere(26, 20, 12);
  p1.set_material("PLANET");
  b.mesh("PLANET1", p1, centre + vec3{190, 0, 0});
  mesh_data moon = make_sphere(9, 12, 8);
  moon.set_material("BRASS");
  b.mesh("MOON", moon, centre + vec3{235, 0, 0});
  mesh_data arm1 = make_box({190, 6, 6});
  arm1.set_material("BRASS");
  // The arm mesh's origin lies 95 out from centre, halfway to the planet at 190.
  b.mesh("ARM1", arm1, centre + vec3{95, 0, 0});
  mesh_data p2 = make_sphere(34, 20, 12);
  p2.set_material("PLANET2");
  b.mesh("PLANET2", p2, centre + vec3{0, 150, 0});
  mesh_data rings = make_torus(58, 9, 40, 4);
  // Flattening z to 0.12 turns the torus into a thin disc of rings.
  rings.scale({1, 1, 0.12f});
  rings.set_material("RINGS");
  b.mesh("RINGS", rings, centre + vec3{0, 150, 0});

  static_node(b, "BASE", {0, 0, 0});
  static_node(b, "TRACK", {0, 0, 14});
  static_node(b, "POST", {0, 0, 14});
  static_node(b, "SUN", centre);
  // Orbit A: dummy at the sun, arm pivoting at its inner end, planet with a moon orbit.
  int oa = b.dummy_node("orbitA", -1);
  ds_builder::pos_key(b.node(oa)->data.object.pos_track, 0, centre);
  ds_builder::rot_key(b.node(oa)->data.object.rot_track, 0, kUp, 0);
  // 2π·2 + π is two and a half turns over 884 frames.
  ds_builder::rot_key(b.node(oa)->data.object.rot_track, last, kUp, 2 * 2 * kPi + kPi);
  // The pivot of -95 along x in the mesh's frame sits at the centre, where orbitA is placed.
  int arm = b.object_node("ARM1", oa, {-95, 0, 0});
  ds_builder::pos_key(b.node(arm)->data.object.pos_track, 0, {0, 0, 0});
  int pl = b.object_node("PLANET1", oa);
  // 190 along x from the dummy matches the mesh origin, centre + (190, 0, 0).
  ds_builder::pos_key(b.node(pl)->data.object.pos_track, 0, {190, 0, 0});
  ds_builder::rot_key(b.node(pl)->data.object.rot_track, 0, {0.2f, 0, 1}, 0);
  ds_builder::rot_key(b.node(pl)->data.object.rot_track, last, {0.2f, 0, 1}, 6 * 2 * kPi);
  // As a child of PLANET1, the moon's orbit rides on the planet's own spin as well as on orbitA.
  int om = b.dummy_node("orbitM", pl);
  ds_builder::pos_key(b.node(om)->data.object.pos_track, 0, {0, 0, 0});
  ds_builder::rot_key(b.node(om)->data.object.rot_track, 0, {0, 0.3f, 1}, 0);
  ds_builder::rot_key(b.node(om)->data.object.rot_track, last, {0, 0.3f, 1}, 9 * 2 * kPi + 1);
  int mn = b.object_node("MOON", om);
  // 45 out from the planet gives 235 from centre, where the moon mesh was built.
  ds_builder::pos_key(b.node(mn)->data.object.pos_track, 0, {45, 0, 0});
  // Orbit B: slower, tilted; the ringed planet pulses in size.
  int ob = b.dummy_node("orbitB", -1);
  ds_builder::pos_key(b.node(ob)->data.object.pos_track, 0, centre);
  auto& obr = b.node(ob)->data.object.rot_track;
  // The first key tilts the orbit 0.25 radians about x. The next three each add 2π/3 about the
  // vertical, at frames 294, 589 and 884.
  ds_builder::rot_key(obr, 0, {1, 0, 0}, 0.25f);
  ds_builder::rot_key(obr, last / 3, kUp, 2 * kPi / 3, {0, 0, 0, 0.4f, 0});
  ds_builder::rot_key(obr, 2 * last / 3, kUp, 2 * kPi / 3, {0, 0.5f, 0, 0, 0});
  ds_builder::rot_key(obr, last, kUp, 2 * kPi / 3, {0, 0, 0, 0, 0.4f});
  int p2n = b.object_node("PLANET2", ob);
  ds_builder::pos_key(b.node(p2n)->data.object.pos_track, 0, {0, 150, 0});
  // The scale grows from 1 to 1.25 at frame 442, then returns to 1.
  auto& s2 = b.node(p2n)->data.object.scl_track;
  ds_builder::scl_key(s2, 0, {1, 1, 1});
  ds_builder::scl_key(s2, last / 2, {1.25f, 1.25f, 1.25f}, {0.5f, 0, 0, 0, 0});
  ds_builder::scl_key(s2, last, {1, 1, 1});
  int rn = b.object_node("RINGS", p2n);
  ds_builder::pos_key(b.node(rn)->data.object.pos_track, 0, {0, 0, 0});
  // The rings lean 0.35 radians about x and, as PLANET2's child, follow its position and its
  // pulsing scale.
  ds_builder::rot_key(b.node(rn)->data.object.rot_track, 0, {1, 0, 0}, 0.35f);

  // All three cameras, and their target keys below, aim at the orrery's centre.
  b.camera("wide", {0, -700, 380}, centre, 50);
  b.camera("low", {380, -260, 60}, centre, 60);
  b.camera("top", {0, -120, 700}, centre, 55);
  int w = b.camera_node("wide");
  ds_builder::pos_key(b.node(w)->data.camera.pos_track, 0, {0, -700, 380});
  // The wide camera is keyed over 0 .. 300, low over 300 .. 600, and top over 600 .. 884.
  ds_builder::pos_key(b.node(w)->data.camera.pos_track, cut1, {-260, -560, 300},
                      {0, 0, 0, 0.5f, 0.5f});
  int wt = b.target_node("wide");
  ds_builder::pos_key(b.node(wt)->data.target.pos_track, 0, centre);
  int lo = b.camera_node("low");
  ds_builder::pos_key(b.node(lo)->data.camera.pos_track, cut1, {380, -260, 60});
  ds_builder::pos_key(b.node(lo)->data.camera.pos_track, cut2, {300, 280, 90});
  ds_builder::float_key(b.node(lo)->data.camera.roll_track, cut1, 10);
  ds_builder::float_key(b.node(lo)->data.camera.roll_track, cut2, -10);
  int lt = b.target_node("low");
  ds_builder::pos_key(b.node(lt)->data.target.pos_track, 0, centre);
  int tp = b.camera_node("top");
  ds_builder::pos_key(b.node(tp)->data.camera.pos_track, cut2, {0, -120, 700});
  ds_builder::pos_key(b.node(tp)->data.camera.pos_track, last, {-450, -450, 260});
  ds_builder::float_key(b.node(tp)->data.camera.fov_track, cut2, 70);
  ds_builder::float_key(b.node(tp)->data.camera.fov_track, last, 50);
  int tt = b.target_node("top");
  ds_builder::pos_key(b.node(tt)->data.target.pos_track, 0, centre);

  b.omni("sunlight", {1.0f, 0.85f, 0.5f}, centre);
  b.omni("sky", {0.25f, 0.35f, 0.7f}, {-400, 300, 500});
  b.spot("beam", {1.0f, 0.9f, 0.7f}, {250, -250, 600}, {0, 0, 0}, 20, 35);
  int sl = b.light_node("sunlight");
  auto& slc = b.node(sl)->data.light.col_track;
  // Seventeen keys every 884 / 16 ≈ 55 frames flicker the sunlight between two warm tones.
  for (int k = 0; k <= 16; ++k)
    ds_builder::pos_key(slc, k * last / 16,
                        (k % 2) ? vec3{1.0f, 0.8f, 0.45f} : vec3{1.0f, 0.65f, 0.3f});
  int sky = b.light_node("sky");
  ds_builder::pos_key(b.node(sky)->data.light.pos_track, 0, {-400, 300, 500});
  int bm = b.spot_node("beam");
  ds_builder::pos_key(b.node(bm)->data.light.pos_track, 0, {250, -250, 600});
  // The beam slides from x = 250 to x = -250 while its target stays on the base at the origin.
  ds_builder::pos_key(b.node(bm)->data.light.pos_track, last, {-250, -250, 600});
  int bmt = b.spot_target_node("beam");
  ds_builder::pos_key(b.node(bmt)->data.spot.pos_track, 0, {0, 0, 0});
  save(b, dir, "scena6");

  script_writer m;
  m.line_comment("scena6: the orrery");
  m.begin("material", "BRASS");
  m.set("texture", "metal.jpg");
  m.set("envmap", "chrome.jpg");
  m.set("mapsmixtype", "BLEND50");
  m.end();
  m.begin("material", "SUN");
  m.set("texture", "sun.jpg");
  m.set("lightmixtype", "NONE");
  m.end();
  m.begin("material", "PLANET");
  m.set("texture", "planet.jpg");
  m.end();
  m.begin("material", "PLANET2");
  m.block_comment("darkened by the light instead of lit by it");
  m.set("texture", "planet.jpg");
  m.set("lightmixtype", "SUB");
  m.end();
  m.begin("material", "RINGS");
  m.set("texture", "plasma.pcx");
  m.set("trasparency", "ADD");
  m.set("doubleface", "ON");
  m.end();
  save_script(dir, "scena6", ".ZFM", m);

  script_writer l;
  l.begin("light", "sunlight");
  l.set("texture", "flare.jpg");
  l.set("scale_x", 400.0, 0);
  l.set("scale_y", 400.0, 0);
  l.end();
  save_script(dir, "scena6", ".ZFL", l);
}

// Scene 7: a dark chrome knot turning slowly behind the logo.
void scene7(const std::string& dir) {
  // 540 for scene 7.
  const int last = scene_info(7).last_frame;
  ds_builder b(last);
  mesh_data knot = make_tube(
      [](float t) {
        // As t goes from 0 to 1, the curve goes twice around the vertical axis. Its distance (60 ±
        // 25) and height (±25) go through three waves.
        float a = t * 2 * kPi;
        return vec3{(60 + 25 * std::cos(3 * a)) * std::cos(2 * a),
                    (60 + 25 * std::cos(3 * a)) * std::sin(2 * a), 25 * std::sin(3 * a)};
      },
      12, 160, 10, {8, 1});
  knot.set_material("KNOT");
  b.mesh("KNOT", knot, {0, 0, 0});
  // The dummy turns one turn plus 1 radian about x, while the knot inside it turns a whole turn
  // back about z; the two turns combine.
  int d = b.dummy_node("turn", -1);
  ds_builder::pos_key(b.node(d)->data.object.pos_track, 0, {0, 0, 0});
  ds_builder::rot_key(b.node(d)->data.object.rot_track, 0, {1, 0, 0}, 0);
  ds_builder::rot_key(b.node(d)->data.object.rot_track, last, {1, 0, 0}, 2 * kPi + 1);
  int k = b.object_node("KNOT", d);
  ds_builder::pos_key(b.node(k)->data.object.pos_track, 0, {0, 0, 0});
  ds_builder::rot_key(b.node(k)->data.object.rot_track, 0, kUp, 0);
  ds_builder::rot_key(b.node(k)->data.object.rot_track, last, kUp, -2 * kPi);

  b.camera("view", {0, -330, 40}, {0, 0, 0}, 50);
  int c = b.camera_node("view");
  // The camera moves in from y = -380 to y = -280 and drops from z = 60 to z = 20 over the 540
  // frames.
  ds_builder::pos_key(b.node(c)->data.camera.pos_track, 0, {0, -380, 60});
  ds_builder::pos_key(b.node(c)->data.camera.pos_track, last, {0, -280, 20});
  int t = b.target_node("view");
  ds_builder::pos_key(b.node(t)->data.target.pos_track, 0, {0, 0, 0});
  b.omni("rim", {0.5f, 0.3f, 0.9f}, {-200, 150, 200});
  int r = b.light_node("rim");
  // The rim light has colour keys only: it fades from dark violet up to violet by frame 270, then
  // shifts to blue.
  ds_builder::pos_key(b.node(r)->data.light.col_track, 0, {0.1f, 0.05f, 0.3f});
  ds_builder::pos_key(b.node(r)->data.light.col_track, last / 2, {0.6f, 0.3f, 0.9f});
  ds_builder::pos_key(b.node(r)->data.light.col_track, last, {0.2f, 0.5f, 0.9f});
  save(b, dir, "scena7");

  // KNOT is the only face material in this scene, so one material block covers it.
  script_writer m;
  m.begin("material", "KNOT");
  m.set("texture", "metal.jpg");
  m.set("envmap", "sunset.jpg");
  m.set("mapsmixtype", "TEXSUBENV");
  m.end();
  save_script(dir, "scena7", ".ZFM", m);
  script_writer l;
  l.begin("light", "rim");
  l.set("texture", "flareb.jpg");
  l.set("scale_x", "90");
  l.set("scale_y", "90");
  l.end();
  save_script(dir, "scena7", ".ZFL", l);
}

}  // namespace showgen
