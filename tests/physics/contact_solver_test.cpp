#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "physics/contact_solver.h"

namespace quorvel::client::physics {
namespace {

// A body that takes impulses through its centre only: every impulse J
// changes its velocity by J / mass along the contact normal.
BodyState PointMass(Vector3 velocity, float mass = 1.0f) {
  BodyState s;
  s.fixed_rotation = true;
  s.mass = mass;
  s.velocity = velocity;
  return s;
}

Contact GroundContact(Vector3 point, Vector3 normal = {0.0f, 0.0f, 1.0f}) {
  Contact c;
  c.point = point;
  c.normal = normal;
  c.alt_normal = normal;
  return c;
}

#include "tests/physics/golden_solver.inc"

TEST(ContactSolverTest, ImpulseAtATurnedBodyMatchesTheGoldenValuesBitForBit) {
  // Expected values: tests/physics/generate_golden.py, worked from the
  // rounding points of the solver's rules alone.
  BodyState s;
  s.mass = 1500.0f;
  s.inertia = {2000.0f, 3000.0f, 4000.0f};
  s.position = {10.0f, 20.0f, 5.0f};
  s.euler = {0.0f, 0.0f, 0.5f};
  s.orientation = Matrix3::FromEuler(s.euler);
  const Vector3 point{12.0f, 19.0f, 4.0f};
  const Vector3 direction{0.0f, 0.6f, 0.8f};
  Vector3 dv, dw;
  ApplyImpulse(s, point, direction, 250.0, dv, dw);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(dv.x), kImpulseVelocity[0]);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(dv.y), kImpulseVelocity[1]);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(dv.z), kImpulseVelocity[2]);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(dw.x), kImpulseSpin[0]) << dw.x;
  EXPECT_EQ(std::bit_cast<std::uint32_t>(dw.y), kImpulseSpin[1]) << dw.y;
  EXPECT_EQ(std::bit_cast<std::uint32_t>(dw.z), kImpulseSpin[2]) << dw.z;
  EXPECT_EQ(std::bit_cast<std::uint64_t>(InverseMassAlong(s, point, direction)), kInverseMassAlong);
}

TEST(ContactSolverTest, InertiaAlongAxes) {
  struct Case {
    std::string name;
    Vector3 axis;
    float expected;
  };
  const std::vector<Case> cases = {
      {"short axis: mean of the moments", {0.0005f, 0.0f, 0.0f}, 2.0f},
      {"along -y", {0.0f, -1.0f, 0.0f}, 2.0f},
      {"along z, long", {0.0f, 0.0f, 5.0f}, 3.0f},
      // unit (0.6, 0.8, 0) -> |(0.6 * 1, 0.8 * 2, 0)| = sqrt(0.36 + 2.56)
      {"oblique", {3.0f, 4.0f, 0.0f}, 1.7088007f},
  };
  BodyState s;
  s.inertia = {1.0f, 2.0f, 3.0f};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(InertiaAlong(s, c.axis), c.expected, 1e-6);
  }
}

TEST(ContactSolverTest, InverseMassAndImpulseAtALever) {
  // Mass 4, moments 2, push up at one unit along x: arm r x n = (0, -1, 0),
  // moment 2, (arm x r) . n = 1, so 1/2 + 1/4.
  BodyState s;
  s.mass = 4.0f;
  s.inertia = {2.0f, 2.0f, 2.0f};
  const Vector3 point{1.0f, 0.0f, 0.0f};
  const Vector3 up{0.0f, 0.0f, 1.0f};
  EXPECT_DOUBLE_EQ(InverseMassAlong(s, point, up), 0.75);

  Vector3 dv, dw;
  ApplyImpulse(s, point, up, 2.0, dv, dw);
  EXPECT_FLOAT_EQ(dv.z, 0.5f);
  // Spin about -y lifts the +x side.
  EXPECT_FLOAT_EQ(dw.x, 0.0f);
  EXPECT_FLOAT_EQ(dw.y, -1.0f);
  EXPECT_FLOAT_EQ(dw.z, 0.0f);

  s.fixed_rotation = true;
  EXPECT_DOUBLE_EQ(InverseMassAlong(s, point, up), 0.25);
  Vector3 dv2, dw2{7.0f, 7.0f, 7.0f};
  ApplyImpulse(s, point, up, 2.0, dv2, dw2);
  EXPECT_FLOAT_EQ(dv2.z, 0.5f);
  EXPECT_FLOAT_EQ(dw2.x, 7.0f);  // no spin change is written

  s.mass = 0.0f;
  EXPECT_DOUBLE_EQ(InverseMassAlong(s, point, up), 0.0);
  s.fixed_rotation = false;
  EXPECT_DOUBLE_EQ(InverseMassAlong(s, point, up), 0.0);
}

