/*
 * Tests keyframe tracks for vectors, angles and rotations, together with the ease remap of a
 * segment parameter. add_key appends a key and returns a reference to it, so its tension,
 * continuity, bias and ease values can be set before prepare. prepare computes tangents or control
 * quaternions and returns 1 for two-key tracks and 0 otherwise. get_value then samples at a float
 * frame: it holds the end values outside the key range and leaves the output unchanged for
 * negative or NaN frames and for empty tracks. Rotation keys are relative axis-angle turns that
 * build up one after another. The tests also cover repeated and decreasing key frames, which must
 * still give finite output.
 */
#include "math3d/track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "math3d/quaternion.h"

namespace {

constexpr double kPi = std::numbers::pi;

// Tension, continuity, bias and ease default to zero, so a spec may list only frame and value;
// ease_to comes before ease_from in brace lists.
struct VecKeySpec {
  int frame;
  vector3 value;
  float tension = 0, continuity = 0, bias = 0, ease_to = 0, ease_from = 0;
};

vectrack make_vectrack(const std::vector<VecKeySpec>& specs) {
  vectrack t;
  for (const VecKeySpec& s : specs) {
    // The reference is used before the next add_key call, and all key parameters are set before
    // prepare runs.
    veckey& k = t.add_key(s.frame, s.value);
    k.tension = s.tension;
    k.continuity = s.continuity;
    k.bias = s.bias;
    k.ease_to = s.ease_to;
    k.ease_from = s.ease_from;
  }
  return t;
}

// frames and values are parallel lists and must have the same length.
floattrack make_floattrack(const std::vector<int>& frames, const std::vector<float>& values) {
  floattrack t;
  for (size_t i = 0; i < frames.size(); ++i) t.add_key(frames[i], values[i]);
  return t;
}

bool finite(const vector3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
bool finite(const quaternion& q) {
  return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

// ---- ease -----------------------------------------------------------------------------------

TEST(Ease, RemapsTheSegmentParameter) {
  struct Case {
    float t, from, to, want;
  } cases[] = {
      {0.3f, 0, 0, 0.3f},           // no easing: t unchanged
      {0.25f, 0.5f, 0, 1.0f / 12},  // k = 2/3, accelerating part
      {0.75f, 0.5f, 0, 2.0f / 3},   // linear part
      {1.0f, 0.5f, 0, 1.0f},        // end of a segment without ease-to
      {0.0f, 0.5f, 0.5f, 0.0f},
      {0.5f, 0.25f, 0.25f, 0.5f},                      // symmetric easing keeps the middle
      {0.9f, 0, 0.5f, 1 - (2.0f / 3) * 0.01f / 0.5f},  // decelerating part
      // Sum 1.4 is scaled down to from = 4/7, to = 3/7, k = 1.
      {0.5f, 0.8f, 0.6f, 0.25f / (0.8f / 1.4f)},
      {0.9f, 0.8f, 0.6f, 1 - 0.01f / (0.6f / 1.4f)},
      {1.0f, 0.8f, 0.6f, 1.0f},
  };
  // The expected values fit k = 1/(2 - from - to): k t^2/from below from, k(2t - from) in the
  // middle, and 1 - k(1-t)^2/to in the last stretch of length to. With from = 0.5 and to = 0, t =
  // 0.75 gives 2/3(1.5 - 0.5) = 2/3.
  for (const Case& c : cases)
    EXPECT_NEAR(ease(c.t, c.from, c.to), c.want, 1e-6f)
        << "ease(" << c.t << ", " << c.from << ", " << c.to << ")";
}

// ---- vector and float tracks ----------------------------------------------------------------

TEST(VecTrack, EmptyTrackOrNegativeFrameLeavesTheOutputAlone) {
  const vector3 sentinel{7, 8, 9};
  vectrack empty;
  vector3 out = sentinel;
  // An empty track prepares without work and returns 0.
  EXPECT_EQ(empty.prepare(), 0);
  empty.get_value(3.0f, &out);
  EXPECT_EQ(out.x, sentinel.x);

  vectrack t = make_vectrack({{0, {1, 2, 3}}, {10, {4, 5, 6}}});
  t.prepare();
  // Negative, minus-infinite and NaN frames all leave the output untouched.
  for (float frame : {-0.001f, -5.0f, -INFINITY, NAN}) {
    out = sentinel;
    t.get_value(frame, &out);
    EXPECT_EQ(out.x, sentinel.x) << frame;
    EXPECT_EQ(out.z, sentinel.z) << frame;
  }
  t.key_count = 0;  // how owners switch a folded track off
  t.get_value(5.0f, &out);
  EXPECT_EQ(out.y, sentinel.y);
}

TEST(VecTrack, OneKeyHoldsItsValueEverywhere) {
  vectrack t = make_vectrack({{20, {1, 2, 3}, 0.5f}});
  // One key needs no tangents, so its tension does not affect the value it holds.
  EXPECT_EQ(t.prepare(), 0);
  for (float frame : {0.0f, 19.0f, 20.0f, 1000.0f}) {
    vector3 out;
    t.get_value(frame, &out);
    EXPECT_EQ(out.x, 1.0f);
    EXPECT_EQ(out.y, 2.0f);
    EXPECT_EQ(out.z, 3.0f);
  }
}

TEST(VecTrack, ValuesHoldBeforeTheFirstAndAfterTheLastKey) {
  vectrack t = make_vectrack({{10, {1, 0, 0}}, {20, {2, 0, 0}}, {35, {-4, 1, 0}}});
  t.prepare();
  struct Case {
    float frame, want_x;
  } cases[] = {{0, 1}, {9.9f, 1}, {35, -4}, {35.2f, -4}, {1e9f, -4}, {INFINITY, -4}};
  for (const Case& c : cases) {
    vector3 out;
    t.get_value(c.frame, &out);
    EXPECT_EQ(out.x, c.want_x) << c.frame;
  }
}

TEST(VecTrack, KeyFramesGiveTheKeyValueWhicheverSegmentTheRoundingPicks) {
  // 10.5 rounds to 10 (end of the first segment), 11.5 to 12 (start of the second).
  for (int middle : {10, 11}) {
    // Every key carries non-zero tension, continuity, bias and ease, so the test shows that
    // samples at key frames stay exact whatever the parameters.
    vectrack t = make_vectrack({{0, {0, 1, 2}, 0.2f, 0.3f, -0.4f, 0.3f, 0.2f},
                                {middle, {5, -3, 1}, -0.5f, 0.5f, 0.25f, 0.4f, 0.1f},
                                {20, {1, 1, 8}, 0, 0, 0, 0.6f, 0.6f}});
    t.prepare();
    for (int i = 0; i < 3; ++i) {
      vector3 out;
      t.get_value(static_cast<float>(t.keys[i].frame), &out);
      EXPECT_FLOAT_EQ(out.x, t.keys[i].value.x) << middle << " key " << i;
      EXPECT_FLOAT_EQ(out.y, t.keys[i].value.y) << middle << " key " << i;
      EXPECT_FLOAT_EQ(out.z, t.keys[i].value.z) << middle << " key " << i;
    }
  }
}

TEST(VecTrack, TangentsFromTensionContinuityAndBias) {
  // Values 0, 10, 30 at frames 0, 10, 20: g1 = 10, g2 = 20.
  struct Case {
    const char* name;
    float tension, continuity, bias;
    float out, in;
  } cases[] = {
      {"Catmull-Rom", 0, 0, 0, 15, 15},  // (P2 - P0) / 2
      {"tension", 0.5f, 0, 0, 7.5f, 7.5f},
      {"continuity", 0, 0.5f, 0, 12.5f, 17.5f},  // 0.5 (1.5 g1 + 0.5 g2), 0.5 (0.5 g1 + 1.5 g2)
      {"bias", 0, 0, 0.5f, 12.5f, 12.5f},        // 0.5 (1.5 g1 + 0.5 g2) on both sides
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vectrack t = make_vectrack(
        {{0, {0, 0, 0}}, {10, {10, 0, 0}, c.tension, c.continuity, c.bias}, {20, {30, 0, 0}}});
    EXPECT_EQ(t.prepare(), 0);
    EXPECT_FLOAT_EQ(t.keys[1].tangent_out.x, c.out);
    EXPECT_FLOAT_EQ(t.keys[1].tangent_in.x, c.in);
    // End tangents depend only on key values: 1.5 times the adjacent difference minus a quarter of
    // P2 - P0, so 15 - 7.5 at the first key and 30 - 7.5 at the last, whatever key 1's parameters
    // are.
    EXPECT_FLOAT_EQ(t.keys[0].tangent_out.x, 1.5f * 10 - 0.25f * 30);
    EXPECT_FLOAT_EQ(t.keys[2].tangent_in.x, 1.5f * 20 - 0.25f * 30);
  }
}

TEST(VecTrack, EvenlySpacedKeysWithoutParametersGetCatmullRomTangents) {
  const std::vector<vector3> p = {{0, 0, 0}, {3, -1, 2}, {4, 4, 4}, {-2, 1, 0}, {0, 0, 9}};
  vectrack t;
  for (size_t i = 0; i < p.size(); ++i) t.add_key(static_cast<int>(i) * 8, p[i]);
  t.prepare();
  for (size_t i = 1; i + 1 < p.size(); ++i)
    for (const veckey* k : {&t.keys[i]}) {
      // With equal spacing and zero parameters, both tangents of each inner key are half the
      // difference of its neighbours.
      const vector3 want{(p[i + 1].x - p[i - 1].x) / 2, (p[i + 1].y - p[i - 1].y) / 2,
                         (p[i + 1].z - p[i - 1].z) / 2};
      EXPECT_FLOAT_EQ(k->tangent_in.x, want.x);
      EXPECT_FLOAT_EQ(k->tangent_out.y, want.y);
      EXPECT_FLOAT_EQ(k->tangent_out.z, want.z);
    }
}

TEST(VecTrack, LinearMotionIsReproducedForUnevenKeySpacing) {
  // Position = (2f, -f, 5) sampled at uneven frames: the spacing-corrected tangents must make the
  // spline the straight line at constant speed, between and beyond the key frames.
  vectrack t;
  // The gaps of 10, 20, 7 and 23 frames differ, so uncorrected tangents would bend the line.
  for (int f : {0, 10, 30, 37, 60}) t.add_key(f, {2.0f * f, -1.0f * f, 5});
  t.prepare();
  for (float frame = 0; frame <= 60; frame += 0.25f) {
    vector3 out;
    t.get_value(frame, &out);
    ASSERT_NEAR(out.x, 2 * frame, 2e-4f) << frame;
    ASSERT_NEAR(out.y, -frame, 1e-4f) << frame;
    ASSERT_NEAR(out.z, 5, 1e-5f) << frame;
  }
}

TEST(VecTrack, TwoKeysUseEachKeysOwnTension) {
  vectrack t = make_vectrack({{0, {0, 0, 0}}, {10, {10, 0, 0}, 0.5f}});
  // Two keys make prepare return 1.
  EXPECT_EQ(t.prepare(), 1);
  EXPECT_FLOAT_EQ(t.keys[0].tangent_out.x, 10);
  // Key 0 has zero tension and gets the full difference 10; key 1's tension of 0.5 halves that to
  // 5.
  EXPECT_FLOAT_EQ(t.keys[1].tangent_in.x, 5);
  vector3 out;
  t.get_value(5.0f, &out);  // h00 = h01 = 1/2, h10 = 1/8, h11 = -1/8
  // 0 h00 + 10 h01 + 10 h10 + 5 h11 gives 5.625.
  EXPECT_FLOAT_EQ(out.x, 5 + 10.0f / 8 - 5.0f / 8);
}

TEST(VecTrack, EaseSlowsTheStartOfASegment) {
  // Linear data, ease-from 0.5 on the first key: frame 2.5 is eased t = 1/12 of the way.
  vectrack t = make_vectrack({{0, {0, 0, 0}, 0, 0, 0, 0, 0.5f}, {10, {10, 0, 0}}});
  t.prepare();
  vector3 out;
  t.get_value(2.5f, &out);
  // Both tangents equal the difference 10 and the data is linear, so the value is 10 times the
  // eased parameter 1/12.
  EXPECT_NEAR(out.x, 10.0f / 12, 1e-5f);
}

TEST(FloatTrack, ConvertsDegreesToRadiansAlsoForASingleKey) {
  floattrack one = make_floattrack({5}, {90});
  EXPECT_EQ(one.prepare(), 0);
  float out = -1;
  one.get_value(0, &out);
  // The degrees-to-radians conversion also applies to a single-key track and to frames before its
  // key.
  EXPECT_FLOAT_EQ(out, static_cast<float>(kPi / 2));

  floattrack two = make_floattrack({0, 10}, {0, 180});
  EXPECT_EQ(two.prepare(), 1);
  two.get_value(5, &out);
  EXPECT_NEAR(out, kPi / 2, 1e-6);

  floattrack line = make_floattrack({0, 4, 20}, {0, 40, 200});
  // Three keys lie on one line, so prepare returns 0 and every sample is 10 f degrees converted to
  // radians.
  EXPECT_EQ(line.prepare(), 0);
  for (float f : {1.0f, 4.0f, 7.5f, 19.0f}) {
    line.get_value(f, &out);
    EXPECT_NEAR(out, 10 * f * kPi / 180, 1e-5) << f;
  }
  float untouched = 3;
  line.get_value(-1, &untouched);
  EXPECT_EQ(untouched, 3);
}

TEST(Tracks, CopiesOwnTheirKeys) {
  vectrack a = make_vectrack({{0, {1, 0, 0}}, {10, {2, 0, 0}}});
  // A copy owns its own keys, so later edits and additions to b leave a unchanged.
  vectrack b = a;
  b.keys[0].value.x = 5;
  b.add_key(20, {3, 0, 0});
  EXPECT_EQ(a.keys[0].value.x, 1);
  EXPECT_EQ(a.key_count, 2);
  EXPECT_EQ(b.key_count, 3);
  a = b;
  EXPECT_EQ(a.key_count, 3);
  // Assignment copies the keys into a separate array as well.
  EXPECT_NE(a.keys, b.keys);
  // A negative count yields nullptr and an empty track.
  EXPECT_EQ(a.allocate_keys(-4), nullptr);
  EXPECT_EQ(a.key_count, 0);
  a.allocate_keys(2)[1].frame = 7;
  EXPECT_EQ(a.keys[1].frame, 7);
  // The newly allocated keys start with zero parameters.
  EXPECT_EQ(a.keys[0].tension, 0.0f);
}

// ---- repeated key frames --------------------------------------------------------------------

TEST(Tracks, KeyFramesThatDoNotIncreaseStayFinite) {
  // The sets cover pairs, triples, a repeat at the start, a repeat in the middle, a decrease and a
  // return to an earlier frame.
  const std::vector<std::vector<int>> frame_sets = {{0, 0},          {4, 4, 4},      {0, 0, 10},
                                                    {0, 10, 10, 20}, {0, 10, 5, 20}, {10, 0, 10}};
  for (const std::vector<int>& frames : frame_sets) {
    SCOPED_TRACE(::testing::PrintToString(frames));
    vectrack v;
    floattrack f;
    rottrack r;
    for (size_t i = 0; i < frames.size(); ++i) {
      const float x = static_cast<float>(i) + 1;
      veckey& k = v.add_key(frames[i], {x, -x, 2 * x});
      k.tension = 0.25f;
      k.continuity = -0.5f;
      k.bias = 0.5f;
      f.add_key(frames[i], 10 * x);
      // The rotation key's axis is (0,1,x) with angle x/2, so each key differs.
      r.add_key(frames[i], 0, 1, x, 0.5f * x).continuity = 0.5f;
    }
    v.prepare();
    f.prepare();
    r.prepare();
    for (int i = 0; i < v.key_count; ++i) {
      EXPECT_TRUE(finite(v.keys[i].tangent_in) && finite(v.keys[i].tangent_out)) << i;
      EXPECT_TRUE(std::isfinite(f.keys[i].tangent_in) && std::isfinite(f.keys[i].tangent_out));
      EXPECT_TRUE(finite(r.keys[i].control_in) && finite(r.keys[i].control_out)) << i;
    }
    for (float frame = 0; frame <= 25; frame += 0.25f) {
      vector3 vo;
      // fo starts as NaN, so the finiteness check fails if get_value ever skips writing it at a
      // frame of zero or more.
      float fo = NAN;
      quaternion ro;
      v.get_value(frame, &vo);
      f.get_value(frame, &fo);
      r.get_value(frame, &ro);
      ASSERT_TRUE(finite(vo) && std::isfinite(fo) && finite(ro)) << frame;
    }
  }
}

TEST(Tracks, AZeroLengthSegmentGivesTheLaterKey) {
  vectrack v = make_vectrack({{0, {1, 1, 1}}, {0, {2, 2, 2}}, {10, {3, 3, 3}}});
  v.prepare();
  vector3 out;
  v.get_value(0.0f, &out);
  // At a frame shared by two keys, the later key's value is returned.
  EXPECT_EQ(out.x, 2.0f);

  // Between repeated frames the rounding of frame + 0.5 (ties to even) decides: 10.5 goes to 10,
  // the first of the pair, 11.5 to 12, past the pair.
  for (int f : {10, 11}) {
    vectrack w = make_vectrack({{0, {0, 0, 0}}, {f, {1, 0, 0}}, {f, {2, 0, 0}}, {20, {3, 0, 0}}});
    w.prepare();
    w.get_value(static_cast<float>(f), &out);
    EXPECT_EQ(out.x, f == 10 ? 1.0f : 2.0f) << f;
  }

  rottrack r;
  r.add_key(3, 1, 0, 0, 0.2f);
  r.add_key(3, 0, 1, 0, 0.7f);
  r.prepare();
  quaternion q;
  r.get_value(3.0f, &q);
  // The same rule holds for rotation tracks: the second key at frame 3 gives the sample.
  EXPECT_EQ(q.x, r.keys[1].rotation.x);
  EXPECT_EQ(q.w, r.keys[1].rotation.w);
}

// ---- rotation tracks ------------------------------------------------------------------------

struct dvec {
  // A double-precision reference vector, so expected values carry no float error.
  double x, y, z;
};

// Rodrigues' formula: v turned by angle about axis (any non-zero length), in double precision.
dvec rodrigues(dvec v, dvec axis, double angle) {
  const double len = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
  const dvec k{axis.x / len, axis.y / len, axis.z / len};
  const double c = std::cos(angle), s = std::sin(angle);
  const double kv = k.x * v.x + k.y * v.y + k.z * v.z;
  const dvec kxv{k.y * v.z - k.z * v.y, k.z * v.x - k.x * v.z, k.x * v.y - k.y * v.x};
  return {v.x * c + kxv.x * s + k.x * kv * (1 - c), v.y * c + kxv.y * s + k.y * kv * (1 - c),
          v.z * c + kxv.z * s + k.z * kv * (1 - c)};
}

// Applies q through quaternion_to_matrix and matrix4_rotate_vector, which also checks the matrix
// conversion.
vector3 turn(const quaternion& q, const vector3& v) {
  matrix4 m;
  quaternion_to_matrix(&q, &m);
  vector3 out;
  matrix4_rotate_vector(&m, &v, &out);
  return out;
}

void expect_near(const vector3& got, const dvec& want, double tol) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
}

TEST(RotTrack, KeysAccumulateAsSuccessiveAxisAngleRotations) {
  struct Key {
    int frame;
    dvec axis;
    double angle;
  };
  const Key keys[] = {
      {0, {0, 0, 1}, 0.3},     {10, {1, 1, 0}, 1.1},      {25, {0, 2, 0}, -2.0},
      {30, {1, -2, 0.5}, 7.0}, {45, {0.2, 0.1, -1}, 2.5},
  };
  rottrack t;
  for (const Key& k : keys) {
    rotkey& rk = t.add_key(k.frame, static_cast<float>(k.axis.x), static_cast<float>(k.axis.y),
                           static_cast<float>(k.axis.z), static_cast<float>(k.angle));
    rk.tension = 0.3f;
    rk.continuity = -0.2f;
    rk.bias = 0.4f;
    rk.ease_to = rk.ease_from = 0.3f;
  }
  // Five keys, so prepare returns 0.
  EXPECT_EQ(t.prepare(), 0);

  const dvec probes[] = {{1, 0, 0}, {0, 1, 0}, {0.3, -0.5, 0.8}};
  for (const dvec& p : probes) {
    dvec want = p;
    for (const Key& k : keys) {
      want = rodrigues(want, k.axis, k.angle);  // each key applied after the ones before it
      const vector3 v{static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
      quaternion q;
      t.get_value(static_cast<float>(k.frame), &q);
      SCOPED_TRACE(k.frame);
      // The 2e-5 tolerance allows for float error building up over five composed rotations.
      expect_near(turn(q, v), want, 2e-5);
    }
  }
}

TEST(RotTrack, AngleSumsAndOneKeyTracks) {
  rottrack t;
  t.add_key(0, 0, 1, 0, 1.0f);
  t.add_key(5, 1, 0, 0, -0.25f);
  // add_key keeps a running total of key angles, 1 + (-0.25) = 0.75, without calling prepare.
  EXPECT_FLOAT_EQ(t.keys[1].angle_sum, 0.75f);

  rottrack one;
  one.add_key(8, 0, 0, 3, 1.0f);
  EXPECT_EQ(one.prepare(), 0);
  quaternion q;
  for (float f : {0.0f, 8.0f, 50.0f}) {
    one.get_value(f, &q);
    // Axis (0,0,3) normalises to z, so the held rotation is (0,0,sin 0.5,cos 0.5) at every frame
    // of zero or more.
    EXPECT_NEAR(q.z, std::sin(0.5), 1e-7);
    EXPECT_NEAR(q.w, std::cos(0.5), 1e-7);
  }
  quaternion untouched{1, 2, 3, 4};
  one.get_value(-1.0f, &untouched);
  EXPECT_EQ(untouched.w, 4.0f);
}

TEST(RotTrack, WholeTurnsInAKeyAngleAreTravelled) {
  // Second key: 2 pi k + 1 about y. Along the segment the rotation angle grows linearly from 0.4
  // to 0.4 + 2 pi k + 1, so the k extra turns show between the keys.
  for (int k : {0, 2}) {
    SCOPED_TRACE(k);
    const double extra = 2 * kPi * k + 1.0;
    rottrack t;
    t.add_key(0, 0, 1, 0, 0.4f);
    t.add_key(40, 0, 1, 0, static_cast<float>(extra));
    t.prepare();
    for (int f = 0; f <= 40; f += 5) {
      quaternion q;
      t.get_value(static_cast<float>(f), &q);
      // Expected angle at frame f: 0.4 plus the extra angle times f/40, so at f = 20 with k = 2 it
      // is 0.4 + 2 pi + 0.5.
      const double angle = 0.4 + extra * f / 40.0;
      expect_near(turn(q, {1, 0, 0}), rodrigues({1, 0, 0}, {0, 1, 0}, angle), 1e-4);
    }
  }
}

}  // namespace
