/*
 * Turns mouse and key events on the full-screen map into view changes, filter changes, marker
 * requests and starship orders, all held in one MapScreen. HandleMapInput is the way in: it first
 * merges the newest snapshots, then passes the event to the marker dialogue, the tabs, the zoom
 * controls or the open panel. Nothing is sent from here; requests and orders wait in the screen
 * until the Take functions empty them. Hit tests and world positions share MapViewRect and
 * ViewSpan, so picking agrees with the projection in WorldToMap. Ship selection, slots and the
 * build menu hold good for the stored snapshot alone, and ApplyMapSnapshot drops them when it no
 * longer supports them.
 */
#include "ui/map/map_screen.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>

#include "net/session/entity_table.h"
#include "net/session/game_session.h"
#include "net/session/target_selector.h"
#include "ui/hud/radar.h"

namespace quorvel::client::ui {
namespace {

// All four edges count as inside, so two rectangles that share an edge both claim it and the one
// tested first wins.
bool Hit(std::int32_t x, std::int32_t y, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  return x >= x0 && x <= x1 && y >= y0 && y <= y1;
}

// Both sides must be above zero, because WorldToMap divides by the land width; a NaN size fails
// the test too.
bool HasLandSize(const HudSnapshot& hud) { return hud.land_size[0] > 0.0f && hud.land_size[1] > 0.0f; }

// Auto-repeat is ignored, so holding a button or key down acts once.
bool FreshPress(const UiEvent& e, std::int32_t key) {
  return e.kind == UiEventKind::kKey && e.key == key && e.down && !e.repeat;
}

// Grid indices reach integers only through here: NaN gives 0, the rest is held in range.
std::int32_t TruncIndex(double v) {
  if (std::isnan(v)) return 0;
  // The clamp comes before the cast because converting an out-of-range double to an integer is
  // undefined behaviour.
  return static_cast<std::int32_t>(std::clamp(v, -1.0e9, 1.0e9));
}

// Id 0 stands for no ship. The result points into the snapshot's own list, so it must not be kept
// once that snapshot is replaced.
const MapShipEntry* FindShip(const MapSnapshot& snapshot, std::int32_t id) {
  if (id == 0) return nullptr;
  for (const MapShipEntry& ship : snapshot.ships) {
    if (ship.id == id) return &ship;
  }
  return nullptr;
}

// Kinds 25 to 36 hold the cargo types in order, so kind 27 asks for cargo type 2. The quotes keep
// a name with spaces in one piece within the order text.
std::string QuotedCargo(std::int32_t kind) { return "\"" + std::string(CargoTypeName(kind - 25)) + "\""; }

// The screen holds a single order: queueing another before TakePendingOrder runs replaces the
// first.
void QueueBuildOrder(MapScreen& s, const MapShipEntry& ship) {
  s.pending_order =
      "build " + std::to_string(ship.id) + " " + QuotedCargo(s.build_item) + " " + std::to_string(s.build_slot);
}

void QueueSetOrder(MapScreen& s, const MapShipEntry& ship) {
  s.pending_order = "set " + std::to_string(ship.id) + " build_mode " + std::to_string(s.build_mode_choice);
}

// The caller must have checked that selected_slot is 0 to 3 and that the slot is filled, as it
// indexes the slots directly. A kind outside the cargo range goes out under the bomb's name.
void QueueDeleteOrder(MapScreen& s, const MapShipEntry& ship) {
  const std::int32_t kind = ship.slots[static_cast<std::size_t>(s.selected_slot)].kind;
  const std::string name = kind >= 25 && kind <= 36 ? QuotedCargo(kind) : "\"Orbital Bomb\"";
  s.pending_order = "delete " + std::to_string(ship.id) + " " + name + " " + std::to_string(s.selected_slot);
}

void QueueMoveOrder(MapScreen& s, const MapShipEntry& ship, std::pair<std::int32_t, std::int32_t> cell) {
  // The server reads the column in lower case: "c4", and past column Z "ab40".
  std::string name = GridCellName(cell.first, cell.second);
  // The step through unsigned char matters, since tolower is undefined for negative char values.
  for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  s.pending_order = "move " + std::to_string(ship.id) + " " + name;
}

// The tests run from the top layer down: open list, buttons, category rows, then the map. The list
// can reach over the view, which starts at x = 282 for a height of 360 while the list runs to 299,
// so a click on an entry must be settled before the map sees it.
std::int32_t HandleFilterPanel(MapScreen& s, const HudSnapshot* hud, const GameSession* session) {
  const std::int32_t x = s.cursor_x;
  const std::int32_t y = s.cursor_y;
  if (s.open_list >= 0 && s.open_list <= kCreateMarkerList) {
    const std::vector<std::int32_t> entries = OpenListEntries(s.open_list);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const std::int32_t top = OpenListEntryTop(s.open_list, static_cast<std::int32_t>(i));
      if (!Hit(x, y, 162, top, 299, top + 23)) continue;
      const std::int32_t kind = entries[i];
      if (s.open_list == kCreateMarkerList) {
        s.create_marker_kind = kind;
        // The chosen kind is made visible at once, otherwise the marker about to be placed could
        // be filtered out of sight.
        s.marker_visible[static_cast<std::size_t>(kind)] = 1;
        s.open_list = -1;
        s.move_mode = false;
        s.zoom_mode = 0;
      } else if (s.open_list == kMarkerCategory) {
        // Toggling leaves the list open, so several entries can be changed in a row. The exclusive
        // or relies on the flags holding just 0 or 1.
        s.marker_visible[static_cast<std::size_t>(kind)] ^= 1;
      } else {
        s.kind_visible[static_cast<std::size_t>(kind)] ^= 1;
      }
      return kMapUsed;
    }
  }
  if (Hit(x, y, 9, 238, 160, 254) && hud != nullptr && hud->own_team > 0) {
    // The button works as a toggle, and needs a team because ApplyHudSnapshot discards marker
    // requests for a player without one.
    s.open_list = s.open_list == kCreateMarkerList ? -1 : kCreateMarkerList;
    return kMapUsed;
  }
  const auto& table = UnitCategoryTable();
  for (std::int32_t i = 0; i < kUnitCategoryCount; ++i) {
    const UnitCategory& row = table[static_cast<std::size_t>(i)];
    const std::int32_t ry = row.y;
    if (row.expandable && Hit(x, y, 143, ry - 1, 159, ry + 16)) {
      s.open_list = s.open_list == i ? -1 : i;
      return kMapUsed;
    }
    // An expandable row stops at x = 139 to leave room for its arrow at 143 to 159.
    if (Hit(x, y, 9, ry, row.expandable ? 139 : 160, ry + 16)) {
      // A partly shown row counts as shown: with only kind 25 of {25, 27, 26} visible,
      // CategoryVisibility gives 1 and the click hides all three. The next click shows all three.
      const std::uint8_t value = CategoryVisibility(s, i) == 0 ? 1 : 0;
      if (i == kMarkerCategory) {
        s.marker_visible.fill(value);
      } else {
        for (const std::int32_t kind : row.kinds) s.kind_visible[static_cast<std::size_t>(kind)] = value;
      }
      if (s.open_list != i) s.open_list = -1;
      return kMapUsed;
    }
  }
  // A click that reaches this point hit neither an entry nor a row, so it closes the list and
  // still goes on to act on what lies below.
  s.open_list = -1;
  if (Hit(x, y, 9, 50, 81, 66) || Hit(x, y, 88, 50, 160, 66)) {
    // The left button ends at x = 81 and the right one starts at 88, so this one comparison tells
    // show all from hide all.
    const std::uint8_t value = x < 88 ? 1 : 0;
    s.kind_visible.fill(value);
    s.marker_visible.fill(value);
    return kMapUsed;
  }
  if (Hit(x, y, 8, 264, 159, 280)) return kMapCycleType;
  if (hud == nullptr) return kMapUnused;
  // Placing comes before picking, so a new marker can be set on top of an existing marker or unit.
  // The mode ends after one marker.
  if (s.create_marker_kind >= 0 && InsideRect(MapViewRect(s), x, y)) {
    const auto [wx, wy] = ScreenToWorld(s, *hud, x, y);
    MapRequest request;
    request.marker.kind = s.create_marker_kind;
    request.marker.title = "new";
    request.marker.comment = "No comment.";
    request.marker.position = {static_cast<float>(wx), static_cast<float>(wy), 0.0f};
    request.is_new = 1;
    s.pending_requests.push_back(std::move(request));
    s.create_marker_kind = -1;
    return kMapUsed;
  }
  if (const HudMarker* marker = MarkerAtCursor(s, *hud)) {
    if (!hud->own_name.empty() && marker->own && session != nullptr) {
      // The dialogue edits the marker as the session holds it, texts and all.
      if (const auto held = session->markers.find(marker->id); held != session->markers.end()) {
        s.marker_dialog.Open(held->second, {x, y}, s.view_height);
      }
    }
    // The click is used up even when the marker belongs to someone else or the session no longer
    // holds it.
    return kMapUsed;
  }
  if (const RadarContact* unit = UnitAtCursor(s, *hud)) {
    // The id travels in target_request, which the caller must read after kMapTarget; the next
    // HandleMapInput call sets it back to 0.
    s.target_request = s.focus_unit = static_cast<std::int32_t>(unit->id);
    return kMapTarget;
  }
  return kMapUnused;
}

// Works on the selected ship of the stored snapshot. The build panel returns from its own block,
// so the map view takes no clicks while that panel is open with a ship selected.
std::int32_t HandleCommanderPanels(MapScreen& s, const HudSnapshot* hud) {
  if (!IsLocalCommander(s.snapshot)) return kMapUnused;
  const std::int32_t x = s.cursor_x;
  const std::int32_t y = s.cursor_y;
  const MapShipEntry* ship = SelectedStarship(s);
  if (s.panel_state == kMapPanelBuild && ship != nullptr) {
    if (Hit(x, y, 9, 226, 81, 242)) {
      CycleBuildItem(s, -1);
      return kMapUsed;
    }
    if (Hit(x, y, 88, 226, 160, 242)) {
      CycleBuildItem(s, +1);
      return kMapUsed;
    }
    if (Hit(x, y, 9, 245, 160, 261) && s.build_slot >= 0) {
      QueueBuildOrder(s, *ship);
      // The slot is spent with the order, so build_slot goes back to -1 and a second order needs
      // the build menu opened again.
      s.panel_state = kMapPanelOrders;
      s.build_slot = -1;
      return kMapUsed;
    }
    if (Hit(x, y, 9, 266, 160, 282)) {
      s.panel_state = kMapPanelOrders;
      s.build_slot = -1;
      return kMapUsed;
    }
    return kMapUnused;
  }
  if (s.panel_state == kMapPanelOrders && ship != nullptr) {
    for (std::int32_t i = 0; i < 4; ++i) {
      // Rows are 10 pixels apart and cover 10 pixel lines each, so they don't overlap: y = 163
      // falls in row 2, which spans 160 to 169.
      if (!Hit(x, y, 8, 140 + 10 * i, 157, 149 + 10 * i)) continue;
      const ShipSlot& slot = ship->slots[static_cast<std::size_t>(i)];
      if (slot.kind != kEmptySlot) {
        s.selected_slot = s.selected_slot == i ? -1 : i;
        // The kind is kept beside the index so that ApplyMapSnapshot can tell when the slot's
        // contents have changed under the selection.
        s.selected_slot_kind = slot.kind;
      }
      return kMapUsed;
    }
    if (Hit(x, y, 8, 193, 159, 209)) {
      // The choice runs 1, 2, 3 and back to 1; the unset value 0 also leads to 1.
      s.build_mode_choice = s.build_mode_choice == 1 || s.build_mode_choice == 2 ? s.build_mode_choice + 1 : 1;
      QueueSetOrder(s, *ship);
      return kMapUsed;
    }
    if (Hit(x, y, 9, 225, 81, 241)) {
      // With no slot selected and all four filled this gives -1, and the click is used without
      // opening the menu.
      const std::int32_t slot = DefaultBuildSlot(s);
      if (slot >= 0) {
        s.build_slot = slot;
        s.selected_slot = -1;
        s.move_mode = false;
        s.zoom_mode = 0;
        s.panel_state = kMapPanelBuild;
        // A copy of the slots as they were when the menu opened; ApplyMapSnapshot closes the menu
        // as soon as one of them differs.
        for (std::size_t i = 0; i < 4; ++i) s.build_menu_slots[i] = ship->slots[i].kind;
        const std::int32_t kind = ship->slots[static_cast<std::size_t>(slot)].kind;
        // Replacing a filled slot starts the menu at its present contents. An empty slot leaves
        // the last chosen item in place.
        if (std::find(kBuildKinds.begin(), kBuildKinds.end(), kind) != kBuildKinds.end()) s.build_item = kind;
      }
      return kMapUsed;
    }
    if (Hit(x, y, 88, 225, 160, 241) && s.selected_slot >= 0 && s.selected_slot < 4 &&
        ship->slots[static_cast<std::size_t>(s.selected_slot)].kind != kEmptySlot) {
      QueueDeleteOrder(s, *ship);
      s.selected_slot = -1;
      return kMapUsed;
    }
    if (Hit(x, y, 9, 245, 160, 261) && ship->slots[0].kind != kOrbitalBomb) {
      s.pending_order = "bomb " + std::to_string(ship->id);
      return kMapUsed;
    }
    if (Hit(x, y, 9, 266, 160, 282)) {
      s.move_mode = !s.move_mode;
      // A zoom mode left on would take the next click on the view, because HandleZoomClick runs
      // before this function.
      s.zoom_mode = 0;
      return kMapUsed;
    }
  }
  if (hud == nullptr || !InsideRect(MapViewRect(s), x, y)) return kMapUnused;
  if (s.move_mode) {
    const auto cell = CursorCell(s, *hud);
    // Move mode ends with the first click on the view, whether or not the cell turns out to be a
    // legal target.
    s.move_mode = false;
    if (ship != nullptr && CanMoveShipTo(s, cell, *hud)) QueueMoveOrder(s, *ship, cell);
    return kMapUsed;
  }
  // Only a supply ship of the local team can be picked here; UnitAtCursor may also return the
  // player's own vehicle, which falls through and merely uses the click.
  if (const RadarContact* unit = UnitAtCursor(s, *hud);
      unit != nullptr && unit->type == kSupplyShipKind && unit->team == s.snapshot.local_team) {
    const auto id = static_cast<std::int32_t>(unit->id);
    SelectStarship(s, id);
    s.target_request = s.focus_unit = id;
    return kMapTarget;
  }
  return kMapUsed;
}

}  // namespace

