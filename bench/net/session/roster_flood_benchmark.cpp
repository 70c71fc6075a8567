// One poll of the session (GameSession::Tick over packets already decoded)
// that brings UPDATE_STATS for a roster of `players` under a 730-row
// ranking: the roster order's upkeep, without the wire. Valid play brings
// one change at a time; a flood up to 2048 a poll.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "net/session/game_session.h"
#include "tests/support/in_memory_transport.h"

namespace {

using namespace quorvel::client;
namespace protocol = quorvel::server::protocol;

// Stands in for the connection: a poll returns a copy of `next` without clearing it, so the same
// packets would come again at every Tick until the benchmark replaces them.
class PolledSession : public GameSession {
 public:
  PolledSession()
      : GameSession("no_data_folder",
                    net::testing::InMemoryTransportFactory(std::make_shared<net::testing::InMemoryLink>())) {}
  std::vector<net::Packet> next;

 protected:
  std::vector<net::Packet> PollConnection(std::uint64_t) override { return next; }
};

net::Packet Packet(std::uint8_t opcode, protocol::ServerMessage message) {
  net::Packet packet;
  packet.opcode = opcode;
  packet.message = std::move(message);
  return packet;
}

// Arguments: players, UPDATE_STATS a poll.
void BM_RosterPollOfUpdateStats(benchmark::State& state) {
  const auto players = static_cast<std::uint32_t>(state.range(0));
  const auto per_poll = static_cast<int>(state.range(1));
  PolledSession session;
  session.Connect(net::ServerConnectionSettings{}, 0);
  protocol::RankingTableMessage table;
  // Ids 0 to 729 cover every `ranking_id` drawn below with % 730. The second value cycles through
  // 0 to 15, so 45 or 46 rows share each one.
  for (std::uint32_t i = 0; i < 730; ++i) table.rows.push_back({i, static_cast<float>(i % 16), "", ""});
  session.next.push_back(Packet(80, table));
  for (std::uint32_t i = 0; i < players; ++i) {
    protocol::AddToRosterMessage add;
    add.player_id = i + 1;
    add.team = 1 + i % 2;
    add.name = "player" + std::to_string(i);
    add.ranking_id = i % 730;
    session.next.push_back(Packet(26, add));
  }
  // Untimed: the table and the additions must be in before the loop, whose updates name these
  // players.
  session.Tick(1);
  // The fixed seed gives every run the same sequence of updates.
  std::mt19937 random(5);
  const auto poll = [&] {
    std::vector<net::Packet> packets;
    for (int i = 0; i < per_poll; ++i) {
      protocol::UpdateStatsMessage stats;
      // Ids stay within 1 to `players`, as added above. Draws may repeat: 2048 updates over 1000
      // players must hit some more than once in a poll.
      stats.player_id = 1 + random() % players;
      stats.team = 1 + stats.player_id % 2;
      stats.ranking_id = random() % 730;
      stats.first_score = static_cast<float>(random() % 8);
      stats.second_score = static_cast<float>(random() % 8);
      packets.push_back(Packet(28, stats));
    }
    return packets;
  };
  std::uint64_t now = 2;
  for (auto _ : state) {
    // Building the packets stays off the clock; the copy that PollConnection makes of them does
    // not.
    state.PauseTiming();
    session.next = poll();
    state.ResumeTiming();
    session.Tick(now++);
  }
  // Guards against timing updates for a roster that was never filled.
  if (session.roster_order.size() != players) state.SkipWithError("the roster did not arrive");
  state.counters["messages"] = per_poll;
}
BENCHMARK(BM_RosterPollOfUpdateStats)
    ->Args({32, 1})
    ->Args({1000, 1})
    ->Args({1000, 1024})
    ->Args({1000, 2048})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
