// Server datagrams per second through the session: the plain road (the
// connection decodes each datagram itself) against the session provider's
// road (a mod takes every datagram in and hands it back through the host).
// Each datagram is one update batch moving two entities; a frame takes 64.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "mods/host/mod_host.h"
#include "net/session/game_session.h"
#include "tests/mods/host/test_mods/test_mod.h"
#include "tests/support/in_memory_server_port.h"
#include "tests/support/in_memory_transport.h"
#include "tests/support/server_message_encoder.h"
#include "tools/fake_game_server/scripted_server.h"
#include "tools/sample_data/sample_data_set.h"

namespace {

using namespace quorvel::client;
namespace fake = quorvel::tools::fake_server;
using Bytes = std::vector<std::uint8_t>;

constexpr int kDatagramsPerFrame = 64;
// Also the fixed iteration count of the benchmark: Road encodes kFrames * kDatagramsPerFrame =
// 32,000 datagrams up front, and the timed loop takes each once with no bounds check, so the two
// counts must stay equal.
constexpr int kFrames = 500;

// Stands in for a loaded library by handing out the test mod's query function from this same
// program, so no real dll is needed. Any other export name gives null.
class InProcessLibrary final : public ModLibrary {
 public:
  void* FindExport(const char* name) override {
    return std::string(name) == "QuorvelModQuery"
               ? reinterpret_cast<void*>(&testing::TestMod<testing::kRedeliver>::Query)
               : nullptr;
  }
};

// One client session joined to a scripted server over an in-memory link, brought to the ready
// state and given its datagrams before timing starts. Link, port and server are built from one
// another, so their declaration order matters.
struct Road {
  explicit Road(bool provider)
      : folder(std::filesystem::temp_directory_path() / ("quorvel_mod_bench_" + std::to_string(provider))),
        link(std::make_shared<net::testing::InMemoryLink>()),
        port(link),
        server(port, PlayOptions()) {
    // Clears what an interrupted earlier run may have left behind.
    std::filesystem::remove_all(folder);
    quorvel::tools::WriteSampleDataFolder(folder / "data");
    session = std::make_unique<GameSession>(folder / "data", net::testing::InMemoryTransportFactory(link));
    if (provider) {
      std::filesystem::create_directories(folder / "mods" / "r");
      // Each stream is a temporary that closes at the end of its statement, so the files are
      // complete before the host is created. The id "r" must agree across mod.ini, client-mods.ini
      // and session_mod_id.
      std::ofstream(folder / "mods" / "r" / "mod.ini")
          << "[mod]\nid=r\napi=2\nbuild=" << ModSdkBuild() << "\nversion=1.0\ndll=r.dll\n";
      std::ofstream(folder / "mods" / "r" / "r.dll") << "MZ";
      std::ofstream(folder / "client-mods.ini") << "[mods]\nr=true\n";
      host = CreateModHost(*session, folder / "data",
                           [](const std::filesystem::path&) { return std::make_unique<InProcessLibrary>(); });
      ModHostOptions options;
      options.mods_root = folder / "mods";
      options.selection_file = folder / "client-mods.ini";
      options.mod_log = folder / "client-mods.log";
      options.session_mod_id = "r";
      // Selected before Connect, so the mod is in place when the first datagram arrives.
      host->SelectMods(options);
    }
    net::ServerConnectionSettings settings;
    // The clock gains at most 20 * 500 while connecting and 20 * 500 in the timed loop, 20,000 in
    // all, far below this limit.
    settings.timeout_ms = 1000000;
    session->Connect(settings, now);
    for (int i = 0; i < 500 && session->entities.Entities().size() < 2; ++i) Frame();
    if (session->Connection().State() != net::kStateReady) throw std::runtime_error("session did not get ready");
    // Batches after the server's first, each moving both entities a little.
    for (int i = 0; i < kFrames * kDatagramsPerFrame; ++i) {
      net::Packet packet;
      packet.opcode = 14;
      net::Update batch;
      // Sequences run on without a gap: i = 0 gives kPlayFirstBatch + 1.
      batch.sequence = fake::kPlayFirstBatch + 1 + static_cast<std::uint32_t>(i);
      for (const std::uint32_t id : {fake::kPlayHunterId, fake::kPlayHostileTankId}) {
        net::EntityUpdate update;
        update.entity_id = id;
        update.component_mask = 0x2u;  // position
        update.position = {0.001f * static_cast<float>(i % 100), 0.25f, 0.0f};
        batch.updates.push_back(update);
      }
      packet.message = batch;
      // Encoded with the live connection's codec, hence only after the ready check.
      datagrams.push_back(
          quorvel::server::protocol::testing::EncodeServerMessage(packet, session->Connection().Codec()));
    }
  }

  ~Road() {
    // The host was created on a reference to the session, so it goes first; both go before their
    // folder is removed. The error code keeps a failed removal from throwing out of the
    // destructor.
    host.reset();
    session.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  static fake::ScenarioOptions PlayOptions() {
    fake::ScenarioOptions options;
    fake::ParseScenario("play", options);
    options.map_name = "melee";
    return options;
  }

  void Frame() {
    server.Poll(now);
    session->Tick(now);
    session->Update(now);
    session->TakePendingPackets();
    now += 20;
  }

  std::filesystem::path folder;
  std::shared_ptr<net::testing::InMemoryLink> link;
  net::testing::InMemoryServerPort port;
  fake::ScriptedServer server;
  std::unique_ptr<GameSession> session;
  std::unique_ptr<ModHost> host;
  std::vector<Bytes> datagrams;
  std::uint64_t now = 1;
};

void BM_ServerDatagrams(benchmark::State& state) {
  Road road(state.range(0) != 0);
  std::size_t next = 0;
  Bytes sent;
  for (auto _ : state) {
    // Frame f takes datagrams 64f to 64f + 63, so the last frame, 499, ends at 31,999.
    for (int i = 0; i < kDatagramsPerFrame; ++i) road.port.SendDatagram(road.datagrams[next++]);
    road.session->Tick(road.now);
    road.session->TakePendingPackets();
    // The server isn't polled in this loop, so what the client sends is drained here.
    while (road.port.ReceiveDatagram(sent)) {
    }
    road.now += 20;
  }
  // A rate measured over a dropped connection would mean nothing, so the run reports an error.
  if (road.session->Connection().State() != net::kStateReady) state.SkipWithError("connection failed");
  state.SetItemsProcessed(state.iterations() * kDatagramsPerFrame);
  state.SetLabel(state.range(0) != 0 ? "session provider" : "plain decoding");
}
BENCHMARK(BM_ServerDatagrams)->Arg(0)->Arg(1)->Iterations(kFrames)->Unit(benchmark::kMicrosecond);

}  // namespace
