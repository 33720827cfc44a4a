// Key tracks: animated vectors, floats and rotations.
//
// A track holds keys at integer frame numbers, interpolated by a tension / continuity / bias
// Hermite spline with per-key ease-in and ease-out. The loaders fill the keys (append_key,
// add_key or allocate_keys), the owner calls prepare() once and then get_value() every frame with
// the animation frame. Before the first key the first value holds, after the last the last; there
// is no looping. Values are in the scene's Y-up axes (the loaders exchange the files' y and z).
//
// Float tracks are loaded in degrees and hold radians after prepare(). Rotation keys are loaded as
// axis-angle rotations (radians), each relative to the key before it, and hold absolute unit
// quaternions after prepare(). All arithmetic is single precision.
#pragma once

#include <algorithm>
#include <cstdint>

#include "math3d/quaternion.h"
#include "math3d/vector.h"

// The six words every key record starts with. Bias is stored before continuity.
struct spline_key {
  uint16_t spline_flags = 0;  // parameters the file gave; 3DS bits: 0 tension, 1 continuity,
                              // 2 bias, 3 ease to, 4 ease from
  float tension = 0.0f;
  float bias = 0.0f;
  float continuity = 0.0f;
  float ease_to = 0.0f;    // slowing down when arriving at this key, 0..1
  float ease_from = 0.0f;  // slowing down when leaving this key, 0..1
};

struct veckey : spline_key {
  vector3 tangent_in;   // set by prepare(); not for the first key
  vector3 tangent_out;  // set by prepare(); not for the last key
  int32_t frame = 0;
  vector3 value;
};

struct floatkey : spline_key {
  float tangent_in = 0.0f;
  float tangent_out = 0.0f;
  float value = 0.0f;  // degrees as loaded, radians after prepare()
  int32_t frame = 0;
};

struct rotkey : spline_key {
  float angle_sum = 0.0f;  // sum of the loaded angles of this key and all keys before it
  quaternion rotation;     // loaded: axis in x, y, z, angle (radians) in w, relative to the key
                           // before; after prepare(): the absolute unit quaternion
  quaternion control_in;   // squad control points, set by prepare()
  quaternion control_out;
  int32_t frame = 0;
};

// The header shared by the three track types. The track owns its key array; copies are deep.
template <class Key>
class keytrack {
 public:
  uint16_t track_flags = 0;  // copied from the 3DS track header; never read
  int32_t key_count = -1;    // 0 or -1: no keys
  Key* keys = nullptr;       // key_count keys in increasing frame order

  keytrack() = default;
  keytrack(const keytrack& o) { copy_from(o); }
  keytrack& operator=(const keytrack& o) {
    if (this != &o) {
      delete[] keys;
      copy_from(o);
    }
    return *this;
  }
  ~keytrack() { delete[] keys; }

  // Replaces the keys by `count` default keys (none when count <= 0) and returns them. The caller
  // has checked that its file really holds that many keys.
  Key* allocate_keys(int32_t count) {
    delete[] keys;
    keys = nullptr;
    capacity_ = 0;
    key_count = std::max(count, 0);
    if (key_count > 0) {
      keys = new Key[key_count];
      capacity_ = key_count;
    }
    return keys;
  }

  // Appends a default key after the existing ones and returns it.
  Key& append_key() {
    const int32_t n = std::max(key_count, 0);
    if (!keys || n >= capacity_) {
      const int32_t cap = std::max(8, 2 * n);
      Key* grown = new Key[cap];
      if (keys) std::copy(keys, keys + n, grown);
      delete[] keys;
      keys = grown;
      capacity_ = cap;
    }
    key_count = n + 1;
    keys[n] = Key{};
    return keys[n];
  }

 private:
  void copy_from(const keytrack& o) {
    track_flags = o.track_flags;
    key_count = o.key_count;
    keys = nullptr;
    capacity_ = 0;
    if (o.keys && o.key_count > 0) {
      keys = new Key[o.key_count];
      std::copy(o.keys, o.keys + o.key_count, keys);
      capacity_ = o.key_count;
    }
  }

  int32_t capacity_ = 0;  // length of the array behind keys when we allocated it
};

class vectrack : public keytrack<veckey> {
 public:
  veckey& add_key(int32_t frame, const vector3& value);
  // Computes the tangents. Returns 1 with exactly two keys, otherwise 0.
  int prepare();
  // Writes nothing when frame is negative (or not a number) or the track has no keys.
  void get_value(float frame, vector3* out) const;
};

class floattrack : public keytrack<floatkey> {
 public:
  floatkey& add_key(int32_t frame, float value);
  // Converts every value from degrees to radians, then computes the tangents. Returns 1 with
  // exactly two keys, otherwise 0.
  int prepare();
  void get_value(float frame, float* out) const;
};

class rottrack : public keytrack<rotkey> {
 public:
  // A rotation by `angle` radians about the axis, applied after the keys before it.
  rotkey& add_key(int32_t frame, float axis_x, float axis_y, float axis_z, float angle);
  // Makes the rotations absolute quaternions and computes the squad control points. Returns 0.
  int prepare();
  void get_value(float frame, quaternion* out) const;
};

// Remaps the parameter t (0..1) of a segment for the ease_from of its first key and the ease_to of
// its second; a sum above 1 is scaled down to 1.
float ease(float t, float ease_from, float ease_to);
