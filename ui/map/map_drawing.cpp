/*
 * Paints the map screen and the boxes that hover over it. DrawMapScreen first brings the MapScreen
 * up to date from the snapshots, then paints from back to front: map image, pump cells, grid,
 * units and markers, side panels, popup, cursor. World positions go through WorldToMap or
 * ScreenToWorld, so image, grid and glyphs share one view. Map content is clipped to the map view,
 * while labels and panels use the caller's clip, which has to be put back between the steps.
 * HoverInfoText and InfoBoxRect supply the popup's words and place.
 */
#include "ui/map/map_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <unordered_set>
#include <vector>

#include "net/session/entity_table.h"
#include "net/session/game_session.h"
#include "net/session/target_selector.h"
#include "ui/hud/radar.h"
#include "ui/hud/target_overlay.h"
#include "ui/map/commander_panel.h"
#include "ui/text_wrap.h"

namespace quorvel::client::ui {
namespace {

constexpr std::uint8_t kHoverFill = 247;
constexpr std::uint8_t kButtonFill = 249;
// Both tables are indexed by a visibility state that must lie in 0 to 2. The open list uses 0 for
// hidden and 2 for shown; category rows use whatever CategoryVisibility returns.
constexpr std::array<std::uint8_t, 3> kStateFill{240, 238, 236};
constexpr std::array<std::uint8_t, 3> kStateText{235, 234, 232};

void Text(UiCanvas& canvas, UiAssets& assets, std::int32_t x, std::int32_t y, std::string_view text,
          std::uint8_t colour) {
  canvas.DrawColoredText(assets, 1, x, y, text, colour);
}

void Button(const MapScreen& s, UiCanvas& canvas, UiAssets& assets, const UiRect& box, bool lit, std::int32_t tx,
            std::int32_t ty, std::string_view text) {
  canvas.FillRect(box, lit || Over(s, box.x0, box.y0, box.x1, box.y1) ? kHoverFill : kButtonFill);
  Text(canvas, assets, tx, ty, text, 0);
}

// Intersecting with the saved clip means the map can narrow the caller's clip but never widen it.
void ClipTo(UiCanvas& canvas, const UiRect& saved, const UiRect& rect) { canvas.SetClip(IntersectRect(saved, rect)); }

// The land size is a divisor in the image lookups, so zero, negative, infinite and NaN sizes are
// turned away before anything is mapped.
bool LandKnown(const HudSnapshot& hud) {
  return std::isfinite(hud.land_size[0]) && std::isfinite(hud.land_size[1]) && hud.land_size[0] > 0.0f &&
         hud.land_size[1] > 0.0f;
}

// The index plane of the map image; null when it has none of the right size.
const std::vector<std::uint8_t>* ImagePlane(const HudSnapshot& hud, std::uint32_t& w, std::uint32_t& h) {
  const data::Bitmap* image = hud.map_image;
  if (image == nullptr || image->levels.empty() || image->index_planes.empty()) return nullptr;
  w = image->levels[0].width;
  h = image->levels[0].height;
  const std::vector<std::uint8_t>& plane = image->index_planes[0];
  // The product is taken in size_t, because two 32-bit sizes could wrap and let a short plane
  // pass. The caller may use w and h only when a plane is returned.
  if (w == 0 || h == 0 || plane.size() < std::size_t{w} * h) return nullptr;
  return &plane;
}

// Image column of a world x, -1 off the land.
std::int32_t ImageColumn(double wx, double lx, std::uint32_t w) {
  // Written as a negated range so that NaN also gives -1.
  if (!(wx >= 0.0 && wx <= lx)) return -1;
  // The far edge belongs to the last column: on land 1000 wide with a 256-wide image, x 500 gives
  // column 128, while x 1000 gives 256 and is held to 255.
  return static_cast<std::int32_t>(std::min<double>(std::floor(wx / lx * w), w - 1));
}

std::int32_t ImageRow(double wy, double ly, std::uint32_t h) {
  if (!(wy >= 0.0 && wy <= ly)) return -1;
  // World y grows upward and image rows grow downward, hence the 1 - wy / ly. A y of 0 computes
  // row h and is held to h - 1, the bottom row; y equal to ly gives row 0.
  return static_cast<std::int32_t>(std::min<double>(std::floor((1.0 - wy / ly) * h), h - 1));
}

// The unit filters count only while the filter panel is open. In the other panels just the living
// supply ships remain on the map, whatever the filters say.
bool ContactShown(const MapScreen& s, const RadarContact& c, std::int32_t own_team) {
  if (s.panel_state != kMapPanelFilters) return c.type == kSupplyShipKind && c.health > 0.0f;
  return IsUnitShown(s, c, own_team);
}

UiPoint Centre(const MapScreen& s, const HudSnapshot& hud, const StrategicGrid& g, std::int32_t c, std::int32_t r) {
  // Half a cell is added before scaling: with 8 columns over 800 units, column 2 is centred 2.5 *
  // 800 / 8 = 250 units from the origin.
  const double x = (c + 0.5) * g.size_x / g.columns + g.origin_x;
  const double y = (r + 0.5) * g.size_y / g.rows + g.origin_y;
  return WorldToMap(s, hud, x, y);
}

void DrawPumpOutlines(UiCanvas& canvas, const MapScreen& s, const HudSnapshot& hud, const StrategicGrid& g) {
  // The outline lies one pixel inside the cell's corners.
  DrawPumpCells(canvas, hud.space_map, g.columns, g.rows, [&](std::int32_t c, std::int32_t r) {
    // The top edge is taken from row r + 1 because a higher world y lies higher on the screen.
    const UiPoint top_left = WorldToMap(s, hud, g.origin_x + static_cast<double>(c) * g.size_x / g.columns,
                                        g.origin_y + static_cast<double>(r + 1) * g.size_y / g.rows);
    const UiPoint bottom_right = WorldToMap(s, hud, g.origin_x + static_cast<double>(c + 1) * g.size_x / g.columns,
                                            g.origin_y + static_cast<double>(r) * g.size_y / g.rows);
    return UiRect{top_left.x + 1, top_left.y + 1, bottom_right.x - 1, bottom_right.y - 1};
  });
}

// Runs without the map view's clip, since the labels stand outside that view; each line is
// therefore tested against the view by hand. The loops go one past the last cell to draw the
// closing edge, and labels appear only at a zoom of exactly 1.
void DrawGridLines(UiCanvas& canvas, UiAssets& assets, const MapScreen& s, const HudSnapshot& hud,
                   const StrategicGrid& g, std::uint8_t colour) {
  const UiRect v = MapViewRect(s);
  const bool labels = s.zoom == 1.0f;
  for (std::int32_t c = 0; c <= g.columns; ++c) {
    const std::int32_t x = WorldToMap(s, hud, g.origin_x + static_cast<double>(c) * g.size_x / g.columns, 0.0).x;
    if (x >= v.x0 && x <= v.x1) canvas.PlotLine({x, v.y0}, {x, v.y1}, colour);
    if (labels && c < g.columns) {
      const std::int32_t lx = WorldToMap(s, hud, g.origin_x + (c + 0.5) * g.size_x / g.columns, 0.0).x - 3;
      Text(canvas, assets, lx, v.y1 + 4, GridColumnName(c), colour);
    }
  }
  for (std::int32_t r = 0; r <= g.rows; ++r) {
    const std::int32_t y = WorldToMap(s, hud, 0.0, g.origin_y + static_cast<double>(r) * g.size_y / g.rows).y;
    if (y >= v.y0 && y <= v.y1) canvas.PlotLine({v.x0, y}, {v.x1, y}, colour);
    if (labels && r < g.rows) {
      const std::int32_t ly = WorldToMap(s, hud, 0.0, g.origin_y + (r + 0.5) * g.size_y / g.rows).y - 4;
      Text(canvas, assets, v.x0 - 10, ly, std::to_string(r + 1), colour);
    }
  }
}

std::size_t DrawUnitsAndMarkers(UiCanvas& canvas, const MapScreen& s, const HudSnapshot& hud, std::uint64_t now) {
  const RadarContact* focus = nullptr;
  // The HUD's target takes precedence over focus_unit, where 0 means none. The chosen contact is
  // held back from the crowd and painted after it, with its range rings. If the filters hide it,
  // it loses that role and is not drawn at all.
  if (hud.target) {
    focus = &hud.target->contact;
  } else {
    for (const RadarContact& c : hud.contacts) {
      if (s.focus_unit != 0 && static_cast<std::int64_t>(c.id) == s.focus_unit) focus = &c;
    }
  }
  if (focus != nullptr && !ContactShown(s, *focus, hud.own_team)) focus = nullptr;
  struct Glyph {
    const RadarContact* contact;
    UiPoint at;
    bool covered;
  };
  // The glyphs point into hud.contacts, so the snapshot has to stay unchanged until they are
  // drawn.
  std::vector<Glyph> glyphs;
  for (const RadarContact& c : hud.contacts) {
    if (hud.own_entity != 0 && c.id == hud.own_entity) continue;
    if (focus != nullptr && c.id == focus->id) continue;
    if (!ContactShown(s, c, hud.own_team)) continue;
    // A zoomed map leaves most of a crowd outside its view: those glyphs are not drawn at all.
    const UiPoint p = WorldToMap(s, hud, c.position[0], c.position[1]);
    if (!GlyphMayShow(p, canvas.Clip())) continue;
    glyphs.push_back({&c, p, false});
  }
  // A vehicle's glyph writes the same pixels for the same point and team, and
  // every glyph only writes: one that a later twin overdraws shows nothing, so
  // a crowd on the whole map costs the pixels it shows, not its vehicles.
  std::unordered_set<std::uint64_t> later;
  // Walking backwards meets the topmost twin first. Of three vehicles with the same point and
  // team, the last enters the set and is drawn, while the two before it fail to insert and are
  // marked covered.
  for (auto g = glyphs.rbegin(); g != glyphs.rend(); ++g) {
    if (g->contact->type != 0 && g->contact->type != 1) continue;
    // Packs x into bits 0 to 15, y into 16 to 31 and the team above them: point (300, 200) gives
    // 200 * 65536 + 300 = 13107500 in the low half. Types 0 and 1 share a key because the type is
    // not part of it.
    const std::uint64_t key = static_cast<std::uint64_t>(static_cast<std::uint16_t>(g->at.x)) |
                              static_cast<std::uint64_t>(static_cast<std::uint16_t>(g->at.y)) << 16 |
                              static_cast<std::uint64_t>(static_cast<std::uint32_t>(g->contact->team)) << 32;
    g->covered = !later.insert(key).second;
  }
  // Counts the contact glyphs painted, the focus included. Covered twins, the own blip and the
  // team markers are left out, so the figure can be lower than the number of units shown.
  std::size_t drawn = 0;
  for (const Glyph& g : glyphs) {
    if (g.covered) continue;
    DrawMapContact(canvas, *g.contact, g.at, hud.own_team, now, false);
    ++drawn;
  }
  if (focus != nullptr) {
    const UiPoint p = WorldToMap(s, hud, focus->position[0], focus->position[1]);
    const UiRect v = MapViewRect(s);
    // The rings need world units per screen pixel. A span of 0.5 over land 8000 wide, across 400
    // pixels, gives 10.
    const float units_per_pixel = static_cast<float>(ViewSpan(s) * hud.land_size[0] / static_cast<double>(v.x1 - v.x0));
    DrawRangeRings(canvas, hud, *focus, static_cast<float>(p.x), static_cast<float>(p.y), units_per_pixel, now);
    DrawMapContact(canvas, *focus, p, hud.own_team, now, true);
    ++drawn;
  }
  // The own vehicle was skipped among the contacts and is painted here instead, above the other
  // units and regardless of the filters.
  if (hud.own_entity != 0) {
    const UiPoint p = WorldToMap(s, hud, hud.own_position[0], hud.own_position[1]);
    const std::int32_t ramp = hud.own_team == 1 ? 15 : (hud.own_team == 2 ? 11 : 1);
    canvas.DrawBlip(static_cast<float>(p.x), static_cast<float>(p.y), ramp, -1, 1.0f);
  }
  const HudMarker* hovered = MarkerAtCursor(s, hud);
  for (const HudMarker& m : hud.markers) {
    // The kind is checked against 0 to 3 before it indexes marker_visible.
    if (m.kind < 0 || m.kind > 3 || m.team != hud.own_team || s.marker_visible[static_cast<std::size_t>(m.kind)] == 0) {
      continue;
    }
    // The hovered marker is recognised by address, so MarkerAtCursor has to return an element of
    // hud.markers. It changes colour every 80 ms: index 243 from 0 to 79, 72 from 80 to 159, and
    // so on.
    const std::uint8_t index = &m == hovered && ((now / 80) & 1u) != 0 ? 72 : 243;
    DrawMarkerIcon(canvas, m.kind, WorldToMap(s, hud, m.position.x, m.position.y), 7.0f, index);
  }
  return drawn;
}

void DrawFilterPanel(const MapScreen& s, UiCanvas& canvas, UiAssets& assets, std::int32_t map_type) {
  Button(s, canvas, assets, {9, 50, 81, 66}, false, 21, 53, "View All");
  Button(s, canvas, assets, {88, 50, 160, 66}, false, 100, 53, "Hide All");
  const auto& table = UnitCategoryTable();
  for (std::int32_t i = 0; i < kUnitCategoryCount; ++i) {
    const UnitCategory& row = table[static_cast<std::size_t>(i)];
    // An expandable row stops at 139 to leave room for the arrow that DrawOpenList puts at 143.
    // Its title is still centred on the full 151 pixels, so titles line up in both sorts of row.
    const std::int32_t x1 = row.expandable ? 139 : 160;
    const std::int32_t state = CategoryVisibility(s, i);
    canvas.FillRect({9, row.y, x1, row.y + 16}, kStateFill[static_cast<std::size_t>(state)]);
    const std::uint8_t colour = Over(s, 9, row.y, x1, row.y + 16) ? 232 : kStateText[static_cast<std::size_t>(state)];
    Text(canvas, assets, 9 + (151 - 6 * TextLength(row.title)) / 2, row.y + 3, row.title, colour);
  }
  Button(s, canvas, assets, {9, 238, 160, 254}, false, 45, 241, "Create Marker");
  canvas.FillRect({8, 264, 159, 280}, 240);
  static constexpr std::array<std::string_view, 3> kTypes{"Visual Map", "Altitude Map", "Slope Map"};
  // The second + 3 brings negative values into range, as % keeps the sign in C++: -1 becomes 2,
  // "Slope Map", and 4 becomes 1, "Altitude Map".
  const std::string_view type = kTypes[static_cast<std::size_t>(((map_type % 3) + 3) % 3)];
  Text(canvas, assets, 8 + (151 - 6 * TextLength(type)) / 2, 267, type, Over(s, 8, 264, 159, 280) ? 232 : 235);
}

void DrawOpenList(const MapScreen& s, UiCanvas& canvas, UiAssets& assets) {
  const auto& table = UnitCategoryTable();
  for (std::int32_t i = 0; i < kUnitCategoryCount; ++i) {
    const UnitCategory& row = table[static_cast<std::size_t>(i)];
    if (!row.expandable) continue;
    const bool lit = s.open_list == i || Over(s, 143, row.y - 1, 159, row.y + 16);
    canvas.DrawImage(assets.ImageOrEmpty(lit ? "pannel_map_arrow_lit" : "pannel_map_arrow_dark"), 143, row.y - 1, 0,
                     1.0f, kUiImageZeroKey);
  }
  // Arrows are drawn for every expandable row even when no list is open; the entries below need a
  // valid list number.
  if (s.open_list < 0 || s.open_list > kCreateMarkerList) return;
  const std::vector<std::int32_t> entries = OpenListEntries(s.open_list);
  // From kMarkerCategory upward the entries are marker kinds, below it they are unit kinds. This
  // decides which name function and which visibility table may be indexed; the create list has no
  // visibility, so its state stays 0.
  const bool markers = s.open_list >= kMarkerCategory;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::int32_t kind = entries[i];
    const std::int32_t y = OpenListEntryTop(s.open_list, static_cast<std::int32_t>(i));
    std::int32_t state = 0;
    if (s.open_list == kMarkerCategory) {
      state = s.marker_visible[static_cast<std::size_t>(kind)] != 0 ? 2 : 0;
    } else if (!markers) {
      state = s.kind_visible[static_cast<std::size_t>(kind)] != 0 ? 2 : 0;
    }
    canvas.FillRect({162, y, 299, y + 23}, kStateFill[static_cast<std::size_t>(state)]);
    const std::string name = markers ? MarkerKindName(kind) : std::string(EntityTypeName(kind));
    const std::uint8_t colour = Over(s, 162, y, 299, y + 23) ? 232 : kStateText[static_cast<std::size_t>(state)];
    Text(canvas, assets, 162 + (137 - 6 * TextLength(name)) / 2, y + 6, name, colour);
    canvas.DrawImage(assets.ImageOrEmpty("pannel_map_hanging_button"), 162, y, 0, 1.0f, kUiImageZeroKey);
  }
}

std::string KillRatio(const PlayerRecord& p) {
  // Zero deaths would divide by zero, so the text is fixed, even for a player with no kills.
  // Otherwise 7 kills and 3 deaths read "2.33".
  if (p.deaths == 0) return "INF";
  char text[48];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(p.kills) / static_cast<double>(p.deaths));
  return text;
}

}  // namespace

