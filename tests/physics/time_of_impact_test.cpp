#include "physics/time_of_impact.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "physics/collision_detection.h"
#include "physics/collision_mesh.h"
#include "physics/work_budget.h"
#include "tests/physics/shape_fixtures.h"

namespace quorvel::client::physics {
namespace {

using testing::BoxShape;

// A body moving without drag or spin, so its path is exactly polynomial.
BodyState Moving(Vector3 position, Vector3 velocity, Vector3 acceleration = {}, Vector3 euler = {}) {
  BodyState s;
  s.position = position;
  s.velocity = velocity;
  s.acceleration = acceleration;
  s.euler = euler;
  s.orientation = Matrix3::FromEuler(euler);
  s.drag_enabled = false;
  return s;
}

// Flat ground at height 0, cells 10 wide; the cell holding (13, 22) has its
// diagonal along x + y = 40, well away from a unit box there.
Heightfield FlatGround() { return HeightfieldFromRows(5, 5, 40.0f, 40.0f, std::vector<float>(25, 0.0f), "flat"); }

TEST(TimeOfImpactTest, FallingBoxReachesFlatGroundAtTheAnalyticTime) {
  const Heightfield ground = FlatGround();
  const CollisionShape box = BoxShape(0.5f, 0.5f, 0.5f);
  // The box's bottom starts at `bottom` and falls with v and a; it meets the
  // ground at t* = (-v - sqrt(v^2 - 2 a bottom)) / a. `last_half` is the
  // width of the final bisection interval, worked by hand from dt and the
  // sub-step count (w > 0.8 takes ceil(w / 0.4) sub-steps).
  struct Case {
    const char* name;
    float bottom, v, a;
    double dt, t_star, last_half;
  };
  const Case cases[] = {
      // w = 0.137: no sub-steps; trials at 0.02, 0.03, 0.035.
      {"slow, one interval", 0.1f, -3.0f, -10.0f, 0.04, 0.0316625, 0.005},
      // w = 4.18: 11 sub-steps, the sixth (0.0545) overlaps; halves down to 0.0545 / 16.
      {"fast, sub-stepped", 2.0f, -40.0f, -10.0f, 0.1, 0.0496913, 0.6 / 11 / 16},
      // Free fall from rest over a long interval: w = 10 * 0.25^2 = 0.625, no sub-steps.
      {"from rest", 0.2f, 0.0f, -10.0f, 0.25, 0.2, 0.25 / 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BodyState start = Moving({13.0f, 22.0f, c.bottom + 0.5f}, {0.0f, 0.0f, c.v}, {0.0f, 0.0f, c.a});
    double toi = -1.0;
    BodyState free;
    Contact contact;
    ASSERT_TRUE(SweepAgainstTerrain(start, box, ground, c.dt, toi, free, contact));
    // The reported time is the last free trial; the first overlapping one
    // lies last_half later, so the analytic time is inside, and the middle
    // of that interval is within 2.5 ms of it.
    EXPECT_LE(toi, c.t_star);
    EXPECT_GE(toi + c.last_half, c.t_star);
    EXPECT_NEAR(toi + c.last_half / 2, c.t_star, 0.0025);
    const double z = c.bottom + 0.5 + c.v * toi + 0.5 * c.a * toi * toi;
    EXPECT_NEAR(free.position.z, z, 1e-4);
    Contact none;
    EXPECT_FALSE(FirstTerrainContact(free, box, ground, none));
    EXPECT_NEAR(contact.point.z, 0.0f, 1e-5);
    EXPECT_NEAR(contact.alt_normal.z, 1.0f, 1e-6);  // the ground's normal
  }
}

#include "tests/physics/golden_impact.inc"

TEST(TimeOfImpactTest, TiltedSpinningBoxWithDragMatchesTheGoldenValuesBitForBit) {
  // Expected values: tests/physics/generate_golden.py, worked from the
  // integrators' rounding points and the search's sub-step and bisection rules.
  const Heightfield ground = FlatGround();
  const CollisionShape box = BoxShape(0.5f, 0.5f, 0.5f);
  BodyState start = Moving({13.0f, 22.0f, 1.4f}, {3.0f, -2.0f, -25.0f}, {0.0f, 0.0f, -160.0f}, {0.1f, 0.05f, 0.3f});
  start.drag_enabled = true;
  start.spin = {0.4f, -0.6f, 1.5f};
  double toi = -1.0;
  BodyState free;
  Contact contact;
  ASSERT_TRUE(SweepAgainstTerrain(start, box, ground, 0.1, toi, free, contact));
  EXPECT_EQ(std::bit_cast<std::uint64_t>(toi), kImpactTime) << toi;
  const auto expect_bits = [](const Vector3& v, const std::uint32_t(&bits)[3], const char* what) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(v.x), bits[0]) << what << ".x " << v.x;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(v.y), bits[1]) << what << ".y " << v.y;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(v.z), bits[2]) << what << ".z " << v.z;
  };
  expect_bits(free.position, kImpactFreePosition, "position");
  expect_bits(free.velocity, kImpactFreeVelocity, "velocity");
  expect_bits(free.spin, kImpactFreeSpin, "spin");
  expect_bits(free.euler, kImpactFreeEuler, "euler");
}

