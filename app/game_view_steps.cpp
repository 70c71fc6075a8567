#include "app/game_view_steps.h"

#include "app/run_state.h"

// STAND-INS. The HUD, effects, map screen, refuel pad, console, diagnostic
// widgets, help screen and the front end's model pictures are not in the run
// yet: their layers draw nothing, and the HUD's layer leaves the overlay
// canvas blank so that nothing stale is presented. Whoever wires one of them
// replaces the bodies of its layers here.

namespace quorvel::client::game_view {

// --- Effects (stand-in) ---
void DrawEffects(RunState&, const Camera&, std::uint64_t) {}
void ApplyScreenFade(RunState&) {}

// --- HUD (stand-in) ---
void PrepareHudSnapshot(RunState&, std::uint64_t) {}
void DrawCarriedModels(RunState&, std::uint64_t) {}
void DrawWideOverlay(RunState&, bool, bool, std::uint64_t) {}
void DrawHud(RunState& s, bool, bool, std::uint64_t) { s.overlay_canvas->Clear(0); }
void DrawWorldMarkers(RunState&, std::uint64_t) {}
void DrawZoomLabel(RunState&) {}
void DrawDebugOverlay(RunState&, std::uint64_t) {}
void PresentWideHud(RunState&) {}
void PresentWideOverlay(RunState&) {}
void DrawPlayerList(RunState&) {}
void DrawCarryingList(RunState&) {}
bool HudDebugOverlay(RunState&) { return false; }

// --- Map screen (stand-in) ---
void DrawMapScreen(RunState&, std::uint64_t) {}
void DrawMapPopup(RunState&, std::uint64_t) {}
void DrawMapCursor(RunState&) {}
void DrawEntryMap(RunState&, bool, std::uint64_t) {}

// --- Refuel pad (stand-in) ---
void DrawDockScreen(RunState&) {}
int DockRows(RunState&) { return 0; }
int DockTotal(RunState&) { return 0; }

// --- Console and diagnostic widgets (stand-in) ---
void DrawDiagnosticWidget(RunState&, int) {}
void DrawConsole(RunState&, std::uint64_t) {}
bool WidgetGraphVisible(RunState&) { return false; }
int VisibleWidgetCount(RunState&) { return 0; }

// --- Help screen (stand-in) ---
void DrawHelp(RunState&, bool, std::uint64_t) {}

// --- Front end's model pictures and information pages (stand-in) ---
void DrawVehiclePreview(RunState&, bool, std::uint64_t) {}
void DrawUnitsBriefing(RunState&, bool, std::uint64_t) {}
int UnitsInfoUnit(RunState&) { return -1; }

}  // namespace quorvel::client::game_view
