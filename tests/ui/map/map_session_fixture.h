#pragma once

// A session filled by hand for the map screen tests: a 1000 x 1000 land with a
// centred 4 x 4 strategic grid over 80 % of it (cells of 200 units from 100),
// the local player "Me" of team 1 in Tank 100 using the side's uplink, and
// the side's supply ship 812 "Endeavour" in cell B3.

#include <cstdint>
#include <string>
#include <vector>

#include "net/session/game_session.h"
#include "ui/hud/hud_snapshot.h"
#include "ui/map/map_screen.h"

namespace quorvel::client::ui::testing {

struct MapThing {
  std::int32_t id = 0;
  std::int32_t type = 0;
  std::int32_t team = 0;
  float x = 0.0f;
  float y = 0.0f;
  float health = 1.0f;
};

class MapSession {
 public:
  MapSession();

  void Add(const std::vector<MapThing>& things);
  /// The side's pumps per cell: (team 1, team 2) at column x 4 + row.
  void SetPumps(std::int32_t column, std::int32_t row, std::int8_t team1, std::int8_t team2);
  HudSnapshot Hud(std::uint64_t now = 1000) const;
  MapSnapshot Map(std::uint64_t now = 1000) const { return BuildMapSnapshot(session, now); }

  GameSession session;

 private:
  std::uint32_t sequence_ = 0;
};

/// The centre of a grid cell on the game map's view at view height 360 and zoom 1.
UiPoint CellCentreOnScreen(std::int32_t column, std::int32_t row);

UiEvent Click(std::int32_t x, std::int32_t y);
UiEvent Press(std::int32_t key, std::int32_t x, std::int32_t y);
UiEvent Move(std::int32_t x, std::int32_t y);

}  // namespace quorvel::client::ui::testing