TEST(TimeOfImpactTest, GroundOutOfReachIsNoImpact) {
  const Heightfield ground = FlatGround();
  const CollisionShape box = BoxShape(0.5f, 0.5f, 0.5f);
  double toi = -1.0;
  BodyState free;
  Contact contact;
  // The bottom would only reach 0.1 - 3 * 0.02 - 5 * 0.02^2 = 0.038.
  EXPECT_FALSE(SweepAgainstTerrain(Moving({13.0f, 22.0f, 0.6f}, {0.0f, 0.0f, -3.0f}, {0.0f, 0.0f, -10.0f}), box, ground,
                                   0.02, toi, free, contact));
  EXPECT_FALSE(SweepAgainstTerrain(Moving({13.0f, 22.0f, 0.6f}, {0.0f, 0.0f, -3.0f}), box, Heightfield(), 1.0, toi,
                                   free, contact));
  EXPECT_EQ(toi, -1.0);
}

TEST(TimeOfImpactTest, SunkBodyThatCannotGetFreeStillAdvances) {
  // Overlapping at every trial: the start state comes back with a small
  // positive time, never more than the interval.
  const Heightfield ground = FlatGround();
  const CollisionShape box = BoxShape(0.5f, 0.5f, 0.5f);
  const BodyState sunk = Moving({13.0f, 22.0f, 0.2f}, {});
  struct Case {
    double dt, toi;
  };
  for (const Case& c : {Case{0.04, 0.005}, Case{0.003, 0.003}}) {
    SCOPED_TRACE(c.dt);
    double toi = -1.0;
    BodyState free;
    Contact contact;
    ASSERT_TRUE(SweepAgainstTerrain(sunk, box, ground, c.dt, toi, free, contact));
    EXPECT_EQ(toi, c.toi);
    EXPECT_EQ(free.position.z, 0.2f);
  }
}

TEST(TimeOfImpactTest, TouchingBodyApproachingStopsAtOnceAndLeavingIsSwept) {
  const Heightfield ground = FlatGround();
  const CollisionShape box = BoxShape(0.5f, 0.5f, 0.5f);
  // Tilted, one lower edge just below the ground.
  BodyState resting = Moving({13.0f, 22.0f, 0.55f}, {}, {}, {0.3f, 0.0f, 0.0f});
  Contact touch;
  ASSERT_TRUE(FirstTerrainContact(resting, box, ground, touch));
  const Vector3 away = Scaled(NormalizedOr(touch.normal, {0.0f, 0.0f, 1.0f}), 2.0f);
  double toi = -1.0;
  BodyState free;
  Contact contact;

  resting.velocity = Negated(away);
  ASSERT_TRUE(SweepAgainstTerrain(resting, box, ground, 0.04, toi, free, contact));
  EXPECT_EQ(toi, 0.0);
  EXPECT_EQ(free.position.z, resting.position.z);

  resting.velocity = away;
  toi = -1.0;
  const bool hit = SweepAgainstTerrain(resting, box, ground, 0.04, toi, free, contact);
  EXPECT_TRUE(!hit || toi > 0.0);
}