void CopyMapImage(const MapScreen& s, UiCanvas& canvas, const HudSnapshot& hud) {
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  const std::vector<std::uint8_t>* plane = ImagePlane(hud, w, h);
  if (plane == nullptr || !LandKnown(hud)) return;
  // The rectangle's edges are inclusive, hence the + 1 in the table sizes below. Cutting it to the
  // clip first keeps hidden pixels out of both tables and loops.
  const UiRect v = IntersectRect(MapViewRect(s), canvas.Clip());
  if (v.IsEmpty()) return;
  const double lx = hud.land_size[0];
  const double ly = hud.land_size[1];
  // The view maps columns and rows independently, so one table each does.
  std::vector<std::int32_t> columns(static_cast<std::size_t>(v.x1 - v.x0 + 1));
  std::vector<std::int32_t> rows(static_cast<std::size_t>(v.y1 - v.y0 + 1));
  for (std::int32_t x = v.x0; x <= v.x1; ++x) {
    columns[static_cast<std::size_t>(x - v.x0)] = ImageColumn(ScreenToWorld(s, hud, x, v.y0).first, lx, w);
  }
  for (std::int32_t y = v.y0; y <= v.y1; ++y) {
    const std::int32_t row = ImageRow(ScreenToWorld(s, hud, v.x0, y).second, ly, h);
    // Stores the offset of the row's first byte, not the row number: row 3 of a 256-wide image is
    // 768. The -1 for off the land is kept apart so that it is not multiplied.
    rows[static_cast<std::size_t>(y - v.y0)] = row < 0 ? -1 : row * static_cast<std::int32_t>(w);
  }
  const std::uint8_t* source = plane->data();
  for (std::int32_t y = v.y0; y <= v.y1; ++y) {
    const std::int32_t row = rows[static_cast<std::size_t>(y - v.y0)];
    if (row < 0) continue;
    const std::uint8_t* line = source + row;
    for (std::int32_t x = v.x0; x <= v.x1; ++x) {
      const std::int32_t column = columns[static_cast<std::size_t>(x - v.x0)];
      // Pixels off the land are not written, so whatever the canvas held there stays visible.
      if (column >= 0) canvas.PutPixel(x, y, line[column]);
    }
  }
}

