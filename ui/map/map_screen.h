#pragma once

// The full-screen strategic map: its state, the per-frame snapshot it reads
// from the session, and what it does with input (zoom and pan, filters,
// marker requests, starship orders as text). Nothing here sends anything:
// the frame takes the queued requests and the order text after each event.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/protocol/map_marker.h"
#include "ui/hud/hud_snapshot.h"
#include "ui/hud/target_overlay.h"
#include "ui/ui_event.h"
#include "ui/ui_palette.h"

namespace quorvel::client {
class GameSession;
}

namespace quorvel::client::ui {

struct UnitCategory {
  std::string_view title;
  std::int32_t y = 0;
  std::vector<std::int32_t> kinds;
  bool expandable = false;
};

inline constexpr int kUnitCategoryCount = 7;
inline constexpr int kMarkerCategory = 6;
inline constexpr int kCreateMarkerList = 7;
inline constexpr std::int32_t kEmptySlot = 40;
inline constexpr std::int32_t kOrbitalBomb = 14;
inline constexpr std::int32_t kSupplyShipKind = 21;

const std::array<UnitCategory, kUnitCategoryCount>& UnitCategoryTable();
inline constexpr std::array<std::int32_t, 8> kBuildKinds{25, 26, 27, 29, 30, 32, 33, 35};
inline constexpr std::array<std::int32_t, 4> kMarkerMenuKinds{0, 1, 3, 2};

/// The server's strategic grid in world units, centred on the land.
struct StrategicGrid {
  float origin_x = 0.0f;
  float origin_y = 0.0f;
  float size_x = 1.0f;
  float size_y = 1.0f;
  std::int32_t columns = 6;
  std::int32_t rows = 6;
  bool operator==(const StrategicGrid&) const = default;
};

/// The one grid of a land: `fraction` of each extent (not positive, not finite or
/// above 1: the whole land), columns and rows held to 1..64. Clicks, orders,
/// ship cells, grid references and the drawn grid all come from here.
StrategicGrid MakeStrategicGrid(float extent_x, float extent_y, float fraction, std::int32_t columns,
                                std::int32_t rows);
/// The grid of the land a HUD snapshot describes.
StrategicGrid HudStrategicGrid(const HudSnapshot& hud);
/// A world point's cell, each index clamped into the grid.
std::pair<std::int32_t, std::int32_t> GridCellOf(const StrategicGrid& grid, float x, float y);

struct ShipSlot {
  std::int32_t kind = kEmptySlot;
  std::int32_t remaining_ms = 0;
  bool operator==(const ShipSlot&) const = default;
};

/// One supply ship of the local side.
struct MapShipEntry {
  std::int32_t id = 0;
  std::int32_t shield = 0;
  std::int32_t status = 0;
  std::array<ShipSlot, 4> slots{};
  std::int32_t build_mode = 0;
  std::string name;
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  std::int32_t column = 0;
  std::int32_t row = 0;
  bool operator==(const MapShipEntry&) const = default;
};

struct CellPumpCounts {
  std::int32_t team1 = 0;
  std::int32_t team2 = 0;
  bool operator==(const CellPumpCounts&) const = default;
};

struct MapSnapshot {
  std::int32_t own_vehicle = 0;
  std::int32_t local_team = 0;
  std::int32_t user_kind = 20;
  std::int32_t user_team = 0;
  std::int32_t uplink_team = 0;
  std::int32_t user_id = 0;
  std::int32_t uplink_state = 0;
  std::string commander_name;
  std::string user_name;
  StrategicGrid grid;
  std::vector<MapShipEntry> ships;
  std::vector<CellPumpCounts> cells;  // column x rows + row
  std::array<std::int32_t, kUnitKinds> build_ms{};
  bool operator==(const MapSnapshot&) const = default;
};

struct MapRequest {
  server::protocol::MapMarker marker;
  std::uint8_t is_new = 0;
  std::uint8_t remove = 0;
};

enum MapPanelState : std::int32_t {
  kMapPanelFilters = 0,
  kMapPanelUplink = 1,
  kMapPanelOrders = 2,
  kMapPanelBuild = 3,
};

enum MapInputResult : std::int32_t {
  kMapUnused = 0,
  kMapUsed = 1,
  kMapCycleType = 2,
  kMapTarget = 3,
};

struct MapScreen {
  MapScreen();

