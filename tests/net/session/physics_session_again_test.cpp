// The physics session sent again as fast as the client reads, BEHAVIOR
// between, a thousand Tanks ahead (the scripted server's
// physics-session-again flood), through the real session: the same session
// keeps the prediction world, so the own vehicle is predicted every tick;
// a different one still builds the world afresh.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "net/protocol/physics_session.h"
#include "net/session/game_session.h"
#include "net/session/network_world.h"
#include "tests/net/session/scripted_play.h"
#include "tests/support/server_message_encoder.h"
#include "tools/fake_game_server/message_floods.h"
#include "tools/fake_game_server/stress_sessions.h"

namespace quorvel::client::testing {
namespace {

namespace protocol = server::protocol;

constexpr int kFrames = 60;
constexpr std::uint64_t kFrameMs = 20;  // Frame()'s step; the session's is 40 ms

TEST(PhysicsSessionAgainTest, TheSameSessionAgainKeepsPredictingEveryTick) {
  tools::fake_server::ScenarioOptions options = PlayOptions();
  options.message_flood = tools::fake_server::MessageFlood::kPhysicsAgain;
  ScriptedPlay play{options};
  GameSession& session = play.session;
  ASSERT_TRUE(play.LogIn()) << session.Connection().FailureText();
  session.RequestSpawn(3, 0);
  ASSERT_TRUE(play.RunUntil([&] { return session.network_world && session.network_world->LocalVehicle() != nullptr; }));
  // The Tanks ahead are in.
  ASSERT_TRUE(play.RunUntil([&] {
    return session.entities.Find(static_cast<std::int32_t>(tools::fake_server::kFloodFirstTankId +
                                                           tools::fake_server::kFloodPhysicsTanks - 1)) != nullptr;
  }));
  ASSERT_EQ(session.physics_settings->step_ms, 2 * kFrameMs);

  const NetworkWorld* world = session.network_world.get();
  const std::uint64_t builds = session.counters.prediction_builds;
  const std::uint64_t kept = session.counters.kept_physics_sessions;
  const std::uint64_t steps = world->Counters().steps;
  int frames_without_step = 0;
  int longest_without_step = 0;
  for (int frame = 0; frame < kFrames; ++frame) {
    const std::uint64_t before = session.network_world ? session.network_world->Counters().steps : 0;
    play.Frame();
    ASSERT_EQ(session.counters.prediction_builds, builds) << "frame " << frame << ": the prediction was built again";
    ASSERT_EQ(session.network_world.get(), world) << "frame " << frame << ": the prediction world was replaced";
    frames_without_step = world->Counters().steps > before ? 0 : frames_without_step + 1;
    longest_without_step = std::max(longest_without_step, frames_without_step);
  }
  EXPECT_GE(session.counters.kept_physics_sessions - kept, static_cast<std::uint64_t>(kFrames / 2))
      << "the session came again through the frames";
  EXPECT_EQ(session.counters.prediction_builds, builds);
  // A step of 40 ms in frames of 20: one step every other frame, every tick of the clock.
  EXPECT_EQ(world->Counters().steps - steps, static_cast<std::uint64_t>(kFrames) * kFrameMs / 40);
  EXPECT_LE(longest_without_step, 1);
  EXPECT_NE(world->LocalVehicle(), nullptr);
}

TEST(PhysicsSessionAgainTest, ADifferentSessionBuildsTheWorldAfresh) {
  ScriptedPlay play;
  GameSession& session = play.session;
  ASSERT_TRUE(play.LogIn()) << session.Connection().FailureText();
  session.RequestSpawn(3, 0);
  ASSERT_TRUE(play.RunUntil([&] { return session.network_world && session.network_world->LocalVehicle() != nullptr; }));
  struct Case {
    const char* name;
    void (*change)(protocol::PhysicsSessionSettings&);
    bool kept;
  };
  const Case cases[] = {
      {"the same, bit for bit", [](protocol::PhysicsSessionSettings&) {}, true},
      {"a longer step", [](protocol::PhysicsSessionSettings& s) { s.step_ms += 1; }, false},
      {"one curve sample",
       [](protocol::PhysicsSessionSettings& s) { s.vehicle_defaults.scout.jet_tables.jet_abate.back() += 0.125f; },
       false},
      {"a zero of the other sign",
       [](protocol::PhysicsSessionSettings& s) {
         s.support_jets[3][2].position.x = s.support_jets[3][2].position.x == 0.0f ? -0.0f : 0.0f;
       },
       false},
      {"another configuration", [](protocol::PhysicsSessionSettings& s) { s.vehicle_defaults.configuration += "-b"; },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    protocol::PhysicsSessionSettings settings = *session.physics_settings;
    c.change(settings);
    const std::uint64_t builds = session.counters.prediction_builds;
    session.HandlePacket(MakePacket(86, settings), play.now);
    play.Frame();
    // Counted, not compared by address: a world built afresh may take the
    // freed one's place in the heap.
    EXPECT_EQ(session.counters.prediction_builds - builds, c.kept ? 0u : 1u);
    ASSERT_NE(session.network_world, nullptr);
    EXPECT_NE(session.network_world->LocalVehicle(), nullptr) << "the own vehicle is predicted either way";
  }
}

}  // namespace
}  // namespace quorvel::client::testing
