// The 3DS reader on chunk images built here: what each chunk gives, the keyframer's numbering and
// tracks, and the refusal of every kind of broken size, count and index.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <functional>

#include "fixture_3ds.h"
#include "loaders/loaders.h"
#include "render/material.h"
#include "scene/scene.h"

using namespace fixture3ds;

namespace {

// Camera fields of view are checked as half the lens angle in radians, so 46 degrees becomes 46 *
// kPi / 360, about 0.4014.
constexpr double kPi = 3.14159265358979323846;

// A mesh "name" with the given file-space points and faces (no materials, no mapping).
void write_mesh(chunk_writer& w, const std::string& name, const std::vector<vector3>& points,
                const std::vector<std::array<uint16_t, 3>>& faces,
                const std::function<void(chunk_writer&)>& inside_faces = nullptr,
                const std::function<void(chunk_writer&)>& inside_mesh = nullptr) {
  // The object chunk 0x4000 (its name, then the mesh chunk 0x4100) stays open until the double
  // end() at the bottom, so that anything `inside_mesh` writes lands in the mesh and not after it.
  w.begin(0x4000).str(name).begin(0x4100);
  // Point list: a u16 count, then three floats per point in file order x, y, z. The cast keeps the
  // low 16 bits of the size.
  w.begin(0x4110).u16(static_cast<uint16_t>(points.size()));
  for (const vector3& p : points) w.f32s({p.x, p.y, p.z});
  w.end();
  // Face list: a u16 count, then four u16 per face. The face chunk is still open when
  // `inside_faces` runs, so material groups and smoothing become its subchunks.
  w.begin(0x4120).u16(static_cast<uint16_t>(faces.size()));
  // The fourth word, 7, fills the per-face flag slot; no test reads it back.
  for (const auto& f : faces) w.u16(f[0]).u16(f[1]).u16(f[2]).u16(7);
  if (inside_faces) inside_faces(w);
  w.end();
  if (inside_mesh) inside_mesh(w);
  // Closes the mesh chunk and then the object chunk opened on the first line.
  w.end().end();
}

// A whole file: main chunk, version, editor section with `editor`, then `keyframer` (if any) as
// the whole 0xB000 chunk.
std::vector<uint8_t> file_3ds(const std::function<void(chunk_writer&)>& editor,
                              const std::function<void(chunk_writer&)>& keyframer = nullptr) {
  chunk_writer w;
  // The main chunk 0x4D4D wraps the whole file. The version chunk 0x0002 carries one u32 and takes
  // 10 bytes, so the editor chunk starts at offset 16.
  w.begin(0x4D4D).begin(0x0002).u32(3).end();
  w.begin(0x3D3D);
  if (editor) editor(w);
  w.end();
  // `keyframer` writes the entire 0xB000 chunk itself, so a test can leave it out or give it any
  // content. It sits inside the main chunk, after the editor.
  if (keyframer) keyframer(w);
  w.end();
  return w.bytes;
}

// Each point has y different from z, so the reader's exchange of y and z shows in every check. The
// two faces share vertices 0 and 2.
const std::vector<vector3> kQuad = {{0, 0, 0}, {1, 0, 0}, {1, 2, 0}, {0, 2, 3}};
const std::vector<std::array<uint16_t, 3>> kQuadFaces = {{0, 1, 2}, {0, 2, 3}};

// Compares with an absolute tolerance of 1e-5 on each axis. `what` labels the failing check.
void expect_vec(const vector3& v, double x, double y, double z, const char* what) {
  EXPECT_NEAR(v.x, x, 1e-5) << what;
  EXPECT_NEAR(v.y, y, 1e-5) << what;
  EXPECT_NEAR(v.z, z, 1e-5) << what;
}

// Every load writes its bytes to the same "t.3DS" in the scratch directory and reads them into a
// new scene whose script materials are set up first. Material groups are matched by name against
// those materials.
class Reader3DS : public ::testing::Test {
 protected:
  // An empty message means the file was accepted. The scene is returned even when it was not, with
  // the failure recorded.
  scene_ptr load(const std::vector<uint8_t>& bytes) {
    scene_ptr s = new_scene();
    materials_for(s.get());
    const std::string message = try_load_3ds(s.get(), dir.write("t.3DS", bytes));
    EXPECT_EQ(message, "");
    return s;
  }
  // Same preparation as `load`, but the message is returned without any expectation, for tests
  // that want the file refused.
  std::string refusal(const std::vector<uint8_t>& bytes) {
    scene_ptr s = new_scene();
    materials_for(s.get());
    return try_load_3ds(s.get(), dir.write("t.3DS", bytes));
  }
  // Two script materials, "RED" and "BLUE", plus the defaults.
  static void materials_for(scene* s) {
    // Tests compare material pointers, so "RED" must stay at index 0 and "BLUE" at index 1. The
    // names point at string literals and must not be written through.
    s->materials = new material[2];
    s->materials[0].name = const_cast<char*>("RED");
    s->materials[1].name = const_cast<char*>("BLUE");
    s->material_count = 2;
    add_default_materials(s);
  }
  scratch_dir dir;
};

TEST_F(Reader3DS, MeshTakesPointsFacesMaterialGroupsAndMappingWithYAndZExchanged) {
  auto s = load(file_3ds([](chunk_writer& w) {
    write_mesh(
        w, "BOX", kQuad, kQuadFaces,
        [](chunk_writer& w) {
          // A material group is a name, a u16 count and that many face indices.
          w.begin(0x4130).str("BLUE").u16(1).u16(1).end();   // face 1 blue
          w.begin(0x4130).str("GREEN").u16(1).u16(0).end();  // not a script material
          w.begin(0x4150).u32(1).u32(1).end();               // smoothing: skipped
        },
        [](chunk_writer& w) {
          // Mapping: a u16 count, then a (u, v) pair per vertex: (0,0), (1,0.25), (0.5,1), (0,-2).
          w.begin(0x4140).u16(4).f32s({0, 0, 1, 0.25f, 0.5f, 1, 0, -2}).end();
        });
  }));
  ASSERT_EQ(s->object_count, 1);
  const ZF_Object3D* o = s->objects[0];
  EXPECT_STREQ(o->name, "BOX");
  EXPECT_EQ(o->type, OBJ_MESH);
  ASSERT_EQ(o->num_vertex, 4);
  for (int i = 0; i < 4; ++i) {
    // Each file point (x, y, z) is stored as (x, z, y). For example, point 3, (0,2,3), becomes
    // (0,3,2).
    expect_vec(o->position_list[i], kQuad[i].x, kQuad[i].z, kQuad[i].y, "position");
    // Each vertex record points at the entries of the same index in the four parallel arrays.
    EXPECT_EQ(o->vertex_list[i].pos, &o->position_list[i]);
    EXPECT_EQ(o->vertex_list[i].view, &o->view_list[i]);
    EXPECT_EQ(o->vertex_list[i].normal, &o->normal_list[i]);
    EXPECT_EQ(o->vertex_list[i].screen, &o->screen_list[i]);
  }
  ASSERT_EQ(o->num_tria, 2);
  for (int k = 0; k < 2; ++k)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(o->tria_list[k].v[c], &o->vertex_list[kQuadFaces[k][c]]);
  EXPECT_EQ(o->tria_list[0].material, nullptr);  // "GREEN" matches nothing
  // The "BLUE" group gave face 1 materials[1]. Face 0's only group names a material the scene does
  // not have.
  EXPECT_EQ(o->tria_list[1].material, &s->materials[1]);
  ASSERT_EQ(o->num_mapcoord, 4);
  EXPECT_FLOAT_EQ(o->mapcoord_list[1].u, 1.0f);
  EXPECT_FLOAT_EQ(o->mapcoord_list[1].v, -0.25f);
  EXPECT_FLOAT_EQ(o->mapcoord_list[3].v, 2.0f);
  // Without a keyframer, no node is matched, so both ids keep -1.
  EXPECT_EQ(o->node_id, -1);
  EXPECT_EQ(o->parent_id, -1);
}

// The vertices are in world space; the matrix (axis rows, then the origin) brings them into the
// object's frame. Expected: R (p - o) computed in the file's axes, then y and z exchanged.
TEST_F(Reader3DS, MeshMatrixBringsVerticesIntoTheObjectsFrame) {
  const double c = std::cos(0.5), sn = std::sin(0.5);
  // Rotation by 0.5 radians about the file's z axis, written one axis row at a time.
  const float R[3][3] = {{float(c), float(sn), 0}, {float(-sn), float(c), 0}, {0, 0, 1}};
  const float origin[3] = {10, 20, 30};
  auto s = load(file_3ds([&](chunk_writer& w) {
    write_mesh(w, "TURNED", kQuad, kQuadFaces, nullptr, [&](chunk_writer& w) {
      w.begin(0x4160);
      for (auto& row : R) w.f32s({row[0], row[1], row[2]});
      w.f32s({origin[0], origin[1], origin[2]}).end();
    });
  }));
  const ZF_Object3D* o = s->objects[0];
  // The object's position is the matrix origin with y and z exchanged: (10,20,30) becomes
  // (10,30,20).
  expect_vec(o->position, 10, 30, 20, "origin");
  for (int i = 0; i < 4; ++i) {
    const double d[3] = {kQuad[i].x - origin[0], kQuad[i].y - origin[1], kQuad[i].z - origin[2]};
    double local[3];
    // local = R (p - o) in file axes. It is compared as (local x, local z, local y) on the next
    // line.
    for (int r = 0; r < 3; ++r) local[r] = R[r][0] * d[0] + R[r][1] * d[1] + R[r][2] * d[2];
    expect_vec(o->position_list[i], local[0], local[2], local[1], "local vertex");
  }
}

// Axes scaled by 0.1 (an object scaled in the editor): the vertices come back ten times larger in
// the object's frame, so that the scale of its key track restores their size in the world.
TEST_F(Reader3DS, ScaledMeshMatrixIsUndoneNotAppliedAgain) {
  const float k = 0.1f;
  const float origin[3] = {1, 2, 3};
  auto s = load(file_3ds([&](chunk_writer& w) {
    write_mesh(w, "SCALED", kQuad, kQuadFaces, nullptr, [&](chunk_writer& w) {
      w.begin(0x4160);
      // Rows (0,k,0), (-k,0,0), (0,0,k): a quarter turn about z, with every axis shortened to 0.1.
      w.f32s({0, k, 0}).f32s({-k, 0, 0}).f32s({0, 0, k});  // turned a quarter about z, scaled
      w.f32s({origin[0], origin[1], origin[2]}).end();
    });
  }));
  const ZF_Object3D* o = s->objects[0];
  for (int i = 0; i < 4; ++i) {
    const double d[3] = {kQuad[i].x - origin[0], kQuad[i].y - origin[1], kQuad[i].z - origin[2]};
    // d = A^T local with rows A = (0 k 0), (-k 0 0), (0 0 k): local = (d.y / k, -d.x / k, d.z / k).
    const double want[3] = {d[1] / k, d[2] / k, -d[0] / k};
    const float got[3] = {o->position_list[i].x, o->position_list[i].y, o->position_list[i].z};
    // The tolerance grows with the size of the value, since the vertices are ten times larger than
    // the file's.
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(got[a], want[a], 1e-5 * (1 + std::fabs(want[a])));
  }
}

TEST_F(Reader3DS, CamerasAndLightsTakeTheirSettings) {
  auto s = load(file_3ds([](chunk_writer& w) {
    // Camera chunk 0x4700: position (3 floats), target (3), roll, then lens. A 50 lens is expected
    // as 46 degrees.
    w.begin(0x4000).str("CAM50").begin(0x4700).f32s({1, 2, 3, 4, 5, 6, 10, 50}).end().end();
    w.begin(0x4000).str("CAM100").begin(0x4700).f32s({0, 0, 0, 0, 1, 0, 0, 100}).end().end();
    w.begin(0x4000).str("SUN").begin(0x4600).f32s({7, 8, 9});
    // Colour chunk 0x0010: three floats in 0..1, which the reader scales by 255 and keeps in r, g,
    // b order.
    w.begin(0x0010).f32s({1, 0.5f, 0}).end().end().end();
    w.begin(0x4000).str("DARK").begin(0x4600).f32s({1, 1, 1}).end().end();  // no colour
    w.begin(0x4000).str("SPOT").begin(0x4600).f32s({1, 2, 3});
    w.begin(0x0010).f32s({0, 1, 0.2f}).end();
    // The spotlight subchunk 0x4610 carries the target (3 floats), hotspot and falloff. It makes
    // the light a spotlight, so "SPOT" is not counted among the lights.
    w.begin(0x4610).f32s({4, 5, 6, 20, 40}).end().end().end();
    w.begin(0x4000).str("EMPTY").end();  // no kind: skipped
  }));
  ASSERT_EQ(s->camera_count, 2);
  const camera& c = s->cameras[0];
  EXPECT_STREQ(c.name, "CAM50");
  expect_vec(c.position, 1, 3, 2, "camera position");
  expect_vec(c.target, 4, 6, 5, "camera target");
  EXPECT_FLOAT_EQ(c.roll, 10.0f);
  EXPECT_NEAR(c.fov, 46.0 * kPi / 360.0, 1e-6);
  EXPECT_NEAR(c.tan_fov, std::tan(46.0 * kPi / 360.0), 1e-6);
  // A 100 lens gives 24 degrees, half of it in radians.
  EXPECT_NEAR(s->cameras[1].fov, 24.0 * kPi / 360.0, 1e-6);  // no table entry: 15 / 100 x 160

  ASSERT_EQ(s->light_count, 2);
  EXPECT_STREQ(s->lights[0].name, "SUN");
  expect_vec(s->lights[0].position, 7, 9, 8, "light position");
  // Editor colours are not exchanged: (1, 0.5, 0) becomes (255, 127.5, 0). The keyframer's colour
  // keys are exchanged, as the tracks test shows.
  expect_vec(s->lights[0].colour, 255, 127.5, 0, "light colour");
  EXPECT_EQ(s->lights[0].flare_image, nullptr);
  // "DARK" has no colour chunk and is left black.
  expect_vec(s->lights[1].colour, 0, 0, 0, "light without colour");

  ASSERT_EQ(s->spotlight_count, 1);
  const spotlight& sp = s->spotlights[0];
  EXPECT_STREQ(sp.name, "SPOT");
  expect_vec(sp.position, 1, 3, 2, "spot position");
  expect_vec(sp.colour, 0, 255, 51, "spot colour");
  expect_vec(sp.target, 4, 6, 5, "spot target");
  EXPECT_FLOAT_EQ(sp.hotspot, 20.0f);
  EXPECT_FLOAT_EQ(sp.falloff, 40.0f);
  // Cameras, lights and the nameless "EMPTY" add no objects.
  EXPECT_EQ(s->object_count, 0);
}

TEST_F(Reader3DS, FrameCountComesFromTheKeyframerSegment) {
  struct row {
    const char* what;
    std::function<void(chunk_writer&)> keyframer;
    int frames;
  };
  // The segment chunk 0xB008 holds the first and last frame. A normal span counts both ends:
  // 0..100 gives 101, and 7..7 gives 1.
  const row rows[] = {
      {"0..100", [](chunk_writer& w) { w.begin(0xB000).begin(0xB008).s32(0).s32(100).end().end(); },
       101},
      {"single frame",
       [](chunk_writer& w) { w.begin(0xB000).begin(0xB008).s32(7).s32(7).end().end(); }, 1},
      {"end before start",
       [](chunk_writer& w) { w.begin(0xB000).begin(0xB008).s32(10).s32(5).end().end(); }, 100},
      {"no segment", [](chunk_writer& w) { w.begin(0xB000).begin(0xB00A).u16(5).end().end(); }, 1},
      {"no keyframer", nullptr, 1},
  };
  for (const row& r : rows) {
    // Each row reads into a fresh scene, so nothing carries over between rows.
    auto s = load(file_3ds(nullptr, r.keyframer));
    EXPECT_EQ(s->frame_count, r.frames) << r.what;
  }
}

TEST_F(Reader3DS, FileWithoutEditorSectionYieldsNothing) {
  chunk_writer w;
  w.begin(0x4D4D).begin(0x0002).u32(3).end();
  // The keyframer follows the version chunk directly; there is no 0x3D3D editor chunk.
  w.begin(0xB000).begin(0xB008).s32(0).s32(10).end().end().end();
  scene_ptr s = new_scene();
  // These values are set before reading to see what the reader resets. The null objects are never
  // touched, because the count goes back to 0.
  s->frame_count = 42;
  s->object_count = 3;  // counts are reset before anything else
  s->objects[0] = s->objects[1] = s->objects[2] = nullptr;
  EXPECT_EQ(try_load_3ds(s.get(), dir.write("t.3DS", w.bytes)), "");
  EXPECT_EQ(s->object_count, 0);
  EXPECT_EQ(s->camera_count, 0);
  EXPECT_EQ(s->frame_count, 42);  // the reader stops before the keyframer
}

// Writes a node: header (name, flags, parent), then `inside`.
void node(chunk_writer& w, uint16_t id, const std::string& name, int16_t parent,
          const std::function<void(chunk_writer&)>& inside = nullptr) {
  // Chunk 0xB030 holds the file's own node number. 99 is written so that a test would notice if
  // the reader used it instead of its own count.
  w.begin(id).begin(0xB030).s16(99).end();  // node ids of the file are not used
  // Node header 0xB010: name, two u16 flag words, then the parent as an s16 in the reader's
  // numbering.
  w.begin(0xB010).str(name).u16(0).u16(0).s16(parent).end();
  if (inside) inside(w);
  w.end();
}

TEST_F(Reader3DS, KeyframerNumbersNodesAndCreatesDummies) {
  auto s = load(file_3ds(
      [](chunk_writer& w) {
        write_mesh(w, "A", kQuad, kQuadFaces);
        write_mesh(w, "B", kQuad, kQuadFaces);
        w.begin(0x4000).str("CAM").begin(0x4700).f32s({0, 0, 0, 0, 1, 0, 0, 50}).end().end();
      },
      [](chunk_writer& w) {
        w.begin(0xB000).begin(0xB008).s32(0).s32(10).end();
        // Only nodes matched to a mesh, camera, light or dummy get the next number, as the
        // trailing comments show.
        node(w, 0xB002, "A", -1);                             // 0
        node(w, 0xB002, "GHOST", -1);                         // no such mesh: not numbered
        node(w, 0xB002, "$$$DUMMY", 0, [](chunk_writer& w) {  // 1
          w.track_header(0xB020, 1).s32(0).u16(0).f32s({1, 2, 3}).end();
        });
        node(w, 0xB003, "CAM", -1);    // 2
        node(w, 0xB004, "NOCAM", -1);  // 3: skipped, still numbered
        node(w, 0xB002, "B", 1);       // 4
        w.end();
      }));
  ASSERT_EQ(s->object_count, 3);
  EXPECT_EQ(s->objects[0]->node_id, 0);
  EXPECT_EQ(s->objects[0]->parent_id, -1);
  // The two editor meshes fill slots 0 and 1, so the dummy created from the keyframer is appended
  // at 2.
  const ZF_Object3D* dummy = s->objects[2];
  EXPECT_EQ(dummy->type, OBJ_DUMMY);
  EXPECT_STREQ(dummy->name, "$$$DUMMY");
  EXPECT_EQ(dummy->node_id, 1);
  EXPECT_EQ(dummy->parent_id, 0);
  ASSERT_EQ(dummy->pos_track.key_count, 1);
  expect_vec(dummy->pos_track.keys[0].value, 1, 3, 2, "dummy key");
  // A key count of -1 marks a track the file never gave.
  EXPECT_EQ(dummy->rot_track.key_count, -1);
  EXPECT_EQ(s->objects[1]->node_id, 4);
  // "B" is matched to the second editor mesh. It takes number 4 and the dummy as its parent.
  EXPECT_EQ(s->objects[1]->parent_id, 1);
}

TEST_F(Reader3DS, TracksTakeSplineParametersValuesAndPivot) {
  auto s = load(file_3ds(
      [](chunk_writer& w) {
        write_mesh(w, "A", kQuad, kQuadFaces);
        w.begin(0x4000).str("CAM").begin(0x4700).f32s({0, 0, 0, 0, 1, 0, 0, 50}).end().end();
        w.begin(0x4000).str("SUN").begin(0x4600).f32s({0, 0, 0}).end().end();
        w.begin(0x4000).str("SPOT").begin(0x4600).f32s({0, 0, 0});
        w.begin(0x4610).f32s({0, 0, 0, 10, 20}).end().end().end();
      },
      [](chunk_writer& w) {
        w.begin(0xB000);
        node(w, 0xB002, "A", -1, [](chunk_writer& w) {
          w.begin(0xB013).f32s({1, 2, 3}).end();
          // Position: one key with tension only, one with every parameter and a bit above them
          // whose float is dropped.
          w.track_header(0xB020, 2);
          // Flag bit 0x0001 brings only a tension float (0.5) before the value. The other
          // parameters stay 0.
          w.s32(0).u16(0x0001).f32(0.5f).f32s({1, 2, 3});
          // 0x003F sets six bits. Five floats become tension, continuity, bias, ease_to and
          // ease_from, the sixth (99) is read and discarded, and the value (4,5,6) follows.
          w.s32(20).u16(0x003F).f32s({0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 99}).f32s({4, 5, 6});
          w.end();
          w.track_header(0xB021, 2);
          // A rotation key is an angle followed by an axis. The axis is exchanged like a position,
          // and the angle lands in w.
          w.s32(0).u16(0).f32s({0.5f, 1, 2, 3});
          w.s32(10).u16(0).f32s({0.25f, 0, 0, 1});
          w.end();
          w.track_header(0xB022, 1).s32(0).u16(0).f32s({2, 2, 2}).end();
        });
        node(w, 0xB003, "CAM", -1, [](chunk_writer& w) {
          w.track_header(0xB023, 1).s32(0).u16(0).f32(60).end();
          w.track_header(0xB024, 2).s32(0).u16(0).f32(0).s32(5).u16(0).f32(30).end();
        });
        node(w, 0xB004, "CAM", -1, [](chunk_writer& w) {
          // Node type 0xB004 is the camera's target node, so this position track becomes the
          // camera's target track.
          w.track_header(0xB020, 1).s32(3).u16(0).f32s({7, 8, 9}).end();
        });
        node(w, 0xB005, "SUN", -1, [](chunk_writer& w) {
          w.track_header(0xB025, 1).s32(0).u16(0).f32s({1, 0.5f, 0.25f}).end();
        });
        // For the spotlight, 0xB007 carries its own position and 0xB006 its target: (1,2,3) goes
        // to pos_track and (4,5,6) to target_track.
        node(w, 0xB007, "SPOT", -1, [](chunk_writer& w) {
          w.track_header(0xB020, 1).s32(0).u16(0).f32s({1, 2, 3}).end();
        });
        node(w, 0xB006, "SPOT", -1, [](chunk_writer& w) {
          w.track_header(0xB020, 1).s32(0).u16(0).f32s({4, 5, 6}).end();
        });
        w.end();
      }));
  const ZF_Object3D* o = s->objects[0];
  expect_vec(o->aux_vector, 1, 3, 2, "pivot");
  for (int i = 0; i < 4; ++i)
    expect_vec(o->position_list[i], kQuad[i].x - 1, kQuad[i].z - 3, kQuad[i].y - 2, "pivoted");

  ASSERT_EQ(o->pos_track.key_count, 2);
  const veckey& k0 = o->pos_track.keys[0];
  EXPECT_EQ(k0.spline_flags, 0x0001);
  EXPECT_FLOAT_EQ(k0.tension, 0.5f);
  EXPECT_EQ(k0.continuity, 0.0f);
  EXPECT_EQ(k0.bias, 0.0f);
  EXPECT_EQ(k0.ease_to, 0.0f);
  EXPECT_EQ(k0.ease_from, 0.0f);
  expect_vec(k0.value, 1, 3, 2, "key 0");
  const veckey& k1 = o->pos_track.keys[1];
  EXPECT_EQ(k1.frame, 20);
  EXPECT_FLOAT_EQ(k1.tension, 0.1f);
  EXPECT_FLOAT_EQ(k1.continuity, 0.2f);
  EXPECT_FLOAT_EQ(k1.bias, 0.3f);
  EXPECT_FLOAT_EQ(k1.ease_to, 0.4f);
  EXPECT_FLOAT_EQ(k1.ease_from, 0.5f);
  expect_vec(k1.value, 4, 6, 5, "key 1 after a dropped parameter");

  ASSERT_EQ(o->rot_track.key_count, 2);
  const rotkey& r1 = o->rot_track.keys[1];
  EXPECT_FLOAT_EQ(r1.rotation.x, 0.0f);
  EXPECT_FLOAT_EQ(r1.rotation.y, 1.0f);  // file z
  EXPECT_FLOAT_EQ(r1.rotation.z, 0.0f);
  EXPECT_FLOAT_EQ(r1.rotation.w, 0.25f);
  EXPECT_FLOAT_EQ(o->rot_track.keys[0].angle_sum, 0.5f);
  // angle_sum accumulates the key angles: 0.5, then 0.5 + 0.25 = 0.75.
  EXPECT_FLOAT_EQ(r1.angle_sum, 0.75f);
  ASSERT_EQ(o->scale_track.key_count, 1);

  const camera& c = s->cameras[0];
  ASSERT_EQ(c.fov_track.key_count, 1);
  EXPECT_FLOAT_EQ(c.fov_track.keys[0].value, 60.0f);
  ASSERT_EQ(c.roll_track.key_count, 2);
  EXPECT_EQ(c.roll_track.keys[1].frame, 5);
  EXPECT_FLOAT_EQ(c.roll_track.keys[1].value, 30.0f);
  ASSERT_EQ(c.target_track.key_count, 1);
  expect_vec(c.target_track.keys[0].value, 7, 9, 8, "camera target key");
  // The camera node gave only fov and roll tracks, so its position track stays absent.
  EXPECT_EQ(c.pos_track.key_count, -1);

  ASSERT_EQ(s->lights[0].colour_track.key_count, 1);
  expect_vec(s->lights[0].colour_track.keys[0].value, 1, 0.25, 0.5, "colour key (exchanged too)");
  ASSERT_EQ(s->spotlights[0].pos_track.key_count, 1);
  ASSERT_EQ(s->spotlights[0].target_track.key_count, 1);
  expect_vec(s->spotlights[0].target_track.keys[0].value, 4, 6, 5, "spot target key");
}

// Counts are unsigned 16-bit: a mesh of 40000 points and faces that use the last one loads.
TEST_F(Reader3DS, CountsAboveThirtyTwoThousandAreUnsigned) {
  // 40000 points do not fit in a signed 16-bit count. Each x equals the point's index, so the last
  // point reads 39999.
  std::vector<vector3> points(40000);
  for (size_t i = 0; i < points.size(); ++i) points[i] = {float(i), 0, 0};
  std::vector<std::array<uint16_t, 3>> faces(33000, {0, 1, 39999});
  auto s = load(file_3ds([&](chunk_writer& w) {
    write_mesh(w, "BIG", points, faces, [](chunk_writer& w) {
      // Both face indices, 32999 and 32768, are above 32767, so they would turn negative if read
      // as signed.
      w.begin(0x4130).str("RED").u16(2).u16(32999).u16(32768).end();
    });
  }));
  const ZF_Object3D* o = s->objects[0];
  ASSERT_EQ(o->num_vertex, 40000);
  ASSERT_EQ(o->num_tria, 33000);
  EXPECT_FLOAT_EQ(o->position_list[39999].x, 39999.0f);
  EXPECT_EQ(o->tria_list[32999].v[2], &o->vertex_list[39999]);
  EXPECT_EQ(o->tria_list[32768].material, &s->materials[0]);
}

// Every broken size, count, index or name is refused with a message; those naming no chunk of
// their own name the file.
TEST_F(Reader3DS, BrokenFilesAreRefusedWithAMessage) {
  // Builds object "M" whose mesh chunk holds only what `inside_mesh` writes, to test one subchunk
  // at a time.
  auto mesh_with = [](std::function<void(chunk_writer&)> inside_mesh) {
    return file_3ds([=](chunk_writer& w) {
      w.begin(0x4000).str("M").begin(0x4100);
      inside_mesh(w);
      w.end().end();
    });
  };
  // A chunk header is a u16 id followed by a u32 length, so the length starts 2 bytes into the
  // chunk.
  auto with_length = [](std::vector<uint8_t> bytes, size_t offset, uint32_t length) {
    std::memcpy(&bytes[offset + 2], &length, 4);
    return bytes;
  };
  const std::vector<uint8_t> good =
      file_3ds([](chunk_writer& w) { write_mesh(w, "M", kQuad, kQuadFaces); });
  // Offsets in `good`: main 0, version 6, editor 16, object 22 ("M\0"), mesh 30, points 36.
  struct row {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* message;
  };
  std::vector<uint8_t> short_trailer = good;
  short_trailer.insert(short_trailer.end(), {1, 2, 3});
  // The root's length is stretched to cover the three added bytes. They then sit inside the main
  // chunk after the editor, too short for another header.
  const std::vector<uint8_t> trailer_in_root = with_length(short_trailer, 0, short_trailer.size());
  const row rows[] = {
      {"empty file", {}, "the file is empty"},
      {"shorter than a header", {0x4D, 0x4D, 6}, "too few for a chunk header"},
      {"main chunk past the data", with_length(good, 0, good.size() + 1),
       "runs past the end of the data"},
      {"chunk past its parent", with_length(good, 22, good.size()),
       "runs past the end of its parent"},
      {"zero-length chunk", with_length(good, 6, 0), "has length 0"},
      {"length shorter than a header", with_length(good, 6, 5), "shorter than its header"},
      {"stray bytes at the end of a chunk", trailer_in_root, "too few for a chunk header"},
      {"name without its end",
       file_3ds([](chunk_writer& w) { w.begin(0x4000).raw("ABCD", 4).end(); }),
       "runs past the end of its chunk"},
      {"points past the chunk", mesh_with([](chunk_writer& w) {
         // A count of 3 needs 36 bytes of floats, but only 24 follow.
         w.begin(0x4110).u16(3).f32s({1, 2, 3, 4, 5, 6}).end();
       }),
       "vertex list: a count of 3"},
      {"point chunk without its count", mesh_with([](chunk_writer& w) { w.begin(0x4110).end(); }),
       "vertex list: 2 bytes"},
      {"faces past the chunk", mesh_with([](chunk_writer& w) {
         w.begin(0x4110).u16(0).end();
         // Two faces need 16 bytes after the count, but only 8 are given.
         w.begin(0x4120).u16(2).u16(0).u16(0).u16(0).u16(0).end();
       }),
       "a count of 2"},
      {"face index past the points", file_3ds([](chunk_writer& w) {
         write_mesh(w, "M", kQuad, {{0, 1, 4}});
       }),
       "face 0 uses vertex 4 of 4"},
      {"material group past the faces", file_3ds([](chunk_writer& w) {
         write_mesh(w, "M", kQuad, kQuadFaces,
                    [](chunk_writer& w) { w.begin(0x4130).str("RED").u16(1).u16(2).end(); });
       }),
       "lists face 2 of 2"},
      {"material group past its chunk", file_3ds([](chunk_writer& w) {
         // The count is checked against the chunk's size even when the name matches no material.
         write_mesh(w, "M", kQuad, kQuadFaces,
                    [](chunk_writer& w) { w.begin(0x4130).str("NOPE").u16(5).u16(0).end(); });
       }),
       "material group: a count of 5"},
      {"mapping count differs", file_3ds([](chunk_writer& w) {
         write_mesh(w, "M", kQuad, kQuadFaces, nullptr, [](chunk_writer& w) {
           // The mapping count (3) differs from the point count (4). This message carries no file
           // name.
           w.begin(0x4140).u16(3).f32s({0, 0, 0, 0, 0, 0}).end();
         });
       }),
       "ZF_Object3D::load3DS_mapcoord_list: num_vertex != numero entry della lista!"},
      {"mapping past its chunk", file_3ds([](chunk_writer& w) {
         write_mesh(w, "M", kQuad, kQuadFaces, nullptr, [](chunk_writer& w) {
           // Four (u, v) pairs need 32 bytes, but only 16 follow.
           w.begin(0x4140).u16(4).f32s({0, 0, 0, 0}).end();
         });
       }),
       "mapping coordinates: a count of 4"},
      {"mesh without points", mesh_with([](chunk_writer& w) { w.begin(0x4120).u16(0).end(); }),
       "ZF_Object3D::loadmesh_3DS: Vertex-List chunk non trovato!"},
      {"mesh without faces", mesh_with([](chunk_writer& w) { w.begin(0x4110).u16(0).end(); }),
       "ZF_Object3D::loadmesh_3DS: Face-List chunk non trovato!"},
      {"camera settings cut short", file_3ds([](chunk_writer& w) {
         // A camera needs eight floats; only three are given.
         w.begin(0x4000).str("C").begin(0x4700).f32s({1, 2, 3}).end().end();
       }),
       "camera: 4 bytes"},
      {"negative key count",
       file_3ds(nullptr,
                [](chunk_writer& w) {
                  // The header's u32(0) stands for both flag words, followed by parent -1.
                  w.begin(0xB000).begin(0xB002).begin(0xB010).str("$$$DUMMY").u32(0).s16(-1).end();
                  w.track_header(0xB020, -1).end().end().end();
                }),
       "key count -1"},
      {"keys past the chunk",
       file_3ds(nullptr,
                [](chunk_writer& w) {
                  w.begin(0xB000).begin(0xB002).begin(0xB010).str("$$$DUMMY").u32(0).s16(-1).end();
                  w.track_header(0xB020, 1000000).s32(0).u16(0).f32s({1, 2, 3}).end().end().end();
                }),
       "key track: a count of 1000000"},
      {"spline parameters past the chunk",
       file_3ds(nullptr,
                [](chunk_writer& w) {
                  w.begin(0xB000).begin(0xB002).begin(0xB010).str("$$$DUMMY").u32(0).s16(-1).end();
                  // With every flag bit set, a key needs more floats than the four given.
                  w.track_header(0xB021, 1).s32(0).u16(0xFFFF).f32s({1, 2, 3, 4}).end().end().end();
                }),
       "key track: 4 bytes"},
      {"node without header",
       file_3ds(
           nullptr,
           [](chunk_writer& w) { w.begin(0xB000).begin(0xB003).begin(0xB020).end().end().end(); }),
       "has no header (0xB010)"},
      {"node header cut short",
       file_3ds(nullptr,
                [](chunk_writer& w) {
                  // After the name "L" only one u16 follows, so the second flag word and the
                  // parent (4 bytes) are missing.
                  w.begin(0xB000).begin(0xB005).begin(0xB010).str("L").u16(0).end().end().end();
                }),
       "node header: 4 bytes"},
      {"endless segment",
       file_3ds(nullptr,
                [](chunk_writer& w) {
                  // The span from INT_MIN to INT_MAX cannot be counted in an int.
                  w.begin(0xB000).begin(0xB008).s32(INT_MIN).s32(INT_MAX).end().end();
                }),
       "is too long"},
  };
  for (const row& r : rows) {
    const std::string message = refusal(r.bytes);
    EXPECT_NE(message.find(r.message), std::string::npos)
        << r.what << ": got \"" << message << "\"";
    // Messages containing "non trovato" or "numero entry" carry no file name. Every other message
    // must contain the full path written by the fixture.
    if (std::string(r.message).find("non trovato") == std::string::npos &&
        std::string(r.message).find("numero entry") == std::string::npos) {
      EXPECT_NE(message.find(dir.file("t.3DS")), std::string::npos) << r.what << ": " << message;
    }
  }
}

TEST_F(Reader3DS, MissingFileIsRefused) {
  scene_ptr s = new_scene();
  // The file is never written, so opening it fails. The message must still name the file.
  const std::string message = try_load_3ds(s.get(), dir.file("none.3DS"));
  EXPECT_NE(message.find("none.3DS"), std::string::npos) << message;
}

// The scene's capacities hold: a file with more cameras than the scene has room for is refused.
TEST_F(Reader3DS, MoreCamerasThanTheSceneHoldsAreRefused) {
  const std::string message = refusal(file_3ds([](chunk_writer& w) {
    char name[8];
    // `<=` writes MAX_CAMERAS + 1 cameras: one more than the scene holds.
    for (int i = 0; i <= MAX_CAMERAS; ++i) {
      std::snprintf(name, sizeof name, "C%d", i);
      w.begin(0x4000).str(name).begin(0x4700).f32s({0, 0, 0, 0, 1, 0, 0, 50}).end().end();
    }
  }));
  EXPECT_NE(message.find("cameras"), std::string::npos) << message;
}

}  // namespace