// Gives the image by converting both coordinates at every pixel, over the full view instead of its
// clipped part. It agrees with the table version as long as ScreenToWorld's x does not depend on
// the screen row, nor its y on the column.
void CopyMapImagePerPixel(const MapScreen& s, UiCanvas& canvas, const HudSnapshot& hud) {
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  const std::vector<std::uint8_t>* plane = ImagePlane(hud, w, h);
  if (plane == nullptr || !LandKnown(hud)) return;
  const UiRect v = MapViewRect(s);
  for (std::int32_t y = v.y0; y <= v.y1; ++y) {
    for (std::int32_t x = v.x0; x <= v.x1; ++x) {
      const auto [wx, wy] = ScreenToWorld(s, hud, x, y);
      const std::int32_t u = ImageColumn(wx, hud.land_size[0], w);
      const std::int32_t r = ImageRow(wy, hud.land_size[1], h);
      if (u < 0 || r < 0) continue;
      canvas.PutPixel(x, y, (*plane)[static_cast<std::size_t>(u) + static_cast<std::size_t>(r) * w]);
    }
  }
}

std::size_t DrawMapScreen(MapScreen& s, UiCanvas& canvas, UiAssets& assets, const HudSnapshot& hud, std::uint64_t now,
                          bool draw_cursor, const GameSession* session, std::int32_t view_height, std::int32_t map_type,
                          const MapSnapshot* snapshot, bool draw_popup) {
  ApplyHudSnapshot(s, hud);
  // The entry map takes no map snapshot, does not clear the canvas and gets no side panels.
  // Otherwise a snapshot passed in wins over one built from the session; with neither, the screen
  // keeps the one it already holds.
  if (!s.entry_map) {
    if (snapshot != nullptr) {
      ApplyMapSnapshot(s, *snapshot);
    } else if (session != nullptr) {
      ApplyMapSnapshot(s, BuildMapSnapshot(*session, now));
    }
  }
  s.view_height = view_height;
  if (!s.entry_map) canvas.Clear(0);
  // Without a usable land size nothing more is painted, not even the panels, popup or cursor.
  if (!LandKnown(hud)) return 0;

  const UiRect saved = canvas.Clip();
  const UiRect view = MapViewRect(s);
  CopyMapImage(s, canvas, hud);

  // The drawn grid is the strategic grid that clicks and orders use.
  const StrategicGrid grid = HudStrategicGrid(hud);
  const std::uint8_t grid_colour = UiColorRamp(canvas.Palette(), 17, 1.0);
  ClipTo(canvas, saved, view);
  DrawPumpOutlines(canvas, s, hud, grid);
  // The full clip returns here because the grid labels lie beside the view; it is narrowed again
  // for the units and restored once more before the panels.
  canvas.SetClip(saved);
  DrawGridLines(canvas, assets, s, hud, grid, grid_colour);

  ClipTo(canvas, saved, view);
  const std::size_t drawn = DrawUnitsAndMarkers(canvas, s, hud, now);
  canvas.SetClip(saved);

  if (!s.entry_map) {
    if (s.move_mode) DrawMoveTargets(s, canvas, assets, hud);
    if (s.panel_state == kMapPanelFilters) {
      DrawFilterPanel(s, canvas, assets, map_type);
    } else {
      DrawCommanderPanel(s, canvas, assets);
    }
    Button(s, canvas, assets, {4, 299, 76, 315}, s.zoom_mode == 1, 19, 302, "Zoom In");
    Button(s, canvas, assets, {91, 299, 163, 315}, s.zoom_mode == 2, 103, 302, "Zoom Out");
    Button(s, canvas, assets, {8, 319, 159, 335}, false, 50, 322, "Zoom to Top");
    static constexpr std::array<const char*, 4> kFrames{"pannel_map_mode", "pannel_uplink_mode1", "pannel_uplink_mode2",
                                                        "pannel_uplink_mode3"};
    const std::size_t frame = static_cast<std::size_t>(std::clamp(s.panel_state, 0, 3));
    // The frame image goes over the panel's contents, and the open list goes over the frame, so
    // these two calls cannot trade places with the panel drawing above.
    canvas.DrawImage(assets.ImageOrEmpty(kFrames[frame]), 3, 16, 0, 1.0f, kUiImageZeroKey);
    if (s.panel_state == kMapPanelFilters) DrawOpenList(s, canvas, assets);
  }
  if (draw_popup) DrawMapPopup(s, canvas, assets, hud, session, now, false);
  if (draw_cursor) DrawMapCursor(s, canvas, assets);
  return drawn;
}

