#pragma once

// The map screen drawn onto a palette canvas: the map image inside the square
// view, the strategic grid with labels and pump outlines, units, markers, the
// left panel, the zoom buttons, the open list, the info box and the pointer.

#include <cstddef>
#include <cstdint>
#include <string>

#include "ui/hud/hud_snapshot.h"
#include "ui/map/map_screen.h"
#include "ui/ui_assets.h"
#include "ui/ui_canvas.h"

namespace quorvel::client {
class GameSession;
}

namespace quorvel::client::ui {

/// Returns the unit glyphs drawn (the focus unit's included): those of the
/// snapshot's contacts that the view shows, a vehicle that a later one of its
/// team overdraws on the same pixel counted once.
std::size_t DrawMapScreen(MapScreen& screen, UiCanvas& canvas, UiAssets& assets, const HudSnapshot& hud,
                          std::uint64_t now, bool draw_cursor, const GameSession* session, std::int32_t view_height,
                          std::int32_t map_type, const MapSnapshot* snapshot, bool draw_popup);
void DrawMapCursor(const MapScreen& screen, UiCanvas& canvas, UiAssets& assets);
void DrawMapPopup(const MapScreen& screen, UiCanvas& canvas, UiAssets& assets, const HudSnapshot& hud,
                  const GameSession* session, std::uint64_t now, bool translucent);
void DrawInfoBox(UiCanvas& canvas, UiAssets& assets, std::int32_t cursor_x, std::int32_t cursor_y,
                 const std::string& text, std::int32_t bottom, bool translucent);
/// Where DrawInfoBox puts a box of `lines` lines, the longest `longest` bytes; empty for no lines.
UiRect InfoBoxRect(std::int32_t cursor_x, std::int32_t cursor_y, std::size_t lines, std::size_t longest,
                   std::int32_t bottom);
std::string HoverInfoText(const RadarContact& unit, const GameSession* session, std::uint64_t now);
void DrawMoveTargets(const MapScreen& screen, UiCanvas& canvas, UiAssets& assets, const HudSnapshot& hud);
void DrawMapLine(UiCanvas& canvas, std::uint8_t index, UiPoint from, UiPoint to);

/// The map image copied into the view: per-column and per-row source tables, one
/// lookup per pixel. Pixels off the land are left as they are.
void CopyMapImage(const MapScreen& screen, UiCanvas& canvas, const HudSnapshot& hud);
/// The same copy with the view's mapping worked out for every pixel (the reference).
void CopyMapImagePerPixel(const MapScreen& screen, UiCanvas& canvas, const HudSnapshot& hud);

}  // namespace quorvel::client::ui
