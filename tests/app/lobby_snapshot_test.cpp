/*
 * Checks how a game session is turned into the plain snapshot that the lobby draws: player lists,
 * team columns, spawn pads and single values. A fixture prepares a session with two named teams,
 * and its helpers add roster entries and entities as messages would. The tests then build a
 * snapshot and compare names in order, which shows sorting and filtering at once. One test builds
 * the snapshot twice, with and without a canvas size, to show that cutting long texts does not
 * change what is visible. Spawn targets and the respawn delay come from separate functions and are
 * checked beside it.
 */
#include "app/lobby_snapshot.h"

#include <gtest/gtest.h>

#include "frontend/team_box.h"
#include "ui/ui_canvas.h"
#include "ui/ui_data_faults.h"

#include <string>
#include <vector>

namespace quorvel::client {
namespace {

using server::protocol::AddToRosterMessage;
using server::protocol::RankingRow;

// The counts are derived from the id so that swapped fields show: id 2 gives 24 deaths, 25 kills
// and 26 current kills. The eighth value goes to second_score and the ninth to first_score.
AddToRosterMessage Player(std::uint32_t id, const char* name, std::uint32_t team, std::uint32_t ranking_id,
                          float eighth, float ninth) {
  AddToRosterMessage m;
  m.player_id = id;
  m.name = name;
  m.second_text = std::string("tag-") + name;
  m.team = team;
  m.ranking_id = ranking_id;
  m.second_score = eighth;
  m.first_score = ninth;
  m.deaths = id * 10 + 4;
  m.kills = id * 10 + 5;
  m.current_kills = id * 10 + 6;
  return m;
}

std::vector<std::string> Names(const std::vector<LobbyPlayerRow>& rows) {
  std::vector<std::string> names;
  names.reserve(rows.size());
  for (const auto& row : rows) names.push_back(row.name);
  return names;
}

class LobbySnapshotTest : public ::testing::Test {
 protected:
  LobbySnapshotTest() : session("no-data-folder") {
    session.team_info.teams[0].value = 1;
    session.team_info.teams[0].texts[1] = "Crimson";
    session.team_info.teams[1].value = 2;
    session.team_info.teams[1].texts[1] = "Azure";
  }
  // Entries are keyed by player id, so adding the same id again replaces the earlier entry.
  void Add(const AddToRosterMessage& m) { session.players[static_cast<std::int32_t>(m.player_id)] = m; }

  /// One entity with identity, position and health.
  void Entity(std::uint32_t id, int unit, int team, float health, bool powered, float x = 0.0f) {
    net::EntityUpdate u;
    u.entity_id = id;
    u.component_mask = 1u | 2u | 32u;
    u.unit = unit;
    u.team = team;
    u.definition_team = team;
    u.identity_flag = powered;
    // The three coordinates differ by one, so a mixed-up axis shows: x = 30 gives 30, 31, 32.
    u.position = Vector3{x, x + 1.0f, x + 2.0f};
    u.health = health;
    net::Update batch;
    // The number goes up before use, so batches run 101, 102 and onwards and none repeats.
    batch.sequence = ++sequence;
    batch.updates.push_back(u);
    session.entities.ApplyBatch(batch, 1);
  }

