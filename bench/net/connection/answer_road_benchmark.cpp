// The answers' road: one frame's Poll of the connection while the server
// sends what asks for answers and makes no packets (datagrams of IGNORE
// controls, datagrams packed with copies of a record the client has, pings
// over TCP), over real loopback sockets, so that every answer is the system
// call it is in a game. Each iteration is one frame: the server's share of
// the flood arrives, then the client polls once; only the Poll is timed, in
// wall time; between two, the send thread sends what the last handed it.
// The counter "sends" is the datagrams one Poll sent; the frame's length on
// the connection's clock is an argument (16 ms, 60 frames a second; 140 and
// 280 ms, the release client's under Wine and half that).
//
// BM_SkipAhead plays the scripted server's skip (tools/fake_game_server/
// skip_ahead.h) over the in-memory link at a frame every 16, 140 or 280 ms:
// the server steps a millisecond at a time between the client's Polls.
// "answers_per_s" is the skip's acknowledgements a second of the
// connection's clock, "worst_ack_ms" the longest from a datagram's first
// send to its last acknowledgement, "most_tries" the most sends of one
// datagram, "whole" the datagrams wholly acknowledged of "datagrams".
//
// BM_PlayAnswers plays the scripted game (login, world, spawn, updates,
// pings) over the in-memory link for 20 s of 16 ms frames: valid play's
// worst, "most_sends" the most datagrams one Poll sent; with send_thread 1
// through the client's send thread, "most_waiting" the longest its queue was.
//
// BM_SlowSends plays the skip over the in-memory link in wall time, each
// datagram send spinning for send_us, as a send under Wine on a busy machine
// takes about 0.2 ms: the client's sends in the call (send_thread 0, as
// before the send thread) or on the send thread (1), a Poll every frame_ms
// of wall time, the server living through each millisecond between, for
// 4 s. "poll_ms" and "worst_poll_ms" are the Polls' wall time; "whole",
// "datagrams", "most_tries" and "worst_ack_ms" as in BM_SkipAhead, of the
// datagrams the skip sent in that time. The counters of BM_AnswerFlood: the
// client's own connection, so "sends" are the datagrams it handed to its send
// thread, "most_waiting" the longest that thread's queue was.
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
#include "net/send_thread_transport.h"
#include "net/server_connection.h"
#include "tests/support/in_memory_server_port.h"
#include "tests/support/in_memory_transport.h"
#include "tools/fake_game_server/loopback_server_sockets.h"
#include "tools/fake_game_server/scripted_server.h"
#include "tools/fake_game_server/server_wire.h"
#include "tools/fake_game_server/skip_ahead.h"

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

net::ServerConnectionSettings PilotSettings() {
  net::ServerConnectionSettings settings;
  settings.handle = "Pilot";
  settings.password = "secret";
  return settings;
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
    // A millisecond a step: the send thread's sends take wall time.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// The wall time of a run's Polls, the benchmark's clock running only inside them.
struct PollTimes {
  std::uint64_t polls = 0;
  double total_ms = 0.0;
  double worst_ms = 0.0;

  void Poll(benchmark::State& state, net::ServerConnection& connection, std::uint64_t now) {
    state.ResumeTiming();
    const auto begun = std::chrono::steady_clock::now();
    connection.Poll(now);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun).count();
    state.PauseTiming();
    ++polls;
    total_ms += ms;
    worst_ms = std::max(worst_ms, ms);
  }
  double MeanMs() const { return total_ms / static_cast<double>(std::max<std::uint64_t>(polls, 1)); }
};

enum Flood : std::int64_t { kIgnores = 0, kOldRecords = 1, kTcpPings = 2 };

void BM_AnswerFlood(benchmark::State& state) {
  const auto flood = static_cast<Flood>(state.range(0));
  const auto datagrams = static_cast<int>(state.range(1));
  const auto frame_ms = static_cast<std::uint64_t>(state.range(2));
  fake::LoopbackServerSockets port;
  fake::ScriptedServer server(port, PlayOptions());
  net::ServerConnection connection;
  net::ServerConnectionSettings settings = PilotSettings();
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
  const std::uint64_t handed_at_spawn = connection.Statistics().datagrams_sent;
  std::uint64_t heard_count = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Between two frames the send thread sends what the last Poll handed it
    // (a frame's wall time at most; a datagram the system refused never comes).
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(frame_ms);
    do {
      while (port.ReceiveDatagram(heard)) ++heard_count;
    } while (heard_count < connection.Statistics().datagrams_sent - handed_at_spawn &&
             std::chrono::steady_clock::now() < give_up);
    for (int i = 0; i < datagrams; ++i) {
      if (flood == kTcpPings) {
        port.SendStream(unit);
      } else {
        port.SendDatagram(unit);
      }
    }
    const std::uint64_t sent_before = connection.Statistics().datagrams_sent;
    now += frame_ms;
    state.ResumeTiming();
    connection.Poll(now);
    state.PauseTiming();
    sends += connection.Statistics().datagrams_sent - sent_before;
    state.ResumeTiming();
  }
  if (connection.State() == net::kStateFailed) state.SkipWithError(connection.FailureText().c_str());
  state.counters["sends"] = benchmark::Counter(static_cast<double>(sends), benchmark::Counter::kAvgIterations);
  state.counters["most_waiting"] = static_cast<double>(connection.Statistics().send_thread.most_waiting);
}
// Datagrams (or TCP writes of 1000 pings) a frame: 16 fit the socket's buffer.
BENCHMARK(BM_AnswerFlood)
    ->ArgNames({"flood", "per_frame", "frame_ms"})
    ->Args({kIgnores, 1, 16})
    ->Args({kIgnores, 16, 16})
    ->Args({kIgnores, 16, 140})
    ->Args({kIgnores, 16, 280})
    ->Args({kOldRecords, 1, 16})
    ->Args({kOldRecords, 16, 16})
    ->Args({kOldRecords, 16, 140})
    ->Args({kTcpPings, 2, 16})
    ->Args({kTcpPings, 2, 140})
    ->Iterations(200)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

