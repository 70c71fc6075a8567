#pragma once

// What each team owns on the map, counted afresh from the entity table at every draw.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace quorvel::client {
class EntityTable;
class GameSession;
}  // namespace quorvel::client

namespace quorvel::client::frontend {

inline constexpr std::size_t kTeamResourceRows = 14;

/// Per counted unit row and team 0..2: how many; per team: their summed value.
struct TeamResourceCounts {
  std::array<std::array<std::uint32_t, 3>, kTeamResourceRows> count{};
  std::array<double, 3> total{};
};

/// The entity type counted in a row (0..13).
std::int32_t TeamResourceType(std::size_t row);
/// The row's label: the type's name, except "Cargo Box" and "Refuel Pad".
std::string TeamResourceLabel(std::size_t row);

/// Units in play of teams 0..2, with the hunters vehicles carry and the cargo tanks hold.
TeamResourceCounts CountTeamResources(const EntityTable& entities);

/// The resource value of one unit of a type; 0 outside 0..37.
double UnitValue(std::int32_t type);

/// The name the server gave team `team` when there is a session and the team is not 0
/// (an unnamed team reads "Neutral"), else "Neutral".
std::string TeamNameOrNeutral(const GameSession* session, std::int32_t team);

/// Blanks prepended up to `width` characters; a longer text is unchanged.
std::string PadLeft(std::string text, std::size_t width);

}  // namespace quorvel::client::frontend
