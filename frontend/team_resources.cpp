/*
 * Walks the entity table once and adds up, for team 0 and the two playing teams, how many of the
 * listed unit types there are and what they are worth. Hunters and cargo being carried are added
 * on top of the unit that holds them. The small helpers supply row types, labels, values and team
 * names as text for display.
 */
#include "frontend/team_resources.h"

#include "net/session/entity_table.h"
#include "net/session/game_session.h"

namespace quorvel::client::frontend {
namespace {

constexpr std::int32_t kRowTypes[kTeamResourceRows] = {21, 0, 1, 8, 10, 19, 25, 27, 26, 30, 29, 32, 33, 35};
// These two are positions in kRowTypes: row 3 holds type 8 and row 5 holds type 19. Reordering
// that table means changing them as well.
constexpr std::size_t kHunterRow = 3;
constexpr std::size_t kCargoRow = 5;
constexpr std::size_t kHunterSlot = 8;
constexpr std::int32_t kLockedEnemyCargo = 13;
// Equal to kUnitValues[8] and kUnitValues[19], so a carried unit is worth as much as one counted
// on its own.
constexpr double kHunterValue = 50.0;
constexpr double kCargoValue = 200.0;

constexpr double kUnitValues[38] = {
    100,  100,   5000, 100, 100, 5,    25,   50,   50,  250,   // 0..9
    15,   30,    20,   3,   1,   250,  5,    5,    60,  200,   // 10..19
    1,    10000, 0,    0,   0,   1000, 2000, 2500, 500, 1500,  // 20..29
    1200, 3000,  2500, 800, 600, 2500, 75,   0,                // 30..37
};

int RowOf(std::int32_t type) {
  for (std::size_t row = 0; row < kTeamResourceRows; ++row) {
    if (kRowTypes[row] == type) return static_cast<int>(row);
  }
  return -1;
}

}  // namespace

std::int32_t TeamResourceType(std::size_t row) { return row < kTeamResourceRows ? kRowTypes[row] : -1; }

std::string TeamResourceLabel(std::size_t row) {
  const std::int32_t type = TeamResourceType(row);
  if (type == 19) return "Cargo Box";
  if (type == 26) return "Refuel Pad";
  return std::string(EntityTypeName(type));
}

double UnitValue(std::int32_t type) {
  if (type < 0 || type >= static_cast<std::int32_t>(std::size(kUnitValues))) return 0.0;
  return kUnitValues[type];
}

TeamResourceCounts CountTeamResources(const EntityTable& entities) {
  TeamResourceCounts counts;
  for (const auto& [id, entity] : entities.Entities()) {
    const std::int32_t team = entity.team;
    // The team indexes arrays of three below, so anything outside 0..2 has to be skipped first.
    if (!entity.identity_flag || team < 0 || team > 2) continue;
    const std::int32_t type = entity.unit;
    const auto m = static_cast<std::size_t>(team);
    // A type without a row adds nothing to the total here, even if kUnitValues gives it a value.
    if (const int row = RowOf(type); row >= 0) {
      counts.count[static_cast<std::size_t>(row)][m] += 1;
      counts.total[m] += UnitValue(type);
    }
    if (type == 0 || type == 1) {
      // The slot's count is signed on the wire side; a negative one carries nothing.
      const auto loaded = static_cast<std::int32_t>(entity.quantities[kHunterSlot]);
      const std::uint32_t hunters = loaded > 0 ? static_cast<std::uint32_t>(loaded) : 0;
      counts.count[kHunterRow][m] += hunters;
      counts.total[m] += kHunterValue * hunters;
    }
    if (type == 0 && entity.unit19_value >= 0) {
      // At value 13 the cargo counts for the other team: 3 - m turns 1 into 2 and 2 into 1. Team 0
      // has no opposite and keeps it.
      const std::size_t owner = entity.unit19_value == kLockedEnemyCargo && m != 0 ? 3 - m : m;
      counts.count[kCargoRow][owner] += 1;
      counts.total[owner] += kCargoValue;
    }
  }
  return counts;
}

std::string TeamNameOrNeutral(const GameSession* session, std::int32_t team) {
  if (session == nullptr || team == 0) return "Neutral";
  const auto& records = session->team_info.teams;
  // A named record with a matching value wins. Only when there is none do teams 1 and 2 fall back
  // to position, so team 2 reads records[1].
  for (const auto& record : records) {
    if (static_cast<std::int32_t>(record.value) == team && !record.texts[0].empty()) return record.texts[0];
  }
  if ((team == 1 || team == 2) && !records[static_cast<std::size_t>(team - 1)].texts[0].empty()) {
    return records[static_cast<std::size_t>(team - 1)].texts[0];
  }
  return "Neutral";
}

std::string PadLeft(std::string text, std::size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

}  // namespace quorvel::client::frontend