net::TransportFactory LinkFactory(const std::shared_ptr<net::testing::InMemoryLink>& link, bool send_thread) {
  net::TransportFactory factory = net::testing::InMemoryTransportFactory(link);
  return send_thread ? net::WithSendThread(std::move(factory)) : factory;
}

void BM_PlayAnswers(benchmark::State& state) {
  const bool send_thread = state.range(0) != 0;
  std::uint64_t most = 0;
  std::uint64_t most_waiting = 0;
  for (auto _ : state) {
    auto link = std::make_shared<net::testing::InMemoryLink>();
    net::testing::InMemoryServerPort port(link);
    fake::ScriptedServer server(port, PlayOptions());
    net::ServerConnection connection(LinkFactory(link, send_thread));
    std::uint64_t now = 1;
    connection.Connect(PilotSettings(), now);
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
      // A millisecond of wall time a frame, in which the send thread sends the frame's few.
      if (send_thread) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (connection.State() != net::kStateReady) continue;
      actions[1] = static_cast<float>(t % 1000) / 1000.0f;
      connection.SendInput(actions, false);
      if (!asked) {
        asked = true;
        connection.SendOrdered(protocol::EncodeSpawnRequest(3, 0), false);
      }
    }
    if (connection.State() != net::kStateReady) state.SkipWithError("the scripted session did not stay ready");
    connection.Reset();
    most_waiting = std::max(most_waiting, connection.Statistics().send_thread.most_waiting);
  }
  state.counters["most_sends"] = static_cast<double>(most);
  state.counters["most_waiting"] = static_cast<double>(most_waiting);
}
BENCHMARK(BM_PlayAnswers)->ArgName("send_thread")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SkipAhead(benchmark::State& state) {
  const auto frame_ms = static_cast<std::uint64_t>(state.range(0));
  // The world's ordered stream, which the scripted world leaves expecting sequence 5.
  constexpr std::uint8_t kWorldStream = 50;
  constexpr std::uint16_t kAfterWorld = 5;
  constexpr std::uint64_t kMostMs = 60000;
  double answers_per_s = 0.0;
  double worst_poll_ms = 0.0;
  double poll_ms = 0.0;
  std::uint64_t worst_ack_ms = 0;
  int most_tries = 0;
  std::size_t whole = 0;
  std::size_t count = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto link = std::make_shared<net::testing::InMemoryLink>();
    net::testing::InMemoryServerPort port(link);
    fake::ScriptedServer server(port, PlayOptions());
    net::ServerConnection connection(net::testing::InMemoryTransportFactory(link));
    std::uint64_t now = 1;
    connection.Connect(PilotSettings(), now);
    if (!PlayUntilSpawned(server, connection, now)) {
      state.SkipWithError("the scripted session did not reach the spawn");
      return;
    }
    link->to_server_datagrams.clear();
    fake::SkipAhead skip(kWorldStream, kAfterWorld);
    const std::uint64_t start = now;
    PollTimes times;
    Bytes heard;
    while (!skip.Over() && now < start + kMostMs) {
      for (std::uint64_t t = now; t < now + frame_ms; ++t) {
        while (port.ReceiveDatagram(heard)) {
          if (heard.size() == 5 && heard[0] == 2 && heard[1] == 1) {
            skip.OnAck(heard[2], static_cast<std::uint16_t>((heard[3] << 8) | heard[4]), t);
          }
        }
        const Bytes due = skip.Due(t);
        if (!due.empty()) port.SendDatagram(due);
      }
      now += frame_ms;
      times.Poll(state, connection, now);
    }
    // The last Poll's answers.
    while (port.ReceiveDatagram(heard)) {
      if (heard.size() == 5 && heard[0] == 2 && heard[1] == 1) {
        skip.OnAck(heard[2], static_cast<std::uint16_t>((heard[3] << 8) | heard[4]), now);
      }
    }
    answers_per_s = static_cast<double>(skip.AcksHeard()) * 1000.0 / static_cast<double>(now - start);
    poll_ms = times.MeanMs();
    worst_poll_ms = std::max(worst_poll_ms, times.worst_ms);
    count = skip.DatagramCount();
    whole = 0;
    for (const fake::SkipAheadDatagram& d : skip.Datagrams()) {
      most_tries = std::max(most_tries, d.tries);
      if (d.acknowledged_at == 0) continue;
      ++whole;
      worst_ack_ms = std::max(worst_ack_ms, d.acknowledged_at - d.first_sent_at);
    }
    if (connection.State() == net::kStateFailed) state.SkipWithError(connection.FailureText().c_str());
    state.ResumeTiming();
  }
  state.counters["answers_per_s"] = answers_per_s;
  state.counters["worst_ack_ms"] = static_cast<double>(worst_ack_ms);
  state.counters["most_tries"] = most_tries;
  state.counters["whole"] = static_cast<double>(whole);
  state.counters["datagrams"] = static_cast<double>(count);
  state.counters["poll_ms"] = poll_ms;
  state.counters["worst_poll_ms"] = worst_poll_ms;
}
BENCHMARK(BM_SkipAhead)->ArgName("frame_ms")->Arg(16)->Arg(140)->Arg(280)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SlowSends(benchmark::State& state) {
  const auto frame_ms = static_cast<std::uint64_t>(state.range(0));
  const auto send_us = state.range(1);
  const bool send_thread = state.range(2) != 0;
  constexpr std::uint8_t kWorldStream = 50;
  constexpr std::uint16_t kAfterWorld = 5;
  constexpr std::uint64_t kRunMs = 4000;
  double worst_poll_ms = 0.0;
  double poll_ms = 0.0;
  std::uint64_t worst_ack_ms = 0;
  int most_tries = 0;
  std::size_t whole = 0;
  std::size_t sent = 0;
  std::uint64_t most_waiting = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto link = std::make_shared<net::testing::InMemoryLink>();
    // Set before the send thread runs, which reads it.
    link->datagram_send_cost = std::chrono::microseconds(send_us);
    net::testing::InMemoryServerPort port(link);
    fake::ScriptedServer server(port, PlayOptions());
    net::ServerConnection connection(LinkFactory(link, send_thread));
    std::uint64_t now = 1;
    connection.Connect(PilotSettings(), now);
    if (!PlayUntilSpawned(server, connection, now)) {
      state.SkipWithError("the scripted session did not reach the spawn");
      return;
    }
    link->TakeServerDatagrams();
    fake::SkipAhead skip(kWorldStream, kAfterWorld);
    const std::uint64_t start = now;
    const auto wall_start = std::chrono::steady_clock::now();
    std::uint64_t stepped = now;
    std::uint64_t next_poll = now + frame_ms;
    PollTimes times;
    Bytes heard;
    auto hear = [&](std::uint64_t t) {
      while (port.ReceiveDatagram(heard)) {
        if (heard.size() == 5 && heard[0] == 2 && heard[1] == 1) {
          skip.OnAck(heard[2], static_cast<std::uint16_t>((heard[3] << 8) | heard[4]), t);
        }
      }
    };
    while (!skip.Over() && stepped < start + kRunMs) {
      const auto wall_ms = static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - wall_start).count());
      // The server lives through every millisecond of wall time since it last ran.
      for (; stepped < start + wall_ms; ++stepped) {
        hear(stepped);
        const Bytes due = skip.Due(stepped);
        if (!due.empty()) port.SendDatagram(due);
      }
      if (stepped < next_poll) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        continue;
      }
      now = stepped;
      next_poll = now + frame_ms;
      times.Poll(state, connection, now);
    }
    poll_ms = times.MeanMs();
    worst_poll_ms = std::max(worst_poll_ms, times.worst_ms);
    whole = 0;
    sent = 0;
    for (const fake::SkipAheadDatagram& d : skip.Datagrams()) {
      most_tries = std::max(most_tries, d.tries);
      if (d.tries > 0) ++sent;
      if (d.acknowledged_at == 0) continue;
      ++whole;
      worst_ack_ms = std::max(worst_ack_ms, d.acknowledged_at - d.first_sent_at);
    }
    if (connection.State() == net::kStateFailed) state.SkipWithError(connection.FailureText().c_str());
    connection.Reset();
    most_waiting = connection.Statistics().send_thread.most_waiting;
    state.ResumeTiming();
  }
  state.counters["whole"] = static_cast<double>(whole);
  state.counters["datagrams"] = static_cast<double>(sent);
  state.counters["most_tries"] = most_tries;
  state.counters["worst_ack_ms"] = static_cast<double>(worst_ack_ms);
  state.counters["poll_ms"] = poll_ms;
  state.counters["worst_poll_ms"] = worst_poll_ms;
  state.counters["most_waiting"] = static_cast<double>(most_waiting);
}
BENCHMARK(BM_SlowSends)
    ->ArgNames({"frame_ms", "send_us", "send_thread"})
    ->Args({140, 200, 0})
    ->Args({140, 200, 1})
    ->Args({280, 200, 0})
    ->Args({280, 200, 1})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
