/*
 * Drives predicted worlds through a stalled clock, a server that is ahead and a mid-run
 * correction, and checks ticks, counters and motion. The last test runs two identical worlds on
 * the same inputs, disturbs one, then hands its recorded state to the other as a network update.
 * Exact equality is possible because both worlds share settings, start state and step times, so
 * anything that makes one differ from the other breaks that test.
 */
#include <cstdint>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "net/session/network_world.h"
#include "tests/net/session/prediction_fixtures.h"
#include "tests/support/vector_bits.h"

namespace quorvel::client {
namespace {

using physics::BodyState;
using physics::Vector3;

constexpr std::int32_t kReplayOwnId = 7;
constexpr std::uint64_t kStart = 1000;
// Must equal the step length in the reference settings, since the tests work out clock times and
// expected ticks from it.
constexpr std::uint32_t kStepMs = 40;

NetworkWorld MakeWorld() {
  return NetworkWorld(testing::FlatWorld(), "data", testing::ReferenceSettings(), false, testing::BoxModel);
}

Entity OwnTank() { return testing::VehicleEntity(kReplayOwnId, 0, 1, {400.0f, 400.0f, 4.0f}); }

VehicleStatistics Statistics(float energy) {
  VehicleStatistics statistics;
  statistics.present = true;
  statistics.health = 1.0f;
  statistics.energy = energy;
  return statistics;
}

// The controls of input n: driving forward and turning, jets always on.
physics::ControlState Controls(int n) {
  // Input 10 gives move 0.65, turn 0.4 and strafe 0. Neighbouring inputs differ at least in move,
  // so a replay that paired a tick with the input beside it would use other controls.
  physics::ControlState controls;
  controls.move = 0.5f + 0.05f * static_cast<float>(n % 7);
  controls.turn = (n % 5) < 2 ? 0.4f : -0.3f;
  controls.strafe = (n % 3) == 0 ? 0.2f : 0.0f;
  controls.jet = 0.4f;
  return controls;
}

// Compares bit patterns because a float comparison would let 0.0 and -0.0 pass as equal.
bool SameBits(const Vector3& a, const Vector3& b) { return test_support::BitsOf(a) == test_support::BitsOf(b); }

void ExpectSameMotion(const BodyState& got, const BodyState& want) {
  EXPECT_TRUE(SameBits(got.position, want.position));
  EXPECT_TRUE(SameBits(got.velocity, want.velocity));
  EXPECT_TRUE(SameBits(got.euler, want.euler));
  EXPECT_TRUE(SameBits(got.spin, want.spin));
  EXPECT_TRUE(got.orientation == want.orientation);
}

TEST(NetworkWorldReplayTest, LongStallRunsTwelveStepsAndDropsTheRest) {
  NetworkWorld world = MakeWorld();
  world.CreatePredictedPlayer(OwnTank(), Statistics(1.0f), kStart);
  world.Advance(kStart + 2000, false);
  // Of the 2000 ms, 1500 are dropped and 500 kept: twelve steps of 40 ms use 480, and the last 20
  // stay on the clock. History holds the starting state as well, hence 13 entries.
  EXPECT_EQ(world.Counters().steps, 12u);
  EXPECT_EQ(world.Counters().dropped_time_ms, 1500u);
  EXPECT_EQ(world.Tick(), 12u);
  EXPECT_EQ(kStart + 2000 - world.ClockBase(), 20u);
  EXPECT_EQ(world.History().size(), 13u);
}

TEST(NetworkWorldReplayTest, ServerTicksAheadAreCaughtUpBeforeTheComparison) {
  NetworkWorld world = MakeWorld();
  Entity own = OwnTank();
  world.CreatePredictedPlayer(own, Statistics(1.0f), kStart);
  net::Update first;
  first.sequence = 100;
  net::EntityUpdate update;
  update.entity_id = kReplayOwnId;
  update.component_mask = 1u << 1;
  update.position = own.position;
  first.updates.push_back(update);
  // Tick 0 matches the client's own tick, so this batch only establishes that the server reports
  // state ticks.
  first.server_tick = 0;
  world.ApplyAuthoritativeState(own, first, Statistics(1.0f), kStart, false);
  ASSERT_TRUE(world.TickAcknowledged());

  net::Update ahead = first;
  // The sequence has to rise, as a repeated or older batch is ignored.
  ahead.sequence = 101;
  ahead.server_tick = 5;
  world.ApplyAuthoritativeState(own, ahead, Statistics(1.0f), kStart, false);
  // The time passed is still kStart, so these five steps come from the reported tick and not from
  // the clock.
  EXPECT_EQ(world.Counters().replayed, 5u);
  EXPECT_EQ(world.Tick(), 5u);
  EXPECT_EQ(world.Counters().history_misses, 0u);
}

// The server runs the same world; at tick 10 its vehicle is knocked aside.
// The client, which predicted on without the knock, gets the server's state
// of tick 10 and replays its later inputs: it must land exactly on the
// server's trajectory.
TEST(NetworkWorldReplayTest, ReplayAfterACorrectionFollowsTheServerBitForBit) {
  NetworkWorld server = MakeWorld();
  NetworkWorld client = MakeWorld();
  server.CreatePredictedPlayer(OwnTank(), Statistics(1.0f), kStart);
  client.CreatePredictedPlayer(OwnTank(), Statistics(1.0f), kStart);

  std::map<std::uint64_t, BodyState> server_states;
  for (int n = 1; n <= 16; ++n) {
    const std::uint64_t now = kStart + kStepMs * static_cast<std::uint64_t>(n);
    // Input n is stamped at the start of its step, so advancing to now runs exactly one step with
    // it and n equals the tick.
    server.QueueInputCommand(n, now - kStepMs, Controls(n));
    client.QueueInputCommand(n, now - kStepMs, Controls(n));
    server.Advance(now, false);
    client.Advance(now, false);
    ASSERT_EQ(server.Tick(), static_cast<std::uint64_t>(n));
    if (n == 10) {
      physics::PhysicsBody& body = *server.LocalVehicle();
      BodyState knocked = body.state;
      knocked.velocity.Add({6.0f, -4.0f, 3.0f});
      knocked.spin.Add({0.0f, 0.0f, 0.5f});
      // The cast picks the base class method, which takes a body state instead of a network
      // update. Controls, input sequence and tick are passed on as they are, so only velocity and
      // spin change.
      ASSERT_TRUE(static_cast<physics::PhysicsWorld&>(server).ApplyAuthoritativeState(
          BodyId(kReplayOwnId), knocked, body.controls, body.last_input_sequence, 10, std::uint64_t{10} * kStepMs));
    }
    // Stored after the knock, so entry 10 already contains it and is what the client must continue
    // from.
    server_states[server.Tick()] = server.LocalVehicle()->state;
  }
  ASSERT_EQ(client.Tick(), 16u);
  // Without a visible divergence here, the matches below would prove nothing about the replay.
  ASSERT_FALSE(SameBits(client.LocalVehicle()->state.position, server.LocalVehicle()->state.position));

  const BodyState& reported = server_states.at(10);
  Entity own = OwnTank();
  own.position = reported.position;
  own.velocity = reported.velocity;
  own.angles = reported.euler;
  own.spin = reported.spin;
  net::Update batch;
  batch.sequence = 900;
  net::EntityUpdate update;
  update.entity_id = kReplayOwnId;
  update.component_mask = 0x1Eu;
  update.position = own.position;
  update.velocity = own.velocity;
  update.angles = own.angles;
  update.spin = own.spin;
  batch.updates.push_back(update);
  batch.server_tick = 10;
  // Input 10 drove tick 10, so acknowledging it leaves inputs 11 to 16, one for each of the six
  // ticks to replay.
  batch.last_input_sequence = 10;
  // Energy is reported as a fraction of the maximum, so the fuel is divided by the tank's
  // capacity.
  const float energy =
      static_cast<float>(server.LocalVehicle()->fuel / server.Settings().vehicle_defaults.tank.maximum_fuel);
  client.ApplyAuthoritativeState(own, batch, Statistics(energy), kStart + std::uint64_t{16} * kStepMs, true);

  EXPECT_EQ(client.Tick(), 16u);
  EXPECT_EQ(client.Counters().replayed, 6u);
  ASSERT_EQ(client.Inputs().size(), 6u);
  for (std::uint64_t tick = 11; tick <= 16; ++tick) {
    SCOPED_TRACE("tick " + std::to_string(tick));
    ASSERT_TRUE(client.History().contains(tick));
    // Checking each replayed tick, not just the final one, shows where a mismatch begins and that
    // history was rewritten too.
    ExpectSameMotion(client.History().at(tick), server_states.at(tick));
  }
  ExpectSameMotion(client.LocalVehicle()->state, server.LocalVehicle()->state);
}

}  // namespace
}  // namespace quorvel::client
