/*
 * Checks the particle system end to end: emission rate with carried fractions and start and end
 * times, death at the end of life with slot reuse, spawn placement and velocity spread, the
 * camera-facing quads handed to the transparent list, movement by velocity and bound warps, and
 * the random generator. particle_fixture owns one effects_view and one particle_system; make sets
 * count, life and position and runs init, and paint advances the view's frame before each paint.
 * Ages show each slot's state: 0 for a particle spawned in the latest paint, -1 for a free slot.
 */
#include "objects/particles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effects_fixture.h"
#include "image/image.h"
#include "objects/random.h"
#include "objects/warps.h"

namespace {

using zf_test::effects_view;

struct particle_fixture : ::testing::Test {
  effects_view view;
  particle_system ps;

  void make(int max, float life, vector3 at = {0.0f, 0.0f, 50.0f}) {
    ps.max_particles = max;
    ps.life = life;
    ps.position = at;
    ASSERT_EQ(ps.init(), 0);
  }
  void paint(float frame) {
    view.next_frame();
    ps.paint(frame, &view.cam, nullptr);
  }
  int born_this_frame() const {
    int n = 0;
    for (int i = 0; i < ps.max_particles; ++i) n += ps.particles[i].age == 0.0f;
    return n;
  }
  int alive() const {
    int n = 0;
    for (int i = 0; i < ps.max_particles; ++i) n += ps.particles[i].age >= 0.0f;
    return n;
  }
};

struct emission_case {
  const char* what;
  int max;
  float life;
  float end_time;
  std::vector<float> frames;  // painted in order after a first paint at frame 0
  std::vector<int> born;      // particles born at each of them
};

// The rate is max_particles / life per frame: 100 / 50 = 2 and 10 / 40 = 0.25. Fractions carry
// between paints, so steps of 0.25 frame emit 2 every fourth paint, and a 10-frame jump still
// emits only one frame's share.
TEST_F(particle_fixture, EmissionFollowsTheRateWithCarryAndFraction) {
  const emission_case cases[] = {
      {"steady step 1", 100, 50.0f, 10000.0f, {1, 2, 3, 4}, {2, 2, 2, 2}},
      {"step 0.25: the carry reaches 1 every fourth call",
       100,
       50.0f,
       10000.0f,
       {0.25f, 0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 1.75f, 2.0f},
       {0, 0, 0, 2, 0, 0, 0, 2}},
      {"a jump of 10 frames emits no more than one frame's share", 100, 50.0f, 10000.0f, {10}, {2}},
      {"a quarter particle per frame: 0.5 rounds to even, 0.75 to 1",
       10,
       40.0f,
       10000.0f,
       {1, 2, 3, 4, 5, 6},
       {0, 0, 1, 0, 0, 1}},
      {"nothing after end_time", 100, 50.0f, 2.0f, {1, 2, 3, 4}, {2, 2, 0, 0}},
      {"a life of 0 emits nothing", 100, 0.0f, 10000.0f, {1, 2, 3}, {0, 0, 0}},
      {"a negative life emits nothing", 100, -5.0f, 10000.0f, {1, 2, 3}, {0, 0, 0}},
  };
  for (const emission_case& c : cases) {
    SCOPED_TRACE(c.what);
    particle_system fresh;
    fresh.max_particles = c.max;
    fresh.life = c.life;
    fresh.end_time = c.end_time;
    ASSERT_EQ(fresh.init(), 0);
    view.next_frame();
    fresh.paint(0.0f, &view.cam, nullptr);
    for (size_t k = 0; k < c.frames.size(); ++k) {
      view.next_frame();
      fresh.paint(c.frames[k], &view.cam, nullptr);
      int born = 0;
      for (int i = 0; i < fresh.max_particles; ++i) born += fresh.particles[i].age == 0.0f;
      EXPECT_EQ(born, c.born[k]) << "at frame " << c.frames[k];
    }
  }
}

// A paint before start_time emits nothing but moves last_frame to 5, so the paint at 6 is a step
// of one frame.
TEST_F(particle_fixture, NothingHappensBeforeStartTime) {
  ps.start_time = 5.0f;
  make(100, 50.0f);
  paint(3.0f);
  EXPECT_EQ(alive(), 0);
  EXPECT_EQ(ps.last_frame, 5.0f);
  paint(6.0f);  // one frame after the start
  EXPECT_EQ(born_this_frame(), 2);
}

// This gives two particles per frame, and end_time 1.5 stops emission after frame 1. A particle
// dies when its age reaches life: at age 1.5 it lives, and at age 2 its slot is freed to -1.
TEST_F(particle_fixture, ParticlesDieExactlyAtTheEndOfTheirLifeAndSlotsAreReused) {
  ps.end_time = 1.5f;  // only the paint at frame 1 emits
  make(4, 2.0f);       // two per frame
  paint(0.0f);
  paint(1.0f);
  ASSERT_EQ(alive(), 2);
  paint(2.5f);  // age 1.5
  EXPECT_EQ(alive(), 2);
  paint(3.0f);  // age 2 = life
  EXPECT_EQ(alive(), 0);
  EXPECT_EQ(ps.particles[0].age, -1.0f);

  // Freed slots are taken lowest first again.
  particle_system again;
  // Frames 1 and 2 fill slots 0 to 3; at frame 3 the freed slots 0 and 1 are taken first by that
  // frame's births.
  again.max_particles = 4;
  again.life = 2.0f;
  ASSERT_EQ(again.init(), 0);
  for (float f : {0.0f, 1.0f, 2.0f}) {
    view.next_frame();
    again.paint(f, &view.cam, nullptr);
  }
  ASSERT_EQ(again.particles[3].age, 0.0f);  // all four slots taken
  view.next_frame();
  again.paint(3.0f, &view.cam, nullptr);  // slots 0 and 1 reach age 2 and are reborn
  EXPECT_EQ(again.particles[0].age, 0.0f);
  EXPECT_EQ(again.particles[1].age, 0.0f);
  EXPECT_EQ(again.particles[2].age, 1.0f);
}

// With an emitter 2 wide and 4 long on (5, 0, 0), starts lie in x 4..6 and z -2..2 at y 0. init
// has turned speed 10 into -1.4999999, which becomes the y velocity, with no x or z part.
TEST_F(particle_fixture, SpawnStartsOnTheEmitterAndMovesAlongMinusLocalY) {
  ps.emitter_width = 2.0f;
  ps.emitter_length = 4.0f;
  ps.speed = 10.0f;
  make(200, 50.0f, {5.0f, 0.0f, 0.0f});
  EXPECT_FLOAT_EQ(ps.speed, -1.4999999f);
  // Run before spawning so the emitter's matrix holds its position.
  ps.update_matrix(0.0f);
  bool spread_x = false, spread_z = false;
  for (int i = 0; i < 200; ++i) {
    ps.spawn_particle(i);
    const particle& p = ps.particles[i];
    EXPECT_EQ(p.age, 0.0f);
    EXPECT_GE(p.position.x, 4.0f);
    EXPECT_LE(p.position.x, 6.0f);
    EXPECT_EQ(p.position.y, 0.0f);
    EXPECT_GE(p.position.z, -2.0f);
    EXPECT_LE(p.position.z, 2.0f);
    EXPECT_EQ(p.velocity.x, 0.0f);
    EXPECT_FLOAT_EQ(p.velocity.y, -1.4999999f);
    EXPECT_EQ(p.velocity.z, 0.0f);
    // Starts beyond 80 % of each half-extent show that they are not bunched at the centre.
    spread_x |= std::fabs(p.position.x - 5.0f) > 0.8f;
    spread_z |= std::fabs(p.position.z) > 1.6f;
  }
  EXPECT_TRUE(spread_x && spread_z) << "starts cover the rectangle";
}

// The bounds use the values init left behind: x and z within the variation, y within speed plus or
// minus it. Reseeding with 77 reproduces the first particle.
TEST_F(particle_fixture, VariationSpreadsTheVelocityAndASeedRepeatsIt) {
  ps.speed = 10.0f;
  ps.variation = 2.0f;
  make(100, 50.0f);
  const float s = ps.speed, v = ps.variation;  // scaled by init
  ps.update_matrix(0.0f);
  zf_srand(77);
  for (int i = 0; i < 100; ++i) {
    ps.spawn_particle(i);
    const vector3& d = ps.particles[i].velocity;
    EXPECT_LE(std::fabs(d.x), v * 1.0001f);
    EXPECT_LE(std::fabs(d.z), v * 1.0001f);
    EXPECT_GE(d.y, s - v - 1e-6f);
    EXPECT_LE(d.y, s + v + 1e-6f);
  }
  const particle first = ps.particles[0];
  zf_srand(77);
  ps.spawn_particle(0);
  EXPECT_EQ(ps.particles[0].velocity.x, first.velocity.x);
  EXPECT_EQ(ps.particles[0].velocity.y, first.velocity.y);
  EXPECT_EQ(ps.particles[0].position.z, first.position.z);
}

// One live particle placed by hand, no emission.
struct quad_fixture : particle_fixture {
  // A 10 x 8 sprite, end_time -1 so nothing is emitted, one slot and a life of 1000, so each quad
  // comes from the particle that place sets.
  image sprite;
  void SetUp() override {
    sprite.width = 10;
    sprite.height = 8;
    ps.sprite_image = &sprite;
    ps.end_time = -1.0f;
    make(1, 1000.0f, {});
  }
  void place(const vector3& at, const vector3& velocity = {}) {
    // Age 1, not 0, because a newborn is neither moved nor drawn.
    ps.particles[0].age = 1.0f;
    ps.particles[0].position = at;
    ps.particles[0].velocity = velocity;
  }
};

// The quad is centred on the projected point, with (160, 120) as the screen centre here, and the
// height follows the width's cap at twice the sprite, 16. Screen z maps depth 1..1000 to 0..1,
// giving 19 / 999 at z 20.
TEST_F(quad_fixture, QuadShrinksWithTheSquareOfTheDistanceAndIsCappedAtTwoImageSizes) {
  struct {
    float z, width, height;
  } cases[] = {
      {3.0f, 20.0f, 16.0f},                         // 160 x 10 / 10 = 160: capped at 2 widths
      {20.0f, 1600.0f / 401.0f, 1280.0f / 401.0f},  // 160 x 10 / (400 + 1)
  };
  float last = 0.0f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.z);
    place({2.0f, 1.0f, c.z});
    paint(last += 1.0f);
    ASSERT_EQ(view.transparent_count(), 2);
    const screen_vertex* s = ps.screen_list;
    const float iz = 1.0f / c.z;
    const float sx = 2.0f * iz * view.cam.proj_scale_x + 160.0f;
    const float sy = 120.0f - 1.0f * iz * view.cam.proj_scale_y;
    EXPECT_FLOAT_EQ(s[0].x, sx - c.width * 0.5f);
    EXPECT_FLOAT_EQ(s[0].y, sy - c.height * 0.5f);
    EXPECT_NEAR(s[3].x - s[0].x, c.width, 1e-4f);
    EXPECT_NEAR(s[3].y - s[0].y, c.height, 1e-4f);
    EXPECT_EQ(s[1].y, s[0].y);
    EXPECT_EQ(s[2].x, s[0].x);
    for (int k = 0; k < 4; ++k) {
      EXPECT_FLOAT_EQ(s[k].rhw, iz);
      EXPECT_FLOAT_EQ(s[k].z, (c.z - 1.0f) / 999.0f);
    }
    EXPECT_EQ(view.transparent[0], &ps.tria_list[0]);
    EXPECT_EQ(view.transparent[1], &ps.tria_list[1]);
    EXPECT_EQ(ps.tria_list[0].depth, c.z);
    EXPECT_EQ(ps.tria_list[0].material, &ps.sprite_material);
  }
  // The quad's fixed wiring: triangle 0 ends on vertex 3, triangle 1 uses vertex 2, the far
  // texture u is 0.99, and the material is textured and transparent.
  EXPECT_EQ(ps.tria_list[0].v[2], &ps.vertex_list[3]);
  EXPECT_EQ(ps.tria_list[1].v[1], &ps.vertex_list[2]);
  EXPECT_FLOAT_EQ(ps.mapcoord_list[3].u, 0.99f);
  EXPECT_EQ(ps.sprite_width, 10.0f);
  EXPECT_EQ(ps.sprite_material.flags, MAT_TEXTURE | MAT_TRANSPARENT);
}

