// The Z3D reader on byte fixtures built here: every record type, the end of the file, the limits
// it refuses, damaged copies of the fixture, and the scenes of the generated show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "image/image.h"
#include "loaders/loaders.h"
#include "objects/object3d.h"
#include "objects/particles.h"
#include "objects/patch.h"
#include "objects/twist.h"
#include "objects/view.h"
#include "objects/warps.h"
#include "scene/scene.h"
#include "script_fixture.h"

using namespace zf_scripts;

namespace {

// Writes records: int32 type, name + NUL, int32 length, data.
class z3d_file {
 public:
  // Opens a record: notes its offset in starts, writes the type and the name with its NUL, then a
  // zero placeholder for the length that end() fills in. Only one record can be open at a time,
  // because length_at_ holds a single offset.
  z3d_file& begin(int32_t type, const std::string& name) {
    starts.push_back(bytes.size());
    i32(type);
    str(name);
    length_at_ = bytes.size();
    i32(0);
    return *this;
  }
  z3d_file& end() {
    // The length counts only the data after the length field. For begin(0,
    // "").i32(10).i32(109).end(): 4 bytes of type, 1 byte of empty name, the length at offset 5,
    // then 8 bytes of data. The size is 17, so n = 17 - 5 - 4 = 8.
    const int32_t n = static_cast<int32_t>(bytes.size() - length_at_ - 4);
    std::memcpy(&bytes[length_at_], &n, 4);
    return *this;
  }
  // Values are copied in the host's byte order, so the fixtures match a reader that runs on the
  // same machine.
  z3d_file& i32(int32_t v) { return raw(&v, 4); }
  z3d_file& f32(float v) { return raw(&v, 4); }
  z3d_file& u8(uint8_t v) { return raw(&v, 1); }
  // Writes s.size() + 1 bytes, so the terminating NUL goes into the file as the name separator.
  z3d_file& str(const std::string& s) { return raw(s.c_str(), s.size() + 1); }
  z3d_file& vec(float x, float y, float z) { return f32(x).f32(y).f32(z); }
  z3d_file& spline(float t, float c, float b, float to, float from) {
    return f32(t).f32(c).f32(b).f32(to).f32(from);
  }
  // Every other writer ends here, appending n bytes and returning the builder so calls can chain.
  z3d_file& raw(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
    return *this;
  }
  // A whole record with only an int32 of data (end, or a test's filler).
  z3d_file& end_record(int32_t word) { return begin(100, "").i32(word).end(); }

  // The whole file as built so far; tests cut, overwrite or write it out directly.
  std::vector<uint8_t> bytes;
  // Only begin() adds to this, so raw words written after the last record (like full_scene's
  // trailing word) are not listed.
  std::vector<size_t> starts;  // offset of every record