// The position in the table is the category's number in open_list and CategoryVisibility, so the
// order of rows must match kMarkerCategory. The markers row has no kinds because its flags live in
// marker_visible. The second value is the row's top pixel.
const std::array<UnitCategory, kUnitCategoryCount>& UnitCategoryTable() {
  static const std::array<UnitCategory, kUnitCategoryCount> table{{
      {"Vehicles", 81, {0, 1}, false},
      {"Starships", 102, {21}, false},
      {"Base Units", 123, {25, 27, 26}, true},
      {"Guns", 144, {30, 29, 32}, true},
      {"Utility Units", 165, {33, 35, 20}, true},
      {"Cargo", 186, {19}, true},
      {"Markers", 207, {}, true},
  }};
  return table;
}

// The grid covers the given fraction of the land and sits in its middle: an extent of 1000 with
// fraction 0.8 gives a size of 800 starting at 100. A fraction that is zero, negative or not
// finite means the whole land, as does one above 1.
StrategicGrid MakeStrategicGrid(float extent_x, float extent_y, float fraction, std::int32_t columns,
                                std::int32_t rows) {
  StrategicGrid g;
  const float f = std::isfinite(fraction) && fraction > 0.0f ? std::min(fraction, 1.0f) : 1.0f;
  g.size_x = extent_x * f;
  g.size_y = extent_y * f;
  g.origin_x = (extent_x - extent_x * f) / 2.0f;
  g.origin_y = (extent_y - extent_y * f) / 2.0f;
  g.columns = GridSideOf(columns);
  g.rows = GridSideOf(rows);
  return g;
}