void DrawMapCursor(const MapScreen& s, UiCanvas& canvas, UiAssets& assets) {
  // A cursor outside the 640 by 480 canvas draws nothing. Below, a marker being placed chooses the
  // image before the zoom mode does.
  if (s.cursor_x < 0 || s.cursor_x >= 640 || s.cursor_y < 0 || s.cursor_y >= 480) return;
  const char* name = "mousepointer";
  if (s.create_marker_kind == 0) {
    name = "cursor_marker_target";
  } else if (s.create_marker_kind == 1) {
    name = "cursor_marker_hazard";
  } else if (s.create_marker_kind == 3) {
    name = "cursor_marker_waypoint";
  } else if (s.zoom_mode == 1) {
    name = "cursor_normal_zoomin";
  } else if (s.zoom_mode == 2) {
    name = "cursor_normal_zoomout";
  }
  const data::Bitmap& image = assets.ImageOrEmpty(name);
  // Subtracting the anchor puts the image's hot spot on the cursor position; the cap at 4096 keeps
  // the conversion to a signed number in range.
  canvas.DrawImage(image, s.cursor_x - static_cast<std::int32_t>(std::min<std::uint32_t>(image.anchor_x, 4096)),
                   s.cursor_y - static_cast<std::int32_t>(std::min<std::uint32_t>(image.anchor_y, 4096)), 0, 1.0f,
                   kUiImageZeroKey);
}