 private:
  // Offset of the open record's length field, overwritten by each begin().
  size_t length_at_ = 0;
};

// One record of every type, a few that name nothing, an end record passed over and one that ends
// the file, then bytes that are never read.
z3d_file full_scene() {
  // Material numbers 1 and 2 in the table map to STONE and GLASS, which the fixture's material
  // script declares in that order. Tests therefore expect materials[0] for STONE and materials[1]
  // for GLASS.
  z3d_file f;
  // Frames 10 to 109 inclusive: the test expects frame_count 109 - 10 + 1 = 100.
  f.begin(0, "").i32(10).i32(109).end();
  // Material table: pairs of number and name, ended by -1.
  f.begin(50, "").i32(1).str("STONE").i32(2).str("GLASS").i32(-1).end();
  // The 1 before each name says a name follows. "plain" below writes 0 for its parent and so gives
  // no name.
  f.begin(1, "box").i32(1).str("root").i32(1).str("STONE");
  for (int i = 0; i < 9; ++i) f.f32(9.0f);
  // Position and pivot; the test reads them back with y and z exchanged, as (100, 300, 200) and
  // (1, 3, 2).
  f.vec(100, 200, 300).vec(1, 2, 3).end();
  // Vertex 0 (10, 20, 30) becomes (10, 30, 20) after the exchange, minus the exchanged pivot (1,
  // 3, 2), giving (9, 27, 18).
  f.begin(2, "box").i32(4).vec(10, 20, 30).vec(11, 20, 30).vec(11, 21, 30).vec(10, 21, 31).end();
  // Three faces: (0, 1, 2), (2, 3, 0) and (1, 2, 3).
  f.begin(3, "box").i32(3).i32(0).i32(1).i32(2).i32(2).i32(3).i32(0).i32(1).i32(2).i32(3).end();
  // Three mapping pairs (u, v); v is read back negated, so the first pair's 0.25 becomes -0.25.
  f.begin(4, "box").i32(3).f32(0.0f).f32(0.25f).f32(1.0f).f32(0.5f).f32(0.5f).f32(1.0f).end();
  // Face mapping for only two of the three faces, each as three mapping indices and a material
  // number. Number 2 is GLASS, and 9 is absent from the table.
  f.begin(5, "box").i32(2).i32(0).i32(1).i32(2).i32(2).i32(2).i32(1).i32(0).i32(9).end();
  // No parent and a material name that matches nothing; with no vertex record the mesh keeps zero
  // vertices.
  f.begin(1, "plain").i32(0).i32(1).str("NOPE");
  for (int i = 0; i < 9; ++i) f.f32(0.0f);
  f.vec(0, 0, 0).vec(0, 0, 0).end();
  // Dummy "lamp" with parent "box"; both vectors are read back with y and z exchanged.
  f.begin(6, "lamp").i32(7).str("box").vec(1, 2, 3).vec(4, 5, 6).end();
  // Patch "silk" with no parent, material GLASS and pivot (1, 2, 3), which the test expects
  // unexchanged.
  f.begin(7, "silk").i32(0).i32(1).str("GLASS").vec(1, 2, 3);
  // Four control points; the last one (0, 1, 5) is expected as (0, 5, 1).
  f.i32(4).vec(0, 0, 0).vec(1, 0, 0).vec(1, 1, 0).vec(0, 1, 5);
  f.i32(8);
  // Eight handles (i, 0, 1), so handle 7 reads back as (7, 1, 0).
  for (int i = 0; i < 8; ++i) f.vec(static_cast<float>(i), 0, 1);
  // Four texture pairs; the last v of 0.75 reads back as -0.75.
  f.i32(4).f32(0).f32(0).f32(1).f32(0).f32(1).f32(1).f32(0).f32(0.75f);
  // One patch of kind 0. Kind 1 is refused (see the "triangular patch" row of the refusal table).
  f.i32(1).i32(0);
  // Twenty indices in order: four corners, eight edge handles, four interior handles and four
  // texture corners (3, 2, 1, 0).
  for (int i : {0, 1, 2, 3, 0, 1, 2, 3, 4, 5, 6, 7, 4, 5, 6, 7, 3, 2, 1, 0}) f.i32(i);
  f.end();
  // Camera: near 5, far 3000, a field of view of 1.0 stored halved as 0.5, roll 0.25, then
  // position and target.
  f.begin(8, "cam").f32(5).f32(3000).f32(1.0f).f32(0.25f).vec(0, -500, 300).vec(1, 2, 3).end();
  // Light colour (0.5, 1, 0.25) is scaled by 255 to (127.5, 255, 63.75).
  f.begin(9, "sun").f32(0.5f).f32(1.0f).f32(0.25f).vec(4, 5, 6).end();
  // Particle system parented to "box": emitter width 2 and length 3, speed -1.5, variation 0.2.
  f.begin(10, "fountain").i32(1).str("box").f32(2).f32(3).f32(-1.5f).f32(0.2f);
  // Life 40, start time 5, at most 200 particles, position, then the two warp names it uses.
  f.i32(40).i32(5).i32(200).vec(1, 2, 3).i32(2).str("breeze").str("down").end();
  // Wind with no parent: strength 0.5, decay 0.1, spherical 1, turbulence 2, frequency 3, scale 4,
  // position.
  f.begin(60, "breeze").i32(0).f32(0.5f).f32(0.1f).i32(1).f32(2).f32(3).f32(4).vec(7, 8, 9).end();
  // Gravity parented to "box": strength 9.8, decay 0, not spherical.
  f.begin(61, "down").i32(1).str("box").f32(9.8f).f32(0).i32(0).vec(1, 2, 3).end();
  // Each twist record appends one modifier to "box". This one has angle 90 and bias 45 in degrees
  // (stored as radians), axis 2, limits 10 and -10 with limits on, and its centre.
  f.begin(63, "box").f32(90).f32(45).i32(2).f32(10).f32(-10).i32(1).vec(1, 2, 3).end();
  // The second twist becomes modifier 1, which the later tracks with selector 1 address.
  f.begin(63, "box").f32(-45).f32(0).i32(0).f32(0).f32(0).i32(0).vec(0, 0, 0).end();
  // Tracks.
  f.begin(11, "box").u8(2).i32(2);
  // Position track with two keys, each as frame, value and five spline floats (tension,
  // continuity, bias, ease to, ease from).
  f.i32(0).vec(1, 2, 3).spline(0.1f, 0.2f, 0.3f, 0.4f, 0.5f);
  f.i32(50).vec(4, 5, 6).spline(0, 0, 0, 0, 0).end();
  // Rotation keys carry frame, axis and angle with no spline floats, so their tension reads back
  // as 0. The angles accumulate: angle_sum of key 1 is 0.5 + 0.25 = 0.75.
  f.begin(12, "box").u8(1).i32(2).i32(0).vec(0, 0, 1).f32(0.5f).i32(10).vec(1, 0, 0).f32(0.25f);
  f.end();
  // Scale track with one key at (2, 2, 2).
  f.begin(20, "box").u8(0).i32(1).i32(0).vec(2, 2, 2).end();
  // Camera field-of-view track.
  f.begin(13, "cam").u8(1).i32(1).i32(0).f32(60).end();
  // Camera roll track: 30 reads back as -30, and its tension 0.5 is kept.
  f.begin(14, "cam").u8(2).i32(1).i32(0).f32(30).spline(0.5f, 0, 0, 0, 0).end();
  // Camera position key at frame 3.
  f.begin(17, "cam").u8(1).i32(1).i32(3).vec(1, 2, 3).end();
  f.begin(18, "cam").u8(1).i32(1).i32(4).vec(4, 5, 6).end();
  // Light colour keys are exchanged too: (0.1, 0.2, 0.3) reads back as (0.1, 0.3, 0.2).
  f.begin(15, "sun").u8(1).i32(1).i32(0).vec(0.1f, 0.2f, 0.3f).end();
  f.begin(16, "sun").u8(1).i32(1).i32(6).vec(7, 8, 9).end();
  // Point and handle track records give the index before the track: point 2 here and handle 5
  // below. Every other point or handle keeps key_count -1.
  f.begin(19, "silk").i32(2).u8(1).i32(1).i32(8).vec(1, 2, 3).end();
  f.begin(21, "silk").i32(5).u8(1).i32(1).i32(9).vec(4, 5, 6).end();
  // Alpha track of material GLASS, with 128 at frame 0 and 64 at frame 10.
  f.begin(22, "GLASS").u8(1).i32(2).i32(0).f32(128).i32(10).f32(64).end();
  // The trailing byte selects the twist: 1 is the second twist, whose centre track this is.
  f.begin(23, "box").u8(1).i32(1).i32(0).vec(1, 2, 3).u8(1).end();
  // Types 24 to 27 address the angle, bias, upper and lower tracks. The selector type % 2
  // alternates between modifier 0 and 1, and each key holds its own type number as its value.
  for (int type = 24; type <= 27; ++type)
    f.begin(type, "box").u8(1).i32(1).i32(0).f32(static_cast<float>(type)).u8(type % 2).end();
  // Records that name nothing, and a type the reader does not know.
  f.begin(11, "ghost").u8(1).i32(1).i32(0).vec(9, 9, 9).end();
  f.begin(11, "$$$DUMMY").u8(1).i32(1).i32(0).vec(9, 9, 9).end();
  f.begin(13, "nocam").u8(1).i32(1).i32(0).f32(1).end();
  // An unknown type is passed over by its length.
  f.begin(77, "box").i32(123).end();
  // An end record with data 0 does not stop reading, so "late" after it is still loaded.
  f.end_record(0);
  f.begin(9, "late").f32(0).f32(0).f32(0).vec(0, 0, 0).end();
  // The end record with data 1 stops reading; the word after it is never read.
  f.end_record(1);
  f.i32(0x12345678);
  return f;
}

// Deletes every object and zeroes the count. Calling it a second time on the same scene therefore
// deletes nothing.
void release(scene* s) {
  for (int i = 0; i < s->object_count; ++i) delete s->objects[i];
  s->object_count = 0;
}

class Z3DReader : public script_test {
 protected:
  // The script declares STONE then GLASS, which fixes their indices 0 and 1 in every loaded scene.
  Z3DReader() { write_file("t.ZFM", "material \"STONE\" { } material \"GLASS\" { }"); }
  ~Z3DReader() override { release(s.get()); }

  // A fresh scene with the materials STONE and GLASS and the defaults, then the file, in the
  // scene loader's order.
  void load(const std::vector<uint8_t>& bytes) {
    // Objects from the previous load are freed before the scene holding them is replaced.
    release(s.get());
    s = std::make_unique<scene>();
    load_material_script("t.ZFM", s.get());
    add_default_materials(s.get());
    s->format = SCENE_Z3D;
    write_file("t.Z3D", bytes);
    load_Z3D_file(s.get(), "t.Z3D");
  }
  // The message of the refusal, "" when the file loads.
  std::string refusal(const std::vector<uint8_t>& bytes) {
    // Any fatal error raised while loading is caught and its message returned.
    return fatal_message([&] { load(bytes); });
  }
  ZF_Object3D* object(const char* name) { return find_object(s.get(), name); }