StrategicGrid HudStrategicGrid(const HudSnapshot& hud) {
  return MakeStrategicGrid(hud.land_size[0], hud.land_size[1], hud.grid_fraction, hud.grid_columns, hud.grid_rows);
}

// Positions off the grid land in the nearest edge cell, unlike CursorCell, which reports {-1, -1}.
// With origin 100, size 800 and 8 columns, x = 350 gives 2.5 and so column 2, while x = 950 gives
// 8 and is held at 7. The max keeps the clamp's upper bound from falling below its lower one.
std::pair<std::int32_t, std::int32_t> GridCellOf(const StrategicGrid& g, float x, float y) {
  const std::int32_t c = TruncIndex(static_cast<double>(x - g.origin_x) / g.size_x * g.columns);
  const std::int32_t r = TruncIndex(static_cast<double>(y - g.origin_y) / g.size_y * g.rows);
  return {std::clamp(c, 0, std::max(g.columns, 1) - 1), std::clamp(r, 0, std::max(g.rows, 1) - 1)};
}

MapScreen::MapScreen() {
  // The view height and the remembered slot kind are set here because ResetMapScreen doesn't touch
  // them.
  view_height = 360;
  selected_slot_kind = kEmptySlot;
  build_item = 25;
  ResetMapScreen(*this);
}