TEST(TimeOfImpactTest, BoxSlidingIntoAStaticBox) {
  const CollisionShape box = BoxShape(0.5f, 0.5f, 0.5f);
  const ObstacleEntry wall{9, Moving({2.53f, 0.0f, 0.0f}, {}), &box, 0.4f};
  // Faces meet when 4 t = 2.53 - 1: t* = 0.3825. w = 2 + 0.8 * 0.25 = 2.2:
  // six sub-steps of 0.5 / 6, the fifth overlaps; bisection of [0, 2.5 / 6]
  // ends 2.5 / 6 / 128 wide.
  const BodyState mover = Moving({0.0f, 0.0f, 0.0f}, {4.0f, 0.0f, 0.0f});
  double toi = -1.0;
  BodyState free;
  Contact contact;
  ASSERT_TRUE(SweepAgainstBody(mover, box, wall, 0.5, toi, free, contact));
  EXPECT_LE(toi, 0.3825);
  EXPECT_GE(toi + 2.5 / 6 / 128, 0.3825);
  EXPECT_NEAR(free.position.x, 4.0 * toi, 1e-5);
  EXPECT_NEAR(contact.point.x, 2.03f, 0.02f);  // on the wall's near face

  const ObstacleEntry shapeless{9, wall.state, nullptr, 0.4f};
  EXPECT_FALSE(SweepAgainstBody(mover, box, shapeless, 0.5, toi, free, contact));
  const ObstacleEntry far_wall{9, Moving({4.0f, 0.0f, 0.0f}, {}), &box, 0.4f};
  EXPECT_FALSE(SweepAgainstBody(mover, box, far_wall, 0.5, toi, free, contact));
}

SweepBody Sweeping(BodyState& state, const CollisionShape& shape, double time = 0.0) {
  SweepBody body;
  body.state = &state;
  body.shape = &shape;
  body.dynamic = true;
  body.radius = ShapeRadius(shape);
  body.time = time;
  return body;
}

TEST(TimeOfImpactTest, TwoBoxesClosingHeadOn) {
  const CollisionShape box = BoxShape(0.5f, 0.5f, 0.5f);
  // Gap 2, closing at 10: t* = 0.2. Thirteen trials of 0.5 / 13, then
  // bisection until the bracket is at most 5 ms wide.
  BodyState left = Moving({0.0f, 0.0f, 0.0f}, {5.0f, 0.0f, 0.0f});
  BodyState right = Moving({3.0f, 0.0f, 0.0f}, {-5.0f, 0.0f, 0.0f});
  SweepBody a = Sweeping(left, box);
  SweepBody b = Sweeping(right, box);
  ASSERT_TRUE(PairMayTouch(a, b, 0.5));
  PairImpact impact;
  ASSERT_TRUE(PairTimeOfImpact(a, b, 0.5, impact));
  EXPECT_FALSE(impact.overlapping);
  const double hit_time = impact.hit_a.position.x / 5.0;
  EXPECT_LE(impact.time, 0.2);
  EXPECT_GE(hit_time, 0.2);
  EXPECT_LE(hit_time - impact.time, 0.005);
  EXPECT_EQ(impact.free_time, impact.time);
  EXPECT_NEAR(impact.free_a.position.x, 5.0 * impact.time, 1e-5);
  EXPECT_NEAR(impact.free_b.position.x, 3.0 - 5.0 * impact.time, 1e-5);
  EXPECT_NEAR(impact.hit_b.position.x, 3.0 - 5.0 * hit_time, 1e-5);
  EXPECT_NEAR(impact.contact.point.x, 1.5f, 0.03f);
  // The live states are not moved by the search.
  EXPECT_EQ(left.position.x, 0.0f);
  EXPECT_EQ(right.position.x, 3.0f);
}

