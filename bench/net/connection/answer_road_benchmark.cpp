// The answers' road: one frame's Poll of the connection while the server
// sends what asks for answers and makes no packets (datagrams of IGNORE
// controls, datagrams packed with copies of a record the client has, pings
// over TCP), over real loopback sockets, so that every answer is the system
// call it is in a game. Each iteration is one frame: the server's share of
// the flood arrives, then the client polls once; only the Poll is timed, in
// wall time. The counter "sends" is the datagrams one Poll sent.
//
// BM_PlayAnswers plays the scripted game (login, world, spawn, updates,
// pings) over the in-memory link for 20 s of 16 ms frames: valid play's
// worst, "most_sends" the most datagrams one Poll sent.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <variant>
#include <vector>

#include "net/framing.h"
#include "net/protocol/client_requests.h"
#include "net/server_connection.h"
#include "tests/support/in_memory_server_port.h"
#include "tests/support/in_memory_transport.h"
#include "tools/fake_game_server/loopback_server_sockets.h"
#include "tools/fake_game_server/scripted_server.h"
#include "tools/fake_game_server/server_wire.h"

namespace {

using namespace quorvel::client;
namespace fake = quorvel::tools::fake_server;
namespace protocol = quorvel::server::protocol;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t kFrameMs = 16;
// The world's PLAYER record, delivered before the flood: every copy is old.
constexpr std::uint8_t kPlayerOpcode = 23;
constexpr std::uint16_t kPlayerSequence = 3;

fake::ScenarioOptions PlayOptions() {
  fake::ScenarioOptions options;
  fake::ParseScenario("play", options);
  options.map_name = "melee";
  return options;
}

// Logs in and asks for a spawn, polling both ends until the own vehicle came.
template <typename Server>
bool PlayUntilSpawned(Server& server, net::ServerConnection& connection, std::uint64_t& now) {
  bool asked = false;
  for (int step = 0; step < 2000; ++step, now += kFrameMs) {
    server.Poll(now);
    for (const net::Packet& packet : connection.Poll(now)) {
      if (std::holds_alternative<protocol::WorldStatsMessage>(packet.message)) {
        connection.WorldLoaded(connection.WorldGeneration());
      }
      if (std::holds_alternative<protocol::TankMessage>(packet.message)) return true;
    }
    if (connection.State() == net::kStateFailed) return false;
    if (connection.State() == net::kStateReady && !asked) {
      asked = true;
      connection.SendOrdered(protocol::EncodeSpawnRequest(3, 0), false);
    }
    if (connection.State() != net::kStateReady) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

enum Flood : std::int64_t { kIgnores = 0, kOldRecords = 1, kTcpPings = 2 };

void BM_AnswerFlood(benchmark::State& state) {
  const auto flood = static_cast<Flood>(state.range(0));
  const auto datagrams = static_cast<int>(state.range(1));
  fake::LoopbackServerSockets port;
  fake::ScriptedServer server(port, PlayOptions());
  net::ServerConnection connection;
  net::ServerConnectionSettings settings;
  settings.handle = "Pilot";
  settings.password = "secret";
  settings.port = port.TcpPort();
  std::uint64_t now = 1;
  connection.Connect(settings, now);
  if (!PlayUntilSpawned(server, connection, now)) {
    state.SkipWithError("the scripted session did not reach the spawn");
    return;
  }
  // What one datagram or one TCP write of the flood holds.
  Bytes unit;
  if (flood == kIgnores) {
    for (int i = 0; i < 768; ++i) unit.insert(unit.end(), {1, kPlayerOpcode, 0, kPlayerSequence});
  } else if (flood == kOldRecords) {
    const Bytes record = fake::Record(fake::Player(7), kPlayerSequence);
    while (unit.size() + record.size() <= net::kMaxDatagramSize) unit.insert(unit.end(), record.begin(), record.end());
  } else {
    for (std::uint32_t i = 0; i < 1000; ++i) {
      const Bytes frame = net::FrameTcpPayload(protocol::EncodePing(11, i));
      unit.insert(unit.end(), frame.begin(), frame.end());
    }
  }
  std::uint64_t sends = 0;
  Bytes heard;
  for (auto _ : state) {
    state.PauseTiming();
    while (port.ReceiveDatagram(heard)) {
    }
    for (int i = 0; i < datagrams; ++i) {
      if (flood == kTcpPings) {
        port.SendStream(unit);
      } else {
        port.SendDatagram(unit);
      }
    }
    const std::uint64_t sent_before = connection.Statistics().datagrams_sent;
    now += kFrameMs;
    state.ResumeTiming();
    connection.Poll(now);
    state.PauseTiming();
    sends += connection.Statistics().datagrams_sent - sent_before;
    state.ResumeTiming();
  }
  if (connection.State() == net::kStateFailed) state.SkipWithError(connection.FailureText().c_str());
  state.counters["sends"] = benchmark::Counter(static_cast<double>(sends), benchmark::Counter::kAvgIterations);
}
// Datagrams (or TCP writes of 1000 pings) a frame: 16 fit the socket's buffer.
BENCHMARK(BM_AnswerFlood)
    ->ArgNames({"flood", "per_frame"})
    ->Args({kIgnores, 1})
    ->Args({kIgnores, 16})
    ->Args({kOldRecords, 1})
    ->Args({kOldRecords, 16})
    ->Args({kTcpPings, 2})
    ->Iterations(200)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_PlayAnswers(benchmark::State& state) {
  std::uint64_t most = 0;
  for (auto _ : state) {
    auto link = std::make_shared<net::testing::InMemoryLink>();
    net::testing::InMemoryServerPort port(link);
    fake::ScriptedServer server(port, PlayOptions());
    net::ServerConnection connection(net::testing::InMemoryTransportFactory(link));
    net::ServerConnectionSettings settings;
    settings.handle = "Pilot";
    settings.password = "secret";
    std::uint64_t now = 1;
    connection.Connect(settings, now);
    bool asked = false;
    net::ActionArray actions{};
    for (std::uint64_t t = 0; t < 20000; t += kFrameMs, now += kFrameMs) {
      server.Poll(now);
      const std::uint64_t sent_before = connection.Statistics().datagrams_sent;
      for (const net::Packet& packet : connection.Poll(now)) {
        if (std::holds_alternative<protocol::WorldStatsMessage>(packet.message)) {
          connection.WorldLoaded(connection.WorldGeneration());
        }
      }
      most = std::max(most, connection.Statistics().datagrams_sent - sent_before);
      if (connection.State() != net::kStateReady) continue;
      actions[1] = static_cast<float>(t % 1000) / 1000.0f;
      connection.SendInput(actions, false);
      if (!asked) {
        asked = true;
        connection.SendOrdered(protocol::EncodeSpawnRequest(3, 0), false);
      }
    }
    if (connection.State() != net::kStateReady) state.SkipWithError("the scripted session did not stay ready");
  }
  state.counters["most_sends"] = static_cast<double>(most);
}
BENCHMARK(BM_PlayAnswers)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