// Depths of exactly 1 and 1000 are excluded, as are points behind the camera.
TEST_F(quad_fixture, OnlyParticlesBetweenNearAndFarAreDrawn) {
  const float zs[] = {0.5f, 1.0f, 1000.0f, 2000.0f, -5.0f};
  float f = 0.0f;
  for (float z : zs) {
    place({0.0f, 0.0f, z});
    paint(f += 1.0f);
    EXPECT_EQ(view.transparent_count(), 0) << z;
  }
}

// A step of 2 gives x 0 + 1 x 2, z 10 + 0.5 x 2 and age 1 + 2.
TEST_F(quad_fixture, VelocityMovesTheParticleByTheFrameStep) {
  place({0.0f, 0.0f, 10.0f}, {1.0f, 0.0f, 0.5f});
  paint(2.0f);  // dt 2
  EXPECT_FLOAT_EQ(ps.particles[0].position.x, 2.0f);
  EXPECT_FLOAT_EQ(ps.particles[0].position.z, 11.0f);
  EXPECT_EQ(ps.particles[0].age, 3.0f);
}

// The null entry and the mesh that is not a warp are both skipped, so only gravity acts.
TEST_F(quad_fixture, BoundWarpsAccelerateInOrderAndUnresolvedOrForeignEntriesAreSkipped) {
  gravityWSM down;
  down.strength = 100.0f;  // planar: along row 1 of the world matrix, +y here
  ASSERT_EQ(down.init(), 0);
  down.update_matrix(0.0f);
  ZF_Object3D mesh;  // a name that matched something else than a warp
  ZF_Object3D* bound[3] = {nullptr, &mesh, &down};
  ps.num_warps = 3;
  ps.warps = bound;
  place({0.0f, 0.0f, 10.0f});
  paint(2.0f);  // dt 2: v = f dt, p = v dt
  EXPECT_FLOAT_EQ(ps.particles[0].velocity.y, 0.9f * 2.0f);
  EXPECT_FLOAT_EQ(ps.particles[0].position.y, 0.9f * 4.0f);
}

