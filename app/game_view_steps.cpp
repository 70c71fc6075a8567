#include "app/game_view_steps.h"

#include "app/frame_draw_plan.h"
#include "app/run_consumers.h"
#include "app/run_state.h"
#include "ui/map/commander_panel.h"
#include "ui/map/map_drawing.h"
#include "ui/map/map_images.h"

// The effects and the HUD draw through the run's game view, the map screen
// through ui/map, the console and the diagnostic widgets through their own
// objects, the refuel pad and the help screen through their ui screens.
// STAND-INS: the front end's model pictures are not in the run yet: their
// layers draw nothing. Whoever wires one of them replaces its layers' bodies.

namespace quorvel::client::game_view {

// --- Effects ---
void DrawEffects(RunState& s, const Camera& scaled_camera, std::uint64_t clock) {
  // The console's "debug physics" shows the support jets.
  s.game_view->DrawEffects(*s.session, scaled_camera, clock, s.command_dialogue->PhysicsDebug());
}
void ApplyScreenFade(RunState& s) { s.game_view->ApplyScreenFade(*s.backend); }

// --- HUD ---
namespace {

bool HudShownNow(RunState& s) { return s.session->own_vehicle_id != 0 && s.preferences->hud; }

// The cockpit's world view ends at 360; without the HUD the view is 480 high.
std::int32_t ViewHeight(RunState& s) { return HudShownNow(s) ? 360 : 480; }

std::int32_t WideWidth(RunState& s) { return AspectWidth(s.aspect_mode); }

// The HUD's canvas of this frame: the wide one in a wide aspect with the map closed.
ui::UiCanvas& HudCanvas(RunState& s) {
  if (HudShownNow(s) && s.aspect_mode != 0 && !s.map_open) {
    return s.game_view->WideHudCanvas(s.ui_assets->Palette(), WideWidth(s));
  }
  return *s.overlay_canvas;
}

void PresentList(RunState& s, void (GameView::*draw)(ui::UiCanvas&, ui::UiAssets&, const GameSession&) const) {
  s.overlay_canvas->Clear(0);
  (s.game_view.get()->*draw)(*s.overlay_canvas, *s.ui_assets, *s.session);
  s.ui_presenter->PresentOverlay(*s.overlay_canvas);
}

}  // namespace

void PrepareHudSnapshot(RunState& s, std::uint64_t clock) {
  HudFrameFacts facts;
  facts.clock = clock;
  facts.actions = s.actions;
  facts.thrust = s.bindings.MovementScale();
  facts.radar_zoom = s.preferences->radar_ranges;
  facts.target_id = s.target_id;
  facts.map_open = s.map_open;
  facts.dock_open = consumers::DockOpen(s);
  facts.selected_slot = s.dock_screen.Selection();
  s.game_view->BuildSnapshot(*s.session, facts, s.game_view->FrameCamera(), nullptr);
}
void DrawCarriedModels(RunState& s, std::uint64_t clock) {
  s.game_view->DrawCarriedModels(*s.session, *s.world_scene, *s.world_backend, clock);
}
void DrawWideOverlay(RunState& s, bool with_target_overlay, bool shaded, std::uint64_t clock) {
  ui::UiCanvas& canvas = s.game_view->WideOverlayCanvas(s.ui_assets->Palette(), WideWidth(s));
  s.game_view->DrawWideOverlay(canvas, *s.ui_assets, *s.session, with_target_overlay, shaded,
                               s.game_view->FrameCamera(), ViewHeight(s), clock);
}
void DrawHud(RunState& s, bool wide, bool target_overlay, std::uint64_t clock) {
  ui::UiCanvas& canvas = wide ? s.game_view->WideHudCanvas(s.ui_assets->Palette(), WideWidth(s)) : *s.overlay_canvas;
  s.game_view->DrawHud(canvas, *s.ui_assets, clock, target_overlay);
}
void DrawWorldMarkers(RunState& s, std::uint64_t clock) {
  s.game_view->DrawWorldMarkers(*s.overlay_canvas, *s.session, HudShownNow(s), s.game_view->FrameCamera(),
                                ViewHeight(s), clock);
}
void DrawZoomLabel(RunState& s) {
  s.game_view->DrawZoomLabel(HudCanvas(s), *s.ui_assets, s.bindings.ControlValue("zoom_level"), ViewHeight(s));
}
void DrawDebugOverlay(RunState& s, std::uint64_t clock) {
  s.game_view->DrawDebugOverlay(HudCanvas(s), *s.ui_assets, *s.session, s.scene_stats, clock);
}
void PresentWideHud(RunState& s) {
  s.ui_presenter->PresentWideHud(s.game_view->WideHudCanvas(s.ui_assets->Palette(), WideWidth(s)));
}
void PresentWideOverlay(RunState& s) {
  s.ui_presenter->PresentWideOverlay(s.game_view->WideOverlayCanvas(s.ui_assets->Palette(), WideWidth(s)));
}
void DrawPlayerList(RunState& s) { PresentList(s, &GameView::DrawPlayerList); }
void DrawCarryingList(RunState& s) { PresentList(s, &GameView::DrawCarryingList); }
bool HudDebugOverlay(RunState& s) { return s.game_view->DebugOverlay(); }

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

// --- Refuel pad ---
namespace {

int EnabledDockSlots(const ui::DockSnapshot& snapshot) {
  int count = 0;
  for (const ui::WeaponSlot& slot : snapshot.slots) count += slot.enabled ? 1 : 0;
  return count;
}

}  // namespace

void DrawDockScreen(RunState& s) {
  s.overlay_canvas->Clear(0);
  s.dock_screen.Draw(*s.overlay_canvas, *s.ui_assets);
  s.ui_presenter->PresentOverlay(*s.overlay_canvas);
}
// The rows the pad's list holds: none on a foreign pad or before the server's rules came.
int DockRows(RunState& s) {
  const ui::DockScreen& dock = s.dock_screen;
  return dock.Active() && dock.OnOwnPad() ? EnabledDockSlots(dock.Snapshot()) : 0;
}
int DockTotal(RunState& s) { return EnabledDockSlots(s.dock_screen.Snapshot()); }

// --- Console and diagnostic widgets ---
// Each widget is a layer of its own, so that one whose pixels did not change costs no upload.
void DrawDiagnosticWidget(RunState& s, int index) {
  const auto n = static_cast<std::uint32_t>(index);
  s.overlay_canvas->Clear(0);
  s.diagnostics->DrawWidget(n, *s.overlay_canvas, *s.ui_assets);
  s.diagnostic_layers.Present(*s.ui_presenter, *s.overlay_canvas, n);
}
void DrawConsole(RunState& s, std::uint64_t clock) {
  s.overlay_canvas->Clear(0);
  s.command_dialogue->Dialog().Draw(*s.overlay_canvas, *s.ui_assets, clock);
  s.ui_presenter->PresentOverlay(*s.overlay_canvas);
}
bool WidgetGraphVisible(RunState& s) { return s.diagnostics->GraphVisible(); }
int VisibleWidgetCount(RunState& s) { return static_cast<int>(s.diagnostics->VisibleWidgetCount()); }

// --- Help screen ---
void DrawHelp(RunState& s, bool draw_pointer, std::uint64_t clock) {
  s.help_screen.Draw(*s.ui_canvas, *s.ui_assets, clock, draw_pointer);
  s.ui_presenter->PresentScreen(*s.ui_canvas);
}

// --- Front end's model pictures and information pages (stand-in) ---
void DrawVehiclePreview(RunState&, bool, std::uint64_t) {}
void DrawUnitsBriefing(RunState&, bool, std::uint64_t) {}
int UnitsInfoUnit(RunState&) { return -1; }

}  // namespace quorvel::client::game_view