  // Starts as an empty scene so the destructor and the first load() have something to release.
  std::unique_ptr<scene> s = std::make_unique<scene>();
};

void expect_vec(const vector3& v, float x, float y, float z) {
  EXPECT_FLOAT_EQ(v.x, x);
  EXPECT_FLOAT_EQ(v.y, y);
  EXPECT_FLOAT_EQ(v.z, z);
}

TEST_F(Z3DReader, MeshRecordsBuildGeometryWithYAndZExchanged) {
  // One load checks the meshes; the later tests reload the same fixture for the other record
  // types.
  load(full_scene().bytes);
  EXPECT_EQ(s->frame_count, 100);
  // The patch, particle system and warps are objects too; cameras and lights are counted apart.
  ASSERT_EQ(s->object_count, 7);  // box, plain, lamp, silk, fountain, breeze, down
  ZF_Object3D* box = s->objects[0];
  EXPECT_STREQ(box->name, "box");
  EXPECT_EQ(box->type, OBJ_MESH);
  EXPECT_STREQ(box->parent_name, "root");
  EXPECT_EQ(box->default_material, &s->materials[0]);
  expect_vec(box->position, 100, 300, 200);
  expect_vec(box->aux_vector, 1, 3, 2);
  ASSERT_EQ(box->num_vertex, 4);
  // The vertex positions are stored relative to the exchanged pivot.
  expect_vec(box->position_list[0], 9, 27, 18);  // (10, 30, 20) minus the pivot
  expect_vec(box->position_list[3], 9, 28, 19);
  for (int i = 0; i < 4; ++i) {
    const vertex& v = box->vertex_list[i];
    // Each vertex points into the four parallel per-vertex arrays at the same index.
    EXPECT_EQ(v.pos, &box->position_list[i]);
    EXPECT_EQ(v.view, &box->view_list[i]);
    EXPECT_EQ(v.normal, &box->normal_list[i]);
    EXPECT_EQ(v.screen, &box->screen_list[i]);
  }
  ASSERT_EQ(box->num_tria, 3);
  // Face 1 was written as (2, 3, 0).
  EXPECT_EQ(box->tria_list[1].v[0], &box->vertex_list[2]);
  EXPECT_EQ(box->tria_list[1].v[1], &box->vertex_list[3]);
  EXPECT_EQ(box->tria_list[1].v[2], &box->vertex_list[0]);
  ASSERT_EQ(box->num_mapcoord, 3);
  EXPECT_FLOAT_EQ(box->mapcoord_list[0].v, -0.25f);
  EXPECT_FLOAT_EQ(box->mapcoord_list[1].u, 1.0f);
  // Face mapping: corners take mapping pairs, material numbers go through the table; a number
  // missing from it looks up the empty name (no material here); faces beyond the record share
  // one (0, 0) pair of their own.
  const tria& t0 = box->tria_list[0];
  EXPECT_EQ(t0.uv[0], &box->mapcoord_list[0]);
  EXPECT_EQ(t0.uv[2], &box->mapcoord_list[2]);
  EXPECT_EQ(t0.material, &s->materials[1]);
  EXPECT_EQ(box->tria_list[1].uv[0], &box->mapcoord_list[2]);
  EXPECT_EQ(box->tria_list[1].material, nullptr);
  const tria& t2 = box->tria_list[2];
  ASSERT_NE(t2.uv[0], nullptr);
  // The shared pair of faces beyond the record lies outside the three pairs read from the file.
  EXPECT_TRUE(t2.uv[0] < box->mapcoord_list || t2.uv[0] >= box->mapcoord_list + 3);
  EXPECT_EQ(t2.uv[1], t2.uv[0]);
  EXPECT_EQ(t2.uv[2], t2.uv[0]);
  EXPECT_EQ(t2.uv[0]->u, 0.0f);
  EXPECT_EQ(t2.uv[0]->v, 0.0f);

  ZF_Object3D* plain = s->objects[1];
  // Written with a 0 flag, so no parent name is stored.
  EXPECT_EQ(plain->parent_name, nullptr);
  EXPECT_EQ(plain->default_material, nullptr) << "a material name that matches nothing";
  EXPECT_EQ(plain->num_vertex, 0);
}

// A mesh whose face mapping covers only some of its faces, or none: every face is drawn through
// a mapping pair (those without one used to be drawn through a null pointer).
TEST_F(Z3DReader, FacesWithoutFaceMappingAreDrawn) {
  // Runs once with one face mapped and once with no face mapping at all.
  for (bool partial : {true, false}) {
    SCOPED_TRACE(partial ? "face mapping for the first face" : "no face mapping");
    z3d_file f;
    // Frames 0 to 10, so do_frame(0.5) later falls inside the animation.
    f.begin(0, "").i32(0).i32(10).end();
    // No parent and no material name, so the faces draw with the default material.
    f.begin(1, "quad").i32(0).i32(0);
    for (int i = 0; i < 9; ++i) f.f32(0.0f);
    f.vec(0, 0, 0).vec(0, 0, 0).end();
    // Upright in the file's x-z plane, facing the camera, both windings.
    f.begin(2, "quad").i32(4).vec(-10, 0, -10).vec(10, 0, -10).vec(10, 0, 10).vec(-10, 0, 10).end();
    f.begin(3, "quad").i32(4);
    // Faces (0, 1, 2) and (0, 2, 3) and the same two reversed, so some face faces the camera
    // whichever winding is culled.
    for (int i : {0, 1, 2, 0, 2, 3, 2, 1, 0, 3, 2, 0}) f.i32(i);
    f.end();
    f.begin(4, "quad").i32(3).f32(0.5f).f32(0.5f).f32(1).f32(0).f32(1).f32(1).end();
    // One mapped face with material -1; the other three faces fall beyond the record.
    if (partial) f.begin(5, "quad").i32(1).i32(0).i32(1).i32(2).i32(-1).end();
    // Camera at file position (0, -100, 0) aimed at the origin, where the quad stands.
    f.begin(8, "cam").f32(5).f32(3000).f32(1.0f).f32(0).vec(0, -100, 0).vec(0, 0, 0).end();
    // One key each for position, rotation and scale, so the quad has a defined transform at every
    // frame.
    f.begin(11, "quad").u8(1).i32(1).i32(0).vec(0, 0, 0).end();
    f.begin(12, "quad").u8(1).i32(1).i32(0).vec(0, 0, 1).f32(0).end();
    f.begin(20, "quad").u8(1).i32(1).i32(0).vec(1, 1, 1).end();
    // A light makes the default material the lit "RGB", which draws.
    f.begin(9, "sun").f32(1).f32(1).f32(1).vec(0, -100, 0).end();
    f.begin(15, "sun").u8(1).i32(1).i32(0).vec(1, 1, 1).end();
    f.begin(16, "sun").u8(1).i32(1).i32(0).vec(0, -100, 0).end();
    f.begin(17, "cam").u8(1).i32(1).i32(0).vec(0, -100, 0).end();
    f.begin(18, "cam").u8(1).i32(1).i32(0).vec(0, 0, 0).end();
    // Ends the file with the end record with data 1.
    f.end_record(1);
    load(f.bytes);
    const ZF_Object3D* quad = object("quad");
    ASSERT_NE(quad, nullptr);
    // Every corner of every face must have a mapping pair before anything is drawn.
    for (int k = 0; k < quad->num_tria; ++k)
      for (const mapcoord* uv : quad->tria_list[k].uv) ASSERT_NE(uv, nullptr) << "face " << k;

    image screen;
    screen.create_blank(320, 240, "screen");
    s->set_imagebuffer(screen.get_imagebuffer());
    // The set-up resolves the loaded scene; ready() confirms it before a frame is drawn.
    s->init();
    ASSERT_TRUE(s->ready());
    // Calls recorded before the frame are dropped, so only the frame's own draw calls are counted.
    dx.clear();
    s->do_frame(0.5);
    const std::vector<std::string> calls = dx.calls();
    // rfind with position 0 tests whether the call name starts with DrawPrimitive.
    EXPECT_GT(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& c) { return c.rfind("DrawPrimitive", 0) == 0; }),
              0);
  }
}

