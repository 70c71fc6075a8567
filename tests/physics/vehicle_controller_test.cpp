#include "physics/vehicle_controller.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "physics/physics_world.h"
#include "tests/physics/controller_fixtures.h"
#include "tests/physics/shape_fixtures.h"

namespace quorvel::client::physics {
namespace {

using testing::AddVehicle;
using testing::FlatTerrain;
using testing::kTankHoverZ;

TEST(DriveScale, FadesAboveTheMaximumVelocityAndOnLowFuel) {
  const MovementTuning tuning = BuildReferenceVehicleDefaults().tank;  // maximum 80, low fuel 2000
  struct Case {
    std::string name;
    float move;
    float forward_speed;
    float fuel;
    double scale;
  };
  const std::vector<Case> cases = {
      {"at the maximum", 1.0f, 80.0f, 33000.0f, 1.0},
      {"a tenth above: half", 1.0f, 88.0f, 33000.0f, 0.5},
      {"1.2 times: nothing", 1.0f, 96.0f, 33000.0f, 0.0},
      {"beyond 1.2 times: nothing", 1.0f, 150.0f, 33000.0f, 0.0},
      {"reversing against the motion", -1.0f, 150.0f, 33000.0f, 1.0},
      {"backward motion driven backward", -1.0f, -92.0f, 33000.0f, 0.25},
      {"no drive", 0.0f, 150.0f, 33000.0f, 1.0},
      {"empty tank: 40 %", 1.0f, 0.0f, 0.0f, 0.4},
      {"half of the low level: 70 %", 1.0f, 0.0f, 1000.0f, 0.7},
      {"fast and empty: the smaller", 1.0f, 88.0f, 0.0f, 0.4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(DriveScale(c.move, c.forward_speed, c.fuel, tuning), c.scale, 1e-12);
  }
}

TEST(VehicleController, DriveFadesToNothingAtTwelveTenthsOfTheMaximumVelocity) {
  struct Case {
    std::string name;
    float move;
    float forward_speed;
    float acceleration_x;  // the drive alone: level ground, heading +x
  };
  const std::vector<Case> cases = {
      {"below the maximum: full drive", 1.0f, 40.0f, 85.0f},
      {"a tenth above: half", 1.0f, 88.0f, 42.5f},
      {"1.2 times the maximum: none", 1.0f, 96.0f, 0.0f},
      {"reversing is never faded", -1.0f, 120.0f, -85.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PhysicsWorld world(BuildReferenceVehicleDefaults(), FlatTerrain(0.0f));
    PhysicsBody& tank = AddVehicle(world, 1, {100.0f, 100.0f, kTankHoverZ}, 1);
    tank.state.velocity = {c.forward_speed, 0.0f, 0.0f};
    tank.controls.move = c.move;
    tank.controls.jet = 0.3f;
    RunVehicleController(world, 1, tank, 1, 40, {});
    EXPECT_EQ(tank.state.acceleration.x, c.acceleration_x);
    EXPECT_EQ(tank.state.acceleration.y, 0.0f);
  }
}

TEST(VehicleController, JumpAddsItsVelocityOnceUntilTheJetsLeaveTheGround) {
  PhysicsWorld world(BuildReferenceVehicleDefaults(), FlatTerrain(0.0f));
  // Jets exactly on the ground and level: the four impulses give no spin
  // (the jets' offsets from their centre survive the additions exactly).
  PhysicsBody& tank = AddVehicle(world, 1, {100.0f, 100.0f, kTankHoverZ}, 1);
  tank.state.mass = 1000.0f;
  tank.state.inertia = {2000.0f, 5000.0f, 6000.0f};

  ASSERT_TRUE(world.QueueInput(1, {1, 1, 0, {0, 0, 0, 0, 0, 0, 1.0f}}));
  RunVehicleController(world, 1, tank, 1, 40, {});
  EXPECT_EQ(tank.state.velocity.x, 0.0f);
  EXPECT_EQ(tank.state.velocity.y, 0.0f);
  EXPECT_EQ(tank.state.velocity.z, 200.0f);
  EXPECT_EQ(tank.state.spin.x, 0.0f);
  EXPECT_EQ(tank.state.spin.y, 0.0f);
  EXPECT_EQ(tank.state.spin.z, 0.0f);
  EXPECT_EQ(tank.fuel, 27014.0f);  // paid, then 40 ms of regeneration
  EXPECT_TRUE(tank.jump_latched);
  int jumps = 0;
  for (const PhysicsEvent& e : world.events) {
    if (e.type != PhysicsEventType::Jump) continue;
    ++jumps;
    EXPECT_EQ(e.feature, 4);
    EXPECT_EQ(e.value.z, 200.0f);
    EXPECT_EQ(e.scalar0, 6000.0);
    EXPECT_EQ(e.scalar1, 1.0);
  }
  EXPECT_EQ(jumps, 1);

  // Still on the ground: holding jump, and pressing it again, does nothing.
  tank.state.velocity = {};
  world.events.clear();
  RunVehicleController(world, 1, tank, 2, 40, {});
  ASSERT_TRUE(world.QueueInput(1, {2, 3, 0, {}}));
  ASSERT_TRUE(world.QueueInput(1, {3, 3, 0, {0, 0, 0, 0, 0, 0, 1.0f}}));
  RunVehicleController(world, 1, tank, 3, 40, {});
  EXPECT_EQ(tank.state.velocity.z, 0.0f);
  for (const PhysicsEvent& e : world.events) EXPECT_NE(e.type, PhysicsEventType::Jump);

  // Once every jet is clear of the ground the latch opens again.
  tank.state.position.z = 40.0f;
  RunVehicleController(world, 1, tank, 4, 40, {});
  EXPECT_FALSE(tank.jump_latched);
}

TEST(VehicleController, JetControlBelowTheMinimumIsRaisedAndZeroLeavesTheJetsOff) {
  PhysicsWorld world(BuildReferenceVehicleDefaults(), FlatTerrain(0.0f));
  PhysicsBody& tank = AddVehicle(world, 1, {100.0f, 100.0f, kTankHoverZ}, 1);
  tank.mass_properties.friction = 0.7f;
  tank.controls.jet = 0.01f;
  RunVehicleController(world, 1, tank, 1, 40, {});
  EXPECT_EQ(tank.jet_level, 0.05f);
  EXPECT_EQ(tank.state.friction, 0.1f);  // active_jet_friction
  EXPECT_EQ(tank.state.drag, static_cast<float>(0.2 + 1.3));

  tank.controls.jet = 0.0f;
  tank.state.acceleration = {};
  tank.state.angular_acceleration = {};
  world.events.clear();
  RunVehicleController(world, 1, tank, 2, 40, {});
  EXPECT_EQ(tank.jet_level, 0.0f);
  EXPECT_EQ(tank.state.friction, 0.7f);
  EXPECT_EQ(tank.state.drag, 2.0f);
  // Only gravity: gravity_percent 1 gives no relief.
  EXPECT_EQ(tank.state.acceleration.z, -160.0f);
  ASSERT_EQ(world.events.size(), 1u);
  EXPECT_EQ(world.events[0].type, PhysicsEventType::InputApplied);
}

TEST(VehicleController, EventsOfAJetBorneStepComeInOrder) {
  PhysicsWorld world(BuildReferenceVehicleDefaults(), FlatTerrain(0.0f));
  PhysicsBody& tank = AddVehicle(world, 7, {100.0f, 100.0f, kTankHoverZ + 0.5f}, 1);
  ASSERT_TRUE(world.QueueInput(7, {9, 1, 0, {0.25f, 0.5f, -0.5f, 0.3f, 0.125f, -0.25f, 0.0f}}));
  RunVehicleController(world, 7, tank, 1, 40, {});
  ASSERT_EQ(world.events.size(), 6u);
  EXPECT_EQ(world.events[0].type, PhysicsEventType::InputApplied);
  EXPECT_EQ(world.events[0].point.x, 0.125f);
  EXPECT_EQ(world.events[0].point.y, -0.25f);
  EXPECT_EQ(world.events[0].value.x, 0.5f);
  EXPECT_EQ(world.events[0].value.y, -0.5f);
  EXPECT_EQ(world.events[0].value.z, 0.25f);
  EXPECT_FLOAT_EQ(static_cast<float>(world.events[0].scalar0), 0.3f);
  EXPECT_EQ(world.events[0].scalar1, 9.0);
  for (int i = 0; i < 4; ++i) {
    const PhysicsEvent& probe = world.events[1 + i];
    EXPECT_EQ(probe.type, PhysicsEventType::JetProbe);
    EXPECT_EQ(probe.feature, i);
    EXPECT_EQ(probe.secondary, -1);
    EXPECT_NEAR(probe.scalar0, 0.5, 1e-6);
  }
  EXPECT_EQ(world.events[5].type, PhysicsEventType::ControllerForces);
  EXPECT_EQ(world.events[5].normal.z, 1.0f);
}

TEST(VehicleController, FastScoutHoversHigher) {
  PhysicsWorld world(BuildReferenceVehicleDefaults(), FlatTerrain(0.0f));
  PhysicsBody& scout = AddVehicle(world, 2, {100.0f, 100.0f, 6.0f}, 2);
  scout.controls.jet = 0.5f;
  // Half of 0.8 times the Scout's maximum velocity of 85: a quarter of the pickup.
  scout.state.velocity = {34.0f, 0.0f, 0.0f};
  RunVehicleController(world, 2, scout, 1, 40, {});
  EXPECT_DOUBLE_EQ(scout.jets.speed_height, 0.25 * 3.5);
  EXPECT_EQ(scout.jets.height_reference, static_cast<double>(3.5f + 4.9f + 8.527237f));
  EXPECT_EQ(scout.jets.altitude, 4.9);

  // Backward: no pickup, and a Tank's reference is formed in double.
  scout.state.velocity = {-34.0f, 0.0f, 0.0f};
  RunVehicleController(world, 2, scout, 2, 40, {});
  EXPECT_EQ(scout.jets.speed_height, 0.0);
  PhysicsBody& tank = AddVehicle(world, 3, {50.0f, 50.0f, 6.0f}, 1);
  tank.controls.jet = 0.5f;
  RunVehicleController(world, 3, tank, 2, 40, {});
  EXPECT_EQ(tank.jets.height_reference, 3.25 + 9.813613);
}

TEST(VehicleController, StaticBodyOnlyLosesItsAccelerations) {
  PhysicsWorld world(BuildReferenceVehicleDefaults(), FlatTerrain(0.0f));
  PhysicsBody& tank = AddVehicle(world, 1, {100.0f, 100.0f, kTankHoverZ}, 1);
  tank.motion_kind = 1;
  tank.controls.jet = 0.5f;
  tank.state.acceleration = {1.0f, 2.0f, 3.0f};
  tank.state.angular_acceleration = {1.0f, 2.0f, 3.0f};
  const float fuel = tank.fuel = 100.0f;
  RunVehicleController(world, 1, tank, 1, 40, {});
  EXPECT_EQ(tank.state.acceleration.z, 0.0f);
  EXPECT_EQ(tank.state.angular_acceleration.y, 0.0f);
  EXPECT_EQ(tank.fuel, fuel);
  EXPECT_TRUE(world.events.empty());
}

TEST(VehicleController, SleepingVehicleWakesOnControlsAndFuelStopsAtCapacity) {
  PhysicsWorld world(BuildReferenceVehicleDefaults(), FlatTerrain(0.0f));
  PhysicsBody& tank = AddVehicle(world, 1, {100.0f, 100.0f, kTankHoverZ}, 1);
  tank.state.sleeping = true;
  tank.fuel = 32990.0f;
  RunVehicleController(world, 1, tank, 1, 40, {});
  EXPECT_TRUE(tank.state.sleeping);
  EXPECT_EQ(tank.state.acceleration.z, 0.0f);  // asleep: not even gravity
  EXPECT_EQ(tank.fuel, 33000.0f);              // regenerates while asleep, up to capacity

  ASSERT_TRUE(world.QueueInput(1, {1, 2, 0, {0.5f, 0, 0, 0, 0, 0, 0}}));
  world.events.clear();
  RunVehicleController(world, 1, tank, 2, 40, {});
  EXPECT_FALSE(tank.state.sleeping);
  ASSERT_GE(world.events.size(), 2u);
  EXPECT_EQ(world.events[1].type, PhysicsEventType::Woke);
}

TEST(VehicleController, NonFiniteTuningGivesNoForcesAndIsCounted) {
  VehicleDefaults defaults = BuildReferenceVehicleDefaults();
  defaults.tank.gravity = std::numeric_limits<double>::quiet_NaN();
  PhysicsWorld world(std::move(defaults), FlatTerrain(0.0f));
  PhysicsBody& tank = AddVehicle(world, 1, {100.0f, 100.0f, kTankHoverZ}, 1);
  tank.controls.jet = 0.3f;
  tank.controls.move = 1.0f;
  RunVehicleController(world, 1, tank, 1, 40, {});
  EXPECT_EQ(tank.state.acceleration.x, 0.0f);
  EXPECT_EQ(tank.state.acceleration.z, 0.0f);
  EXPECT_EQ(tank.state.angular_acceleration.y, 0.0f);
  EXPECT_FALSE(tank.state.forces_active);
  EXPECT_EQ(world.refused.forces, 1u);
}

TEST(VehicleController, ZoomedTankYawRateIsDrivenTowardZero) {
  // With turn 0 the servo sets the yaw acceleration to r * (angular_drag - 12).
  PhysicsWorld world(BuildReferenceVehicleDefaults(), FlatTerrain(0.0f));
  BodyState state;
  state.spin = {0.0f, 0.0f, 0.2f};
  state.angular_drag = 2.0f;
  Vector3 angular{0.5f, 0.0f, 1.0f};
  ApplyYawRateServo(state, 0.0f, world.defaults.tank, angular);
  EXPECT_EQ(angular.x, 0.5f);
  EXPECT_FLOAT_EQ(angular.z, -2.0f);

  state.spin = {0.0f, 0.0f, 3.0f};  // -30 is beyond the limit of turn_adjust
  angular = {};
  ApplyYawRateServo(state, 0.0f, world.defaults.tank, angular);
  EXPECT_FLOAT_EQ(angular.z, -4.5f);
}

TEST(TankPitchServo, ZoomHoldsTheCommandedTiltEvenOnTheGround) {
  const MovementTuning tuning = BuildReferenceVehicleDefaults().tank;
  BodyState state;
  JetState jets;
  jets.heights = {0.975, 0.975, 0.975, 0.975};
  jets.height_reference = 3.25 + 9.813613;
  jets.tilt_target = 0.5f;
  PitchHold hold;

  // Not zoomed, on the ground and not climbing: weight 0, the hold arms.
  EXPECT_EQ(Length(TankPitchServo(state, jets, tuning, {}, false, hold)), 0.0f);
  EXPECT_TRUE(hold.armed);
  EXPECT_FALSE(hold.active);
  EXPECT_EQ(hold.base, 0.5f);

  // Zoomed: stiffness 64 saturates at turn_adjust about the pitch axis (+y).
  const Vector3 zoomed = TankPitchServo(state, jets, tuning, {0.0f, 1.0f, 0.0f}, true, hold);
  EXPECT_EQ(zoomed.x, 0.0f);
  EXPECT_FLOAT_EQ(zoomed.y, 4.5f - 1.0f);
  EXPECT_EQ(zoomed.z, 0.0f);

  // Rising fast off an armed hold: the hold keeps the pitch it left the
  // ground with relative to the command (offset -0.5, target 0), at weight
  // climb = (25 - 10) / 30.
  state.velocity = {0.0f, 0.0f, 25.0f};
  const Vector3 climbing = TankPitchServo(state, jets, tuning, {0.0f, 1.0f, 0.0f}, false, hold);
  EXPECT_TRUE(hold.active);
  EXPECT_FALSE(hold.armed);
  EXPECT_EQ(hold.offset, -0.5f);
  EXPECT_FLOAT_EQ(climbing.y, -0.5f);

  // Looking straight down the heading is undefined: no servo.
  state.orientation = Matrix3::FromEuler({0.0f, 1.5707964f, 0.0f});
  EXPECT_EQ(Length(TankPitchServo(state, jets, tuning, {}, true, hold)), 0.0f);
}

// A level Tank at the origin on the reference jets at 0.3, every jet exactly
// at its target height (no error).
JetState HoveringTankJets() {
  JetState jets;
  for (int i = 0; i < 4; ++i) {
    jets.positions[i] = TankSupportJets()[i].position;
    jets.directions[i] = TankSupportJets()[i].direction;
    jets.force_directions[i] = jets.directions[i];
    jets.world_positions[i] = jets.positions[i];
    jets.heights[i] = 3.25 * 0.3;
  }
  jets.height_reference = 3.25 + 9.813613;
  jets.altitude = 3.25;
  jets.jet_level = 0.3;
  return jets;
}

TEST(ComputeJetForces, BalancedJetsAtTheirTargetPushWithAThirdOfGravityEach) {
  const JetTables tables = ReferenceTankTables();
  BodyState state;
  JetState jets = HoveringTankJets();
  const JetForces forces = ComputeJetForces(state, jets, tables);
  // Zero error and rate give zero feedback; jet_abate is 1 this low, so
  // every jet pushes with gravity / 3.
  const float each = static_cast<float>(160.0 / 3.0);
  EXPECT_EQ(forces.force.z, ((each + each) + each) + each);
  EXPECT_EQ(forces.force.x, 0.0f);
  EXPECT_EQ(forces.torque.x, 0.0f);  // left and right cancel exactly
  EXPECT_EQ(forces.torque.z, 0.0f);

  // Mirroring the heights left to right mirrors the roll torque.
  jets.heights = {1.0, 2.0, 1.0, 2.0};
  const JetForces left = ComputeJetForces(state, jets, tables);
  jets.heights = {2.0, 1.0, 2.0, 1.0};
  const JetForces right = ComputeJetForces(state, jets, tables);
  EXPECT_NE(left.torque.x, 0.0f);
  EXPECT_FLOAT_EQ(left.torque.x, -right.torque.x);
  EXPECT_FLOAT_EQ(left.force.z, right.force.z);

  // Nothing below any jet: the reference jet_abate curve ends at 0.
  jets.heights = {5000.0, 5000.0, 5000.0, 5000.0};
  const JetForces none = ComputeJetForces(state, jets, tables);
  EXPECT_EQ(none.force.z, 0.0f);
  EXPECT_EQ(none.torque.y, 0.0f);
}

TEST(ComputeJetForces, LevellingBiasesRaiseTheJetsTowardTheCommandedTiltAndRoll) {
  const JetTables tables = ReferenceTankTables();
  BodyState state;
  JetState jets = HoveringTankJets();
  const JetForces level = ComputeJetForces(state, jets, tables);
  // Nose down (tilt > 0) on level ground: the rear jets (2, 3; behind the
  // centre) aim higher, pushing more, turning the torque about y up.
  jets.tilt_target = 0.2f;
  const JetForces tilted = ComputeJetForces(state, jets, tables);
  EXPECT_GT(tilted.torque.y, level.torque.y);
  EXPECT_EQ(tilted.torque.x, level.torque.x);
  // Roll > 0: jets 0 and 2 (at y < 0) aim higher, turning the torque about x down.
  jets.tilt_target = 0.0f;
  jets.roll_target = 0.3f;
  const JetForces rolled = ComputeJetForces(state, jets, tables);
  EXPECT_LT(rolled.torque.x, level.torque.x);
  EXPECT_GT(rolled.force.z, level.force.z) << "the raised pair pushes harder";
}

#include "tests/physics/golden_controller.inc"

Vector3 GoldenVector(const std::uint32_t (&bits)[3]) {
  return {std::bit_cast<float>(bits[0]), std::bit_cast<float>(bits[1]), std::bit_cast<float>(bits[2])};
}

void ExpectBits(const Vector3& v, const std::uint32_t (&bits)[3]) {
  EXPECT_EQ(std::bit_cast<std::uint32_t>(v.x), bits[0]) << v.x;
  EXPECT_EQ(std::bit_cast<std::uint32_t>(v.y), bits[1]) << v.y;
  EXPECT_EQ(std::bit_cast<std::uint32_t>(v.z), bits[2]) << v.z;
}

TEST(ControllerStep, JetForcesServosAndJumpMatchTheGoldenValuesBitForBit) {
  // Expected values: tests/physics/generate_golden.py, worked from the
  // controller's rules alone. A tilted, spinning Tank climbing at 31.5 over
  // uneven ground: every jet pushes differently, the levelling biases act on
  // all four pairs, and the climb hands its pitch to the hold.
  const MovementTuning tuning = BuildReferenceVehicleDefaults().tank;
  BodyState state;
  state.position = {100.5f, 200.25f, 12.0f};
  state.velocity = {12.0f, -3.0f, 31.5f};
  state.spin = {0.3f, -0.25f, 0.6f};
  state.euler = {0.05f, 6.2f, 0.7f};
  for (int k = 0; k < 9; ++k) state.orientation.m[k] = std::bit_cast<double>(kControllerOrientation[k]);
  state.mass = 21000.0f;
  state.inertia = {30000.0f, 90000.0f, 110000.0f};
  state.angular_drag = 2.0f;

  JetState jets;
  const double heights[4] = {2.9, 3.6, 4.4, 12.5};
  const float ground_rise[4] = {0.5f, 0.0f, -1.0f, 2.0f};
  for (int i = 0; i < 4; ++i) {
    jets.positions[i] = TankSupportJets()[i].position;
    jets.directions[i] = {0.0f, 0.0f, -1.0f};
    jets.force_directions[i] = jets.directions[i];
    jets.world_positions[i] = GoldenVector(kControllerWorldPositions[i]);
    jets.heights[i] = heights[i];
    jets.ground_found[i] = true;
    jets.ground_velocities[i] = {0.0f, 0.0f, ground_rise[i]};
  }
  jets.pair_slopes = {0.05f, -0.03f, 0.02f, 0.04f};
  jets.slope_weights = {1.0, 0.9, 1.0, 0.75};
  jets.speed = 0.4f;
  jets.height_reference = 3.25 + 9.813613;
  jets.altitude = 3.25;
  jets.jet_level = 1.0;
  jets.tilt_target = 0.2f;
  jets.roll_target = -0.3f;

  const JetForces forces = ComputeJetForces(state, jets, tuning.jet_tables);
  ExpectBits(forces.force, kControllerForce);
  ExpectBits(forces.torque, kControllerTorque);

  PitchHold hold;
  hold.armed = true;
  hold.base = 0.1f;
  ExpectBits(TankPitchServo(state, jets, tuning, forces.torque, false, hold), kControllerPitchServo);
  EXPECT_TRUE(hold.active);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(hold.offset), kControllerHoldOffset);

  Vector3 angular_acceleration{1.5f, -2.0f, 0.7f};
  ApplyYawRateServo(state, 0.6f, tuning, angular_acceleration);
  ExpectBits(angular_acceleration, kControllerYawServo);

  bool latched = false;
  float fuel = 20000.0f;
  std::vector<PhysicsEvent> events;
  ASSERT_TRUE(TryJump(state, jets, tuning, true, 7, latched, fuel, 3, 11, 40, events));
  ExpectBits(state.velocity, kControllerJumpVelocity);
  ExpectBits(state.spin, kControllerJumpSpin);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(fuel), kControllerJumpFuel);
  EXPECT_TRUE(latched);
}

TEST(DriveAcceleration, CapAndSlopeAssist) {
  struct Case {
    const char* name;
    float move;
    float strafe;
    float limit;       // acceleration_limit
    Vector3 normal;    // ground normal
    Vector3 expected;  // worked by hand
  };
  const Vector3 up{0.0f, 0.0f, 1.0f};
  const Case cases[] = {
      {"below the cap", 0.5f, 0.0f, 1.0f, up, {42.5f, 0.0f, 0.0f}},
      {"half limit caps full drive", 1.0f, 0.0f, 0.5f, up, {42.5f, 0.0f, 0.0f}},
      // (85, 69.7) has length 109.92; scaled to 85 it keeps its direction.
      {"drive and strafe capped to move_adjust", 1.0f, 1.0f, 1.0f, up, {65.7278f, 53.8968f, 0.0f}},
      // n = (-0.5, 0, 1) / |.|: w = 0.447214 / 0.760406 = 0.588125, k = w / 0.447214,
      // q = |w k n.x 85| = 29.4007, d.x = 85 + n.x k q = 67.7087.
      {"uphill ahead", 1.0f, 0.0f, 1.0f, {-0.4472136f, 0.0f, 0.8944272f}, {67.7087f, 0.0f, 0.0f}},
      // |n.xy| 0.8 is past full assist: w = 1, k = 1.25, q = 85, d.x = 85 - 85.
      {"steep uphill cancels the drive", 1.0f, 0.0f, 1.0f, {-0.8f, 0.0f, 0.6f}, {0.0f, 0.0f, 0.0f}},
      // Downhill the same share adds: d.x = 85 + 85.
      {"steep downhill doubles it", 1.0f, 0.0f, 1.0f, {0.8f, 0.0f, 0.6f}, {170.0f, 0.0f, 0.0f}},
      {"slope across the drive", 1.0f, 0.0f, 1.0f, {0.0f, -0.6f, 0.8f}, {85.0f, 0.0f, 0.0f}},
      {"nearly level: no assist", 1.0f, 0.0f, 1.0f, {-0.09f, 0.0f, 0.995942f}, {85.0f, 0.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MovementTuning tuning = BuildReferenceVehicleDefaults().tank;  // move 85, strafe 69.7
    tuning.acceleration_limit = c.limit;
    ControlState controls;
    controls.move = c.move;
    controls.strafe = c.strafe;
    const Vector3 d = DriveAcceleration(controls, 1.0, {}, c.normal, tuning);
    EXPECT_NEAR(d.x, c.expected.x, 2e-3);
    EXPECT_NEAR(d.y, c.expected.y, 2e-3);
    EXPECT_EQ(d.z, 0.0f);
  }
}

TEST(ProbeGround, FindsTheHigherOfTerrainAndBodiesUnderEachJet) {
  const Heightfield terrain = FlatTerrain(2.0f);
  CollisionShape box = testing::BoxShape(2.0f, 2.0f, 1.0f);
  // A box whose top (z = 4) lies under jet 0 only, moving sideways.
  SolidEntry block;
  block.id = 0x80000005u;
  block.state.position = {103.3345f, 97.4f, 3.0f};
  block.state.velocity = {1.0f, 0.0f, 0.0f};
  block.shape = &box;
  // The probing body's own box would be the highest ground under every jet.
  CollisionShape wide = testing::BoxShape(10.0f, 10.0f, 1.0f);
  SolidEntry self;
  self.id = 3;
  self.state.position = {100.0f, 100.0f, 5.0f};
  self.shape = &wide;

  BodyState state;
  state.position = {100.0f, 100.0f, 10.0f};
  state.velocity = {3.0f, 4.0f, 0.0f};
  JetState jets;
  for (int i = 0; i < 4; ++i) {
    jets.positions[i] = TankSupportJets()[i].position;
    jets.directions[i] = TankSupportJets()[i].direction;
  }
  std::vector<PhysicsEvent> events;
  ProbeGround(jets, state, terrain, {block, self}, 3, 11, 40, events);

  const double jet_z = 10.0f - 1.3065032958984375f;
  EXPECT_EQ(jets.ground_bodies[0], block.id);
  EXPECT_EQ(jets.heights[0], jet_z - 4.0);
  EXPECT_EQ(jets.ground_velocities[0].x, 1.0f);
  for (int i = 1; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(jets.ground_bodies[i], 0u);
    EXPECT_EQ(jets.heights[i], jet_z - 2.0);
    EXPECT_TRUE(jets.ground_found[i]);
  }
  EXPECT_EQ(jets.speed, 5.0f);
  EXPECT_EQ(jets.ground_normal.z, 1.0f);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].secondary, 5);  // bit 31 of the id cleared
  EXPECT_EQ(events[0].scalar1, -1.0);
  EXPECT_EQ(events[1].secondary, -1);
  EXPECT_GE(events[1].scalar1, 0.0);
  EXPECT_EQ(events[2].tick, 11u);
  EXPECT_EQ(events[2].step_ms, 40u);
  EXPECT_EQ(events[2].body, 3u);
  // Jet 0 stands 2 higher than jet 2 over a run of 7.939: a pitch slope.
  EXPECT_NE(jets.pair_slopes[0], 0.0f);
  EXPECT_EQ(jets.pair_slopes[1], 0.0f);
}

TEST(ProbeGround, NothingBelowGivesTheNoGroundHeight) {
  const Heightfield invalid;
  BodyState state;
  JetState jets;
  std::vector<PhysicsEvent> events;
  ProbeGround(jets, state, invalid, {}, 1, 1, 40, events);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(jets.heights[i], 5000.0);
    EXPECT_FALSE(jets.ground_found[i]);
  }
  EXPECT_EQ(jets.pair_slopes[0], 0.0f);
  EXPECT_EQ(jets.ground_normal.z, 1.0f);
}

// A stack of like bodies is probed once: over random lists drawn from a few
// shapes (two of them equal in content but separate) and poses, with and
// without meshes, every jet's answer is that of probing every body in order.
TEST(ProbeGround, LikeBodiesGiveWhatProbingEachGives) {
  const CollisionShape a = testing::BoxShape(2.0f, 1.5f, 1.0f);
  const CollisionShape b = testing::BoxShape(2.0f, 1.5f, 1.0f);
  const CollisionShape c = testing::BoxShape(1.0f, 3.0f, 0.5f);
  const SharedShape shared_a(a);
  const SharedShape shared_c(c);
  const CollisionShape* shapes[] = {&a, &b, &c, shared_a.get(), shared_c.get()};
  const Heightfield terrain = FlatTerrain(2.0f);
  const Heightfield no_terrain;
  std::mt19937_64 random(103);
  const auto draw = [&random](float low, float high) {
    return low + (high - low) * static_cast<float>(random() % 10001) / 10000.0f;
  };
  int stacked = 0;
  for (int world = 0; world < 400; ++world) {
    SCOPED_TRACE(world);
    // A few poses under or beside the jets, some turned, some tied in z.
    std::vector<BodyState> poses(1 + random() % 4);
    for (BodyState& pose : poses) {
      pose.position = {100.0f + draw(-3.0f, 3.0f), 100.0f + draw(-3.0f, 3.0f), random() % 2 ? 3.0f : draw(1.0f, 6.0f)};
      if (random() % 2)
        pose.orientation = Matrix3::FromEuler({draw(-0.3f, 0.3f), draw(-0.3f, 0.3f), draw(-3.0f, 3.0f)});
    }
    // Some stand where another does, higher or lower or turned the other way.
    for (std::size_t k = 1; k < poses.size(); ++k) {
      if (random() % 2 != 0) continue;
      const BodyState other = poses[k - 1];
      if (random() % 2 != 0) {
        poses[k].position = {other.position.x, other.position.y, poses[k].position.z};
      } else {
        poses[k].position = other.position;
      }
    }
    if (random() % 8 == 0) poses[0].position.z = std::numeric_limits<float>::quiet_NaN();
    const std::size_t count = random() % 40;
    std::vector<CollisionMesh> meshes(count);
    std::vector<SolidEntry> solids;
    for (std::size_t k = 0; k < count; ++k) {
      SolidEntry solid;
      solid.id = 10 + k;
      solid.state = poses[random() % poses.size()];
      // Like bodies differ in what the probe does not read first.
      solid.state.velocity = {draw(-5.0f, 5.0f), draw(-5.0f, 5.0f), 0.0f};
      solid.state.spin = {0.0f, 0.0f, draw(-1.0f, 1.0f)};
      const std::size_t which = random() % std::size(shapes);
      solid.shape = shapes[which];
      if (which >= 3 && random() % 4 != 0) {
        meshes[k] = (which == 3 ? shared_a : shared_c).Measured();
        solid.mesh = &meshes[k];
        solid.probe_reach = meshes[k].ProbeReach(solid.state);
      }
      solids.push_back(solid);
    }
    const std::uint64_t self = count == 0 || random() % 2 ? 3 : solids[random() % count].id;
    const Heightfield& land = random() % 4 == 0 ? no_terrain : terrain;
    BodyState state;
    state.position = {100.0f + draw(-1.0f, 1.0f), 100.0f + draw(-1.0f, 1.0f), draw(4.0f, 9.0f)};
    state.orientation = Matrix3::FromEuler({draw(-0.2f, 0.2f), draw(-0.2f, 0.2f), draw(-3.0f, 3.0f)});
    JetState jets;
    for (int i = 0; i < 4; ++i) {
      jets.positions[i] = TankSupportJets()[i].position;
      jets.directions[i] = TankSupportJets()[i].direction;
    }
    JetState alone = jets;
    std::vector<PhysicsEvent> events;
    ProbeGround(jets, state, land, solids, self, 1, 40, events);
    ProbeGround(alone, state, land, {}, self, 1, 40, events);
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      // Every body in order, as the probe did before it knew like bodies.
      Vector3 ground = alone.ground_points[i];
      Vector3 normal = alone.ground_normals[i];
      bool found = alone.ground_found[i];
      std::uint64_t body = 0;
      Vector3 velocity;
      int hits = 0;
      for (const SolidEntry& solid : solids) {
        if (solid.id == self) continue;
        Vector3 hit;
        Vector3 hit_normal;
        if (!HighestBodySurface(jets.world_positions[i], solid, hit, hit_normal)) continue;
        ++hits;
        if (found && !(hit.z > ground.z)) continue;
        ground = hit;
        normal = hit_normal;
        body = solid.id;
        found = true;
        velocity = solid.state.VelocityAtPoint(hit);
      }
      if (hits > 1) ++stacked;
      // Bit for bit: a body at a NaN height gives NaN.
      const auto bits = [](const Vector3& v) {
        return std::array<std::uint32_t, 3>{std::bit_cast<std::uint32_t>(v.x), std::bit_cast<std::uint32_t>(v.y),
                                            std::bit_cast<std::uint32_t>(v.z)};
      };
      EXPECT_EQ(bits(jets.ground_points[i]), bits(ground));
      EXPECT_EQ(bits(jets.ground_normals[i]), bits(normal));
      EXPECT_EQ(jets.ground_found[i], found);
      EXPECT_EQ(jets.ground_bodies[i], body);
      EXPECT_EQ(bits(jets.ground_velocities[i]), bits(velocity));
    }
  }
  // A fifth of the probes met more than one body.
  EXPECT_GT(stacked, 250);
}

TEST(PairSlope, IsTheAngleBetweenTheTwoGrounds) {
  JetState jets;
  jets.ground_points[0] = {0.0f, 0.0f, 0.0f};
  jets.ground_points[2] = {3.0f, 0.0f, 4.0f};
  jets.ground_found[0] = true;
  EXPECT_EQ(PairSlope(jets, 0, 2), 0.0f);  // one side without ground
  jets.ground_found[2] = true;
  EXPECT_FLOAT_EQ(PairSlope(jets, 0, 2), std::asin(-0.8f));
  jets.ground_points[2] = jets.ground_points[0];
  EXPECT_EQ(PairSlope(jets, 0, 2), 0.0f);
}

}  // namespace
}  // namespace quorvel::client::physics
