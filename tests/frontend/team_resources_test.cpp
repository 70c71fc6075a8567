/*
 * Builds small entity tables from short unit rows and checks what CountTeamResources makes of
 * them: a count per row and team, and a total value per team. Index 0 of each team array holds the
 * neutral side, and 1 and 2 hold the teams. The remaining tests cover the helpers for labels, unit
 * values, padding and team names.
 */
#include "frontend/team_resources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/session/game_session.h"

namespace quorvel::client::frontend {
namespace {

// Rows of the counted types, in the page's order.
constexpr std::size_t kTankRow = 1;
constexpr std::size_t kScoutRow = 2;
constexpr std::size_t kHunterRow = 3;
constexpr std::size_t kCargoRow = 5;
constexpr std::size_t kGunTurretRow = 9;

struct Unit {
  std::int32_t type;
  std::int32_t team;
  bool in_play = true;
  std::int32_t cargo = -1;
  std::int64_t hunters = 0;  // slot 8; negative as the server's signed count
};

// Applies all units as one batch, with ids handed out from 1 so that no two units share an entity.
// Both team fields get the same value, so these tests never exercise a unit whose two teams
// differ.
EntityTable Table(const std::vector<Unit>& units) {
  EntityTable table;
  net::Update batch;
  batch.sequence = 100;
  std::uint32_t id = 1;
  for (const Unit& unit : units) {
    net::EntityUpdate& u = batch.updates.emplace_back();
    u.entity_id = id++;
    u.component_mask = 1u | 64u;
    u.unit = unit.type;
    u.team = unit.team;
    u.definition_team = unit.team;
    u.identity_flag = unit.in_play;
    u.unit19_value = unit.cargo;
    // A negative count wraps here: -2 is stored as 4294967294. The counting code has to read it as
    // signed again, or the hunter row would explode.
    u.quantities[8] = static_cast<std::uint32_t>(unit.hunters);
  }
  table.ApplyBatch(batch, 1);
  return table;
}

TEST(TeamResources, CountsUnitsCargoAndHunters) {
  struct Case {
    const char* name;
    std::vector<Unit> units;
    std::size_t row;
    std::array<std::uint32_t, 3> count;
    std::array<double, 3> total;
  };
  // Totals include the carrier as well as what it holds. A scout is worth 100 and a hunter 50, so
  // three hunters give 100 + 3 * 50 = 250. Cargo is worth 200: locked cargo 13 on a tank of team 1
  // is credited to team 2, giving {0, 100, 200}, while cargo 0 stays with team 1 and gives 300. On
  // a neutral tank the same cargo 13 stays neutral.
  const Case cases[] = {
      {"a tank of team 1", {{0, 1}}, kTankRow, {0, 1, 0}, {0, 100, 0}},
      {"not in play", {{0, 1, false}}, kTankRow, {0, 0, 0}, {0, 0, 0}},
      {"team 3 counts nowhere", {{0, 3}, {30, 3}}, kTankRow, {0, 0, 0}, {0, 0, 0}},
      {"neutral gun turret", {{30, 0}}, kGunTurretRow, {1, 0, 0}, {1200, 0, 0}},
      {"uncounted type still adds nothing", {{22, 1}}, kTankRow, {0, 0, 0}, {0, 0, 0}},
      {"scout with 3 hunters", {{1, 2, true, -1, 3}}, kHunterRow, {0, 0, 3}, {0, 0, 250}},
      {"negative hunter count", {{1, 2, true, -1, -2}}, kHunterRow, {0, 0, 0}, {0, 0, 100}},
      {"tank of team 1 with locked cargo", {{0, 1, true, 13}}, kCargoRow, {0, 0, 1}, {0, 100, 200}},
      {"tank of team 2 with locked cargo", {{0, 2, true, 13}}, kCargoRow, {0, 1, 0}, {0, 200, 100}},
      {"neutral tank with locked cargo", {{0, 0, true, 13}}, kCargoRow, {1, 0, 0}, {300, 0, 0}},
      {"tank with its own cargo", {{0, 1, true, 0}}, kCargoRow, {0, 1, 0}, {0, 300, 0}},
      {"tank without cargo", {{0, 1, true, -1}}, kCargoRow, {0, 0, 0}, {0, 100, 0}},
      {"scout cargo is not counted", {{1, 1, true, 13}}, kCargoRow, {0, 0, 0}, {0, 100, 0}},
      {"cargo box", {{19, 2}}, kCargoRow, {0, 0, 1}, {0, 0, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TeamResourceCounts counts = CountTeamResources(Table(c.units));
    // The whole team array is compared, so a unit credited to the wrong side fails even if its own
    // side looks right.
    EXPECT_EQ(counts.count[c.row], c.count);
    EXPECT_EQ(counts.total, c.total);
  }
}

TEST(TeamResources, ScoutsAreTheirOwnRow) {
  const TeamResourceCounts counts = CountTeamResources(Table({{1, 1}, {1, 1}, {21, 2}}));
  EXPECT_EQ(counts.count[kScoutRow][1], 2u);
  // Type 21 belongs to row 0, and its 10000 is the entire total of team 2.
  EXPECT_EQ(counts.count[0][2], 1u);
  EXPECT_EQ(counts.total[2], 10000.0);
}

TEST(TeamResources, LabelsValuesAndPadding) {
  const std::vector<std::string> labels = {"Supply ship", "Tank",       "Scout",       "Hunter",
                                           "Mine",        "Cargo Box",  "Power cell",  "Repair pad",
                                           "Refuel Pad",  "Gun turret", "Flak turret", "Missile launcher",
                                           "Skypump",     "Darklight"};
  for (std::size_t row = 0; row < labels.size(); ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(TeamResourceLabel(row), labels[row]);
    // "Missile launcher" fills the 16 characters exactly, so a longer label would break this
    // limit.
    EXPECT_LE(TeamResourceLabel(row).size(), 16u);
  }
  EXPECT_EQ(UnitValue(21), 10000.0);
  EXPECT_EQ(UnitValue(13), 3.0);
  EXPECT_EQ(UnitValue(36), 75.0);
  // Types without a value, including negative ones, yield 0 instead of failing.
  EXPECT_EQ(UnitValue(37), 0.0);
  EXPECT_EQ(UnitValue(38), 0.0);
  EXPECT_EQ(UnitValue(-1), 0.0);
  EXPECT_EQ(PadLeft("7", 3), "  7");
  // Text wider than the field is returned whole, never cut.
  EXPECT_EQ(PadLeft("1000", 3), "1000");
}

TEST(TeamResources, TeamNames) {
  GameSession session("no-data-folder");
  session.team_info.teams[0].value = 1;
  session.team_info.teams[0].texts[0] = "Reds";
  // This entry gets a number but no text, so looking up team 2 has to fall back to "Neutral", just
  // as team 0 and a null session do.
  session.team_info.teams[1].value = 2;
  EXPECT_EQ(TeamNameOrNeutral(&session, 1), "Reds");
  EXPECT_EQ(TeamNameOrNeutral(&session, 2), "Neutral");  // unnamed
  EXPECT_EQ(TeamNameOrNeutral(&session, 0), "Neutral");
  EXPECT_EQ(TeamNameOrNeutral(nullptr, 1), "Neutral");
}

}  // namespace
}  // namespace quorvel::client::frontend