void DrawMapPopup(const MapScreen& s, UiCanvas& canvas, UiAssets& assets, const HudSnapshot& hud,
                  const GameSession* session, std::uint64_t now, bool translucent) {
  // One popup at most is shown: the open marker dialog first, then the marker under the cursor,
  // then the unit there.
  if (s.marker_dialog.edited) {
    s.marker_dialog.Draw(canvas, assets, now);
    return;
  }
  if (const HudMarker* marker = MarkerAtCursor(s, hud)) {
    // The texts are read here, where they are shown; the snapshot holds none.
    if (session != nullptr) {
      if (const auto held = session->markers.find(marker->id); held != session->markers.end()) {
        DrawInfoBox(canvas, assets, s.cursor_x, s.cursor_y, MarkerInfoText(held->second), s.view_height, translucent);
      }
    }
    // Returns even when no text was found, so a unit beneath a marker never shows its own box.
    return;
  }
  // Placing a marker or moving a ship silences the unit box, but not the marker box above.
  if (s.create_marker_kind >= 0 || s.move_mode) return;
  if (const RadarContact* unit = UnitAtCursor(s, hud)) {
    DrawInfoBox(canvas, assets, s.cursor_x, s.cursor_y, HoverInfoText(*unit, session, now), s.view_height, translucent);
  }
}

