// One frame's GameSession::Update (the entity table moved to the render time,
// the prediction advanced) in a Ready session against the scripted server on
// the sample map, with the own Tank predicted among `tanks` hostile Tanks,
// each holding a queue of snapshots from the batches that brought it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "net/session/game_session.h"
#include "net/session/network_world.h"
#include "tests/support/in_memory_server_port.h"
#include "tests/support/in_memory_transport.h"
#include "tools/fake_game_server/scripted_server.h"
#include "tools/sample_data/sample_data_set.h"

namespace {

using namespace quorvel::client;
namespace fake = quorvel::tools::fake_server;

// Brings a session to Ready by stepping the scripted server and the client on one clock, then
// hands made-up packets straight to HandlePacket to fill the entity table. Play's constructor does
// the first part and adds the own vehicle, AddTanks the rest, and the timed loop then calls Update
// alone, without server or Tick. The sample data is written once per process into a temporary
// folder, after removing what an earlier run left, and server and session both use it.
const std::filesystem::path& DataFolder() {
  static const std::filesystem::path folder = [] {
    const auto path = std::filesystem::temp_directory_path() / "quorvel_session_update_benchmark";
    std::filesystem::remove_all(path);
    quorvel::tools::WriteSampleDataFolder(path);
    return path;
  }();
  return folder;
}

fake::ScenarioOptions PlayOptions() {
  fake::ScenarioOptions options;
  fake::ParseScenario("play", options);
  options.map_name = "melee";
  options.data_folder = DataFolder();
  return options;
}

struct Play {
  Play()
      : port(link), server(port, PlayOptions()), session(DataFolder(), net::testing::InMemoryTransportFactory(link)) {
    net::ServerConnectionSettings settings;
    settings.handle = "Pilot";
    // About 58800 frames of 17 ms, far beyond the 500 the setup may take.
    settings.timeout_ms = 1000000;
    session.Connect(settings, now);
    // Both conditions are needed, as the world pointer is null until the session has made one. 500
    // frames are 8.5 s of session time, after which the constructor throws.
    for (int i = 0; i < 500 && !(session.network_world && session.Connection().State() == net::kStateReady); ++i) {
      Frame();
    }
    if (!session.network_world || session.Connection().State() != net::kStateReady) {
      throw std::runtime_error("session did not get ready");
    }
    // The own vehicle is injected rather than asked for with a spawn request. Its id 4000 stays
    // clear of the hostile Tanks, which start at 20000.
    quorvel::server::protocol::TankMessage tank;
    tank.sequence = sequence;
    tank.entity_id = 4000;
    tank.team = 1;
    tank.position = {1024.0f, 1024.0f, 120.0f};
    net::Packet packet;
    packet.opcode = 24;
    packet.message = tank;
    session.HandlePacket(packet, now);
    if (!session.network_world->LocalVehicle()) throw std::runtime_error("no own vehicle");
  }

  // The server goes first, so the client's Tick can take in what it sent in the same frame. The
  // pending packets are taken and dropped, or they would pile up, and the clock moves last so that
  // every step sees one time.
  void Frame() {
    server.Poll(now);
    session.Tick(now);
    session.Update(now);
    session.TakePendingPackets();
    now += 17;
  }

  // `rounds` batches of every Tank, 255 a batch, each adding a snapshot.
  void AddTanks(int tanks, int rounds) {
    for (int round = 0; round < rounds; ++round) {
      // 4000 Tanks make 16 batches, the last with 175.
      for (int first = 0; first < tanks; first += 255) {
        net::Packet packet;
        packet.opcode = 14;
        net::Update batch;
        // Raised for each batch and kept across calls, so every batch is newer than the last: the
        // first carries 100020.
        batch.sequence = sequence += 20;
        for (int i = first; i < tanks && i < first + 255; ++i) {
          net::EntityUpdate& u = batch.updates.emplace_back();
          // The same ids in every round, so later rounds add snapshots to existing Tanks instead
          // of making new ones.
          u.entity_id = static_cast<std::uint32_t>(20000 + i);
          // Only the groups filled below: identity, position and health. No velocity or angles are
          // sent.
          u.component_mask = 1u | 2u | 32u;
          u.unit = 0;
          u.team = 2;
          u.definition_team = 2;
          // A grid 64 wide, 16 units apart: Tank 3999 is at x = 560, y = 1056. The height rises by
          // 1 each round, so successive snapshots differ.
          u.position = quorvel::server::protocol::Vector3{64.0f + 16.0f * static_cast<float>(i % 64),
                                                          64.0f + 16.0f * static_cast<float>(i / 64),
                                                          static_cast<float>(100 + round)};
          u.health = 1.0f;
        }
        packet.message = std::move(batch);
        session.HandlePacket(packet, now);
      }
      // One frame a round, so a round's batches share a time and rounds lie 17 ms apart.
      Frame();
    }
  }

  // Must stay the first member: members are initialised in declared order, and port and session
  // are both built from it.
  std::shared_ptr<net::testing::InMemoryLink> link = std::make_shared<net::testing::InMemoryLink>();
  net::testing::InMemoryServerPort port;
  fake::ScriptedServer server;
  GameSession session;
  std::uint64_t now = 1;
  std::uint32_t sequence = 100000;
};

// Arguments: the Tanks, and the batches that brought each (its snapshots
// queue up until the render time reaches them).
void BM_SessionUpdate(benchmark::State& state) {
  Play play;
  play.AddTanks(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  std::size_t snapshots = 0;
  // Counted before the timed loop, whose advancing clock can use the snapshots up.
  for (const auto& [id, entity] : play.session.entities.Entities()) snapshots += entity.motion.snapshots.size();
  for (auto _ : state) {
    play.session.Update(play.now);
    play.now += 17;
  }
  state.counters["entities"] = static_cast<double>(play.session.entities.Entities().size());
  state.counters["snapshots"] = static_cast<double>(snapshots);
}
// No Tanks gives the base cost; 48 rounds spread each Tank's snapshots over about 0.8 s.
BENCHMARK(BM_SessionUpdate)->Args({0, 3})->Args({4000, 3})->Args({4000, 48})->Unit(benchmark::kMillisecond);

}  // namespace