TEST(ContactSolverTest, FallingBodyIsStoppedAndBounces) {
  // A passive body hitting the ground under its centre: the target speed is
  // clamp(0.03 * 0, 0.01, 0.5) = 0.01; after the iterations a bounce of a
  // tenth of the impulse is added.
  BodyState body = PointMass({0.0f, 0.0f, -1.0f});
  body.acceleration = {0.0f, 0.0f, -9.0f};
  PhysicsEvent ev;
  double slot = 0.0;
  ASSERT_TRUE(ResolveContact(body, GroundContact({}), 1.0f, ev, false, 0.0, slot, nullptr, true));
  const double impulse = ev.scalar1;
  EXPECT_GE(impulse, 1.01);
  EXPECT_LT(impulse, 1.05);
  EXPECT_FLOAT_EQ(ev.value.x, -1.0f);
  EXPECT_NEAR(ev.value.z, -1.0 + 1.1 * impulse, 1e-5);
  EXPECT_DOUBLE_EQ(slot, static_cast<double>(ev.value.z));
  EXPECT_FLOAT_EQ(body.velocity.z, ev.value.z);
  EXPECT_DOUBLE_EQ(body.rest_tolerance, 0.03);
  EXPECT_FLOAT_EQ(body.acceleration.z, 0.0f);  // cleared by the impulse
}

TEST(ContactSolverTest, TargetSpeedGrowsWithTheLeverOnTheGround) {
  // 0.03 * 10 = 0.3 for a contact ten units from the centre.
  BodyState body = PointMass({0.0f, 0.0f, -0.5f});
  PhysicsEvent ev;
  double slot = 0.0;
  ResolveContact(body, GroundContact({10.0f, 0.0f, 0.0f}), 1.0f, ev, false, 0.0, slot, nullptr, true);
  EXPECT_NEAR(body.rest_tolerance, 0.9, 1e-6);
  // Stopped at or above the target before the bounce: g_f >= 0.3 + 0.1 * S.
  EXPECT_GE(ev.value.z, 0.3 + 0.1 * ev.scalar1 - 1e-5);
}

TEST(ContactSolverTest, SeparatingContactIsSkippedUntilTheSecondPass) {
  BodyState body = PointMass({0.0f, 0.0f, 1.0f});
  PhysicsEvent ev;
  double slot = 0.0;
  EXPECT_FALSE(ResolveContact(body, GroundContact({}), 1.0f, ev, false, 0.0, slot, nullptr, true));
  EXPECT_DOUBLE_EQ(slot, 1.0);
  EXPECT_FLOAT_EQ(ev.value.x, 1.0f);
  EXPECT_FLOAT_EQ(ev.value.z, 1.0f);
  EXPECT_DOUBLE_EQ(ev.scalar1, 0.0);
  EXPECT_FLOAT_EQ(body.velocity.z, 1.0f);

  // The second pass aims at the recorded speed + 0.1.
  EXPECT_TRUE(ResolveContact(body, GroundContact({}), 1.0f, ev, true, slot, slot, nullptr, true));
  EXPECT_GE(ev.scalar1, 0.1);
  EXPECT_GE(body.velocity.z, 1.1f);
}