UiRect InfoBoxRect(std::int32_t cursor_x, std::int32_t cursor_y, std::size_t lines, std::size_t longest,
                   std::int32_t bottom) {
  // No lines give a default rectangle, which DrawInfoBox tests before it paints.
  if (lines == 0) return {};
  const std::int32_t w = 6 * static_cast<std::int32_t>(std::min<std::size_t>(longest, 1000)) + 8;
  const std::int32_t h = 10 * static_cast<std::int32_t>(std::min<std::size_t>(lines, 1000)) + 8;
  // The box sits to the left of the cursor and is pushed back onto the canvas. Three lines of at
  // most 20 characters at (300, 200) are 128 by 38, so the box starts at (162, 190). The inner max
  // keeps the upper bound at 0 or more for an oversized box, as std::clamp requires bounds in
  // order.
  const std::int32_t x = std::clamp(cursor_x - w - 10, 0, std::max(640 - w, 0));
  const std::int32_t y = std::clamp(cursor_y - 10, 0, std::max(bottom - h, 0));
  return {x, y, x + w - 1, y + h - 1};
}

void DrawInfoBox(UiCanvas& canvas, UiAssets& assets, std::int32_t cursor_x, std::int32_t cursor_y,
                 const std::string& text, std::int32_t bottom, bool translucent) {
  const std::vector<std::string> lines = WrapDocumentColumns(text, 32);
  std::size_t longest = 0;
  for (const std::string& line : lines) longest = std::max(longest, line.size());
  const UiRect box = InfoBoxRect(cursor_x, cursor_y, lines.size(), longest, bottom);
  if (box.IsEmpty()) return;
  if (translucent) {
    canvas.FillRectAlpha(box, 0, 204);
  } else {
    canvas.ShadeRect(box, 0.2f);
  }
  canvas.DrawBevel(box, 1, true);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The 4-pixel inset on each side is the 8 that InfoBoxRect adds to both dimensions, so the two
    // functions must change together.
    Text(canvas, assets, box.x0 + 4, box.y0 + 4 + 10 * static_cast<std::int32_t>(i), lines[i], 220);
  }
}

