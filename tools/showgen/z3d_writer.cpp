/*
 * Serialises scene records into an in-memory little-endian byte buffer. Each record goes through
 * begin, which writes the type, the name and a zero placeholder for the data length and remembers
 * its offset, then payload puts, then end, which patches the placeholder with the count of bytes
 * written since; only one record may be open at a time. The whole-record methods fix each record
 * type's field order, and the track methods share key-list bodies whose leading format byte tells
 * whether spline parameters follow each key. end_of_file closes the stream with an end record.
 */
#include "z3d_writer.h"

#include <cstring>
#include <stdexcept>

namespace showgen {

void z3d_writer::begin(int32_t type, const std::string& name) {
  // Records cannot nest; a begin while one is open throws before anything is written.
  if (open_) throw std::logic_error("z3d_writer: record not ended");
  open_ = true;
  put_i32(type);
  put_str(name);
  // Offset of the length placeholder, kept until end patches it.
  length_at_ = out_.size();
  put_i32(0);
}

void z3d_writer::end() {
  if (!open_) throw std::logic_error("z3d_writer: no record open");
  // The count excludes the four length bytes themselves. For scene_info: type 4 bytes, empty name
  // 1 NUL byte, placeholder at offset 5, then 8 payload bytes, so size 17 gives 17 - 5 - 4 = 8.
  uint32_t n = uint32_t(out_.size() - length_at_ - 4);
  for (int i = 0; i < 4; ++i) out_[length_at_ + i] = uint8_t(n >> (8 * i));
  open_ = false;
}

void z3d_writer::put_i32(int32_t v) {
  // Shifting the unsigned value writes negatives in two's complement, so -1 becomes FF FF FF FF,
  // least significant byte first.
  for (int i = 0; i < 4; ++i) out_.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}

void z3d_writer::put_f32(float v) {
  uint32_t bits;
  // Copies the float's raw bits into an integer so they go out in the same byte order as int32
  // fields.
  std::memcpy(&bits, &v, 4);
  put_i32(int32_t(bits));
}

void z3d_writer::put_u8(uint8_t v) { out_.push_back(v); }

// No length prefix: the string's bytes followed by a single NUL, so an empty string is one zero
// byte.
void z3d_writer::put_str(const std::string& s) {
  out_.insert(out_.end(), s.begin(), s.end());
  out_.push_back(0);
}

void z3d_writer::put_vec(vec3 v) {
  put_f32(v.x);
  put_f32(v.y);
  put_f32(v.z);
}

void z3d_writer::put_optional_name(const std::string& s) {
  // An empty name writes only the int 0; otherwise int 1 followed by the NUL-terminated name.
  put_i32(s.empty() ? 0 : 1);
  if (!s.empty()) put_str(s);
}

void z3d_writer::put_spline(const spline_params& s) {
  put_f32(s.tension);
  put_f32(s.continuity);
  put_f32(s.bias);
  put_f32(s.ease_to);
  put_f32(s.ease_from);
}

void z3d_writer::scene_info(int first_frame, int last_frame) {
  begin(Z3D_SCENE_INFO, "");
  put_i32(first_frame);
  put_i32(last_frame);
  end();
}

void z3d_writer::mesh(const std::string& name, const std::string& parent,
                      const std::string& material, vec3 position, vec3 pivot) {
  begin(Z3D_MESH, name);
  put_optional_name(parent);
  put_optional_name(material);
  // The nine floats the player skips: we store the identity axes.
  const float axes[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (float a : axes) put_f32(a);
  put_vec(position);
  put_vec(pivot);
  end();
}

void z3d_writer::vertices(const std::string& object, const std::vector<vec3>& v) {
  begin(Z3D_VERTICES, object);
  // Count first, then twelve bytes per point.
  put_i32(int32_t(v.size()));
  for (auto& p : v) put_vec(p);
  end();
}

void z3d_writer::faces(const std::string& object, const std::vector<std::array<int32_t, 3>>& f) {
  begin(Z3D_FACES, object);
  // Count of faces, then three int32 vertex indices each.
  put_i32(int32_t(f.size()));
  for (auto& t : f)
    for (int32_t i : t) put_i32(i);
  end();
}

void z3d_writer::mapping(const std::string& object, const std::vector<vec2>& uv) {
  begin(Z3D_MAPPING, object);
  put_i32(int32_t(uv.size()));
  for (auto& p : uv) {
    put_f32(p.u);
    put_f32(p.v);
  }
  end();
}

void z3d_writer::face_mapping(const std::string& object,
                              const std::vector<std::array<int32_t, 4>>& fm) {
  begin(Z3D_FACE_MAPPING, object);
  // Four int32 per entry: three corner mapping indices and a material number.
  put_i32(int32_t(fm.size()));
  for (auto& t : fm)
    for (int32_t i : t) put_i32(i);
  end();
}

void z3d_writer::material_table(const std::vector<std::pair<int32_t, std::string>>& entries) {
  begin(Z3D_MATERIAL_TABLE, "");
  // No count precedes the entries; the -1 written after the last one ends the list.
  for (auto& [number, name] : entries) {
    put_i32(number);
    put_str(name);
  }
  put_i32(-1);
  end();
}

void z3d_writer::dummy(const std::string& name, const std::string& parent, vec3 position,
                       vec3 pivot) {
  begin(Z3D_DUMMY, name);
  // Unlike mesh, the parent is an int 0 followed by the name string, written even when the name is
  // empty.
  put_i32(0);
  put_str(parent);
  put_vec(position);
  put_vec(pivot);
  end();
}

void z3d_writer::patch_object(const std::string& name, const std::string& parent,
                              const std::string& material, vec3 pivot,
                              const std::vector<vec3>& points, const std::vector<vec3>& handles,
                              const std::vector<vec2>& texverts,
                              const std::vector<z3d_patch>& patches) {
  begin(Z3D_PATCH, name);
  put_optional_name(parent);
  put_optional_name(material);
  put_vec(pivot);
  put_i32(int32_t(points.size()));
  for (auto& p : points) put_vec(p);
  put_i32(int32_t(handles.size()));
  for (auto& p : handles) put_vec(p);
  put_i32(int32_t(texverts.size()));
  for (auto& t : texverts) {
    put_f32(t.u);
    put_f32(t.v);
  }
  // Each patch holds a 0 type word, 4 corner, 8 edge and 4 interior indices: 17 int32 values, or
  // 21 when texture corners follow.
  put_i32(int32_t(patches.size()));
  for (auto& p : patches) {
    put_i32(0);  // quad patch
    for (int32_t i : p.corner) put_i32(i);
    for (int32_t i : p.edge) put_i32(i);
    for (int32_t i : p.interior) put_i32(i);
    // Texture corners are present only when texverts is non-empty, so a reader decides from the
    // texvert count written above.
    if (!texverts.empty())
      for (int32_t i : p.texcorner) put_i32(i);
  }
  end();
}

void z3d_writer::camera(const std::string& name, float near_z, float far_z, float fov, float roll,
                        vec3 position, vec3 target) {
  begin(Z3D_CAMERA, name);
  put_f32(near_z);
  put_f32(far_z);
  put_f32(fov);
  put_f32(roll);
  put_vec(position);
  put_vec(target);
  end();
}

void z3d_writer::omni(const std::string& name, rgb colour, vec3 position) {
  begin(Z3D_OMNI, name);
  put_f32(colour.r);
  put_f32(colour.g);
  put_f32(colour.b);
  put_vec(position);
  end();
}

void z3d_writer::particles(const std::string& name, const std::string& parent, float emitter_width,
                           float emitter_length, float speed, float variation, int32_t life,
                           int32_t start_time, int32_t max_particles, vec3 position,
                           const std::vector<std::string>& warps) {
  begin(Z3D_PARTICLES, name);
  put_optional_name(parent);
  put_f32(emitter_width);
  put_f32(emitter_length);
  put_f32(speed);
  put_f32(variation);
  put_i32(life);
  put_i32(start_time);
  put_i32(max_particles);
  put_vec(position);
  put_i32(int32_t(warps.size()));
  for (auto& w : warps) put_str(w);
  end();
}

void z3d_writer::wind(const std::string& name, const std::string& parent, float strength,
                      float decay, bool spherical, float turbulence, float frequency, float scale,
                      vec3 position) {
  begin(Z3D_WIND, name);
  put_optional_name(parent);
  put_f32(strength);
  put_f32(decay);
  // Booleans are stored as int32 0 or 1.
  put_i32(spherical ? 1 : 0);
  put_f32(turbulence);
  put_f32(frequency);
  put_f32(scale);
  put_vec(position);
  end();
}

void z3d_writer::gravity(const std::string& name, const std::string& parent, float strength,
                         float decay, bool spherical, vec3 position) {
  begin(Z3D_GRAVITY, name);
  put_optional_name(parent);
  put_f32(strength);
  put_f32(decay);
  put_i32(spherical ? 1 : 0);
  put_vec(position);
  end();
}

void z3d_writer::twist(const std::string& object, float angle, float bias, int32_t axis,
                       float upper, float lower, bool limit_enabled, vec3 center) {
  begin(Z3D_TWIST, object);
  put_f32(angle);
  put_f32(bias);
  put_i32(axis);
  put_f32(upper);
  put_f32(lower);
  put_i32(limit_enabled ? 1 : 0);
  put_vec(center);
  end();
}

void z3d_writer::put_vec_track_body(const std::vector<vec_key>& keys, bool with_spline) {
  // Format 1 keys are frame plus three floats (16 bytes); format 2 adds the five spline floats (36
  // bytes).
  put_u8(with_spline ? 2 : 1);
  put_i32(int32_t(keys.size()));
  for (auto& k : keys) {
    put_i32(k.frame);
    put_vec(k.value);
    if (with_spline) put_spline(k.spline);
  }
}

void z3d_writer::put_float_track_body(const std::vector<float_key>& keys, bool with_spline) {
  put_u8(with_spline ? 2 : 1);
  put_i32(int32_t(keys.size()));
  for (auto& k : keys) {
    put_i32(k.frame);
    put_f32(k.value);
    if (with_spline) put_spline(k.spline);
  }
}

void z3d_writer::vec_track(int32_t type, const std::string& owner, const std::vector<vec_key>& keys,
                           bool with_spline) {
  begin(type, owner);
  put_vec_track_body(keys, with_spline);
  end();
}

void z3d_writer::rot_track(const std::string& owner, const std::vector<rot_key>& keys,
                           bool with_spline) {
  begin(Z3D_ROT_TRACK, owner);
  // A rotation key holds frame, axis and angle (20 bytes), or 40 bytes with spline parameters.
  put_u8(with_spline ? 2 : 1);
  put_i32(int32_t(keys.size()));
  for (auto& k : keys) {
    put_i32(k.frame);
    put_vec(k.axis);
    put_f32(k.angle);
    if (with_spline) put_spline(k.spline);
  }
  end();
}

void z3d_writer::float_track(int32_t type, const std::string& owner,
                             const std::vector<float_key>& keys, bool with_spline) {
  begin(type, owner);
  put_float_track_body(keys, with_spline);
  end();
}

void z3d_writer::indexed_vec_track(int32_t type, const std::string& owner, int32_t index,
                                   const std::vector<vec_key>& keys, bool with_spline) {
  begin(type, owner);
  // The point or handle index precedes the shared key-list body.
  put_i32(index);
  put_vec_track_body(keys, with_spline);
  end();
}

void z3d_writer::modifier_vec_track(const std::string& owner, uint8_t modifier,
                                    const std::vector<vec_key>& keys, bool with_spline) {
  begin(Z3D_MODIFIER_CENTER_TRACK, owner);
  put_vec_track_body(keys, with_spline);
  // The modifier byte comes after the keys; the record type here is always the center track.
  put_u8(modifier);
  end();
}

void z3d_writer::modifier_float_track(int32_t type, const std::string& owner, uint8_t modifier,
                                      const std::vector<float_key>& keys, bool with_spline) {
  begin(type, owner);
  put_float_track_body(keys, with_spline);
  put_u8(modifier);
  end();
}

void z3d_writer::end_of_file() {
  begin(Z3D_END, "");
  // The end record's payload is a single int32 of 1.
  put_i32(1);
  end();
}

}  // namespace showgen
