// Session behaviours each guarded by one small check: the owner-update
// hook's view of a batch, the reconciliation sample, docking, deaths, HUD
// numbering, the hooks of a live session and the input gate of a dead
// vehicle.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "net/session/game_session.h"
#include "net/session/network_world.h"
#include "physics/movement_tuning.h"
#include "tests/net/session/session_test_support.h"

namespace quorvel::client {
namespace {

namespace protocol = server::protocol;
using testing::MakePacket;
using testing::ScriptedSession;

constexpr std::uint32_t kOwn = 40;
constexpr std::uint32_t kPositionBit = 1u << 1;
constexpr std::uint32_t kAnglesBit = 1u << 3;
constexpr std::uint32_t kResetBit = 1u << 9;

// A session with the map, the physics session and the own Tank 40 at
// (100, 100, 200), spawned by batch sequence 10 at time 5.
class SpawnedSession : public ::testing::Test {
 protected:
  // The own Tank comes last, once the vehicle defaults and the map are in. A failed assertion here
  // keeps the test body from running, so tests may use the local vehicle without checking it.
  void SetUp() override {
    protocol::PhysicsSessionSettings settings;
    settings.vehicle_defaults = physics::BuildReferenceVehicleDefaults();
    session.HandlePacket(MakePacket(86, settings), 1);
    protocol::WorldStatsMessage world;
    world.map_name = "melee";
    session.HandlePacket(MakePacket(22, world), 1);
    session.HandlePacket(Tank(10, kOwn), 5);
    ASSERT_NE(session.network_world->LocalVehicle(), nullptr);
  }

  // Repeating kOwn announces the same vehicle again, while another id stands for a new one.
  // Batches sent afterwards need a sequence above the one used here.
  static net::Packet Tank(std::uint32_t sequence, std::uint32_t id) {
    protocol::TankMessage tank;
    tank.sequence = sequence;
    tank.entity_id = id;
    tank.team = 1;
    tank.position = {100.0f, 100.0f, 200.0f};
    return MakePacket(24, tank);
  }

  // A batch moving the own vehicle, with or without a statistics block.
  static net::Packet OwnBatch(std::uint32_t sequence, std::uint32_t mask, Vector3 position, bool statistics) {
    net::EntityUpdate u;
    u.entity_id = kOwn;
    // Position and angles are filled in below whatever the mask says. The mask decides which of
    // them the session applies.
    u.component_mask = mask;
    u.position = position;
    u.angles = Vector3{};
    net::Update batch = testing::Batch(sequence, {u});
    if (statistics) {
      protocol::VehicleStatistics s;
      s.present = true;
      s.health = 1.0f;
      s.energy = 1.0f;
      batch.statistics = s;
    }
    return MakePacket(14, batch);
  }

  ScriptedSession session;
};

TEST_F(SpawnedSession, OwnerUpdateHookSeesTheAppliedComponentsAndWhetherTheStatisticsAreCurrent) {
  struct Seen {
    unsigned mask;
    bool statistics;
  };
  std::vector<Seen> seen;
  // The hook captures this by reference, so the test can switch from handled to unhandled batches
  // without installing another hook.
  bool handled = true;
  session.owner_update_hook = [&](const Entity& own, const net::Update&, unsigned mask, bool statistics) {
    EXPECT_EQ(own.id, static_cast<std::int32_t>(kOwn));
    seen.push_back({mask, statistics});
    return handled;
  };
  session.HandlePacket(OwnBatch(11, kPositionBit | kAnglesBit, {101, 100, 200}, true), 5);
  session.HandlePacket(OwnBatch(12, kPositionBit, {102, 100, 200}, false), 5);
  session.HandlePacket(OwnBatch(13, kPositionBit | kResetBit, {103, 100, 200}, true), 5);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].mask, kPositionBit | kAnglesBit);
  EXPECT_TRUE(seen[0].statistics);
  EXPECT_EQ(seen[1].mask, kPositionBit);
  // The flag is false because batch 12 has no statistics block at all.
  EXPECT_FALSE(seen[1].statistics);
  EXPECT_EQ(seen[2].mask, kPositionBit | kResetBit);
  EXPECT_EQ(session.network_world->Counters().corrections, 0u) << "a handled batch is not reconciled";