TEST_F(Z3DReader, DummyCameraAndLightRecords) {
  load(full_scene().bytes);
  ZF_Object3D* lamp = object("lamp");
  ASSERT_NE(lamp, nullptr);
  EXPECT_EQ(lamp->type, OBJ_DUMMY);
  EXPECT_STREQ(lamp->parent_name, "box");
  // Only the parent name is read; the pointer and parent_id stay unresolved until set-up.
  EXPECT_EQ(lamp->parent, nullptr);
  EXPECT_EQ(lamp->parent_id, -1);
  EXPECT_EQ(lamp->sprite_image, nullptr);
  expect_vec(lamp->position, 1, 3, 2);
  expect_vec(lamp->aux_vector, 4, 6, 5);
  // The billboard's records exist for the set-up to fill.
  EXPECT_NE(lamp->vertex_list, nullptr);
  EXPECT_NE(lamp->screen_list, nullptr);
  EXPECT_NE(lamp->mapcoord_list, nullptr);
  EXPECT_NE(lamp->tria_list, nullptr);

  // The camera keeps file values apart from the halved field of view, its tangent and the
  // exchanged vectors.
  ASSERT_EQ(s->camera_count, 1);
  const camera& c = s->cameras[0];
  EXPECT_STREQ(c.name, "cam");
  EXPECT_FLOAT_EQ(c.near, 5);
  EXPECT_FLOAT_EQ(c.far, 3000);
  EXPECT_FLOAT_EQ(c.fov, 0.5f);
  EXPECT_FLOAT_EQ(c.tan_fov, std::tan(0.5f));
  EXPECT_FLOAT_EQ(c.roll, 0.25f);
  expect_vec(c.position, 0, 300, -500);
  expect_vec(c.target, 1, 3, 2);

  // The test counts "late" because reading goes on past the end record with data 0.
  ASSERT_EQ(s->light_count, 2) << "sun, and the light after the end record with data 0";
  const light& l = s->lights[0];
  EXPECT_STREQ(l.name, "sun");
  expect_vec(l.colour, 127.5f, 255.0f, 63.75f);
  expect_vec(l.position, 4, 6, 5);
  EXPECT_EQ(l.flare_image, nullptr);
  EXPECT_STREQ(s->lights[1].name, "late");
  EXPECT_EQ(s->spotlight_count, 0);
}

TEST_F(Z3DReader, PatchParticleAndWarpRecords) {
  load(full_scene().bytes);
  // dynamic_cast yields null unless the reader made the right subclass, which the ASSERT catches
  // first.
  auto* p = dynamic_cast<patch_object*>(object("silk"));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->type, OBJ_PATCH);
  EXPECT_EQ(p->default_material, &s->materials[1]);
  expect_vec(p->aux_vector, 1, 2, 3);  // the patch pivot keeps the file's axes
  ASSERT_EQ(p->num_points, 4);
  // Points are exchanged even though the pivot is not.
  expect_vec(p->points[3], 0, 5, 1);
  ASSERT_EQ(p->num_handles, 8);
  expect_vec(p->handles[7], 7, 1, 0);
  ASSERT_EQ(p->num_texverts, 4);
  EXPECT_FLOAT_EQ(p->texverts[3].v, -0.75f);
  ASSERT_EQ(p->num_patches, 1);
  const patch& q = p->patches[0];
  EXPECT_EQ(q.corner[3], 3);
  EXPECT_EQ(q.edge[7], 7);
  EXPECT_EQ(q.interior[0], 4);
  EXPECT_EQ(q.texcorner[0], 3);
  // -1 marks a point with no track; only point 2 got one.
  EXPECT_EQ(p->point_tracks[0].key_count, -1);
  ASSERT_EQ(p->point_tracks[2].key_count, 1);
  EXPECT_EQ(p->point_tracks[2].keys[0].frame, 8);
  expect_vec(p->point_tracks[2].keys[0].value, 1, 3, 2);
  ASSERT_EQ(p->handle_tracks[5].key_count, 1);
  expect_vec(p->handle_tracks[5].keys[0].value, 4, 6, 5);
  // Only handle 5 was given a track.
  EXPECT_EQ(p->handle_tracks[4].key_count, -1);

  auto* ps = dynamic_cast<particle_system*>(object("fountain"));
  ASSERT_NE(ps, nullptr);
  EXPECT_EQ(ps->type, OBJ_PARTICLES);
  EXPECT_STREQ(ps->parent_name, "box");
  EXPECT_FLOAT_EQ(ps->emitter_width, 2);
  EXPECT_FLOAT_EQ(ps->emitter_length, 3);
  EXPECT_FLOAT_EQ(ps->speed, -1.5f);
  EXPECT_FLOAT_EQ(ps->variation, 0.2f);
  EXPECT_FLOAT_EQ(ps->life, 40);
  EXPECT_FLOAT_EQ(ps->start_time, 5);
  EXPECT_EQ(ps->max_particles, 200);
  expect_vec(ps->position, 1, 3, 2);
  ASSERT_EQ(ps->num_warps, 2);
  EXPECT_STREQ(ps->warp_names[0], "breeze");
  EXPECT_STREQ(ps->warp_names[1], "down");
  // Warp names are kept, but the pointers stay null at load.
  EXPECT_EQ(ps->warps[0], nullptr);
  EXPECT_EQ(ps->sprite_image, nullptr);
  EXPECT_EQ(ps->parent_id, -1);

  // Wind was written with no parent, so its parent name stays null.
  auto* wind = dynamic_cast<windWSM*>(object("breeze"));
  ASSERT_NE(wind, nullptr);
  EXPECT_EQ(wind->type, OBJ_WIND);
  EXPECT_EQ(wind->parent_name, nullptr);
  EXPECT_FLOAT_EQ(wind->strength, 0.5f);
  EXPECT_FLOAT_EQ(wind->decay, 0.1f);
  EXPECT_EQ(wind->spherical, 1);
  EXPECT_FLOAT_EQ(wind->turbulence, 2);
  EXPECT_FLOAT_EQ(wind->frequency, 3);
  EXPECT_FLOAT_EQ(wind->scale, 4);
  expect_vec(wind->position, 7, 9, 8);
  auto* gravity = dynamic_cast<gravityWSM*>(object("down"));
  ASSERT_NE(gravity, nullptr);
  EXPECT_EQ(gravity->type, OBJ_GRAVITY);
  EXPECT_STREQ(gravity->parent_name, "box");
  EXPECT_FLOAT_EQ(gravity->strength, 9.8f);
  EXPECT_EQ(gravity->spherical, 0);
  expect_vec(gravity->position, 1, 3, 2);
}

