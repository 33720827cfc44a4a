// The Twist modifier: turns an object about one of its local axes by an angle that grows along
// that axis, optionally with a bias (power law) and height limits, all animatable.
#pragma once

#include <cstdint>

#include "math3d/matrix.h"
#include "math3d/track.h"
#include "math3d/vector.h"
#include "objects/object3d.h"

class Twist : public modifier {
 public:
  vector3 center;                    // object space
  vectrack* center_track = nullptr;  // optional
  matrix4 to_twist;                  // object space to twist space (twist axis = y); per update
  matrix4 from_twist;
  vector3 bbox_min;  // the owner's undeformed bounding box
  vector3 bbox_max;
  float angle = 0.0f;        // radians over the whole extent (or per unit^bias with a bias)
  float bias = 0.0f;         // exponent of a non-linear twist; 0: linear
  float upper_limit = 0.0f;  // bounds of the twist coordinate when limit_enabled
  float lower_limit = 0.0f;
  float angle_per_unit = 0.0f;  // angle / extent; per update
  int32_t axis = 0;             // 0 x, 1 y, 2 z: the Z-up file's numbering until init, Y-up after
  int32_t limit_enabled = 0;
  floattrack* angle_track = nullptr;  // optional; degrees as loaded, radians once prepared
  floattrack* bias_track = nullptr;
  floattrack* upper_track = nullptr;
  floattrack* lower_track = nullptr;

  const char* owner_name = nullptr;  // for messages; set by add_modifier

  // Prepares the tracks and turns the axis into the system's Y-up numbering; an axis outside
  // 0..2 is fatal.
  void init() override;
  void update(float frame) override;
  void deform(const vector3* in, vector3* out) override;
  void set_bounding_box(const vector3& min, const vector3& max) override;
};

// Appends m to o's modifiers; fatal, naming the object, when it already has MAX_MODIFIERS.
void add_modifier(ZF_Object3D* o, modifier* m);