  handled = false;
  // With the hook now returning false, the session reconciles the batch itself, and the difference
  // from the predicted position gives the first correction.
  session.HandlePacket(OwnBatch(14, kPositionBit, {104, 100, 200}, false), 5);
  EXPECT_EQ(session.network_world->Counters().corrections, 1u);
}

TEST_F(SpawnedSession, StatisticsOfAnOlderBatchNeverReplaceNewerOnes) {
  const auto with_health = [](std::uint32_t sequence, float health) {
    // The statistics block must be requested here, since the next line writes through the
    // optional.
    net::Packet packet = OwnBatch(sequence, kPositionBit, {101, 100, 200}, true);
    std::get<net::Update>(packet.message).statistics->health = health;
    return packet;
  };
  session.HandlePacket(with_health(13, 0.5f), 5);
  ASSERT_TRUE(session.has_statistics);
  EXPECT_EQ(session.statistics.health, 0.5f);
  // Batch 12 arrives late: still newer than the floor, so it is applied, but
  // its statistics are older than those held.
  session.HandlePacket(with_health(12, 0.9f), 5);
  EXPECT_EQ(session.statistics.health, 0.5f);
  // The sequence of the statistics is kept apart from that of the batches, and it must stay at 13
  // together with the health it belongs to.
  EXPECT_EQ(session.statistics_sequence, 13u);
  session.HandlePacket(with_health(14, 0.25f), 5);
  EXPECT_EQ(session.statistics.health, 0.25f);
  EXPECT_EQ(session.statistics_sequence, 14u);
}

TEST_F(SpawnedSession, SampleCallbackGetsThePositionErrorOfEachReconciliationFoundInTheHistory) {
  std::vector<std::pair<float, std::uint64_t>> samples;
  // Records each reported error with the time passed to HandlePacket, which is why the second
  // value below is 5.
  session.sample_callback = [&](float error, std::uint64_t now) { samples.emplace_back(error, now); };
  // Predicted at (100, 100, 200); the server says (103, 104, 200): 5 units.
  session.HandlePacket(OwnBatch(11, kPositionBit, {103, 104, 200}, false), 5);
  // The offsets are 3 and 4 on two axes, so the error is sqrt(9 + 16) = 5.
  ASSERT_EQ(samples.size(), 1u);
  EXPECT_EQ(samples[0].first, 5.0f);
  EXPECT_EQ(samples[0].second, 5u);

  // A state for a tick the history does not hold is no sample.
  net::Packet missed = OwnBatch(12, kPositionBit, {90, 90, 200}, false);
  // The position is well away from the predicted one, so a sample would show up if this tick were
  // compared with anything.
  std::get<net::Update>(missed.message).server_tick = 5000;
  session.HandlePacket(missed, 5);
  EXPECT_EQ(samples.size(), 1u);
}

TEST_F(SpawnedSession, DockingEndsWithTheOwnVehiclesNextUpdateUnlessItIsAReset) {
  session.HandlePacket(MakePacket(66, protocol::DockingMessage{11, 4, true}), 5);
  ASSERT_TRUE(session.docking.docked);
  // This batch and the next both carry a position; the reset bit is the one difference that
  // matters, and it keeps the vehicle docked.
  session.HandlePacket(OwnBatch(12, kPositionBit | kResetBit, {100, 100, 200}, false), 5);
  EXPECT_TRUE(session.docking.docked) << "a reset is the docking placement itself";
  // The docked state is held twice, in the session and on the entity, and both copies have to
  // change together.
  EXPECT_TRUE(session.entities.Find(kOwn)->docked);
  session.HandlePacket(OwnBatch(13, kPositionBit, {100, 100, 200}, false), 5);
  EXPECT_FALSE(session.docking.docked);
  EXPECT_FALSE(session.entities.Find(kOwn)->docked);
}

TEST_F(SpawnedSession, OneDeathIsCountedPerSpawn) {
  // Tells the session that the player's id is 7. Death notices name players and not vehicles, so
  // without this the notices below could not be matched.
  session.HandlePacket(MakePacket(25, protocol::PlayerMessage{7, false}), 5);
  session.HandlePacket(Tank(11, kOwn), 5);  // the vehicle is the player's from now on
  session.HandlePacket(MakePacket(41, protocol::DeathNoticeMessage{7}), 6);
  // The second notice for the same spawn leaves the count at 1.
  session.HandlePacket(MakePacket(41, protocol::DeathNoticeMessage{7}), 7);
  EXPECT_EQ(session.counters.deaths, 1u);
  session.HandlePacket(MakePacket(41, protocol::DeathNoticeMessage{8}), 7);  // someone else
  EXPECT_EQ(session.counters.deaths, 1u);
  // The new vehicle id starts a new spawn, so the next notice for player 7 counts again.
  session.HandlePacket(Tank(12, kOwn + 1), 8);  // a new vehicle
  session.HandlePacket(MakePacket(41, protocol::DeathNoticeMessage{7}), 9);
  EXPECT_EQ(session.counters.deaths, 2u);
}

