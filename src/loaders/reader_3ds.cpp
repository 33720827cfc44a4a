// The 3D Studio reader: meshes, cameras, omni lights and spotlights of the editor section
// (0x3D3D), node hierarchy and key tracks of the keyframer section (0xB000).
//
// The file's axes are Z-up; every position, direction and track value is stored with y and z
// exchanged. Materials are not read from the file: face groups are bound by name to the materials
// the scene already holds (its material script).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "core/fatal_error.h"
#include "core/file_names.h"
#include "loaders/chunk_3ds.h"
#include "loaders/loaders.h"
#include "scene/camera.h"
#include "scene/scene.h"

namespace {

// Reads a 3DS file image into the scene in two passes over the chunk tree. read first walks the
// editor section's named objects, creating meshes, cameras, omni lights and spotlights. It then
// walks the keyframer section, attaching key tracks and node numbers to those items by the names
// the first pass stored. The keyframer pass must come second: it looks items up by name and
// offsets mesh vertices that mesh_matrix has already moved into object space. All reads go through
// chunk_image and chunk_cursor over the whole file held in memory, and chunks with other ids are
// skipped.
constexpr uint16_t MDATA = 0x3D3D;
constexpr uint16_t NAMED_OBJECT = 0x4000;
constexpr uint16_t N_TRI_OBJECT = 0x4100;
constexpr uint16_t POINT_ARRAY = 0x4110;
constexpr uint16_t FACE_ARRAY = 0x4120;
constexpr uint16_t MSH_MAT_GROUP = 0x4130;
constexpr uint16_t TEX_VERTS = 0x4140;
constexpr uint16_t MESH_MATRIX = 0x4160;
constexpr uint16_t N_DIRECT_LIGHT = 0x4600;
constexpr uint16_t COLOR_F = 0x0010;
constexpr uint16_t DL_SPOTLIGHT = 0x4610;
constexpr uint16_t N_CAMERA = 0x4700;
constexpr uint16_t KFDATA = 0xB000;
constexpr uint16_t KFSEG = 0xB008;
constexpr uint16_t OBJECT_NODE_TAG = 0xB002;
constexpr uint16_t CAMERA_NODE_TAG = 0xB003;
constexpr uint16_t TARGET_NODE_TAG = 0xB004;
constexpr uint16_t LIGHT_NODE_TAG = 0xB005;
constexpr uint16_t L_TARGET_NODE_TAG = 0xB006;
constexpr uint16_t SPOTLIGHT_NODE_TAG = 0xB007;
constexpr uint16_t NODE_HDR = 0xB010;
constexpr uint16_t PIVOT = 0xB013;
constexpr uint16_t POS_TRACK_TAG = 0xB020;
constexpr uint16_t ROT_TRACK_TAG = 0xB021;
constexpr uint16_t SCL_TRACK_TAG = 0xB022;
constexpr uint16_t FOV_TRACK_TAG = 0xB023;
constexpr uint16_t ROLL_TRACK_TAG = 0xB024;
constexpr uint16_t COL_TRACK_TAG = 0xB025;

// Returns a NUL-terminated heap copy made with new[]; the object, camera or light that stores it
// as its name keeps the pointer.
char* copy_text(const std::string& s) {
  char* out = new char[s.size() + 1];
  std::memcpy(out, s.c_str(), s.size() + 1);
  return out;
}

// File (x, y, z) into the scene's axes.
vector3 read_point(chunk_cursor& in) {
  // The second float goes into z and the third into y, so the file point (1, 2, 3) becomes (1, 3,
  // 2).
  vector3 v;
  v.x = in.f32();
  v.z = in.f32();
  v.y = in.f32();
  return v;
}

// Loads the whole file in 64 KiB blocks. A block shorter than the buffer ends the loop, and ferror
// then tells a read error from the end of the file, so an empty file yields an empty vector rather
// than a failure.
std::vector<uint8_t> read_file(const char* path) {
  std::vector<uint8_t> bytes;
  FILE* f = open_file(path, "rb");
  if (!f) fatal_error(nullptr, std::string("load_3DS_file: ") + path + ": cannot be opened");
  uint8_t block[65536];
  bool failed = false;
  for (;;) {
    const size_t n = std::fread(block, 1, sizeof block, f);
    bytes.insert(bytes.end(), block, block + n);
    if (n < sizeof block) {
      failed = std::ferror(f) != 0;
      break;
    }
  }
  std::fclose(f);
  if (failed) fatal_error(nullptr, std::string("load_3DS_file: ") + path + ": cannot be read");
  return bytes;
}

class reader_3ds {
 public:
  reader_3ds(scene* s, const chunk_image& image) : s_(s), image_(image) {}

