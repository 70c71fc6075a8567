/*
 * Exercises MutateBody on a small world: a request built as a BodyMutation goes in, and the tests
 * read back the returned bool, the body's live state and the queue of world events. Two outcomes
 * are contrasted throughout: an accepted request changes the body and reports StateApplied, while
 * a rejected one leaves the body as it was and reports MutationRejected. Events accumulate across
 * calls, so a test clears the queue before checking a second phase by index or count.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "physics/physics_world.h"
#include "physics/world_operations.h"
#include "tests/physics/controller_fixtures.h"
#include "tests/physics/shape_fixtures.h"

namespace quorvel::client::physics {
namespace {

using testing::AddVehicle;
using testing::FlatTerrain;

// A world with a passive box at (50, 100, 5) and a static wall across x = 70
// (x 69..71, y 60..140, z 0..20).
class MutateBodyTest : public ::testing::Test {
 protected:
  MutateBodyTest() : world(BuildReferenceVehicleDefaults(), FlatTerrain(0.0f)) {
    BodyDescription box;
    box.id = 1;
    box.state.position = {50.0f, 100.0f, 5.0f};
    box.vehicle_class = 0;
    // BoxShape takes half extents: this box spans z 4..6 at its start, clear of the ground at 0.
    box.shape = testing::BoxShape(1.0f, 1.0f, 1.0f);
    world.AddBody(box);
    BodyDescription wall;
    wall.id = 2;
    wall.state.position = {70.0f, 100.0f, 10.0f};
    wall.vehicle_class = 0;
    wall.motion_kind = 1;
    wall.shape = testing::BoxShape(1.0f, 40.0f, 10.0f);
    world.AddBody(wall);
    // A non-zero tick, so that a test can tell an event was stamped with the world's tick.
    world.tick = 6;
  }

  // Sequence 12 differs from a new body's 0, so last_input_sequence shows whether the request was
  // taken.
  static BodyMutation MoveTo(const Vector3& position, bool swept) {
    BodyMutation m;
    m.position = position;
    m.has_position = true;
    m.swept = swept;
    m.input_sequence = 12;
    return m;
  }

  PhysicsWorld world;
};

TEST_F(MutateBodyTest, SweptMoveThroughAWallIsRejectedAndTheStateRestored) {
  // A reference into the world, so later checks see the live state; no body is added while it is
  // held.
  PhysicsBody& box = *world.FindBody(1);
  box.state.velocity = {3.0f, 0.0f, 0.0f};
  const BodyState before = box.state;
  // The end box (x 89..91) is clear of the wall, but the path from x = 50 crosses 69..71.
  BodyMutation m = MoveTo({90.0f, 100.0f, 5.0f}, true);
  // The velocity travels with the blocked position and must be dropped with it: a request is taken
  // whole or not at all.
  m.velocity = {9.0f, 9.0f, 9.0f};
  m.has_velocity = true;
  EXPECT_FALSE(world.MutateBody(1, m));
  EXPECT_EQ(box.state.position.x, before.position.x);
  EXPECT_EQ(box.state.velocity.x, 3.0f);
  EXPECT_EQ(box.state.velocity.y, 0.0f);
  EXPECT_EQ(box.last_input_sequence, 0u);
  ASSERT_EQ(world.events.size(), 1u);
  EXPECT_EQ(world.events[0].type, PhysicsEventType::MutationRejected);
  EXPECT_EQ(world.events[0].point.x, 90.0f);  // the rejected position
  EXPECT_EQ(world.events[0].tick, 6u);

  // Without the sweep the same end pose is free: it is taken.
  world.events.clear();
  EXPECT_TRUE(world.MutateBody(1, MoveTo({90.0f, 100.0f, 5.0f}, false)));
  EXPECT_EQ(box.state.position.x, 90.0f);
  EXPECT_EQ(box.last_input_sequence, 12u);
  ASSERT_EQ(world.events.size(), 1u);
  EXPECT_EQ(world.events[0].type, PhysicsEventType::StateApplied);
}

TEST_F(MutateBodyTest, SweptMoveWhoseCentreLineMissesButWhoseBoxClipsTheWallIsRejected) {
  PhysicsBody& box = *world.FindBody(1);
  box.state.position = {50.0f, 140.5f, 5.0f};  // the wall ends at y = 140, the box reaches 139.5
  EXPECT_FALSE(world.MutateBody(1, MoveTo({90.0f, 140.5f, 5.0f}, true)));
  EXPECT_EQ(box.state.position.x, 50.0f);
  // A blocked move is reported as an event but not counted here; non-finite requests are what
  // raise this counter.
  EXPECT_EQ(world.refused.mutations, 0u);
  EXPECT_TRUE(world.MutateBody(1, MoveTo({90.0f, 140.5f, 5.0f}, false)));
}

TEST_F(MutateBodyTest, PoseInsideAWallOrBelowTheGroundIsRejected) {
  PhysicsBody& box = *world.FindBody(1);
  // Put to sleep by hand, to show that a rejected request does not wake the body.
  box.state.sleeping = true;
  EXPECT_FALSE(world.MutateBody(1, MoveTo({70.0f, 100.0f, 5.0f}, false)));
  // The centre is above the ground, but the box's underside is at 0.5 - 1 = -0.5.
  EXPECT_FALSE(world.MutateBody(1, MoveTo({50.0f, 100.0f, 0.5f}, false)));
  // Here the whole box is under the surface, at z -6..-4, and is still rejected.
  EXPECT_FALSE(world.MutateBody(1, MoveTo({50.0f, 100.0f, -5.0f}, false)));
  EXPECT_EQ(box.state.position.z, 5.0f);
  EXPECT_TRUE(box.state.sleeping);
  EXPECT_EQ(world.events.size(), 3u);
  for (const PhysicsEvent& e : world.events) EXPECT_EQ(e.type, PhysicsEventType::MutationRejected);
  // A free pose is applied, then the body woken.
  world.events.clear();
  EXPECT_TRUE(world.MutateBody(1, MoveTo({50.0f, 110.0f, 5.0f}, true)));
  EXPECT_FALSE(box.state.sleeping);
  ASSERT_EQ(world.events.size(), 2u);
  EXPECT_EQ(world.events[0].type, PhysicsEventType::StateApplied);
  EXPECT_EQ(world.events[1].type, PhysicsEventType::Woke);
}

TEST_F(MutateBodyTest, ForcedFullPosePutsTheBodyToSleepOnce) {
  PhysicsBody& box = *world.FindBody(1);
  box.state.velocity = {1.0f, 2.0f, 3.0f};
  BodyMutation m = MoveTo({70.0f, 100.0f, 5.0f}, true);  // inside the wall: not tested
  // Position and orientation are both given, so the forced pose is complete.
  m.orientation = Matrix3::FromEuler({0.0f, 0.0f, 0.5f});
  m.has_orientation = true;
  m.forced_pose = true;
  ASSERT_TRUE(world.MutateBody(1, m));
  EXPECT_EQ(box.state.position.x, 70.0f);
  // The forced pose also clears the velocity set above.
  EXPECT_EQ(box.state.velocity.z, 0.0f);
  EXPECT_TRUE(box.state.sleeping);
  EXPECT_EQ(box.state.rest_position.x, 70.0f);
  EXPECT_FLOAT_EQ(box.state.euler.z, 0.5f);
  ASSERT_EQ(world.events.size(), 2u);
  // Falling asleep is reported before the applied state, whereas waking is reported after it.
  EXPECT_EQ(world.events[0].type, PhysicsEventType::Slept);
  EXPECT_EQ(world.events[1].type, PhysicsEventType::StateApplied);
  EXPECT_EQ(world.events[1].point.x, 0.0f);  // no point for a forced pose

  world.events.clear();
  // The body already sleeps, so repeating the request applies the state without a second Slept.
  ASSERT_TRUE(world.MutateBody(1, m));
  ASSERT_EQ(world.events.size(), 1u);
  EXPECT_EQ(world.events[0].type, PhysicsEventType::StateApplied);
}

TEST_F(MutateBodyTest, NonFiniteMutationIsRefusedCountedAndReported) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(world.MutateBody(1, MoveTo({nan, 100.0f, 5.0f}, true)));
  // Only the spin is set, so the refusal has no requested position to report.
  BodyMutation spin;
  spin.spin = {0.0f, std::numeric_limits<float>::infinity(), 0.0f};
  spin.has_spin = true;
  EXPECT_FALSE(world.MutateBody(1, spin));
  EXPECT_EQ(world.refused.mutations, 2u);
  // Each refusal is reported like a blocked move, with the rejected position.
  ASSERT_EQ(world.events.size(), 2u);
  for (const PhysicsEvent& e : world.events) {
    EXPECT_EQ(e.type, PhysicsEventType::MutationRejected);
    EXPECT_EQ(e.body, 1u);
    EXPECT_EQ(e.step_ms, 0u);
  }
  EXPECT_TRUE(std::isnan(world.events[0].point.x));
  EXPECT_EQ(world.events[0].point.y, 100.0f);
  EXPECT_EQ(world.events[1].point.x, 50.0f);  // no position asked: the body's own
  EXPECT_EQ(world.FindBody(1)->state.position.x, 50.0f);
  // No body has id 9: the call returns false instead of failing.
  EXPECT_FALSE(world.MutateBody(9, MoveTo({1.0f, 1.0f, 1.0f}, false)));
}

}  // namespace
}  // namespace quorvel::client::physics
