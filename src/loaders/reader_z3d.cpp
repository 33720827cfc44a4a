// The ".Z3D" reader: a sequence of records, no header.
//
//   int32 type | name, NUL-terminated | int32 N | N bytes of data
//
// Integers are 32-bit signed little-endian, floats 32-bit IEEE, strings NUL-terminated. Points
// and vector keys are Z-up in the file and stored Y-up (y and z exchanged) except the patch pivot
// and the Twist centre. Every field is read inside its record: a record that runs past the end
// of the file, or whose fields run past its length, is fatal, naming the file.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/fatal_error.h"
#include "core/file_names.h"
#include "loaders/loaders.h"
#include "math3d/track.h"
#include "objects/object3d.h"
#include "objects/particles.h"
#include "objects/patch.h"
#include "objects/twist.h"
#include "objects/view.h"
#include "objects/warps.h"
#include "scene/scene.h"

namespace {

// Parses a .Z3D file held in memory into the scene one record at a time. run reads each record's
// type, name and length, points at_ and end_ at its data and lets record() dispatch on the type.
// It then moves to the record's end, however much the handler read. Handlers either create a scene
// item named after the record, or look one up by that name and fill it or one of its key tracks,
// so records depend on the ones before them. After the last record, mesh faces still without
// mapping coordinates get a shared pair.
enum : int32_t {
  Z3D_SCENE_INFO = 0,
  Z3D_MESH = 1,
  Z3D_VERTICES = 2,
  Z3D_FACES = 3,
  Z3D_MAPPING = 4,
  Z3D_FACE_MAPPING = 5,
  Z3D_DUMMY = 6,
  Z3D_PATCH = 7,
  Z3D_CAMERA = 8,
  Z3D_OMNI = 9,
  Z3D_PARTICLES = 10,
  Z3D_POS_TRACK = 11,
  Z3D_ROT_TRACK = 12,
  Z3D_FOV_TRACK = 13,
  Z3D_ROLL_TRACK = 14,
  Z3D_LIGHT_COLOUR_TRACK = 15,
  Z3D_LIGHT_POS_TRACK = 16,
  Z3D_CAMERA_POS_TRACK = 17,
  Z3D_CAMERA_TARGET_TRACK = 18,
  Z3D_POINT_TRACK = 19,
  Z3D_SCALE_TRACK = 20,
  Z3D_HANDLE_TRACK = 21,
  Z3D_MATERIAL_TRACK = 22,
  Z3D_MODIFIER_CENTER_TRACK = 23,
  Z3D_MODIFIER_ANGLE_TRACK = 24,
  Z3D_MODIFIER_BIAS_TRACK = 25,
  Z3D_MODIFIER_UPPER_TRACK = 26,
  Z3D_MODIFIER_LOWER_TRACK = 27,
  Z3D_MATERIAL_TABLE = 50,
  Z3D_WIND = 60,
  Z3D_GRAVITY = 61,
  Z3D_TWIST = 63,
  Z3D_END = 100,
};

// These are limits for the material table (record 50): the number of entries and the characters
// per name, both checked while the table is read.
constexpr int MAX_TABLE_ENTRIES = 600;
constexpr size_t MAX_TABLE_NAME = 79;
constexpr float DEG_TO_RAD = 0.017453292f;
// Material-track keys are alpha values 0..255; the float track's set-up converts degrees to
// radians, so they are stored as "degrees" that come back as the file's values.
constexpr float ALPHA_TO_DEGREES = 57.29578f;
// The key format whose keys carry the five spline parameters.
constexpr uint8_t KEYS_WITH_SPLINE = 2;

// Returns a heap copy made with new[], NUL included; the object, camera or light that receives it
// keeps the pointer.
char* copy_name(const std::string& s) {
  char* p = new char[s.size() + 1];
  std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

class z3d_reader {
 public:
  z3d_reader(scene* s, const char* path, const std::vector<uint8_t>& data)
      : s_(s), path_(path), data_(data) {}

  void run() {
    s_->object_count = 0;
    s_->camera_count = 0;
    s_->light_count = 0;
    s_->spotlight_count = 0;
    size_t pos = 0;
    while (pos < data_.size()) {
      // record_start_, type_ and name_ are set before anything else, so a failure message can name
      // the record.
      record_start_ = pos;
      type_ = -1;
      name_.clear();
      if (data_.size() - pos < 4) fail("the file ends inside a record's type");
      std::memcpy(&type_, data_.data() + pos, 4);
      pos += 4;
      // The name runs to the first NUL in the rest of the file; without one the file is refused.
      const void* nul = std::memchr(data_.data() + pos, 0, data_.size() - pos);
      if (!nul) fail("the file ends inside a record's name");
      const size_t name_end = static_cast<const uint8_t*>(nul) - data_.data();
      name_.assign(reinterpret_cast<const char*>(data_.data() + pos), name_end - pos);
      pos = name_end + 1;
      if (data_.size() - pos < 4) fail("the file ends inside a record's length");
      int32_t length;
      std::memcpy(&length, data_.data() + pos, 4);
      pos += 4;
      // The length is checked against the bytes left before at_ and end_ are set, so no field read
      // can leave the file.
      if (length < 0 || static_cast<size_t>(length) > data_.size() - pos)
        fail("the record runs past the end of the file (length " + std::to_string(length) + ", " +
             std::to_string(data_.size() - pos) + " bytes left)");
      at_ = pos;
      end_ = pos + static_cast<size_t>(length);
      const bool last = record();
      // Moving to end_ rather than at_ skips any bytes a handler did not read, including the whole
      // body of an unknown record type.
      pos = end_;
      // A Z3D_END record with a non-zero flag stops the loop; with a zero flag reading goes on.
      if (last) break;
    }
    // Runs once, after every record, so it covers the faces of every mesh whatever order that
    // mesh's records came in.
    map_unmapped_faces();
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    // At most 40 characters of the record name are quoted, with control bytes shown as '?'.
    std::string name = name_.substr(0, 40);
    for (char& c : name)
      if (static_cast<unsigned char>(c) < 32) c = '?';
    fatal_error(nullptr, std::string("load_Z3D_file: \"") + path_ + "\": " + what + " (record " +
                             std::to_string(type_) + " \"" + name + "\" at byte " +
                             std::to_string(record_start_) + ")");
  }

  // Field readers, bounded by the current record's data.
  void need(size_t bytes) const {
    // at_ never passes end_, so end_ - at_ cannot wrap.
    if (end_ - at_ < bytes) fail("the record is shorter than its fields");
  }
  int32_t i32() {
    need(4);
    int32_t v;
    std::memcpy(&v, data_.data() + at_, 4);
    at_ += 4;
    return v;
  }
  float f32() {
    need(4);
    float v;
    std::memcpy(&v, data_.data() + at_, 4);
    at_ += 4;
    return v;
  }
  uint8_t u8() {
    need(1);
    return data_[at_++];
  }
  std::string str() {
    // need(1) keeps the memchr range non-empty. The string stops at the first NUL inside the
    // record, and at_ moves past it.
    need(1);
    const void* nul = std::memchr(data_.data() + at_, 0, end_ - at_);
    if (!nul) fail("a name runs past the end of the record");
    const size_t stop = static_cast<const uint8_t*>(nul) - data_.data();
    std::string s(reinterpret_cast<const char*>(data_.data() + at_), stop - at_);
    at_ = stop + 1;
    return s;
  }
  vector3 raw_vec() {
    vector3 v;
    v.x = f32();
    v.y = f32();
    v.z = f32();
    return v;
  }
  // A Z-up point or vector as a Y-up one.
  vector3 vec() {
    const vector3 v = raw_vec();
    return {v.x, v.z, v.y};
  }
  // A count of items of `item_bytes` each that must all fit in the rest of the record.
  int32_t count(size_t item_bytes) {
    const int32_t n = i32();
    if (n < 0) fail("negative count " + std::to_string(n));
    // The product is taken in 64 bits, so a huge n cannot wrap: n = 100 items of 12 bytes needs
    // 1200 bytes left. Arrays sized by a count therefore never exceed what the record could fill.
    if (static_cast<uint64_t>(n) * item_bytes > end_ - at_)
      fail("count " + std::to_string(n) + " runs past the end of the record");
    return n;
  }
  // A count of strings (each at least its NUL).
  int32_t string_count() { return count(1); }

  void need_room(int32_t used, int capacity, const char* what) const {
    // Fails once used has reached capacity, that is, before the item that would exceed it is
    // added.
    if (used >= capacity)
      fail(std::string("more ") + what + " than a scene holds (" + std::to_string(capacity) + ")");
  }

  // Lookups by the record's name; -1 when it names nothing (or "$$$DUMMY").
  ZF_Object3D* object() const {
    const int i = find_object_index(s_, name_.c_str());
    // The index is also checked against object_count, so any result outside the scene's objects
    // gives null.
    return i >= 0 && i < s_->object_count ? s_->objects[i] : nullptr;
  }
  ZF_Object3D* mesh() const {
    ZF_Object3D* o = object();
    return o && o->type == OBJ_MESH ? o : nullptr;
  }
  camera* named_camera() const {
    const int i = find_camera_index(s_, name_.c_str());
    return i >= 0 && i < s_->camera_count ? &s_->cameras[i] : nullptr;
  }
  light* named_light() const {
    const int i = find_light_index(s_, name_.c_str());
    return i >= 0 && i < s_->light_count ? &s_->lights[i] : nullptr;
  }

  // Handles the current record; true when it ends the file.
  bool record() {
    switch (type_) {
      case Z3D_SCENE_INFO:
        scene_info();
        break;
      case Z3D_MESH:
        new_mesh();
        break;
      case Z3D_VERTICES:
        vertices();
        break;
      case Z3D_FACES:
        faces();
        break;
      case Z3D_MAPPING:
        mapping();
        break;
      case Z3D_FACE_MAPPING:
        face_mapping();
        break;
      case Z3D_DUMMY:
        new_dummy();
        break;
      case Z3D_PATCH:
        new_patch();
        break;
      case Z3D_CAMERA:
        new_camera();
        break;
      case Z3D_OMNI:
        new_light();
        break;
      case Z3D_PARTICLES:
        new_particles();
        break;
      case Z3D_POS_TRACK:
        if (ZF_Object3D* o = object()) vec_track(&o->pos_track);
        break;
      case Z3D_ROT_TRACK:
        if (ZF_Object3D* o = object()) rot_track(&o->rot_track);
        break;
      case Z3D_SCALE_TRACK:
        if (ZF_Object3D* o = object()) vec_track(&o->scale_track);
        break;
      case Z3D_FOV_TRACK:
        if (camera* c = named_camera()) float_track(&c->fov_track, 1.0f);
        break;
      case Z3D_ROLL_TRACK:
        if (camera* c = named_camera()) float_track(&c->roll_track, -1.0f);
        break;
      case Z3D_CAMERA_POS_TRACK:
        if (camera* c = named_camera()) vec_track(&c->pos_track);
        break;
      case Z3D_CAMERA_TARGET_TRACK:
        if (camera* c = named_camera()) vec_track(&c->target_track);
        break;
      case Z3D_LIGHT_COLOUR_TRACK:
        if (light* l = named_light()) vec_track(&l->colour_track);
        break;
      case Z3D_LIGHT_POS_TRACK:
        if (light* l = named_light()) vec_track(&l->pos_track);
        break;
      case Z3D_POINT_TRACK:
      case Z3D_HANDLE_TRACK:
        patch_track();
        break;
      case Z3D_MATERIAL_TRACK:
        material_track();
        break;
      case Z3D_MODIFIER_CENTER_TRACK:
      case Z3D_MODIFIER_ANGLE_TRACK:
      case Z3D_MODIFIER_BIAS_TRACK:
      case Z3D_MODIFIER_UPPER_TRACK:
      case Z3D_MODIFIER_LOWER_TRACK:
        modifier_track();
        break;
      case Z3D_MATERIAL_TABLE:
        material_table();
        break;
      case Z3D_WIND:
        new_wind();
        break;
      case Z3D_GRAVITY:
        new_gravity();
        break;
      case Z3D_TWIST:
        twist();
        break;
      case Z3D_END:
        // The end record's flag decides whether it ends the file.
        return i32() != 0;
      default:
        // Unknown types are ignored; run skips their data.
        break;
    }
    return false;
  }

  void scene_info() {
    const int64_t first = i32();
    const int64_t last = i32();
    // Computed in 64 bits so that last - first + 1 cannot overflow: 0..99 gives 100 frames. A
    // reversed range such as 10..5 gives -4, which is stored as it is.
    const int64_t frames = last - first + 1;
    if (frames < INT32_MIN || frames > INT32_MAX)
      fail("frame range " + std::to_string(first) + ".." + std::to_string(last));
    s_->frame_count = static_cast<int32_t>(frames);
  }

  // An optional name: a flag word, then the name when the flag is not 0.
  bool optional_name(std::string* out) {
    // A flag of 0 means no string follows.
    if (i32() == 0) return false;
    *out = str();
    return true;
  }

  // Appends a new object named after the record.
  void add(ZF_Object3D* o, int32_t type) {
    // The unique_ptr owns the object until add_object takes it.
    std::unique_ptr<ZF_Object3D> owned(o);
    need_room(s_->object_count, MAX_OBJECTS, "objects");
    o->type = type;
    o->name = copy_name(name_);
    s_->add_object(owned.release());
  }

  void new_mesh() {
    auto o = std::make_unique<ZF_Object3D>();
    std::string text;
    if (optional_name(&text)) o->parent_name = copy_name(text);
    if (optional_name(&text)) o->default_material = find_material(s_, text.c_str());
    // Nine floats are read and discarded.
    for (int i = 0; i < 9; ++i) f32();
    o->position = vec();
    // The vertices record subtracts aux_vector from every point, so it must come after this mesh
    // record.
    o->aux_vector = vec();
    add(o.release(), OBJ_MESH);
  }

  void vertices() {
    ZF_Object3D* o = mesh();
    if (!o) return;
    // Each vertex takes 12 bytes, and count checks that they fit before the five parallel arrays
    // are sized. Each vertex's pointers are aimed at the entries with its own index.
    const int32_t n = count(12);
    o->vertex_list = new vertex[n];
    o->screen_list = new screen_vertex[n]();
    o->position_list = new vector3[n];
    o->view_list = new vector3[n];
    o->normal_list = new vector3[n];
    o->num_vertex = n;
    for (int32_t i = 0; i < n; ++i) {
      const vector3 p = vec();
      // The file point (3, 4, 5) becomes (3, 5, 4) after the exchange and, with aux_vector (1, 1,
      // 1), is stored as (2, 4, 3).
      o->position_list[i] = {p.x - o->aux_vector.x, p.y - o->aux_vector.y, p.z - o->aux_vector.z};
      vertex& v = o->vertex_list[i];
      v.pos = &o->position_list[i];
      v.view = &o->view_list[i];
      v.normal = &o->normal_list[i];
      v.screen = &o->screen_list[i];
    }
  }

  // An index into an array of `size` entries.
  int32_t index(int32_t size, const char* what) {
    const int32_t i = i32();
    // With size 8 only 0..7 pass; anything else fails the whole load rather than being clamped.
    if (i < 0 || i >= size)
      fail(std::string(what) + " index " + std::to_string(i) + " outside 0.." +
           std::to_string(size - 1));
    return i;
  }

  void faces() {
    ZF_Object3D* o = mesh();
    if (!o) return;
    // Each face is three 32-bit vertex indices, each checked against the mesh's current
    // num_vertex, so the vertices record must come first.
    const int32_t n = count(12);
    tria* t = new tria[n];
    for (int32_t k = 0; k < n; ++k)
      for (int c = 0; c < 3; ++c) t[k].v[c] = &o->vertex_list[index(o->num_vertex, "vertex")];
    o->tria_list = t;
    o->num_tria = n;
  }

  void mapping() {
    ZF_Object3D* o = mesh();
    if (!o) return;
    const int32_t n = count(8);
    mapcoord* m = new mapcoord[n];
    for (int32_t i = 0; i < n; ++i) {
      m[i].u = f32();
      // v is negated, as in the 3DS reader.
      m[i].v = -f32();
    }
    o->mapcoord_list = m;
    o->num_mapcoord = n;
  }

  void face_mapping() {
    ZF_Object3D* o = mesh();
    if (!o) return;
    // Each face takes 16 bytes: three mapping indices and a material number. Only the first n
    // faces are mapped; the rest are filled in after the last record.
    const int32_t n = count(16);
    if (n > o->num_tria)
      fail("mapping for " + std::to_string(n) + " faces, the object has " +
           std::to_string(o->num_tria));
    for (int32_t k = 0; k < n; ++k) {
      tria& t = o->tria_list[k];
      // The indices are checked against num_mapcoord, so the mapping record must come before this
      // one.
      for (int c = 0; c < 3; ++c) t.uv[c] = &o->mapcoord_list[index(o->num_mapcoord, "mapping")];
      // The material number is looked up in the table from record 50; an unknown number yields the
      // empty name.
      t.material = find_material(s_, table_name(i32()));
    }
  }

  // Faces that no face-mapping record reached get one shared (0, 0) pair, as the faces of a 3DS
  // mesh without mapping coordinates do: every corner is drawn through its pair.
  void map_unmapped_faces() {
    for (int32_t i = 0; i < s_->object_count; ++i) {
      ZF_Object3D* o = s_->objects[i];
      if (!o || o->type != OBJ_MESH || !o->tria_list) continue;
      // The shared pair is created only for a mesh that has a corner without coordinates, and that
      // one pointer serves every such corner of the mesh.
      mapcoord* none = nullptr;
      for (int32_t k = 0; k < o->num_tria; ++k)
        for (mapcoord*& uv : o->tria_list[k].uv)
          if (!uv) uv = none ? none : (none = new mapcoord[1]);
    }
  }

  const char* table_name(int32_t number) const {
    // A linear search; when numbers repeat, the first entry wins.
    for (const auto& [n, name] : table_)
      if (n == number) return name.c_str();
    return "";
  }

  void material_table() {
    // Each number is followed by its name. The list runs until a negative number, which ends it
    // and is not stored.
    for (int32_t number = i32(); number >= 0; number = i32()) {
      if (table_.size() >= MAX_TABLE_ENTRIES)
        fail("more than " + std::to_string(MAX_TABLE_ENTRIES) + " material-table entries");
      std::string name = str();
      if (name.size() > MAX_TABLE_NAME)
        fail("material name of " + std::to_string(name.size()) + " characters (at most " +
             std::to_string(MAX_TABLE_NAME) + ")");
      table_.emplace_back(number, std::move(name));
    }
  }

  void new_dummy() {
    auto o = std::make_unique<ZF_Object3D>();
    // The flag word is read and ignored; unlike other records, the parent name is always present.
    i32();
    o->parent_name = copy_name(str());
    o->position = vec();
    o->aux_vector = vec();
    // The billboard's records; the object's set-up fills them once it has a picture.
    o->vertex_list = new vertex[4];
    o->screen_list = new screen_vertex[4]();
    o->mapcoord_list = new mapcoord[4];
    o->tria_list = new tria[2];
    add(o.release(), OBJ_DUMMY);
  }

  void new_patch() {
    auto p = std::make_unique<patch_object>();
    std::string text;
    if (optional_name(&text)) p->parent_name = copy_name(text);
    if (optional_name(&text)) p->default_material = find_material(s_, text.c_str());
    p->aux_vector = raw_vec();

    const int32_t points = count(12);
    p->points = new vector3[points];
    for (int32_t i = 0; i < points; ++i) p->points[i] = vec();
    p->num_points = points;
    // There is one track per control point and one per handle; point and handle track records
    // later fill them by index.
    p->point_tracks = new vectrack[points];

    const int32_t handles = count(12);
    p->handles = new vector3[handles];
    for (int32_t i = 0; i < handles; ++i) p->handles[i] = vec();
    p->num_handles = handles;
    p->handle_tracks = new vectrack[handles];

    const int32_t texverts = count(8);
    p->texverts = new mapcoord[texverts];
    for (int32_t i = 0; i < texverts; ++i) {
      p->texverts[i].u = f32();
      p->texverts[i].v = -f32();
    }
    p->num_texverts = texverts;

    // A patch is 17 int32 fields, or 21 when texture corners are present: 68 or 84 bytes, which
    // count checks against the rest of the record.
    const size_t patch_bytes = 4 * (texverts >= 1 ? 21 : 17);
    const int32_t n = count(patch_bytes);
    p->patches = new patch[n];
    for (int32_t k = 0; k < n; ++k) {
      patch& q = p->patches[k];
      q.kind = i32();
      // Only kind 0 is accepted; any other kind is fatal.
      if (q.kind != 0) fatal_error(nullptr, "Load Z3D error: trovata una patch non quadrata");
      // Corners index the points, while edge and interior entries index the handles, each bounded
      // by the counts read above.
      for (int32_t& c : q.corner) c = index(points, "patch corner");
      for (int32_t& e : q.edge) e = index(handles, "patch edge handle");
      for (int32_t& i : q.interior) i = index(handles, "patch interior handle");
      if (texverts >= 1)
        for (int32_t& t : q.texcorner) t = index(texverts, "patch texture corner");
    }
    p->num_patches = n;
    add(p.release(), OBJ_PATCH);
  }

  void new_camera() {
    // All fields are read before add_camera, so a short record fails before a half-filled camera
    // is added.
    need_room(s_->camera_count, MAX_CAMERAS, "cameras");
    const float near = f32();
    const float far = f32();
    const float fov = f32();
    const float roll = f32();
    const vector3 position = vec();
    const vector3 target = vec();
    camera* c = s_->add_camera();
    c->name = copy_name(name_);
    c->near = near;
    c->far = far;
    // The file angle is halved, so 1.2 becomes 0.6; tan_fov uses its absolute value.
    c->fov = fov * 0.5f;
    c->tan_fov = std::tan(std::fabs(c->fov));
    c->roll = roll;
    c->position = position;
    c->target = target;
  }

  void new_light() {
    // The fields are read before the light is added. Each colour component is scaled by 255.
    need_room(s_->light_count, MAX_LIGHTS, "omni lights");
    const float r = f32();
    const float g = f32();
    const float b = f32();
    const vector3 position = vec();
    light* l = s_->add_light();
    l->name = copy_name(name_);
    l->colour = {r * 255.0f, g * 255.0f, b * 255.0f};
    l->position = position;
    l->flare_image = nullptr;
    l->flare_width = 0.0f;
    l->flare_height = 0.0f;
  }

  void new_particles() {
    auto p = std::make_unique<particle_system>();
    std::string text;
    if (optional_name(&text)) p->parent_name = copy_name(text);
    p->emitter_width = f32();
    p->emitter_length = f32();
    p->speed = f32();
    p->variation = f32();
    // life and start_time are stored as integers and converted to float.
    p->life = static_cast<float>(i32());
    p->start_time = static_cast<float>(i32());
    p->max_particles = i32();
    p->position = vec();
    // Each warp name takes at least its NUL byte, so the count is checked at 1 byte per item. The
    // warp pointers start null.
    const int32_t warps = string_count();
    p->warp_names = new char*[warps];
    p->warps = new ZF_Object3D*[warps]();
    for (int32_t i = 0; i < warps; ++i) p->warp_names[i] = copy_name(str());
    p->num_warps = warps;
    add(p.release(), OBJ_PARTICLES);
  }

  void new_wind() {
    auto w = std::make_unique<windWSM>();
    std::string text;
    if (optional_name(&text)) w->parent_name = copy_name(text);
    w->strength = f32();
    w->decay = f32();
    w->spherical = i32();
    w->turbulence = f32();
    w->frequency = f32();
    w->scale = f32();
    w->position = vec();
    add(w.release(), OBJ_WIND);
  }

  void new_gravity() {
    auto g = std::make_unique<gravityWSM>();
    std::string text;
    if (optional_name(&text)) g->parent_name = copy_name(text);
    g->strength = f32();
    g->decay = f32();
    g->spherical = i32();
    g->position = vec();
    add(g.release(), OBJ_GRAVITY);
  }

  // Track bodies: key format byte, key count, keys. Absent spline parameters stay 0.
  template <class Key>
  void spline(Key& k, bool with_spline) {
    if (!with_spline) return;
    k.tension = f32();
    k.continuity = f32();
    k.bias = f32();
    k.ease_to = f32();
    k.ease_from = f32();
  }

  void vec_track(vectrack* t) {
    // Format byte 2 means every key carries spline parameters; any other value means none do. A
    // key is a frame and three floats, 16 bytes, plus 20 for the five parameters, 36 in all.
    const bool with_spline = u8() == KEYS_WITH_SPLINE;
    const int32_t n = count(with_spline ? 36 : 16);
    veckey* keys = t->allocate_keys(n);
    for (int32_t i = 0; i < n; ++i) {
      keys[i].frame = i32();
      keys[i].value = vec();
      spline(keys[i], with_spline);
    }
  }

  void rot_track(rottrack* t) {
    const bool with_spline = u8() == KEYS_WITH_SPLINE;
    // A key takes 20 bytes: frame, axis (three floats, y and z exchanged) and angle; 40 with
    // spline parameters. angle_sum accumulates the angles, so 0.5 and then 0.25 give 0.5 and 0.75.
    const int32_t n = count(with_spline ? 40 : 20);
    rotkey* keys = t->allocate_keys(n);
    float sum = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
      keys[i].frame = i32();
      const vector3 axis = vec();
      const float angle = f32();
      keys[i].rotation = {axis.x, axis.y, axis.z, angle};
      sum += angle;
      keys[i].angle_sum = sum;
      spline(keys[i], with_spline);
    }
  }

  void float_track(floattrack* t, float factor) {
    const bool with_spline = u8() == KEYS_WITH_SPLINE;
    // A key takes 8 bytes, or 28 with spline parameters. Each value is multiplied by factor, so
    // roll tracks (factor -1) are negated.
    const int32_t n = count(with_spline ? 28 : 8);
    floatkey* keys = t->allocate_keys(n);
    for (int32_t i = 0; i < n; ++i) {
      keys[i].frame = i32();
      keys[i].value = f32() * factor;
      spline(keys[i], with_spline);
    }
  }

  void patch_track() {
    ZF_Object3D* o = object();
    // Only a patch object takes these records. The control point or handle index comes before the
    // track body and picks which track is filled.
    auto* p = o && o->type == OBJ_PATCH ? dynamic_cast<patch_object*>(o) : nullptr;
    if (!p) return;
    if (type_ == Z3D_POINT_TRACK)
      vec_track(&p->point_tracks[index(p->num_points, "control point")]);
    else
      vec_track(&p->handle_tracks[index(p->num_handles, "handle")]);
  }

  void material_track() {
    const int i = find_material_index(s_, name_.c_str());
    // Nothing is read when the record's name matches no material or the scene has no alpha-track
    // array.
    if (i < 0 || i >= s_->material_count || !s_->material_alpha_tracks) return;
    auto t = std::make_unique<floattrack>();
    // Alpha 128 is stored as 128 × 57.29578, about 7333.9.
    float_track(t.get(), ALPHA_TO_DEGREES);
    s_->material_alpha_tracks[i] = t.release();
  }

  void modifier_track() {
    ZF_Object3D* o = object();
    if (!o) return;
    if (end_ == at_) fail("the record is shorter than its fields");
    // The last byte of the record is the modifier index, read before the track body.
    const uint8_t which = data_[end_ - 1];
    if (which >= o->num_modifiers || which >= MAX_MODIFIERS)
      fail("modifier index " + std::to_string(which) + ", the object has " +
           std::to_string(o->num_modifiers));
    auto* tw = dynamic_cast<Twist*>(o->modifiers[which]);
    // A modifier that is not a Twist is ignored.
    if (!tw) return;
    --end_;  // the index byte is not part of the track
    if (type_ == Z3D_MODIFIER_CENTER_TRACK) {
      auto t = std::make_unique<vectrack>();
      vec_track(t.get());
      tw->center_track = t.release();
    } else {
      auto t = std::make_unique<floattrack>();
      float_track(t.get(), 1.0f);
      floattrack** slot = type_ == Z3D_MODIFIER_ANGLE_TRACK   ? &tw->angle_track
                          : type_ == Z3D_MODIFIER_BIAS_TRACK  ? &tw->bias_track
                          : type_ == Z3D_MODIFIER_UPPER_TRACK ? &tw->upper_track
                                                              : &tw->lower_track;
      *slot = t.release();
    }
    // Restoring end_ lets run move past the index byte to the next record.
    ++end_;
  }

  void twist() {
    ZF_Object3D* o = object();
    if (!o) return;
    auto t = std::make_unique<Twist>();
    // Angle and bias are given in degrees: 90 becomes about 1.5708 radians.
    t->angle = f32() * DEG_TO_RAD;
    t->bias = f32() * DEG_TO_RAD;
    t->axis = i32();
    if (t->axis < 0 || t->axis > 2) fail("twist axis " + std::to_string(t->axis) + " (0..2)");
    t->upper_limit = f32();
    t->lower_limit = f32();
    t->limit_enabled = i32();
    t->center = raw_vec();
    // The modifier limit is checked only after every field is read, so a short record is reported
    // first.
    if (o->num_modifiers >= MAX_MODIFIERS)
      fail("more than " + std::to_string(MAX_MODIFIERS) + " modifiers on one object");
    add_modifier(o, t.release());
  }

  scene* s_;
  const char* path_;
  const std::vector<uint8_t>& data_;
  size_t record_start_ = 0;  // offset of the current record in the file
  int32_t type_ = -1;
  std::string name_;
  size_t at_ = 0;                                       // next field of the current record
  size_t end_ = 0;                                      // end of the current record's data
  std::vector<std::pair<int32_t, std::string>> table_;  // number -> material name (record 50)
};

}  // namespace

int load_Z3D_file(scene* s, const char* path) {
  std::vector<uint8_t> data;
  FILE* f = open_file(path, "rb");
  if (!f) fatal_error(nullptr, std::string("load_Z3D_file: \"") + path + "\": cannot be opened");
  uint8_t chunk[65536];
  size_t got;
  // Reading stops at the first read that returns no bytes; the whole file is then parsed from
  // memory.
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0)
    data.insert(data.end(), chunk, chunk + got);
  std::fclose(f);
  z3d_reader(s, path, data).run();
  return 0;
}
