// One frame's network phase taking a flood of world changes in one poll: N
// WORLD_STATS of the sample map, each with a PHYSICS_SESSION behind it, then
// the own vehicle's assignment and a batch. Valid play sends one world change
// a match; the scripted flood sends 20 a second, and a poll takes all that
// waited, so a slow frame lets the next one take more. Every frame names the
// map already loaded: after the first, the session keeps it and only the
// prediction is built again.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "net/session/game_session.h"
#include "physics/movement_tuning.h"
#include "tests/support/in_memory_transport.h"
#include "tests/support/unique_temp_path.h"
#include "tools/sample_data/sample_data_set.h"

namespace {

using namespace quorvel::client;
namespace protocol = quorvel::server::protocol;

const std::filesystem::path& SampleRoot() {
  struct Folder {
    Folder() : path(quorvel::test_support::UniqueTempPath("world_flood_benchmark")) {
      std::filesystem::remove_all(path);
      quorvel::tools::WriteSampleDataFolder(path);
    }
    ~Folder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
  };
  static const Folder folder;
  return folder.path;
}

template <typename Message>
net::Packet MakePacket(std::uint8_t opcode, Message message) {
  net::Packet packet;
  packet.opcode = opcode;
  packet.message = std::move(message);
  return packet;
}

// A session whose every poll returns the same flood.
class FloodedSession : public GameSession {
 public:
  FloodedSession()
      : GameSession(SampleRoot(),
                    net::testing::InMemoryTransportFactory(std::make_shared<net::testing::InMemoryLink>())) {}
  std::vector<net::Packet> poll;

 protected:
  std::vector<net::Packet> PollConnection(std::uint64_t) override { return poll; }
};

std::vector<net::Packet> Flood(int world_changes, std::uint32_t sequence) {
  protocol::PhysicsSessionSettings settings;
  settings.vehicle_defaults = physics::BuildReferenceVehicleDefaults();
  protocol::WorldStatsMessage world;
  world.map_name = "melee";
  world.grid_columns = 8;
  world.grid_rows = 8;
  std::vector<net::Packet> poll;
  for (int i = 0; i < world_changes; ++i) {
    poll.push_back(MakePacket(22, world));
    poll.push_back(MakePacket(86, settings));
  }
  net::EntityUpdate own;
  own.entity_id = 40;
  own.component_mask = 1u | 2u | 32u;
  own.unit = 0;
  own.definition_team = own.team = 1;
  own.position = {100.0f, 100.0f, 200.0f};
  own.health = 1.0f;
  net::Update batch;
  batch.sequence = sequence;
  batch.updates = {own};
  protocol::TankMessage tank;
  tank.sequence = sequence + 1;
  tank.entity_id = 40;
  tank.team = 1;
  tank.position = *own.position;
  poll.push_back(MakePacket(14, batch));
  poll.push_back(MakePacket(24, tank));
  return poll;
}

// Arg: the world changes in the frame's poll.
void BM_FrameTakingAWorldFlood(benchmark::State& state) {
  FloodedSession session;
  session.Connect(net::ServerConnectionSettings{}, 0);
  std::uint64_t now = 1;
  std::uint32_t sequence = 10;
  for (auto _ : state) {
    state.PauseTiming();
    session.poll = Flood(static_cast<int>(state.range(0)), sequence);
    sequence += 2;
    state.ResumeTiming();
    session.Tick(now);
    now += 50;
  }
  if (session.own_vehicle_id != 40 || !session.network_world) state.SkipWithError("the flood did not end in play");
  state.counters["worlds_per_frame"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_FrameTakingAWorldFlood)->Arg(1)->Arg(4)->Arg(20)->Unit(benchmark::kMillisecond);

}  // namespace
