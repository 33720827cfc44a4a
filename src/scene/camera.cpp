// Cameras: set-up after loading and the per-frame update from the key tracks.
#include "scene/camera.h"

#include <cmath>
#include <string>

#include "core/fatal_error.h"

namespace {

struct lens_entry {
  float lens;     // millimetres
  float degrees;  // full field of view
};

// Lenses the 3DS camera dialog offers, with the angles it shows for them.
constexpr lens_entry lens_table[] = {
    {15.0f, 115.0f}, {20.0f, 94.285713f}, {24.0f, 84.0f},  {28.0f, 76.363640f}, {35.0f, 63.0f},
    {50.0f, 46.0f},  {85.0f, 28.0f},      {135.0f, 18.0f}, {200.0f, 12.0f},
};

// A field of view projects only when its tangent is a finite non-zero number.
bool usable_tan(float t) { return std::isfinite(t) && t != 0.0f; }

void set_side_planes(camera* c) {
  const float cf = std::cos(c->fov), sf = std::sin(c->fov);
  vector3_set(&c->side_planes[0], cf, 0.0f, sf);
  vector3_set(&c->side_planes[1], -cf, 0.0f, sf);
  vector3_set(&c->side_planes[2], 0.0f, cf, sf);
  vector3_set(&c->side_planes[3], 0.0f, -cf, sf);
}

template <class Track>
bool single_static_key(const Track& t) {
  return t.key_count == 1 && t.keys && t.keys[0].frame == 0;
}

template <class Track>
void take_last_frame(const Track& t, int32_t* last) {
  if (t.key_count > 0 && t.keys && t.keys[t.key_count - 1].frame > *last)
    *last = t.keys[t.key_count - 1].frame;
}

[[noreturn]] void refuse_fov(const camera* c, const char* owner, const char* what) {
  std::string text = owner ? std::string(owner) + ": " : std::string();
  text += "camera \"" + std::string(c->name ? c->name : "") + "\" " + what;
  fatal_error(nullptr, text);
}

}  // namespace

float lens_to_fov(float lens) {
  for (const lens_entry& e : lens_table)
    if (e.lens == lens) return e.degrees;
  return 15.0f / lens * 160.0f;
}

int camera_prepare(camera* c, const imagebuffer* screen, const char* owner) {
  // The track holds full angles in degrees; the camera works with half angles.
  if (c->fov_track.keys)
    for (int32_t i = 0; i < c->fov_track.key_count; ++i) c->fov_track.keys[i].value *= 0.5f;

  if (c->pos_track.prepare() == -1) return -1;
  if (c->target_track.prepare() == -1) return -1;
  if (c->roll_track.prepare() == -1) return -1;
  if (c->fov_track.prepare() == -1) return -1;

  if (single_static_key(c->pos_track)) {
    c->position = c->pos_track.keys[0].value;
    c->pos_track.key_count = 0;
  }
  if (single_static_key(c->target_track)) {
    c->target = c->target_track.keys[0].value;
    c->target_track.key_count = 0;
  }
  if (single_static_key(c->roll_track)) {
    c->roll = c->roll_track.keys[0].value;
    c->roll_track.key_count = 0;
  }
  if (single_static_key(c->fov_track)) {
    c->fov = c->fov_track.keys[0].value;
    c->tan_fov = std::tan(std::fabs(c->fov));
    c->fov_track.key_count = 0;
  }

  if (c->fov_track.key_count > 0) {
    // Every key must project; the camera starts from the first one so that a frame whose
    // interpolated angle does not project can keep the last good one (camera_update).
    for (int32_t i = 0; i < c->fov_track.key_count; ++i)
      if (!usable_tan(std::tan(c->fov_track.keys[i].value)))
        refuse_fov(c, owner,
                   "has a field-of-view key that gives no projection (tan 0 or infinite)");
    c->fov = c->fov_track.keys[0].value;
    c->tan_fov = std::tan(c->fov);
  } else if (!usable_tan(c->tan_fov)) {
    refuse_fov(c, owner, "has no usable field of view (tan_fov 0 or infinite)");
  }

  set_side_planes(c);

  c->last_frame = -1;
  take_last_frame(c->pos_track, &c->last_frame);
  take_last_frame(c->target_track, &c->last_frame);
  take_last_frame(c->roll_track, &c->last_frame);
  take_last_frame(c->fov_track, &c->last_frame);

  c->half_width = static_cast<float>(screen->width / 2);
  c->half_height = static_cast<float>(screen->height / 2);
  return 0;
}

void camera_update(camera* c, float frame) {
  if (c->pos_track.key_count > 0) c->pos_track.get_value(frame, &c->position);
  if (c->target_track.key_count > 0) c->target_track.get_value(frame, &c->target);
  if (c->roll_track.key_count > 0) c->roll_track.get_value(frame, &c->roll);
  if (c->fov_track.key_count > 0) {
    float fov = c->fov;
    c->fov_track.get_value(frame, &fov);
    const float t = std::tan(fov);
    // Between keys the spline may pass an angle that does not project: keep the last good one.
    if (usable_tan(t)) {
      c->fov = fov;
      c->tan_fov = t;
      set_side_planes(c);
    }
  }

  vector3 d;
  vector3_sub(&c->target, &c->position, &d);
  const float len = vector3_length(&d);

  const float m = c->half_width > c->half_height ? c->half_width : c->half_height;
  c->proj_scale_x = m / c->tan_fov;
  c->proj_scale_y = 0.95f * m / c->tan_fov;

  const float yaw = -std::atan2(d.x, d.z);
  const float pitch = std::asin(d.y / len);
  const float r = -c->roll;
  const float sy = std::sin(yaw), cy = std::cos(yaw);
  const float sp = std::sin(pitch), cp = std::cos(pitch);
  const float sr = std::sin(r), cr = std::cos(r);

  matrix4& rot = c->rotation;
  rot[0][0] = sr * sp * sy + cr * cy;
  rot[0][1] = sr * cp;
  rot[0][2] = cr * sy - sr * sp * cy;
  rot[1][0] = cr * sp * sy - sr * cy;
  rot[1][1] = cr * cp;
  rot[1][2] = -cr * sp * cy - sr * sy;
  rot[2][0] = -cp * sy;
  rot[2][1] = sp;
  rot[2][2] = cp * cy;

  matrix4 move;
  vector3 back;
  vector3_set(&back, -c->position.x, -c->position.y, -c->position.z);
  matrix4_translation(&move, &back);
  matrix4_multiply(&c->rotation, &move, &c->view);
}
