/*
 * Twist deformation modifier. init prepares the animated tracks and maps the axis from the scene
 * files' numbering. update evaluates the tracks for a frame and builds the matrices that move the
 * twist axis onto y about center. deform then turns each point about that axis by an angle that
 * grows with its height along it. add_modifier attaches a modifier to an object and gives a Twist
 * its owner's name for error messages. update must run before deform in each frame, because deform
 * reads to_twist, from_twist and angle_per_unit, and the bounding box must be set before update,
 * because it fixes the extent the angle is spread over.
 */
#include "objects/twist.h"

#include <cmath>
#include <string>

#include "core/fatal_error.h"

namespace {

std::string owner_of(const char* name) { return name ? name : "(unnamed)"; }

}  // namespace

void Twist::init() {
  if (center_track) center_track->prepare();
  if (angle_track) angle_track->prepare();
  if (bias_track) bias_track->prepare();
  if (upper_track) upper_track->prepare();
  if (lower_track) lower_track->prepare();
  if (axis < 0 || axis > 2)
    fatal_error(nullptr, "Twist on object " + owner_of(owner_name) + ": axis " +
                             std::to_string(axis) + " is not 0, 1 or 2");
  // Scene files count z as up; y is up here.
  if (axis == 1)
    axis = 2;
  else if (axis == 2)
    axis = 1;
}

void Twist::set_bounding_box(const vector3& min, const vector3& max) {
  bbox_min = min;
  bbox_max = max;
}

void Twist::update(float frame) {
  if (center_track) center_track->get_value(frame, &center);
  if (angle_track) angle_track->get_value(frame, &angle);
  if (bias_track) bias_track->get_value(frame, &bias);
  if (upper_track) upper_track->get_value(frame, &upper_limit);
  if (lower_track) lower_track->get_value(frame, &lower_limit);

  // R turns the twist axis onto y; R' = transpose of R turns it back.
  constexpr float quarter_turn = 1.5707964f;
  matrix4 r;
  float extent;
  switch (axis) {
    case 0:
      matrix4_rotation_z(&r, -quarter_turn);
      extent = bbox_max.x - bbox_min.x;
      break;
    case 2:
      matrix4_rotation_x(&r, quarter_turn);
      extent = bbox_max.z - bbox_min.z;
      break;
    default:
      matrix4_identity(&r);
      extent = bbox_max.y - bbox_min.y;
      break;
  }
  matrix4 rt;
  matrix4_transpose(&r, &rt);

  matrix4 t;
  vector3 neg_center;
  vector3_negate(&center, &neg_center);
  matrix4_translation(&t, &neg_center);
  matrix4_multiply(&r, &t, &to_twist);
  matrix4_translation(&t, &center);
  matrix4_multiply(&t, &rt, &from_twist);

  // A flat box along the axis leaves nothing to spread the angle over, so the twist is switched
  // off and deform copies points unchanged. E.g. angle 1.5 over extent 3 gives 0.5 per unit, and
  // height 2 turns by 1.
  if (extent == 0.0f) {
    angle = 0.0f;
    angle_per_unit = 0.0f;
  } else {
    angle_per_unit = angle / extent;
  }
}

void Twist::deform(const vector3* in, vector3* out) {
  if (angle == 0.0f) {
    *out = *in;
    return;
  }
  vector3 p;
  matrix4_transform_point(&to_twist, in, &p);
  float h = p.y;
  if (limit_enabled) {
    if (h < lower_limit)
      h = lower_limit;
    else if (h > upper_limit)
      h = upper_limit;
  }
  float theta;
  // With a positive bias the angle ignores the extent: e.g. bias 2, height -0.5 and angle 1 give
  // theta = -0.25.
  if (bias > 0.0f) {
    theta = std::pow(std::fabs(h), bias) * angle;
    if (h < 0.0f) theta = -theta;
  } else {
    theta = angle_per_unit * h;
  }
  const float s = std::sin(theta);
  const float c = std::cos(theta);
  // Turns x and z about the y axis of the twisted frame, keeping the height.
  const vector3 q{s * p.z + c * p.x, p.y, c * p.z - s * p.x};
  matrix4_transform_point(&from_twist, &q, out);
}

void add_modifier(ZF_Object3D* o, modifier* m) {
  if (o->num_modifiers >= static_cast<uint32_t>(MAX_MODIFIERS))
    fatal_error(nullptr, "Object " + owner_of(o->name) + ": more than " +
                             std::to_string(MAX_MODIFIERS) + " modifiers");
  // Only a Twist receives the owner's name; other modifiers are stored as given.
  if (auto* t = dynamic_cast<Twist*>(m)) t->owner_name = o->name;
  o->modifiers[o->num_modifiers++] = m;
}
