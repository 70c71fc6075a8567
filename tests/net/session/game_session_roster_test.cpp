// The roster order is sorted once at the end of a poll, however many of the
// poll's messages changed it, and comes out as sorting after every message
// leaves it (worked out apart, tests/net/session/roster_reference.h): among
// players of equal keys too, whose order that history decides.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "net/session/game_session.h"
#include "tests/net/session/roster_reference.h"
#include "tests/net/session/session_test_support.h"

namespace quorvel::client {
namespace {

namespace protocol = server::protocol;
using testing::MakePacket;
using testing::RosterReference;
using testing::ScriptedSession;

// Messages of few distinct values, so that many players tie and climb past
// and fall back to each other within one poll.
class RosterMessages {
 public:
  explicit RosterMessages(std::uint32_t seed) : random_(seed) {}

  net::Packet Next() {
    const int kind = Pick(0, 19);
    const auto id = static_cast<std::uint32_t>(Pick(1, 40));
    if (kind == 0) return MakePacket(27, protocol::RemoveFromRosterMessage{id});
    if (kind == 1) {
      protocol::RankingTableMessage table;
      const int rows = Pick(0, 6);
      for (int i = 0; i < rows; ++i) {
        table.rows.push_back({static_cast<std::uint32_t>(Pick(0, 4)), Value(), "", ""});
      }
      return MakePacket(80, table);
    }
    if (kind <= 5) {
      protocol::AddToRosterMessage add = testing::Roster(id, "p" + std::to_string(id));
      add.ranking_id = static_cast<std::uint32_t>(Pick(0, 4));
      return MakePacket(26, add);
    }
    protocol::UpdateStatsMessage stats;
    stats.player_id = id;
    stats.ranking_id = static_cast<std::uint32_t>(Pick(0, 4));
    stats.first_score = Value();
    stats.second_score = Value();
    return MakePacket(28, stats);
  }

  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

 private:
  float Value() { return static_cast<float>(Pick(-1, 1)); }

  std::mt19937 random_;
};

TEST(GameSessionRosterTest, APollSortsOnceAndLeavesTheOrderSortingAfterEachMessageGives) {
  for (const std::uint32_t seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(seed);
    RosterMessages messages(seed);
    RosterReference reference;
    ScriptedSession session;
    session.Connect(net::ServerConnectionSettings{}, 0);
    std::uint64_t polls_with_changes = 0;
    for (int poll = 0; poll < 200; ++poll) {
      std::vector<net::Packet> packets;
      const int count = messages.Pick(1, 40);
      for (int i = 0; i < count; ++i) packets.push_back(messages.Next());
      bool tables = false;
      for (const net::Packet& packet : packets) {
        reference.Apply(packet);
        tables = tables || std::holds_alternative<protocol::RankingTableMessage>(packet.message);
      }
      session.script.push_back(packets);
      const std::uint64_t sorts = session.counters.roster_sorts;
      session.Tick(static_cast<std::uint64_t>(poll) + 1);
      ASSERT_EQ(session.roster_order, reference.Order()) << "poll " << poll;
      if (!tables) {
        EXPECT_LE(session.counters.roster_sorts - sorts, 1u) << "poll " << poll;
      }
      polls_with_changes += session.counters.roster_sorts != sorts ? 1 : 0;
    }
    EXPECT_GT(polls_with_changes, 100u);
  }
}

// A message that leaves a player's keys as they were changes no order, and
// costs the poll no sort.
TEST(GameSessionRosterTest, UnchangedKeysCostNoSort) {
  ScriptedSession session;
  session.Connect(net::ServerConnectionSettings{}, 0);
  session.script.push_back({MakePacket(26, testing::Roster(1, "a")), MakePacket(26, testing::Roster(2, "b"))});
  session.Tick(1);
  ASSERT_EQ(session.counters.roster_sorts, 1u);
  protocol::UpdateStatsMessage stats;
  stats.player_id = 2;
  stats.kills = 5;  // not a key of the order
  session.script.push_back({MakePacket(28, stats), MakePacket(28, stats)});
  session.Tick(2);
  EXPECT_EQ(session.counters.roster_sorts, 1u);
  EXPECT_EQ(session.players.at(2).kills, 5u);
  EXPECT_EQ(session.roster_order, (std::vector<std::int32_t>{1, 2}));
}

}  // namespace
}  // namespace quorvel::client