void ClearMarkerDraft(MapScreen& s) { s.marker_dialog.edited.reset(); }

void ResetMapScreen(MapScreen& s) {
  s.entry_map = false;
  s.zoom = 1.0f;
  s.centre_x = 0.5f;
  s.centre_y = 0.5f;
  s.zoom_mode = 0;
  // The point (-1, -1) lies outside each rectangle MapViewRect can return, so nothing is under the
  // cursor until the first event arrives.
  s.cursor_x = -1;
  s.cursor_y = -1;
  s.kind_visible.fill(1);
  s.marker_visible.fill(1);
  s.create_marker_kind = -1;
  s.open_list = -1;
  s.target_request = 0;
  s.focus_unit = 0;
  s.panel_state = kMapPanelFilters;
  ClearMarkerDraft(s);
  s.pending_requests.clear();
  s.snapshot = MapSnapshot{};
  for (std::string& name : s.last_commander) name.clear();
  s.selected_ship = 0;
  s.selected_slot = -1;
  s.build_slot = -1;
  s.build_item = 25;
  s.known_build_mode = 0;
  s.build_mode_choice = 0;
  s.move_mode = false;
  s.pending_order.clear();
}

void ApplyMapSnapshot(MapScreen& s, const MapSnapshot& next) {
  // Both comparisons need the old snapshot and must be made before it is overwritten below.
  const bool changed = next.local_team != s.snapshot.local_team || next.own_vehicle != s.snapshot.own_vehicle;
  const bool became_commander = !IsLocalCommander(s.snapshot) && IsLocalCommander(next);
  s.snapshot = next;
  // An empty name leaves the last known commander of that team in place. The check on the team
  // also keeps the index to 1 or 2.
  if ((next.local_team == 1 || next.local_team == 2) && !next.commander_name.empty()) {
    s.last_commander[static_cast<std::size_t>(next.local_team)] = next.commander_name;
  }
  // The selection lives only while team, vehicle and command stay the same and the ship is still
  // listed. Otherwise an order not yet taken is dropped with it, and the ship panels fall back to
  // the uplink panel.
  if (changed || !IsLocalCommander(next) || FindShip(next, s.selected_ship) == nullptr) {
    s.build_slot = -1;
    s.selected_slot = -1;
    s.selected_ship = 0;
    s.pending_order.clear();
    s.move_mode = false;
    s.known_build_mode = 0;
    s.build_mode_choice = 0;
    if (s.panel_state == kMapPanelOrders || s.panel_state == kMapPanelBuild) s.panel_state = kMapPanelUplink;
  }
  // Gaining command with a single ship selects it, which also opens the orders panel. On the
  // filter panel nothing happens, so the player's view isn't switched away.
  if (became_commander && s.panel_state == kMapPanelUplink && s.snapshot.ships.size() == 1) {
    SelectStarship(s, s.snapshot.ships[0].id);
  }
  if (const MapShipEntry* ship = SelectedStarship(s)) {
    // The snapshot's mode overrides the local choice only when it changes. A choice the player has
    // just cycled therefore survives snapshots that still carry the old mode.
    if (ship->build_mode != s.known_build_mode) {
      s.known_build_mode = ship->build_mode;
      s.build_mode_choice = ship->build_mode;
    }
    // Without this a delete order could name an item that took the slot's place after it was
    // selected.
    if (s.selected_slot >= 0 && s.selected_slot < 4 &&
        ship->slots[static_cast<std::size_t>(s.selected_slot)].kind != s.selected_slot_kind) {
      s.selected_slot = -1;
    }
    if (s.panel_state == kMapPanelBuild) {
      for (std::size_t i = 0; i < 4; ++i) {
        if (ship->slots[i].kind == s.build_menu_slots[i]) continue;
        s.panel_state = kMapPanelOrders;
        s.build_slot = -1;
        s.selected_slot = -1;
        break;
      }
    }
  }
}

void ApplyHudSnapshot(MapScreen& s, const HudSnapshot& hud) {
  // An open draft is given up once its marker has gone from the list or is no longer the player's
  // own within the current team.
  if (s.marker_dialog.edited) {
    const server::protocol::MapMarker& edited = *s.marker_dialog.edited;
    const bool still_there = std::any_of(hud.markers.begin(), hud.markers.end(), [&](const HudMarker& m) {
      return m.id == edited.id && m.team == hud.own_team && m.own;
    });
    if (!still_there) ClearMarkerDraft(s);
  }
  if (hud.own_team <= 0) {
    s.create_marker_kind = -1;
    s.pending_requests.clear();
  }
}