TEST_F(Z3DReader, TrackRecords) {
  load(full_scene().bytes);
  ZF_Object3D* box = object("box");
  ASSERT_EQ(box->pos_track.key_count, 2);
  const veckey& k = box->pos_track.keys[0];
  expect_vec(k.value, 1, 3, 2);
  EXPECT_FLOAT_EQ(k.tension, 0.1f);
  EXPECT_FLOAT_EQ(k.continuity, 0.2f);
  EXPECT_FLOAT_EQ(k.bias, 0.3f);
  EXPECT_FLOAT_EQ(k.ease_to, 0.4f);
  EXPECT_FLOAT_EQ(k.ease_from, 0.5f);
  EXPECT_EQ(box->pos_track.keys[1].frame, 50);
  ASSERT_EQ(box->rot_track.key_count, 2);
  const rotkey& r = box->rot_track.keys[1];
  EXPECT_EQ(r.frame, 10);
  // Axis (0, 0, 1) in the file is the y axis after the exchange.
  EXPECT_FLOAT_EQ(box->rot_track.keys[0].rotation.y, 1.0f);  // axis (0, 0, 1) is Y-up's y
  EXPECT_FLOAT_EQ(r.rotation.x, 1.0f);
  // The key holds the axis and angle as read, with the angle in w.
  EXPECT_FLOAT_EQ(r.rotation.w, 0.25f);
  EXPECT_FLOAT_EQ(r.angle_sum, 0.75f);
  EXPECT_FLOAT_EQ(r.tension, 0.0f);
  ASSERT_EQ(box->scale_track.key_count, 1);
  expect_vec(box->scale_track.keys[0].value, 2, 2, 2);

  const camera& c = s->cameras[0];
  ASSERT_EQ(c.fov_track.key_count, 1);
  EXPECT_FLOAT_EQ(c.fov_track.keys[0].value, 60);
  ASSERT_EQ(c.roll_track.key_count, 1);
  EXPECT_FLOAT_EQ(c.roll_track.keys[0].value, -30) << "roll keys are negated";
  EXPECT_FLOAT_EQ(c.roll_track.keys[0].tension, 0.5f);
  ASSERT_EQ(c.pos_track.key_count, 1);
  EXPECT_EQ(c.pos_track.keys[0].frame, 3);
  expect_vec(c.pos_track.keys[0].value, 1, 3, 2);
  ASSERT_EQ(c.target_track.key_count, 1);
  expect_vec(c.target_track.keys[0].value, 4, 6, 5);

  const light& l = s->lights[0];
  ASSERT_EQ(l.colour_track.key_count, 1);
  expect_vec(l.colour_track.keys[0].value, 0.1f, 0.3f, 0.2f);
  ASSERT_EQ(l.pos_track.key_count, 1);
  expect_vec(l.pos_track.keys[0].value, 7, 9, 8);

  // Material alpha keys come back as the file's values once the track is prepared.
  ASSERT_EQ(s->material_alpha_tracks[0], nullptr);
  floattrack* alpha = s->material_alpha_tracks[1];
  ASSERT_NE(alpha, nullptr);
  ASSERT_EQ(alpha->key_count, 2);
  // prepare() must run before get_value; the values at frames 0 and 10 are then the two keys.
  alpha->prepare();
  float value = 0.0f;
  alpha->get_value(0.0f, &value);
  EXPECT_NEAR(value, 128.0f, 1e-3f);
  alpha->get_value(10.0f, &value);
  EXPECT_NEAR(value, 64.0f, 1e-3f);
}

TEST_F(Z3DReader, TwistRecordsAppendModifiersWithTheirTracks) {
  load(full_scene().bytes);
  ZF_Object3D* box = object("box");
  ASSERT_EQ(box->num_modifiers, 2u);
  auto* t0 = dynamic_cast<Twist*>(box->modifiers[0]);
  auto* t1 = dynamic_cast<Twist*>(box->modifiers[1]);
  ASSERT_NE(t0, nullptr);
  ASSERT_NE(t1, nullptr);
  // Degrees from the file times pi / 180 give radians.
  EXPECT_FLOAT_EQ(t0->angle, 90 * 0.017453292f);
  EXPECT_FLOAT_EQ(t0->bias, 45 * 0.017453292f);
  EXPECT_EQ(t0->axis, 2);
  EXPECT_FLOAT_EQ(t0->upper_limit, 10);
  EXPECT_FLOAT_EQ(t0->lower_limit, -10);
  EXPECT_EQ(t0->limit_enabled, 1);
  expect_vec(t0->center, 1, 2, 3);  // the centre keeps the file's axes
  EXPECT_FLOAT_EQ(t1->angle, -45 * 0.017453292f);
  EXPECT_EQ(t1->axis, 0);
  // Centre track and upper/lower limits on modifier 1, angle and bias tracks on modifier 0.
  ASSERT_NE(t1->center_track, nullptr);
  expect_vec(t1->center_track->keys[0].value, 1, 3, 2);
  EXPECT_EQ(t0->center_track, nullptr);
  ASSERT_NE(t0->angle_track, nullptr);
  EXPECT_FLOAT_EQ(t0->angle_track->keys[0].value, 24);
  ASSERT_NE(t1->bias_track, nullptr);
  EXPECT_FLOAT_EQ(t1->bias_track->keys[0].value, 25);
  ASSERT_NE(t0->upper_track, nullptr);
  EXPECT_FLOAT_EQ(t0->upper_track->keys[0].value, 26);
  ASSERT_NE(t1->lower_track, nullptr);
  EXPECT_FLOAT_EQ(t1->lower_track->keys[0].value, 27);
}

