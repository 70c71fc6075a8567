#pragma once

// The layers of a frame's drawing that belong to the HUD, the effects, the map
// screen, the refuel pad, the console, the diagnostic widgets, the help screen
// and the front end's model pictures. The frame's drawing calls them in the
// planned order; see game_view_steps.cpp for which of them draw yet.

#include <cstdint>

#include "world/camera.h"

namespace quorvel::client {

namespace data {
struct Bitmap;
}  // namespace data

struct RunState;

namespace game_view {

// Game view, in drawing order.
void DrawEffects(RunState& s, const Camera& scaled_camera, std::uint64_t clock);
void PrepareHudSnapshot(RunState& s, std::uint64_t clock);
void DrawCarriedModels(RunState& s, std::uint64_t clock);
void DrawMapScreen(RunState& s, std::uint64_t clock);
void DrawWideOverlay(RunState& s, bool with_target_overlay, bool shaded, std::uint64_t clock);
/// Into the wide HUD canvas or the overlay canvas; `target_overlay`: no wide overlay took it.
void DrawHud(RunState& s, bool wide, bool target_overlay, std::uint64_t clock);
void DrawWorldMarkers(RunState& s, std::uint64_t clock);
void DrawMapPopup(RunState& s, std::uint64_t clock);
void DrawZoomLabel(RunState& s);
void DrawDebugOverlay(RunState& s, std::uint64_t clock);
void DrawMapCursor(RunState& s);
void PresentWideHud(RunState& s);
void PresentWideOverlay(RunState& s);
void DrawDockScreen(RunState& s);
void ApplyScreenFade(RunState& s);

// Both views.
void DrawPlayerList(RunState& s);
void DrawCarryingList(RunState& s);
void DrawDiagnosticWidget(RunState& s, int index);
void DrawHelp(RunState& s, bool draw_pointer, std::uint64_t clock);
void DrawConsole(RunState& s, std::uint64_t clock);

// Front end.
void DrawVehiclePreview(RunState& s, bool draw_pointer, std::uint64_t clock);
void DrawEntryMap(RunState& s, bool draw_pointer, std::uint64_t clock);
void DrawUnitsBriefing(RunState& s, bool draw_pointer, std::uint64_t clock);

/// The current world's map image of a type (0 visual, 1 altitude, 2 slope),
/// the images made on first need; null before the world is ready.
const data::Bitmap* MapImage(RunState& s, std::int32_t map_type);

// What the plan needs to know of these layers.
bool HudDebugOverlay(RunState& s);
bool WidgetGraphVisible(RunState& s);
int VisibleWidgetCount(RunState& s);
int DockRows(RunState& s);
int DockTotal(RunState& s);
/// The units briefing's chosen unit, -1 none.
int UnitsInfoUnit(RunState& s);

}  // namespace game_view
}  // namespace quorvel::client