namespace {

std::int32_t HandleMarkerDialog(MapScreen& s, const UiEvent& e) {
  switch (s.marker_dialog.HandleEvent(e)) {
    case kMarkerDialogAccepted:
      // The marker must be put into the request before the draft is cleared, since clearing
      // empties the value it is read from.
      if (s.marker_dialog.edited) s.pending_requests.push_back({*s.marker_dialog.edited, 0, 0});
      ClearMarkerDraft(s);
      return kMapUsed;
    case kMarkerDialogChanged:
    case kMarkerDialogCancelled:
      return kMapUsed;
    default:
      return kMapUnused;
  }
}

// The map and uplink tabs; false when the click is on neither.
bool HandleTabClick(MapScreen& s, std::int32_t x, std::int32_t y) {
  // The selected ship is left alone here, so going back to the uplink tab can reopen its orders
  // panel.
  if (Hit(x, y, 5, 20, 77, 40)) {
    s.panel_state = kMapPanelFilters;
    s.open_list = -1;
    s.create_marker_kind = -1;
    s.move_mode = false;
    s.zoom_mode = 0;
    return true;
  }
  if (!Hit(x, y, 82, 20, 158, 40)) return false;
  s.panel_state = kMapPanelUplink;
  s.zoom_mode = 0;
  s.open_list = -1;
  s.move_mode = false;
  s.build_slot = -1;
  s.selected_slot = -1;
  s.create_marker_kind = -1;
  // ApplyMapSnapshot assigns to s.snapshot, so it gets a separate copy and not a reference to the
  // field it overwrites. Applying the same data again rechecks the selection.
  const MapSnapshot stored = s.snapshot;
  ApplyMapSnapshot(s, stored);
  if (IsLocalCommander(s.snapshot)) {
    if (SelectedStarship(s) != nullptr) {
      s.panel_state = kMapPanelOrders;
    } else if (s.snapshot.ships.size() == 1) {
      SelectStarship(s, s.snapshot.ships[0].id);
    }
  }
  return true;
}

// The zoom buttons, "Zoom to Top" and a click on the view in a zoom mode; false for any other click.
bool HandleZoomClick(MapScreen& s, std::int32_t x, std::int32_t y) {
  if (Hit(x, y, 4, 299, 76, 315) || Hit(x, y, 91, 299, 163, 315)) {
    // The left button ends at 76 and the right one starts at 91, so 79 splits them within the gap.
    // Clicking the active mode turns it off.
    const std::int32_t mode = x <= 79 ? 1 : 2;
    s.zoom_mode = s.zoom_mode == mode ? 0 : mode;
    s.move_mode = false;
    s.create_marker_kind = -1;
    return true;
  }
  if (Hit(x, y, 8, 319, 159, 335)) {
    s.zoom = 1.0f;
    s.centre_x = 0.5f;
    s.centre_y = 0.5f;
    s.zoom_mode = 0;
    s.move_mode = false;
    s.create_marker_kind = -1;
    return true;
  }
  const UiRect view = MapViewRect(s);
  if (s.zoom_mode == 0 || !InsideRect(view, x, y)) return false;
  // The span is read before the zoom changes, because the click was aimed at the old view. From
  // zoom 1.0 a click three quarters across aims at 0.5 + 0.25 = 0.75; the new zoom 0.75 gives a
  // span of 0.775 and a half span of 0.3875, so the centre is held at 0.6125. At zoom 1.0 the
  // limits meet and force the centre to 0.5.
  const double v = ViewSpan(s);
  const double step = s.zoom_mode == 1 ? -0.25 : 0.25;
  s.zoom = static_cast<float>(std::clamp(static_cast<double>(s.zoom) + step, 0.0, 1.0));
  const double fx = static_cast<double>(x - view.x0) / (view.x1 - view.x0);
  const double fy = static_cast<double>(y - view.y0) / (view.y1 - view.y0);
  const double h = (0.9 * s.zoom + 0.1) / 2.0;
  s.centre_x = static_cast<float>(std::clamp(s.centre_x + (fx - 0.5) * v, h, 1.0 - h));
  s.centre_y = static_cast<float>(std::clamp(s.centre_y + (0.5 - fy) * v, h, 1.0 - h));
  return true;
}

// The entry map offers nothing but choosing a unit; filters, zoom, markers and orders are not
// reached from it.
std::int32_t HandleEntryMapClick(MapScreen& s, const HudSnapshot* hud) {
  if (hud == nullptr || MarkerAtCursor(s, *hud) != nullptr) return kMapUnused;
  if (const RadarContact* unit = UnitAtCursor(s, *hud)) {
    s.target_request = s.focus_unit = static_cast<std::int32_t>(unit->id);
    return kMapTarget;
  }
  return kMapUnused;
}

}  // namespace

std::int32_t HandleMapInput(MapScreen& s, const UiEvent& e, const HudSnapshot* hud, const MapSnapshot* snapshot,
                            const GameSession* session) {
  s.target_request = 0;
  // Taken before the snapshots are applied, since they may switch the panel.
  const std::int32_t before = s.panel_state;
  if (snapshot != nullptr) ApplyMapSnapshot(s, *snapshot);
  if (hud != nullptr) ApplyHudSnapshot(s, *hud);
  s.cursor_x = e.x;
  s.cursor_y = e.y;

  // While a draft is open the dialogue receives each event, and nothing behind it can react.
  if (s.marker_dialog.edited) return HandleMarkerDialog(s, e);
  if (!s.entry_map && hud != nullptr && s.panel_state == kMapPanelFilters) {
    if (e.kind != UiEventKind::kKey) return kMapUnused;
    // MarkerAtCursor limits this to a visible marker of the own team. With none there, the key
    // falls through to the mouse test and is reported as unused.
    if (FreshPress(e, kUiKeyBackspace) || FreshPress(e, kUiKeyDelete)) {
      if (const HudMarker* marker = MarkerAtCursor(s, *hud)) {
        // A removal names the marker by its id alone.
        MapRequest request;
        request.marker.kind = marker->kind;
        request.marker.id = marker->id;
        request.marker.team = marker->team;
        request.marker.position = marker->position;
        request.remove = 1;
        s.pending_requests.push_back(std::move(request));
        return kMapUsed;
      }
    }
  }
  if (!FreshPress(e, kUiKeyMouse1)) return kMapUnused;
  if (s.entry_map) return HandleEntryMapClick(s, hud);
  // The panel changed under the cursor during this very call, so the click was aimed at controls
  // that are gone. It is used up without effect.
  if (s.panel_state != before) return kMapUsed;
  // Tabs and zoom come before the panels, so a click on the view in a zoom mode zooms and doesn't
  // also pick a unit.
  if (HandleTabClick(s, s.cursor_x, s.cursor_y) || HandleZoomClick(s, s.cursor_x, s.cursor_y)) return kMapUsed;
  if (s.panel_state == kMapPanelFilters) return HandleFilterPanel(s, hud, session);
  return HandleCommanderPanels(s, hud);
}

