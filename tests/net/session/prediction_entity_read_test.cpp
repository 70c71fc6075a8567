// A frame's prediction reads the entity table in place: with thousands of
// Tanks, each holding a queue of snapshots, a frame's Update allocates no
// more than with a handful. Every allocation of this program is counted to
// show it (the counting costs the other tests of the program nothing they
// notice).

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "net/session/network_world.h"
#include "tests/net/session/scripted_play.h"
#include "tests/support/counted_allocations.h"

namespace quorvel::client::testing {
namespace {

namespace protocol = server::protocol;

// `tanks` hostile Tanks arrive in batches of 255, three times, each time
// giving every Tank a snapshot; a frame follows each round.
void AddTanks(ScriptedPlay& play, int tanks, std::uint32_t& sequence) {
  for (int round = 0; round < 3; ++round) {
    for (int first = 0; first < tanks; first += 255) {
      std::vector<net::EntityUpdate> updates;
      for (int i = first; i < tanks && i < first + 255; ++i) {
        // A grid over the map, 16 units apart, clear of the own vehicle's spot.
        const Vector3 at{64.0f + 16.0f * static_cast<float>(i % 64), 64.0f + 16.0f * static_cast<float>(i / 64),
                         static_cast<float>(100 + round)};
        updates.push_back(Thing(static_cast<std::uint32_t>(20000 + i), 0, 2, at));
      }
      play.session.HandlePacket(MakePacket(14, Batch(sequence += 20, std::move(updates))), play.now);
    }
    play.Frame();
  }
}

std::uint64_t FrameAllocations(ScriptedPlay& play) {
  const std::uint64_t before = CountedAllocations();
  play.Frame();
  return CountedAllocations() - before;
}

TEST(PredictionEntityReadTest, AFramesAllocationsDoNotGrowWithTheEntityTable) {
  ScriptedPlay play;
  GameSession& session = play.session;
  ASSERT_TRUE(play.LogIn()) << session.Connection().FailureText();
  std::uint32_t sequence = 100000;
  protocol::TankMessage tank;
  tank.sequence = sequence;
  tank.entity_id = 4000;
  tank.team = 1;
  tank.position = {1024.0f, 1024.0f, 120.0f};
  session.HandlePacket(MakePacket(24, tank), play.now);
  ASSERT_NE(session.network_world->LocalVehicle(), nullptr);

  AddTanks(play, 4, sequence);
  const std::uint64_t few = FrameAllocations(play);
  AddTanks(play, 512, sequence);
  ASSERT_GT(session.entities.Entities().size(), 512u);
  const std::uint64_t crowd = FrameAllocations(play);
  // A copy of the table allocates a node and a snapshot queue per entity.
  EXPECT_LT(crowd, few + 64) << "few=" << few << " crowd=" << crowd;
}

}  // namespace
}  // namespace quorvel::client::testing
