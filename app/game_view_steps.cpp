#include "app/game_view_steps.h"

#include "app/run_state.h"
#include "ui/map/commander_panel.h"
#include "ui/map/map_drawing.h"
#include "ui/map/map_images.h"

// STAND-INS. The HUD, effects, refuel pad, console, diagnostic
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

// --- Map screen ---
void DrawMapScreen(RunState& s, std::uint64_t clock) {
  GameSession& session = *s.session;
  if (!session.world_assets) return;
  // Built once per world: this is the first frame that needs the images.
  ui::RenderVisualMapImage(*s.ui_images, *session.world_assets, *s.world_mesh, *s.world_scene);
  const data::Bitmap* image = s.ui_images->map_images.ImageForType(s.map_type);
  s.map_hud =
      ui::BuildHudSnapshot(session, s.bindings.ActionArray(), s.bindings.MovementScale(), clock, false, false, image);
  s.map_hud.FillTargetInfo(session, s.target_id, clock);
  // The map fills the view above the cockpit, or the whole screen without it.
  const std::int32_t view_height = s.world_view_height < s.world_height ? 360 : 480;
  ui::DrawMapScreen(s.map_screen, *s.ui_canvas, *s.ui_assets, s.map_hud, clock, false, &session, view_height,
                    s.map_type, nullptr, false);
  s.ui_presenter->PresentScreen(*s.ui_canvas);
  if (session.asset_catalog) {
    ui::DrawMapUnitPreview(s.map_screen, *s.ui_scene, *s.backend, *session.world_assets, *session.asset_catalog, clock,
                           s.ui_presenter->InterfaceViewport());
  }
}
void DrawMapPopup(RunState& s, std::uint64_t clock) {
  ui::DrawMapPopup(s.map_screen, *s.overlay_canvas, *s.ui_assets, s.map_hud, s.session.get(), clock, true);
}
void DrawMapCursor(RunState& s) { ui::DrawMapCursor(s.map_screen, *s.overlay_canvas, *s.ui_assets); }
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
