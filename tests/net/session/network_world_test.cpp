#include "net/session/network_world.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "net/session/pose_correction.h"
#include "tests/net/session/prediction_fixtures.h"
#include "tests/support/unique_temp_path.h"
#include "tools/sample_data/sample_data_set.h"

namespace quorvel::client {
namespace {

using physics::BodyState;
using physics::Vector3;

constexpr double kOneOverE = 0.36787944117144233;
constexpr std::int32_t kOwnId = 7;

// Every jet set is told apart by its flag value.
PhysicsSessionSettings Settings() {
  PhysicsSessionSettings settings = testing::ReferenceSettings();
  for (std::size_t set = 0; set < 4; ++set) {
    for (physics::SupportJet& jet : settings.support_jets[set]) jet.reserved = static_cast<float>(set);
  }
  return settings;
}

struct ShapeLoads {
  std::map<std::string, int> count;
};

NetworkWorld MakeWorld(ShapeLoads& loads, bool provider_mode = false) {
  return NetworkWorld(testing::FlatWorld(), "data", Settings(), provider_mode,
                      [&loads](const std::filesystem::path& folder, const std::string& name) {
                        ++loads.count[name];
                        return testing::BoxModel(folder, name);
                      });
}

Entity Vehicle(std::int32_t id, std::int32_t unit, std::int32_t team, Vector3 position) {
  return testing::VehicleEntity(id, unit, team, position);
}

VehicleStatistics FullStatistics() {
  VehicleStatistics statistics;
  statistics.present = true;
  statistics.health = 1.0f;
  statistics.energy = 1.0f;
  return statistics;
}

// A batch for the own vehicle at `sequence` carrying the given mask bits.
net::Update OwnBatch(const Entity& own, std::uint32_t sequence, std::uint32_t mask) {
  net::Update batch;
  batch.sequence = sequence;
  net::EntityUpdate update;
  update.entity_id = static_cast<std::uint32_t>(own.id);
  update.component_mask = mask;
  update.position = own.position;
  update.velocity = own.velocity;
  update.angles = own.angles;
  update.spin = own.spin;
  batch.updates.push_back(update);
  return batch;
}

TEST(NetworkWorldTest, OwnVehicleHoversOnTheJetSetOfItsClassAndTeam) {
  struct Case {
    const char* name;
    std::int32_t unit;
    std::int32_t team;
    std::uint8_t vehicle_class;
    float jet_set;
  };
  const Case cases[] = {
      {"Tank of team 1", 0, 1, 1, 0.0f},
      {"Tank of team 2", 0, 2, 1, 1.0f},
      {"Scout of team 1", 1, 1, 2, 2.0f},
      {"Scout of team 2", 1, 2, 2, 3.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShapeLoads loads;
    NetworkWorld world = MakeWorld(loads);
    VehicleStatistics statistics = FullStatistics();
    statistics.energy = 0.5f;
    world.CreatePredictedPlayer(Vehicle(kOwnId, c.unit, c.team, {100.0f, 100.0f, 5.0f}), statistics, 1000);
    const physics::PhysicsBody* body = world.LocalVehicle();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->vehicle_class, c.vehicle_class);
    EXPECT_EQ(body->motion_kind, 0);
    EXPECT_EQ(body->support_jets[0].reserved, c.jet_set);
    const physics::MovementTuning& tuning =
        c.unit == 1 ? world.Settings().vehicle_defaults.scout : world.Settings().vehicle_defaults.tank;
    EXPECT_EQ(body->fuel, static_cast<float>(tuning.maximum_fuel * 0.5));
    EXPECT_FLOAT_EQ(world.LocalFuelFraction(), 0.5f);
    EXPECT_EQ(world.LocalEntityId(), kOwnId);
    EXPECT_EQ(world.History().size(), 1u);
  }
}

TEST(NetworkWorldTest, ReplicatedBodiesFollowTheEntities) {
  ShapeLoads loads;
  NetworkWorld world = MakeWorld(loads);
  world.CreatePredictedPlayer(Vehicle(kOwnId, 0, 1, {100.0f, 100.0f, 5.0f}), FullStatistics(), 1000);

  std::map<std::int32_t, Entity> entities;
  entities[kOwnId] = Vehicle(kOwnId, 0, 1, {100.0f, 100.0f, 5.0f});
  entities[20] = Vehicle(20, 0, 1, {200.0f, 100.0f, 5.0f});
  entities[21] = Vehicle(21, 0, 1, {300.0f, 100.0f, 5.0f});
  entities[22] = Vehicle(22, 29, 1, {250.0f, 250.0f, 0.0f});  // Flak turret
  entities[23] = Vehicle(23, 5, 1, {10.0f, 10.0f, 0.0f});     // not solid
  entities[24] = Vehicle(24, 0, 1, {20.0f, 10.0f, 0.0f});
  entities[24].received_mask = 1;  // position not known yet
  entities[20].velocity = {4.0f, 0.0f, 0.0f};
  world.ReplaceEntities(entities);
  world.SyncReplicatedBodies();

  ASSERT_NE(world.bodies.find(20), world.bodies.end());
  ASSERT_NE(world.bodies.find(21), world.bodies.end());
  ASSERT_NE(world.bodies.find(22), world.bodies.end());
  EXPECT_EQ(world.bodies.find(23), world.bodies.end());
  EXPECT_EQ(world.bodies.find(24), world.bodies.end());
  const physics::PhysicsBody& other = *world.bodies.at(20);
  EXPECT_EQ(other.vehicle_class, 0);  // only the own vehicle is driven
  EXPECT_EQ(other.state.velocity.x, 4.0f);
  EXPECT_EQ(other.state.entity_type, 0);
  const physics::PhysicsBody& turret = *world.bodies.at(22);
  EXPECT_EQ(turret.motion_kind, 0);
  EXPECT_TRUE(turret.state.fixed_rotation);
  EXPECT_EQ(turret.state.entity_type, 29);
  // Tanks of one team share one loaded shape.
  const std::string tank_model = EntityShapeName(0, 1);
  EXPECT_EQ(loads.count[tank_model], 1);  // the own vehicle loaded it
  // ... and its measured figures: a crowd of one model copies and measures
  // nothing per body.
  const physics::PhysicsBody& other_tank = *world.bodies.at(21);
  EXPECT_EQ(other.shape.get(), other_tank.shape.get());
  EXPECT_EQ(other.shape.get(), world.LocalVehicle()->shape.get());
  ASSERT_NE(other.mesh.faces, nullptr);
  EXPECT_EQ(other.mesh.faces, other_tank.mesh.faces);

  // An entity whose motion is drawn starts each step at the drawn pose, its
  // orientation that of the drawn angles, not the last reported ones.
  entities[21].motion.initialised = true;
  entities[21].motion.body.position = {305.0f, 101.0f, 6.0f};
  entities[21].motion.body.euler = {0.1f, -0.2f, 1.3f};
  entities[21].motion.body.velocity = {1.0f, 2.0f, 0.0f};
  world.ReplaceEntities(entities);
  world.SyncReplicatedBodies();
  const physics::BodyState& drawn = world.bodies.at(21)->state;
  EXPECT_EQ(drawn.position.x, 305.0f);
  EXPECT_EQ(drawn.velocity.y, 2.0f);
  EXPECT_EQ(drawn.euler.z, 1.3f);
  const physics::Matrix3 expected = physics::Matrix3::FromEuler({0.1f, -0.2f, 1.3f});
  EXPECT_EQ(std::memcmp(&drawn.orientation, &expected, sizeof expected), 0);

  // A team change removes the body and makes it again, in the same pass.
  const float mass_before = world.bodies.at(20)->state.mass;
  entities[20].team = 2;
  entities[20].position = {210.0f, 100.0f, 5.0f};
  entities.erase(21);
  world.ReplaceEntities(entities);
  world.SyncReplicatedBodies();
  ASSERT_NE(world.bodies.find(20), world.bodies.end());
  EXPECT_EQ(world.bodies.at(20)->support_jets[0].reserved, 1.0f);
  EXPECT_EQ(world.bodies.at(20)->state.position.x, 210.0f);
  EXPECT_EQ(world.bodies.at(20)->state.mass, mass_before);
  EXPECT_EQ(world.bodies.find(21), world.bodies.end());
  EXPECT_EQ(loads.count[EntityShapeName(0, 2)], 1);
}

// Frame after frame the same entities come in new reports: each report's
// motion reaches every copy, and a change of unit, positioning or of who is
// there still remakes the copies.
TEST(NetworkWorldTest, EveryReportOfTheSameEntitiesReachesItsCopies) {
  ShapeLoads loads;
  NetworkWorld world = MakeWorld(loads);
  world.CreatePredictedPlayer(Vehicle(kOwnId, 0, 1, {100.0f, 100.0f, 5.0f}), FullStatistics(), 1000);
  std::map<std::int32_t, Entity> entities;
  entities[kOwnId] = Vehicle(kOwnId, 0, 1, {100.0f, 100.0f, 5.0f});
  entities[20] = Vehicle(20, 0, 2, {200.0f, 100.0f, 5.0f});
  entities[21] = Vehicle(21, 0, 2, {300.0f, 100.0f, 5.0f});
  const auto report = [&] {
    world.ReplaceEntities(entities);
    world.SyncReplicatedBodies();
    // A second step of the frame starts from the same report.
    world.bodies.at(21)->state.position.z = -50.0f;
    world.SyncReplicatedBodies();
  };
  report();
  for (int frame = 1; frame <= 3; ++frame) {
    entities[21].position.x = 300.0f + static_cast<float>(frame);
    entities[21].angles = {0.0f, 0.0f, 0.25f * static_cast<float>(frame)};
    report();
    const physics::BodyState& moved = world.bodies.at(21)->state;
    EXPECT_EQ(moved.position.x, 300.0f + static_cast<float>(frame));
    EXPECT_EQ(moved.position.z, 5.0f);
    const physics::Matrix3 expected = physics::Matrix3::FromEuler(entities[21].angles);
    EXPECT_EQ(std::memcmp(&moved.orientation, &expected, sizeof expected), 0) << frame;
    EXPECT_EQ(world.bodies.at(20)->state.position.x, 200.0f);
  }
  // A copy reported past the session's reach stands, report after report.
  entities[20].velocity = {1.0e30f, 0.0f, 0.0f};
  report();
  report();
  EXPECT_EQ(world.bodies.at(20)->state.velocity.x, 0.0f);
  EXPECT_EQ(world.TakeStandingCopies(), 2u);
  entities[20].velocity = {};

  entities[21].unit = 29;  // a Flak turret now
  report();
  EXPECT_EQ(world.bodies.at(21)->state.entity_type, 29);
  entities[22] = Vehicle(22, 0, 2, {400.0f, 100.0f, 5.0f});
  report();
  ASSERT_EQ(world.bodies.count(22), 1u);
  EXPECT_EQ(world.bodies.at(22)->state.position.x, 400.0f);
  entities.erase(20);
  report();
  EXPECT_EQ(world.bodies.count(20), 0u);
  // The same count of entities, one in another's place.
  entities.erase(22);
  entities[23] = Vehicle(23, 0, 2, {500.0f, 100.0f, 5.0f});
  report();
  EXPECT_EQ(world.bodies.count(22), 0u);
  ASSERT_EQ(world.bodies.count(23), 1u);
  EXPECT_EQ(world.bodies.at(23)->state.position.x, 500.0f);
}

// More new entities than a frame gives bodies: every step of the frame still
// starts each copy at its report, and the rest get bodies the next frame.
TEST(NetworkWorldTest, ACrowdPutOffStillStartsEveryStepAtItsReports) {
  ShapeLoads loads;
  NetworkWorld world = MakeWorld(loads);
  world.CreatePredictedPlayer(Vehicle(kOwnId, 0, 1, {100.0f, 100.0f, 5.0f}), FullStatistics(), 1000);
  std::map<std::int32_t, Entity> entities;
  entities[kOwnId] = Vehicle(kOwnId, 0, 1, {100.0f, 100.0f, 5.0f});
  const int crowd = static_cast<int>(kMaxNewBodiesPerFrame) + 40;
  for (int i = 0; i < crowd; ++i) {
    entities[100 + i] = Vehicle(100 + i, 0, 2, {200.0f + static_cast<float>(i), 300.0f, 5.0f});
  }
  world.ReplaceEntities(entities);
  world.StartFrameWork();
  world.SyncReplicatedBodies();
  EXPECT_EQ(world.bodies.size(), kMaxNewBodiesPerFrame + 1);
  for (int step = 0; step < 3; ++step) {
    world.bodies.at(100)->state.position.z = -50.0f;
    world.SyncReplicatedBodies();
    EXPECT_EQ(world.bodies.at(100)->state.position.z, 5.0f) << step;
  }
  EXPECT_EQ(world.TakeDeferredBodies(), 40u);
  world.StartFrameWork();
  world.SyncReplicatedBodies();
  EXPECT_EQ(world.bodies.size(), static_cast<std::size_t>(crowd) + 1);
}

TEST(NetworkWorldTest, ShapesComeFromTheDataFoldersShapeArchive) {
  const std::filesystem::path folder = quorvel::test_support::UniqueTempPath("quorvel_network_world");
  tools::WriteSampleShapes(folder);
  NetworkWorld world(testing::FlatWorld(), folder, testing::ReferenceSettings(), false);
  world.CreatePredictedPlayer(Vehicle(kOwnId, 0, 1, {100.0f, 100.0f, 5.0f}), FullStatistics(), 1000);
  const physics::PhysicsBody* body = world.LocalVehicle();
  ASSERT_NE(body, nullptr);
  EXPECT_FALSE(body->shape->vertices.empty());
  EXPECT_EQ(body->shape->name.rfind(EntityShapeName(0, 1) + ":crc32=", 0), 0u) << body->shape->name;
  // The sample data has no shape for a Caltrop: the entity goes without a
  // body, once refused and not tried again every step.
  std::map<std::int32_t, Entity> entities;
  entities[kOwnId] = Vehicle(kOwnId, 0, 1, {100.0f, 100.0f, 5.0f});
  entities[30] = Vehicle(30, 13, 0, {150.0f, 100.0f, 0.0f});
  world.ReplaceEntities(entities);
  EXPECT_NO_THROW(world.Advance(1000 + 40 * 3, false));
  EXPECT_EQ(world.Counters().steps, 3u);
  EXPECT_EQ(world.bodies.count(30), 0u);
  DataRefusals refused = world.TakeRefusals();
  EXPECT_EQ(refused.count, 1u);
  EXPECT_EQ(refused.texts, (std::vector<std::string>{"Archive entry missing: " + EntityShapeName(13, 0)}));
  // A change of unit tries again: a Tank's shape is there.
  entities[30].unit = 0;
  world.ReplaceEntities(entities);
  world.SyncReplicatedBodies();
  EXPECT_EQ(world.bodies.count(30), 1u);
  EXPECT_EQ(world.TakeRefusals().count, 0u);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

TEST(NetworkWorldTest, OwnVehicleTheWorldCannotDriveGoesWithoutPrediction) {
  ShapeLoads loads;
  NetworkWorld world = MakeWorld(loads);
  // A Cargo handed over as the own vehicle: no controller can drive it.
  world.CreatePredictedPlayer(Vehicle(kOwnId, 19, 1, {100.0f, 100.0f, 5.0f}), FullStatistics(), 1000);
  EXPECT_EQ(world.LocalVehicle(), nullptr);
  EXPECT_EQ(world.bodies.count(kOwnId), 0u);
  EXPECT_NO_THROW(world.Advance(2000, false));
  DataRefusals refused = world.TakeRefusals();
  EXPECT_EQ(refused.count, 1u);
  EXPECT_EQ(refused.texts, (std::vector<std::string>{"Own vehicle is not a Tank or Scout: unit 19"}));

  // A Tank whose model is missing goes without prediction too.
  NetworkWorld bare(testing::FlatWorld(), "data", Settings(), false,
                    [](const std::filesystem::path&, const std::string& name) -> physics::CollisionShape {
                      throw std::runtime_error("Archive entry missing: " + name);
                    });
  bare.CreatePredictedPlayer(Vehicle(kOwnId, 0, 1, {100.0f, 100.0f, 5.0f}), FullStatistics(), 1000);
  EXPECT_EQ(bare.LocalVehicle(), nullptr);
  EXPECT_EQ(bare.TakeRefusals().count, 1u);

  // An input the body refuses leaves the step to the controls in force.
  world.CreatePredictedPlayer(Vehicle(kOwnId, 0, 1, {100.0f, 100.0f, 5.0f}), FullStatistics(), 1000);
  ASSERT_NE(world.LocalVehicle(), nullptr);
  world.LocalVehicle()->last_input_sequence = 1000000;
  EXPECT_NO_THROW(world.Advance(1080, false));
  EXPECT_EQ(world.Counters().steps, 2u);
  refused = world.TakeRefusals();
  EXPECT_EQ(refused.count, 2u);
  EXPECT_EQ(refused.texts, (std::vector<std::string>{"Predicted input rejected"}));
}

// The codec takes a drag of -999999995904: each step multiplies the speed
// until it passes a float's range. The step that would is undone, and the
// vehicle is left at rest where it began, or the next one runs off alike.
TEST(NetworkWorldTest, AStepBeyondAFloatsRangeLeavesTheVehicleAtRestWhereItWas) {
  PhysicsSessionSettings settings = Settings();
  settings.vehicle_defaults.tank.linear_drag = -999999995904.0f;
  NetworkWorld world(
      testing::FlatWorld(), "data", settings, false,
      [](const std::filesystem::path& folder, const std::string& name) { return testing::BoxModel(folder, name); });
  Entity own = Vehicle(kOwnId, 0, 1, {100.0f, 100.0f, 5.0f});
  own.velocity = {3.0f, 0.0f, 0.0f};
  own.spin = {0.0f, 0.0f, 0.5f};
  world.CreatePredictedPlayer(own, FullStatistics(), 1000);
  ASSERT_NE(world.LocalVehicle(), nullptr);
  physics::ControlState driving;
  driving.move = 1.0f;
  driving.jet = 1.0f;
  world.QueueInputCommand(1, 1000, driving);
  const std::uint64_t step = world.Settings().step_ms;
  int held_steps = 0;
  for (std::uint64_t now = 1000 + step; now <= 1000 + 40 * step; now += step) {
    const BodyState before = world.LocalVehicle()->state;
    world.Advance(now, false);
    const BodyState& after = world.LocalVehicle()->state;
    ASSERT_TRUE(HasFiniteMotion(after));
    if (world.TakeHeldPoses() == 0) continue;
    ++held_steps;
    EXPECT_EQ(after.position.x, before.position.x);
    EXPECT_EQ(after.position.y, before.position.y);
    EXPECT_EQ(after.position.z, before.position.z);
    for (const Vector3& v : {after.velocity, after.spin, after.acceleration, after.angular_acceleration}) {
      EXPECT_EQ(v.x, 0.0f);
      EXPECT_EQ(v.y, 0.0f);
      EXPECT_EQ(v.z, 0.0f);
    }
    EXPECT_TRUE(HasFiniteMotion(world.PresentationPose(now)));
  }
  EXPECT_GT(held_steps, 0);
}

class CorrectionTest : public ::testing::Test {
 protected:
  CorrectionTest() : world(MakeWorld(loads)) {}

  void Spawn(Vector3 position) {
    own = Vehicle(kOwnId, 0, 1, position);
    world.CreatePredictedPlayer(own, FullStatistics(), kStart);
  }

  // The server reports the own vehicle at `position` for the current tick.
  void Correct(Vector3 position, std::uint32_t sequence = 500, std::uint32_t mask = 1u << 1) {
    own.position = position;
    net::Update batch = OwnBatch(own, sequence, mask);
    batch.server_tick = static_cast<std::uint32_t>(world.Tick());
    world.ApplyAuthoritativeState(own, batch, FullStatistics(), kStart, false);
  }

  static constexpr std::uint64_t kStart = 1000;
  ShapeLoads loads;
  NetworkWorld world;
  Entity own;
};

TEST_F(CorrectionTest, SmallCorrectionFadesToOneOverEAfterAHundredMs) {
  Spawn({100.0f, 100.0f, 5.0f});
  Correct({102.0f, 100.0f, 5.0f});
  EXPECT_EQ(world.LocalVehicle()->state.position.x, 102.0f);
  EXPECT_EQ(world.Counters().corrections, 1u);
  EXPECT_EQ(world.Counters().hard_syncs, 0u);
  EXPECT_FLOAT_EQ(static_cast<float>(world.Counters().last_position_error), 2.0f);
  // The old picture first, then e^-1 of the 2-unit difference 100 ms later.
  EXPECT_FLOAT_EQ(world.PresentationPose(kStart).position.x, 100.0f);
  EXPECT_NEAR(world.PresentationPose(kStart + 100).position.x, 102.0 - 2.0 * kOneOverE, 1e-4);
  EXPECT_NEAR(world.PresentationPose(kStart + 2000).position.x, 102.0, 1e-4);
}

TEST_F(CorrectionTest, SixtyUnitCorrectionJumpsWithoutFade) {
  Spawn({100.0f, 100.0f, 5.0f});
  Correct({160.0f, 100.0f, 5.0f});
  EXPECT_FLOAT_EQ(world.PresentationPose(kStart).position.x, 160.0f);
  EXPECT_EQ(world.Correction().offset.x, 0.0f);
  EXPECT_EQ(world.Counters().corrections, 1u);
  EXPECT_EQ(world.Counters().hard_syncs, 0u);  // no reset bit in the update
}

TEST_F(CorrectionTest, ResetBitCountsAHardSync) {
  Spawn({100.0f, 100.0f, 5.0f});
  Correct({101.0f, 100.0f, 5.0f}, 500, (1u << 1) | (1u << 9));
  EXPECT_EQ(world.Counters().hard_syncs, 1u);
  EXPECT_FLOAT_EQ(world.PresentationPose(kStart).position.x, 101.0f);
}

TEST_F(CorrectionTest, DeadBandKeepsPredictionsWithinTheQuantisationStep) {
  struct Case {
    const char* name;
    float predicted;
    float result;
  };
  const Case cases[] = {
      {"9.96 is kept", 9.96f, 9.96f},
      {"10.02 is replaced", 10.02f, 10.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShapeLoads case_loads;
    NetworkWorld case_world = MakeWorld(case_loads);
    Entity entity = Vehicle(kOwnId, 0, 1, {c.predicted, 100.0f, 5.0f});
    case_world.CreatePredictedPlayer(entity, FullStatistics(), kStart);
    entity.position = {10.0f, 100.0f, 5.0f};
    entity.position_step = {0.05f, 0.05f, 0.05f};
    case_world.ApplyAuthoritativeState(entity, OwnBatch(entity, 500, 1u << 1), FullStatistics(), kStart, false);
    EXPECT_EQ(case_world.LocalVehicle()->state.position.x, c.result);
  }
}

TEST_F(CorrectionTest, RepeatedOrOlderBatchChangesNothing) {
  Spawn({100.0f, 100.0f, 5.0f});
  Correct({102.0f, 100.0f, 5.0f}, 500);
  Correct({140.0f, 100.0f, 5.0f}, 500);
  Correct({140.0f, 100.0f, 5.0f}, 499);
  EXPECT_EQ(world.LocalVehicle()->state.position.x, 102.0f);
  EXPECT_EQ(world.Counters().corrections, 1u);
}

TEST_F(CorrectionTest, BatchWithoutMotionIsNoCorrection) {
  Spawn({100.0f, 100.0f, 5.0f});
  Correct({120.0f, 100.0f, 5.0f}, 500, 1u << 5);  // health only
  EXPECT_EQ(world.LocalVehicle()->state.position.x, 100.0f);
  EXPECT_EQ(world.Counters().corrections, 0u);
}

TEST_F(CorrectionTest, AcknowledgedInputsLeaveAndTheRestMoveOn) {
  Spawn({100.0f, 100.0f, 5.0f});
  for (std::int32_t sequence = 7; sequence <= 9; ++sequence) {
    physics::ControlState controls;
    controls.move = 0.1f * static_cast<float>(sequence);
    world.QueueInputCommand(sequence, kStart, controls);
  }
  world.QueueInputCommand(8, kStart, {});  // not newer: ignored
  ASSERT_EQ(world.Inputs().size(), 3u);
  EXPECT_EQ(world.NewestInputSequence(), 9);

  own.position = {100.0f, 100.0f, 5.0f};
  net::Update batch = OwnBatch(own, 500, 1u << 1);
  batch.last_input_sequence = 8;
  world.ApplyAuthoritativeState(own, batch, FullStatistics(), kStart, false);
  ASSERT_EQ(world.Inputs().size(), 1u);
  EXPECT_EQ(world.Inputs().front().sequence, 9u);
  EXPECT_GE(world.Inputs().front().tick, world.Tick() + 1);
  EXPECT_FLOAT_EQ(world.CurrentControls().move, 0.8f);
  EXPECT_EQ(world.AcknowledgedInputSequence(), 8u);
}

TEST_F(CorrectionTest, ProviderMutationRefusalsAndCounters) {
  ShapeLoads provider_loads;
  NetworkWorld provider = MakeWorld(provider_loads, true);
  LocalSessionPolicy policy;
  policy.has_position = true;
  try {
    provider.ApplyMutation(policy);
    ADD_FAILURE() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "No local vehicle");
  }

  provider.CreatePredictedPlayer(Vehicle(kOwnId, 0, 1, {100.0f, 100.0f, 50.0f}), FullStatistics(), kStart);
  policy.position = {103.0f, 104.0f, 50.0f};
  policy.has_energy = true;
  policy.energy = 0.25f;
  provider.ApplyMutation(policy);
  EXPECT_EQ(provider.LocalVehicle()->state.position.x, 103.0f);
  EXPECT_FLOAT_EQ(provider.LocalFuelFraction(), 0.25f);
  EXPECT_EQ(provider.Counters().mutation_motion, 1u);
  EXPECT_DOUBLE_EQ(provider.Counters().max_mutation_distance, 5.0);
  EXPECT_EQ(provider.History().size(), 1u);

  LocalSessionPolicy forced;
  forced.position = {110.0f, 100.0f, 50.0f};
  forced.has_position = true;
  forced.forced_pose = true;
  provider.ApplyMutation(forced);
  EXPECT_EQ(provider.LocalVehicle()->state.position.x, 110.0f);
  EXPECT_EQ(provider.Counters().mutation_forced_pose, 1u);

  LocalSessionPolicy sleep;
  sleep.has_sleeping = true;
  sleep.sleeping = true;
  provider.ApplyMutation(sleep);
  EXPECT_TRUE(provider.LocalVehicle()->state.sleeping);
  EXPECT_EQ(provider.Counters().mutation_sleep, 1u);

  LocalSessionPolicy dead;
  dead.has_health = true;
  dead.health = 0.0f;
  provider.ApplyMutation(dead);
  EXPECT_TRUE(provider.Wrecked());
  EXPECT_EQ(provider.LocalVehicle()->vehicle_class, 0);
}

TEST_F(CorrectionTest, DockedVehicleIsNotSteppedAndDrawnAsItsBody) {
  Spawn({100.0f, 100.0f, 5.0f});
  world.Advance(kStart + 400, true);
  EXPECT_EQ(world.Tick(), 0u);
  EXPECT_EQ(world.Counters().steps, 0u);
  const BodyState drawn = world.PresentationPose(kStart + 400);
  EXPECT_FLOAT_EQ(drawn.position.x, 100.0f);
  EXPECT_FLOAT_EQ(drawn.position.z, 5.0f);
}

// Twin predictions of one driving Tank: `cut` meets budgets the test sets,
// `whole` never does. The world's own frame budget is swapped for the
// test's through the physics world's pointer.
class BudgetCutTest : public ::testing::Test {
 protected:
  BudgetCutTest() : cut(MakeWorld(loads)), whole(MakeWorld(loads)) {
    for (NetworkWorld* world : {&cut, &whole}) {
      Entity own = Vehicle(kOwnId, 0, 1, {100.0f, 100.0f, 3.0f});
      own.velocity = {12.0f, 2.0f, 0.0f};
      world->CreatePredictedPlayer(own, FullStatistics(), kStart);
      physics::ControlState driving;
      driving.move = 1.0f;
      driving.jet = 0.5f;
      world->QueueInputCommand(1, kStart, driving);
    }
    frame_budget = cut.work_budget;
    step = cut.Settings().step_ms;
  }

  void AdvanceBoth(std::uint64_t now) {
    cut.Advance(now, false);
    whole.Advance(now, false);
  }

  // The own state and tick of the two, bit for bit.
  void ExpectAlike() {
    EXPECT_EQ(cut.Tick(), whole.Tick());
    const BodyState& a = cut.LocalVehicle()->state;
    const BodyState& b = whole.LocalVehicle()->state;
    for (const auto& [x, y] : {std::pair{a.position, b.position}, std::pair{a.velocity, b.velocity},
                               std::pair{a.euler, b.euler}, std::pair{a.spin, b.spin}}) {
      EXPECT_EQ(std::bit_cast<std::uint32_t>(x.x), std::bit_cast<std::uint32_t>(y.x));
      EXPECT_EQ(std::bit_cast<std::uint32_t>(x.y), std::bit_cast<std::uint32_t>(y.y));
      EXPECT_EQ(std::bit_cast<std::uint32_t>(x.z), std::bit_cast<std::uint32_t>(y.z));
    }
    EXPECT_EQ(cut.History().size(), whole.History().size());
  }

  // Both worlds 11 steps on, then the server's state 8 ticks back, 1 unit
  // off the prediction, with the cut world's replay given three steps' work
  // and a half.
  void CorrectWithACutReplay() {
    AdvanceBoth(kStart + 10 * step);
    physics::WorkBudget measure{~std::uint64_t{0}};
    whole.work_budget = &measure;
    AdvanceBoth(kStart + 11 * step);
    whole.work_budget = frame_budget;
    ExpectAlike();
    const std::uint64_t one_step = measure.spent;
    ASSERT_GT(one_step, 0u);
    for (NetworkWorld* world : {&cut, &whole}) {
      const std::uint64_t behind = world->Tick() - 8;
      Entity own = Vehicle(kOwnId, 0, 1, {});
      const BodyState& at = world->History().at(behind);
      own.position = physics::Plus(at.position, Vector3{1.0f, 0.0f, 0.0f});
      own.velocity = at.velocity;
      own.angles = at.euler;
      own.spin = at.spin;
      net::Update batch = OwnBatch(own, 600, 0x1Eu);
      batch.server_tick = static_cast<std::uint32_t>(behind);
      physics::WorkBudget replay_budget{one_step * 3 + one_step / 2};
      if (world == &cut) world->work_budget = &replay_budget;
      world->ApplyAuthoritativeState(own, batch, FullStatistics(), kStart + 11 * step, false);
      world->work_budget = frame_budget;
    }
  }

  static constexpr std::uint64_t kStart = 1000;
  ShapeLoads loads;
  NetworkWorld cut;
  NetworkWorld whole;
  physics::WorkBudget* frame_budget = nullptr;
  std::uint64_t step = 0;
};

// A frame whose budget runs no step: the cut step is undone whole, the
// vehicle keeps its tick, place and motion, and the frame's steps are
// dropped, not put off. The next frame steps it on from there on its own
// budget: the very step of a prediction never cut from that state.
TEST_F(BudgetCutTest, ACutDropsTheFramesStepsAndTheNextFrameStepsOnFromTheHeldState) {
  AdvanceBoth(kStart + 3 * step);
  ExpectAlike();
  const BodyState before = cut.LocalVehicle()->state;
  const std::uint64_t tick = cut.Tick();
  ASSERT_GT(physics::LengthSquared(before.velocity), 1.0f);
  ASSERT_EQ(cut.TakeCutFrames(), 0u);

  physics::WorkBudget tiny{1};
  cut.work_budget = &tiny;
  cut.Advance(kStart + 5 * step + 10, false);
  const BodyState& held = cut.LocalVehicle()->state;
  EXPECT_EQ(cut.Tick(), tick) << "the cut step is undone";
  EXPECT_EQ(held.velocity.x, before.velocity.x) << "the vehicle keeps its motion";
  EXPECT_EQ(held.velocity.y, before.velocity.y);
  EXPECT_EQ(held.position.x, before.position.x);
  EXPECT_EQ(cut.Counters().dropped_time_ms, 2 * step);
  EXPECT_EQ(cut.TakeCutFrames(), 1u);
  EXPECT_EQ(cut.Lag(kStart + 5 * step + 10), 10u) << "nothing is left owed";
  EXPECT_EQ(cut.TakeRefusals().count, 0u);

  cut.work_budget = frame_budget;
  cut.Advance(kStart + 6 * step, false);
  whole.Advance(kStart + 4 * step, false);
  ExpectAlike();
  EXPECT_EQ(cut.Counters().steps, tick + 1);
  EXPECT_EQ(cut.Counters().dropped_time_ms, 2 * step);
  EXPECT_EQ(cut.TakeCutFrames(), 0u);
  EXPECT_EQ(cut.TakeRefusals().count, 0u);
}

// What is dropped where: a long frame's time past the 500 ms backlog
// without a cut; under a budget that runs nothing, every step due.
TEST_F(BudgetCutTest, ALongFrameDropsItsBacklogUncutAndABudgetThatBindsDropsTheRest) {
  struct Frame {
    std::uint64_t now;
    bool tiny;
    std::uint64_t dropped_ms;  // in all, so far
    std::uint64_t tick;
    std::uint64_t cuts;
  };
  // 1300 ms: 800 past the backlog, 12 steps, 20 ms left on the clock; then
  // 320 ms under the tiny budget: its 8 steps dropped; then one step.
  const Frame frames[] = {{kStart + 1300, false, 800, 12, 0},
                          {kStart + 1600, true, 800 + 8 * step, 12, 1},
                          {kStart + 1640, false, 800 + 8 * step, 13, 0}};
  for (const Frame& f : frames) {
    physics::WorkBudget tiny{1};
    cut.work_budget = f.tiny ? &tiny : frame_budget;
    cut.Advance(f.now, false);
    EXPECT_EQ(cut.Counters().dropped_time_ms, f.dropped_ms) << f.now;
    EXPECT_EQ(cut.Tick(), f.tick) << f.now;
    EXPECT_EQ(cut.TakeCutFrames(), f.cuts) << f.now;
    EXPECT_LT(cut.Lag(f.now), step) << f.now;
  }
  cut.work_budget = frame_budget;
}

// A replay the budget cuts short drops its rest as the clock's steps are:
// the prediction goes on from the tick it reached, by the clock.
TEST_F(BudgetCutTest, AReplayCutShortDropsItsRest) {
  CorrectWithACutReplay();
  const std::uint64_t now = kStart + 11 * step;
  ASSERT_LT(cut.Tick(), whole.Tick()) << "the replay was cut";
  const std::uint64_t short_by = whole.Tick() - cut.Tick();
  EXPECT_EQ(cut.Counters().dropped_time_ms, short_by * step);
  EXPECT_EQ(whole.Counters().dropped_time_ms, 0u);
  EXPECT_EQ(cut.TakeCutFrames(), 1u);
  EXPECT_EQ(cut.Lag(now), whole.Lag(now));

  AdvanceBoth(now + step);
  EXPECT_EQ(whole.Tick() - cut.Tick(), short_by) << "both stepped on";
  EXPECT_EQ(cut.Counters().steps, whole.Counters().steps);
  EXPECT_EQ(cut.Counters().dropped_time_ms, short_by * step);
  EXPECT_EQ(cut.TakeCutFrames(), 0u);
}

// The session's frame: the server's batch, then the prediction advanced.
// Every batch reports the state 4 ticks behind the server's clock, so every
// correction replays 4 ticks or 5; the cut world's budget holds those and
// the frame's step with a step to spare, not a long frame's 11 steps. The
// long frame's cut drops what it drops once: it leaves nothing for the
// frames after to spend their budgets on, and each of them steps the vehicle.
TEST_F(BudgetCutTest, ACorrectionEveryFrameAfterACutDropsNothingMore) {
  AdvanceBoth(kStart + 10 * step);
  physics::WorkBudget measure{~std::uint64_t{0}};
  whole.work_budget = &measure;
  AdvanceBoth(kStart + 11 * step);
  whole.work_budget = frame_budget;
  const std::uint64_t one_step = measure.spent;
  ASSERT_GT(one_step, 0u);

  physics::WorkBudget nine_steps{one_step * 9};
  std::uint32_t sequence = 700;
  std::uint64_t now = kStart + 11 * step;
  constexpr std::uint64_t kBack = 4;
  constexpr int kLongFrame = 5;
  std::uint64_t dropped_by_long_frame = 0;
  std::uint64_t cuts = 0;
  std::uint64_t after_long_frame = 0;  // the clock then
  std::uint64_t tick_after_long_frame = 0;
  for (int frame = 0; frame < 60; ++frame) {
    now += frame == kLongFrame ? 11 * step : 17;
    const std::uint64_t behind = (now - kStart) / step - kBack;
    // What the server reports is the uncut prediction's own state there, or
    // its newest before the long frame's steps are run.
    auto at = whole.History().upper_bound(behind);
    ASSERT_NE(at, whole.History().begin()) << "frame " << frame;
    --at;
    Entity own = Vehicle(kOwnId, 0, 1, {});
    own.position = at->second.position;
    own.velocity = at->second.velocity;
    own.angles = at->second.euler;
    own.spin = at->second.spin;
    net::Update batch = OwnBatch(own, ++sequence, 0x1Eu);
    batch.server_tick = static_cast<std::uint32_t>(behind);
    nine_steps.spent = 0;
    cut.work_budget = &nine_steps;
    for (NetworkWorld* world : {&cut, &whole}) {
      world->ApplyAuthoritativeState(own, batch, FullStatistics(), now, false);
      world->Advance(now, false);
    }
    cut.work_budget = frame_budget;
    cuts += cut.TakeCutFrames();
    if (frame == kLongFrame) {
      dropped_by_long_frame = cut.Counters().dropped_time_ms;
      after_long_frame = now;
      tick_after_long_frame = cut.Tick();
    }
    EXPECT_LT(cut.Lag(now), step) << "frame " << frame;
  }
  EXPECT_EQ(cuts, 1u) << "the long frame alone";
  EXPECT_GE(cut.Tick() - tick_after_long_frame + 1, (now - after_long_frame) / step) << "a step every step's time";
  EXPECT_GT(dropped_by_long_frame, 0u);
  EXPECT_EQ(cut.Counters().dropped_time_ms, dropped_by_long_frame);
  EXPECT_EQ(whole.Counters().dropped_time_ms, 0u);
}

}  // namespace
}  // namespace quorvel::client
