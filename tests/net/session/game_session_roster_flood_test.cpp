// A 730-row ranking and 1000 players, then UPDATE_STATS as fast as the client
// reads them, through the in-memory link and the real connection: each frame
// takes hundreds of them, sorts the roster once, and ends with the order that
// sorting after every message gives (worked out apart from the messages the
// session handled).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <variant>

#include "net/framing.h"
#include "net/protocol/codec.h"
#include "tests/net/session/roster_reference.h"
#include "tests/net/session/scripted_play.h"
#include "tests/support/server_message_encoder.h"

namespace quorvel::client {
namespace {

namespace protocol = server::protocol;
using testing::MakePacket;

constexpr std::uint32_t kRankingRows = 730;
constexpr std::uint32_t kPlayers = 1000;
constexpr std::uint32_t kFirstPlayer = 5000;  // clear of the scripted server's own players

TEST(GameSessionRosterFloodTest, AnUpdateStatsFloodSortsTheRosterOnceAFrame) {
  testing::ScriptedPlay play;
  ASSERT_TRUE(play.LogIn());
  testing::RosterReference reference;
  int frame_messages = 0;
  play.session.packet_observer = [&](const net::Packet& packet) {
    reference.Apply(packet);
    ++frame_messages;
  };
  const protocol::Codec codec;
  const auto send = [&](const net::Packet& packet) {
    play.port.SendStream(net::FrameTcpPayload(protocol::testing::EncodeServerMessage(packet, codec)));
  };
  std::mt19937 random(7);
  const auto pick = [&](std::uint32_t count) {
    return std::uniform_int_distribution<std::uint32_t>(0, count - 1)(random);
  };

  protocol::RankingTableMessage table;
  for (std::uint32_t i = 0; i < kRankingRows; ++i) table.rows.push_back({i, static_cast<float>(pick(8)), "", ""});
  send(MakePacket(80, table));
  for (std::uint32_t i = 0; i < kPlayers; ++i) {
    protocol::AddToRosterMessage add = testing::Roster(kFirstPlayer + i, "player" + std::to_string(i), 1 + i % 2);
    add.ranking_id = pick(kRankingRows);
    send(MakePacket(26, add));
  }
  ASSERT_TRUE(play.RunUntil([&] { return play.session.players.size() >= kPlayers; }));
  ASSERT_EQ(play.session.roster_order, reference.Order());

  // Each frame finds more waiting than a poll reads (1024 TCP frames).
  int most_sorts = 0;
  int fewest_messages = 1 << 30;
  for (int frame = 0; frame < 3; ++frame) {
    for (int i = 0; i < 1100; ++i) {
      protocol::UpdateStatsMessage stats;
      stats.player_id = kFirstPlayer + pick(kPlayers);
      stats.team = 1 + stats.player_id % 2;
      stats.ranking_id = pick(kRankingRows);
      stats.first_score = static_cast<float>(pick(4));
      stats.second_score = static_cast<float>(pick(4));
      send(MakePacket(28, stats));
    }
    const std::uint64_t sorts = play.session.counters.roster_sorts;
    frame_messages = 0;
    play.Frame();
    most_sorts = std::max(most_sorts, static_cast<int>(play.session.counters.roster_sorts - sorts));
    fewest_messages = std::min(fewest_messages, frame_messages);
  }
  ASSERT_EQ(play.session.Connection().State(), net::kStateReady) << play.session.Connection().FailureText();
  EXPECT_GE(fewest_messages, 1000) << "every frame meets the flood";
  EXPECT_EQ(most_sorts, 1);
  EXPECT_EQ(play.session.roster_order, reference.Order());
}

}  // namespace
}  // namespace quorvel::client