TEST(GameSessionBehaviourTest, ADeadVehicleTakesNoInput) {
  // With the provider's movement every input reaches the prediction at
  // once, sent or not, which shows the gate without a server.
  ScriptedSession session;
  session.Connection().SelectSessionProvider(true, {}, {});
  protocol::WorldStatsMessage world;
  world.map_name = "melee";
  session.HandlePacket(MakePacket(22, world), 1);
  protocol::PhysicsSessionSettings settings;
  settings.vehicle_defaults = physics::BuildReferenceVehicleDefaults();
  // The settings are applied directly here, not through a packet as in the fixture, after the
  // provider has been selected and before the vehicle spawns.
  session.ConfigureMovement(settings);
  protocol::TankMessage tank;
  tank.sequence = 10;
  tank.entity_id = kOwn;
  tank.team = 1;
  tank.position = {100.0f, 100.0f, 200.0f};
  session.HandlePacket(MakePacket(24, tank), 5);
  ASSERT_NE(session.network_world->LocalVehicle(), nullptr);

  ActionArray forward{};
  // Entry 2 of the action array is the one that ends up in the move control.
  forward[2] = 1.0f;
  session.ProcessInput(forward, 6);
  EXPECT_EQ(session.network_world->CurrentControls().move, 1.0f);
  // Health 0 before the batch that wrecks the prediction arrives.
  session.entities.Find(kOwn)->health = 0.0f;
  // The prediction does not know of the death yet, so the refusal checked below must come from the
  // entity's health.
  ASSERT_FALSE(session.network_world->Wrecked());
  ActionArray backward{};
  backward[2] = -1.0f;
  session.ProcessInput(backward, 7);
  // The backward input would have made this -1. A refused input leaves the previous controls as
  // they were and does not set them to zero.
  EXPECT_EQ(session.network_world->CurrentControls().move, 1.0f);
}

TEST(GameSessionBehaviourTest, HudMessagesAreNumberedOnAcrossTheDroppedOnes) {
  ScriptedSession session;
  for (int i = 1; i <= 102; ++i) {
    session.HandlePacket(MakePacket(40, protocol::HudMessage{"line " + std::to_string(i)}), 1);
  }
  // 102 messages are sent and the oldest one kept is number 3, so the list holds 100. Numbers are
  // assigned on arrival and do not shift when older entries drop out.
  ASSERT_EQ(session.hud_messages.size(), GameSession::kMaxHudMessages);
  EXPECT_EQ(session.hud_messages.front().number, 3u);
  EXPECT_EQ(session.hud_messages.front().text, "line 3");
  EXPECT_EQ(session.hud_messages.back().number, 102u);
  EXPECT_EQ(session.hud_text, "line 102");
}

TEST(GameSessionBehaviourTest, TickHooksRunOnlyWhileTheSessionIsLive) {
  ScriptedSession session;
  std::vector<std::uint64_t> ticks;
  std::vector<std::uint64_t> post_ticks;
  session.tick_hook = [&](std::uint64_t now) { ticks.push_back(now); };
  session.post_tick_hook = [&](std::uint64_t now) { post_ticks.push_back(now); };
  // The session is not live yet, so both calls must pass without reaching a hook.
  session.Tick(10);
  session.Update(11);
  EXPECT_TRUE(ticks.empty());
  EXPECT_TRUE(post_ticks.empty());
  // Set by hand, because no connection is made in this test. Tick then runs the first hook with 20
  // and Update the second with 21, each passing on its own time.
  session.live = true;
  session.Tick(20);
  session.Update(21);
  EXPECT_EQ(ticks, (std::vector<std::uint64_t>{20}));
  EXPECT_EQ(post_ticks, (std::vector<std::uint64_t>{21}));
}

}  // namespace
}  // namespace quorvel::client
