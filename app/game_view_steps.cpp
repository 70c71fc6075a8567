#include "app/game_view_steps.h"

#include "app/frame_draw_plan.h"
#include "app/run_consumers.h"
#include "app/run_state.h"
#include "data/shape_asset.h"
#include "net/session/entity_table.h"
#include "ui/map/commander_panel.h"
#include "ui/map/map_drawing.h"
#include "ui/map/map_images.h"
#include "ui/map/map_screen.h"

// The effects and the HUD draw through the run's game view, the map screen
// through ui/map, the console and the diagnostic widgets through their own
// objects, the refuel pad and the help screen through their ui screens, the
// front end's model pictures through the map images' renderers.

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

// What the player hid on the map screen stays hidden in the HUD's layers.
MapFilters MapFiltersOf(const ui::MapScreen& map) {
  MapFilters filters;
  for (std::size_t k = 0; k < filters.marker_kinds.size(); ++k) filters.marker_kinds[k] = map.marker_visible[k] != 0;
  for (std::size_t k = 0; k < filters.unit_kinds.size(); ++k) filters.unit_kinds[k] = map.kind_visible[k] != 0;
  return filters;
}

void PresentList(RunState& s, void (GameView::*draw)(ui::UiCanvas&, ui::UiAssets&, const GameSession&)) {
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
  facts.filters = MapFiltersOf(s.map_screen);
  // The radar's background is the land's image of the map type the map screen shows.
  s.game_view->BuildSnapshot(*s.session, facts, s.game_view->FrameCamera(), MapImage(s, s.map_type));
}
void DrawCarriedModels(RunState& s, std::uint64_t clock) {
  s.game_view->DrawCarriedModels(*s.session, *s.world_scene, *s.world_backend, clock);
}
void DrawWideOverlay(RunState& s, bool with_target_overlay, bool shaded, std::uint64_t clock) {
  ui::UiCanvas& canvas = s.game_view->WideOverlayCanvas(s.ui_assets->Palette(), WideWidth(s));
  s.game_view->DrawWideOverlay(canvas, *s.ui_assets, *s.session, with_target_overlay, shaded,
                               s.game_view->FrameCamera(), ViewHeight(s), clock, MapFiltersOf(s.map_screen));
}
void DrawHud(RunState& s, bool wide, bool target_overlay, std::uint64_t clock) {
  ui::UiCanvas& canvas = wide ? s.game_view->WideHudCanvas(s.ui_assets->Palette(), WideWidth(s)) : *s.overlay_canvas;
  s.game_view->DrawHud(canvas, *s.ui_assets, clock, target_overlay);
}
void DrawWorldMarkers(RunState& s, std::uint64_t clock) {
  s.game_view->DrawWorldMarkers(*s.overlay_canvas, *s.session, HudShownNow(s), s.game_view->FrameCamera(),
                                ViewHeight(s), clock, MapFiltersOf(s.map_screen));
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
namespace {

// The HUD's snapshot of this frame while the HUD is shown; else one made for
// the map alone. The popup later in the frame reads the same one.
const ui::HudSnapshot& MapHudSnapshot(RunState& s, std::uint64_t clock) {
  if (HudShownNow(s)) return s.game_view->Snapshot();
  HudFrameFacts facts;
  facts.clock = clock;
  facts.actions = s.bindings.ActionArray();
  facts.thrust = s.bindings.MovementScale();
  facts.target_id = s.target_id;
  return s.game_view->BuildMapSnapshot(*s.session, facts, MapImage(s, s.map_type));
}

}  // namespace

const data::Bitmap* MapImage(RunState& s, std::int32_t map_type) {
  const GameSession& session = *s.session;
  if (!session.world_assets || !s.world_ready) return nullptr;
  // Made when the world is prepared; a world whose images were dropped gets them here.
  ui::RenderVisualMapImage(*s.ui_images, *session.world_assets, *s.world_mesh, *s.world_scene);
  return s.ui_images->map_images.ImageForType(map_type);
}
void DrawMapScreen(RunState& s, std::uint64_t clock) {
  GameSession& session = *s.session;
  if (!session.world_assets) return;
  const ui::HudSnapshot& snapshot = MapHudSnapshot(s, clock);
  // The map fills the view above the cockpit, or the whole screen without it.
  const std::int32_t view_height = s.world_view_height < s.world_height ? 360 : 480;
  s.map_glyphs_drawn = ui::DrawMapScreen(s.map_screen, *s.ui_canvas, *s.ui_assets, snapshot, clock, false, &session,
                                         view_height, s.map_type, nullptr, false);
  s.ui_presenter->PresentScreen(*s.ui_canvas);
  if (session.asset_catalog) {
    ui::DrawMapUnitPreview(s.map_screen, *s.ui_scene, *s.backend, *session.world_assets, *session.asset_catalog,
                           s.game_view->Models(), clock, s.ui_presenter->InterfaceViewport());
  }
}
void DrawMapPopup(RunState& s, std::uint64_t clock) {
  ui::DrawMapPopup(s.map_screen, *s.overlay_canvas, *s.ui_assets, s.game_view->Snapshot(), s.session.get(), clock,
                   true);
}
void DrawMapCursor(RunState& s) { ui::DrawMapCursor(s.map_screen, *s.overlay_canvas, *s.ui_assets); }
void DrawEntryMap(RunState& s, bool draw_pointer, std::uint64_t clock) {
  s.overlay_canvas->Clear(0);
  s.front_end->DrawEntryMap(*s.overlay_canvas, s.session.get(), clock, draw_pointer, true);
  s.ui_presenter->PresentOverlay(*s.overlay_canvas);
}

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

// --- Front end's model pictures and information pages ---
namespace {

constexpr ui::UiRect kVehiclePreviewRect{22, 112, 191, 198};

struct BriefingGrid {
  ui::UiRect rect;
  const char* backdrop;
  float offset_x;
  float offset_y;
};
constexpr BriefingGrid kBriefingGrids[2] = {{{55, 69, 287, 222}, "units_briefing_grid_left", 16.0f, 6.0f},
                                            {{330, 66, 583, 226}, "units_briefing_grid", 32.0f, 9.0f}};

std::uint32_t RectWidth(const ui::UiRect& r) { return static_cast<std::uint32_t>(r.x1 - r.x0 + 1); }
std::uint32_t RectHeight(const ui::UiRect& r) { return static_cast<std::uint32_t>(r.y1 - r.y0 + 1); }

// The model of a unit kind in a team's colours; null when it cannot be drawn.
data::ShapeAsset* PreviewModel(RunState& s, std::int32_t kind, std::int32_t team) {
  if (kind < 0) return nullptr;
  return s.game_view->Model(*s.session, EntityShapeName(static_cast<unsigned>(kind), team));
}

}  // namespace

void DrawVehiclePreview(RunState& s, bool draw_pointer, std::uint64_t clock) {
  GameSession& session = *s.session;
  const int team = session.LocalTeam();
  if (data::ShapeAsset* model = PreviewModel(s, static_cast<std::int32_t>(s.front_end->Vehicle()), team)) {
    const osk::renderer::Backend* image =
        ui::RenderModelPreview(*s.ui_images, *session.world_assets, *model, team, clock, RectWidth(kVehiclePreviewRect),
                               RectHeight(kVehiclePreviewRect), "entry_grid", 0.0f, 0.0f);
    s.ui_presenter->DrawBackendImage(image, kVehiclePreviewRect, 1.0f);
  }
  // The vehicle's name and figures over the picture, and nothing beside it.
  ui::UiCanvas& canvas = *s.overlay_canvas;
  canvas.Clear(0);
  {
    ui::UiClipScope keep(canvas);
    canvas.SetClip(ui::IntersectRect(canvas.Clip(), kVehiclePreviewRect));
    s.front_end->DrawVehicleChoice(canvas, clock, draw_pointer);
  }
  s.ui_presenter->PresentOverlay(canvas);
}

void DrawUnitsBriefing(RunState& s, bool draw_pointer, std::uint64_t clock) {
  GameSession& session = *s.session;
  const std::int32_t unit = UnitsInfoUnit(s);
  ui::UiImageRenderer* renderers[2] = {s.briefing_images_left.get(), s.briefing_images_right.get()};
  for (int j = 0; j < 2; ++j) {
    // Each team's model in its own grid; a team not yet known shows the first team's colours.
    const auto value = static_cast<std::int32_t>(session.team_info.teams[static_cast<std::size_t>(j)].value);
    const std::int32_t team = value == 0 ? 1 : value;
    data::ShapeAsset* model = PreviewModel(s, unit, team);
    if (model == nullptr) continue;
    const BriefingGrid& grid = kBriefingGrids[j];
    const osk::renderer::Backend* image =
        ui::RenderModelPreview(*renderers[j], *session.world_assets, *model, team, clock, RectWidth(grid.rect),
                               RectHeight(grid.rect), grid.backdrop, grid.offset_x, grid.offset_y);
    s.ui_presenter->DrawBackendImage(image, grid.rect, 1.0f);
  }
  s.overlay_canvas->Clear(0);
  s.front_end->DrawUnitsInfo(*s.overlay_canvas, draw_pointer);
  s.ui_presenter->PresentOverlay(*s.overlay_canvas);
}

int UnitsInfoUnit(RunState& s) {
  const frontend::FrontEnd& front_end = *s.front_end;
  if (front_end.Page() != frontend::kPageUnitsInfo) return -1;
  if (front_end.Info().Page() != frontend::kInfoUnitsBriefing) return -1;
  return front_end.Info().Document().entity_type;
}

}  // namespace quorvel::client::game_view
