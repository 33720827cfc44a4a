// Writer of ".Z3D" scene files: a sequence of records, each
//   int32 type, NUL-terminated name, int32 data length N, N bytes of data,
// all little-endian, coordinates in the file's Z-up axes (the player exchanges y and z).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "geometry.h"

namespace showgen {

// Kochanek-Bartels key parameters, in file order.
struct spline_params {
  float tension = 0, continuity = 0, bias = 0, ease_to = 0, ease_from = 0;
};

struct vec_key {
  int frame;
  vec3 value;
  spline_params spline = {};
};
struct rot_key {  // rotation relative to the previous key: axis and angle in radians
  int frame;
  vec3 axis;
  float angle;
  spline_params spline = {};
};
struct float_key {
  int frame;
  float value;
  spline_params spline = {};
};

// Indices of one bicubic quad patch into the point, handle and texture-vertex arrays.
struct z3d_patch {
  std::array<int32_t, 4> corner;
  std::array<int32_t, 8> edge;
  std::array<int32_t, 4> interior;
  std::array<int32_t, 4> texcorner;
};

enum z3d_record : int32_t {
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

class z3d_writer {
 public:
  // Low level: one record at a time.
  void begin(int32_t type, const std::string& name);
  void put_i32(int32_t v);
  void put_f32(float v);
  void put_u8(uint8_t v);
  void put_str(const std::string& s);
  void put_vec(vec3 v);
  void end();

  // Whole records. An empty parent or material name writes the "absent" flag.
  void scene_info(int first_frame, int last_frame);
  void mesh(const std::string& name, const std::string& parent, const std::string& material,
            vec3 position, vec3 pivot);
  void vertices(const std::string& object, const std::vector<vec3>& v);
  void faces(const std::string& object, const std::vector<std::array<int32_t, 3>>& f);
  void mapping(const std::string& object, const std::vector<vec2>& uv);
  // Per face: mapping indices of its three corners and a material number of the table.
  void face_mapping(const std::string& object, const std::vector<std::array<int32_t, 4>>& fm);
  void material_table(const std::vector<std::pair<int32_t, std::string>>& entries);
  void dummy(const std::string& name, const std::string& parent, vec3 position, vec3 pivot);
  void patch_object(const std::string& name, const std::string& parent, const std::string& material,
                    vec3 pivot, const std::vector<vec3>& points, const std::vector<vec3>& handles,
                    const std::vector<vec2>& texverts, const std::vector<z3d_patch>& patches);
  // fov: full angle in radians; roll in radians.
  void camera(const std::string& name, float near_z, float far_z, float fov, float roll,
              vec3 position, vec3 target);
  void omni(const std::string& name, rgb colour, vec3 position);
  void particles(const std::string& name, const std::string& parent, float emitter_width,
                 float emitter_length, float speed, float variation, int32_t life,
                 int32_t start_time, int32_t max_particles, vec3 position,
                 const std::vector<std::string>& warps);
  void wind(const std::string& name, const std::string& parent, float strength, float decay,
            bool spherical, float turbulence, float frequency, float scale, vec3 position);
  void gravity(const std::string& name, const std::string& parent, float strength, float decay,
               bool spherical, vec3 position);
  // angle and bias in degrees; axis in the file's numbering (0 x, 1 y, 2 z).
  void twist(const std::string& object, float angle, float bias, int32_t axis, float upper,
             float lower, bool limit_enabled, vec3 center);

  // Tracks; `with_spline` writes key format 2 with the five spline floats per key.
  void vec_track(int32_t type, const std::string& owner, const std::vector<vec_key>& keys,
                 bool with_spline);
  void rot_track(const std::string& owner, const std::vector<rot_key>& keys, bool with_spline);
  void float_track(int32_t type, const std::string& owner, const std::vector<float_key>& keys,
                   bool with_spline);
  // Records 19 and 21: the index of the point or handle, then its track.
  void indexed_vec_track(int32_t type, const std::string& owner, int32_t index,
                         const std::vector<vec_key>& keys, bool with_spline);
  // Records 23 to 27: the track, then one byte with the modifier's index.
  void modifier_vec_track(const std::string& owner, uint8_t modifier,
                          const std::vector<vec_key>& keys, bool with_spline);
  void modifier_float_track(int32_t type, const std::string& owner, uint8_t modifier,
                            const std::vector<float_key>& keys, bool with_spline);
  void end_of_file();

  const std::vector<uint8_t>& bytes() const { return out_; }

 private:
  void put_optional_name(const std::string& s);
  void put_spline(const spline_params& s);
  void put_vec_track_body(const std::vector<vec_key>& keys, bool with_spline);
  void put_float_track_body(const std::vector<float_key>& keys, bool with_spline);

  std::vector<uint8_t> out_;
  size_t length_at_ = 0;
  bool open_ = false;
};

}  // namespace showgen