// Undoes one thing per call, from the dialogue to the open list to marker placing. False means
// none of these was active; zoom and move modes don't count.
bool CancelMapAction(MapScreen& s) {
  if (s.marker_dialog.edited) {
    ClearMarkerDraft(s);
    return true;
  }
  if (s.open_list != -1) {
    s.open_list = -1;
    return true;
  }
  if (s.create_marker_kind >= 0) {
    s.create_marker_kind = -1;
    return true;
  }
  return false;
}

// Swapping with an empty list hands each request out once and leaves the queue ready for new ones.
std::vector<MapRequest> TakePendingMapRequests(MapScreen& s) {
  std::vector<MapRequest> out;
  out.swap(s.pending_requests);
  return out;
}

// An empty string means that no order is waiting.
std::string TakePendingOrder(MapScreen& s) {
  std::string out;
  out.swap(s.pending_order);
  return out;
}

// Rounds down to whole seconds and shows negative times as 00:00. Minutes run past 59 without
// hours: 3723999 ms gives 62:03.
std::string FormatMinutesSeconds(std::int32_t ms) {
  const std::int32_t seconds = std::max(ms / 1000, 0);
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d", seconds / 60, seconds % 60);
  return text;
}

// Outside the entry map the view is a square whose right edge stays at x = 598. A height of 360
// gives side 316 and the rectangle 282, 17 to 598, 333. Holding the height to at least 64 keeps
// the side at 20 or more, so dividing by the view's size is sound.
UiRect MapViewRect(const MapScreen& s) {
  if (s.entry_map) return {303, 16, 622, 335};
  const std::int32_t h = std::clamp(s.view_height, 64, 4096);
  const std::int32_t side = std::min(h, 640) - 44;
  const std::int32_t y0 = (h - side) / 2 - 5;
  return {598 - side, y0, 598, y0 + side};
}

// The visible part of the land's width: 0.1 at zoom 0 and 1.0 at zoom 1, so a lower zoom value
// means a closer view.
double ViewSpan(const MapScreen& s) { return 0.9 * static_cast<double>(s.zoom) + 0.1; }

bool InsideRect(const UiRect& r, std::int32_t x, std::int32_t y) { return Hit(x, y, r.x0, r.y0, r.x1, r.y1); }

// Both axes are scaled by the land's width, which keeps shapes undistorted on land that isn't
// square; only the centre uses the land's own height. On a 1000 x 500 land at zoom 1 the view
// spans y from 750 at the top to -250 at the bottom. The y term is reversed because screen y grows
// downward.
std::pair<double, double> ScreenToWorld(const MapScreen& s, const HudSnapshot& hud, std::int32_t x, std::int32_t y) {
  const UiRect r = MapViewRect(s);
  const double v = ViewSpan(s);
  const double lx = hud.land_size[0];
  const double ly = hud.land_size[1];
  const double wx = (static_cast<double>(x - r.x0) / (r.x1 - r.x0) - 0.5) * v * lx + s.centre_x * lx;
  const double wy = (0.5 - static_cast<double>(y - r.y0) / (r.y1 - r.y0)) * v * lx + s.centre_y * ly;
  return {wx, wy};
}

// The inverse of ScreenToWorld up to pixel rounding, so the two must change together. It needs a
// land of positive width, as the span is a divisor.
UiPoint WorldToMap(const MapScreen& s, const HudSnapshot& hud, double wx, double wy) {
  const UiRect r = MapViewRect(s);
  const double v = ViewSpan(s);
  const double lx = hud.land_size[0];
  const double ly = hud.land_size[1];
  const double span = v * lx;
  const double sx = (wx - (s.centre_x - v / 2.0) * lx) / span * (r.x1 - r.x0);
  const double sy = (ly * s.centre_y + span / 2.0 - wy) / span * (r.y1 - r.y0);
  return {r.x0 + PixelOf(sx), r.y0 + PixelOf(sy)};
}

std::pair<std::int32_t, std::int32_t> CursorCell(const MapScreen& s, const HudSnapshot& hud) {
  if (!HasLandSize(hud) || !InsideRect(MapViewRect(s), s.cursor_x, s.cursor_y)) return {-1, -1};
  const auto [wx, wy] = ScreenToWorld(s, hud, s.cursor_x, s.cursor_y);
  const StrategicGrid& g = s.snapshot.grid;
  // The test is written as a negation so that a NaN position also counts as off the grid.
  if (!(wx >= g.origin_x && wx <= g.origin_x + g.size_x && wy >= g.origin_y && wy <= g.origin_y + g.size_y)) {
    return {-1, -1};
  }
  // The far edge counts as inside, where the division gives exactly the number of columns; the min
  // puts it in the last one.
  const std::int32_t c = std::min(TruncIndex((wx - g.origin_x) / g.size_x * g.columns), g.columns - 1);
  const std::int32_t r = std::min(TruncIndex((wy - g.origin_y) / g.size_y * g.rows), g.rows - 1);
  return {c, r};
}

std::vector<std::int32_t> OpenListEntries(std::int32_t list) {
  // A new marker can be one of the first three kinds only, while the filter list offers the whole
  // set.
  if (list == kCreateMarkerList) return {kMarkerMenuKinds[0], kMarkerMenuKinds[1], kMarkerMenuKinds[2]};
  if (list == kMarkerCategory) return {kMarkerMenuKinds.begin(), kMarkerMenuKinds.end()};
  if (list < 0 || list >= kUnitCategoryCount) return {};
  return UnitCategoryTable()[static_cast<std::size_t>(list)].kinds;
}

