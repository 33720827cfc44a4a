#include "math3d/track.h"

#include <cmath>

namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr float kTwoPi = 6.2831855f;

vector3 operator+(const vector3& a, const vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
vector3 operator-(const vector3& a, const vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
vector3 operator*(float s, const vector3& v) { return {s * v.x, s * v.y, s * v.z}; }
quaternion operator+(const quaternion& a, const quaternion& b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
quaternion operator-(const quaternion& a, const quaternion& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}
quaternion operator*(float s, const quaternion& q) { return {s * q.x, s * q.y, s * q.z, s * q.w}; }

// Nearest integer with ties to even, what the FPU's default float-to-integer conversion gives.
// Valid for x >= 0; adding and removing 2^23 leaves no fraction bits.
float round_half_even(float x) {
  constexpr float kTwo23 = 8388608.0f;
  if (!(x < kTwo23)) return x;  // already integral, or infinite
  return (x + kTwo23) - kTwo23;
}

// b.frame - a.frame without integer overflow.
float frame_gap(int32_t a, int32_t b) {
  return static_cast<float>(static_cast<int64_t>(b) - static_cast<int64_t>(a));
}

struct segment {
  int i;         // key whose value to take, or the second key of the segment
  float t;       // eased segment parameter
  bool between;  // false: take key i's value as it is
};

// Finds where frame falls. Returns false when nothing is to be written.
template <class Key>
bool find_segment(const keytrack<Key>& track, float frame, segment* s) {
  const int n = track.key_count;
  const Key* k = track.keys;
  if (!(frame >= 0.0f) || n < 1 || !k) return false;
  if (n == 1 || frame < static_cast<float>(k[0].frame)) {
    *s = {0, 0.0f, false};
    return true;
  }
  // frame + 0.5 rounded with ties to even, not truncated: a frame standing on an odd key frame
  // opens the segment after that key, one on an even key frame closes the segment before it. The
  // value is the key's either way.
  const double N = round_half_even(frame + 0.5f);
  int i = 0;
  while (i < n && static_cast<double>(k[i].frame) < N) ++i;
  if (i == n) {
    *s = {n - 1, 0.0f, false};
    return true;
  }
  if (i == 0) i = 1;
  const float span = frame_gap(k[i - 1].frame, k[i].frame);
  if (!(span > 0.0f)) {
    // Frames that do not increase would divide by zero: the later key wins.
    *s = {i, 0.0f, false};
    return true;
  }
  const float t = (frame - static_cast<float>(k[i - 1].frame)) / span;
  *s = {i, ease(t, k[i - 1].ease_from, k[i].ease_to), true};
  return true;
}

template <class V>
V hermite(float t, const V& p0, const V& m0, const V& p1, const V& m1) {
  const float t2 = t * t;
  const float t3 = t2 * t;
  const float h00 = 2.0f * t3 - 3.0f * t2 + 1.0f;
  const float h01 = 3.0f * t2 - 2.0f * t3;
  const float h10 = t3 - 2.0f * t2 + t;
  const float h11 = t3 - t2;
  return h00 * p0 + h10 * m0 + h01 * p1 + h11 * m1;
}

// Time-scaling factors of an interior key, 2 (f[i+1] - f[i]) / D and 2 (f[i] - f[i-1]) / D with
// D = f[i+1] - f[i-1]; both 1 when D is 0 (repeated frames), as for even spacing.
template <class Key>
void interior_factors(const Key* k, int i, float* a_out, float* b_in) {
  const float d = frame_gap(k[i - 1].frame, k[i + 1].frame);
  if (d == 0.0f) {
    *a_out = 1.0f;
    *b_in = 1.0f;
    return;
  }
  *a_out = 2.0f * frame_gap(k[i].frame, k[i + 1].frame) / d;
  *b_in = 2.0f * frame_gap(k[i - 1].frame, k[i].frame) / d;
}

// (f[near] - f[end]) / (2 (f[far] - f[end])), the end-key weight of the far neighbour; 1/4 (even
// spacing) when the two frames coincide.
template <class Key>
float end_factor(const Key* k, int end, int near, int far) {
  const float d = 2.0f * frame_gap(k[end].frame, k[far].frame);
  if (d == 0.0f) return 0.25f;
  return frame_gap(k[end].frame, k[near].frame) / d;
}

// Tangents of a vector or float track. Returns prepare()'s result.
template <class Key>
int compute_tangents(Key* k, int n) {
  if (n <= 1 || !k) return 0;
  if (n == 2) {
    const auto d = k[1].value - k[0].value;
    k[0].tangent_out = (1.0f - k[0].tension) * d;
    k[1].tangent_in = (1.0f - k[1].tension) * d;
    return 1;
  }
  for (int i = 0; i < n; ++i) {
    const float T = k[i].tension;
    if (i == 0) {
      const float r = end_factor(k, 0, 1, 2);
      k[0].tangent_out =
          (1.0f - T) * (1.5f * (k[1].value - k[0].value) - r * (k[2].value - k[0].value));
    } else if (i == n - 1) {
      // Frame differences here run backwards from the last key; the ratio is the same.
      const float r = end_factor(k, i, i - 1, i - 2);
      k[i].tangent_in =
          (1.0f - T) * (1.5f * (k[i].value - k[i - 1].value) - r * (k[i].value - k[i - 2].value));
    } else {
      const float C = k[i].continuity;
      const float B = k[i].bias;
      float a_out, b_in;
      interior_factors(k, i, &a_out, &b_in);
      const auto g1 = k[i].value - k[i - 1].value;
      const auto g2 = k[i + 1].value - k[i].value;
      k[i].tangent_out = (0.5f * a_out * (1.0f - T)) *
                         ((1.0f + C) * (1.0f + B) * g1 + (1.0f - C) * (1.0f - B) * g2);
      k[i].tangent_in = (0.5f * b_in * (1.0f - T)) *
                        ((1.0f - C) * (1.0f + B) * g1 + (1.0f + C) * (1.0f - B) * g2);
    }
  }
  return 0;
}

// Whole turns in a key's own angle, rounded toward zero.
int whole_turns(float angle) {
  const float turns = std::trunc(angle / kTwoPi);
  if (!(std::fabs(turns) < 1.0e6f)) return std::isnan(turns) ? 0 : (turns > 0 ? 1000000 : -1000000);
  return static_cast<int>(turns);
}

quaternion log_of_step(const quaternion& from, const quaternion& to) {
  quaternion r;
  quaternion_inverse(&from, &r);
  quaternion_multiply(&r, &to, &r);
  quaternion_log(&r, &r);
  return r;
}

quaternion times_exp(const quaternion& q, const quaternion& v) {
  quaternion e;
  quaternion_exp(&v, &e);
  quaternion_multiply(&q, &e, &e);
  return e;
}

}  // namespace

float ease(float t, float a, float b) {
  const float s = a + b;
  if (s == 0.0f) return t;
  if (s > 1.0f) {
    a = a / s;
    b = b / s;
  }
  const float k = 1.0f / (2.0f - a - b);
  if (t < a) return k * t * t / a;
  if (t < 1.0f - b) return k * (2.0f * t - a);
  if (!(b > 0.0f)) return 1.0f;  // t is 1 here; the formula would give 0/0
  const float u = 1.0f - t;
  return 1.0f - k * u * u / b;
}

veckey& vectrack::add_key(int32_t frame, const vector3& value) {
  veckey& k = append_key();
  k.frame = frame;
  k.value = value;
  return k;
}

int vectrack::prepare() { return compute_tangents(keys, key_count); }

void vectrack::get_value(float frame, vector3* out) const {
  segment s;
  if (!find_segment(*this, frame, &s)) return;
  if (!s.between) {
    *out = keys[s.i].value;
    return;
  }
  const veckey& k0 = keys[s.i - 1];
  const veckey& k1 = keys[s.i];
  *out = hermite(s.t, k0.value, k0.tangent_out, k1.value, k1.tangent_in);
}

floatkey& floattrack::add_key(int32_t frame, float value) {
  floatkey& k = append_key();
  k.frame = frame;
  k.value = value;
  return k;
}

int floattrack::prepare() {
  if (keys)
    for (int i = 0; i < key_count; ++i) keys[i].value *= kDegToRad;
  return compute_tangents(keys, key_count);
}

void floattrack::get_value(float frame, float* out) const {
  segment s;
  if (!find_segment(*this, frame, &s)) return;
  if (!s.between) {
    *out = keys[s.i].value;
    return;
  }
  const floatkey& k0 = keys[s.i - 1];
  const floatkey& k1 = keys[s.i];
  *out = hermite(s.t, k0.value, k0.tangent_out, k1.value, k1.tangent_in);
}

rotkey& rottrack::add_key(int32_t frame, float axis_x, float axis_y, float axis_z, float angle) {
  const float before = key_count > 0 && keys ? keys[key_count - 1].angle_sum : 0.0f;
  rotkey& k = append_key();
  k.frame = frame;
  k.rotation = {axis_x, axis_y, axis_z, angle};
  k.angle_sum = before + angle;
  return k;
}

int rottrack::prepare() {
  const int n = key_count;
  if (n < 1 || !keys) return 0;
  rotkey* k = keys;
  quaternion acc;
  for (int i = 0; i < n; ++i) {
    quaternion r = k[i].rotation;
    quaternion_from_axis_angle(&r);
    if (i == 0)
      acc = r;
    else
      quaternion_multiply(&r, &acc, &acc);
    k[i].rotation = acc;
  }
  if (n == 1) return 0;
  k[0].control_out = k[0].rotation;
  k[n - 1].control_in = k[n - 1].rotation;
  for (int i = 1; i < n - 1; ++i) {
    const float T = k[i].tension;
    const float C = k[i].continuity;
    const float B = k[i].bias;
    const quaternion& q = k[i].rotation;
    const quaternion g1 = log_of_step(k[i - 1].rotation, q);
    const quaternion g2 = log_of_step(q, k[i + 1].rotation);
    float a_out, b_in;
    interior_factors(k, i, &a_out, &b_in);
    const quaternion t_out =
        (0.5f * a_out * (1.0f - T)) * ((1.0f + C) * (1.0f + B) * g1 + (1.0f - C) * (1.0f - B) * g2);
    const quaternion t_in =
        (0.5f * b_in * (1.0f - T)) * ((1.0f - C) * (1.0f + B) * g1 + (1.0f + C) * (1.0f - B) * g2);
    k[i].control_out = times_exp(q, 0.5f * (t_out - g2));
    k[i].control_in = times_exp(q, 0.5f * (g1 - t_in));
  }
  return 0;
}

void rottrack::get_value(float frame, quaternion* out) const {
  segment s;
  if (!find_segment(*this, frame, &s)) return;
  if (!s.between) {
    *out = keys[s.i].rotation;
    return;
  }
  const rotkey& k0 = keys[s.i - 1];
  const rotkey& k1 = keys[s.i];
  const int spins = whole_turns(k1.angle_sum - k0.angle_sum);
  quaternion a, b;
  quaternion_slerp(&k0.rotation, &k1.rotation, s.t, spins, &a);
  quaternion_slerp(&k0.control_out, &k1.control_in, s.t, spins, &b);
  quaternion_slerp(&a, &b, 2.0f * s.t * (1.0f - s.t), 0, out);
}