// A body keeps its trial states for the pairs that meet it at the same
// times; once it changes, a search of the same times integrates it afresh
// and agrees bit for bit with bodies that never searched.
TEST(TimeOfImpactTest, APairSearchedAgainAfterABodyChangedMovesItsNewState) {
  const CollisionShape box = BoxShape(0.5f, 0.5f, 0.5f);
  BodyState left = Moving({0.0f, 0.0f, 0.0f}, {5.0f, 0.0f, 0.0f});
  BodyState right = Moving({3.0f, 0.0f, 0.0f}, {-5.0f, 0.0f, 0.0f});
  SweepBody a = Sweeping(left, box);
  SweepBody b = Sweeping(right, box);
  PairImpact first;
  ASSERT_TRUE(PairTimeOfImpact(a, b, 0.5, first));
  PairImpact reversed;
  ASSERT_TRUE(PairTimeOfImpact(b, a, 0.5, reversed));
  EXPECT_EQ(reversed.time, first.time);
  EXPECT_EQ(reversed.free_a.position.x, first.free_b.position.x);
  // Moved aside, not nearer: the same trial times, so only the changes
  // count tells the kept states from the new ones.
  right.position.y = 0.25f;
  ++b.changes;
  PairImpact again;
  ASSERT_TRUE(PairTimeOfImpact(a, b, 0.5, again));
  BodyState fresh_left = left, fresh_right = right;
  SweepBody fresh_a = Sweeping(fresh_left, box);
  SweepBody fresh_b = Sweeping(fresh_right, box);
  PairImpact fresh;
  ASSERT_TRUE(PairTimeOfImpact(fresh_a, fresh_b, 0.5, fresh));
  EXPECT_EQ(again.hit_b.position.y, 0.25f);
  EXPECT_EQ(again.time, fresh.time);
  EXPECT_EQ(again.free_time, fresh.free_time);
  EXPECT_EQ(std::memcmp(&again.free_b.position, &fresh.free_b.position, sizeof(Vector3)), 0);
  EXPECT_EQ(std::memcmp(&again.hit_b.position, &fresh.hit_b.position, sizeof(Vector3)), 0);
  EXPECT_EQ(std::memcmp(&again.contact.point, &fresh.contact.point, sizeof(Vector3)), 0);
}

TEST(TimeOfImpactTest, PairStartsAtTheLaterBodyTime) {
  const CollisionShape box = BoxShape(0.5f, 0.5f, 0.5f);
  // a's state is valid at 0.1, b's at 0.05; at t0 = 0.1, b has moved to
  // 3.0 - 0.25 = 2.75 and the gap of 1.75 closes at 10: t* = 0.275.
  BodyState left = Moving({0.0f, 0.0f, 0.0f}, {5.0f, 0.0f, 0.0f});
  BodyState right = Moving({3.0f, 0.0f, 0.0f}, {-5.0f, 0.0f, 0.0f});
  SweepBody a = Sweeping(left, box, 0.1);
  SweepBody b = Sweeping(right, box, 0.05);
  PairImpact impact;
  ASSERT_TRUE(PairTimeOfImpact(a, b, 0.5, impact));
  EXPECT_GT(impact.time, 0.1);
  EXPECT_LE(impact.time, 0.275 + 1e-9);
  EXPECT_GE(impact.time + 0.005, 0.275);

  // Already touching at t0: no trials at all.
  BodyState near_right = Moving({0.9f, 0.1f, 0.0f}, {-5.0f, 0.0f, 0.0f});
  SweepBody c = Sweeping(near_right, box, 0.05);
  ASSERT_TRUE(PairTimeOfImpact(a, c, 0.5, impact));
  EXPECT_TRUE(impact.overlapping);
  EXPECT_EQ(impact.time, 0.1);
  EXPECT_EQ(impact.free_time, 0.1);
  EXPECT_EQ(impact.free_a.position.x, 0.0f);
  EXPECT_FLOAT_EQ(impact.hit_b.position.x, 0.65f);
}

