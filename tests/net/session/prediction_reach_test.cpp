// Copies the server reports moving faster than its physics session lets
// anything move, through the real session against the scripted server on
// the sample map: the prediction meets them standing where they are drawn,
// counts them and logs it once, and the own vehicle is predicted every tick
// as among copies at rest. Motion within the session's reach reaches the
// copies as reported, bit for bit, and long copies spinning as fast as it
// lets cost the own vehicle's steps about what they cost at rest.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "data/land_grid.h"
#include "net/session/motion_reach.h"
#include "net/session/network_world.h"
#include "physics/heightfield.h"
#include "tests/net/session/prediction_fixtures.h"
#include "tests/net/session/scripted_play.h"
#include "tests/support/sample_world.h"
#include "tools/fake_game_server/stress_sessions.h"

namespace quorvel::client::testing {
namespace {

namespace protocol = server::protocol;

constexpr char kStandingLine[] =
    "The server reported an entity moving faster than this physics session lets anything move; the prediction "
    "meets it standing where it is reported";
constexpr int kCopies = 16;
constexpr std::uint32_t kFirstCopy = 6000;

struct ReachCase {
  const char* name;
  tools::fake_server::StressSession physics;
  float speed;  // units a second, across the own vehicle's path
  float spin;   // radians a second about each axis
  bool standing;
};

void PrintTo(const ReachCase& c, std::ostream* out) { *out << c.name; }

// A vector's bits, to compare bit for bit.
std::array<std::uint32_t, 3> Bits(const physics::Vector3& v) {
  return {std::bit_cast<std::uint32_t>(v.x), std::bit_cast<std::uint32_t>(v.y), std::bit_cast<std::uint32_t>(v.z)};
}

class PredictionReachTest : public ::testing::TestWithParam<ReachCase> {
 protected:
  PredictionReachTest() {
    session.log_sink = [this](const std::string& line) { logged.push_back(line); };
  }

  void Spawn() {
    protocol::TankMessage tank;
    tank.sequence = sequence += 20;
    tank.entity_id = kOwn;
    tank.team = 1;
    tank.position = {1024.0f, 1024.0f, 120.0f};
    session.HandlePacket(MakePacket(24, tank), play.now);
    ASSERT_EQ(session.own_vehicle_id, static_cast<std::int32_t>(kOwn));
  }

  // A row of Tanks ahead of the own vehicle, each reported half a step
  // before it crosses the vehicle's path, every frame again.
  void ReportCopies() {
    const physics::BodyState& own = session.network_world->LocalVehicle()->state;
    const float half_step = 0.5f * static_cast<float>(session.network_world->Settings().step_ms) / 1000.0f;
    std::vector<net::EntityUpdate> updates;
    for (int i = 0; i < kCopies; ++i) {
      net::EntityUpdate u;
      u.entity_id = kFirstCopy + static_cast<std::uint32_t>(i);
      u.component_mask = 0x1Fu;
      u.unit = 0;
      u.team = 2;
      u.definition_team = 2;
      u.position = protocol::Vector3{own.position.x + 6.0f + 6.0f * static_cast<float>(i),
                                     own.position.y - GetParam().speed * half_step, own.position.z};
      u.velocity = protocol::Vector3{0.0f, GetParam().speed, 0.0f};
      u.angles = protocol::Vector3{0.0f, 0.0f, 0.1f * static_cast<float>(i)};
      u.spin = protocol::Vector3{GetParam().spin, -GetParam().spin, GetParam().spin};
      updates.push_back(u);
    }
    session.HandlePacket(MakePacket(14, Batch(sequence += 20, std::move(updates))), play.now);
  }