TEST_F(Z3DReader, EndRecordAndEndOfData) {
  // A file whose first record is the end record with data 1 loads nothing.
  z3d_file first;
  // Everything after the end record with data 1 is ignored, including a complete light record.
  first.end_record(1).begin(9, "never").f32(0).f32(0).f32(0).vec(0, 0, 0).end();
  load(first.bytes);
  EXPECT_EQ(s->light_count, 0);
  EXPECT_EQ(s->object_count, 0);

  // Frames 0 to 0 give one frame; a file that stops after a whole record loads up to there.
  z3d_file open;
  // A file with no end record, stopping right after a whole camera record, still loads.
  open.begin(0, "").i32(0).i32(0).end().begin(8, "c").f32(1).f32(2).f32(3).f32(4);
  open.vec(0, 0, 0).vec(0, 0, 0).end();
  load(open.bytes);
  EXPECT_EQ(s->frame_count, 1);
  EXPECT_EQ(s->camera_count, 1);

  // An empty file loads and gives an empty scene.
  load({});
  EXPECT_EQ(s->object_count, 0);
}

TEST_F(Z3DReader, RefusesWhatDoesNotFitNamingTheFile) {
  struct row {
    const char* what;
    z3d_file file;
    const char* expected;
  };
  // Mesh record with no parent and no material name: the two flags, then 15 floats for the nine
  // floats and two vectors.
  auto mesh = [](z3d_file& f, const char* name) -> z3d_file& {
    f.begin(1, name).i32(0).i32(0);
    for (int i = 0; i < 15; ++i) f.f32(0);
    return f.end();
  };
  std::vector<row> rows;
  {
    z3d_file f;
    f.begin(50, "");
    // Table numbers 0 to 600 make 601 entries, one past the limit the message names.
    for (int i = 0; i < 601; ++i) f.i32(i).str("M");
    rows.push_back({"601 table entries", f.i32(-1).end(), "600"});
  }
  {
    z3d_file f;
    // 80 characters exceed the 79 the message allows.
    rows.push_back({"80-character name",
                    f.begin(50, "").i32(1).str(std::string(80, 'n')).i32(-1).end(), "79"});
  }
  {
    z3d_file f;
    // The table has no closing -1, so the data ends before the table does.
    rows.push_back({"table without its end", f.begin(50, "").i32(1).str("A").end(), "shorter"});
  }
  {
    z3d_file f;
    // One record past each limit: cameras, lights, then objects.
    for (int i = 0; i < MAX_CAMERAS + 1; ++i)
      f.begin(8, "c").f32(1).f32(2).f32(3).f32(4).vec(0, 0, 0).vec(0, 0, 0).end();
    rows.push_back({"21 cameras", f, "cameras"});
  }
  {
    z3d_file f;
    for (int i = 0; i < MAX_LIGHTS + 1; ++i)
      f.begin(9, "l").f32(1).f32(1).f32(1).vec(0, 0, 0).end();
    rows.push_back({"31 lights", f, "lights"});
  }
  {
    z3d_file f;
    for (int i = 0; i < MAX_OBJECTS + 1; ++i)
      f.begin(6, "d").i32(0).str("").vec(0, 0, 0).vec(0, 0, 0).end();
    rows.push_back({"5001 objects", f, "objects"});
  }
  // Builds a one-patch file where one chosen corner, edge handle or texture corner index, or the
  // patch kind, can be made invalid. There are 4 points, 8 handles and 4 texture pairs.
  auto patch_with = [](int corner, int edge, int texcorner, int kind) {
    z3d_file f;
    f.begin(7, "p").i32(0).i32(0).vec(0, 0, 0).i32(4);
    for (int i = 0; i < 4; ++i) f.vec(0, 0, 0);
    f.i32(8);
    for (int i = 0; i < 8; ++i) f.vec(0, 0, 0);
    f.i32(4);
    for (int i = 0; i < 8; ++i) f.f32(0);
    // Corner indices are the argument, then 1, 2 and 3. The edge argument plus 11 ones fill the 8
    // edge and 4 interior handles.
    f.i32(1).i32(kind).i32(corner).i32(1).i32(2).i32(3).i32(edge);
    for (int i = 0; i < 11; ++i) f.i32(1);
    // The texture corner argument, then three zeros, fill the four texture corners.
    return f.i32(texcorner).i32(0).i32(0).i32(0).end();
  };
  rows.push_back({"patch corner 4 of 4 points", patch_with(4, 0, 0, 0), "patch corner index 4"});
  rows.push_back({"patch edge -1", patch_with(0, -1, 0, 0), "patch edge handle index -1"});
  rows.push_back({"patch texcorner 4", patch_with(0, 0, 4, 0), "patch texture corner index 4"});
  rows.push_back({"triangular patch", patch_with(0, 0, 0, 1),
                  "Load Z3D error: trovata una patch non quadrata"});
  {
    z3d_file f = patch_with(0, 0, 0, 0);
    // Point index 4 is past the four points.
    rows.push_back(
        {"point track 4", f.begin(19, "p").i32(4).u8(1).i32(0).end(), "control point index 4"});
  }
  {
    z3d_file f = patch_with(0, 0, 0, 0);
    rows.push_back(
        {"handle track -1", f.begin(21, "p").i32(-1).u8(1).i32(0).end(), "handle index -1"});
  }
  {
    z3d_file f;
    // Axis 3 is past the three axes 0 to 2.
    mesh(f, "m").begin(63, "m").f32(0).f32(0).i32(3).f32(0).f32(0).i32(0).vec(0, 0, 0).end();
    rows.push_back({"twist axis 3", f, "twist axis 3"});
  }
  {
    z3d_file f;
    mesh(f, "m");
    // One twist more than MAX_MODIFIERS.
    for (int i = 0; i < MAX_MODIFIERS + 1; ++i)
      f.begin(63, "m").f32(0).f32(0).i32(1).f32(0).f32(0).i32(0).vec(0, 0, 0).end();
    rows.push_back({"eleven twists", f, "more than 10 modifiers"});
  }
  {
    z3d_file f;
    // A modifier track on a mesh that has no twist to receive it.
    mesh(f, "m").begin(24, "m").u8(1).i32(0).u8(0).end();
    rows.push_back({"modifier track without modifier", f, "modifier index 0"});
  }
  {
    z3d_file f;
    mesh(f, "m").begin(2, "m").i32(3).vec(0, 0, 0).vec(0, 0, 0).vec(0, 0, 0).end();
    // Face index 3 while only vertices 0 to 2 exist.
    f.begin(3, "m").i32(1).i32(0).i32(1).i32(3).end();
    rows.push_back({"face index 3 of 3 vertices", f, "vertex index 3"});
  }
  {
    z3d_file f;
    mesh(f, "m").begin(2, "m").i32(3).vec(0, 0, 0).vec(0, 0, 0).vec(0, 0, 0).end();
    f.begin(3, "m").i32(1).i32(0).i32(1).i32(2).end();
    // Two face mappings for a mesh with one face.
    f.begin(5, "m").i32(2).i32(0).i32(0).i32(0).i32(0).i32(0).i32(0).i32(0).i32(0).end();
    rows.push_back({"mapping for 2 of 1 faces", f, "mapping for 2 faces"});
  }
  {
    z3d_file f;
    mesh(f, "m").begin(2, "m").i32(3).vec(0, 0, 0).vec(0, 0, 0).vec(0, 0, 0).end();
    f.begin(3, "m").i32(1).i32(0).i32(1).i32(2).end();
    f.begin(4, "m").i32(1).f32(0).f32(0).end();
    // Mapping index 1 while only pair 0 exists.
    f.begin(5, "m").i32(1).i32(0).i32(1).i32(0).i32(0).end();
    rows.push_back({"mapping index 1 of 1", f, "mapping index 1"});
  }
  {
    z3d_file f;
    rows.push_back({"negative count", mesh(f, "m").begin(2, "m").i32(-1).end(), "negative count"});
  }
  {
    z3d_file f;
    // A count of 2 vertices but data for one.
    rows.push_back({"count past the record", mesh(f, "m").begin(2, "m").i32(2).vec(0, 0, 0).end(),
                    "count 2 runs past"});
  }
  {
    z3d_file f;
    f.begin(0, "").i32(0).i32(0).end();
    // The 17-byte record has its length field at offset 5, and size - 12 = 5. Raising the length
    // from 8 to 9 claims one byte beyond the file.
    f.bytes[f.bytes.size() - 12] = 9;  // length 9, 8 bytes left
    rows.push_back({"length past the file", f, "runs past the end of the file"});
  }
  {
    z3d_file f;
    // The end record must carry its data word.
    rows.push_back({"end record without data", f.begin(100, "").end(), "shorter"});
  }
  {
    z3d_file f;
    // The extreme first and last frames give a frame range the reader refuses.
    rows.push_back({"scene info out of range", f.begin(0, "").i32(INT32_MIN).i32(INT32_MAX).end(),
                    "frame range"});
  }
  // Each message must contain its expected phrase. Any message not starting with "Load Z3D error"
  // must start with the reader's prefix naming the file.
  for (const row& r : rows) {
    const std::string m = refusal(r.file.bytes);
    EXPECT_NE(m.find(r.expected), std::string::npos) << r.what << ": " << m;
    if (m.rfind("Load Z3D error", 0) != 0) {
      EXPECT_EQ(m.rfind("load_Z3D_file: \"t.Z3D\": ", 0), 0u) << r.what << ": " << m;
    }
  }
}

