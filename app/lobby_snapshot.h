#pragma once

// The plain copy of what the lobby pages draw, rebuilt from the game session
// once per frame while the front end is shown.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "net/protocol/behavior_message.h"
#include "net/session/game_session.h"
#include "ui/hud/hud_snapshot.h"
#include "ui/message_panel.h"
#include "ui/ui_assets.h"

namespace quorvel::client {

namespace data {
struct Bitmap;
}  // namespace data

/// One roster entry as the lobby shows it.
struct LobbyPlayerRow {
  std::string name;
  std::string second_text;
  std::string ranking_name;   // empty when the ranking table has no row for the player
  float second_score = 0.0f;  // eighth roster field
  float first_score = 0.0f;   // ninth roster field
  std::uint32_t kills = 0;
  std::uint32_t deaths = 0;
  std::uint32_t current_kills = 0;
  std::int32_t team = 0;
};

struct LobbyTeamColumn {
  std::string name;
  std::vector<LobbyPlayerRow> rows;
  std::int32_t team_id = 0;
};

/// A living, powered spawn pad.
struct LobbyPad {
  std::int32_t entity_id = 0;
  std::int32_t team = 0;
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

struct LobbySnapshot {
  std::array<LobbyTeamColumn, 2> columns;
  std::vector<ui::HudMessageLine> message_lines;
  std::string chat_destination = "ALL";
  std::vector<LobbyPlayerRow> players;  // roster order
  std::vector<LobbyPad> pads;
  int local_team = 0;
  int respawn_delay_s = 0;
  bool has_vehicle = false;
  bool spawn_pending = false;
  float land_extent_x = 0.0f;  // 0 without a world
  float land_extent_y = 0.0f;
  const data::Bitmap* map_image = nullptr;  // set by the frame on the entry page, never here
  ui::HudSnapshot hud;                      // with the target's details
  std::uint64_t respawn_ready_time = 0;
};

/// Where the front end draws a roster's texts: a canvas of `width` x `height`
/// in font 1's `cell`. No row drawn there shows more of a text than its bytes
/// whose cells would start inside the canvas drawn from its corner.
struct LobbyTextFit {
  std::int32_t width = 0;
  std::int32_t height = 0;
  ui::UiGlyphSize cell;
};

/// `radii`: the run's, so that the target's model comes through its one lookup.
/// With `fit`, each name, tag and rank is cut to what the canvas can show of
/// it before it is copied (counted, logged once: ui::CutRosterTexts).
LobbySnapshot BuildFrontEndSnapshot(const GameSession& session, std::uint64_t now, int target_id,
                                    ui::ModelRadiusCache* radii = nullptr, const LobbyTextFit* fit = nullptr);

/// The first count after the five fixed-point values that open a BEHAVIOR
/// message; 0 before any BEHAVIOR.
int LobbyRespawnDelay(const std::optional<server::protocol::BehaviorMessage>& behavior);

/// Ids, ascending, of the living spawn pads of the local team: where the
/// automatic spawn asks to start.
std::vector<std::int32_t> LocalTeamSpawnPads(const GameSession& session);

}  // namespace quorvel::client