  // The counts are reset before any item is added. Without an editor section (0x3D3D) nothing is
  // read and frame_count is left untouched.
  void read() {
    s_->object_count = 0;
    s_->camera_count = 0;
    s_->light_count = 0;
    s_->spotlight_count = 0;

    const chunk root = image_.root();
    chunk mdata;
    if (!image_.find_subchunk(root, MDATA, &mdata)) return;
    // Only named-object chunks are read here; other editor subchunks, such as materials, are
    // skipped.
    image_.for_each_subchunk(mdata, [&](const chunk& c) {
      if (c.id == NAMED_OBJECT) named_object(c);
    });

    chunk kfdata;
    if (!image_.find_subchunk(root, KFDATA, &kfdata)) {
      s_->frame_count = 1;
      return;
    }
    s_->frame_count = 1;
    chunk kfseg;
    if (image_.find_subchunk(kfdata, KFSEG, &kfseg)) {
      chunk_cursor in(image_, kfseg, "KFSEG");
      // The frame numbers are widened to 64 bits so last - first cannot overflow: first 0 and last
      // 99 give d = 99 and 100 frames. A reversed range (d < 0) gives 100 frames.
      const int64_t first = in.s32();
      const int64_t last = in.s32();
      const int64_t d = last - first;
      if (d + 1 > INT32_MAX)
        image_.refuse("the animation from frame " + std::to_string(first) + " to " +
                      std::to_string(last) + " is too long");
      s_->frame_count = d < 0 ? 100 : static_cast<int32_t>(d + 1);
    }
    keyframer_nodes(kfdata);
  }

 private:
  // The kind is chosen by which subchunk the named object holds, checked in the order camera,
  // light, triangle mesh. A light holding a spotlight subchunk becomes a spotlight, otherwise an
  // omni light, and a named object with none of the three adds nothing.
  void named_object(const chunk& c) {
    const std::string name = image_.name_at(c.data(), c.end());
    chunk sub;
    if (image_.find_subchunk(c, N_CAMERA, &sub)) {
      load_camera(c, name);
    } else if (image_.find_subchunk(c, N_DIRECT_LIGHT, &sub)) {
      chunk spot;
      if (image_.find_subchunk(sub, DL_SPOTLIGHT, &spot))
        load_spotlight(c, name);
      else
        load_omni(c, name);
    } else if (image_.find_subchunk(c, N_TRI_OBJECT, &sub)) {
      auto* o = new ZF_Object3D;
      o->type = OBJ_MESH;
      s_->add_object(o);
      loadmesh(o, c, name);
    }
  }

