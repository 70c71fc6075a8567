#pragma once

// The plain records the frame and the front end exchange: the per-frame copy of
// the session that the lobby pages draw from, and the request the front end's
// input handling hands back for the frame to carry out.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "data/bitmap.h"
#include "ui/hud/hud_snapshot.h"
#include "ui/message_panel.h"

namespace quorvel::client::frontend {

enum FrontEndPage : std::int32_t {
  kPageServer = 0,
  kPageConnecting = 1,
  kPageHandle = 2,
  kPagePassword = 3,
  kPageNewPassword = 4,
  kPagePending = 5,
  kPageLoading = 6,
  kPageTeams = 7,
  kPageEntry = 8,
  kPageSquads = 9,
  kPageYourStats = 10,
  kPageTeamStats = 11,
  kPageUnitsInfo = 12,
  kPageCredits = 13,
};

/// "server" .. "credits" for pages 0..13, "unknown" otherwise; reports and traces use these.
const char* FrontEndPageName(std::int32_t page);

/// One player of a team column or of the whole roster.
struct RosterRow {
  std::string name;
  std::string tag;
  std::string rank;
  double kudos = 0.0;
  // The three statistics counts in the order UPDATE_STATS carries them.
  std::uint32_t first_count = 0;
  std::uint32_t second_count = 0;
  std::uint32_t third_count = 0;
  std::int32_t team = 0;
};

struct FrontEndTeamColumn {
  std::string name;
  std::vector<RosterRow> players;
  std::int32_t team_id = 0;
};

/// A living, powered repair pad the player may enter at; world units.
struct EntryPoint {
  std::int32_t entity_id = 0;
  std::int32_t team = 0;
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

/// Built by the frame once a frame; the front end keeps a copy.
struct FrontEndSnapshot {
  std::array<FrontEndTeamColumn, 2> columns{};
  std::vector<ui::HudMessageLine> message_lines;
  std::string chat_label = "ALL";
  std::vector<RosterRow> roster;
  std::vector<EntryPoint> entry_points;
  std::int32_t own_team = 0;       // 0: no team yet
  std::int32_t team_capacity = 0;  // 0 or less: no limit given
  bool has_vehicle = false;
  bool spawn_pending = false;
  float land_width = 0.0f;  // 0 or less: no map loaded
  float land_height = 0.0f;
  const data::Bitmap* map_image = nullptr;  // the map's visual image; set by the frame on the entry page
  std::uint64_t spawn_wait_until = 0;       // session clock ms; the next vehicle is prepared until then
  ui::HudSnapshot hud;                      // the entry map's contacts and its map screen
};

enum FrontEndActionKind : std::uint32_t {
  kActionNone = 0,
  kActionConnect = 1,         // text: the typed server address
  kActionSubmitHandle = 2,    // text: the handle
  kActionSubmitPassword = 3,  // text: the password (wiped with the action)
  kActionBackToHandle = 4,
  kActionDisconnect = 5,
  kActionQuit = 6,
  kActionChooseTeam = 7,          // value: team id
  kActionRequestEntry = 8,        // value: entry point id, second value: vehicle 0 Tank, 1 Scout
  kActionSendChat = 9,            // text
  kActionReturnToGame = 10,       //
  kActionTargetUnit = 11,         // value: unit id
  kActionRequestStatistics = 12,  // text: player name, value: 1 current game
};

enum FrontEndSound : std::uint32_t {
  kSoundNone = 0,
  kSoundKeyPress = 1,  // "KEY_PRESS" at volume 1.0
  kSoundClick = 2,     // "CLICK_MINOR" at volume 0.7
};

/// What the front end asks the frame to do. The text may be a password, so it is
/// overwritten whenever an action lets go of it.
struct FrontEndAction {
  std::uint32_t kind = kActionNone;
  std::string text;
  std::uint32_t sound = kSoundNone;
  std::int32_t value = 0;
  std::int32_t second_value = 0;

  FrontEndAction() = default;
  FrontEndAction(std::uint32_t kind, std::uint32_t sound) : kind(kind), sound(sound) {}
  FrontEndAction(const FrontEndAction&) = default;
  FrontEndAction(FrontEndAction&& other) noexcept;
  FrontEndAction& operator=(const FrontEndAction& other);
  FrontEndAction& operator=(FrontEndAction&& other) noexcept;
  ~FrontEndAction();
};

}  // namespace quorvel::client::frontend