  ScriptedPlay play{PlayOptions()};
  GameSession& session = play.session;
  std::vector<std::string> logged;
  std::uint32_t sequence = 5000;  // after the scripted server's own
  static constexpr std::uint32_t kOwn = 4000;
};

TEST_P(PredictionReachTest, CopiesBeyondTheSessionsReachStandAndTheOwnVehicleStepsEveryTick) {
  const ReachCase& c = GetParam();
  ASSERT_TRUE(play.LogIn()) << session.Connection().FailureText();
  // The reference tunings: the scripted server's own let nothing go faster
  // than a few units a second.
  session.HandlePacket(MakePacket(86, tools::fake_server::StressSessionSettings(c.physics)), play.now);
  ASSERT_NE(session.network_world, nullptr);
  Spawn();
  NetworkWorld& world = *session.network_world;
  const std::uint32_t step_ms = world.Settings().step_ms;
  constexpr int kFrames = 30;
  const std::uint64_t steps_before = world.Counters().steps;
  const std::uint64_t dropped_before = world.Counters().dropped_time_ms;
  int checked = 0;
  for (int frame = 0; frame < kFrames; ++frame) {
    play.now += step_ms;
    play.server.Poll(play.now);
    session.Tick(play.now);
    ReportCopies();
    ActionArray actions{};
    actions[2] = 1.0f;  // forward
    actions[5] = 1.0f;  // jet
    session.ProcessInput(actions, play.now);
    session.Update(play.now);
    session.TakePendingPackets();
    // What the next step starts each copy from: the drawn pose, and the
    // drawn motion when it is within reach.
    world.SyncReplicatedBodies();
    for (int i = 0; i < kCopies; ++i) {
      const std::int32_t id = static_cast<std::int32_t>(kFirstCopy) + i;
      const physics::PhysicsBody* body = world.FindBody(BodyId(id));
      const auto entity = session.entities.Entities().find(id);
      if (body == nullptr || entity == session.entities.Entities().end() || !entity->second.motion.initialised)
        continue;
      const EntityMotion& drawn = entity->second.motion;
      EXPECT_EQ(Bits(body->state.position), Bits(drawn.Pose().position));
      EXPECT_EQ(Bits(body->state.euler), Bits(drawn.Pose().angles));
      if (c.standing) {
        EXPECT_EQ(Bits(body->state.velocity), Bits({}));
        EXPECT_EQ(Bits(body->state.spin), Bits({}));
      } else {
        EXPECT_EQ(Bits(body->state.velocity), Bits(drawn.Velocity()));
        EXPECT_EQ(Bits(body->state.spin), Bits(drawn.Spin()));
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, kCopies * kFrames / 2);

  const auto lines = std::count(logged.begin(), logged.end(), std::string(kStandingLine));
  if (c.standing) {
    // Every copy in every frame's report.
    EXPECT_GE(session.counters.standing_copies, std::uint64_t{kCopies} * (kFrames - 1));
    EXPECT_EQ(lines, 1) << "logged once";
  } else {
    EXPECT_EQ(session.counters.standing_copies, 0u);
    EXPECT_EQ(lines, 0);
  }
  // The own vehicle is predicted every tick, never a step behind the clock.
  EXPECT_EQ(world.Counters().steps - steps_before, static_cast<std::uint64_t>(kFrames));
  EXPECT_EQ(session.counters.simulation_cuts, 0u);
  EXPECT_EQ(world.Counters().dropped_time_ms, dropped_before);
  EXPECT_LT(session.counters.prediction_lag_ms, step_ms);
}

constexpr auto kReference = tools::fake_server::StressSession::kReference;
constexpr auto kLongStep = tools::fake_server::StressSession::kLongStep;

// The fastest of valid play (BM_ValidPlayReach: 232 units a second, 134
// radians a second) and the extremes a server can send.
INSTANTIATE_TEST_SUITE_P(Reports, PredictionReachTest,
                         ::testing::Values(ReachCase{"ValidFastest", kReference, 240.0f, 140.0f, false},
                                           ReachCase{"ValidFastestLongStep", kLongStep, 240.0f, 140.0f, false},
                                           ReachCase{"Crossing1e5", kReference, 1e5f, 0.0f, true},
                                           ReachCase{"Crossing1e6", kReference, 1e6f, 0.0f, true},
                                           ReachCase{"Crossing1e30", kReference, 1e30f, 0.0f, true},
                                           ReachCase{"Spinning1e6", kReference, 0.0f, 1e6f, true}),
                         [](const ::testing::TestParamInfo<ReachCase>& info) { return std::string(info.param.name); });

// Every frame's work of the prediction among 16 long copies (24 x 1 x 1) on
// a ring of 14 units round the own vehicle, each spinning at `spin` radians
// a second about all three axes: their far ends sweep past it every turn.
// Also the frames cut and the time dropped.
struct SpinFrames {
  std::uint64_t most_work = 0;
  std::uint64_t cut_frames = 0;
  std::uint64_t dropped_ms = 0;
};

SpinFrames RingSpinning(float spin) {
  const auto long_bar = [](const std::filesystem::path&, const std::string& model) {
    return model.rfind("scout", 0) == 0 ? physics::testing::BoxShape(12.0f, 0.5f, 0.5f)
                                        : physics::testing::BoxShape(3.0f, 2.0f, 1.0f);
  };
  NetworkWorld world(FlatWorld(33, 2048.0f), "data", ReferenceSettings(), false, long_bar);
  constexpr std::int32_t kOwnId = 1;
  constexpr std::uint64_t kStart = 1000;
  const physics::Vector3 centre{1024.0f, 1024.0f, 4.0f};
  std::map<std::int32_t, Entity> entities;
  entities[kOwnId] = VehicleEntity(kOwnId, 0, 1, centre);
  for (int i = 1; i <= kCopies; ++i) {
    const float angle = 0.3927f * static_cast<float>(i);
    Entity bar = VehicleEntity(100 + i, 1, 1 + i % 2,
                               {centre.x + 14.0f * std::cos(angle), centre.y + 14.0f * std::sin(angle), centre.z});
    bar.angles = {0.0f, 0.0f, angle};
    bar.spin = {spin * (0.5f + 0.01f * static_cast<float>(i)), -spin * 0.7f, spin};
    entities[bar.id] = bar;
  }
  world.ReplaceEntities(entities);
  VehicleStatistics statistics;
  statistics.present = true;
  statistics.energy = 1.0f;
  world.CreatePredictedPlayer(entities[kOwnId], statistics, kStart);
  physics::ControlState controls;
  controls.move = 1.0f;
  controls.jet = 1.0f;
  world.TakeCutFrames();
  SpinFrames frames;
  std::uint64_t now = kStart;
  for (int frame = 0; frame < 30; ++frame) {
    now += 17;
    world.ReplaceEntities(entities);
    controls.turn = frame % 2 ? 0.3f : -0.3f;
    world.QueueInputCommand(frame + 1, now - 17, controls);
    world.Advance(now, false);
    frames.most_work = std::max(frames.most_work, world.FrameWork());
  }
  frames.cut_frames = world.TakeCutFrames();
  frames.dropped_ms = world.Counters().dropped_time_ms;
  return frames;
}

// Spins within the session's reach (valid play turns at up to 134 radians
// a second): the step's pair searches pass over the poses the copies cannot
// touch the vehicle from, so a turn swept in the step costs few trials, and
// the frames cost the impacts the vehicle meets (at 100 radians a second
// about one a step) beside what they cost at rest. Searching every pose
// spends the whole budget.
TEST(PredictionSpinTest, LongCopiesSpinningWithinTheSessionsReachCostAboutWhatTheyCostAtRest) {
  const SpinFrames at_rest = RingSpinning(0.0f);
  EXPECT_EQ(at_rest.cut_frames, 0u);
  for (const float spin : {10.0f, 100.0f}) {
    const SpinFrames spinning = RingSpinning(spin);
    EXPECT_LE(spinning.most_work, 3 * at_rest.most_work) << spin << " rad/s";
    EXPECT_EQ(spinning.cut_frames, 0u) << spin << " rad/s";
    EXPECT_EQ(spinning.dropped_ms, 0u) << spin << " rad/s";
  }
}

// Tanks the server reports stacked 0.02 to 0.03 apart on the own Tank's
// vertical axis, each in a state of its own, on the sample land with the
// sample shapes, every frame's correction 0.5 units off the prediction and
// 12 ticks back: no server world keeps them so. The own Tank is stopped
// inside the stack, and no frame costs more than the crowds of valid play
// (at most 2.9 M units, BM_CrowdFrames). Moved out of it, the Tank meets the
// stack from just outside copy by copy, with a search of every other after
// each, and frames are cut.
TEST(PredictionStackTest, AStackOnTheOwnVehiclesAxisCostsNoMoreThanValidPlay) {
  for (const int copies : {32, 64}) {
    SCOPED_TRACE(copies);
    data::WorldAssets assets;
    assets.land = data::ParseLand(tools::SampleLandText());
    const physics::Heightfield land = physics::BuildLandHeightfield(assets.land, "sample");
    NetworkWorld world(assets, quorvel::testing::SampleDataFolder(), ReferenceSettings(), false);
    constexpr std::int32_t kOwnId = 1;
    constexpr std::uint64_t kStart = 1000;
    const float x = 1024.0f, y = 1024.0f, z = 3.0f + land.Sample(x, y).height;
    std::map<std::int32_t, Entity> entities;
    Entity own = VehicleEntity(kOwnId, 0, 1, {x, y, z});
    entities[kOwnId] = own;
    for (int i = 1; i <= copies; ++i) {
      const float fi = static_cast<float>(i);
      Entity other = VehicleEntity(100 + i, 0, 1 + i % 2, {x, y, z + 0.02f * fi + 0.01f * static_cast<float>(i / 2)});
      other.velocity = {0.1f * static_cast<float>(i % 5), -0.05f * static_cast<float>(i % 3), 0.0f};
      other.spin = {0.0f, 0.0f, 0.01f * fi};
      entities[other.id] = other;
    }
    world.ReplaceEntities(entities);
    VehicleStatistics statistics;
    statistics.present = true;
    statistics.energy = 1.0f;
    world.CreatePredictedPlayer(own, statistics, kStart);
    physics::ControlState controls;
    controls.move = 1.0f;
    controls.jet = 1.0f;
    net::Update batch = OwnVehicleBatch(kOwnId);
    std::uint32_t batch_sequence = 5000;
    std::uint64_t now = kStart, most_work = 0;
    world.TakeCutFrames();
    for (int frame = 0; frame < 45; ++frame) {
      now += 17;
      world.ReplaceEntities(entities);
      const std::uint64_t behind = (now - kStart) / 40 > 12 ? (now - kStart) / 40 - 12 : 0;
      auto reported = world.History().upper_bound(behind);
      if (reported != world.History().begin()) {
        --reported;
        CorrectOwnVehicle(world, own, reported->second, (batch_sequence % 2) ? 0.5f : -0.5f, behind, batch,
                          batch_sequence, statistics, now);
      }
      controls.turn = frame % 2 ? 0.3f : -0.3f;
      world.QueueInputCommand(frame + 1, now - 17, controls);
      world.Advance(now, false);
      most_work = std::max(most_work, world.FrameWork());
    }
    EXPECT_EQ(world.TakeCutFrames(), 0u);
    EXPECT_LT(most_work, 2900000u);
  }
}

// The bound follows the session in force: a session whose drag lets a body
// speed up without end sets none; the reference and its longest step set
// one well above what their play reaches.
TEST(MotionReachTest, TheBoundFollowsTheSession) {
  using tools::fake_server::StressSession;
  using tools::fake_server::StressSessionSettings;
  for (const StressSession session : {StressSession::kReference, StressSession::kLongStep}) {
    const MotionReach reach = SessionMotionReach(StressSessionSettings(session));
    EXPECT_GT(reach.PointSpeedLimit(0.0), 10.0 * 232.0);
    EXPECT_LT(reach.PointSpeedLimit(0.0), 1e5);
    EXPECT_GT(reach.spin, 0.0);
  }
  for (const StressSession session :
       {StressSession::kLargest, StressSession::kNegativeTiny, StressSession::kNegativeLarge}) {
    const MotionReach reach = SessionMotionReach(StressSessionSettings(session));
    EXPECT_GE(reach.PointSpeedLimit(1.0), 1e30) << tools::fake_server::StressSessionName(session);
  }
}

}  // namespace
}  // namespace quorvel::client::testing