// Counts that scene files may set to anything: the set-up refuses what it cannot hold, naming the
// object, instead of failing to allocate.
TEST_F(Z3DReader, ParticleAndPatchSizesBeyondTheLimitsAreRefused) {
  // The same scene file serves every case; only the script beside it changes.
  write_file("t.Z3D", full_scene().bytes);
  struct {
    const char* script;  // file name and text
    const char* text;
    const char* refusal;  // "" when the set-up succeeds
  } cases[] = {
      {"t.ZFP", "particle \"fountain\" { max_particles = \"100000\"; }", ""},
      {"t.ZFP", "particle \"fountain\" { max_particles = \"100001\"; }", "fountain"},
      {"t.ZFP", "particle \"fountain\" { max_particles = \"2000000000\"; }", "fountain"},
      {"t.ZFO", "patch \"silk\" { u_steps = \"360\"; v_steps = \"360\"; }", ""},
      {"t.ZFO", "patch \"silk\" { u_steps = \"400\"; v_steps = \"400\"; }", "silk"},
      {"t.ZFO", "patch \"silk\" { u_steps = \"1e30\"; v_steps = \"2\"; }", "silk"},
      {"t.ZFO", "patch \"silk\" { u_steps = \"1e39\"; v_steps = \"3\"; }", "silk"},
  };
  image screen;
  screen.create_blank(320, 240, "screen");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Both scripts are removed so each case sees only the script it writes.
    std::filesystem::remove("t.ZFP");
    std::filesystem::remove("t.ZFO");
    write_file(c.script, std::string(c.text));
    release(s.get());
    s = std::make_unique<scene>();
    // The scene loader reads the files named "t" from the working directory.
    load_scene(s.get(), "t");
    s->set_imagebuffer(screen.get_imagebuffer());
    // The limits are checked at set-up, not at load.
    const std::string m = fatal_message([&] { s->init(); });
    if (*c.refusal) {
      EXPECT_NE(m.find(c.refusal), std::string::npos) << m;
      // A refusal must name the object and say the value is out of range or too many.
      EXPECT_TRUE(m.find("out of range") != std::string::npos ||
                  m.find("too many") != std::string::npos)
          << m;
    } else {
      EXPECT_EQ(m, "");
      EXPECT_TRUE(s->ready());
    }
  }
}

// Every damaged copy either loads or is refused with a message; the sanitizer build runs these
// too. Returns the number of copies that loaded.
class Z3DDamaged : public Z3DReader {
 protected:
  // A refusal passes only when it starts with the reader's file prefix or is exactly the
  // patch-kind message. Returns true when the copy loaded.
  bool loads(const std::vector<uint8_t>& bytes, const std::string& what) {
    const std::string m = refusal(bytes);
    if (!m.empty()) {
      const bool ours = m.rfind("load_Z3D_file: \"t.Z3D\": ", 0) == 0 ||
                        m == "Load Z3D error: trovata una patch non quadrata";
      EXPECT_TRUE(ours) << what << ": " << m;
    }
    return m.empty();
  }
};

TEST_F(Z3DDamaged, CutAtEveryByteLoadsOnlyAtRecordBoundaries) {
  const z3d_file f = full_scene();
  // The final end record is 4 + 1 + 4 + 4 = 13 bytes from its start, because begin() is not called
  // for the trailing word.
  const size_t end_of_records = f.starts.back() + 4 + 1 + 4 + 4;  // the final end record
  for (size_t cut = 0; cut < f.bytes.size(); ++cut) {
    const std::vector<uint8_t> part(f.bytes.begin(), f.bytes.begin() + cut);
    // A cut at a record's start leaves only whole records; starts[0] is 0, so the empty cut counts
    // too.
    const bool boundary = std::find(f.starts.begin(), f.starts.end(), cut) != f.starts.end();
    // Cuts at or after the end of the final end record load, since the reader stops there. Every
    // other cut ends inside a record and must be refused.
    EXPECT_EQ(loads(part, "cut at " + std::to_string(cut)), boundary || cut >= end_of_records)
        << "cut at " << cut;
  }
}

TEST_F(Z3DDamaged, OverwrittenWordsAndRandomBytes) {
  const z3d_file f = full_scene();
  int loaded = 0;
  int refused = 0;
  const int32_t words[] = {-1, 0, 1, 0x7FFFFFFF, INT32_MIN, 0x10000, 3};
  // Every offset, aligned or not, gets each of the seven words in turn.
  for (size_t at = 0; at + 4 <= f.bytes.size(); ++at) {
    for (int32_t w : words) {
      std::vector<uint8_t> copy = f.bytes;
      std::memcpy(&copy[at], &w, 4);
      (loads(copy, "word " + std::to_string(w) + " at " + std::to_string(at)) ? loaded : refused)++;
    }
  }
  // A fixed seed makes the random copies the same on every run.
  std::mt19937 random(20240611);
  for (int n = 0; n < 2000; ++n) {
    std::vector<uint8_t> copy = f.bytes;
    // Each copy gets 1 to 8 changed bytes, possibly at the same position.
    const int changes = 1 + static_cast<int>(random() % 8);
    for (int c = 0; c < changes; ++c) copy[random() % copy.size()] = static_cast<uint8_t>(random());
    (loads(copy, "random copy " + std::to_string(n)) ? loaded : refused)++;
  }
  // The damage must sometimes be accepted and sometimes refused.
  EXPECT_GT(loaded, 0);
  EXPECT_GT(refused, 0);
}