// Starts from the type name and adds what the session knows for that type. Without a session, the
// name and hit points are all it gives. A supply ship with complete records returns early and
// lists shields, slots and mode instead of hit points.
std::string HoverInfoText(const RadarContact& unit, const GameSession* session, std::uint64_t now) {
  std::string text(EntityTypeName(unit.type));
  auto hit_points = [&](std::string t) {
    if (unit.hit_points >= 0) t += "\n\nHit Points: " + std::to_string(unit.hit_points);
    return t;
  };
  if (session == nullptr) return hit_points(std::move(text));
  // Session tables are searched with signed ids, so an id above the signed maximum is capped
  // instead of turning negative.
  const auto id = static_cast<std::int32_t>(std::min<std::uint32_t>(unit.id, 0x7FFFFFFF));
  const std::int32_t local_team = session->LocalTeam();
  if (unit.type == 0 || unit.type == 1) {
    const PlayerRecord* pilot = nullptr;
    // The table runs from player to vehicle, so finding the pilot takes a scan. It stops at the
    // first player in this vehicle, even if that player has no record, and the pilot lines are
    // then left out.
    for (const auto& [player, vehicle] : session->player_vehicles) {
      if (vehicle != id) continue;
      if (const auto record = session->players.find(player); record != session->players.end()) {
        pilot = &record->second;
      }
      break;
    }
    if (pilot != nullptr) {
      if (id != 0 && id == session->own_vehicle_id) text = "Your " + text + "\n";
      text += "\nPiloted by: " + pilot->name + "\n";
      text += "Team: " + TeamName(*session, static_cast<std::int32_t>(std::min<std::uint32_t>(pilot->team, 1000)));
      text += "\nKill ratio: " + KillRatio(*pilot);
      text += "\nCurrent Kills: " + std::to_string(pilot->current_kills);
    }
  } else if (unit.type == 19) {
    const Entity* e = session->entities.Find(id);
    if (e != nullptr && e->unit19_value >= 0) text += "\nContaining: " + std::string(CargoTypeName(e->unit19_value));
    text += "\nTeam: " + TeamName(*session, unit.team);
  } else if (unit.type == kSupplyShipKind) {
    const auto name = session->ship_status.find(id);
    if (name == session->ship_status.end()) return hit_points(std::move(text));
    // Another team's ship ends here with its name and type alone, before shields and build slots
    // are read.
    if (static_cast<std::int64_t>(name->second.value) != local_team) {
      return name->second.text + "\nEnemy " + std::string(EntityTypeName(kSupplyShipKind));
    }
    const auto status = session->supply_ships.find(id);
    if (status == session->supply_ships.end()) return hit_points(std::move(text));
    text = "Supply Ship \"" + name->second.text + "\"\nShields " + std::to_string(status->second.value) + "%";
    for (unsigned i = 1; i <= 4; ++i) {
      const std::uint32_t kind = status->second.jobs[i - 1].job;
      const std::string slot = kind == static_cast<std::uint32_t>(kEmptySlot)
                                   ? "Empty"
                                   : (kind == static_cast<std::uint32_t>(kOrbitalBomb)
                                          ? "Bombardment"
                                          : std::string(EntityTypeName(static_cast<int>(std::min(kind, 1000u)))));
      // Slots are shown as 1 to 4 while jobs and PlayerStat count from 0.
      text += "\n" + std::to_string(i) + ": " + slot + " " + FormatMinutesSeconds(session->PlayerStat(id, i - 1, now));
    }
    static constexpr std::array<const char*, 4> kModes{"", "Autonomous", "Repeat Manual", "Manual"};
    const std::uint32_t mode = status->second.mode;
    text += "\n\n";
    if (mode >= 1 && mode <= 3) text += kModes[mode];
    return text;
  } else if (unit.type == 26) {
    text += "\nTeam: " + TeamName(*session, unit.team);
    const Entity* pad = session->entities.Find(id);
    // The cargo list appears just for a pad of the local team whose entity reports HasReceived(6);
    // types with a count of 0 are skipped.
    if (unit.team == local_team && pad != nullptr && pad->HasReceived(6)) {
      text += "\n\nCurrently carrying:";
      for (int t = 0; t <= 12; ++t) {
        const std::uint32_t count = pad->quantities[static_cast<std::size_t>(t)];
        if (count > 0) text += "\n" + std::string(CargoTypeName(t)) + ": " + std::to_string(count);
      }
    }
  }
  return hit_points(std::move(text));
}