TEST(TimeOfImpactTest, PairMayTouchCases) {
  const CollisionShape box = BoxShape(0.5f, 0.5f, 0.5f);
  const CollisionShape empty;
  struct Case {
    const char* name;
    Vector3 b_position, b_velocity;
    double end;
    bool expected;
  };
  // a sits at the origin; radii are sqrt(0.75) = 0.866 each.
  const Case cases[] = {
      {"closing in", {5.0f, 0.0f, 0.0f}, {-10.0f, 0.0f, 0.0f}, 0.5, true},
      {"passing through between the ends", {5.0f, 0.0f, 0.0f}, {-20.0f, 0.0f, 0.0f}, 0.5, true},
      {"moving away", {2.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 0.0f}, 0.5, false},
      {"passing wide", {5.0f, 2.0f, 0.0f}, {-20.0f, 0.0f, 0.0f}, 0.5, false},
      {"end before the start", {1.0f, 0.0f, 0.0f}, {}, 0.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BodyState still = Moving({}, {});
    BodyState other = Moving(c.b_position, c.b_velocity);
    SweepBody a = Sweeping(still, box);
    SweepBody b = Sweeping(other, box);
    EXPECT_EQ(PairMayTouch(a, b, c.end), c.expected);
  }
  BodyState s1 = Moving({}, {}), s2 = Moving({0.5f, 0.0f, 0.0f}, {});
  SweepBody with_shape = Sweeping(s1, box);
  SweepBody without = Sweeping(s2, empty);
  EXPECT_FALSE(PairMayTouch(with_shape, without, 1.0));
  PairImpact impact;
  EXPECT_FALSE(PairTimeOfImpact(with_shape, without, 1.0, impact));
}

TEST(TimeOfImpactTest, StateAtMemoFollowsChanges) {
  const CollisionShape box = BoxShape(0.5f, 0.5f, 0.5f);
  BodyState live = Moving({1.0f, 0.0f, 0.0f}, {2.0f, 0.0f, 0.0f});
  SweepBody body = Sweeping(live, box, 0.1);
  // Not later than the body's time: the live state itself.
  EXPECT_EQ(&body.StateAt(0.1), &live);
  EXPECT_EQ(&body.PositionAt(0.05), &live.position);
  EXPECT_FLOAT_EQ(body.StateAt(0.35).position.x, 1.5f);
  EXPECT_FLOAT_EQ(body.PositionAt(0.35).x, 1.5f);
  live.velocity.x = 4.0f;
  EXPECT_FLOAT_EQ(body.StateAt(0.35).position.x, 1.5f);  // same changes, same time: the memo
  ++body.changes;
  EXPECT_FLOAT_EQ(body.StateAt(0.35).position.x, 2.0f);
  EXPECT_FLOAT_EQ(body.PositionAt(0.35).x, 2.0f);
  EXPECT_FLOAT_EQ(AdvancedState(body, 0.6).position.x, 3.0f);
  live.sleeping = true;
  EXPECT_EQ(&body.StateAt(0.35), &live);
  EXPECT_EQ(AdvancedState(body, 0.6).position.x, 1.0f);
  live.sleeping = false;
  body.dynamic = false;
  EXPECT_EQ(AdvancedState(body, 0.6).position.x, 1.0f);
}

// The pair search as it runs without its passing over: every trial tested,
// from the start to the end in equal trials, then bisection. Written apart
// from the search it checks.
bool EveryTrialImpact(const SweepBody& a, const SweepBody& b, double end, PairImpact& out) {
  const CollisionShape& sa = *a.shape;
  const CollisionShape& sb = *b.shape;
  const double t0 = std::max(a.time, b.time);
  const BodyState start_a = AdvancedState(a, t0);
  const BodyState start_b = AdvancedState(b, t0);
  const double h = end - t0;
  Contact contact;
  if (BodiesOverlap(start_a, sa, start_b, sb, contact, a.mesh, b.mesh)) {
    out.overlapping = true;
    out.time = out.free_time = t0;
    out.free_a = out.hit_a = start_a;
    out.free_b = out.hit_b = start_b;
    out.contact = contact;
    return true;
  }
  const auto smallest = [](const CollisionShape& shape) {
    return std::min({static_cast<double>(shape.max.x - shape.min.x), static_cast<double>(shape.max.y - shape.min.y),
                     static_cast<double>(shape.max.z - shape.min.z)});
  };
  const double m = std::max(0.05, std::min(smallest(sa), smallest(sb)));
  const double closing =
      static_cast<double>(Length(Minus(start_a.velocity, start_b.velocity))) * h +
      static_cast<double>(Length(Minus(NetAcceleration(start_a), NetAcceleration(start_b)))) * h * 0.5 * h +
      (static_cast<double>(Length(start_a.spin)) * a.radius + static_cast<double>(Length(start_b.spin)) * b.radius) * h;
  const double trials = std::ceil(closing / (0.4 * m));
  const int n = trials > 1.0 ? static_cast<int>(std::min(trials, 4096.0)) : 1;
  double free_time = t0, hit_time = 0.0;
  BodyState free_a = start_a, free_b = start_b;
  bool hit = false;
  for (int i = 1; i <= n && !hit; ++i) {
    const double t = t0 + i * h / n;
    const BodyState trial_a = AdvancedState(a, t);
    const BodyState trial_b = AdvancedState(b, t);
    if (BodiesOverlap(trial_a, sa, trial_b, sb, contact, a.mesh, b.mesh)) {
      out.hit_a = trial_a;
      out.hit_b = trial_b;
      out.contact = contact;
      hit_time = t;
      hit = true;
    } else {
      free_time = t;
      free_a = trial_a;
      free_b = trial_b;
    }
  }
  if (!hit) return false;
  while ((hit_time - free_time) * 0.5 > 0.0025) {
    const double t = (hit_time + free_time) / 2.0;
    const BodyState trial_a = AdvancedState(a, t);
    const BodyState trial_b = AdvancedState(b, t);
    if (BodiesOverlap(trial_a, sa, trial_b, sb, contact, a.mesh, b.mesh)) {
      hit_time = t;
      out.hit_a = trial_a;
      out.hit_b = trial_b;
      out.contact = contact;
    } else {
      free_time = t;
      free_a = trial_a;
      free_b = trial_b;
    }
  }
  out.overlapping = false;
  out.time = free_time > t0 ? free_time : std::min(t0 + 0.005, end);
  out.free_time = free_time;
  out.free_a = free_a;
  out.free_b = free_b;
  return true;
}

std::vector<std::uint32_t> PoseBits(const BodyState& s) {
  std::vector<std::uint32_t> bits;
  for (const Vector3& v : {s.position, s.velocity, s.euler, s.spin}) {
    for (const float f : {v.x, v.y, v.z}) bits.push_back(std::bit_cast<std::uint32_t>(f));
  }
  for (const double e : s.orientation.m) bits.push_back(std::bit_cast<std::uint32_t>(static_cast<float>(e)));
  return bits;
}

// Bodies with their collision meshes: long bars, boxes and a cube beside its
// origin, spinning up to 300 radians a second, far out on the map, over
// steps of up to 40 ms and past them. Whatever trials the search passes
// over, it answers bit for bit as testing every trial does, and spends
// less.
TEST(TimeOfImpactTest, PassingOverTrialsThatCannotTouchAnswersAsTestingEveryTrial) {
  CollisionShape beside = BoxShape(0.5f, 0.5f, 0.5f);
  for (Vector3& v : beside.vertices) v.x += 2.0f;
  beside.min.x += 2.0f;
  beside.max.x += 2.0f;
  beside.sample_points = beside.vertices;
  testing::FillNodeBounds(beside);
  const std::vector<CollisionShape> shapes = {BoxShape(12.0f, 0.5f, 0.5f), BoxShape(3.0f, 2.0f, 1.0f),
                                              BoxShape(1.5f, 1.5f, 1.5f), beside};
  std::vector<CollisionMesh> meshes(shapes.size());
  for (std::size_t k = 0; k < shapes.size(); ++k) meshes[k].Measure(shapes[k]);
  std::mt19937 random(103);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  const auto vector = [&](float scale) {
    return Vector3{scale * unit(random), scale * unit(random), scale * unit(random)};
  };
  int hits = 0, misses = 0, overlapping = 0;
  WorkBudget searched{~std::uint64_t{0}}, every_trial{~std::uint64_t{0}};
  for (int round = 0; round < 1200; ++round) {
    const std::size_t ka = random() % shapes.size(), kb = random() % shapes.size();
    const float spin = round % 3 == 0 ? 300.0f : round % 3 == 1 ? 30.0f : 1.0f;
    BodyState sa = Moving(Vector3{1024.0f, 1024.0f, 40.0f}, vector(40.0f), vector(20.0f), vector(3.2f));
    BodyState sb =
        Moving(Plus(sa.position, vector(round % 2 == 0 ? 5.0f : 14.0f)), vector(40.0f), vector(20.0f), vector(3.2f));
    sa.spin = vector(spin);
    sb.spin = vector(spin);
    sa.drag_enabled = sb.drag_enabled = round % 2 == 0;
    sa.drag = sb.drag = 0.5f;
    sb.sleeping = round % 17 == 0;
    const double end = round % 10 == 0 ? 0.06 : 0.04;
    SweepBody a = Sweeping(sa, shapes[ka], round % 4 == 0 ? 0.01 : 0.0);
    SweepBody b = Sweeping(sb, shapes[kb], round % 5 == 0 ? 0.02 : 0.0);
    a.mesh = &meshes[ka];
    b.mesh = &meshes[kb];
    b.dynamic = round % 13 != 0;
    PairImpact found, expected;
    bool found_any = false, expected_any = false;
    {
      const WorkBudgetScope scope(&searched);
      found_any = PairTimeOfImpact(a, b, end, found);
    }
    {
      const WorkBudgetScope scope(&every_trial);
      expected_any = EveryTrialImpact(a, b, end, expected);
    }
    ASSERT_EQ(found_any, expected_any) << "round " << round;
    if (!expected_any) {
      ++misses;
      continue;
    }
    (expected.overlapping ? overlapping : hits) += 1;
    ASSERT_EQ(found.overlapping, expected.overlapping) << "round " << round;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(found.time), std::bit_cast<std::uint64_t>(expected.time)) << round;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(found.free_time), std::bit_cast<std::uint64_t>(expected.free_time));
    ASSERT_EQ(PoseBits(found.free_a), PoseBits(expected.free_a)) << "round " << round;
    ASSERT_EQ(PoseBits(found.free_b), PoseBits(expected.free_b)) << "round " << round;
    ASSERT_EQ(PoseBits(found.hit_a), PoseBits(expected.hit_a)) << "round " << round;
    ASSERT_EQ(PoseBits(found.hit_b), PoseBits(expected.hit_b)) << "round " << round;
    ASSERT_EQ(std::memcmp(&found.contact.point, &expected.contact.point, sizeof(Vector3)), 0) << round;
    ASSERT_EQ(std::memcmp(&found.contact.normal, &expected.contact.normal, sizeof(Vector3)), 0) << round;
    ASSERT_EQ(found.contact.face, expected.contact.face);
  }
  EXPECT_GT(hits, 50);
  EXPECT_GT(misses, 50);
  EXPECT_GT(overlapping, 50);
  EXPECT_LT(searched.spent, every_trial.spent / 4);
}