// What the reader accepts from a damaged file, the scene's set-up accepts or refuses with a
// message too.
TEST_F(Z3DDamaged, LoadedCopiesAlsoSetUp) {
  const z3d_file f = full_scene();
  image screen;
  screen.create_blank(320, 240, "screen");
  std::mt19937 random(7);
  int set_up = 0;
  for (int n = 0; n < 1000; ++n) {
    std::vector<uint8_t> copy = f.bytes;
    const int changes = 1 + static_cast<int>(random() % 4);
    for (int c = 0; c < changes; ++c) copy[random() % copy.size()] = static_cast<uint8_t>(random());
    // Only copies the reader accepted go through the set-up; s then holds the loaded copy.
    if (!loads(copy, "random copy " + std::to_string(n))) continue;
    s->set_imagebuffer(screen.get_imagebuffer());
    const std::string m = fatal_message([&] { s->init(); });
    // The set-up may refuse a copy with a message; the test needs at least one to succeed.
    if (m.empty()) ++set_up;
  }
  EXPECT_GT(set_up, 0);
}

// The show that showgen makes: every scene loads through the scene loader; the Z3D ones are
// set up too.
class ShowScenes : public script_test {};

TEST_F(ShowScenes, AllEightScenesLoadAndTheZ3DOnesSetUp) {
  // The generator is looked for in the build tree and the test is skipped when it is absent.
  const std::string showgen = std::string(ZF_BINARY_DIR) + "/tools/showgen/showgen";
  if (!std::filesystem::exists(showgen)) GTEST_SKIP() << "showgen is not built";
  // The show is written under the current directory, which the fixture's directory provides.
  ASSERT_EQ(std::system((showgen + " show > /dev/null").c_str()), 0);
  image screen;
  screen.create_blank(320, 240, "screen");
  struct expected {
    int format, frames, meshes, dummies, patches, particles, warps, cameras, lights, twists;
  };
  // Counts as scenes.cpp and the scene writers make them.
  const expected scenes[8] = {
      {SCENE_3DS, 826, 15, -1, 0, 0, 0, 3, 2, 0},  {SCENE_Z3D, 870, 5, 6, 0, 0, 0, 1, 2, 0},
      {SCENE_3DS, 1163, 15, -1, 0, 0, 0, 3, 2, 0}, {SCENE_Z3D, 1149, 5, 0, 2, 0, 0, 2, 2, 3},
      {SCENE_Z3D, 467, 2, 0, 0, 2, 4, 1, 2, 0},    {SCENE_3DS, 885, 9, -1, 0, 0, 0, 3, 2, 0},
      {SCENE_3DS, 541, 1, -1, 0, 0, 0, 1, 1, 0},   {SCENE_Z3D, 1291, 2, 10, 0, 1, 1, 1, 2, 0},
  };
  for (int n = 1; n <= 8; ++n) {
    const std::string name = "scena" + std::to_string(n);
    SCOPED_TRACE(name);
    const expected& e = scenes[n - 1];
    // Each scene is loaded from inside its own folder, so its files are found by the bare scene
    // name.
    std::filesystem::current_path(dir.path() + "/show/" + name);
    auto s = std::make_unique<scene>();
    s->set_imagebuffer(screen.get_imagebuffer());
    const std::string message = fatal_message([&] { load_scene(s.get(), name.c_str()); });
    ASSERT_EQ(message, "");
    EXPECT_EQ(s->format, e.format);
    EXPECT_EQ(s->frame_count, e.frames);
    // Object counts are tallied by type value, and twists are counted as modifiers over all
    // objects.
    int count[9] = {};
    int twists = 0;
    for (int i = 0; i < s->object_count; ++i) {
      ++count[s->objects[i]->type];
      twists += static_cast<int>(s->objects[i]->num_modifiers);
    }
    EXPECT_EQ(count[OBJ_MESH], e.meshes);
    if (e.dummies >= 0) {
      EXPECT_EQ(count[OBJ_DUMMY], e.dummies);
    }
    EXPECT_EQ(count[OBJ_PATCH], e.patches);
    EXPECT_EQ(count[OBJ_PARTICLES], e.particles);
    // Wind and gravity are both counted as warps.
    EXPECT_EQ(count[OBJ_WIND] + count[OBJ_GRAVITY], e.warps);
    EXPECT_EQ(s->camera_count, e.cameras);
    EXPECT_EQ(s->light_count, e.lights);
    EXPECT_EQ(twists, e.twists);
    // A few script values as showgen wrote them (decimal commas, an indented comment before a
    // statement, option words in lower case).
    if (n == 2) {
      const material* mist = find_material(s.get(), "MIST");
      ASSERT_NE(mist, nullptr);
      EXPECT_EQ(mist->flags, MAT_TEXTURE | MAT_TRANSPARENT);
      EXPECT_EQ(mist->transparency, 60);
      EXPECT_EQ(mist->zsorting, 1);
      EXPECT_NE(find_object(s.get(), "lantern2")->sprite_image, nullptr);
      EXPECT_FLOAT_EQ(find_object(s.get(), "lantern1")->scale_x, 320.0f);
      EXPECT_NE(find_light(s.get(), "moon")->flare_image, nullptr);
    } else if (n == 4) {
      auto* banner = dynamic_cast<patch_object*>(find_object(s.get(), "banner"));
      auto* petal = dynamic_cast<patch_object*>(find_object(s.get(), "petal"));
      ASSERT_TRUE(banner && petal);
      EXPECT_FLOAT_EQ(banner->v_steps, 7.0f);
      EXPECT_EQ(banner->swap_normals, 0);
      EXPECT_EQ(petal->swap_normals, 1);
    } else if (n == 5) {
      auto* fountain = dynamic_cast<particle_system*>(find_object(s.get(), "fountain"));
      auto* breeze = dynamic_cast<windWSM*>(find_object(s.get(), "breeze"));
      ASSERT_TRUE(fountain && breeze);
      EXPECT_FLOAT_EQ(fountain->speed, -1.65f);
      EXPECT_EQ(fountain->max_particles, 400);
      EXPECT_NE(fountain->sprite_image, nullptr);
      EXPECT_FLOAT_EQ(breeze->turbulence, 0.5f);
    }
    // What this reader made goes on through the scene's Z3D set-up.
    if (e.format != SCENE_Z3D) continue;
    EXPECT_EQ(fatal_message([&] { s->init(); }), "");
    EXPECT_TRUE(s->ready());
  }
}

}  // namespace