void DrawMapLine(UiCanvas& canvas, std::uint8_t index, UiPoint from, UiPoint to) {
  const std::int64_t dx = static_cast<std::int64_t>(to.x) - from.x;
  const std::int64_t dy = static_cast<std::int64_t>(to.y) - from.y;
  // One step per pixel of the longer axis, up to 65536. From (0, 0) to (4, 2) n is 4 and the
  // points are (0, 0), (1, 0), (2, 1), (3, 1), (4, 2). When both ends coincide n is 0, and m at 1
  // avoids the division by zero while the single point is still drawn.
  const std::int64_t n = std::min<std::int64_t>(std::max(std::llabs(dx), std::llabs(dy)), 1 << 16);
  const std::int64_t m = std::max<std::int64_t>(n, 1);
  for (std::int64_t i = 0; i <= n; ++i) {
    canvas.PutPixel(static_cast<std::int32_t>(from.x + dx * i / m), static_cast<std::int32_t>(from.y + dy * i / m),
                    index);
  }
}

void DrawMoveTargets(const MapScreen& s, UiCanvas& canvas, UiAssets& assets, const HudSnapshot& hud) {
  const MapShipEntry* ship = SelectedStarship(s);
  if (ship == nullptr || !LandKnown(hud)) return;
  UiClipScope scope(canvas);
  ClipTo(canvas, canvas.Clip(), MapViewRect(s));
  const StrategicGrid& g = s.snapshot.grid;
  const std::uint8_t colour = UiColorRamp(canvas.Palette(), 17, 0.4);
  const UiPoint from = Centre(s, hud, g, ship->column, ship->row);
  auto at = [](UiPoint p, double dx, double dy) { return UiPoint{p.x + PixelOf(dx), p.y + PixelOf(dy)}; };
  for (std::int32_t dc = -1; dc <= 1; ++dc) {
    for (std::int32_t dr = -1; dr <= 1; ++dr) {
      const std::pair<std::int32_t, std::int32_t> cell{ship->column + dc, ship->row + dr};
      if (!CanMoveShipTo(s, cell, hud)) continue;
      const UiPoint to = Centre(s, hud, g, cell.first, cell.second);
      const double ex = to.x - from.x;
      const double ey = to.y - from.y;
      const double length = std::hypot(ex, ey);
      // Drops the ship's own cell, where the length is 0 and the division below would have no
      // direction.
      if (!(length >= 1.0)) continue;
      const double ux = ex / length;
      const double uy = ey / length;
      // The arrow leaves gaps of 9 and 8 pixels at its ends. From (100, 100) to (140, 100) the
      // shaft runs from x 109 to 132, and the barbs go back 7 and sideways 4, to (125, 96) and
      // (125, 104).
      const UiPoint head = at(to, -8.0 * ux, -8.0 * uy);
      DrawMapLine(canvas, colour, at(from, 9.0 * ux, 9.0 * uy), head);
      DrawMapLine(canvas, colour, head, at(head, -7.0 * ux - 4.0 * -uy, -7.0 * uy - 4.0 * ux));
      DrawMapLine(canvas, colour, head, at(head, -7.0 * ux + 4.0 * -uy, -7.0 * uy + 4.0 * ux));
    }
  }
  const auto cell = CursorCell(s, hud);
  // A negative first value means that the cursor is on no cell. The refusal image is centred on
  // the cell by half its size, which is why it needs at least one level.
  if (cell.first >= 0 && !CanMoveShipTo(s, cell, hud)) {
    const data::Bitmap& image = assets.ImageOrEmpty("space_move_notok");
    if (!image.levels.empty()) {
      const UiPoint c = Centre(s, hud, g, cell.first, cell.second);
      canvas.DrawImage(image, c.x - static_cast<std::int32_t>(image.levels[0].width / 2),
                       c.y - static_cast<std::int32_t>(image.levels[0].height / 2), 0, 1.0f, kUiImageZeroKey);
    }
  }
}

}  // namespace quorvel::client::ui
