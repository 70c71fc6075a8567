#pragma once

// Both teams' rosters side by side, and the own team's roster with what each
// player carries, shown while their actions are held.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/ui_assets.h"
#include "ui/ui_canvas.h"

namespace quorvel::client {
class GameSession;
}

namespace quorvel::client::ui {

struct PlayerListEntry {
  std::int32_t id = 0;
  std::int32_t team = 0;
  std::int32_t vehicle = -1;
  std::string name;
  std::string tag;
  std::string cargo_text;
  std::string uplink_text;
  std::int32_t counter1 = 0;
  std::int32_t counter2 = 0;
  std::int32_t kills = 0;
  bool in_play = false;
};

struct PlayerListSnapshot {
  std::array<std::string, 3> team_names;
  std::vector<PlayerListEntry> entries;
  std::int32_t local_player = 0;
  std::int32_t local_team = 0;
  bool has_vehicle = false;
};

/// A roster id without a player record is skipped (logged once, counted: SkippedRosterIds).
PlayerListSnapshot BuildPlayerListSnapshot(const GameSession& session);
void DrawPlayerList(UiCanvas& canvas, UiAssets& assets, const PlayerListSnapshot& snapshot);
void DrawCarryingList(UiCanvas& canvas, UiAssets& assets, const PlayerListSnapshot& snapshot);
void DrawTeamColumn(UiCanvas& canvas, UiAssets& assets, const PlayerListSnapshot& snapshot, std::int32_t team,
                    std::int32_t column_x, std::int32_t column_width, std::int32_t row_x);
/// The row height.
std::int32_t DrawPlayerRow(UiCanvas& canvas, UiAssets& assets, const PlayerListEntry& entry, std::int32_t local_player,
                           std::int32_t x, std::int32_t y, bool detailed, std::int32_t gap);
/// "%2d %4.2f" of the kills and the first counter over the second, or "%2d" of the kills.
std::string PlayerScoreText(const PlayerListEntry& entry);
/// Gap between name and details in the carrying list for a canvas width and font-1 cell width.
std::int32_t CarryingListGap(std::int32_t canvas_width, std::int32_t cell_width);

}  // namespace quorvel::client::ui
