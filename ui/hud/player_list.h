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
  /// The name's length before a list cut it to its column (0: `name` is whole);
  /// the tag follows the whole name.
  std::int32_t name_length = 0;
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

/// What one of the lists shows on a canvas: of each team (0..2) the rows from
/// y 50 down to the canvas's bottom, and of each row's name and tag what the
/// font draws before the edge of the team's column.
struct PlayerListFit {
  std::array<std::int32_t, 3> rows{};   // rows shown of each team
  std::array<std::int32_t, 3> row_x{};  // where a team's rows start
  std::array<std::int32_t, 3> right{};  // the first x past a team's column
  std::int32_t bottom = 0;              // the first y below the canvas's clip
  UiGlyphSize cell;                     // font 1
};
/// Both teams' columns of DrawPlayerList.
PlayerListFit PlayerListFitOf(const UiCanvas& canvas, UiAssets& assets);
/// The rows of DrawCarryingList, whichever team is the local one.
PlayerListFit CarryingListFitOf(const UiCanvas& canvas, UiAssets& assets);

/// Every player of the roster order with the whole texts. A roster id without
/// a player record is skipped (logged once, counted: SkippedRosterIds).
PlayerListSnapshot BuildPlayerListSnapshot(const GameSession& session);
/// The players a list shows, their names and tags cut to what it shows of them
/// before they are copied (counted, logged once: CutRosterTexts).
PlayerListSnapshot BuildPlayerListSnapshot(const GameSession& session, const PlayerListFit& fit);
/// Each returns the rows it drew: those that start above the canvas's bottom.
std::int32_t DrawPlayerList(UiCanvas& canvas, UiAssets& assets, const PlayerListSnapshot& snapshot);
std::int32_t DrawCarryingList(UiCanvas& canvas, UiAssets& assets, const PlayerListSnapshot& snapshot);
std::int32_t DrawTeamColumn(UiCanvas& canvas, UiAssets& assets, const PlayerListSnapshot& snapshot, std::int32_t team,
                            std::int32_t column_x, std::int32_t column_width, std::int32_t row_x);
/// The row height.
std::int32_t DrawPlayerRow(UiCanvas& canvas, UiAssets& assets, const PlayerListEntry& entry, std::int32_t local_player,
                           std::int32_t x, std::int32_t y, bool detailed, std::int32_t gap);
/// "%2d %4.2f" of the kills and the first counter over the second, or "%2d" of the kills.
std::string PlayerScoreText(const PlayerListEntry& entry);
/// Gap between name and details in the carrying list for a canvas width and font-1 cell width.
std::int32_t CarryingListGap(std::int32_t canvas_width, std::int32_t cell_width);

}  // namespace quorvel::client::ui