// Frame 1's births stay at z 50 and are not drawn; at frame 2 they draw 4 triangles and move
// -1.4999999 in y, while frame 2's own births are again not drawn.
TEST_F(particle_fixture, ANewbornParticleIsNeitherMovedNorDrawn) {
  ps.speed = 10.0f;
  make(100, 50.0f);
  paint(0.0f);
  paint(1.0f);
  ASSERT_EQ(born_this_frame(), 2);
  EXPECT_EQ(view.transparent_count(), 0);
  const vector3 start = ps.particles[0].position;
  EXPECT_EQ(start.z, 50.0f);
  paint(2.0f);
  EXPECT_EQ(view.transparent_count(), 4);  // the first two, one quad each
  EXPECT_FLOAT_EQ(ps.particles[0].position.y, start.y - 1.4999999f);
}

// The fatal message carries the system's name.
TEST_F(particle_fixture, ANegativeParticleCountIsRefused) {
  ps.max_particles = -3;
  ps.name = const_cast<char*>("fountain");
  EXPECT_THROW(
      {
        try {
          ps.init();
        } catch (const fatal_exception& e) {
          EXPECT_NE(std::string(e.what()).find("fountain"), std::string::npos);
          throw;
        }
      },
      fatal_exception);
}

// 160000 draws are sorted into 16 bins by r >> 11, the top 4 of 15 bits, and each bin expects
// 10000 within 500. The extremes must fall within 8 of the ends; reseeding repeats the first 50
// draws, and the next seed matches fewer than 5 of them.
TEST(random, DrawsCoverZeroTo32767EvenlyAndASeedRepeatsTheSequence) {
  zf_srand(ZF_RAND_SEED);
  std::vector<int> first;
  int bins[16] = {};
  int lo = 1 << 20, hi = -1;
  const int n = 160000;
  for (int i = 0; i < n; ++i) {
    const int r = zf_rand();
    if (i < 50) first.push_back(r);
    lo = std::min(lo, r);
    hi = std::max(hi, r);
    ASSERT_GE(r, 0);
    ASSERT_LE(r, ZF_RAND_MAX);
    ++bins[r >> 11];
  }
  EXPECT_LT(lo, 8);
  EXPECT_GT(hi, ZF_RAND_MAX - 8);
  for (int b : bins) EXPECT_NEAR(b, n / 16, n / 16 / 20) << "bins within 5 %";
  zf_srand(ZF_RAND_SEED);
  for (int r : first) EXPECT_EQ(zf_rand(), r);
  zf_srand(ZF_RAND_SEED + 1);
  int same = 0;
  for (int r : first) same += zf_rand() == r;
  EXPECT_LT(same, 5);
}

}  // namespace