  // ZF_Object3D::loadmesh_3DS
  void loadmesh(ZF_Object3D* o, const chunk& named, const std::string& name) {
    // Vertices come first, then faces, then material groups: faces point into vertex_list by index
    // and groups set materials on faces by index, so each step needs the arrays of the one before.
    o->name = copy_text(name);
    chunk trimesh, points, faces;
    if (!image_.find_subchunk(named, N_TRI_OBJECT, &trimesh))
      fatal_error(nullptr, "ZF_Object3D::loadmesh_3DS: Triangular-Mesh chunk non trovato!");
    if (!image_.find_subchunk(trimesh, POINT_ARRAY, &points))
      fatal_error(nullptr, "ZF_Object3D::loadmesh_3DS: Vertex-List chunk non trovato!");

    chunk_cursor pin(image_, points, "vertex list");
    const uint16_t num_vertex = pin.u16();
    // need checks that num_vertex items of 12 bytes (three floats each) remain before any array is
    // allocated.
    pin.need(num_vertex, 12);
    allocate_vertices(o, num_vertex);
    for (int i = 0; i < num_vertex; ++i) o->position_list[i] = read_point(pin);

    if (!image_.find_subchunk(trimesh, FACE_ARRAY, &faces))
      fatal_error(nullptr, "ZF_Object3D::loadmesh_3DS: Face-List chunk non trovato!");
    chunk_cursor fin(image_, faces, "face list");
    const uint16_t num_tria = fin.u16();
    // Each face takes 8 bytes: three vertex indices and a flags word.
    fin.need(num_tria, 8);
    // With no faces tria_list is not allocated, but num_tria is still set to 0.
    if (num_tria > 0) o->tria_list = new tria[num_tria];
    o->num_tria = num_tria;
    for (int k = 0; k < num_tria; ++k) {
      for (int corner = 0; corner < 3; ++corner) {
        const uint16_t index = fin.u16();
        // An index at or past num_vertex is refused, so every corner pointer lands inside
        // vertex_list; a mesh with no vertices has every face refused.
        if (index >= num_vertex)
          image_.refuse("mesh \"" + name + "\": face " + std::to_string(k) + " uses vertex " +
                        std::to_string(index) + " of " + std::to_string(num_vertex));
        o->tria_list[k].v[corner] = &o->vertex_list[index];
      }
      fin.skip(2);  // edge flags
    }
    // Material groups are subchunks that follow the face data inside the face-list chunk.
    image_.for_each_subchunk(faces, [&](const chunk& group) {
      if (group.id == MSH_MAT_GROUP) material_group(o, group, name);
    });

    chunk matrix;
    if (image_.find_subchunk(trimesh, MESH_MATRIX, &matrix)) mesh_matrix(o, matrix);

    chunk texverts;
    // Mapping coordinates are optional; without the chunk, num_mapcoord and mapcoord_list are not
    // set here.
    if (image_.find_subchunk(trimesh, TEX_VERTS, &texverts)) load_mapcoords(o, texverts);
  }

  // Allocates five parallel arrays of n entries and points each vertex's pos, view, normal and
  // screen at the entries with its own index, so a face corner reaches all of them through one
  // vertex pointer. screen_list is value-initialised. With n = 0 nothing is allocated.
  static void allocate_vertices(ZF_Object3D* o, int n) {
    o->num_vertex = n;
    if (n == 0) return;
    o->vertex_list = new vertex[n];
    o->screen_list = new screen_vertex[n]();
    o->position_list = new vector3[n];
    o->view_list = new vector3[n];
    o->normal_list = new vector3[n];
    for (int i = 0; i < n; ++i) {
      vertex& v = o->vertex_list[i];
      v.pos = &o->position_list[i];
      v.view = &o->view_list[i];
      v.normal = &o->normal_list[i];
      v.screen = &o->screen_list[i];
    }
  }

  // Binds the listed faces to the scene's material of the group's name. An unknown material name
  // leaves those faces' materials unchanged, but their indices are still checked against num_tria.
  void material_group(ZF_Object3D* o, const chunk& group, const std::string& mesh) {
    chunk_cursor in(image_, group, "material group");
    const std::string material_name = in.name();
    const uint16_t count = in.u16();
    in.need(count, 2);
    material* m = find_material(s_, material_name.c_str());
    for (int i = 0; i < count; ++i) {
      const uint16_t face = in.u16();
      if (face >= o->num_tria)
        image_.refuse("mesh \"" + mesh + "\": material group \"" + material_name +
                      "\" lists face " + std::to_string(face) + " of " +
                      std::to_string(o->num_tria));
      if (m) o->tria_list[face].material = m;
    }
  }