TEST(ContactSolverTest, FrictionFollowsTheSmallerCoefficient) {
  struct Case {
    std::string name;
    float other_friction;
    bool forces_active;
    bool slows;
  };
  const std::vector<Case> cases = {
      {"ordinary ground", 1.0f, false, true},
      {"negative friction counts as none", -0.5f, false, false},
      {"zero friction", 0.0f, false, false},
      {"a body under forces slides freely", 1.0f, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BodyState body = PointMass({2.0f, 0.0f, -1.0f});
    body.friction = 0.4f;
    body.forces_active = c.forces_active;
    PhysicsEvent ev;
    double slot = 0.0;
    ResolveContact(body, GroundContact({}), c.other_friction, ev, false, 0.0, slot, nullptr, true);
    if (c.slows) {
      EXPECT_LT(body.velocity.x, 2.0f);
      EXPECT_GE(body.velocity.x, 0.0f);
      EXPECT_GT(ev.value.y, 0.0f);
    } else {
      EXPECT_FLOAT_EQ(body.velocity.x, 2.0f);
      EXPECT_FLOAT_EQ(ev.value.y, 0.0f);
    }
  }
}

TEST(ContactSolverTest, MovingOtherTakesTheOppositeImpulse) {
  // Equal masses closing at 2: momentum is kept, both separate.
  BodyState body = PointMass({0.0f, 0.0f, -1.0f});
  BodyState other = PointMass({0.0f, 0.0f, 1.0f});
  PhysicsEvent ev;
  double slot = 0.0;
  ASSERT_TRUE(ResolveContact(body, GroundContact({}), 0.4f, ev, false, 0.0, slot, &other, false));
  EXPECT_NEAR(body.velocity.z + other.velocity.z, 0.0, 1e-5);
  EXPECT_GE(body.velocity.z - other.velocity.z, 0.01f);
  EXPECT_DOUBLE_EQ(body.rest_tolerance, 0.03);
  EXPECT_DOUBLE_EQ(other.rest_tolerance, 0.03);

  // A static other keeps its velocity, and vehicles aim at 0.005.
  BodyState vehicle = PointMass({0.0f, 0.0f, -1.0f});
  vehicle.entity_type = 1;
  BodyState wall = PointMass({0.0f, 0.0f, 0.0f});
  ResolveContact(vehicle, GroundContact({}), 0.4f, ev, false, 0.0, slot, &wall, true);
  EXPECT_FLOAT_EQ(wall.velocity.z, 0.0f);
  EXPECT_DOUBLE_EQ(vehicle.rest_tolerance, 0.015);
}

TEST(ContactSolverTest, IterationsAreBounded) {
  // Far too fast to stop in 101 iterations that each close k/500 of the
  // gap: the loop gives up still approaching, then the bounce is added.
  BodyState body = PointMass({0.0f, 0.0f, -1.0e6f});
  PhysicsEvent ev;
  double slot = 0.0;
  EXPECT_TRUE(ResolveContact(body, GroundContact({}), 1.0f, ev, false, 0.0, slot, nullptr, true));
  EXPECT_LT(ev.value.z - 0.1 * ev.scalar1, 0.0);
  EXPECT_GT(ev.scalar1, 0.99e6);
}

TEST(ContactSolverTest, NonFiniteMassesApplyNothing) {
  BodyState body = PointMass({0.0f, 0.0f, -1.0f}, std::nanf(""));
  PhysicsEvent ev;
  double slot = 0.0;
  EXPECT_FALSE(ResolveContact(body, GroundContact({}), 1.0f, ev, false, 0.0, slot, nullptr, true));
  EXPECT_FLOAT_EQ(body.velocity.z, -1.0f);
}

TEST(ContactSolverTest, PassStartsAtTheCounterAndStopsAtTheFirstImpulse) {
  // Contact 0 separates along both normals; contact 1 approaches only along
  // its second normal (slot 3).
  std::vector<Contact> contacts(2);
  contacts[0].normal = contacts[0].alt_normal = {0.0f, 0.0f, -1.0f};
  contacts[1].normal = {0.0f, 0.0f, -1.0f};
  contacts[1].alt_normal = {0.0f, 0.0f, 1.0f};
  struct Case {
    std::string name;
    std::uint64_t counter;
    std::vector<double> slots_before_hit;  // expected values of slots 0..2
  };
  const std::vector<Case> cases = {
      {"from slot 0: three skipped slots record their speeds", 0, {1.0, 1.0, 1.0}},
      {"from slot 3: applied at once", 3, {0.0, 0.0, 0.0}},
      {"from slot 6 (mod 4 = 2): slot 2 then 3", 6, {0.0, 0.0, 1.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BodyState body = PointMass({0.0f, 0.0f, -1.0f});
    SolverImpact impact;
    impact.contacts = &contacts;
    impact.body = &body;
    std::vector<double> slots(SolverSlotCount(contacts.size()), 0.0);
    ASSERT_EQ(slots.size(), 4u);
    PhysicsEvent ev;
    std::uint64_t counter = c.counter;
    EXPECT_TRUE(SolverPass(slots, impact, ev, false, counter));
    EXPECT_EQ(counter, c.counter + 1);
    for (std::size_t q = 0; q < 3; ++q) EXPECT_DOUBLE_EQ(slots[q], c.slots_before_hit[q]) << q;
    EXPECT_GT(body.velocity.z, 0.0f);
  }
}

TEST(ContactSolverTest, PassWithoutContactsUsesTheImpactsOwnContact) {
  const std::vector<Contact> none;
  const Contact own = GroundContact({});
  BodyState body = PointMass({0.0f, 0.0f, 0.5f});
  SolverImpact impact;
  impact.contacts = &none;
  impact.own_contact = &own;
  impact.body = &body;
  std::vector<double> slots(SolverSlotCount(0), 0.0);
  ASSERT_EQ(slots.size(), 2u);
  PhysicsEvent ev;
  std::uint64_t counter = 0;
  EXPECT_FALSE(SolverPass(slots, impact, ev, false, counter));
  EXPECT_DOUBLE_EQ(slots[0], 0.5);
  EXPECT_DOUBLE_EQ(slots[1], 0.5);
  EXPECT_TRUE(SolverPass(slots, impact, ev, true, counter));
  EXPECT_EQ(counter, 2u);
  EXPECT_GE(body.velocity.z, 0.6f);
}

}  // namespace
}  // namespace quorvel::client::physics
