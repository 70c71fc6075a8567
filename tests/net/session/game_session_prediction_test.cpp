// The session's side of the own vehicle's prediction: when the prediction
// world exists, spawning, losing the vehicle, docking and input queueing.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "net/session/game_session.h"
#include "net/session/network_world.h"
#include "physics/movement_tuning.h"
#include "physics/work_budget.h"
#include "renderer/frame_profiler.h"
#include "tests/net/session/session_test_support.h"

namespace quorvel::client {
namespace {

namespace protocol = server::protocol;
using testing::Batch;
using testing::MakePacket;
using testing::ScriptedSession;
using testing::Thing;
using testing::WorldStats;

net::Packet Physics() { return testing::ReferencePhysicsPacket(); }

// The type defaults to 0, which the session predicts; type 2 is the one SpawnRepeatAndNewWorld
// expects to be refused.
net::Packet Tank(std::uint32_t sequence, std::uint32_t id, std::uint32_t type = 0) {
  return testing::OwnTankPacket(sequence, id, type);
}

// Two sessions get the same two packets in opposite orders. In each the world must be missing
// after the first packet and present after the second, so neither handler may count on running
// last.
TEST(GameSessionPredictionTest, PredictionWorldNeedsBothTheMapAndThePhysicsSession) {
  ScriptedSession after;
  after.HandlePacket(WorldStats("melee"), 1);
  EXPECT_EQ(after.network_world, nullptr);
  after.HandlePacket(Physics(), 2);
  EXPECT_NE(after.network_world, nullptr);

  ScriptedSession before;
  before.HandlePacket(Physics(), 1);
  EXPECT_EQ(before.network_world, nullptr);
  before.HandlePacket(WorldStats("melee"), 2);
  EXPECT_NE(before.network_world, nullptr);
  // Dropping the world takes the prediction world with it, while the physics settings remain, so a
  // following map needs no second physics packet.
  before.ResetWorld(false);
  EXPECT_EQ(before.network_world, nullptr);
  EXPECT_TRUE(before.physics_settings.has_value());  // kept across a world reset
}

// The event list grows across the whole test, so each expectation repeats the earlier entries.
// Here 4 follows a world being set up, 5 a spawn, 6 the loss of the own vehicle and 3 the old
// world going away.
TEST(GameSessionPredictionTest, SpawnRepeatAndNewWorld) {
  ScriptedSession session;
  session.Record();
  session.HandlePacket(Physics(), 1);
  session.HandlePacket(WorldStats("melee"), 1);
  session.HandlePacket(Tank(10, 40), 5);
  EXPECT_EQ(session.own_vehicle_id, 40);
  // This has to be an ASSERT_NE because later steps make sense only with a predicted vehicle in
  // place.
  ASSERT_NE(session.network_world->LocalVehicle(), nullptr);
  EXPECT_EQ(session.text_log.back(), "Spawned Tank");
  EXPECT_EQ(session.events, (std::vector<unsigned>{4, 5}));

  session.HandlePacket(Tank(11, 40), 6);  // the same vehicle: no event, no line
  EXPECT_EQ(session.events, (std::vector<unsigned>{4, 5}));
  EXPECT_EQ(session.counters.spawns, 1u);

  // The same map again keeps its assets: a new world, but nothing loaded to say.
  session.HandlePacket(WorldStats("melee"), 7);
  // The new world first reports the vehicle lost (6), then the old world gone (3), then the new
  // one ready (4). A listener can thus let go of the vehicle before its world disappears.
  EXPECT_EQ(session.events, (std::vector<unsigned>{4, 5, 6, 3, 4}));
  EXPECT_EQ(session.text_log.back(), "Spawned Tank");
  EXPECT_EQ(session.own_vehicle_id, 0);

  // The inner catch checks the text and rethrows, so that EXPECT_THROW still sees the exception
  // and its type. A packet given straight to HandlePacket lets the error out to the caller.
  EXPECT_THROW(
      {
        try {
          session.HandlePacket(Tank(20, 41, 2), 8);
        } catch (const std::runtime_error& error) {
          EXPECT_STREQ(error.what(), "Unimplemented owned controller: 2");
          throw;
        }
      },
      std::runtime_error);
}

// All cases run in order on one session, so each is judged against the docking state the one
// before it left. Sequence 12 repeats pad 4 and posts nothing; 15 changes the pad from -1 to 7 but
// posts nothing either, since the vehicle was undocked already.
TEST(GameSessionPredictionTest, DockingMessagesPostOnlyChanges) {
  ScriptedSession session;
  session.HandlePacket(Physics(), 1);
  session.HandlePacket(WorldStats("melee"), 1);
  session.HandlePacket(Tank(10, 40), 5);
  struct Case {
    protocol::DockingMessage message;
    std::string line;  // empty: nothing posted
  };
  const Case cases[] = {
      {{11, 4, true}, "Docked at pad #4"}, {{12, 4, true}, ""},                                  // identical
      {{13, -1, true}, "Landed"},          {{14, -1, false}, "Undocked"}, {{15, 7, false}, ""},  // still undocked
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.sequence);
    // Clearing the log per case lets the checks tell "nothing posted" from an older line still
    // standing at the end.
    session.text_log.clear();
    session.HandlePacket(MakePacket(66, c.message), 6);
    if (c.line.empty()) {
      EXPECT_TRUE(session.text_log.empty());
    } else {
      ASSERT_EQ(session.text_log.size(), 1u);
      EXPECT_EQ(session.text_log.back(), c.line);
    }
  }
}

TEST(GameSessionPredictionTest, WreckedOrDeadVehicleQueuesNoInput) {
  ScriptedSession session;
  session.HandlePacket(Physics(), 1);
  session.HandlePacket(WorldStats("melee"), 1);
  session.HandlePacket(Tank(10, 40), 5);
  net::EntityUpdate dead;
  dead.entity_id = 40;
  dead.component_mask = 32u;
  dead.health = 0.0f;
  session.HandlePacket(MakePacket(14, Batch(11, {dead})), 6);
  EXPECT_TRUE(session.network_world->Wrecked());
  ActionArray actions{};
  // A non-zero action is supplied so that the empty queue cannot be put down to idle controls.
  actions[2] = 1.0f;
  session.ProcessInput(actions, 7);
  EXPECT_TRUE(session.network_world->Inputs().empty());
}

// A second physics packet rebuilds the prediction of a vehicle that is already wrecked. The
// rebuilt vehicle must take over the wrecked state, or the player could steer a dead vehicle
// again.
TEST(GameSessionPredictionTest, DestroyedVehicleStaysUncontrolledAfterANewPhysicsSession) {
  ScriptedSession session;
  session.HandlePacket(Physics(), 1);
  session.HandlePacket(WorldStats("melee"), 1);
  session.HandlePacket(Tank(10, 40), 5);
  net::EntityUpdate dead;
  dead.entity_id = 40;
  dead.component_mask = 32u;
  dead.health = 0.0f;
  session.HandlePacket(MakePacket(14, Batch(11, {dead})), 6);
  ASSERT_TRUE(session.network_world->Wrecked());

  // The vehicle packet is not sent again: the session has to recreate the local vehicle from what
  // it already holds.
  session.HandlePacket(Physics(), 7);
  ASSERT_NE(session.network_world->LocalVehicle(), nullptr) << "predicted afresh";
  EXPECT_TRUE(session.network_world->Wrecked());
  EXPECT_EQ(session.network_world->LocalVehicle()->vehicle_class, 0) << "a passive wreck";
  ActionArray actions{};
  actions[2] = 1.0f;
  session.ProcessInput(actions, 8);
  EXPECT_TRUE(session.network_world->Inputs().empty());
}

TEST(GameSessionPredictionTest, ProfilerTimesPredictionReplicasHookAndInput) {
  ScriptedSession session;
  session.HandlePacket(Physics(), 1);
  session.HandlePacket(WorldStats("melee"), 1);
  session.HandlePacket(Tank(10, 40), 5);
  ASSERT_NE(session.network_world, nullptr);
  int hook_calls = 0;
  // The session never connects here, so the live flag is set by hand.
  session.live = true;
  session.post_tick_hook = [&](std::uint64_t) { ++hook_calls; };

  // The clock count in the name keeps runs from sharing one profile file in the temporary
  // directory.
  const auto path = std::filesystem::temp_directory_path() /
                    ("quorvel_session_profile_" +
                     std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".jsonl");
  osk::renderer::FrameProfiler profiler;
  osk::renderer::ProfileOptions options;
  options.enabled = true;
  options.delay_ms = 0;
  // No delay and a sample on every frame make the first frame after EndFrame a recorded one, which
  // the check on profiler.current confirms before any timer is read.
  options.sample_every = 1;
  ASSERT_TRUE(profiler.Open(path, {}, options, 1, 1, {}));
  // The global points at a profiler on this test's stack. Close sets it back to null, which is
  // checked below, so that no later test reaches a destroyed object.
  osk::renderer::g_frameProfiler = &profiler;
  profiler.EndFrame(true);
  ASSERT_NE(profiler.current, nullptr);

  ActionArray actions{};
  actions[2] = 1.0f;
  session.ProcessInput(actions, 7);
  session.Update(8);
  session.network_world->Advance(100, false);
  // This is a reference into the profiler's current frame, so the counts are read before Close.
  const auto& calls = profiler.current->cpu_calls;
  EXPECT_EQ(calls[osk::renderer::kTimerInputPublish], 1u);
  EXPECT_EQ(calls[osk::renderer::kTimerReplicaAdvance], 1u);
  EXPECT_EQ(calls[osk::renderer::kTimerSimulationExtension], 1u);
  EXPECT_EQ(hook_calls, 1);
  EXPECT_GT(calls[osk::renderer::kTimerPredictionSync], 0u);
  // The number of physics timings depends on the steps taken, so the test fixes only their
  // relation: one physics timing for each sync.
  EXPECT_EQ(calls[osk::renderer::kTimerPredictionPhysics], calls[osk::renderer::kTimerPredictionSync]);
  profiler.Close("session_end");
  EXPECT_EQ(osk::renderer::g_frameProfiler, nullptr);
  std::filesystem::remove(path);
}

// Errors are caught by hand where the text matters. ADD_FAILURE records a missing refusal without
// throwing, so the test carries on to the next check.
TEST(GameSessionPredictionTest, ProviderMovementAndPolicy) {
  ScriptedSession plain;
  plain.HandlePacket(WorldStats("melee"), 1);
  protocol::PhysicsSessionSettings settings;
  settings.vehicle_defaults = physics::BuildReferenceVehicleDefaults();
  try {
    plain.ConfigureMovement(settings);  // no session provider: readiness is not waiting for one
    ADD_FAILURE() << "no refusal";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "Configure movement before readiness/spawn");
  }
  try {
    plain.ApplyLocalSessionPolicy(LocalSessionPolicy{});
    ADD_FAILURE() << "no refusal";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "Local session policy has no vehicle");
  }

  ScriptedSession session;
  session.Connection().SelectSessionProvider(true, {}, {});
  session.HandlePacket(WorldStats("melee"), 1);
  // With a session provider selected, this call stands in for the physics packet: together with
  // the map it brings the prediction world into being.
  session.ConfigureMovement(settings);
  EXPECT_TRUE(session.provider_movement);
  ASSERT_NE(session.network_world, nullptr);
  EXPECT_TRUE(session.network_world->ProviderMode());
  session.HandlePacket(Tank(10, 40), 5);
  ASSERT_NE(session.network_world->LocalVehicle(), nullptr);

  // Each value travels with its own has_ flag, and the test sets both for energy, health and
  // docking.
  LocalSessionPolicy policy;
  policy.energy = 0.5f;
  policy.has_energy = true;
  policy.health = 0.75f;
  policy.has_health = true;
  policy.docked = true;
  policy.pad = 3;
  policy.has_docked = true;
  // One policy must reach three places: the statistics, entity 40 and the docking state. The
  // values 0.5 and 0.75 are exact in binary, so comparing them with EXPECT_EQ is sound.
  session.ApplyLocalSessionPolicy(policy);
  EXPECT_EQ(session.statistics.energy, 0.5f);
  EXPECT_EQ(session.statistics.health, 0.75f);
  EXPECT_EQ(session.entities.Find(40)->health, 0.75f);
  EXPECT_TRUE(session.entities.Find(40)->docked);
  EXPECT_TRUE(session.docking.docked);
  EXPECT_EQ(session.docking.pad, 3);
  EXPECT_THROW(session.ConfigureMovement(settings), std::logic_error);  // a vehicle exists now
}