  // The vertices are stored in world space; the matrix's rows are the object's axes and its last
  // row the origin. Bring every vertex into the object's own frame: d = A^T local for the axes A,
  // so local = A d while the axes are orthonormal (the usual case, computed exactly so). Axes that
  // carry a scale (an object scaled in the editor) need the inverse instead: A d would apply the
  // scale a second time rather than undo it, and the key tracks' scale would shrink the object
  // twice.
  void mesh_matrix(ZF_Object3D* o, const chunk& c) {
    chunk_cursor in(image_, c, "mesh matrix");
    float m[12];
    for (float& x : m) x = in.f32();
    // The last row (m9, m10, m11) is the origin, taken with y and z exchanged like every point.
    vector3_set(&o->position, m[9], m[11], m[10]);
    // Rows (m0 m1 m2), (m3 m4 m5), (m6 m7 m8) with rows 1, 2 and columns 1, 2 exchanged.
    float r[3][3] = {{m[0], m[2], m[1]}, {m[6], m[8], m[7]}, {m[3], m[5], m[4]}};
    // Axes scaled by 2 give r = diag(2, 2, 2); inverse_transpose turns it into diag(0.5, 0.5,
    // 0.5), which halves the offsets instead of doubling them.
    if (!orthonormal(r)) inverse_transpose(r);
    for (int i = 0; i < o->num_vertex; ++i) {
      vector3& p = o->position_list[i];
      // Each vertex is first taken relative to the origin and then multiplied by r. With r the
      // identity and origin (4, 0, 0), a vertex at (5, 1, 2) becomes (1, 1, 2).
      const float dx = p.x - o->position.x, dy = p.y - o->position.y, dz = p.z - o->position.z;
      p.x = r[0][0] * dx + r[0][1] * dy + r[0][2] * dz;
      p.y = r[1][0] * dx + r[1][1] * dy + r[1][2] * dz;
      p.z = r[2][0] * dx + r[2][1] * dy + r[2][2] * dz;
    }
  }

  // Checks every pair of rows: each row's dot product with itself must be within 1e-3 of 1, and
  // with each other row within 1e-3 of 0. The sums are taken in double to keep float rounding out
  // of the test.
  static bool orthonormal(const float r[3][3]) {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        const double dot =
            double(r[i][0]) * r[j][0] + double(r[i][1]) * r[j][1] + double(r[i][2]) * r[j][2];
        if (std::fabs(dot - (i == j ? 1.0 : 0.0)) > 1e-3) return false;
      }
    return true;
  }