  GameSession session;
  std::uint32_t sequence = 100;
};

TEST_F(LobbySnapshotTest, EmptySessionGivesDefaults) {
  // A session of its own is used here, because the fixture's has already been given team names.
  GameSession empty("no-data-folder");
  const LobbySnapshot s = BuildFrontEndSnapshot(empty, 5, 0);
  EXPECT_EQ(s.chat_destination, "ALL");
  EXPECT_TRUE(s.players.empty());
  EXPECT_TRUE(s.pads.empty());
  EXPECT_TRUE(s.columns[0].rows.empty());
  EXPECT_EQ(s.respawn_delay_s, 0);
  EXPECT_EQ(s.land_extent_x, 0.0f);
  EXPECT_FALSE(s.has_vehicle);
  EXPECT_EQ(s.map_image, nullptr);
}

TEST_F(LobbySnapshotTest, ColumnsSortByNinthFieldStablyAndSkipOtherTeams) {
  // Ids ascending: equal scores keep id order.
  Add(Player(4, "d", 1, 0, 9.0f, 5.0f));
  // Id 1 is added after id 4 but comes before it in the column at the same score of 5, so the
  // order of adding does not count.
  Add(Player(1, "a", 1, 0, 0.0f, 5.0f));
  Add(Player(2, "b", 2, 0, 0.0f, 1.0f));
  Add(Player(3, "c", 1, 0, 0.0f, 7.0f));
  Add(Player(5, "e", 3, 0, 0.0f, 99.0f));  // neither team
  Add(Player(6, "f", 2, 0, 0.0f, 1.0f));
  const LobbySnapshot s = BuildFrontEndSnapshot(session, 1, 0);
  EXPECT_EQ(s.columns[0].name, "Crimson");
  EXPECT_EQ(s.columns[0].team_id, 1);
  EXPECT_EQ(Names(s.columns[0].rows), (std::vector<std::string>{"c", "a", "d"}));
  EXPECT_EQ(s.columns[1].name, "Azure");
  EXPECT_EQ(Names(s.columns[1].rows), (std::vector<std::string>{"b", "f"}));
  // No ranking rows: the eighth field, then the ninth, decide; e is in no column but in the roster.
  EXPECT_EQ(Names(s.players), (std::vector<std::string>{"d", "e", "c", "a", "b", "f"}));
}

TEST_F(LobbySnapshotTest, RosterSortsByRankingThenEighthThenNinth) {
  session.ranking = {RankingRow{10, 0.0f, "Private", ""}, RankingRow{11, 3.0f, "Captain", ""},
                     RankingRow{12, -1.0f, "Unranked", ""}};
  Add(Player(1, "no-row", 1, 77, 50.0f, 50.0f));  // no ranking row: counts -1, below rank 0
  Add(Player(2, "private-low", 1, 10, 1.0f, 0.0f));
  Add(Player(3, "captain", 2, 11, 0.0f, 0.0f));
  Add(Player(4, "private-high", 2, 10, 2.0f, 0.0f));
  Add(Player(5, "private-low-b", 1, 10, 1.0f, 4.0f));   // ties on the eighth field, wins on the ninth
  Add(Player(6, "private-low-c", 2, 10, 1.0f, 0.0f));   // full tie with id 2: after it
  Add(Player(7, "minus-one-row", 1, 12, 60.0f, 0.0f));  // a row of -1 ties with no row
  const LobbySnapshot s = BuildFrontEndSnapshot(session, 1, 0);
  // By ranking value: captain 3, then the privates at 0, then the two at -1. Among the privates
  // the eighth field puts 2 before 1, and the ninth puts 4 before 0. At -1 the eighth field
  // decides, 60 before 50.
  EXPECT_EQ(Names(s.players), (std::vector<std::string>{"captain", "private-high", "private-low-b", "private-low",
                                                        "private-low-c", "minus-one-row", "no-row"}));
  EXPECT_EQ(s.players[0].ranking_name, "Captain");
  EXPECT_EQ(s.players.back().ranking_name, "") << "no ranking row: empty ranking name";
}

TEST_F(LobbySnapshotTest, RowCarriesTheRosterFields) {
  session.ranking = {RankingRow{3, 1.0f, "Major", ""}};
  Add(Player(2, "x", 1, 3, 1.5f, 2.5f));
  const LobbyPlayerRow row = BuildFrontEndSnapshot(session, 1, 0).players.at(0);
  EXPECT_EQ(row.name, "x");
  EXPECT_EQ(row.second_text, "tag-x");
  EXPECT_EQ(row.ranking_name, "Major");
  EXPECT_EQ(row.second_score, 1.5f);
  EXPECT_EQ(row.first_score, 2.5f);
  EXPECT_EQ(row.deaths, 24u);
  EXPECT_EQ(row.kills, 25u);
  EXPECT_EQ(row.current_kills, 26u);
  EXPECT_EQ(row.team, 1);
}

// With the front end's canvas, every name, tag and rank is cut to what a row
// drawn on it from its left edge can show, so that every row the front end
// formats shows on the canvas as it did: valid texts come whole, and what a
// long one is followed by in its row starts past the edge or below the bottom.
TEST_F(LobbySnapshotTest, TheFrontEndsCanvasCutsEachTextToWhatItCanShow) {
  const std::string e_acute = "\xC3\xA9";
  session.ranking = {RankingRow{1, 2.0f, "Major", ""}, RankingRow{2, 1.0f, std::string(300, 'R'), ""}};
  Add(Player(1, "valid", 1, 1, 1.0f, 1.0f));
  AddToRosterMessage long_name = Player(2, "x", 2, 2, 0.0f, 3.0f);
  long_name.name = std::string(4095, 'N');
  long_name.second_text = std::string(106, 'T') + e_acute + std::string(2000, 'U');
  Add(long_name);
  AddToRosterMessage lines = Player(3, "lines", 1, 1, 0.0f, 2.0f);
  // Sixty lines of 10 units are 600 high, more than the canvas's 480, so this text is cut by its
  // height although no line is too wide.
  for (int i = 0; i < 60; ++i) lines.second_text += "line\n";
  Add(lines);
  LobbyTextFit fit;
  fit.width = 640;
  fit.height = 480;
  fit.cell = {6, 10};
  // The counter runs on for the whole process, so only its growth is compared: three long texts
  // and one text of many lines, each in the roster and in a column, give 4 * 2 = 8.
  const std::uint64_t cut = ui::CutRosterTexts();
  const LobbySnapshot whole = BuildFrontEndSnapshot(session, 1, 0);
  const LobbySnapshot shown = BuildFrontEndSnapshot(session, 1, 0, nullptr, &fit);
  EXPECT_EQ(ui::CutRosterTexts() - cut, 8u) << "the long name, tag and rank in both lists, and the many lines";
  ASSERT_EQ(shown.players.size(), whole.players.size());
  EXPECT_EQ(shown.players[0].name, "valid");
  EXPECT_EQ(shown.players[0].second_text, "tag-valid");
  const auto row_of = [](const LobbyPlayerRow& row) {
    frontend::RosterRow out;
    out.name = row.name;
    out.tag = row.second_text;
    out.rank = row.ranking_name;
    out.kudos = static_cast<double>(row.first_score);
    out.first_count = row.kills;
    out.second_count = row.deaths;
    out.third_count = row.current_kills;
    return out;
  };
  const auto on_canvas = [&](const std::string& text) { return ui::ShownText(text, 0, 0, 640, 480, 6, 10); };
  for (std::size_t i = 0; i < whole.players.size(); ++i) {
    SCOPED_TRACE(whole.players[i].name.substr(0, 8));
    // At 6 units a character, 106 characters end at 636 and the 107th still shows in part before
    // the edge at 640.
    EXPECT_LE(shown.players[i].name.size(), 107u);
    // A loose upper bound: 48 lines of at most 107 bytes and a line feed.
    EXPECT_LT(shown.players[i].second_text.size(), 480u / 10u * 108u);
    // Cut and whole rows are compared after formatting and clipping, since the texts themselves
    // are meant to differ.
    for (const auto format : {frontend::FormatTeamBoxRow, frontend::FormatEntryRosterRow}) {
      EXPECT_EQ(on_canvas(format(row_of(shown.players[i]))), on_canvas(format(row_of(whole.players[i]))));
    }
  }
  // Ranked below the others.
  EXPECT_EQ(shown.players[2].second_text, std::string(106, 'T') + e_acute) << "a sequence at the edge stays whole";
  EXPECT_EQ(shown.players[2].ranking_name, std::string(107, 'R'));
  EXPECT_EQ(Names(shown.columns[1].rows), std::vector<std::string>{std::string(107, 'N')});
}

TEST_F(LobbySnapshotTest, PadsAreLivingPoweredSpawnPadsInIdOrder) {
  session.local_player_id = 1;
  Add(Player(1, "me", 2, 0, 0.0f, 0.0f));
  // The higher id is added first, so the expected order 12, 40 comes from sorting and not from
  // arrival.
  Entity(40, 27, 2, 1.0f, true, 30.0f);  // listed, local team
  Entity(12, 27, 1, 0.5f, true, 10.0f);  // listed, other team
  Entity(13, 27, 2, 0.0f, true);         // destroyed
  Entity(14, 27, 2, 1.0f, false);        // unpowered: listed nowhere in the lobby, still a spawn target
  Entity(15, 26, 2, 1.0f, true);         // another unit type
  Entity(16, 27, 2, -2.0f, true);        // below zero
  const LobbySnapshot s = BuildFrontEndSnapshot(session, 1, 0);
  ASSERT_EQ(s.pads.size(), 2u);
  EXPECT_EQ(s.pads[0].entity_id, 12);
  EXPECT_EQ(s.pads[0].team, 1);
  EXPECT_EQ(s.pads[1].entity_id, 40);
  EXPECT_EQ(s.pads[1].x, 30.0f);
  EXPECT_EQ(s.pads[1].y, 31.0f);
  EXPECT_EQ(s.pads[1].z, 32.0f);
  EXPECT_EQ(s.local_team, 2);
  // The spawn targets differ from the listed pads in two ways: unpowered 14 counts, and 12 is left
  // out because it belongs to the other team.
  EXPECT_EQ(LocalTeamSpawnPads(session), (std::vector<std::int32_t>{14, 40}));
}

TEST_F(LobbySnapshotTest, SessionValuesAndMessageLines) {
  // No entity with this id exists in the session; the id alone makes has_vehicle true.
  session.own_vehicle_id = 9;
  session.spawn_pending = true;
  session.respawn_ready_time = 4321;
  session.chat_destination = 4;  // team
  session.PostHudNotice("hello");
  const LobbySnapshot s = BuildFrontEndSnapshot(session, 1, 0);
  EXPECT_TRUE(s.has_vehicle);
  EXPECT_TRUE(s.spawn_pending);
  EXPECT_EQ(s.respawn_ready_time, 4321u);
  EXPECT_EQ(s.chat_destination, "TEAM");
  ASSERT_EQ(s.message_lines.size(), 1u);
  EXPECT_EQ(s.message_lines[0].text, "hello");
}

TEST(LobbyRespawnDelayTest, ReadsTheFirstCountAfterTheOpeningValues) {
  EXPECT_EQ(LobbyRespawnDelay(std::nullopt), 0);
  server::protocol::BehaviorMessage behavior;
  // A value unlike the counts, so a result of 30 shows that the delay comes from counts_a and not
  // from this field.
  behavior.respawn_delay = 12.0f;
  behavior.counts_a = {30, 7, 8};
  EXPECT_EQ(LobbyRespawnDelay(behavior), 30);
  // 4294967295 does not fit an int and is held at the largest one instead of turning negative.
  behavior.counts_a[0] = 0xFFFFFFFFu;
  EXPECT_EQ(LobbyRespawnDelay(behavior), 2147483647) << "held within an int";
}

}  // namespace
}  // namespace quorvel::client