// Entries are 23 pixels apart and start 4 above their row: Guns, at 144, has entries at 140, 163
// and 186. The clamp keeps the table index valid for other list numbers.
std::int32_t OpenListEntryTop(std::int32_t list, std::int32_t i) {
  const std::int32_t y =
      list == kCreateMarkerList ? 238 : UnitCategoryTable()[static_cast<std::size_t>(std::clamp(list, 0, 6))].y;
  return y - 4 + 23 * i;
}

// Uses the same rectangles as the list clicks in HandleFilterPanel. They must stay alike, or units
// hidden behind the list could be picked through it.
bool CursorOverOpenList(const MapScreen& s) {
  if (s.open_list < 0 || s.open_list > kCreateMarkerList) return false;
  const std::size_t n = OpenListEntries(s.open_list).size();
  for (std::size_t i = 0; i < n; ++i) {
    const std::int32_t top = OpenListEntryTop(s.open_list, static_cast<std::int32_t>(i));
    if (Hit(s.cursor_x, s.cursor_y, 162, top, 299, top + 23)) return true;
  }
  return false;
}

bool IsUnitShown(const MapScreen& s, const RadarContact& unit, std::int32_t own_team) {
  if (!(unit.health > 0.0f)) return false;
  // The commander's panels show supply ships whatever the filters say. The range test relies on
  // the uplink, orders and build panels having neighbouring numbers.
  if (s.panel_state >= kMapPanelUplink && s.panel_state <= kMapPanelBuild && unit.type == kSupplyShipKind) return true;
  if (unit.type < 0 || unit.type >= kUnitKinds || s.kind_visible[static_cast<std::size_t>(unit.type)] == 0) {
    return false;
  }
  // Kind 35 is shown to its own team only, even when its filter is on.
  if (unit.type == 35 && unit.team != own_team) return false;
  for (const UnitCategory& row : UnitCategoryTable()) {
    if (std::find(row.kinds.begin(), row.kinds.end(), unit.type) != row.kinds.end()) return true;
  }
  return false;
}

// Picks by priority first and distance second, within a square of 10 pixels each way. On the
// filter panel all units rank alike and the nearest wins; on the others a supply ship 8 pixels off
// beats the player's own vehicle 1 pixel off, and the remaining units are skipped. The result
// points into hud.contacts.
const RadarContact* UnitAtCursor(const MapScreen& s, const HudSnapshot& hud) {
  const UiRect view = MapViewRect(s);
  if (!InsideRect(view, s.cursor_x, s.cursor_y) || !HasLandSize(hud) || CursorOverOpenList(s)) return nullptr;
  const bool commander_panels = s.panel_state != kMapPanelFilters;
  const RadarContact* best = nullptr;
  int best_priority = 0;
  std::int64_t best_distance = 0;
  for (const RadarContact& c : hud.contacts) {
    if (!(c.health > 0.0f)) continue;
    const bool own = hud.own_entity != 0 && c.id == hud.own_entity;
    // The player's own unit can be picked even when its kind is filtered out.
    if (!own && !IsUnitShown(s, c, hud.own_team)) continue;
    int priority = 4;
    if (commander_panels) {
      if (c.type == kSupplyShipKind) {
        priority = 5;
      } else if (!own) {
        continue;
      }
    }
    const UiPoint p = WorldToMap(s, hud, c.position[0], c.position[1]);
    if (!InsideRect(view, p.x, p.y)) continue;
    const std::int64_t dx = p.x - s.cursor_x;
    const std::int64_t dy = p.y - s.cursor_y;
    if (dx < -10 || dx > 10 || dy < -10 || dy > 10) continue;
    const std::int64_t d = dx * dx + dy * dy;
    // The strict comparison keeps the first of two equally near contacts.
    if (best == nullptr || priority > best_priority || (priority == best_priority && d < best_distance)) {
      best = &c;
      best_priority = priority;
      best_distance = d;
    }
  }
  return best;
}

const HudMarker* MarkerAtCursor(const MapScreen& s, const HudSnapshot& hud) {
  const UiRect view = MapViewRect(s);
  // Markers give way to whatever else would use the click: an open dialogue, marker placing, a
  // zoom mode, an open list or a unit within reach.
  if (!InsideRect(view, s.cursor_x, s.cursor_y) || !HasLandSize(hud) || s.panel_state != kMapPanelFilters ||
      s.marker_dialog.edited || s.create_marker_kind >= 0 || s.zoom_mode != 0 || CursorOverOpenList(s) ||
      UnitAtCursor(s, hud) != nullptr) {
    return nullptr;
  }
  const HudMarker* best = nullptr;
  std::int64_t best_distance = 0;
  for (const HudMarker& m : hud.markers) {
    // The kind is checked against 0 to 3 before it serves as an index.
    if (m.kind < 0 || m.kind > 3 || m.team != hud.own_team || s.marker_visible[static_cast<std::size_t>(m.kind)] == 0) {
      continue;
    }
    const UiPoint p = WorldToMap(s, hud, m.position.x, m.position.y);
    if (!InsideRect(view, p.x, p.y)) continue;
    const std::int64_t dx = p.x - s.cursor_x;
    const std::int64_t dy = p.y - s.cursor_y;
    if (dx < -7 || dx > 7 || dy < -7 || dy > 7) continue;
    const std::int64_t d = dx * dx + dy * dy;
    if (best == nullptr || d < best_distance) {
      best = &m;
      best_distance = d;
    }
  }
  return best;
}

