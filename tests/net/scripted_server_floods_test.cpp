// The scripted server's message floods, read by the real connection over the
// in-memory link: every message decodes, each round holds what the flood
// names, and the world before the flood announces the grid its messages need.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "net/protocol/client_requests.h"
#include "net/protocol/physics_session.h"
#include "net/server_connection.h"
#include "tests/support/in_memory_server_port.h"
#include "tests/support/in_memory_transport.h"
#include "tests/support/server_message_encoder.h"
#include "tools/fake_game_server/message_floods.h"
#include "tools/fake_game_server/scripted_server.h"
#include "tools/fake_game_server/stress_sessions.h"

namespace quorvel::client::net::floods_test {
namespace {

namespace fake = tools::fake_server;
namespace protocol = server::protocol;
using fake::MessageFlood;

// Simulated milliseconds per step. The clock is a plain counter passed to both sides, so the tests
// do not wait in real time.
constexpr std::uint64_t kStepMs = 20;
constexpr int kRounds = 3;
// A round of BANDWIDTH_TIER replies is 8192 messages: one is enough.
constexpr int kTierRounds = 1;

int RoundsOf(MessageFlood flood) { return flood == MessageFlood::kBandwidthTier ? kTierRounds : kRounds; }

// Compares sequence numbers across the 32-bit wrap. The unsigned difference read as signed is
// positive when a is less than half the number space ahead: for a = 1 and b = 0xFFFFFFFF it is 2,
// so a is newer.
bool Newer(std::uint32_t a, std::uint32_t b) { return a != b && static_cast<std::int32_t>(a - b) >= 0; }

// What one run leaves behind for the checks: the decoded packets split at the spawn, the rounds
// the server sent, the client's counters and the raw datagrams the server read.
struct Played {
  std::vector<Packet> after_spawn;  // what the client decoded from the spawn on
  std::vector<Packet> before_spawn;
  int rounds = 0;
  ConnectionStatistics statistics;
  // BANDWIDTH_TIER replies come by the thousand: counted, not kept.
  std::vector<protocol::BandwidthTierMessage> tier_replies;
  std::vector<std::vector<std::uint8_t>> server_heard;  // every datagram the server read
};

// Logs in, asks for a spawn once ready and plays until the server has sent
// `rounds` rounds of its flood; then takes what is still on its way.
Played Play(const fake::ScenarioOptions& options, int rounds) {
  // The server's port and the client's transport share this link, so both ends run in one thread
  // and the order of the polls below decides what each has seen.
  auto link = std::make_shared<testing::InMemoryLink>();
  testing::InMemoryServerPort port(link);
  fake::ScriptedServer server(port, options);
  ServerConnection connection(testing::InMemoryTransportFactory(link));
  ServerConnectionSettings settings;
  settings.handle = "Pilot";
  settings.password = "secret";
  std::uint64_t now = 1;
  connection.Connect(settings, now);
  Played played;
  bool spawn_asked = false;
  bool spawned = false;
  ActionArray actions{};
  // Counts the steps after the last round, in which the client alone is polled.
  int quiet_steps = 0;
  // The cap of 1000 steps is 20 seconds of simulated time. A flood that never starts therefore
  // ends the loop, and the caller's check of the rounds fails instead of the test hanging.
  for (int step = 0; step < 1000 && quiet_steps < 3; ++step, now += kStepMs) {
    // Once enough rounds are out the server is no longer polled, so it can't add another one while
    // the client reads what is left during three more steps.
    if (server.MessageFloodRounds() < rounds) {
      server.Poll(now);
    } else {
      ++quiet_steps;
    }
    for (Packet& packet : connection.Poll(now)) {
      // Each WORLD_STATS is reported as loaded at once, including those the flood sends, using the
      // connection's current generation.
      if (std::holds_alternative<protocol::WorldStatsMessage>(packet.message)) {
        connection.WorldLoaded(connection.WorldGeneration());
      }
      // Set before the packet is stored, so the TANK record itself is the first entry of
      // after_spawn.
      if (std::holds_alternative<protocol::TankMessage>(packet.message)) spawned = true;
      if (const auto* reply = std::get_if<protocol::BandwidthTierMessage>(&packet.message)) {
        played.tier_replies.push_back(*reply);
        continue;
      }
      (spawned ? played.after_spawn : played.before_spawn).push_back(std::move(packet));
    }
    // Reports a failed connection with its own text and leaves the loop, so the reason is printed
    // once and not on every step.
    EXPECT_NE(connection.State(), kStateFailed) << connection.FailureText();
    if (connection.State() == kStateFailed) break;
    // Input and the spawn request wait for the ready state. Input then goes out on every step, but
    // the spawn request only once.
    if (connection.State() != kStateReady) continue;
    connection.SendInput(actions, false);
    if (!spawn_asked) {
      spawn_asked = true;
      connection.SendOrdered(protocol::EncodeSpawnRequest(3, 0), false);
    }
  }
  // Read after the loop, so the counters include the quiet steps.
  played.rounds = server.MessageFloodRounds();
  played.server_heard = server.Datagrams();
  played.statistics = connection.Statistics();
  return played;
}

// Copies the messages of one type in arrival order. The type must be the variant's own
// alternative, or std::get_if does not compile, so the large records are asked for as Boxed.
template <typename Message>
std::vector<Message> All(const std::vector<Packet>& packets) {
  std::vector<Message> found;
  for (const Packet& packet : packets) {
    if (const auto* m = std::get_if<Message>(&packet.message)) found.push_back(*m);
  }
  return found;
}

// The scenario is parsed first and the map and flood are set afterwards, so nothing the scenario
// fills in can replace them.
fake::ScenarioOptions FloodOptions(MessageFlood flood) {
  fake::ScenarioOptions options;
  EXPECT_TRUE(fake::ParseScenario("play", options));
  options.map_name = "melee";
  options.message_flood = flood;
  return options;
}

class ScriptedServerFloodsTest : public ::testing::TestWithParam<MessageFlood> {};

// Plays one flood to its full number of rounds. The checks up to the switch hold for all floods,
// and the cases then look at what each flood sends.
TEST_P(ScriptedServerFloodsTest, EveryMessageDecodesAndEachRoundHoldsTheFlood) {
  const MessageFlood flood = GetParam();
  const Played played = Play(FloodOptions(flood), RoundsOf(flood));
  // Fatal, because the counts below all assume that every round was sent.
  ASSERT_EQ(played.rounds, RoundsOf(flood)) << "the flood starts once the own vehicle is spawned";
  // The packet lists hold only what was decoded, so this counter is what shows that no datagram
  // was dropped as unreadable.
  EXPECT_EQ(played.statistics.malformed_datagrams, 0u);
  const std::vector<Packet>& after = played.after_spawn;

  // The world comes with the flood's grid wherever WARP_STATUS needs it.
  const auto worlds_before = All<protocol::WorldStatsMessage>(played.before_spawn);
  // Exactly one world belongs to the login; the worlds of a flood come after the spawn and are
  // counted separately. The check also guards the index below.
  ASSERT_EQ(worlds_before.size(), 1u);
  EXPECT_EQ(worlds_before[0].grid_columns, fake::FloodGridSize(flood));
  EXPECT_EQ(worlds_before[0].grid_rows, fake::FloodGridSize(flood));

  switch (flood) {
    case MessageFlood::kWorldStats:
    case MessageFlood::kWorldStatsSlow: {
      const auto worlds = All<protocol::WorldStatsMessage>(after);
      ASSERT_EQ(worlds.size(), static_cast<std::size_t>(kRounds));
      for (const auto& world : worlds) {
        EXPECT_EQ(world.map_name, "melee");
        EXPECT_EQ(world.grid_columns, 8u);
        EXPECT_EQ(world.grid_rows, 8u);
      }
      break;
    }
    case MessageFlood::kPhysicsSession: {
      const auto sessions = All<protocol::Boxed<protocol::PhysicsSessionSettings>>(after);
      ASSERT_EQ(sessions.size(), static_cast<std::size_t>(kRounds));
      // The expected session is the reference one with its version text replaced. Both sides are
      // compared as encoded bytes, which covers every field the encoder writes in one comparison.
      protocol::PhysicsSessionSettings reference = fake::StressSessionSettings(fake::StressSession::kReference);
      reference.vehicle_defaults.physics_version = "0.7.0-dev";
      for (const auto& session : sessions) {
        EXPECT_EQ(protocol::testing::EncodePhysicsSession(*session),
                  protocol::testing::EncodePhysicsSession(reference));
      }
      break;
    }
    case MessageFlood::kBandwidthTier: {
      const auto& replies = played.tier_replies;
      // Each 8 bytes of the flood's size count for one reply, so 8192 replies stand for 65536
      // bytes.
      EXPECT_EQ(replies.size(), kTierRounds * fake::kFloodTierBytes / 8);
      for (const auto& reply : replies) {
        EXPECT_EQ(reply.tier, fake::kFloodTier);
        EXPECT_TRUE(reply.accepted);
      }
      break;
    }
    case MessageFlood::kChatLineFeeds:
    case MessageFlood::kChatLetters: {
      // It goes out over TCP with the own vehicle's spawn, so it may come just before.
      std::vector<Packet> all = played.before_spawn;
      all.insert(all.end(), after.begin(), after.end());
      const auto players = All<protocol::AddToRosterMessage>(all);
      ASSERT_EQ(players.size(), 1u);
      EXPECT_EQ(players[0].player_id, fake::kFloodPlayerId);
      EXPECT_EQ(players[0].name.size(), 4095u);
      EXPECT_EQ(players[0].second_text.size(), 4095u);
      // The two texts differ in length by one: 4094 line feeds but 4095 letters.
      const std::string text = flood == MessageFlood::kChatLineFeeds ? std::string(4094, '\n') : std::string(4095, 'W');
      const auto lines = All<protocol::CommMessage>(after);
      ASSERT_EQ(lines.size(), static_cast<std::size_t>(kRounds));
      for (const auto& line : lines) {
        EXPECT_EQ(line.kind, 5);
        EXPECT_EQ(line.sender_player_id, fake::kFloodPlayerId);
        EXPECT_EQ(line.text, text);
      }
      break;
    }
    case MessageFlood::kTanks: {
      std::set<std::uint32_t> ids;
      // Zero stands for no batch seen yet, so the first batch is not compared with anything.
      std::uint32_t last = 0;
      int batches = 0;
      for (const Update& batch : All<Update>(after)) {
        // The floods' batches are told from the own vehicle's by their size alone, so kFloodBatch
        // must stay different from the size of those.
        if (batch.updates.size() != fake::kFloodBatch) continue;  // the own vehicle's
        ++batches;
        EXPECT_TRUE(last == 0 || Newer(batch.sequence, last));
        last = batch.sequence;
        for (const EntityUpdate& u : batch.updates) {
          EXPECT_EQ(u.unit, 0);
          EXPECT_TRUE(u.identity_flag);
          EXPECT_TRUE(u.position.has_value());
          ids.insert(u.entity_id);
        }
      }
      EXPECT_EQ(batches, kRounds);
      // A set drops repeats, so this size also proves that no entity id is used twice across the
      // rounds.
      EXPECT_EQ(ids.size(), kRounds * fake::kFloodBatch);
      // The set is ordered, so its first element is the lowest id.
      EXPECT_EQ(*ids.begin(), fake::kFloodFirstTankId);
      break;
    }
    case MessageFlood::kExplosions: {
      const auto arrays = All<protocol::TransientArrayMessage>(after);
      ASSERT_EQ(arrays.size(), static_cast<std::size_t>(kRounds));
      for (const auto& array : arrays) {
        // Fatal inside the loop: the first array of the wrong size ends the test.
        ASSERT_EQ(array.objects.size(), fake::kFloodBatch);
        for (const auto& o : array.objects) {
          EXPECT_EQ(o.kind, 39u);
          EXPECT_EQ(o.kind39_value, 0u) << "a Tank's";
          EXPECT_TRUE(o.position.has_value());
        }
      }
      break;
    }
    case MessageFlood::kIgnores:
    case MessageFlood::kOldRecords: {
      // They name the PLAYER record, delivered with the world: each is
      // answered and nothing more.
      EXPECT_TRUE(All<protocol::PlayerMessage>(after).empty());
      // Every answer to the repeated PLAYER record has the same bytes, so whole datagrams can be
      // compared and counted.
      const std::vector<std::uint8_t> ack = protocol::EncodeRecordAck(23, 3);
      const auto acks = std::count(played.server_heard.begin(), played.server_heard.end(), ack);
      // More answers than one poll allows were sent in total, and the counter below shows that
      // some of them had to wait for a later poll.
      EXPECT_GT(acks, static_cast<std::ptrdiff_t>(ServerConnection::kAnswersPerPoll));
      EXPECT_GT(played.statistics.deferred_answers, 0u);
      break;
    }
    case MessageFlood::kSkipAhead: {
      // Stop and wait: the third datagram went out once the first two were
      // wholly acknowledged, the world's stream from sequence 5 on, in order.
      std::vector<std::uint16_t> acked;
      // Picks the client's acknowledgements out of everything the server read. The last two of the
      // five bytes are the sequence, high byte first, so 0x00 0x05 is 5.
      for (const auto& d : played.server_heard) {
        // The TRANSLATION record's (sequence 1) left out.
        const auto sequence = static_cast<std::uint16_t>(d.size() == 5 ? (d[3] << 8) | d[4] : 0);
        // The size is tested first, so a shorter datagram is never indexed. For other sizes the
        // sequence was set to 0 and fails the last condition anyway.
        if (d.size() == 5 && d[0] == 2 && d[1] == 1 && d[2] == 50 && sequence >= 5) acked.push_back(sequence);
      }
      ASSERT_GE(acked.size(), 2 * fake::kSkipAheadControls);
      // The acknowledged sequences must run 5, 6, 7 and so on, with no gap, repeat or swap, over
      // the two datagrams' worth of controls. Fatal, so the first break in the order is the one
      // reported.
      for (std::size_t i = 0; i < 2 * fake::kSkipAheadControls; ++i) ASSERT_EQ(acked[i], 5 + i);
      // Beside it, batches on the sequenced stream that ask for receipts.
      const auto batches = All<Update>(after);
      EXPECT_TRUE(std::any_of(batches.begin(), batches.end(), [](const Update& batch) {
        // The size comes first so that the first update exists when it is read.
        return batch.updates.size() == 2 && batch.updates[0].ack_requested;
      }));
      break;
    }
    case MessageFlood::kRanking:
    case MessageFlood::kRosterChurn: {
      std::vector<Packet> all = played.before_spawn;
      // The players are announced around the spawn, so both lists are joined, in arrival order,
      // before counting.
      all.insert(all.end(), after.begin(), after.end());
      const auto players = All<protocol::AddToRosterMessage>(all);
      std::set<std::uint32_t> ids;
      for (const auto& player : players) ids.insert(player.player_id);
      // Distinct ids, not messages: the churn adds players again under ids already used, and the
      // set must not grow.
      EXPECT_EQ(ids.size(), fake::kFloodPlayers);
      EXPECT_EQ(*ids.begin(), fake::kFloodFirstPlayerId);
      if (flood == MessageFlood::kRanking) {
        const auto rankings = All<protocol::RankingTableMessage>(all);
        ASSERT_EQ(rankings.size(), 1u);
        EXPECT_EQ(rankings[0].rows.size(), fake::kFloodRankingRows);
        const auto stats = All<protocol::UpdateStatsMessage>(after);
        // The server is no longer polled after its last round, so part of that round may still be
        // unread. The lower bound therefore leaves one round out.
        EXPECT_GE(stats.size(), (kRounds - 1) * fake::kFloodStatsPerRound) << "all but the last round read";
        for (const auto& s : stats) {
          EXPECT_GE(s.player_id, fake::kFloodFirstPlayerId);
          EXPECT_LT(s.player_id, fake::kFloodFirstPlayerId + fake::kFloodPlayers);
        }
      } else {
        // One addition for each player at the start, then a fixed number in every round. The
        // removals below match those of the rounds, so the roster ends as large as it began.
        EXPECT_EQ(players.size(), fake::kFloodPlayers + kRounds * fake::kFloodChurnPerRound);
        for (const auto& player : players) {
          EXPECT_EQ(player.name.size(), 4095u);
          EXPECT_EQ(player.second_text.size(), 4095u);
        }
        EXPECT_EQ(All<protocol::RemoveFromRosterMessage>(after).size(), kRounds * fake::kFloodChurnPerRound);
      }
      break;
    }
    case MessageFlood::kMarkers: {
      std::vector<Packet> all = played.before_spawn;
      all.insert(all.end(), after.begin(), after.end());
      const auto markers = All<protocol::BeaconStatusMessage>(all);
      // The first set of markers plus the updates of every round. The id count below stays at the
      // first set's size, so the later messages rewrite existing markers.
      EXPECT_EQ(markers.size(), fake::kFloodMarkers + kRounds * fake::kFloodMarkersPerRound);
      std::set<std::int32_t> ids;
      for (const auto& marker : markers) {
        ids.insert(marker.id);
        // Checks the sum of the three texts, so it does not show how the length is shared between
        // them.
        EXPECT_EQ(marker.title.size() + marker.comment.size() + marker.author.size(), 3 * fake::kFloodMarkerText);
      }
      EXPECT_EQ(ids.size(), fake::kFloodMarkers);
      break;
    }
    case MessageFlood::kMapTanks:
    case MessageFlood::kMapContacts:
    case MessageFlood::kPhysicsAgain: {
      // The physics flood's Tanks at the start (before the spawn), the map
      // floods' in turn each round: batches that each fit a datagram, every
      // one newer than the one before.
      const bool physics = flood == MessageFlood::kPhysicsAgain;
      // The physics flood has a fixed number of Tanks, while the map floods bring new ids in each
      // round, so their total grows with the rounds.
      const std::uint32_t units = physics ? fake::kFloodPhysicsTanks : kRounds * fake::kFloodMapRound;
      std::vector<Packet> all = played.before_spawn;
      all.insert(all.end(), after.begin(), after.end());
      std::set<std::uint32_t> ids;
      std::set<std::int32_t> kinds;
      std::uint32_t last = 0;
      std::size_t updates = 0;
      for (const Update& batch : All<Update>(all)) {
        // Small batches are skipped by size, so every batch of the flood, including a shorter last
        // one, has to hold at least three updates to be counted.
        if (batch.updates.size() <= 2) continue;  // the own vehicle's and the hostile Tank's
        EXPECT_LE(batch.updates.size(), fake::kFloodMapBatch);
        EXPECT_TRUE(last == 0 || Newer(batch.sequence, last));
        last = batch.sequence;
        for (const EntityUpdate& u : batch.updates) {
          EXPECT_TRUE(u.identity_flag);
          EXPECT_TRUE(u.position.has_value());
          EXPECT_EQ(u.team, 2u);
          ids.insert(u.entity_id);
          kinds.insert(u.unit);
          ++updates;
        }
      }
      // Together with the update count further down, this means that each entity was sent exactly
      // once.
      EXPECT_EQ(ids.size(), units);
      EXPECT_EQ(*ids.begin(), fake::kFloodFirstTankId);
      if (physics) {
        EXPECT_EQ(updates, units) << "the Tanks once, at the start";
        EXPECT_EQ(kinds, std::set<std::int32_t>{0});
        // Each round the login's session again and BEHAVIOR, which the client
        // decodes as the login's.
        const auto sessions = All<protocol::Boxed<protocol::PhysicsSessionSettings>>(after);
        const auto before = All<protocol::Boxed<protocol::PhysicsSessionSettings>>(played.before_spawn);
        // The login's session is the one the later ones are compared with, so there must be
        // exactly one.
        ASSERT_EQ(before.size(), 1u);
        EXPECT_GE(sessions.size(), static_cast<std::size_t>(kRounds - 1)) << "all but the last round read";
        for (const auto& session : sessions) EXPECT_TRUE(protocol::SamePhysicsSession(*session, *before[0]));
        // Each repeated session comes with one BEHAVIOR record, so the two counts must agree.
        EXPECT_EQ(All<protocol::Boxed<protocol::BehaviorMessage>>(after).size(), sessions.size());
      } else {
        EXPECT_EQ(updates, units);
        // The contact flood mixes eleven unit kinds; the Tank flood uses one throughout.
        EXPECT_EQ(kinds.size(), flood == MessageFlood::kMapContacts ? 11u : 1u);
      }
      break;
    }
    case MessageFlood::kWarpStatus: {
      const auto warps = All<protocol::WarpStatusMessage>(after);
      ASSERT_EQ(warps.size(), static_cast<std::size_t>(kRounds * fake::kFloodWarpMessages));
      // 64 cells are those of an 8 by 8 grid. The count depends on the world announced before the
      // spawn, which is why the grid is checked ahead of the switch.
      for (const auto& warp : warps) EXPECT_EQ(warp.cells, std::vector<std::uint32_t>(64, fake::kFloodWarpCell));
      break;
    }
  }
}

// The set shows that no two floods share a name, and the last line that a name missing its final
// letter is refused and not matched by its beginning.
TEST(ScriptedServerFloodsNamesTest, EveryFloodHasANameThatParsesBack) {
  std::set<std::string> names;
  for (const MessageFlood flood : fake::kMessageFloods) {
    const std::string name = fake::MessageFloodName(flood);
    EXPECT_EQ(fake::ParseMessageFlood(name), flood);
    names.insert(name);
  }
  EXPECT_EQ(names.size(), std::size(fake::kMessageFloods));
  EXPECT_FALSE(fake::ParseMessageFlood("world-stat").has_value());
}

// GoogleTest accepts only letters, digits and underscores in a case name, so each hyphen is
// dropped and the letter after it raised: "world-stats" becomes WorldStats. The shift is right for
// lowercase ASCII letters only, so the first character and those after a hyphen must be such
// letters.
std::string FloodCaseName(const ::testing::TestParamInfo<MessageFlood>& info) {
  std::string name;
  bool upper = true;
  for (const char c : std::string(fake::MessageFloodName(info.param))) {
    if (c == '-') {
      upper = true;
      continue;
    }
    name += upper ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return name;
}

// A flood added to kMessageFloods is run here without further change, but until the switch has a
// case for it only the common checks apply.
INSTANTIATE_TEST_SUITE_P(Floods, ScriptedServerFloodsTest, ::testing::ValuesIn(fake::kMessageFloods), FloodCaseName);

}  // namespace
}  // namespace quorvel::client::net::floods_test