  bool entry_map = false;
  float zoom = 1.0f;
  float centre_x = 0.5f;
  float centre_y = 0.5f;
  std::int32_t zoom_mode = 0;  // 0 none, 1 in, 2 out
  std::int32_t cursor_x = -1;
  std::int32_t cursor_y = -1;
  std::array<std::uint8_t, kUnitKinds> kind_visible{};
  std::array<std::uint8_t, 4> marker_visible{};
  std::int32_t create_marker_kind = -1;
  MarkerDialog marker_dialog;
  std::vector<MapRequest> pending_requests;
  std::int32_t open_list = -1;
  std::int32_t view_height = 360;
  std::int32_t target_request = 0;
  std::int32_t focus_unit = 0;
  std::int32_t panel_state = kMapPanelFilters;
  MapSnapshot snapshot;
  std::array<std::string, 3> last_commander;
  std::int32_t selected_ship = 0;
  std::int32_t selected_slot = -1;
  std::int32_t selected_slot_kind = kEmptySlot;
  std::int32_t build_slot = -1;
  std::int32_t build_item = 25;
  std::int32_t known_build_mode = 0;
  std::int32_t build_mode_choice = 0;
  std::array<std::int32_t, 4> build_menu_slots{};
  bool move_mode = false;
  std::string pending_order;
};

void ResetMapScreen(MapScreen& screen);
void ClearMarkerDraft(MapScreen& screen);

MapSnapshot BuildMapSnapshot(const GameSession& session, std::uint64_t now_ms);
/// Build minutes of BEHAVIOR's unit entries in ms, held to 0..2^31-1 (not finite: 0).
std::array<std::int32_t, kUnitKinds> BuildTimesOf(const server::protocol::BehaviorMessage& behavior);
void ApplyMapSnapshot(MapScreen& screen, const MapSnapshot& next);
void ApplyHudSnapshot(MapScreen& screen, const HudSnapshot& hud);

/// One interface event; either snapshot may be null. Returns a MapInputResult.
/// A marker's dialogue opens with the marker's texts as `session` holds them
/// (without a session, a click on a marker opens none).
std::int32_t HandleMapInput(MapScreen& screen, const UiEvent& event, const HudSnapshot* hud,
                            const MapSnapshot* snapshot, const GameSession* session);
/// The map's escape: closes the marker dialog, else the open list, else
/// create-marker mode; false when none was open.
bool CancelMapAction(MapScreen& screen);
std::vector<MapRequest> TakePendingMapRequests(MapScreen& screen);
std::string TakePendingOrder(MapScreen& screen);

StrategicGrid GetStrategicGrid(const GameSession& session);
/// "C4": the grid cell of a world point, clamped into the grid.
std::string GridReference(const GameSession& session, float x, float y);
std::string TeamName(const GameSession& session, std::int32_t team);
/// "01:05"; negative times read as 0.
std::string FormatMinutesSeconds(std::int32_t ms);

// Geometry and selection helpers shared with the drawing.
UiRect MapViewRect(const MapScreen& screen);
/// The view's side as a fraction of the land width.
double ViewSpan(const MapScreen& screen);
bool InsideRect(const UiRect& rect, std::int32_t x, std::int32_t y);
/// The world point under a screen point of the view.
std::pair<double, double> ScreenToWorld(const MapScreen& screen, const HudSnapshot& hud, std::int32_t x,
                                        std::int32_t y);
UiPoint WorldToMap(const MapScreen& screen, const HudSnapshot& hud, double wx, double wy);
/// The snapshot grid's cell under the cursor, (-1, -1) off the grid.
std::pair<std::int32_t, std::int32_t> CursorCell(const MapScreen& screen, const HudSnapshot& hud);
bool CursorOverOpenList(const MapScreen& screen);
/// The entries of an open list: entity kinds, or marker kinds for lists 6 and 7.
std::vector<std::int32_t> OpenListEntries(std::int32_t list);
/// Top y of entry i of an open list (the hit and drawn box starts here).
std::int32_t OpenListEntryTop(std::int32_t list, std::int32_t i);
bool IsUnitShown(const MapScreen& screen, const RadarContact& unit, std::int32_t own_team);
const RadarContact* UnitAtCursor(const MapScreen& screen, const HudSnapshot& hud);
const HudMarker* MarkerAtCursor(const MapScreen& screen, const HudSnapshot& hud);
/// 0 nothing shown, 1 some, 2 all.
std::int32_t CategoryVisibility(const MapScreen& screen, std::int32_t row);
bool IsLocalCommander(const MapSnapshot& snapshot);
void SelectStarship(MapScreen& screen, std::int32_t id);
const MapShipEntry* SelectedStarship(const MapScreen& screen);
std::int32_t DefaultBuildSlot(const MapScreen& screen);
void CycleBuildItem(MapScreen& screen, std::int32_t step);
bool CanMoveShipTo(const MapScreen& screen, std::pair<std::int32_t, std::int32_t> cell, const HudSnapshot& hud);
/// The pump count of the local team in a cell; 0 without an entry or a side.
std::int32_t LocalPumpCount(const MapSnapshot& snapshot, std::int32_t column, std::int32_t row);
/// A slot's name: "Bombardment" for the orbital bomb, the cargo name for 25..36, else the entity name.
std::string SlotKindName(std::int32_t kind);

/// The map cursor inside the box (x0, y0)-(x1, y1), edges included.
inline bool Over(const MapScreen& s, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  return s.cursor_x >= x0 && s.cursor_x <= x1 && s.cursor_y >= y0 && s.cursor_y <= y1;
}

}  // namespace quorvel::client::ui
