// A frame's prediction stays within its work budget whatever physics session
// the server sends, through the real session against the scripted server on
// the sample map: at login, mid-game with a respawn, and with the own
// vehicle's motion in every batch. Valid play never meets the budget.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "net/protocol/codec.h"
#include "net/session/network_world.h"
#include "tests/net/session/scripted_play.h"
#include "tests/support/server_message_encoder.h"
#include "tools/fake_game_server/server_wire.h"
#include "tools/fake_game_server/stress_sessions.h"

namespace quorvel::client::testing {
namespace {

namespace protocol = server::protocol;
using tools::fake_server::StressSession;

constexpr char kCutLine[] = "The prediction's steps outran their work budget among ";

// What the line of the first budget cut names: the bodies the searches ran
// among and the session's step; it guesses at no cause.
struct CutLine {
  std::size_t bodies = 0;
  unsigned long step_ms = 0;
};

CutLine CutLineOf(const std::vector<std::string>& logged) {
  for (const std::string& line : logged) {
    if (line.rfind(kCutLine, 0) != 0) continue;
    std::size_t end = 0;
    CutLine cut;
    cut.bodies = std::stoul(line.substr(std::strlen(kCutLine)), &end);
    const std::string rest = line.substr(std::strlen(kCutLine) + end);
    EXPECT_EQ(rest.rfind(" bodies at ", 0), 0u) << line;
    cut.step_ms = std::stoul(rest.substr(std::strlen(" bodies at ")), &end);
    EXPECT_EQ(rest.substr(std::strlen(" bodies at ") + end),
              " ms a step; the own vehicle is held and the time it cannot simulate is dropped");
    return cut;
  }
  ADD_FAILURE() << "no cut line";
  return {};
}

// kNever: the scripted server's own session, the sample tunings.
enum class Sent { kNever, kAtLogin, kMidGame };

struct BudgetCase {
  const char* name;
  StressSession physics;
  Sent sent;
  std::uint32_t vehicle_type;  // 0 Tank, 1 Scout
  bool own_motion;             // the server sends the own vehicle's motion in every batch
  bool cut;                    // the budget is met
};

void PrintTo(const BudgetCase& c, std::ostream* out) { *out << c.name; }

class PredictionBudgetTest : public ::testing::TestWithParam<BudgetCase> {
 protected:
  PredictionBudgetTest() {
    session.log_sink = [this](const std::string& line) { logged.push_back(line); };
  }

  void LogIn() { ASSERT_TRUE(play.LogIn()) << session.Connection().FailureText(); }

  void SendPhysics(StressSession physics) {
    session.HandlePacket(MakePacket(86, tools::fake_server::StressSessionSettings(physics)), play.now);
    ASSERT_NE(session.network_world, nullptr);
  }

  void Spawn() {
    protocol::TankMessage tank;
    tank.sequence = sequence += 20;
    tank.entity_id = ++own;
    tank.vehicle_type = GetParam().vehicle_type;
    tank.team = 1;
    tank.position = spawn_at;
    tank.angles = {0.0f, 0.0f, 0.3f};
    session.HandlePacket(MakePacket(24, tank), play.now);
    ASSERT_EQ(session.own_vehicle_id, static_cast<std::int32_t>(own));
  }

  void Remove() {
    protocol::DeleteObjectMessage deleted;
    deleted.sequence = sequence += 20;
    deleted.objects = {{own, 0}};
    session.HandlePacket(MakePacket(21, deleted), play.now);
  }

  // The own vehicle where the server last put it, some ticks behind the
  // prediction, so the correction replays.
  void SendOwnMotion() {
    net::EntityUpdate update;
    update.entity_id = own;
    update.component_mask = 0x1Eu;
    update.position = spawn_at;
    update.velocity = protocol::Vector3{30.0f, 0.0f, 0.0f};
    update.angles = protocol::Vector3{0.0f, 0.0f, 0.3f};
    update.spin = protocol::Vector3{};
    net::Update batch = Batch(sequence += 20, {update});
    const std::uint64_t tick = session.network_world->Tick();
    batch.server_tick = static_cast<std::uint32_t>(tick > 6 ? tick - 6 : 0);
    batch.last_input_sequence = 1;
    batch.last_input_tick = static_cast<std::uint32_t>(tick);
    session.HandlePacket(MakePacket(14, batch), play.now);
  }

  // Frames of the run's order, driving at full controls.
  void Drive(int frames, std::uint64_t frame_ms) {
    for (int frame = 0; frame < frames; ++frame) {
      play.now += frame_ms;
      play.server.Poll(play.now);
      session.Tick(play.now);
      if (GetParam().own_motion && session.own_vehicle_id != 0 && session.network_world) SendOwnMotion();
      ActionArray actions{};
      actions[1] = 1.0f;  // turn
      actions[2] = 1.0f;  // forward
      actions[5] = 1.0f;  // jet
      session.ProcessInput(actions, play.now);
      session.Update(play.now);
      session.TakePendingPackets();
      if (!session.network_world) continue;
      const NetworkWorld& world = *session.network_world;
      most_work = std::max(most_work, world.FrameWork());
      // A frame stopped at the budget leaves the vehicle whole where its
      // last step began, still moving as it was there.
      if (world.FrameWork() == kFrameWorkBudget && world.LocalVehicle() != nullptr) {
        const physics::BodyState& state = world.LocalVehicle()->state;
        EXPECT_TRUE(physics::IsFinite(state.position));
        EXPECT_TRUE(physics::IsFinite(state.velocity));
        ++held_frames;
      }
    }
  }