// Gives 0 when nothing of the row is shown, 1 for a part and 2 for all of it.
std::int32_t CategoryVisibility(const MapScreen& s, std::int32_t row) {
  std::int32_t sum = 0;
  std::int32_t count = 0;
  if (row == kMarkerCategory) {
    for (const std::uint8_t v : s.marker_visible) sum += v != 0 ? 1 : 0;
    count = 4;
  } else if (row >= 0 && row < kUnitCategoryCount) {
    for (const std::int32_t kind : UnitCategoryTable()[static_cast<std::size_t>(row)].kinds) {
      sum += s.kind_visible[static_cast<std::size_t>(kind)] != 0 ? 1 : 0;
      ++count;
    }
  }
  // Zero is tested first so that a row number out of range, with sum and count both 0, reads as
  // hidden and not as fully shown.
  if (sum == 0) return 0;
  return sum == count ? 2 : 1;
}

// The vehicle test comes first for a reason: without it a user id of 0 would match a missing
// vehicle. The team must hold the uplink, and its state must be exactly 3.
bool IsLocalCommander(const MapSnapshot& snapshot) {
  return snapshot.own_vehicle > 0 && (snapshot.local_team == 1 || snapshot.local_team == 2) &&
         snapshot.uplink_team == snapshot.local_team && snapshot.uplink_state == 3 &&
         snapshot.user_id == snapshot.own_vehicle;
}

void SelectStarship(MapScreen& s, std::int32_t id) {
  if (id != s.selected_ship) {
    s.selected_ship = id;
    // Zero makes the next ApplyMapSnapshot see a difference and load the new ship's mode.
    // Selecting the same ship again keeps the slot and mode choices.
    s.known_build_mode = 0;
    s.build_mode_choice = 0;
    s.build_slot = -1;
    s.selected_slot = -1;
    s.move_mode = false;
  }
  // A ship picked from the radar but absent from the snapshot leaves the panel as it is, and the
  // next ApplyMapSnapshot drops the selection.
  if (FindShip(s.snapshot, id) != nullptr && IsLocalCommander(s.snapshot)) s.panel_state = kMapPanelOrders;
}

const MapShipEntry* SelectedStarship(const MapScreen& s) { return FindShip(s.snapshot, s.selected_ship); }

std::int32_t DefaultBuildSlot(const MapScreen& s) {
  const MapShipEntry* ship = SelectedStarship(s);
  if (ship == nullptr) return -1;
  // A selected slot is used even when it is filled; only without one is the first empty slot
  // looked for.
  if (s.selected_slot >= 0) return s.selected_slot;
  for (std::int32_t i = 0; i < 4; ++i) {
    if (ship->slots[static_cast<std::size_t>(i)].kind == kEmptySlot) return i;
  }
  return -1;
}

// Stops at both ends of the list without wrapping. An item not in the list counts as just past the
// end, so stepping back gives the last entry and stepping forward changes nothing.
void CycleBuildItem(MapScreen& s, std::int32_t step) {
  const auto at = std::find(kBuildKinds.begin(), kBuildKinds.end(), s.build_item);
  const std::int32_t next = static_cast<std::int32_t>(at - kBuildKinds.begin()) + step;
  if (next >= 0 && next < static_cast<std::int32_t>(kBuildKinds.size())) {
    s.build_item = kBuildKinds[static_cast<std::size_t>(next)];
  }
}

// A legal target is one of the up to eight neighbouring cells, has at least one pump of the local
// team and holds no other living supply ship.
bool CanMoveShipTo(const MapScreen& s, std::pair<std::int32_t, std::int32_t> cell, const HudSnapshot& hud) {
  const MapShipEntry* ship = SelectedStarship(s);
  if (ship == nullptr) return false;
  const StrategicGrid& g = s.snapshot.grid;
  const auto [c, r] = cell;
  if (c < 0 || c >= g.columns || r < 0 || r >= g.rows) return false;
  if (std::abs(c - ship->column) > 1 || std::abs(r - ship->row) > 1) return false;
  if (c == ship->column && r == ship->row) return false;
  const std::int32_t team = s.snapshot.local_team;
  if (team != 1 && team != 2) return false;
  // Cells are stored column by column: with 8 rows, column 2 and row 3 give index 19.
  // LocalPumpCount uses the same layout.
  const std::size_t index =
      static_cast<std::size_t>(c) * static_cast<std::size_t>(g.rows) + static_cast<std::size_t>(r);
  if (index >= hud.space_map.size()) return false;
  const std::int32_t pumps = team == 1 ? hud.space_map[index].first : hud.space_map[index].second;
  if (pumps <= 0) return false;
  for (const RadarContact& other : hud.contacts) {
    // The team isn't compared, so an enemy supply ship blocks the cell too. The moving ship is
    // left out by its id.
    if (other.type != kSupplyShipKind || !(other.health > 0.0f) || static_cast<std::int64_t>(other.id) == ship->id) {
      continue;
    }
    if (GridCellOf(g, other.position[0], other.position[1]) == cell) return false;
  }
  return true;
}

// Cells off the grid, a team other than 1 or 2 and a cell list shorter than the grid all give 0,
// so callers may pass CursorCell's {-1, -1}.
std::int32_t LocalPumpCount(const MapSnapshot& snapshot, std::int32_t column, std::int32_t row) {
  if (snapshot.local_team != 1 && snapshot.local_team != 2) return 0;
  if (column < 0 || row < 0 || column >= snapshot.grid.columns || row >= snapshot.grid.rows) return 0;
  const std::size_t index =
      static_cast<std::size_t>(column) * static_cast<std::size_t>(snapshot.grid.rows) + static_cast<std::size_t>(row);
  if (index >= snapshot.cells.size()) return 0;
  return snapshot.local_team == 1 ? snapshot.cells[index].team1 : snapshot.cells[index].team2;
}

// This name is not the one used in orders: the bomb reads "Bombardment" here, while
// QueueDeleteOrder writes "Orbital Bomb".
std::string SlotKindName(std::int32_t kind) {
  if (kind == kOrbitalBomb) return "Bombardment";
  if (kind >= 25 && kind <= 36) return std::string(CargoTypeName(kind - 25));
  return std::string(EntityTypeName(kind));
}

}  // namespace quorvel::client::ui
