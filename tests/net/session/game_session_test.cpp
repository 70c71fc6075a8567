/*
 * Exercises the game session without a real server or clock: packets are built by hand and the
 * time is passed in as milliseconds. Most tests call HandlePacket directly, where an error reaches
 * the caller; the batch test queues packets in the script and lets Tick hand them on, which turns
 * an error into a failed connection. Results are read from the session's public state, its HUD and
 * chat logs, its counters and the recorded event numbers. Since the events and counters
 * accumulate, the order of calls within a test matters, while each test starts from sessions of
 * its own.
 */
#include "net/session/game_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/net/session/session_test_support.h"

namespace quorvel::client {
namespace {

namespace protocol = server::protocol;
using testing::Batch;
using testing::MakePacket;
using testing::Roster;
using testing::ScriptedSession;
using testing::Thing;
using testing::WorldStats;

// The text doubles as a label, letting a test see which packets were applied, kept or dropped.
net::Packet Motd(const std::string& text) { return MakePacket(17, protocol::MotdMessage{text}); }

// The first two packets of the batch are applied, the third throws and the fourth must not be
// reached. Tick catches the error, ends the attempt and uses the exception's text as the failure
// text.
TEST(GameSessionTest, ThirdPacketOfABatchThrowingFailsTheConnectionOnce) {
  ScriptedSession session;
  session.Record();
  // Tick hands on packets only for a live attempt, so the script would stay unread without this
  // call.
  session.Connect(net::ServerConnectionSettings{}, 10);
  protocol::TankMessage tank;  // no prediction world yet: the session refuses it
  tank.sequence = 5;
  tank.entity_id = 40;
  session.script.push_back({MakePacket(25, protocol::PlayerMessage{7, false}), MakePacket(26, Roster(7, "Pilot")),
                            MakePacket(24, tank), Motd("never applied")});
  session.Tick(20);

  const std::string text = "Server spawned a player before physics/world bootstrap completed";
  // What the earlier packets set up survives the failure: the player id and the roster entry
  // remain, while the own vehicle and the entities are cleared. An explicit Disconnect clears the
  // lobby too.
  EXPECT_EQ(session.local_player_id, 7);
  EXPECT_EQ(session.players.count(7), 1u);
  EXPECT_EQ(session.motd, "");
  // The refused vehicle was already taken as the own one, so the reset reports its loss.
  EXPECT_EQ(session.events, (std::vector<unsigned>{1, 6, 2}));
  EXPECT_FALSE(session.live);
  EXPECT_EQ(session.Connection().State(), net::kStateFailed);
  EXPECT_EQ(session.Connection().FailureText(), text);
  EXPECT_EQ(session.own_vehicle_id, 0);
  EXPECT_TRUE(session.entities.Entities().empty());
  ASSERT_FALSE(session.text_log.empty());
  EXPECT_EQ(session.text_log.back(), text);
  EXPECT_EQ(session.logged.back(), text);

  session.Tick(40);  // the failure is reported once
  EXPECT_EQ(session.events, (std::vector<unsigned>{1, 6, 2}));
}

// Connecting over a live session must close the old one first, so the events read 1, 2, 1 and not
// 1, 1. A second Disconnect finds nothing live and adds no further 2.
TEST(GameSessionTest, ConnectWhileLiveEndsTheSessionFirstAndDisconnectReportsOnce) {
  ScriptedSession session;
  session.Record();
  net::ServerConnectionSettings settings;
  settings.host = "127.0.0.1";
  settings.port = 2700;
  session.Connect(settings, 1);
  session.Connect(settings, 2);
  EXPECT_EQ(session.events, (std::vector<unsigned>{1, 2, 1}));
  EXPECT_EQ(session.text_log.back(), "Connecting to 127.0.0.1:2700");
  EXPECT_EQ(session.counters.connections, 2u);
  protocol::RankingTableMessage table;
  table.rows = {{10, 2.0f, "r10", ""}};
  for (const net::Packet& p :
       {MakePacket(25, protocol::PlayerMessage{7, false}), MakePacket(26, Roster(7, "Pilot")), MakePacket(91, table),
        MakePacket(78, protocol::BandwidthTierMessage{3, true}), Motd("Welcome")}) {
    session.HandlePacket(p, 3);
  }
  // Set by hand so that the check after Disconnect has a pending request to see cleared.
  session.tier_pending = true;
  // These checks make sure the state differs from its defaults before the disconnect; without them
  // the empty values expected afterwards would prove nothing.
  ASSERT_EQ(session.local_player_id, 7);
  ASSERT_EQ(session.roster_order.size(), 1u);
  ASSERT_EQ(session.ranking.size(), 1u);
  ASSERT_EQ(session.bandwidth_tier, 3u);
  ASSERT_EQ(session.motd, "Welcome");
  session.Disconnect();
  session.Disconnect();
  EXPECT_EQ(session.events, (std::vector<unsigned>{1, 2, 1, 2}));
  // The next server's lobby starts without this one's players.
  EXPECT_TRUE(session.players.empty());
  EXPECT_TRUE(session.roster_order.empty());
  EXPECT_TRUE(session.ranking.empty());
  EXPECT_EQ(session.local_player_id, 0);
  // Tier 1 is also what a session starts with, so this is a return to the default and not to zero.
  EXPECT_EQ(session.bandwidth_tier, 1u);
  EXPECT_FALSE(session.tier_pending);
  EXPECT_EQ(session.motd, "");
}

// Reconnecting goes straight from one Connect to the next with no Disconnect between, so the
// clearing has to happen on that path as well.
TEST(GameSessionTest, ReconnectStartsWithoutThePreviousServersTeams) {
  ScriptedSession session;
  session.Connect(net::ServerConnectionSettings{}, 1);
  protocol::TeamInfoMessage teams;
  teams.teams[0].value = 1;
  teams.teams[0].texts[1] = "Red";
  teams.teams[1].value = 2;
  teams.teams[1].texts[1] = "Blue";
  session.HandlePacket(MakePacket(40, teams), 2);
  ASSERT_EQ(session.team_info.teams[1].texts[1], "Blue");
  session.Connect(net::ServerConnectionSettings{}, 3);
  // Until the new server names its teams, the lobby, player list and map name none.
  EXPECT_EQ(session.team_info, protocol::TeamInfoMessage{});
}

// Nothing takes the packets during the loop, so they pile up to the limit of 2048. One more drops
// the oldest 1024, numbered 0 to 1023, and is then added: 2048 - 1024 + 1 = 1025 packets remain,
// from "1024" to "2048", still in order of arrival.
TEST(GameSessionTest, PendingPacketsDropTheOldestHalfPastTheLimit) {
  ScriptedSession session;
  for (int i = 0; i < 2048; ++i) session.HandlePacket(Motd(std::to_string(i)), 1);
  ASSERT_EQ(session.pending_packets.size(), 2048u);
  session.HandlePacket(Motd("2048"), 1);
  const std::vector<net::Packet> kept = session.TakePendingPackets();
  ASSERT_EQ(kept.size(), 1025u);
  EXPECT_EQ(std::get<protocol::MotdMessage>(kept.front().message).text, "1024");
  EXPECT_EQ(std::get<protocol::MotdMessage>(kept.back().message).text, "2048");
  EXPECT_TRUE(session.pending_packets.empty());
}

// The order is read right after each HandlePacket with no Tick between, so a message handled
// directly must leave the roster sorted. Each step changes one input of the order: scores, ranking
// table, one player's stats, then a removal.
TEST(GameSessionTest, RosterOrderFollowsRankingThenScores) {
  ScriptedSession session;
  // The second score comes before the first in the parameters because the order compares them that
  // way round.
  auto add = [&](std::uint32_t id, std::uint32_t ranking_id, float second, float first) {
    protocol::AddToRosterMessage m = Roster(id, "p" + std::to_string(id));
    m.ranking_id = ranking_id;
    m.second_score = second;
    m.first_score = first;
    session.HandlePacket(MakePacket(26, m), 1);
  };
  add(1, 10, 5.0f, 1.0f);
  add(2, 11, 9.0f, 0.0f);
  add(3, 99, 100.0f, 0.0f);
  add(4, 10, 5.0f, 3.0f);
  add(5, 10, 5.0f, 1.0f);
  // No ranking rows yet: every rank is -1, so the second score decides, then the first;
  // 1 and 5 tie and keep their arrival order.
  EXPECT_EQ(session.roster_order, (std::vector<std::int32_t>{3, 2, 4, 1, 5}));

  protocol::RankingTableMessage table;
  // A ranking id listed twice ranks by its first row.
  table.rows = {{10, 2.0f, "r10", ""}, {11, 7.0f, "r11", ""}, {10, 9.0f, "r10 again", ""}};
  session.HandlePacket(MakePacket(91, table), 1);
  // Ranking 11 puts player 2 first, the three players of ranking 10 follow by score, and player 3
  // drops from first to last because ranking 99 has no row. Had the later row of ranking 10
  // counted, 4, 1 and 5 would stand ahead of 2.
  EXPECT_EQ(session.roster_order, (std::vector<std::int32_t>{2, 4, 1, 5, 3}));

  protocol::UpdateStatsMessage stats;  // 3 joins ranking 11 with a lower second score than 2
  stats.player_id = 3;
  stats.ranking_id = 11;
  stats.second_score = 1.0f;
  session.HandlePacket(MakePacket(27, stats), 1);
  // Player 3 now shares ranking 11 with player 2. Its second score of 1 is below 2's 9, so it
  // comes second, yet still ahead of ranking 10, whose players have 5: ranking outweighs scores.
  EXPECT_EQ(session.roster_order, (std::vector<std::int32_t>{2, 3, 4, 1, 5}));

  session.HandlePacket(MakePacket(28, protocol::RemoveFromRosterMessage{4}), 1);
  EXPECT_EQ(session.roster_order, (std::vector<std::int32_t>{2, 3, 1, 5}));
  EXPECT_EQ(session.players.count(4), 0u);
}

// Each case gets a new session and checks only the last HUD line. For spawn replies the server's
// own text wins, then the text known for the code, and a code without one, such as 3, is shown as
// a number.
TEST(GameSessionTest, MessagesBecomeHudLines) {
  struct Case {
    const char* name;
    std::vector<net::Packet> packets;
    std::string line;
  };
  protocol::CommMessage chat;
  chat.kind = 5;
  chat.sender_player_id = 9;
  chat.text = "hi";
  // The two variants copy the first message and change one field each, the kind or the sender, so
  // a different line can only come from that field.
  protocol::CommMessage notice = chat;
  notice.kind = 2;
  protocol::CommMessage known = chat;
  known.sender_player_id = 7;
  const Case cases[] = {
      {"player line from a stranger", {MakePacket(31, chat)}, "Unkown Player: hi"},
      {"other kind from a stranger", {MakePacket(31, notice)}, "hi"},
      {"player line from the roster", {MakePacket(26, Roster(7, "Ace")), MakePacket(31, known)}, "Ace: hi"},
      {"spawn code without a text", {MakePacket(45, protocol::ReincarnateMessage{3, ""})}, "Spawn/team response 3"},
      {"spawn code of the table", {MakePacket(45, protocol::ReincarnateMessage{9, ""})}, "Cannot launch from that pad"},
      {"spawn reply with its own text", {MakePacket(45, protocol::ReincarnateMessage{9, "Pad busy"})}, "Pad busy"},
      {"tier accepted", {MakePacket(78, protocol::BandwidthTierMessage{3, true})}, "Bandwidth tier accepted: 3"},
      {"tier denied", {MakePacket(78, protocol::BandwidthTierMessage{2, false})}, "Bandwidth tier denied: 2"},
      {"load status", {MakePacket(62, protocol::LoadStatusMessage{"Loading terrain"})}, "Loading terrain"},
      {"match change", {MakePacket(63, protocol::RawMessage{})}, "Server is changing the match"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedSession session;
    session.Record();
    for (const net::Packet& packet : c.packets) session.HandlePacket(packet, 5);
    ASSERT_FALSE(session.text_log.empty());
    EXPECT_EQ(session.text_log.back(), c.line);
  }
}

// Chat reaches the HUD's chat log but must not be written to the client log.
TEST(GameSessionTest, ChatLinesStayOutOfTheClientLog) {
  ScriptedSession session;
  session.Record();
  // The chat message carries only a player id; the name and team checked below have to come from
  // this roster entry.
  session.HandlePacket(MakePacket(26, Roster(7, "Ace", 2)), 1);
  protocol::CommMessage chat;
  chat.kind = 5;
  chat.sender_player_id = 7;
  chat.text = "go";
  session.HandlePacket(MakePacket(31, chat), 1);
  EXPECT_TRUE(session.logged.empty());
  ASSERT_EQ(session.chat_log.size(), 1u);
  EXPECT_EQ(session.chat_log.back().sender_team, 2);
  EXPECT_EQ(session.chat_log.back().sender_name, "Ace");
  EXPECT_EQ(session.bandwidth_tier, 1u);
}

// The two logs have different limits. Of 130 lines the text log keeps 128, so its oldest is "2"
// (130 - 128), and the chat log keeps 100, so its oldest is "30" (130 - 100).
TEST(GameSessionTest, HudLogKeepsTheNewestLines) {
  ScriptedSession session;
  for (int i = 0; i < 130; ++i) session.PostHudMessage(std::to_string(i));
  ASSERT_EQ(session.text_log.size(), 128u);
  EXPECT_EQ(session.text_log.front(), "2");
  ASSERT_EQ(session.chat_log.size(), 100u);
  EXPECT_EQ(session.chat_log.front().text, "30");
  // A notice goes into the chat log too, marked by kind 8.
  session.PostHudNotice("notice");
  EXPECT_EQ(session.chat_log.back().kind, 8u);
}

// The server chooses the ids, so without a limit these maps could grow for as long as new ids
// arrive. A full map refuses and counts new ids but still updates known ones.
TEST(GameSessionTest, MapsKeyedByServerIdsAreBounded) {
  ScriptedSession session;
  for (std::uint32_t id = 1; id <= kMaxPlayers + 1; ++id) session.HandlePacket(MakePacket(26, Roster(id, "p")), 1);
  EXPECT_EQ(session.players.size(), kMaxPlayers);
  EXPECT_EQ(session.roster_order.size(), kMaxPlayers);
  EXPECT_EQ(session.counters.refused_players, 1u);
  session.HandlePacket(MakePacket(26, Roster(1, "renamed")), 1);  // known ids still update
  EXPECT_EQ(session.players.at(1).name, "renamed");

  // Two ids past the limit give two refusals. The ships and their receipt times are kept in
  // separate maps, which must stay the same size.
  for (std::uint32_t id = 1; id <= kMaxShips + 2; ++id) {
    protocol::SupplyShipInfoMessage ship;
    ship.ship_id = id;
    session.HandlePacket(MakePacket(70, ship), 1);
  }
  EXPECT_EQ(session.supply_ships.size(), kMaxShips);
  EXPECT_EQ(session.supply_times.size(), kMaxShips);
  EXPECT_EQ(session.counters.refused_ships, 2u);
}

TEST(GameSessionTest, IgnoresUplinkSlotsPastTheTeamsAndOtherTeamsMarkers) {
  ScriptedSession session;
  // The session needs both messages to know the player's own team: the first names the local
  // player, the second puts that player in team 1. The marker filter below depends on it.
  session.HandlePacket(MakePacket(25, protocol::PlayerMessage{7, false}), 1);
  session.HandlePacket(MakePacket(26, Roster(7, "Ace", 1)), 1);
  // Slot 3 lies past the last one and must be ignored. Carrier 55 is then looked for in every
  // slot, which also catches an index that was clamped or wrapped instead of refused.
  session.HandlePacket(MakePacket(80, protocol::UplinkInfoMessage{3, 55, 1}), 1);
  session.HandlePacket(MakePacket(80, protocol::UplinkInfoMessage{2, 56, 1}), 1);
  EXPECT_EQ(session.uplinks[2].carrier, 56u);
  for (const auto& uplink : session.uplinks) EXPECT_NE(uplink.carrier, 55u);

  protocol::BeaconStatusMessage ours;
  ours.id = 4;
  ours.team = 1;
  protocol::BeaconStatusMessage theirs;
  theirs.id = 5;
  theirs.team = 2;
  session.HandlePacket(MakePacket(60, ours), 1);
  session.HandlePacket(MakePacket(60, theirs), 1);
  EXPECT_EQ(session.markers.size(), 1u);
  EXPECT_EQ(session.markers.count(4), 1u);
  session.HandlePacket(MakePacket(61, protocol::BeaconDeleteMessage{4}), 1);
  EXPECT_TRUE(session.markers.empty());
}

// WorldStats always begins a new world but reloads the assets only when needed. Over the three
// good messages the counters show three worlds, made of two loads and one kept map.
TEST(GameSessionTest, WorldStatsOfTheLoadedMapKeepsItsAssetsUnlessTheirTexturesWereTaken) {
  ScriptedSession session;
  session.Record();
  session.HandlePacket(WorldStats("melee"), 100);
  ASSERT_NE(session.world_assets, nullptr);
  ASSERT_NE(session.asset_catalog, nullptr);
  EXPECT_EQ(session.map_name, "melee");
  EXPECT_EQ(session.world_stats.grid_columns, 6u);
  EXPECT_EQ(session.events, (std::vector<unsigned>{4}));
  EXPECT_EQ(session.text_log.back(), "Loaded melee");
  EXPECT_EQ(session.respawn_ready_time, 100u + 60000u);  // no BEHAVIOR: 60 s

  // The entity is there so the next world has something to clear, and batch number 50 becomes the
  // last one seen for the check near the end.
  session.entities.ApplyBatch(Batch(50, {Thing(3, 19, 0, {1, 2, 3})}), 100);
  // An equal address and an equal texture generation together show that the assets were kept and
  // not rebuilt.
  const data::WorldAssets* first = session.world_assets.get();
  const std::uint64_t first_generation = first->textures.Generation();
  session.HandlePacket(WorldStats("melee"), 150);
  EXPECT_EQ(session.world_assets.get(), first);
  EXPECT_EQ(session.world_assets->textures.Generation(), first_generation);
  EXPECT_EQ(session.counters.map_loads, 1u);
  EXPECT_EQ(session.counters.kept_maps, 1u);
  EXPECT_EQ(session.events, (std::vector<unsigned>{4, 3, 4}));
  EXPECT_TRUE(session.entities.Entities().empty());
  const auto loaded_notices = [&] {
    return std::count(session.text_log.begin(), session.text_log.end(), "Loaded melee");
  };
  EXPECT_EQ(loaded_notices(), 1) << "a kept map is not said to be loaded";

  // Assets whose texture set was taken out are loaded afresh: a full set of a new generation.
  ASSERT_FALSE(session.world_assets->textures.Textures().empty());
  // Moving the set out leaves the loaded assets without textures, as when another owner takes
  // them. Holding it in a local also keeps its size at hand for comparing with the reloaded set.
  data::TextureSet taken = std::move(session.world_assets->textures);
  session.HandlePacket(WorldStats("melee"), 200);
  ASSERT_NE(session.world_assets, nullptr);
  EXPECT_NE(session.world_assets->textures.Generation(), first_generation);
  EXPECT_EQ(session.world_assets->textures.Textures().size(), taken.Textures().size());
  EXPECT_EQ(session.counters.map_loads, 2u);
  EXPECT_EQ(session.events, (std::vector<unsigned>{4, 3, 4, 3, 4}));
  EXPECT_EQ(session.counters.worlds, 3u);
  EXPECT_EQ(loaded_notices(), 2);

  // A batch not newer than the last one seen stays refused after the new world.
  session.HandlePacket(MakePacket(14, Batch(50, {Thing(3, 19, 0, {1, 2, 3})})), 210);
  EXPECT_TRUE(session.entities.Entities().empty());
  // The entities were cleared but the last sequence was not, so 50 is refused as old and 51 is
  // accepted. Resetting the sequence with the world would let late batches of the previous world
  // in.
  session.HandlePacket(MakePacket(14, Batch(51, {Thing(3, 19, 0, {1, 2, 3})})), 210);
  EXPECT_EQ(session.entities.Entities().size(), 1u);

  // A map that cannot be loaded throws and leaves no assets at all, so the previous map's assets
  // are not used for a world they do not belong to.
  EXPECT_THROW(session.HandlePacket(WorldStats("no_such_map"), 300), std::runtime_error);
  EXPECT_EQ(session.world_assets, nullptr);
}

TEST(GameSessionTest, OwnVehicleVanishingSchedulesTheRespawn) {
  ScriptedSession session;
  session.Record();
  session.HandlePacket(WorldStats("melee"), 1);
  session.HandlePacket(MakePacket(14, Batch(10, {Thing(40, 0, 1, {0, 0, 0})})), 5);
  // The vehicle is assigned by hand because this session has no physics settings, and a vehicle
  // packet would be refused without a prediction world.
  session.own_vehicle_id = 40;
  session.vehicle_assigned = true;
  protocol::DeleteObjectMessage removal;
  removal.sequence = 11;
  removal.objects = {{40, 0}};
  session.HandlePacket(MakePacket(30, removal), 1000);
  EXPECT_EQ(session.own_vehicle_id, 0);
  EXPECT_FALSE(session.vehicle_assigned);
  EXPECT_EQ(session.events, (std::vector<unsigned>{4, 6}));
  EXPECT_EQ(session.text_log.back(), "Vehicle removed. Select a pad to respawn.");
  // The wait runs from the time of the removal: 1000 + 60000 ms.
  EXPECT_EQ(session.respawn_ready_time, 61000u);
  EXPECT_EQ(session.pending_packets.size(), 1u);
}

// Remaining time is the value received less the time since its receipt, held between zero and the
// full value. With 5000 received at 1000, asking at 3000 gives 5000 - 2000 = 3000, asking at 9000
// gives 0, and asking at 500 gives the whole 5000.
TEST(GameSessionTest, CountdownAndSupplyJobsCountDownFromTheirReceipt) {
  ScriptedSession session;
  protocol::GameClockMessage clock;
  clock.value_b = 5000;
  session.HandlePacket(MakePacket(72, clock), 1000);
  EXPECT_EQ(session.CountdownRemaining(500), 5000);  // earlier than the receipt
  EXPECT_EQ(session.CountdownRemaining(3000), 3000);
  EXPECT_EQ(session.CountdownRemaining(9000), 0);

  protocol::SupplyShipInfoMessage ship;
  ship.ship_id = 12;
  ship.jobs[0].value = 4000;
  ship.jobs[3].value = 7;
  session.HandlePacket(MakePacket(70, ship), 1000);
  // Job 0 counts down, 4000 - 1500 = 2500, whereas job 3 returns its 7 unchanged. A job left unset
  // and an unknown ship both read as 0, so callers need not check first.
  EXPECT_EQ(session.PlayerStat(12, 0, 2500), 2500);
  EXPECT_EQ(session.PlayerStat(12, 3, 2500), 7);
  EXPECT_EQ(session.PlayerStat(12, 4, 2500), 0);
  EXPECT_EQ(session.PlayerStat(13, 0, 2500), 0);
}

// Each refusal must reach the player as a HUD line and not as an exception. The last case is valid
// text, so only the state of the connection can stop it.
TEST(GameSessionTest, ChatBeforeReadyOrRefusedIsShownNotSent) {
  struct Case {
    const char* name;
    std::string text;
    std::string line;
  };
  const Case cases[] = {
      {"unknown destination", "/zulu hi", "Invalid message destination"},
      {"not printable", "caf\xC3\xA9", "Chat must be printable ASCII"},
      {"too long", std::string(241, 'x'), "Invalid chat destination or message length"},
      {"valid but not ready", "hello", "Wait for the connection to finish synchronizing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedSession session;
    session.SendChat(c.text, 0, 0);
    ASSERT_FALSE(session.text_log.empty());
    EXPECT_EQ(session.text_log.back(), c.line);
  }
  ScriptedSession session;
  session.SendChat("//team", 0, 0);  // no message: only the remembered destination changes
  EXPECT_EQ(session.chat_destination, 4);
  EXPECT_EQ(session.ChatDestinationLabel(), "TEAM");
  EXPECT_TRUE(session.text_log.empty());
  // Unlike chat, asking for a tier before the connection is ready throws, so a caller has to
  // handle the error itself.
  EXPECT_THROW(session.SetBandwidthTier(2), std::runtime_error);
  protocol::MapMarker marker;
  // The session never connected, yet the line posted is about the length, so an overlong text is
  // reported even with no server to send it to.
  marker.title = std::string(129, 't');
  session.SendBeaconModify(marker, true);
  EXPECT_EQ(session.text_log.back(), "Marker text is too long");
}

}  // namespace
}  // namespace quorvel::client
