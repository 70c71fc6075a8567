/*
 * Draws the left-hand panels of the map screen in 640-wide canvas coordinates, and the turning
 * model that goes with two of them. DrawCommanderPanel picks the uplink, orders or build view from
 * panel_state; the last two also need a selected starship and draw nothing without one. The screen
 * state is read here and not changed. The model takes a separate path through the 3-D renderer:
 * MapUnitPreviewOf chooses kind, team, size and place, and DrawMapUnitPreview scales that place to
 * the real viewport.
 */
#include "ui/map/commander_panel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include "data/asset_catalog.h"
#include "data/world_assets.h"
#include "net/session/entity_table.h"
#include "net/session/target_selector.h"
#include "ui/hud/hud_diagnostics.h"
#include "ui/text_wrap.h"
#include "world/scene_renderer.h"
#include "world/world_mesh.h"

namespace quorvel::client::ui {
namespace {

// The result is a view into the caller's characters, so the source must outlive it.
std::string_view Cut(std::string_view s, std::size_t n) { return s.substr(0, std::min(s.size(), n)); }

std::string_view CarrierWord(std::int32_t kind) {
  switch (kind) {
    case 0:
      return "Hovertank";
    case 1:
      return "Scout";
    case kSupplyShipKind:
      return "Supply Ship";
    default:
      return "None";
  }
}

std::string_view UplinkStateWord(std::int32_t state) {
  static constexpr std::array<std::string_view, 6> kWords{"Unknown", "Getting Built",  "Idle",
                                                          "In Use",  "In Enemy Hands", "Lost"};
  // An out-of-range state is held to the nearest end: -1 reads "Unknown" and 9 reads "Lost".
  return kWords[static_cast<std::size_t>(std::clamp(state, 0, 5))];
}

std::string_view StatusText(std::int32_t status) {
  switch (status) {
    case 0:
      return "All Systems Nominal";
    case 1:
      return "Cannot Drop Cargo";
    case 2:
      return "Bombing In Progress";
    default:
      return "Supply Ship Status";
  }
}

std::string_view BuildModeWord(std::int32_t mode) {
  if (mode == 1) return "Autonomous";
  if (mode == 2) return "Repeat Manual";
  return "Manual";
}

void DrawUplinkPanel(const MapScreen& s, UiCanvas& canvas, UiAssets& assets, std::uint8_t c2) {
  const MapSnapshot& m = s.snapshot;
  DrawPanelTitle(canvas, assets, m.uplink_state == 3 ? "Commander:" : "Last Commander:", 69);
  std::string name;
  // The snapshot's commander name is used only in state 3. Otherwise the name comes from
  // last_commander, which is indexed by team, so a team other than 1 or 2 leaves the name empty
  // and the title reads "None".
  if (m.uplink_state == 3) {
    name = m.commander_name;
  } else if (m.local_team == 1 || m.local_team == 2) {
    name = s.last_commander[static_cast<std::size_t>(m.local_team)];
  }
  DrawPanelTitle(canvas, assets, name.empty() ? "None" : name, 83);
  const char* hint =
      IsLocalCommander(m) ? "Select a starship to issue orders." : "Move cursor to a starship for more information.";
  std::int32_t y = 122;
  for (const std::string& line : WrapTextColumns(hint, 23, 0)) {
    canvas.DrawColoredText(assets, 1, 14, y, line, c2);
    y += 10;
  }
  std::string carrier = m.uplink_state == 4 ? "Carrier: Enemy " : "Carrier: ";
  carrier += m.user_id < 1 ? "None" : CarrierWord(m.user_kind);
  const std::vector<std::string> lines = WrapTextColumns(carrier, 23, 0);
  const std::int32_t extra = m.user_name.empty() ? 0 : 1;
  // The carrier block grows upward from the state line fixed at 266. One carrier line plus a user
  // name starts at 246, which puts the name at 256; without a name that single line starts at 256
  // itself.
  y = 266 - 10 * (static_cast<std::int32_t>(lines.size()) + extra);
  for (const std::string& line : lines) {
    canvas.DrawColoredText(assets, 1, 14, y, line, c2);
    y += 10;
  }
  if (!m.user_name.empty()) canvas.DrawColoredText(assets, 1, 14, 256, Cut(m.user_name, 23), c2);
  canvas.DrawColoredText(assets, 1, 14, 266, UplinkStateWord(m.uplink_state), c2);
}

void DrawOrdersPanel(const MapScreen& s, const MapShipEntry& ship, UiCanvas& canvas, UiAssets& assets, std::uint8_t c1,
                     std::uint8_t c2) {
  const UiPalette& palette = canvas.Palette();
  canvas.FillRect({11, 119, 157, 134}, UiColorRamp(palette, 17, 0.1));
  const std::string_view status = StatusText(ship.status);
  // Centres on six pixels per character: a 17-character status is 102 wide, (149 - 102) / 2 gives
  // 23, and the text starts at x 33.
  canvas.DrawColoredText(assets, 1, 10 + (149 - 6 * TextLength(status)) / 2, 122, status, c1);
  for (std::int32_t i = 0; i < 4; ++i) {
    const std::int32_t y = 140 + 10 * i;
    const ShipSlot& slot = ship.slots[static_cast<std::size_t>(i)];
    std::string line = std::to_string(i + 1) + ". ";
    if (slot.kind != kEmptySlot) {
      std::string name = SlotKindName(slot.kind);
      // Padding or cutting the name to exactly 16 characters keeps the times of the four slots in
      // one column.
      name.resize(16, ' ');
      line += name + " " + FormatMinutesSeconds(slot.remaining_ms);
    }
    const bool selected = s.selected_slot == i;
    if (selected) canvas.FillRect({8, y, 157, y + 9}, UiColorRamp(palette, 17, 0.15));
    canvas.DrawColoredText(assets, 1, 8, y, line, selected ? c1 : c2);
  }
  canvas.FillRect({8, 193, 159, 209}, Over(s, 8, 194, 159, 209) ? 247 : 249);
  const std::string_view mode = BuildModeWord(ship.build_mode);
  canvas.DrawColoredText(assets, 1, 8 + (151 - 6 * TextLength(mode)) / 2, 196, mode, 0);
  // The three buttons follow the slots: Request needs a slot from DefaultBuildSlot, Delete needs a
  // selected slot, and Orbital Strike goes dark while the first slot already holds kOrbitalBomb.
  DrawPanelButton(s, canvas, assets, {9, 225, 81, 241}, "Request", DefaultBuildSlot(s) >= 0);
  DrawPanelButton(s, canvas, assets, {88, 225, 160, 241}, "Delete", s.selected_slot >= 0);
  DrawPanelButton(s, canvas, assets, {9, 245, 160, 261}, "Orbital Strike", ship.slots[0].kind != kOrbitalBomb);
  canvas.FillRect({9, 266, 160, 282}, s.move_mode || Over(s, 9, 266, 160, 282) ? 247 : 249);
  canvas.DrawColoredText(assets, 1, 57, 269, "Move Ship", 0);
}

void DrawBuildMenu(const MapScreen& s, UiCanvas& canvas, UiAssets& assets, std::uint8_t c1) {
  const std::int32_t item = s.build_item;
  // Build items run from 25 to 35 and cargo names from 0, so item 27 takes the name of cargo type
  // 2. The same two ends disable Prev and Next below.
  const std::string text =
      std::string(Cut(CargoTypeName(item - 25), 16)) + " (" + FormatMinutesSeconds(BuildMenuTime(s)) + ")";
  canvas.DrawColoredText(assets, 1, 12 + (149 - 6 * TextLength(text)) / 2, 141, text, c1);
  DrawPanelButton(s, canvas, assets, {9, 226, 81, 242}, "Prev", item != 25);
  DrawPanelButton(s, canvas, assets, {88, 226, 160, 242}, "Next", item != 35);
  DrawPanelButton(s, canvas, assets, {9, 245, 160, 261}, "Ok", true);
  DrawPanelButton(s, canvas, assets, {9, 266, 160, 282}, "Cancel", true);
}

}  // namespace

void DrawPanelTitle(UiCanvas& canvas, UiAssets& assets, std::string_view text, std::int32_t y) {
  // Twenty characters are 120 pixels and still fit the 123-pixel title field; one more would be
  // 126 and make the centring offset negative.
  const std::string_view cut = Cut(text, 20);
  canvas.DrawColoredText(assets, 1, 20 + (123 - 6 * TextLength(cut)) / 2, y, cut,
                         UiColorRamp(canvas.Palette(), 17, 1.0));
}

void DrawPanelButton(const MapScreen& s, UiCanvas& canvas, UiAssets& assets, const UiRect& r, std::string_view text,
                     bool enabled) {
  canvas.FillRect(r, enabled && Over(s, r.x0, r.y0, r.x1, r.y1) ? 247 : 249);
  const std::int32_t width = r.x1 - r.x0;
  // Boxes 72 or 137 wide centre their text on their own width, and other boxes on 151. "Request"
  // in a box from 81 back to 9 is 42 wide, so it starts (72 - 42) / 2 = 15 pixels in, at x 24.
  const std::int32_t w = width == 72 || width == 137 ? width : 151;
  canvas.DrawColoredText(assets, 1, r.x0 + (w - 6 * TextLength(text)) / 2, r.y0 + (r.y1 - r.y0 - 10) / 2, text, 0);
  // Shading comes after the text so that the label darkens together with its box.
  if (!enabled) canvas.ShadeRect(r, 0.45f);
}

void DrawCommanderPanel(const MapScreen& s, UiCanvas& canvas, UiAssets& assets) {
  const std::uint8_t c1 = UiColorRamp(canvas.Palette(), 17, 1.0);
  const std::uint8_t c2 = UiColorRamp(canvas.Palette(), 17, 0.65);
  if (s.panel_state == kMapPanelUplink) {
    DrawUplinkPanel(s, canvas, assets, c2);
    return;
  }
  if (s.panel_state != kMapPanelOrders && s.panel_state != kMapPanelBuild) return;
  const MapShipEntry* ship = SelectedStarship(s);
  if (ship == nullptr) return;
  // Fifteen characters of name plus the space and brackets make 18, which leaves two for the cell
  // name before DrawPanelTitle cuts the line.
  const std::string title = std::string(Cut(ship->name, 15)) + " (" + GridCellName(ship->column, ship->row) + ")";
  DrawPanelTitle(canvas, assets, title, 64);
  canvas.DrawColoredText(assets, 1, 24, 78, "  Shield: " + std::to_string(ship->shield) + "%", c2);
  const std::int32_t pumps = LocalPumpCount(s.snapshot, ship->column, ship->row);
  canvas.DrawColoredText(assets, 1, 24, 88, "  Power : " + std::to_string(pumps) + (pumps == 1 ? " Pump" : " Pumps"),
                         c2);
  if (s.panel_state == kMapPanelOrders) {
    DrawOrdersPanel(s, *ship, canvas, assets, c1, c2);
  } else {
    DrawBuildMenu(s, canvas, assets, c1);
  }
}

std::int32_t BuildMenuTime(const MapScreen& s) {
  const std::int32_t item = s.build_item;
  const MapShipEntry* ship = SelectedStarship(s);
  // The slot range is tested before the index is used; a build_slot outside 0 to 3 falls through
  // to the item's table time, and an item outside the table gives 0.
  if (ship != nullptr && s.build_slot >= 0 && s.build_slot < 4 &&
      ship->slots[static_cast<std::size_t>(s.build_slot)].kind == item) {
    return ship->slots[static_cast<std::size_t>(s.build_slot)].remaining_ms;
  }
  return item >= 0 && item < kUnitKinds ? s.snapshot.build_ms[static_cast<std::size_t>(item)] : 0;
}

bool MapUnitPreviewOf(const MapScreen& s, MapUnitPreview& p) {
  if (s.panel_state == kMapPanelUplink) {
    p = {s.snapshot.user_kind, s.snapshot.user_team, 84.0f, {84, 172}};
    return true;
  }
  if (s.panel_state == kMapPanelBuild) {
    p = {s.build_item, s.snapshot.local_team, 68.0f, {86, 155}};
    return true;
  }
  return false;
}

void DrawMapUnitPreview(const MapScreen& s, world::SceneRenderer& renderer, osk::renderer::Backend& backend,
                        data::WorldAssets& assets, data::AssetCatalog& catalog, data::ModelLookup& models,
                        std::uint64_t now, const UiViewport& viewport) {
  MapUnitPreview p;
  // A negative kind must stop here, because the cast to unsigned below would turn it into a huge
  // number.
  if (!MapUnitPreviewOf(s, p) || p.kind < 0) return;
  data::ShapeAsset* found = models.Find(&catalog, &assets, EntityShapeName(static_cast<unsigned>(p.kind), p.team));
  if (found == nullptr) return;
  data::ShapeAsset& shape = *found;
  world::WorldMesh mesh;
  world::ModelPose pose;
  // One full turn takes 4000 units of `now`: at 1000 the angle is a quarter turn, about 1.57.
  // Taking the remainder first keeps the fraction exact however large the clock grows.
  pose.a2 = static_cast<float>(static_cast<double>(now % 4000) / 4000.0 * 2.0 * std::numbers::pi);
  mesh.AddModelInstance(shape, pose, p.team, false);
  // The camera is fitted to the second mesh, or to the first when the second has no vertices.
  const auto& vertices = shape.second_mesh.vertices.empty() ? shape.first_mesh.vertices : shape.second_mesh.vertices;
  Camera camera = ModelPreviewCamera(vertices, p.size, p.point.x, p.point.y);
  // One factor from the width scales both axes, so the model keeps its proportions. In a 1280-wide
  // viewport f is 2, and a centre_x of 86 becomes 172 plus the viewport's left edge.
  const double f = static_cast<double>(viewport.width) / 640.0;
  camera.focal *= f;
  camera.centre_x = f * camera.centre_x + viewport.x;
  camera.centre_y = viewport.y + f * camera.centre_y;
  backend.InvalidateState();
  backend.Clear(0, 1.0f, false, true);
  renderer.PrepareWorld(assets, mesh, false, true);
  renderer.DrawFrame(assets, mesh, camera, true, world::SceneDrawOptions{});
}

}  // namespace quorvel::client::ui