  ScriptedPlay play{PlayOptions()};
  GameSession& session = play.session;
  std::vector<std::string> logged;
  std::uint64_t most_work = 0;
  int held_frames = 0;
  std::uint32_t sequence = 5000;  // after the scripted server's own
  std::uint32_t own = 4000;
  protocol::Vector3 spawn_at{1024.0f, 1024.0f, 120.0f};
};

TEST_P(PredictionBudgetTest, EveryFramesWorkStaysWithinTheBudget) {
  const BudgetCase& c = GetParam();
  LogIn();
  if (c.sent == Sent::kAtLogin) SendPhysics(c.physics);
  Spawn();
  Drive(8, 40);
  if (c.sent == Sent::kMidGame) {
    SendPhysics(c.physics);
    Drive(4, 40);
  }
  // A respawn under the session, then a long frame's catch-up.
  Remove();
  Spawn();
  Drive(6, 40);
  Drive(2, 400);

  const auto cut_lines = std::count_if(
      logged.begin(), logged.end(), [](const std::string& line) { return line.find(kCutLine) != std::string::npos; });
  if (c.cut) {
    EXPECT_EQ(most_work, kFrameWorkBudget) << "the session's searches meet the budget";
    EXPECT_GT(session.counters.simulation_cuts, 0u);
    EXPECT_EQ(cut_lines, 1) << "logged once";
    const CutLine line = CutLineOf(logged);
    EXPECT_LT(line.bodies, 10u) << "the few of the scripted session: no crowd";
    EXPECT_EQ(line.step_ms, session.network_world->Settings().step_ms);
    EXPECT_GT(held_frames, 0);
  } else {
    EXPECT_EQ(session.counters.simulation_cuts, 0u) << "most work of a frame: " << most_work;
    EXPECT_EQ(cut_lines, 0);
    // Valid play leaves the budget room: no step is dropped for it.
    EXPECT_LT(most_work, kFrameWorkBudget);
    EXPECT_EQ(held_frames, 0);
    // Nor does the vehicle trail the clock by a step, long frames and the
    // respawn included.
    EXPECT_LT(session.counters.prediction_lag_ms, session.network_world->Settings().step_ms);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, PredictionBudgetTest,
    ::testing::Values(BudgetCase{"SampleSession", StressSession::kReference, Sent::kNever, 0, false, false},
                      BudgetCase{"SampleSessionScout", StressSession::kReference, Sent::kNever, 1, false, false},
                      BudgetCase{"ReferenceAtLogin", StressSession::kReference, Sent::kAtLogin, 0, false, false},
                      BudgetCase{"ReferenceScoutMidGame", StressSession::kReference, Sent::kMidGame, 1, false, false},
                      BudgetCase{"LongStepAtLogin", StressSession::kLongStep, Sent::kAtLogin, 0, false, false},
                      BudgetCase{"LargestAtLogin", StressSession::kLargest, Sent::kAtLogin, 0, false, true},
                      BudgetCase{"LargestMidGame", StressSession::kLargest, Sent::kMidGame, 0, false, true},
                      BudgetCase{"LargestScoutMidGame", StressSession::kLargest, Sent::kMidGame, 1, false, true},
                      BudgetCase{"NegativeTinyAtLogin", StressSession::kNegativeTiny, Sent::kAtLogin, 0, false, true},
                      BudgetCase{"NegativeTinyMidGame", StressSession::kNegativeTiny, Sent::kMidGame, 0, false, true},
                      BudgetCase{"NegativeLargeAtLogin", StressSession::kNegativeLarge, Sent::kAtLogin, 0, false, true},
                      BudgetCase{"NegativeLargeMidGame", StressSession::kNegativeLarge, Sent::kMidGame, 0, false, true},
                      BudgetCase{"NegativeTinyOwnMotion", StressSession::kNegativeTiny, Sent::kAtLogin, 0, true, true}),
    [](const ::testing::TestParamInfo<BudgetCase>& info) { return std::string(info.param.name); });

// The scripted server's Tanks flood through the real session, each frame
// 200 ms long as on a starved machine: about a thousand new Tanks a frame,
// of which the frame gives kMaxNewBodiesPerFrame a body and the next frames
// the rest, none lost.
TEST(PredictionBodiesTest, ATanksFloodGivesEachFrameAShareOfNewBodies) {
  tools::fake_server::ScenarioOptions options = PlayOptions();
  options.message_flood = tools::fake_server::MessageFlood::kTanks;
  ScriptedPlay play{options};
  GameSession& session = play.session;
  std::vector<std::string> logged;
  session.log_sink = [&](const std::string& line) { logged.push_back(line); };
  ASSERT_TRUE(play.LogIn()) << session.Connection().FailureText();
  session.RequestSpawn(3, 0);
  ASSERT_TRUE(play.RunUntil([&] { return session.network_world && session.network_world->LocalVehicle() != nullptr; }));

  std::size_t most_added = 0;
  std::uint64_t waiting_frames = 0;
  for (int frame = 0; frame < 24; ++frame) {
    for (int poll = 0; poll < 4; ++poll) {
      play.now += 50;
      play.server.Poll(play.now);
    }
    const std::size_t before = session.network_world->bodies.size();
    const std::uint64_t deferred_before = session.counters.deferred_bodies;
    session.Tick(play.now);
    session.ProcessInput(play.actions, play.now);
    session.Update(play.now);
    session.TakePendingPackets();
    const std::size_t added = session.network_world->bodies.size() - before;
    most_added = std::max(most_added, added);
    if (session.counters.deferred_bodies > deferred_before) ++waiting_frames;
  }
  EXPECT_EQ(most_added, kMaxNewBodiesPerFrame);
  EXPECT_GT(waiting_frames, 0u);
  // Every Tank the table holds has its body in the end, the own vehicle's among them.
  const auto& entities = session.entities.Entities();
  const auto tanks = std::count_if(entities.begin(), entities.end(), [](const auto& e) { return e.second.unit == 0; });
  EXPECT_GT(tanks, 4000);
  EXPECT_EQ(session.network_world->bodies.size(), static_cast<std::size_t>(tanks));
  // The copies meet only the own vehicle: even this crowd stays within the
  // budget, so nothing is cut and no line blames it.
  EXPECT_EQ(session.counters.simulation_cuts, 0u);
  EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                          [](const std::string& line) { return line.find(kCutLine) != std::string::npos; }),
            0);
  EXPECT_GE(session.counters.deferred_bodies, tools::fake_server::kFloodTanks - kMaxNewBodiesPerFrame);
  EXPECT_EQ(
      std::count_if(logged.begin(), logged.end(),
                    [](const std::string& line) { return line.find("the rest get theirs") != std::string::npos; }),
      1);
}

// Frames whose budget binds, through the session's own frames: what they
// cannot run is dropped and counted, the cut is logged once, and the next
// frame steps the own vehicle again on a budget of its own.
TEST(PredictionBudgetDropTest, WhatABindingBudgetCannotRunIsDroppedAndTheNextFrameStepsTheVehicle) {
  ScriptedPlay play{PlayOptions()};
  GameSession& session = play.session;
  std::vector<std::string> logged;
  session.log_sink = [&logged](const std::string& line) { logged.push_back(line); };
  ASSERT_TRUE(play.LogIn()) << session.Connection().FailureText();
  protocol::TankMessage tank;
  tank.sequence = 5020;
  tank.entity_id = 4000;
  tank.team = 1;
  tank.position = {1024.0f, 1024.0f, 120.0f};
  session.HandlePacket(MakePacket(24, tank), play.now);
  ASSERT_EQ(session.own_vehicle_id, 4000);
  NetworkWorld& world = *session.network_world;
  ASSERT_NE(world.LocalVehicle(), nullptr);
  const std::uint64_t step = world.Settings().step_ms;
  physics::WorkBudget* frame_budget = world.work_budget;
  play.actions[2] = 1.0f;  // forward
  play.actions[5] = 1.0f;  // jet
  // Frames a step apart; the second and third meet a budget that runs nothing.
  for (const bool binds : {false, true, true, false, false}) {
    play.now += step;
    const std::uint64_t steps = world.Counters().steps;
    const std::uint64_t dropped = world.Counters().dropped_time_ms;
    const std::uint64_t tick = world.Tick();
    play.server.Poll(play.now);
    session.Tick(play.now);
    session.ProcessInput(play.actions, play.now);
    physics::WorkBudget none{1};
    world.work_budget = binds ? &none : frame_budget;
    session.Update(play.now);
    world.work_budget = frame_budget;
    session.TakePendingPackets();
    ASSERT_EQ(session.network_world.get(), &world);
    EXPECT_EQ(world.Counters().steps - steps, binds ? 0u : 1u);
    EXPECT_EQ(world.Tick() - tick, binds ? 0u : 1u);
    EXPECT_EQ(world.Counters().dropped_time_ms - dropped, binds ? step : 0u);
    EXPECT_LT(world.Lag(play.now), step) << "nothing is left owed";
  }
  EXPECT_EQ(session.counters.simulation_cuts, 2u);
  const auto cut_lines = std::count_if(
      logged.begin(), logged.end(), [](const std::string& line) { return line.find(kCutLine) != std::string::npos; });
  EXPECT_EQ(cut_lines, 1) << "logged once";
  EXPECT_EQ(CutLineOf(logged).step_ms, step);
  EXPECT_LT(session.counters.prediction_lag_ms, step);
}

}  // namespace
}  // namespace quorvel::client::testing