TEST(TimeOfImpactTest, NetAccelerationCases) {
  BodyState s = Moving({}, {2.0f, 0.0f, -1.0f}, {0.0f, 0.0f, -10.0f});
  s.drag = 0.5f;
  EXPECT_EQ(NetAcceleration(s).z, -10.0f);  // drag off
  s.drag_enabled = true;
  EXPECT_EQ(NetAcceleration(s).x, -1.0f);
  EXPECT_EQ(NetAcceleration(s).z, -9.5f);
  s.unaccelerated = true;
  EXPECT_EQ(NetAcceleration(s).z, 0.0f);
  s.unaccelerated = false;
  s.sleeping = true;
  EXPECT_EQ(NetAcceleration(s).z, 0.0f);
}

TEST(TimeOfImpactTest, RenewedSweepRecordAnswersAsANewOne) {
  BodyState moving;
  moving.velocity = {3.0f, 0.0f, 0.0f};
  moving.acceleration = {0.0f, 0.0f, -9.0f};
  BodyState other = moving;
  other.position = {5.0f, 0.0f, 0.0f};
  SweepBody used;
  used.state = &other;
  used.dynamic = true;
  // Every cache filled, the trial states sized, every count moved on.
  used.StateAt(0.02);
  used.PositionAt(0.03);
  used.TrialStateAt(0.01);
  used.id = 9;
  used.shape = reinterpret_cast<const CollisionShape*>(&other);
  used.radius = 2.0f;
  used.mesh = reinterpret_cast<const CollisionMesh*>(&other);
  used.time = 0.005;
  used.changes = 3;
  used.generation = 4;
  used.impacts = 5;
  used.zero_time_repeats = 6;
  used.pinned = used.copy = used.unpushed = used.passes = true;
  used.Renew();
  const SweepBody fresh;
  EXPECT_EQ(used.id, fresh.id);
  EXPECT_EQ(used.state, fresh.state);
  EXPECT_EQ(used.shape, fresh.shape);
  EXPECT_EQ(used.dynamic, fresh.dynamic);
  EXPECT_EQ(used.radius, fresh.radius);
  EXPECT_EQ(used.mesh, fresh.mesh);
  EXPECT_EQ(used.time, fresh.time);
  EXPECT_EQ(used.changes, fresh.changes);
  EXPECT_EQ(used.generation, fresh.generation);
  EXPECT_EQ(used.impacts, fresh.impacts);
  EXPECT_EQ(used.zero_time_repeats, fresh.zero_time_repeats);
  EXPECT_EQ(used.pinned, fresh.pinned);
  EXPECT_EQ(used.copy, fresh.copy);
  EXPECT_EQ(used.unpushed, fresh.unpushed);
  EXPECT_EQ(used.passes, fresh.passes);
  EXPECT_EQ(used.next_trial_state, fresh.next_trial_state);
  // The same record for another body: what it gives is that body's, not the
  // one it held before, at the same times and counts.
  used.state = &moving;
  used.dynamic = true;
  SweepBody made;
  made.state = &moving;
  made.dynamic = true;
  const auto same = [](const Vector3& a, const Vector3& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  EXPECT_TRUE(same(used.StateAt(0.02).position, made.StateAt(0.02).position));
  EXPECT_TRUE(same(used.PositionAt(0.03), made.PositionAt(0.03)));
  EXPECT_TRUE(same(used.TrialStateAt(0.01).position, made.TrialStateAt(0.01).position));
}

}  // namespace
}  // namespace quorvel::client::physics
