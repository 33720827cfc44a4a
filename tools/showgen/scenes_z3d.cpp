// The scenes in our own format: 2 (water), 4 (silk and twist), 5 (fountain), 8 (finale).
#include <cmath>
#include <stdexcept>

#include "scene_common.h"
#include "scenes_internal.h"

namespace showgen {

namespace {

constexpr float kPi = 3.14159265f;
// The floor, pool and ground lie in the z = 0 plane and every height is a z value, so z is the
// vertical axis.
constexpr vec3 kUp{0, 0, 1};

void save(const z3d_writer& w, const std::string& dir, const std::string& base) {
  // Each scene saves its .Z3D before any script, so a failed write throws before that scene's
  // script files are written.
  if (!write_file(dir + "/" + base + ".Z3D", w.bytes()))
    throw std::runtime_error("cannot write " + base + ".Z3D");
}

// A net of bicubic patches, pu x pv patches over a (3 pu + 1) x (3 pv + 1) grid of control
// nodes; nodes on patch corners are "points", all others "handles".
struct patch_net {
  // Patch counts along u (node column a) and v (node row b).
  int pu, pv;
  // Corner nodes go to points and all others to handles, each in row-by-row node order; the two
  // arrays are numbered separately, so point 3 and handle 3 are unrelated nodes.
  std::vector<vec3> points, handles;
  // One texture vertex per point, pushed alongside it, so both share an index.
  std::vector<vec2> texverts;
  std::vector<z3d_patch> patches;
  std::vector<int> index;      // node -> index in points or handles
  std::vector<bool> is_point;  // node -> corner?
  // Row-major node number with rows of 3 pu + 1 nodes; for pu = 3 the rows are 10 long and node(4,
  // 2) = 2 * 10 + 4 = 24.
  int node(int a, int b) const { return b * (3 * pu + 1) + a; }
};

// Samples shape at each node's (u, v) in [0, 1], sorts the nodes into points and handles, then
// groups them into pu x pv patches. pu and pv must be at least 1, since u = a / (na - 1) divides
// by the node count less one. For pu = 3, pv = 2 there are 10 x 7 = 70 nodes, of which 12 corners
// become points and 58 become handles.
patch_net make_patch_net(int pu, int pv, const std::function<vec3(float, float)>& shape) {
  patch_net n{pu, pv, {}, {}, {}, {}, {}, {}};
  const int na = 3 * pu + 1, nb = 3 * pv + 1;
  n.index.resize(size_t(na * nb));
  n.is_point.resize(size_t(na * nb));
  for (int b = 0; b < nb; ++b) {
    for (int a = 0; a < na; ++a) {
      vec3 p = shape(float(a) / (na - 1), float(b) / (nb - 1));
      bool corner = a % 3 == 0 && b % 3 == 0;
      n.is_point[size_t(n.node(a, b))] = corner;
      if (corner) {
        // The index is taken before the push, so it equals the slot the node lands in.
        n.index[size_t(n.node(a, b))] = int(n.points.size());
        n.points.push_back(p);
        // t is flipped, so row b = 0 gets t = 1 and the last row gets t = 0.
        n.texverts.push_back({float(a) / (na - 1), 1.0f - float(b) / (nb - 1)});
      } else {
        n.index[size_t(n.node(a, b))] = int(n.handles.size());
        n.handles.push_back(p);
      }
    }
  }
  for (int j = 0; j < pv; ++j) {
    for (int i = 0; i < pu; ++i) {
      // Maps an offset (di, dj) inside patch (i, j), whose first node is (3 i, 3 j), to that
      // node's slot in points or handles.
      auto at = [&](int di, int dj) { return n.index[size_t(n.node(3 * i + di, 3 * j + dj))]; };
      z3d_patch p;
      // Control net P[i][j] (i along u, j along v) as the player assembles it.
      p.corner = {at(0, 0), at(0, 3), at(3, 3), at(3, 0)};
      // Edges run round the border from the (0, 0) corner: first along v, then across u, back down
      // v and home along u. Neither these nor the interior offsets are multiples of 3 in both
      // directions, so all twelve are handle indices.
      p.edge = {at(0, 1), at(0, 2), at(1, 3), at(2, 3), at(3, 2), at(3, 1), at(2, 0), at(1, 0)};
      p.interior = {at(1, 1), at(1, 2), at(2, 2), at(2, 1)};
      p.texcorner = p.corner;  // texture vertices are numbered like the points
      n.patches.push_back(p);
    }
  }
  return n;
}

// Records 19 and 21 for every node whose motion f(node position, frame) is not empty.
void animate_patch_net(z3d_writer& w, const std::string& name, const patch_net& n, int last,
                       int steps, const std::function<vec3(vec3, float, float, float)>& f) {
  // Walks the nodes in the same order as make_patch_net, so ids and indices match the net passed
  // in; every node, corner or not, gets a track.
  const int na = 3 * n.pu + 1, nb = 3 * n.pv + 1;
  for (int b = 0; b < nb; ++b) {
    for (int a = 0; a < na; ++a) {
      size_t id = size_t(n.node(a, b));
      // The rest position is read from whichever array the node was sorted into.
      vec3 rest = n.is_point[id] ? n.points[size_t(n.index[id])] : n.handles[size_t(n.index[id])];
      std::vector<vec_key> keys;
      // steps + 1 keys, from frame 0 up to last inclusive; steps must be positive.
      for (int k = 0; k <= steps; ++k) {
        // Integer division spaces the frames: with last = 480 and steps = 24 the keys fall every
        // 20 frames, and k = 24 gives 480; a steps larger than last repeats frames.
        int frame = last * k / steps;
        // f gets the rest position, the node's (u, v) in [0, 1] and the frame, and returns the
        // node's position at that frame.
        keys.push_back({frame, f(rest, float(a) / (na - 1), float(b) / (nb - 1), float(frame))});
      }
      // Corners go to point tracks and the other nodes to handle tracks, each keyed by the node's
      // index within its own array.
      w.indexed_vec_track(n.is_point[id] ? Z3D_POINT_TRACK : Z3D_HANDLE_TRACK, name, n.index[id],
                          keys, false);
    }
  }
}

// Returns count points evenly spaced round centre in the xy-plane, starting at angle phase, each
// lifted by wobble sin(3a). For count = 4 and phase 0 the angles are 0, π/2, π, 3π/2 and the lifts
// are 0, -wobble, 0, +wobble; count 0 gives an empty vector.
std::vector<vec3> circle_points(vec3 centre, float radius, int count, float phase, float wobble) {
  std::vector<vec3> pts;
  for (int i = 0; i < count; ++i) {
    float a = phase + i * 2 * kPi / count;
    pts.push_back(centre +
                  vec3{radius * std::cos(a), radius * std::sin(a), wobble * std::sin(3 * a)});
  }
  return pts;
}

// A square column of height h standing on z = 0, finely cut along its height so it twists well.
mesh_data make_column(float side, float h, int cuts) {
  mesh_data m;
  float s = side * 0.5f;
  // The corners go round counter-clockwise seen from above, at floor height.
  const vec3 corners[4] = {{-s, -s, 0}, {s, -s, 0}, {s, s, 0}, {-s, s, 0}};
  for (int i = 0; i < 4; ++i) {
    // The modulo closes the loop, so side 3 runs from the last corner back to the first.
    vec3 a = corners[i], b = corners[(i + 1) % 4];
    m.append(grid_surface(2, cuts,
                          [&](float u, float v) {
                            // u walks the side from corner a to corner b, and v lifts it from 0 to
                            // h.
                            return a + (b - a) * u + vec3{0, 0, v * h};
                          },
                          {1, 4}));
  }
  // Only a lid at height h is added; the column has no bottom face.
  mesh_data top = make_plane(side, side, 1, 1, {1, 1});
  top.translate({0, 0, h});
  m.append(top);
  return m;
}

}  // namespace

// Scene 2: a pool at dusk. Its floor texture is rippled by the water effect; lanterns float
// over it, mist drifts with changing thickness, a crown turns on a column in the middle.
void scene2(const std::string& dir) {
  // The range written below, 0 to last, is the one the tracks in this scene are keyed over.
  const int last = scene_info(2).last_frame;
  z3d_writer w;
  w.scene_info(0, last);
  // The table handed to z3d_mesh and the one written to the file list the same pairs, so a
  // material added to one must be added to the other.
  material_numbers table = {{"WATER", 1}, {"STONE", 2}, {"MIST", 3}, {"CROWN", 4}};
  w.material_table({{1, "WATER"}, {2, "STONE"}, {3, "MIST"}, {4, "CROWN"}});

  mesh_data pool = make_plane(900, 900, 12, 12, {2, 2});
  pool.set_material("WATER");
  // Parent and material arguments are empty here, since the pool took WATER from set_material; the
  // rim and column pass STONE as the material argument instead.
  z3d_mesh(w, "pool", "", "", pool, {0, 0, 0}, {}, table);
  mesh_data rim;
  for (int i = 0; i < 4; ++i) {
    mesh_data b = make_box({960, 30, 40});
    // Translating before rotating swings each bar round the origin, so the four quarter-turns make
    // a square frame; 465 is 450, half the pool, plus 15, half the bar's 30 depth.
    b.translate({0, 465, 10});
    b.rotate_z(i * kPi / 2);
    rim.append(b);
  }
  z3d_mesh(w, "rim", "", "STONE", rim, {0, 0, 0}, {}, table);
  mesh_data mist = make_plane(900, 900, 4, 4, {1, 1});
  mist.set_material("MIST");
  z3d_mesh(w, "mist", "", "", mist, {0, 0, 30}, {}, table);
  mesh_data column = make_cylinder(18, 130, 16, true);
  z3d_mesh(w, "column", "", "STONE", column, {0, 0, 0}, {}, table);
  mesh_data crown = make_torus(46, 7, 32, 8);
  crown.set_material("CROWN");
  // The crown is a child of the column, set 150 up, above the column's height of 130.
  z3d_mesh(w, "crown", "column", "", crown, {0, 0, 150}, {}, table);
  // A single key holds the crown at its start position.
  w.vec_track(Z3D_POS_TRACK, "crown", {{0, {0, 0, 150}}}, false);
  // The angle climbs past a full turn to 2π + 2.0 at mid-scene, then eases back by 0.5 rad at the
  // end.
  w.rot_track("crown",
              {{0, {1, 0, 0}, 0.3f},
               {last / 2, kUp, 2 * kPi + 2.0f, {0.3f, 0.2f, -0.2f, 0.2f, 0.2f}},
               {last, kUp, 2 * kPi + 1.5f}},
              true);

  for (int i = 0; i < 6; ++i) {
    std::string name = "lantern" + std::to_string(i + 1);
    float a = i * 2 * kPi / 6;
    // Six lanterns at 60° steps on a ring of radius 260, 60 above the water.
    vec3 p{260 * std::cos(a), 260 * std::sin(a), 60};
    w.dummy(name, "", p, {});
    std::vector<vec3> bob;
    for (int k = 0; k < 4; ++k)
      bob.push_back(p + vec3{20 * std::cos(a + k * kPi / 2), 20 * std::sin(a + k * kPi / 2),
                             float(15 * ((k + i) % 2))});
    w.vec_track(Z3D_POS_TRACK, name, loop_keys(bob, 0, last), false);
  }

  w.omni("moon", {0.55f, 0.6f, 0.9f}, {-300, 350, 420});
  // The moon crosses from x = -300 to x = 300 while sinking from 420 to 380.
  w.vec_track(Z3D_LIGHT_POS_TRACK, "moon", {{0, {-300, 350, 420}}, {last, {300, 350, 380}}}, false);
  // Colour goes from dusk blue at frame 0, brighter at mid-scene, to a warm tone at the end.
  w.vec_track(
      Z3D_LIGHT_COLOUR_TRACK, "moon",
      {{0, {0.3f, 0.35f, 0.6f}}, {last / 2, {0.6f, 0.65f, 0.95f}}, {last, {0.9f, 0.6f, 0.5f}}},
      true);
  // ember has no tracks, so it stays 200 up, above the crown.
  w.omni("ember", {1.0f, 0.6f, 0.3f}, {0, 0, 200});

  w.camera("cam", 5, 3000, 1.0f, 0, {0, -560, 330}, {0, 0, 20});
  // Keys fall at integer thirds of last; with last = 300 they land on 0, 100, 200 and 300.
  w.vec_track(Z3D_CAMERA_POS_TRACK, "cam",
              {{0, {-120, -620, 360}},
               {last / 3, {120, -520, 300}, {0, 0, 0, 0.3f, 0}},
               {2 * last / 3, {260, -300, 220}},
               {last, {320, 60, 160}, {0, 0, 0, 0, 0.5f}}},
              true);
  w.vec_track(Z3D_CAMERA_TARGET_TRACK, "cam", {{0, {0, 0, 20}}, {last, {0, 0, 90}}}, false);
  // The mist thickens and clears (alpha 0..255).
  w.float_track(Z3D_MATERIAL_TRACK, "MIST",
                {{0, 10}, {last / 4, 90}, {last / 2, 40}, {3 * last / 4, 120}, {last, 20}}, false);
  // end_of_file follows every record and comes before the save.
  w.end_of_file();
  save(w, dir, "scena2");

  script_writer m;
  m.line_comment("scena2: the pool. Ruma.jpg is rippled every frame by the water effect.");
  m.begin("material", "WATER");
  m.set("texture", "Ruma.jpg");
  m.set("envmap", "sunset.jpg");
  m.set("mapsmixtype", "BLEND50");
  m.set("lightmixtype", "BLEND50");
  m.end();
  m.begin("material", "STONE");
  m.set("texture", "stone.jpg");
  m.end();
  m.begin("material", "MIST");
  m.block_comment("constant alpha, animated by the scene file");
  m.set("texture", "sunset.jpg");
  m.set("trasparency", "60");
  m.set("doubleface", "ON");
  m.set("zsorting", "ON");
  m.set("lightmixtype", "NONE");
  m.end();
  m.begin("material", "CROWN");
  m.set("texture", "stone.jpg");
  m.set("envmap", "sunset.jpg");
  m.set("mapsmixtype", "ALPHABLEND");
  m.set("alphamixfactor", "200");
  m.end();
  // Each script shares the base name scena2 with the scene file and differs only by extension.
  save_script(dir, "scena2", ".ZFM", m);

  script_writer l;
  l.begin("light", "moon");
  l.set("texture", "flare.jpg");
  l.set("scale_x", 260.0, 1, true);
  l.set("scale_y", 260.0, 1, true);
  l.end();
  l.begin("light", "ember");
  l.set("near_radius", "150");
  l.set("far_radius", "500");
  l.end();
  save_script(dir, "scena2", ".ZFL", l);

  script_writer d;
  d.line_comment("floating lanterns: warm and cool glows, shared images");
  for (int i = 0; i < 6; ++i) {
    d.begin("dummy", "lantern" + std::to_string(i + 1));
    // Odd lanterns take glowb.pcx, even ones glow.jpg.
    d.set("texture", i % 2 ? "glowb.pcx" : "glow.jpg");
    // Size grows by 40 per lantern, from 320 for the first to 520 for the sixth; the last argument
    // is true only for i = 0 and i = 3.
    d.set("scale_x", 320.0 + 40 * i, 1, i % 3 == 0);
    d.set("scale_y", 320.0 + 40 * i, 1, i % 3 == 0);
    d.end();
  }
  save_script(dir, "scena2", ".ZFD", d);
}

// Scene 4: a silk banner waving between two chrome columns that twist; a petal floats above,
// a hub pulses with a halo around it.
void scene4(const std::string& dir) {
  const int last = scene_info(4).last_frame;
  // This is the switch frame between the two cameras: front is keyed from 0 to cut, orbit from cut
  // to last.
  const int cut = frame_at(19.0);
  z3d_writer w;
  w.scene_info(0, last);
  material_numbers table = {{"MARBLE", 1}, {"HALO", 2}};
  w.material_table({{1, "MARBLE"}, {2, "HALO"}});

  mesh_data floor = make_plane(1400, 1400, 14, 14, {6, 6});
  floor.set_material("MARBLE");
  z3d_mesh(w, "floor", "", "", floor, {0, 0, 0}, {}, table);

  // Banner: 3 x 2 patches, 480 wide, hanging from 320 down to 80.
  patch_net banner = make_patch_net(3, 2, [](float u, float v) {
    // With 3 x 2 patches the net has 10 x 7 nodes, 12 points and 58 handles, and each one gets its
    // own track below.
    return vec3{-240 + 480 * u, 0, 320 - 240 * v};
  });
  w.patch_object("banner", "", "SILK", {0, 0, 0}, banner.points, banner.handles, banner.texverts,
                 banner.patches);
  w.vec_track(Z3D_POS_TRACK, "banner", {{0, {0, 60, 0}}}, false);
  // 24 steps give 25 keys for each of the 70 nodes.
  animate_patch_net(w, "banner", banner, last, 24, [](vec3 p, float u, float v, float f) {
    // The wave travels along u, and its amplitude grows from 18 at the left edge to 58 at the
    // right, scaled from 0.4 on the top row to 1 on the bottom; at u = v = 1 the swing is ±58.
    float wave = std::sin(u * 2.4f * kPi - f * 0.09f) * (18 + 40 * u) * (0.4f + 0.6f * v);
    // The flutter vanishes on the left edge, where u = 0.
    float flutter = std::sin(v * 3 * kPi + f * 0.05f) * 6 * u;
    // The sag is 0 on the top row and left edge and reaches 16 at the bottom-right corner when the
    // sine is 1.
    return p + vec3{0, wave + flutter, -8 * u * v * (1 + std::sin(f * 0.03f))};
  });
  // Petal: one patch bowed like a dome, lit from its other side (swap_normals in the script).
  patch_net petal = make_patch_net(1, 1, [](float u, float v) {
    float x = (u - 0.5f) * 160, y = (v - 0.5f) * 160;
    // Height falls with distance from the middle: 0 at the centre and -0.004 × 12800 = -51.2 at
    // the corners, where x = y = ±80.
    return vec3{x, y, -0.004f * (x * x + y * y)};
  });
  w.patch_object("petal", "", "PETAL", {0, 0, 0}, petal.points, petal.handles, petal.texverts,
                 petal.patches);
  // The petal loops through five points on a ring of radius 180 at height 420, rising and falling
  // by up to 30.
  w.vec_track(Z3D_POS_TRACK, "petal",
              loop_keys(circle_points({0, 0, 420}, 180, 5, 0.4f, 30), 0, last), false);
  // Three full turns plus 0.3 rad, ending about a tilted axis.
  w.rot_track("petal", {{0, kUp, 0}, {last, {0.2f, 0.1f, 1}, 3 * 2 * kPi + 0.3f}}, false);
  // The single patch has 16 nodes (4 points, 12 handles) with 13 keys each; the ripple spreads out
  // from the z axis, up to 22 up or down.
  animate_patch_net(w, "petal", petal, last, 12, [](vec3 p, float, float, float f) {
    float r = std::sqrt(p.x * p.x + p.y * p.y);
    return p + vec3{0, 0, 22 * std::sin(r * 0.05f - f * 0.08f)};
  });

  // Columns with Twist modifiers: the left one twists along its height within moving limits,
  // the right one carries two modifiers, one with a bias (non-linear twist).
  mesh_data column = make_column(70, 360, 24);
  z3d_mesh(w, "columnL", "", "CHROMECOL", column, {-360, 120, 0}, {}, table);
  z3d_mesh(w, "columnR", "", "CHROMECOL", column, {360, 120, 0}, {}, table);
  w.twist("columnL", 0, 0, 2, 360, 0, true, {0, 0, 0});
  const float deg = 57.29578f;  // the player reads modifier tracks in degrees
  // Modifier 0 of columnL; its angle keys are plain numbers, while the limit and bias keys below
  // are multiplied by deg.
  w.modifier_float_track(
      Z3D_MODIFIER_ANGLE_TRACK, "columnL", 0,
      {{0, 0}, {last / 3, 270, {0, 0, 0, 0.4f, 0.4f}}, {2 * last / 3, -90}, {last, 180}}, true);
  // The upper limit drops from 360·deg to 160·deg and back while the lower one rises from 0 to
  // 60·deg and back, narrowing the range between them at mid-scene.
  w.modifier_float_track(Z3D_MODIFIER_UPPER_TRACK, "columnL", 0,
                         {{0, 360 * deg}, {last / 2, 160 * deg}, {last, 360 * deg}}, false);
  w.modifier_float_track(Z3D_MODIFIER_LOWER_TRACK, "columnL", 0,
                         {{0, 0}, {last / 2, 60 * deg}, {last, 0}}, false);
  w.modifier_vec_track("columnL", 0, {{0, {0, 0, 0}}, {last, {0, 0, 120}}}, false);
  // columnR gets two twists, and modifier tracks address them in the order they were added: 0 for
  // this one and 1 for the next.
  w.twist("columnR", 8, 0, 2, 0, 0, false, {0, 0, 0});
  w.modifier_float_track(Z3D_MODIFIER_ANGLE_TRACK, "columnR", 0, {{0, 4}, {last, 16}}, false);
  w.modifier_float_track(Z3D_MODIFIER_BIAS_TRACK, "columnR", 0,
                         {{0, 0.4f * deg}, {last / 2, 0.6f * deg}, {last, 0.45f * deg}}, true);
  w.twist("columnR", -45, 0, 2, 0, 0, false, {0, 0, 180});
  w.modifier_float_track(Z3D_MODIFIER_ANGLE_TRACK, "columnR", 1,
                         {{0, -45}, {last / 2, 45}, {last, -45}}, false);

  mesh_data hub = make_sphere(30, 20, 12);
  z3d_mesh(w, "hub", "", "CHROMECOL", hub, {0, 0, 0}, {}, table);
  w.vec_track(Z3D_POS_TRACK, "hub", {{0, {0, -120, 90}}, {last, {0, -120, 110}}}, false);
  std::vector<vec_key> pulse;
  // 17 keys at sixteenths of last, alternating scale 1.0 and 1.35, make eight pulses that end at
  // 1.0 as they start; with last = 480, k = 1 falls at frame 30 with scale 1.35.
  for (int k = 0; k <= 16; ++k) {
    float s = (k % 2) ? 1.35f : 1.0f;
    pulse.push_back({k * last / 16, {s, s, s}, {0, 0, 0, 0.5f, 0.5f}});
  }
  w.vec_track(Z3D_SCALE_TRACK, "hub", pulse, true);
  mesh_data halo = make_torus(60, 3, 48, 6);
  halo.set_material("HALO");
  // The halo is a child of the hub, held at its centre by the single position key.
  z3d_mesh(w, "halo", "hub", "", halo, {0, 0, 0}, {}, table);
  w.vec_track(Z3D_POS_TRACK, "halo", {{0, {0, 0, 0}}}, false);
  // Four full turns by the end.
  w.rot_track("halo", {{0, {1, 0, 0}, 1.2f}, {last, {0, 1, 0}, 4 * 2 * kPi}}, false);

  w.omni("key", {1.0f, 0.9f, 0.8f}, {0, -300, 600});
  // The key light loops through four points on a ring of radius 350 centred at y = -100, 600 up,
  // rising and falling by up to 50.
  w.vec_track(Z3D_LIGHT_POS_TRACK, "key",
              loop_keys(circle_points({0, -100, 600}, 350, 4, 0, 50), 0, last), false);
  w.vec_track(Z3D_LIGHT_COLOUR_TRACK, "key",
              {{0, {1.0f, 0.9f, 0.8f}}, {last / 2, {1.0f, 0.5f, 0.4f}}, {last, {0.9f, 0.9f, 1.0f}}},
              false);
  w.omni("back", {0.3f, 0.4f, 0.8f}, {0, 500, 300});

  w.camera("front", 5, 3000, 1.1f, 0, {0, -800, 260}, {0, 60, 200});
  // front has no position keys after cut, where orbit takes over.
  w.vec_track(Z3D_CAMERA_POS_TRACK, "front",
              {{0, {-200, -900, 200}}, {cut, {100, -620, 300}, {0, 0, 0, 0.6f, 0}}}, true);
  w.vec_track(Z3D_CAMERA_TARGET_TRACK, "front", {{0, {0, 60, 200}}}, false);
  // The field of view narrows from 70 to 50 by the cut.
  w.float_track(Z3D_FOV_TRACK, "front", {{0, 70}, {cut, 50}}, false);
  w.camera("orbit", 5, 3000, 1.0f, 0, {600, -400, 200}, {0, 60, 180});
  std::vector<vec_key> orbit;
  for (int k = 0; k <= 6; ++k) {
    // Seven keys run from cut to last while the angle goes from -0.3 to 1.8 rad, sweeping a 700
    // radius round the front and rising from 150 to 390; k = 0 gives (700 sin(-0.3), -700
    // cos(-0.3), 150) ≈ (-206.9, -668.7, 150).
    float a = -0.3f + k * 0.35f;
    orbit.push_back(
        {cut + (last - cut) * k / 6, {700 * std::sin(a), -700 * std::cos(a), 150.0f + 40 * k}});
  }
  w.vec_track(Z3D_CAMERA_POS_TRACK, "orbit", orbit, false);
  w.vec_track(Z3D_CAMERA_TARGET_TRACK, "orbit", {{cut, {0, 60, 180}}, {last, {0, 60, 260}}}, false);
  // Roll swings to 12 halfway between cut and last, then to -6.
  w.float_track(Z3D_ROLL_TRACK, "orbit",
                {{cut, 0}, {(cut + last) / 2, 12, {0, 0.2f, 0, 0, 0}}, {last, -6}}, true);
  w.end_of_file();
  save(w, dir, "scena4");

  script_writer m;
  m.line_comment("scena4: silk, chrome and marble");
  m.begin("material", "MARBLE");
  m.set("texture", "marble.jpg");
  m.end();
  // SILK, PETAL and CHROMECOL appear only in the objects' material arguments and these blocks,
  // while the numbered table holds MARBLE and HALO.
  m.begin("material", "SILK");
  m.set("texture", "silk.jpg");
  m.set("doubleface", "ON");
  m.end();
  m.begin("material", "PETAL");
  m.set("texture", "silk.jpg");
  m.set("envmap", "chrome.jpg");
  m.set("mapsmixtype", "ADD");
  m.set("doubleface", "ON");
  m.end();
  m.begin("material", "CHROMECOL");
  m.block_comment("unlit: twisted objects draw only their unlit triangles");
  m.set("envmap", "chrome.jpg");
  m.set("lightmixtype", "NONE");
  m.end();
  m.begin("material", "HALO");
  m.set("texture", "metal.jpg");
  m.set("trasparency", "blend50");
  m.set("doubleface", "ON");
  m.end();
  save_script(dir, "scena4", ".ZFM", m);

  script_writer o;
  o.line_comment("tessellation of the patch objects");
  // The block names match the patch objects banner and petal.
  o.begin("patch", "banner");
  o.set("u_steps", "9");
  o.set("v_steps", 7.0, 1, true);
  o.set("swap_normals", "on");  // lower case: not swapped
  o.end();
  o.begin("patch", "petal");
  o.set("u_steps", 8.0, 1);
  o.set("v_steps", "8");
  o.set("swap_normals", "ON");
  o.end();
  save_script(dir, "scena4", ".ZFO", o);

  script_writer l;
  l.begin("light", "key");
  l.set("texture", "flare.jpg");
  l.set("scale_x", "180");
  l.set("scale_y", "180");
  l.end();
  save_script(dir, "scena4", ".ZFL", l);
}

// Scene 5: a fountain at night. Gravity pulls the drops down, a spherical wind opens them into
// an umbrella; sparks drift down from above, swirled by a moving attractor and a breeze.
// Units here are small (the camera is about 30 units away), which suits the particle sizes.
void scene5(const std::string& dir) {
  const int last = scene_info(5).last_frame;
  z3d_writer w;
  w.scene_info(0, last);
  material_numbers table = {{"GROUND", 1}};
  w.material_table({{1, "GROUND"}});
  mesh_data ground = make_plane(80, 80, 10, 10, {4, 4});
  ground.set_material("GROUND");
  z3d_mesh(w, "ground", "", "", ground, {0, 0, 0}, {}, table);
  mesh_data basin = make_torus(5, 0.8f, 32, 8);
  // The torus is lifted by 0.8, its tube radius.
  basin.translate({0, 0, 0.8f});
  mesh_data pillar = make_cylinder(0.7f, 4.2f, 12, true);
  // The pillar joins the basin's mesh, so both form one object with the BASIN material.
  basin.append(pillar);
  z3d_mesh(w, "basin", "", "BASIN", basin, {0, 0, 0}, {}, table);

  // The final list names the space warps acting on this emitter, and gravity and burst are created
  // below under those names; the emitter sits at 4.4, 0.2 above the 4.2 pillar.
  w.particles("fountain", "", 0.6f, 0.6f, -1.6f, 0.2f, 60, 0, 400, {0, 0, 4.4f},
              {"gravity", "burst"});
  // Sparks start 22 up and are pushed by breeze and vortex.
  w.particles("sparks", "", 40, 40, 0.3f, 0.1f, 300, 30, 300, {0, 0, 22}, {"breeze", "vortex"});
  w.gravity("gravity", "", 1.0f, 0, false, {0, 0, 10});
  w.rot_track("gravity", {{0, {1, 0, 0}, kPi}}, false);  // turned over: it pulls downwards
  w.wind("burst", "", 0.3f, 0.2f, true, 0, 0, 0, {0, 0, 7});
  w.wind("breeze", "", 0.05f, 0, false, 0.5f, 1.0f, 0.000002f, {-20, 0, 10});
  w.rot_track("breeze", {{0, {0, 1, 0}, kPi / 2}}, false);
  w.gravity("vortex", "", 0.4f, 0.05f, true, {0, 0, 8});
  // The attractor loops through four points on a ring of radius 12 at height 9, rising and falling
  // by up to 2.
  w.vec_track(Z3D_POS_TRACK, "vortex", loop_keys(circle_points({0, 0, 9}, 12, 4, 0, 2), 0, last),
              false);

  w.omni("lamp", {0.6f, 0.8f, 1.0f}, {6, -8, 14});
  w.omni("glow", {1.0f, 0.6f, 0.3f}, {0, 0, 2});
  w.camera("cam", 0.5f, 300, 1.05f, 0, {0, -32, 12}, {0, 0, 6});
  // The camera swings from left of the fountain to its right, staying about 20 to 32 units away.
  w.vec_track(Z3D_CAMERA_POS_TRACK, "cam",
              {{0, {-14, -30, 9}}, {last / 2, {6, -28, 14}}, {last, {24, -18, 11}}}, false);
  w.vec_track(Z3D_CAMERA_TARGET_TRACK, "cam", {{0, {0, 0, 6}}, {last, {0, 0, 8}}}, false);
  w.end_of_file();
  save(w, dir, "scena5");

  script_writer m;
  m.begin("material", "GROUND");
  m.set("texture", "ground.jpg");
  m.end();
  m.begin("material", "BASIN");
  m.set("texture", "stone.jpg");
  m.set("envmap", "sunset.jpg");
  m.set("mapsmixtype", "TEXSUBENV");
  m.end();
  save_script(dir, "scena5", ".ZFM", m);

  script_writer p;
  p.line_comment("particles and the space warps that push them");
  p.begin("particle", "fountain");
  p.set("max_particles", "400");
  p.set("start_time", "0");
  p.set("end_time", "440");
  p.set("life", "60");
  p.set("speed", -1.65, 2, true);
  p.set("variation", 0.25, 2, true);
  p.set("scale_x", "330");
  p.set("scale_y", "330");
  p.set("texture", "drop.jpg");
  p.end();
  p.begin("particle", "sparks");
  p.set("max_particles", "300");
  // Some string values here, such as "30,0", use a decimal comma.
  p.set("start_time", "30,0");
  p.set("life", "300");
  p.set("speed", "0.3");
  p.set("variation", "0.1");
  p.set("scale_x", "280");
  p.set("scale_y", "280");
  p.set("texture", "spark.pcx");
  p.end();
  p.begin("gravityWSM", "gravity");
  p.set("strength", 1.1, 1, true);
  p.set("decay", "0");
  p.end();
  p.begin("windWSM", "breeze");
  p.set("strength", "0.06");
  p.set("decay", "0");
  p.set("turbolence", "0,5");
  p.set("frequency", "1");
  p.set("scale", 0.000002, 6, true);
  p.end();
  p.begin("windWSM", "burst");
  p.set("strength", "0,35");
  p.set("decay", "0.2");
  p.end();
  p.block_comment("the attractor pulls the sparks round the fountain");
  p.begin("gravityWSM", "vortex");
  p.set("strength", "0,4");
  p.set("decay", "0,05");
  p.end();
  save_script(dir, "scena5", ".ZFP", p);

  script_writer l;
  l.begin("light", "lamp");
  l.set("texture", "flareb.jpg");
  l.set("scale_x", "20");
  l.set("scale_y", "20");
  l.set("near_radius", "20");
  l.set("far_radius", "60");
  l.end();
  save_script(dir, "scena5", ".ZFL", l);
}

// Scene 8: the finale. A Moebius band turns on the left (its texture is relit by the bump
// effect), stars circle behind it, a halo fades in and out, stardust rises.
void scene8(const std::string& dir) {
  const int last = scene_info(8).last_frame;
  z3d_writer w;
  w.scene_info(0, last);
  material_numbers table = {{"MOEB", 1}, {"HALO", 2}};
  w.material_table({{1, "MOEB"}, {2, "HALO"}});

  mesh_data band = make_moebius(95, 60, 96, 8);
  band.set_material("MOEB");
  z3d_mesh(w, "moebius", "", "", band, {0, 0, 120}, {}, table);
  // Two turns plus 1 rad by mid-scene, easing back to exactly two turns at the end.
  w.rot_track("moebius",
              {{0, {1, 0, 0}, 0.5f},
               {last / 2, {0.2f, 0.3f, 1}, 2 * 2 * kPi + 1.0f, {0, 0, 0, 0.3f, 0.3f}},
               {last, {0.2f, 0.3f, 1}, 2 * 2 * kPi}},
              true);
  // The band swells from 0.8 to 1.05 by a quarter of the scene, then settles at 1.
  w.vec_track(Z3D_SCALE_TRACK, "moebius",
              {{0, {0.8f, 0.8f, 0.8f}}, {last / 4, {1.05f, 1.05f, 1.05f}}, {last, {1, 1, 1}}},
              false);
  mesh_data halo = make_torus(160, 2.5f, 64, 6);
  halo.set_material("HALO");
  // The halo shares the band's centre at z = 120.
  z3d_mesh(w, "halo", "", "", halo, {0, 0, 120}, {}, table);
  w.rot_track("halo", {{0, {1, 0, 0}, 1.2f}, {last, kUp, 2 * kPi}}, false);
  // Keys at fifths of last: it fades in to 180, dips to 40, peaks at 200 and ends at 0.
  w.float_track(Z3D_MATERIAL_TRACK, "HALO",
                {{0, 0}, {last / 5, 180}, {2 * last / 5, 40}, {3 * last / 5, 200}, {last, 0}},
                true);

  for (int i = 0; i < 10; ++i) {
    std::string name = "star" + std::to_string(i + 1);
    float a = i * 2 * kPi / 10;
    // Ten stars at 36° steps on a ring of radius 320 centred at y = 200, with heights 120 ± 80.
    vec3 p{320 * std::cos(a), 320 * std::sin(a) + 200, 120 + 80 * std::sin(3 * a)};
    w.dummy(name, "", p, {});
    // Each star loops through six points on the same ring starting at its own angle a, so the
    // stars stay spread round it.
    w.vec_track(Z3D_POS_TRACK, name,
                loop_keys(circle_points({0, 200, 120}, 320, 6, a, 60), 0, last), false);
  }
  // The stardust emitter sits 60 below the origin and is pushed by swirl.
  w.particles("stardust", "", 300, 300, -12, 1.5f, 160, 0, 250, {0, 0, -60}, {"swirl"});
  w.wind("swirl", "", 0.5f, 0.002f, true, 0.3f, 0.5f, 0.00001f, {0, 0, 120});

  w.omni("key", {1.0f, 0.8f, 0.9f}, {-250, -300, 350});
  // The key light brightens from a dim violet to full by a third of the scene.
  w.vec_track(Z3D_LIGHT_COLOUR_TRACK, "key",
              {{0, {0.4f, 0.3f, 0.6f}}, {last / 3, {1.0f, 0.8f, 0.9f}}, {last, {1.0f, 0.9f, 0.7f}}},
              false);
  w.omni("rim", {0.3f, 0.5f, 1.0f}, {250, 300, 200});
  // The band sits left of centre: the girl and the captions take the right and the bottom.
  w.camera("cam", 5, 3000, 1.0f, 0, {120, -520, 190}, {120, 0, 110});
  w.vec_track(Z3D_CAMERA_POS_TRACK, "cam",
              {{0, {60, -600, 230}}, {last / 2, {150, -500, 170}}, {last, {110, -560, 210}}},
              false);
  w.vec_track(Z3D_CAMERA_TARGET_TRACK, "cam", {{0, {110, 0, 115}}}, false);
  w.end_of_file();
  save(w, dir, "scena8");

  script_writer m;
  m.line_comment("scena8: moeb1c.jpg is relit every frame by the bump effect");
  m.begin("material", "MOEB");
  m.set("texture", "moeb1c.jpg");
  m.set("doubleface", "ON");
  m.set("lightmixtype", "BLEND50");
  m.end();
  m.begin("material", "HALO");
  m.set("envmap", "chrome.jpg");
  m.set("trasparency", "100");
  m.set("doubleface", "ON");
  m.set("zsorting", "ON");
  m.end();
  save_script(dir, "scena8", ".ZFM", m);

  script_writer d;
  for (int i = 0; i < 10; ++i) {
    d.begin("dummy", "star" + std::to_string(i + 1));
    // Odd stars take spark.pcx, even ones glow.jpg.
    d.set("texture", i % 2 ? "spark.pcx" : "glow.jpg");
    d.set("scale_x", "220");
    d.set("scale_y", "220");
    d.end();
  }
  save_script(dir, "scena8", ".ZFD", d);

  script_writer p;
  p.begin("particle", "stardust");
  p.set("texture", "spark.pcx");
  p.set("scale_x", "62500");
  p.set("scale_y", "62500");
  p.set("life", "160");
  p.end();
  p.begin("windWSM", "swirl");
  p.set("turbolence", "0.3");
  p.end();
  save_script(dir, "scena8", ".ZFP", p);

  script_writer l;
  l.begin("light", "key");
  l.set("texture", "flare.jpg");
  l.set("scale_x", "200");
  l.set("scale_y", "200");
  l.end();
  save_script(dir, "scena8", ".ZFL", l);
}

}  // namespace showgen