TEST(GameSessionPredictionTest, ServerDataThePredictionCannotUseIsLoggedOnceAndCounted) {
  ScriptedSession session;
  session.Record();
  session.Connect(net::ServerConnectionSettings{}, 1);  // Tick hands on packets of a live attempt only
  // A Caltrop, whose model the sample data lacks, beside the own Tank.
  session.script.push_back(
      {Physics(), WorldStats("melee"), MakePacket(14, Batch(9, {Thing(50, 13, 0, {120, 100, 200})})), Tank(10, 40)});
  session.Tick(5);
  ASSERT_NE(session.network_world, nullptr);
  ASSERT_NE(session.network_world->LocalVehicle(), nullptr);
  // The frames run at 45, 85 and 125 ms, and each hands the prediction the same entities again,
  // including the one it cannot build. The refusal must neither throw nor repeat its log line.
  for (int frame = 1; frame <= 3; ++frame) {
    session.network_world->ReplaceEntities(session.entities.Entities());
    EXPECT_NO_THROW(session.network_world->Advance(5 + 40 * frame, false));
    session.Tick(5 + 40 * frame);
  }
  // Three steps in three frames show that the own vehicle's prediction went on despite the refused
  // entity.
  EXPECT_EQ(session.network_world->Counters().steps, 3u);
  EXPECT_EQ(session.counters.refused_world_data, 1u);
  const std::string line = "Server data refused: Archive entry missing: " + EntityShapeName(13, 0);
  EXPECT_EQ(std::count(session.logged.begin(), session.logged.end(), line), 1);
  // Unlike an exception from a packet handler during Tick, refused world data leaves the
  // connection up.
  EXPECT_NE(session.Connection().State(), net::kStateFailed);
}

}  // namespace
}  // namespace quorvel::client
