/*
 * Checks how control inputs travel into a physics body and how the world overwrites, sleeps and
 * places bodies. Inputs enter a body's queue through QueueInput, and DueInput folds those due in a
 * step into averaged controls for that step plus the values left in force after it.
 * ApplyAuthoritativeState replaces motion, controls, sequence and clock together, which is what
 * lets the same inputs be queued and replayed from an earlier tick. The tests build their own
 * worlds and share only small input builders and the tick helper, so their order does not matter.
 */
#include "physics/world_operations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "physics/physics_world.h"
#include "physics/vehicle_controller.h"
#include "tests/physics/controller_fixtures.h"
#include "tests/physics/shape_fixtures.h"
#include "tests/support/vector_bits.h"

namespace quorvel::client::physics {
namespace {

using testing::AddVehicle;
using testing::FlatTerrain;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The order is sequence, tick, time_ms: the sequence orders and deduplicates inputs, the tick says
// which step may take them, and the time places them within that step.
ControlInput Input(std::uint64_t sequence, std::uint64_t tick, std::uint64_t time_ms, ControlState controls) {
  return {sequence, tick, time_ms, controls};
}

// These initialise ControlState by position, with turn first and jump last, so reordering its
// members would silently feed the wrong control.
ControlState Turn(float turn) { return {turn, 0, 0, 0, 0, 0, 0}; }
ControlState Jump(float jump) { return {0, 0, 0, 0, 0, 0, jump}; }

// The step's turn is a time-weighted mean: each value counts for the milliseconds it was in force.
// With a 40 ms step from 100, turn -1 until 110 and then 1 gives (-10 + 30) / 40 = 0.5, while 1
// stays in force afterwards.
TEST(DueInput, WeighsTurnMoveAndStrafeOverTheStep) {
  struct Case {
    std::string name;
    std::vector<ControlInput> queue;
    ControlState before;
    std::uint64_t tick;
    // The step covers start_ms to start_ms + 40. An input exactly at the end (140) is taken off
    // the queue and left in force but has no weight in this step; one at 141 stays queued.
    std::uint64_t start_ms;
    float turn;        // of the step
    float final_turn;  // left in force
    std::size_t left;  // inputs still queued
  };
  // The tie cases list their inputs so that order shows. Sequence 4 is stored before 3 at the same
  // time, so 3 applies first for 0 ms and 4 wins with 0.5; with equal sequences as well, the later
  // entry wins with 0.75.
  const std::vector<Case> cases = {
      {"no input keeps the controls", {}, Turn(0.3f), 5, 100, 0.3f, 0.3f, 0},
      {"one input from before the step counts from its start",
       {Input(1, 5, 50, Turn(0.3f))},
       Turn(0.0f),
       5,
       100,
       0.3f,
       0.3f,
       0},
      {"1 at the start and -1 half way cancel",
       {Input(1, 5, 100, Turn(1.0f)), Input(2, 5, 120, Turn(-1.0f))},
       Turn(0.0f),
       5,
       100,
       0.0f,
       -1.0f,
       0},
      {"a quarter of the step at the old value", {Input(1, 5, 110, Turn(1.0f))}, Turn(-1.0f), 5, 100, 0.5f, 1.0f, 0},
      {"equal times apply in sequence order",
       {Input(4, 5, 100, Turn(0.5f)), Input(3, 5, 100, Turn(-0.5f))},
       Turn(0.0f),
       5,
       100,
       0.5f,
       0.5f,
       0},
      {"equal time and sequence keep queue order",
       {Input(3, 5, 100, Turn(0.25f)), Input(3, 5, 100, Turn(0.75f))},
       Turn(0.0f),
       5,
       100,
       0.75f,
       0.75f,
       0},
      {"a later tick waits", {Input(1, 6, 100, Turn(1.0f))}, Turn(0.0f), 5, 100, 0.0f, 0.0f, 1},
      {"past the step end waits", {Input(1, 5, 141, Turn(1.0f))}, Turn(0.0f), 5, 100, 0.0f, 0.0f, 1},
      {"at the step end counts for nothing yet", {Input(1, 5, 140, Turn(1.0f))}, Turn(0.0f), 5, 100, 0.0f, 1.0f, 0},
      {"out of range is clamped", {Input(1, 5, 100, Turn(7.0f))}, Turn(0.0f), 5, 100, 1.0f, 1.0f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // DueInput removes what it applies and updates controls and last in place, so it gets copies
    // and the case table stays const.
    std::vector<ControlInput> queue = c.queue;
    ControlState controls = c.before;
    std::uint64_t last = 0;
    const DueControls due = DueInput(queue, controls, last, c.tick, c.start_ms, 40);
    // Compared exactly, which works because the weights and turn values here give results without
    // a rounding difference.
    EXPECT_EQ(due.controls.turn, c.turn);
    EXPECT_EQ(controls.turn, c.final_turn);
    EXPECT_EQ(queue.size(), c.left);
    EXPECT_FALSE(due.jump_pressed);
  }
}

// Ticks 9 and 1 alternate, so taking the due inputs must close the gaps without swapping 7 and 8.
// Sequences 2 and 5 are applied in that order, leaving turn at 0.4.
TEST(DueInput, KeepsTheRestOfTheQueueInOrderAndRaisesTheLastSequence) {
  std::vector<ControlInput> queue = {Input(7, 9, 0, Turn(0.1f)), Input(2, 1, 0, Turn(0.2f)), Input(8, 9, 0, Turn(0.3f)),
                                     Input(5, 1, 0, Turn(0.4f))};
  ControlState controls;
  // Starts above both due sequences (2 and 5), so a plain assignment of the last applied sequence
  // would show up as 5.
  std::uint64_t last = 6;
  DueInput(queue, controls, last, 1, 0, 40);
  ASSERT_EQ(queue.size(), 2u);
  EXPECT_EQ(queue[0].sequence, 7u);
  EXPECT_EQ(queue[1].sequence, 8u);
  EXPECT_EQ(last, 6u);  // never lowered
  EXPECT_EQ(controls.turn, 0.4f);
}

TEST(DueInput, JumpIsPressedOnceAndJetIsNotClamped) {
  // Press at 0 ms, release at 10, press again at 20, all inside one step. The last input sets jet,
  // tilt and roll beyond 1 in size: tilt and roll are cut to -1 and 1, while jet keeps 3.5.
  std::vector<ControlInput> queue = {Input(1, 1, 0, Jump(1.0f)), Input(2, 1, 10, Jump(0.0f)),
                                     Input(3, 1, 20, Jump(2.0f)), Input(4, 1, 30, {0, 0, 0, 3.5f, -4, 4, 0})};
  ControlState controls;
  std::uint64_t last = 0;
  const DueControls due = DueInput(queue, controls, last, 1, 0, 40);
  EXPECT_TRUE(due.jump_pressed);
  EXPECT_EQ(due.jump_sequence, 1u);  // the second press changes nothing
  EXPECT_EQ(last, 4u);
  EXPECT_EQ(controls.jet, 3.5f);
  EXPECT_EQ(controls.tilt, -1.0f);
  EXPECT_EQ(controls.roll, 1.0f);
  EXPECT_EQ(controls.jump, 0.0f);

  // A NaN jump counts as pressed, before and after.
  controls.jump = kNaN;
  queue = {Input(5, 1, 0, Jump(1.0f))};
  // A press is a change from not pressed to pressed. NaN already counts as pressed, so going from
  // NaN to 1 is no new press.
  EXPECT_FALSE(DueInput(queue, controls, last, 1, 0, 40).jump_pressed);
  controls.jump = 0.0f;
  queue = {Input(6, 1, 0, Jump(kNaN))};
  const DueControls nan_press = DueInput(queue, controls, last, 1, 0, 40);
  EXPECT_TRUE(nan_press.jump_pressed);
  EXPECT_EQ(nan_press.jump_sequence, 6u);
  // The NaN is stored as a plain 1, so it does not stay in the controls in force.
  EXPECT_EQ(controls.jump, 1.0f);
}

TEST(QueueInput, RefusesOldRepeatedAndNonFiniteInputsAndWrongBodies) {
  PhysicsWorld world(BuildReferenceVehicleDefaults(), FlatTerrain(0.0f));
  // Sequence 4 counts as already applied, so the first acceptable input for this body is 5.
  AddVehicle(world, 1, {100.0f, 100.0f, 5.0f}, 1).last_input_sequence = 4;
  AddVehicle(world, 2, {50.0f, 50.0f, 5.0f}, 0);
  AddVehicle(world, 3, {150.0f, 150.0f, 5.0f}, 2).motion_kind = 1;
  EXPECT_FALSE(world.QueueInput(1, Input(4, 1, 0, {})));  // not above the last applied
  EXPECT_TRUE(world.QueueInput(1, Input(5, 1, 0, {})));
  EXPECT_FALSE(world.QueueInput(1, Input(5, 1, 0, {})));  // already queued
  EXPECT_FALSE(world.QueueInput(2, Input(6, 1, 0, {})));  // passive body
  EXPECT_FALSE(world.QueueInput(3, Input(6, 1, 0, {})));  // static body
  EXPECT_FALSE(world.QueueInput(9, Input(6, 1, 0, {})));  // no such body
  // The counter covers only non-finite inputs. Old or repeated sequences and unsuitable bodies
  // return false without raising it.
  EXPECT_EQ(world.refused.inputs, 0u);
  EXPECT_FALSE(world.QueueInput(1, Input(6, 1, 0, Turn(kNaN))));
  EXPECT_FALSE(world.QueueInput(1, Input(7, 1, 0, {0, 0, 0, std::numeric_limits<float>::infinity(), 0, 0, 0})));
  EXPECT_EQ(world.refused.inputs, 2u);
  EXPECT_TRUE(world.QueueInput(1, Input(8, 1, 0, Jump(kNaN))));  // a NaN jump reads as pressed
  // Only 5 and 8 are queued. The refused 6 and 7 left nothing behind.
  EXPECT_EQ(world.FindBody(1)->queued_inputs.size(), 2u);
}

// Sleeping must clear everything that could move the body again: velocity, spin, active forces,
// controls and pending inputs. The event carries the world's current tick, here 12.
TEST(SleepBody, StopsTheBodyAndReportsOnlyTheFirstTime) {
  PhysicsWorld world(BuildReferenceVehicleDefaults(), FlatTerrain(0.0f));
  world.tick = 12;
  PhysicsBody& body = AddVehicle(world, 4, {100.0f, 100.0f, 5.0f}, 1);
  body.state.velocity = {1.0f, 2.0f, 3.0f};
  body.state.spin = {1.0f, 0.0f, 0.0f};
  body.state.forces_active = true;
  body.controls = Turn(1.0f);
  body.queued_inputs.push_back(Input(1, 1, 0, {}));
  ASSERT_TRUE(world.SleepBody(4));
  EXPECT_TRUE(body.state.sleeping);
  EXPECT_EQ(body.state.velocity.z, 0.0f);
  EXPECT_EQ(body.state.spin.x, 0.0f);
  EXPECT_FALSE(body.state.forces_active);
  EXPECT_EQ(body.controls.turn, 0.0f);
  EXPECT_TRUE(body.queued_inputs.empty());
  ASSERT_EQ(world.events.size(), 1u);
  EXPECT_EQ(world.events[0].type, PhysicsEventType::Slept);
  EXPECT_EQ(world.events[0].tick, 12u);
  EXPECT_EQ(world.events[0].body, 4u);

  // A body already asleep is given a velocity again. The second call must still zero it, but the
  // event count stays at 1.
  body.state.velocity = {5.0f, 0.0f, 0.0f};
  ASSERT_TRUE(world.SleepBody(4));
  EXPECT_EQ(body.state.velocity.x, 0.0f);
  EXPECT_EQ(world.events.size(), 1u);
  EXPECT_FALSE(world.SleepBody(5));
}

// Class 1 accepts the switch, class 2 refuses it and keeps its flag unchanged, and an unknown id
// gives false. Fuel is read for any vehicle present, with an empty optional for a missing id.
TEST(SetZoomTurning, OnlyForATank) {
  PhysicsWorld world(BuildReferenceVehicleDefaults(), FlatTerrain(0.0f));
  AddVehicle(world, 1, {100.0f, 100.0f, 5.0f}, 1);
  AddVehicle(world, 2, {50.0f, 50.0f, 5.0f}, 2);
  EXPECT_TRUE(world.SetZoomTurning(1, true));
  EXPECT_TRUE(world.FindBody(1)->zoom_turning);
  EXPECT_FALSE(world.SetZoomTurning(2, true));
  EXPECT_FALSE(world.FindBody(2)->zoom_turning);
  EXPECT_FALSE(world.SetZoomTurning(3, true));
  EXPECT_EQ(world.BodyFuel(2), 33000.0f);
  EXPECT_FALSE(world.BodyFuel(3).has_value());
}

TEST(ApplyAuthoritativeState, OverwritesTheBodyAndTheClock) {
  PhysicsWorld world(BuildReferenceVehicleDefaults(), FlatTerrain(0.0f));
  // The clock starts ahead of the correction (tick 50, 2000 ms against 40 and 1600), so the test
  // shows that it can be set back.
  world.tick = 50;
  world.time_ms = 2000;
  PhysicsBody& body = AddVehicle(world, 1, {100.0f, 100.0f, 5.0f}, 1);
  body.state.mass = 900.0f;
  body.state.acceleration = {1.0f, 1.0f, 1.0f};
  body.state.forces_active = true;
  body.queued_inputs.push_back(Input(9, 1, 0, {}));
  // Controller state carried between ticks is given non-default values here so that its reset by
  // the correction can be seen.
  body.pitch_hold = {true, true, 0.5f, 0.25f};

  BodyState server;
  server.position = {10.0f, 20.0f, 30.0f};
  server.velocity = {1.0f, 0.0f, 0.0f};
  server.euler = {0.0f, 0.0f, 1.0f};
  server.spin = {0.0f, 0.0f, 0.5f};
  server.mass = 5.0f;  // the body keeps its own
  server.rest_time = 0.25;
  server.supported = true;
  server.support_id = 7;
  ControlState controls = Turn(0.5f);
  controls.jump = 1.0f;
  // Earlier than the current clock: still taken.
  ASSERT_TRUE(world.ApplyAuthoritativeState(1, server, controls, 33, 40, 1600));
  const BodyState& s = body.state;
  EXPECT_EQ(s.position.y, 20.0f);
  EXPECT_EQ(s.spin.z, 0.5f);
  // The server state never sets its orientation, so the matrix has to be rebuilt from the Euler
  // angles. The rest position and rest angles are likewise taken from the new pose.
  EXPECT_EQ(s.orientation, Matrix3::FromEuler(server.euler));
  EXPECT_EQ(s.rest_position.z, 30.0f);
  EXPECT_EQ(s.rest_euler.z, 1.0f);
  EXPECT_EQ(s.acceleration.x, 0.0f);
  // Mass belongs to the body, so the server's 5 is ignored. Leftover acceleration is dropped, but
  // forces_active survives.
  EXPECT_EQ(s.mass, 900.0f);
  EXPECT_TRUE(s.forces_active);
  EXPECT_EQ(s.support_id, 7u);
  EXPECT_EQ(s.rest_time, 0.25);
  EXPECT_TRUE(body.queued_inputs.empty());
  EXPECT_EQ(body.controls.turn, 0.5f);
  EXPECT_EQ(body.last_input_sequence, 33u);
  // The corrected controls hold jump at 1, so the latch is set to match and the held jump is not
  // taken as a new press.
  EXPECT_TRUE(body.jump_latched);
  EXPECT_FALSE(body.pitch_hold.active);
  EXPECT_EQ(body.pitch_hold.offset, 0.0f);
  EXPECT_EQ(world.tick, 40u);
  EXPECT_EQ(world.time_ms, 1600u);
  ASSERT_EQ(world.events.size(), 1u);
  EXPECT_EQ(world.events[0].type, PhysicsEventType::StateApplied);
  // The event is stamped with the corrected tick, 40, not the 50 from before the call.
  EXPECT_EQ(world.events[0].tick, 40u);
  EXPECT_EQ(world.events[0].point.x, 10.0f);

  EXPECT_FALSE(world.ApplyAuthoritativeState(2, server, controls, 33, 40, 1600));
}

// The controller and the two integrators stand in for a step without collisions.
void AdvanceTick(PhysicsWorld& world, PhysicsBody& body, std::uint64_t tick) {
  // The controller runs before the integrators, which move the body by the same 40 ms written as
  // 0.04 s. Accelerations are then zeroed so that none carries over into the next tick.
  RunVehicleController(world, 1, body, tick, 40, {});
  body.state.IntegratePosition(0.04);
  body.state.IntegrateOrientation(0.04);
  body.state.acceleration = {};
  body.state.angular_acceleration = {};
  world.tick = tick;
  world.time_ms += 40;
  world.events.clear();
}

// Depends on the tick alone, so a replay gets identical inputs. The time falls 0, 7 or 14 ms into
// the step, which exercises the weighting: tick 31 starts at 1200 and its input comes at 1207.
// Jump is pressed on ticks 10, 30 and 50, so the correction at tick 30 is taken with jump held.
ControlInput VaryingInput(std::uint64_t tick) {
  const float jump = tick % 20 == 10 ? 1.0f : 0.0f;
  return Input(tick, tick, (tick - 1) * 40 + (tick % 3) * 7,
               {static_cast<float>(tick % 7) / 7.0f - 0.4f, tick % 5 < 3 ? 1.0f : -0.5f, 0.2f,
                0.3f + 0.01f * static_cast<float>(tick % 4), 0.1f, -0.2f, jump});
}

TEST(ApplyAuthoritativeState, ReplayingTheSameInputsRepeatsTheTrajectoryBitForBit) {
  PhysicsWorld world(BuildReferenceVehicleDefaults(), FlatTerrain(0.0f));
  PhysicsBody& tank = AddVehicle(world, 1, {100.0f, 100.0f, 3.0f}, 1);
  tank.state.mass = 20000.0f;
  tank.state.inertia = {30000.0f, 80000.0f, 100000.0f};
  // Each input is queued just before its tick. A failed ASSERT_TRUE returns from this lambda only,
  // not from the test.
  const auto run = [&](std::uint64_t from, std::uint64_t to) {
    for (std::uint64_t t = from; t <= to; ++t) {
      ASSERT_TRUE(world.QueueInput(1, VaryingInput(t)));
      AdvanceTick(world, tank, t);
    }
  };
  run(1, 30);
  // These are copies, since the replays below go on changing the tank. The sequence matters too:
  // after the first replay reaches 60, input 31 would be refused as old if the correction did not
  // set it back.
  const BodyState correction = tank.state;
  const ControlState controls = tank.controls;
  const std::uint64_t sequence = tank.last_input_sequence;
  // Once from the correction, with the carried controller state of tick 30...
  ASSERT_TRUE(world.ApplyAuthoritativeState(1, correction, controls, sequence, 30, 1200));
  run(31, 60);
  const BodyState first = tank.state;
  // ...and again with that of tick 60: the correction resets all of it.
  ASSERT_TRUE(world.ApplyAuthoritativeState(1, correction, controls, sequence, 30, 1200));
  run(31, 60);
  // Bit patterns are compared, not nearby values, because any state left over from tick 60 could
  // show up as a tiny drift.
  EXPECT_EQ(test_support::BitsOf(first.position), test_support::BitsOf(tank.state.position));
  EXPECT_EQ(test_support::BitsOf(first.velocity), test_support::BitsOf(tank.state.velocity));
  EXPECT_EQ(test_support::BitsOf(first.euler), test_support::BitsOf(tank.state.euler));
  EXPECT_EQ(test_support::BitsOf(first.spin), test_support::BitsOf(tank.state.spin));
  EXPECT_EQ(first.orientation, tank.state.orientation);
  // 1200 ms from the correction plus 30 ticks of 40 ms.
  EXPECT_EQ(world.time_ms, 2400u);
}

// Each case spoils a single value in an otherwise default state. Refusal must be complete: neither
// pose nor clock changes, no event is raised, and only the refusal counter moves.
TEST(ApplyAuthoritativeState, RefusesValuesThatAreNotFinite) {
  struct Case {
    std::string name;
    BodyState state;
    ControlState controls;
  };
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<Case> cases(5);
  cases[0] = {"NaN position", {}, {}};
  cases[0].state.position.x = kNaN;
  cases[1] = {"infinite velocity", {}, {}};
  cases[1].state.velocity.z = -inf;
  cases[2] = {"NaN Euler angle", {}, {}};
  cases[2].state.euler.y = kNaN;
  cases[3] = {"NaN rest time", {}, {}};
  cases[3].state.rest_time = std::numeric_limits<double>::quiet_NaN();
  cases[4] = {"NaN control", {}, Turn(kNaN)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new world per case keeps the expected counter at 1 and the event list empty.
    PhysicsWorld world(BuildReferenceVehicleDefaults(), FlatTerrain(0.0f));
    world.tick = 3;
    PhysicsBody& body = AddVehicle(world, 1, {100.0f, 100.0f, 5.0f}, 1);
    EXPECT_FALSE(world.ApplyAuthoritativeState(1, c.state, c.controls, 1, 9, 360));
    EXPECT_EQ(body.state.position.x, 100.0f);
    EXPECT_EQ(world.tick, 3u);
    EXPECT_TRUE(world.events.empty());
    EXPECT_EQ(world.refused.states, 1u);
  }
}

TEST(FindSpawnPose, LiftsAPassiveBodyOutOfTheTerrainOnly) {
  PhysicsWorld world(BuildReferenceVehicleDefaults(), FlatTerrain(10.0f));
  // The box has half-height 1, so from 9.5 its bottom is at 8.5, under ground at 10. A lift of 1.5
  // puts the centre at 11. The call moves the body and also returns the distance.
  PhysicsBody& box = AddVehicle(world, 1, {100.0f, 100.0f, 9.5f}, 0);
  box.shape = testing::BoxShape(1.0f, 1.0f, 1.0f);
  const std::optional<float> lift = world.FindSpawnPose(1);
  ASSERT_TRUE(lift.has_value());
  EXPECT_EQ(*lift, 1.5f);  // its lowest corner was 1.5 below the ground
  EXPECT_EQ(box.state.position.z, 11.0f);

  EXPECT_EQ(*world.FindSpawnPose(1), 0.0f);  // already clear
  EXPECT_FALSE(world.FindSpawnPose(2).has_value());
  // Without terrain there is no result, even though the body exists.
  PhysicsWorld no_terrain(BuildReferenceVehicleDefaults(), Heightfield());
  AddVehicle(no_terrain, 1, {}, 1);
  EXPECT_FALSE(no_terrain.FindSpawnPose(1).has_value());
}

// The jets sit lower (1.3065) than the hull's underside (1), so they decide the height. On flat
// ground the lift is 1.625 + 1.3065, about 2.93.
TEST(FindSpawnPose, RaisesAVehicleUntilItsJetsClearTheGroundAndStaticBodies) {
  PhysicsWorld world(BuildReferenceVehicleDefaults(), FlatTerrain(0.0f));
  PhysicsBody& tank = AddVehicle(world, 1, {100.0f, 100.0f, 0.0f}, 1);
  tank.shape = testing::BoxShape(4.0f, 2.0f, 1.0f);
  tank.jet_level = 0.5f;
  // Jets at -1.3065 below the body; clearance 3.25 * 0.5 above the ground.
  const float clearance = 3.25f * 0.5f;
  std::optional<float> lift = world.FindSpawnPose(1);
  ASSERT_TRUE(lift.has_value());
  EXPECT_EQ(*lift, clearance + 1.3065032958984375f);

  // A static slab (top at 6) under the vehicle: stand on it, jets clear.
  PhysicsBody& slab = AddVehicle(world, 2, {101.0f, 100.5f, 3.0f}, 0);
  slab.motion_kind = 1;
  // Spans x 81 to 121 and y 80.5 to 120.5, so the whole tank lies over it.
  slab.shape = testing::BoxShape(20.0f, 20.0f, 3.0f);
  // Puts the tank's centre inside the slab, which fills heights 0 to 6. The expected height is
  // then 6 + 1.625 + 1.3065, about 8.93, measured from the slab's top and not from the ground.
  tank.state.position.z = 3.0f;
  lift = world.FindSpawnPose(1);
  ASSERT_TRUE(lift.has_value());
  EXPECT_EQ(tank.state.position.z, 6.0f + clearance + 1.3065032958984375f);
}

}  // namespace
}  // namespace quorvel::client::physics
