/*
 * Checks the forces that the wind and gravity warps give particles. Each warp gets its position
 * and keys, then init, then a matrix update for one frame, and only then is its force sampled at
 * probe points. Planar warps are checked for a direction that follows the warp's rotation and
 * never changes with distance. Spherical warps are checked for pushing outward or pulling inward,
 * with an optional exponential decay. Turbulence, decay clamping and the folding of a single key
 * into the position are also covered.
 */
#include "objects/warps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "effects_fixture.h"
#include "objects/random.h"

namespace {

// Euclidean length, so that magnitudes can be checked whatever the direction of the force.
float length(const vector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

struct warp_fixture : ::testing::Test {
  zf_test::effects_view view;  // fatal handler and square-root table
};

// The position is set before init, and init must return 0. update_matrix then builds the world
// matrix for the given frame, and force reads that matrix, so both calls come before any force
// call.
template <class W>
void ready(W* w, vector3 at, float frame = 0.0f) {
  w->position = at;
  ASSERT_EQ(w->init(), 0);
  w->update_matrix(frame);
}

// The probes run from the origin to points a thousand units out, so any dependence on distance
// would show.
const vector3 probes[] = {{0, 0, 0}, {10, -3, 7}, {-250, 40, 0.5f}, {1e3f, 1e3f, -1e3f}};

TEST_F(warp_fixture, PlanarWindAndGravityAreTheSameEverywhereAlongTheWarpsYAxis) {
  windWSM wind;
  wind.strength = 50.0f;
  // Decay is nonzero here only to show that it is ignored: 50 x 0.009 = 0.45 at every probe.
  wind.decay = 3.0f;  // planar warps do not fall off
  gravityWSM gravity;
  gravity.strength = -20.0f;
  gravity.decay = 3.0f;
  ready(&wind, {5, 5, 5});
  ready(&gravity, {5, 5, 5});
  for (const vector3& p : probes) {
    vector3 f, g;
    wind.force(3.0f, &p, nullptr, &f);
    gravity.force(3.0f, &p, nullptr, &g);
    EXPECT_EQ(f.x, 0.0f);
    EXPECT_FLOAT_EQ(f.y, 50.0f * 0.009f);
    EXPECT_EQ(f.z, 0.0f);
    EXPECT_FLOAT_EQ(g.y, -20.0f * 0.009f);
  }
}

TEST_F(warp_fixture, ARotatedWarpTurnsItsPlanarForceAndScaleDoesNotChangeIt) {
  windWSM wind;
  wind.strength = 100.0f;
  // A key at frame 0 that turns the warp a quarter turn (pi/2) about z.
  wind.rot_track.add_key(0, 0.0f, 0.0f, 1.0f, 1.5707964f);
  wind.scale_track.add_key(0, vector3{3.0f, 3.0f, 3.0f});
  ready(&wind, {});
  vector3 f;
  const vector3 p{};
  wind.force(0.0f, &p, nullptr, &f);
  EXPECT_NEAR(length(f), 0.9f, 1e-5f);
  EXPECT_NEAR(std::fabs(f.x), 0.9f, 1e-5f) << "a quarter turn about z moves the force onto x";
  // Row 1 of the world matrix carries the scale of 3, so dividing by 3 leaves the unit force
  // direction.
  EXPECT_NEAR(f.x, 0.9f * wind.world_matrix.m[1][0] / 3.0f, 1e-5f) << "row 1 of the matrix";
}

TEST_F(warp_fixture, SphericalWindPushesAwayWithConstantMagnitudeWithoutDecay) {
  windWSM wind;
  wind.strength = 10.0f;
  wind.spherical = 1;
  ready(&wind, {1, 2, 3});
  for (const vector3& p : probes) {
    vector3 f;
    wind.force(0.0f, &p, nullptr, &f);
    EXPECT_NEAR(length(f), 0.09f, 1e-6f);
    const vector3 away{p.x - 1, p.y - 2, p.z - 3};
    EXPECT_GT(f.x * away.x + f.y * away.y + f.z * away.z, 0.0f);
  }
}

TEST_F(warp_fixture, SphericalDecayFallsOffExponentially) {
  windWSM wind;
  wind.strength = 10.0f;
  wind.spherical = 1;
  wind.decay = 0.1f;
  gravityWSM gravity;
  gravity.strength = 10.0f;
  gravity.spherical = 1;
  gravity.decay = 0.1f;
  ready(&wind, {});
  ready(&gravity, {});
  const vector3 p{0, 0, 20};
  vector3 f, g;
  wind.force(0.0f, &p, nullptr, &f);
  gravity.force(0.0f, &p, nullptr, &g);
  // The distance is 20 and the decay 0.1, so the exponent is 2 and the force is 0.09 x e^-2, about
  // 0.0122.
  EXPECT_NEAR(f.z, 0.09f * std::exp(-2.0f), 1e-6f);
  // Gravity measures the distance with the table root: seven mantissa bits.
  EXPECT_NEAR(g.z, -0.09f * std::exp(-2.0f), 0.09f * std::exp(-2.0f) * 0.02f);
  EXPECT_EQ(g.x, 0.0f);
}

TEST_F(warp_fixture, SphericalGravityPullsTowardsTheCentre) {
  gravityWSM gravity;
  gravity.strength = 10.0f;
  gravity.spherical = 1;
  ready(&gravity, {1, 2, 3});
  for (const vector3& p : probes) {
    if (p.x == 0 && p.y == 0 && p.z == 0) continue;
    vector3 g;
    gravity.force(0.0f, &p, nullptr, &g);
    EXPECT_NEAR(length(g), 0.09f, 0.09f * 0.02f);
    const vector3 to{1 - p.x, 2 - p.y, 3 - p.z};
    EXPECT_GT(g.x * to.x + g.y * to.y + g.z * to.z, 0.0f);
  }
}

TEST_F(warp_fixture, AParticleAtASphericalWarpsPositionGetsNoDirectedForce) {
  windWSM wind;
  wind.strength = 10.0f;
  wind.spherical = 1;
  gravityWSM gravity;
  gravity.strength = 10.0f;
  gravity.spherical = 1;
  gravity.decay = 1.0f;
  ready(&wind, {4, 5, 6});
  ready(&gravity, {4, 5, 6});
  const vector3 p{4, 5, 6};
  vector3 f, g;
  wind.force(0.0f, &p, nullptr, &f);
  gravity.force(0.0f, &p, nullptr, &g);
  // At the centre no direction exists, so every component must be exactly zero.
  for (float c : {f.x, f.y, f.z, g.x, g.y, g.z}) EXPECT_EQ(c, 0.0f);
}

TEST_F(warp_fixture, ANegativeOrMissingDecayBehavesAsZero) {
  for (float d : {-2.0f, std::numeric_limits<float>::quiet_NaN()}) {
    windWSM wind;
    wind.strength = 10.0f;
    wind.spherical = 1;
    wind.decay = d;
    gravityWSM gravity;
    gravity.decay = d;
    ready(&wind, {});
    ready(&gravity, {});
    // init replaces a negative or NaN decay with 0.
    EXPECT_EQ(wind.decay, 0.0f);
    EXPECT_EQ(gravity.decay, 0.0f);
    const vector3 far{0, 0, 1000};
    vector3 f;
    wind.force(0.0f, &far, nullptr, &f);
    EXPECT_NEAR(f.z, 0.09f, 1e-6f) << "no growth with distance";
  }
}

TEST_F(warp_fixture, TurbulencePushesOneWayAndGrowsWithTheFrame) {
  windWSM wind;
  wind.strength = 0.0f;
  wind.turbulence = 2.0f;
  wind.frequency = 1.0f;
  wind.scale = -1.0f;
  ready(&wind, {});
  const vector3 p{};
  vector3 at0, at10, at100;
  wind.force(0.0f, &p, nullptr, &at0);
  EXPECT_EQ(at0.x, 0.0f);  // t = 0: no jitter yet
  // Reseeding replays the same random draws, so the frame is the only thing that differs between
  // the two calls.
  zf_srand(5);
  wind.force(10.0f, &p, nullptr, &at10);
  zf_srand(5);
  wind.force(100.0f, &p, nullptr, &at100);
  for (float c : {at10.x, at10.y, at10.z}) EXPECT_LE(c, 0.0f) << "the sign of the scale";
  EXPECT_FLOAT_EQ(at100.x, 10.0f * at10.x) << "same draws, ten times the frame";
  // Largest draw: 32767 x |scale| x (0.01 x 100) x (2 x 0.005625).
  EXPECT_GE(at100.y, -32767.0f * 0.01125f - 1e-3f);
}

TEST_F(warp_fixture, ASingleKeyAtFrameZeroBecomesTheStaticPosition) {
  gravityWSM lone;
  lone.pos_track.add_key(0, vector3{7, 8, 9});
  ready(&lone, {}, 50.0f);
  // init folds a lone frame-zero key into the position and empties the track, so updating at frame
  // 50 still yields y = 8.
  EXPECT_EQ(lone.pos_track.key_count, 0);
  EXPECT_EQ(lone.position.y, 8.0f);

  windWSM parent, child;
  child.parent = &parent;
  child.pos_track.add_key(0, vector3{1, 1, 1});
  parent.position = {10, 0, 0};
  ASSERT_EQ(parent.init(), 0);
  parent.update_matrix(0.0f);
  ready(&child, {});
  EXPECT_EQ(child.pos_track.key_count, 1) << "a warp in a hierarchy keeps its track";
  // With a parent, the key stays as a local offset: the parent's x of 10 plus 1 gives 11.
  EXPECT_FLOAT_EQ(child.position.x, 11.0f);
}

}  // namespace