  // r becomes (r^T)^-1; a singular matrix (flattened axes) is left as it is.
  static void inverse_transpose(float r[3][3]) {
    double c[3][3];  // cofactors: (r^-1)^T = cofactors / det
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        // Cyclic indices give each signed cofactor without a separate sign term: the entry for (i,
        // j) uses rows i+1, i+2 and columns j+1, j+2, all mod 3.
        const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
        c[i][j] = double(r[i1][j1]) * r[i2][j2] - double(r[i1][j2]) * r[i2][j1];
      }
    // The determinant is the expansion along row 0. A determinant within 1e-12 of zero, or NaN,
    // fails the test and leaves r unchanged.
    const double det = r[0][0] * c[0][0] + r[0][1] * c[0][1] + r[0][2] * c[0][2];
    if (!(std::fabs(det) > 1e-12)) return;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) r[i][j] = static_cast<float>(c[i][j] / det);
  }

  // ZF_Object3D::load3DS_mapcoord_list
  void load_mapcoords(ZF_Object3D* o, const chunk& c) {
    chunk_cursor in(image_, c, "mapping coordinates");
    // The list must hold exactly one pair per vertex; any other count is fatal.
    const uint16_t count = in.u16();
    if (count != o->num_vertex)
      fatal_error(nullptr,
                  "ZF_Object3D::load3DS_mapcoord_list: num_vertex != numero entry della lista!");
    in.need(count, 8);
    o->num_mapcoord = count;
    if (count == 0) return;
    o->mapcoord_list = new mapcoord[count];
    for (int i = 0; i < count; ++i) {
      o->mapcoord_list[i].u = in.f32();
      // v is negated on reading, so a stored 0.25 becomes -0.25.
      o->mapcoord_list[i].v = -in.f32();
    }
  }

  // camera::load_settings_3DS
  void load_camera(const chunk& named, const std::string& name) {
    if (named.id != NAMED_OBJECT)
      fatal_error(nullptr, "camera::load_settings_3DS: Tipo di chunk errato!");
    camera* c = s_->add_camera();
    c->name = copy_text(name);
    chunk settings;
    // When the N_CAMERA chunk is missing, the camera is still added with its name, but no
    // position, target or lens is read.
    if (!image_.find_subchunk(named, N_CAMERA, &settings)) return;
    chunk_cursor in(image_, settings, "camera");
    c->position = read_point(in);
    c->target = read_point(in);
    c->roll = in.f32();
    const float lens = in.f32();
    // 0.008726646 is π/360, so the angle from lens_to_fov is halved and turned into radians: 60
    // gives about 0.5236. tan_fov uses the absolute value, so a negative angle still gives a
    // positive tangent.
    c->fov = lens_to_fov(lens) * 0.008726646f;
    c->tan_fov = std::tan(std::fabs(c->fov));
  }

  void load_omni(const chunk& named, const std::string& name) {
    light* l = s_->add_light();
    // Flare image and size start empty; nothing in this section of the file sets them.
    l->flare_image = nullptr;
    l->flare_width = l->flare_height = 0.0f;
    l->name = copy_text(name);
    chunk settings;
    if (!image_.find_subchunk(named, N_DIRECT_LIGHT, &settings))
      fatal_error(nullptr, "Caricamento settaggi di luce omni errati !!!");
    chunk_cursor in(image_, settings, "light");
    l->position = read_point(in);
    // The colour is a subchunk of the light chunk, found by its id rather than read after the
    // position.
    read_colour(settings, &l->colour);
  }

  void load_spotlight(const chunk& named, const std::string& name) {
    spotlight* l = s_->add_spotlight();
    l->name = copy_text(name);
    chunk settings, spot;
    if (!image_.find_subchunk(named, N_DIRECT_LIGHT, &settings))
      fatal_error(nullptr, "Caricamento settaggi di luce spot errati !!!");
    chunk_cursor in(image_, settings, "spotlight");
    // Position and colour come from the light chunk; target, hotspot and falloff come from its
    // spotlight subchunk, read through a second cursor.
    l->position = read_point(in);
    read_colour(settings, &l->colour);
    if (!image_.find_subchunk(settings, DL_SPOTLIGHT, &spot))
      fatal_error(nullptr, "Caricamento settaggi(2) di luce spot errati !!!");
    chunk_cursor sin(image_, spot, "spotlight");
    l->target = read_point(sin);
    l->hotspot = sin.f32();
    l->falloff = sin.f32();
  }

  // Without a COLOR_F subchunk the colour keeps whatever value it had. Each of the three floats is
  // scaled by 255, so 1.0 becomes 255.
  void read_colour(const chunk& light_chunk, vector3* colour) {
    chunk c;
    if (!image_.find_subchunk(light_chunk, COLOR_F, &c)) return;
    chunk_cursor in(image_, c, "light colour");
    colour->x = in.f32() * 255.0f;
    colour->y = in.f32() * 255.0f;
    colour->z = in.f32() * 255.0f;
  }

  // ---------------------------------------------------------------- key tracks

  // Reads the header and the spline part of every key, calling value(key, in) for the rest.
  template <class Track, class Value>
  void read_track(const chunk& c, Track* t, int value_floats, Value value) {
    chunk_cursor in(image_, c, "key track");
    // The eight bytes after the flags word are skipped unread; the key count follows them.
    t->track_flags = in.u16();
    in.skip(8);
    const int32_t count = in.s32();
    if (count < 0)
      image_.refuse("key track " + std::to_string(c.offset) + ": key count " +
                    std::to_string(count));
    // Before the keys are allocated, need checks that count keys fit at their minimum size: 6
    // bytes (frame and spline flags) plus 4 per value float, so 18 for a vector key. Spline
    // parameters add to that for each key.
    in.need(static_cast<uint32_t>(count), 6 + 4 * static_cast<uint64_t>(value_floats));
    auto* keys = t->allocate_keys(count);
    for (int32_t i = 0; i < count; ++i) {
      auto& key = keys[i];
      key.frame = in.s32();
      key.spline_flags = in.u16();
      float* params[5] = {&key.tension, &key.continuity, &key.bias, &key.ease_to, &key.ease_from};
      // Each set bit of the 16-bit spline flags is followed by one float, in bit order. Bits 0 to
      // 4 fill tension, continuity, bias, ease-to and ease-from; floats for higher bits are read
      // and dropped so the cursor stays aligned. Parameters whose bit is clear are not written.
      for (int bit = 0; bit < 16; ++bit) {
        if (!(key.spline_flags & (1u << bit))) continue;
        const float p = in.f32();
        if (bit < 5) *params[bit] = p;
      }
      value(key, in);
    }
  }

  // vectrack::load_3DS
  void read_vectrack(const chunk& c, vectrack* t) {
    read_track(c, t, 3, [](veckey& key, chunk_cursor& in) { key.value = read_point(in); });
  }

  // floattrack::load_3DS
  void read_floattrack(const chunk& c, floattrack* t) {
    read_track(c, t, 1, [](floatkey& key, chunk_cursor& in) { key.value = in.f32(); });
  }

  // rottrack::load_3DS
  void read_rottrack(const chunk& c, rottrack* t) {
    if (c.id != ROT_TRACK_TAG) fatal_error(nullptr, "rottrack::load_3DS: Tipo di chunk errato!");
    float sum = 0.0f;
    // The four floats are read in the order w, x, z, y, which exchanges y and z. angle_sum is the
    // running total of w, so w values 0.5 and 1.0 give sums of 0.5 and 1.5.
    read_track(c, t, 4, [&sum](rotkey& key, chunk_cursor& in) {
      key.rotation.w = in.f32();
      key.rotation.x = in.f32();
      key.rotation.z = in.f32();
      key.rotation.y = in.f32();
      sum += key.rotation.w;
      key.angle_sum = sum;
    });
  }

  template <class Track>
  void track_if_present(const chunk& node, uint16_t id, Track* t) {
    // Does nothing when the node lacks a track chunk of that id, leaving the track as it was. The
    // reader is chosen at compile time from the track type; any type other than vectrack and
    // floattrack is read as a rotation track.
    chunk c;
    if (!image_.find_subchunk(node, id, &c)) return;
    if constexpr (std::is_same_v<Track, vectrack>)
      read_vectrack(c, t);
    else if constexpr (std::is_same_v<Track, floattrack>)
      read_floattrack(c, t);
    else
      read_rottrack(c, t);
  }

  // ---------------------------------------------------------------- keyframer

  void keyframer_nodes(const chunk& kfdata) {
    // counter numbers the nodes in file order and becomes each object's node_id. Non-object nodes
    // are counted whether or not their name matches a camera or light. An object node is counted
    // only when a dummy is made for it or its object is found.
    int counter = 0;
    image_.for_each_subchunk(kfdata, [&](const chunk& node) {
      // Only the node kinds from object (0xB002) to spotlight (0xB007) are handled; other
      // keyframer chunks, such as the segment chunk, are skipped and not counted.
      if (node.id < OBJECT_NODE_TAG || node.id > SPOTLIGHT_NODE_TAG) return;
      chunk header;
      if (!image_.find_subchunk(node, NODE_HDR, &header))
        image_.refuse("keyframer node at offset " + std::to_string(node.offset) +
                      " has no header (0xB010)");
      chunk_cursor in(image_, header, "node header");
      const std::string name = in.name();
      in.skip(4);  // two flag words
      // The parent's number is a signed 16-bit value that follows the two skipped flag words.
      const int16_t parent = in.s16();

      switch (node.id) {
        case OBJECT_NODE_TAG: {
          const int index = find_object_index(s_, name.c_str());
          // When find_object_index returns -2, a new OBJ_DUMMY object is built from the node's
          // tracks instead of the tracks being attached to an existing object. Any other negative
          // result drops the node.
          if (index == -2) {
            auto* o = new ZF_Object3D;
            o->type = OBJ_DUMMY;
            o->name = copy_text("$$$DUMMY");
            o->node_id = static_cast<int16_t>(counter);
            o->parent_id = parent;
            track_if_present(node, ROT_TRACK_TAG, &o->rot_track);
            track_if_present(node, POS_TRACK_TAG, &o->pos_track);
            track_if_present(node, SCL_TRACK_TAG, &o->scale_track);
            s_->add_object(o);
            ++counter;
          } else if (index >= 0) {
            object_keytracks(s_->objects[index], node, counter, parent);
            ++counter;
          }
          // Object nodes return here so that they are not counted a second time at the bottom.
          return;
        }
        case CAMERA_NODE_TAG:
          if (camera* c = find_camera(s_, name.c_str())) {
            track_if_present(node, POS_TRACK_TAG, &c->pos_track);
            track_if_present(node, ROLL_TRACK_TAG, &c->roll_track);
            track_if_present(node, FOV_TRACK_TAG, &c->fov_track);
          }
          break;
        case TARGET_NODE_TAG:
          if (camera* c = find_camera(s_, name.c_str()))
            track_if_present(node, POS_TRACK_TAG, &c->target_track);
          break;
        case LIGHT_NODE_TAG:
          if (light* l = find_light(s_, name.c_str())) {
            track_if_present(node, POS_TRACK_TAG, &l->pos_track);
            track_if_present(node, COL_TRACK_TAG, &l->colour_track);
          }
          break;
        case SPOTLIGHT_NODE_TAG:
          if (spotlight* l = find_spotlight(s_, name.c_str())) {
            track_if_present(node, POS_TRACK_TAG, &l->pos_track);
            track_if_present(node, COL_TRACK_TAG, &l->colour_track);
          }
          break;
        case L_TARGET_NODE_TAG:
          if (spotlight* l = find_spotlight(s_, name.c_str()))
            track_if_present(node, POS_TRACK_TAG, &l->target_track);
          break;
        default:
          break;
      }
      ++counter;
    });
  }

  // ZF_Object3D::loadkeytrack_3DS
  void object_keytracks(ZF_Object3D* o, const chunk& node, int counter, int16_t parent) {
    if (node.id != OBJECT_NODE_TAG)
      fatal_error(nullptr, "ZF_Object3D::loadkeytrack_3DS: Tipo di chunk errato!");
    // The offset is reset to zero first, so an object without a pivot chunk keeps no earlier
    // value.
    vector3_set(&o->aux_vector, 0.0f, 0.0f, 0.0f);
    chunk pivot;
    if (image_.find_subchunk(node, PIVOT, &pivot)) {
      chunk_cursor in(image_, pivot, "pivot");
      o->aux_vector = read_point(in);
      // vector3_sub offsets every vertex by the pivot. The editor section is read first, so these
      // vertices are already relative to the mesh origin from mesh_matrix.
      for (int i = 0; i < o->num_vertex; ++i)
        vector3_sub(&o->position_list[i], &o->aux_vector, &o->position_list[i]);
    }
    track_if_present(node, POS_TRACK_TAG, &o->pos_track);
    track_if_present(node, ROT_TRACK_TAG, &o->rot_track);
    track_if_present(node, SCL_TRACK_TAG, &o->scale_track);
    o->node_id = static_cast<int16_t>(counter);
    o->parent_id = parent;
  }

  scene* s_;
  const chunk_image& image_;
};

}  // namespace

int load_3DS_file(scene* s, const char* path) {
  // The chunk image holds the whole file. Errors end the load through fatal errors, so the
  // function returns 0 whenever it returns.
  const chunk_image image(path, read_file(path));
  reader_3ds(s, image).read();
  return 0;
}
