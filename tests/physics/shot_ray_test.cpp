#include "physics/shot_ray.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "maths/matrix3.h"

namespace quorvel::client::physics {
namespace {

void ExpectNear(const Vector3& actual, const Vector3& expected, float tolerance) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

constexpr ShotParameters kRifle{100.0, 10.0, 0.01, 0.5};

TEST(ShotRayTest, WithoutTargetFollowsTheHull) {
  BodyState state;
  state.position = {10.0f, 20.0f, 30.0f};
  // r0 = 0x7fff: jitter 10 * 5767 / 9000; r1 = 0 gives the full left
  // offset -0.6 * lateral, r2 = 4500 none.
  const double reach = 100.0 + static_cast<float>(10.0 * 5767.0 / 9000.0);
  const double lateral = reach * 0.01 * 0.6;
  const ShotRay ray = ComputeShotRay(state, 1, {1.0f, 0.0f, 0.0f}, {}, kRifle, {0x7fff, 0, 4500});
  ExpectNear(ray.muzzle, {11.0f, 20.0f, 30.2f}, 1e-5f);
  ExpectNear(ray.end, {static_cast<float>(11.0 + reach), static_cast<float>(20.0 - lateral), 30.2f}, 1e-4f);
  // Only the low 15 bits count, and the fraction is taken modulo 9000.
  const ShotRay same = ComputeShotRay(state, 1, {1.0f, 0.0f, 0.0f}, {}, kRifle, {0xffff, 9000, 13500});
  ExpectNear(same.end, ray.end, 0.0f);
}

TEST(ShotRayTest, TurnedHullTurnsMuzzleAndRay) {
  BodyState state;
  state.euler = {0.0f, 0.0f, static_cast<float>(std::numbers::pi / 2)};
  state.orientation = Matrix3::FromEuler(state.euler);
  const ShotRay ray = ComputeShotRay(state, 1, {2.0f, 0.0f, 0.0f}, {}, {50.0, 0.0, 0.0, 1.0}, {0, 0, 0});
  ExpectNear(ray.muzzle, {0.0f, 2.0f, 0.2f}, 1e-5f);
  ExpectNear(ray.end, {0.0f, 52.0f, 0.2f}, 1e-4f);
}

TEST(ShotRayTest, AimedShots) {
  struct Case {
    const char* name;
    Vector3 target;
    std::int32_t target_type;
    std::uint32_t shot_kind;
    double cone_cos;
    std::array<std::uint16_t, 3> random;
    Vector3 expected_direction;  // unit direction of the ray
    double expected_lateral;     // left offset for r1 = 0, as a share of reach * spread
  };
  const double s = std::sqrt(0.5);
  // For a target 90 degrees off the nose and a 45 degree cone the aim is
  // pulled to p + w * k with p = 50 x, w = (-50, 50), k = 1/sqrt(2): 67.5
  // degrees, and the shot spreads fully (factor 1).
  const double angle = 3.0 * std::numbers::pi / 8.0;
  const Case cases[] = {
      {"straight ahead inside the cone", {50.0f, 0.0f, 0.2f}, 0, 1, 0.5, {0, 0, 0}, {1.0f, 0.0f, 0.0f}, 0.0},
      {"closed cone pulls the aim onto the nose", {0.0f, 50.0f, 0.2f}, 0, 1, 1.0, {0, 0, 0}, {1.0f, 0.0f, 0.0f}, 0.0},
      {"outside a 45 degree cone",
       {0.0f, 50.0f, 0.2f},
       0,
       1,
       s,
       {0, 4500, 4500},
       {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)), 0.0f},
       0.0},
      {"full spread at the cone edge",
       {0.0f, 50.0f, 0.2f},
       0,
       1,
       s,
       {0, 0, 4500},
       {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)), 0.0f},
       1.0},
      {"small targets narrow the spread",
       {0.0f, 50.0f, 0.2f},
       8,
       4,
       s,
       {0, 0, 4500},
       {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)), 0.0f},
       0.4},
      {"heavier shots keep their spread",
       {0.0f, 50.0f, 0.2f},
       8,
       5,
       s,
       {0, 0, 4500},
       {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)), 0.0f},
       1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BodyState state;
    const ShotTarget target{c.target, c.target_type, true};
    const ShotParameters parameters{100.0, 0.0, 0.01, c.cone_cos};
    const ShotRay ray = ComputeShotRay(state, c.shot_kind, {0.0f, 0.0f, 0.0f}, target, parameters, c.random);
    ExpectNear(ray.muzzle, {0.0f, 0.0f, 0.2f}, 1e-6f);
    // Left offset o1 = -a lies along the aim's y axis, turned by the aim.
    const Vector3 side{-c.expected_direction.y, c.expected_direction.x, 0.0f};
    const Vector3 expected_end =
        Plus(ray.muzzle, Plus(Scaled(c.expected_direction, 100.0f),
                              Scaled(side, static_cast<float>(-c.expected_lateral * 100.0 * 0.01))));
    ExpectNear(ray.end, expected_end, 2e-4f);
  }
}

TEST(ShotRayTest, DefaultGunOffsets) {
  struct Case {
    std::int32_t type, team;
    Vector3 expected;
  };
  const Case cases[] = {
      {0, 2, {3.622589111328125f, -1.142181396484375f, 1.49163818359375f}},
      {0, 1, {5.4704132080078125f, -0.1152801513671875f, 1.19354248046875f}},
      {7, 2, {3.622589111328125f, -1.142181396484375f, 1.49163818359375f}},
      {1, 1, {1.4916839599609375f, -0.0533447265625f, 0.96966552734375f}},
      {1, 2, {1.815948486328125f, -0.96295166015625f, 1.06536865234375f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.team);
    ExpectNear(DefaultGunOffset(c.type, c.team), c.expected, 0.0f);
  }
}

// The Euler angles of the basis turn the x axis onto the direction.
TEST(ShotRayTest, BasisFromDirectionPointsXAlongIt) {
  const Vector3 directions[] = {{1.0f, 0.0f, 0.0f}, {0.0f, 3.0f, 0.0f},  {-1.0f, -1.0f, 0.5f},
                                {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, -2.0f}, {0.2f, -0.1f, -4.0f}};
  for (const Vector3& d : directions) {
    SCOPED_TRACE(testing::Message() << d.x << " " << d.y << " " << d.z);
    const Vector3 e = BasisFromDirection(d);
    ExpectNear(RotateByEuler({1.0f, 0.0f, 0.0f}, e), NormalizedOr(d, {}), 1e-5f);
  }
  // No length: the x axis itself.
  ExpectNear(BasisFromDirection({}), {0.0f, 0.0f, 0.0f}, 0.0f);
}

}  // namespace
}  // namespace quorvel::client::physics
