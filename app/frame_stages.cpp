#include "app/frame_stages.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>

#include "app/game_view_steps.h"
#include "app/run_consumers.h"
#include "app/run_input_services.h"
#include "app/run_route_services.h"
#include "mods/host/mod_host_impl.h"
#include "physics/vector3.h"

namespace quorvel::client {

namespace {

// Without the own body in the prediction: behind and above the own entity, else
// the prepared overview.
Camera ViewCamera(const RunState& state, std::uint32_t view_height) {
  if (state.camera_override) return *state.camera_override;
  const GameSession& session = *state.session;
  const Entity* own = session.own_vehicle_id != 0 ? session.entities.Find(session.own_vehicle_id) : nullptr;
  if (own == nullptr || !session.world_assets) return state.camera;
  const physics::Vector3 at = own->Position().position;
  const float yaw = static_cast<float>(own->angles.z);
  const physics::Vector3 eye{at.x - 60.0f * std::cos(yaw), at.y - 60.0f * std::sin(yaw), at.z + 25.0f};
  try {
    return MakeLookAtCamera(eye, at, 640, view_height);
  } catch (const std::exception&) {
    return state.camera;
  }
}

}  // namespace

void RouteWindowEvents(RunState& state, const std::vector<osk::renderer::WindowEvent>& events, std::uint64_t clock) {
  state.route.dx = 0.0f;
  state.route.dy = 0.0f;
  state.route.wheel = 0.0f;
  for (const osk::renderer::WindowEvent& event : events) {
    // A route that fails for one event leaves the others their turn.
    try {
      state.router->Route(event, clock);
    } catch (const std::exception& error) {
      state.session->PostHudMessage(error.what());
    }
  }
}

void RunFrameInput(RunState& state, std::uint64_t clock) {
  const osk::renderer::JoystickState joystick = state.window->PollJoystick(state.preferences->joystick_enabled);
  FrameInputFrame frame;
  frame.game_input_free = state.router->GameInputFree();
  frame.script_controls_active = state.script_controls_active;
  frame.script_actions = state.script_actions;
  if (joystick.present) {
    frame.joystick_x = joystick.x;
    frame.joystick_y = joystick.y;
    frame.joystick_buttons = joystick.buttons;
  }
  frame.dx = state.route.dx;
  frame.dy = state.route.dy;
  frame.wheel = state.route.wheel;
  frame.connection_state = state.session->Connection().State();
  frame.game_menu_open = state.game_menu.IsOpen();
  frame.help_visible = consumers::HelpVisible(state);
  frame.command_dialogue_open = consumers::ConsoleOpen(state);
  RunInputServices services(state);
  state.input.voice_key_held = state.route.voice_key_held;
  try {
    state.actions =
        ProcessFrameInput(state.input, frame, InputPreferencesOf(*state.preferences), state.bindings, services, clock);
  } catch (const std::exception& error) {
    // A refused request (a chat line, a targeting word, a drop) is the
    // player's to see; the vehicle keeps only its jet setting this frame.
    state.session->PostHudMessage(error.what());
    const float jet = state.actions[5];
    state.actions.fill(0.0f);
    state.actions[5] = jet;
  }
  state.route.voice_key_held = state.input.voice_key_held;
}

FrameDrawFacts DrawFactsOf(RunState& s, std::uint64_t clock) {
  const GameSession& session = *s.session;
  FrameDrawFacts f;
  f.screen_mode = s.screen_mode;
  f.hidden = s.options.hidden;
  f.session_script = !s.options.session_script_file.empty();
  f.game_input_free = s.router->GameInputFree();
  f.game_input_allowed = s.router->IsGameInputAllowed();
  f.mouse_control = s.bindings.mouse_control;
  f.widgets_dragging = consumers::DiagnosticsDragging(s);
  f.widget_graph_visible = game_view::WidgetGraphVisible(s);
  f.visible_widgets = game_view::VisibleWidgetCount(s);
  f.game_menu_open = s.game_menu.IsOpen();
  f.help_visible = consumers::HelpVisible(s);
  f.console_open = consumers::ConsoleOpen(s);
  f.map_open = s.map_open;
  f.has_world = session.world_assets != nullptr;
  f.has_catalog = session.asset_catalog != nullptr;
  f.own_vehicle = session.own_vehicle_id != 0;
  f.hud_preference = s.preferences->hud;
  f.aspect_mode = s.aspect_mode;
  f.front_end_page = s.front_end->Page();
  f.entry_map_shown = s.front_end->IsMapShown();
  f.entry_ready = s.front_end->IsEntryReady(clock);
  f.units_info_unit = game_view::UnitsInfoUnit(s);
  f.dock_open = consumers::DockOpen(s);
  f.dock_rows = game_view::DockRows(s);
  f.dock_total = game_view::DockTotal(s);
  f.debug_overlay = game_view::HudDebugOverlay(s);
  f.player_list_held = s.list_bindings.IsActionHeld("looking_at_player_list");
  f.carrying_list_held = s.list_bindings.IsActionHeld("looking_at_carrying_list");
  f.mods_draw_hook = s.mod_host->Internals().HasDrawHook();
  return f;
}

namespace {

void DrawFrontEndScreen(RunState& s, FrameLaps& laps, bool draw_pointer, std::uint64_t clock) {
  frontend::FrontEndSnapshot snapshot = FrontEndSnapshotOf(s, clock);
  if (s.front_end->Page() == frontend::kPageEntry) snapshot.map_image = game_view::MapImage(s, 0);
  FrameLap(s, laps, "lobby_view");
  s.front_end->Draw(*s.ui_canvas, snapshot, clock, draw_pointer);
  FrameLap(s, laps, "lobby_draw");
  s.ui_presenter->PresentScreen(*s.ui_canvas);
  FrameLap(s, laps, "lobby_upload");
}

void DrawWorld(RunState& s, std::uint64_t clock) {
  GameSession& session = *s.session;
  GameView& view = *s.game_view;
  const bool cockpit = s.world_view_height != s.world_height;
  Camera camera = ViewCamera(s, cockpit ? 360u : 480u);
  if (!s.world_ready || !session.world_assets) {
    s.world_backend->Clear(0xFF07151Eu, 1.0f, true, true);
  } else {
    GameViewControls controls;
    controls.clock = clock;
    controls.previous_frame_ms = s.previous_frame_ms;
    controls.zoom_level = s.bindings.ControlValue("zoom_level");
    controls.camera_distance = s.bindings.ControlValue("camera_distance");
    controls.camera_cycles = s.bindings.TakeCameraCycles();
    controls.view_height = cockpit ? 360u : 480u;
    controls.visibility = s.preferences->visibility;
    camera = view.PlaceModels(session, *s.world_mesh, controls, camera, s.camera_override);
  }
  const Camera scaled = ScaleCameraToViewport(camera, static_cast<std::uint32_t>(s.world_width),
                                              static_cast<std::uint32_t>(s.world_height));
  if (s.world_ready && session.world_assets) {
    const bool lights = s.preferences->dynamic_lighting && s.preferences->terrain_shading;
    s.scene_stats = view.DrawWorld(session, *s.world_scene, *s.world_mesh, scaled, clock, lights,
                                   GameViewDrawOptions(static_cast<bool>(s.options.frame_hook)));
  }
  game_view::DrawEffects(s, scaled, clock);
}

void PresentOverlayWith(RunState& s, const std::function<void(ui::UiCanvas&)>& draw) {
  s.overlay_canvas->Clear(0);
  draw(*s.overlay_canvas);
  s.ui_presenter->PresentOverlay(*s.overlay_canvas);
}

void DrawGamePointer(RunState& s) {
  const data::Bitmap& pointer = s.ui_assets->Image("mousepointer");
  const ui::UiPoint at = ui::ToLogical(s.ui_presenter->InterfaceViewport(), s.route.pointer_x, s.route.pointer_y);
  PresentOverlayWith(s, [&](ui::UiCanvas& canvas) {
    canvas.DrawImage(pointer, at.x - static_cast<std::int32_t>(pointer.anchor_x),
                     at.y - static_cast<std::int32_t>(pointer.anchor_y), 0, 1.0f, ui::kUiImageZeroKey);
  });
}

}  // namespace

void CarryOutDrawStep(RunState& s, const DrawStep& step, FrameLaps& laps, std::uint64_t clock) {
  GameSession& session = *s.session;
  switch (step.kind) {
    case DrawStepKind::kMouseCapture:
      s.window->SetMouseCapture(step.flag);
      break;
    case DrawStepKind::kCursorHidden:
      s.window->SetCursorHidden(step.flag);
      break;
    case DrawStepKind::kPresenterAspect:
      s.ui_presenter->SetAspectMode(step.value);
      break;
    case DrawStepKind::kZoomSounds: {
      world::ZoomSoundVolumes volumes{0.1f, 0.25f};
      if (session.world_assets) {
        volumes = {session.world_assets->zoom_ambient_volume, session.world_assets->zoom_gear_volume};
      }
      s.sound->UpdateZoomSounds(s.bindings.ControlValue("zoom_level"), step.flag, volumes);
      break;
    }
    case DrawStepKind::kFrontEndScreen:
      DrawFrontEndScreen(s, laps, step.flag, clock);
      break;
    case DrawStepKind::kVehiclePreview:
      game_view::DrawVehiclePreview(s, step.flag, clock);
      FrameLap(s, laps, "vehicle_preview");
      break;
    case DrawStepKind::kEntryMap:
      game_view::DrawEntryMap(s, step.flag, clock);
      break;
    case DrawStepKind::kUnitsBriefing:
      game_view::DrawUnitsBriefing(s, step.flag, clock);
      break;
    case DrawStepKind::kFrontEndListener:
      s.sound->SetListener({0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {});
      break;
    case DrawStepKind::kWorldViewport:
      s.world_view_height = step.value == 3 ? s.world_height * 3 / 4 : s.world_height;
      s.world_backend->InvalidateState();
      break;
    case DrawStepKind::kClearWorld:
      s.world_ready = false;
      s.world_backend->Clear(0xFF07151Eu, 1.0f, true, true);
      break;
    case DrawStepKind::kWorld:
      DrawWorld(s, clock);
      break;
    case DrawStepKind::kEffects:
      // Drawn with the world, on its camera.
      break;
    case DrawStepKind::kHudSnapshot:
      game_view::PrepareHudSnapshot(s, clock);
      break;
    case DrawStepKind::kCarriedModels:
      game_view::DrawCarriedModels(s, clock);
      break;
    case DrawStepKind::kComposeWorld:
      s.backend->InvalidateState();
      s.backend->Clear(0xFF000000u, 1.0f, true, true);
      s.ui_presenter->DrawWorldView(*s.world_backend, step.flag);
      break;
    case DrawStepKind::kTint:
      if (!s.backend->TintFrame({step.shade, step.shade, step.shade}, {0.0f, 0.0f, 0.0f})) {
        throw std::runtime_error(s.backend->LastError());
      }
      break;
    case DrawStepKind::kMapScreen:
      game_view::DrawMapScreen(s, clock);
      break;
    case DrawStepKind::kWideOverlay:
      game_view::DrawWideOverlay(s, step.flag, step.value != 0, clock);
      break;
    case DrawStepKind::kHud:
      game_view::DrawHud(s, step.flag, step.value != 0, clock);
      break;
    case DrawStepKind::kClearOverlay:
      s.overlay_canvas->Clear(0);
      break;
    case DrawStepKind::kWorldMarkers:
      game_view::DrawWorldMarkers(s, clock);
      break;
    case DrawStepKind::kMapPopup:
      game_view::DrawMapPopup(s, clock);
      break;
    case DrawStepKind::kZoomLabel:
      game_view::DrawZoomLabel(s);
      break;
    case DrawStepKind::kDebugOverlay:
      game_view::DrawDebugOverlay(s, clock);
      break;
    case DrawStepKind::kMapCursor:
      game_view::DrawMapCursor(s);
      break;
    case DrawStepKind::kPresentWideHud:
      game_view::PresentWideHud(s);
      break;
    case DrawStepKind::kPresentOverlay:
      s.ui_presenter->PresentOverlay(*s.overlay_canvas);
      break;
    case DrawStepKind::kPresentWideOverlay:
      game_view::PresentWideOverlay(s);
      break;
    case DrawStepKind::kDockScreen:
      game_view::DrawDockScreen(s);
      break;
    case DrawStepKind::kPlayerList:
      game_view::DrawPlayerList(s);
      break;
    case DrawStepKind::kCarryingList:
      game_view::DrawCarryingList(s);
      break;
    case DrawStepKind::kDiagnosticWidget:
      game_view::DrawDiagnosticWidget(s, step.value);
      break;
    case DrawStepKind::kGamePointer:
      DrawGamePointer(s);
      break;
    case DrawStepKind::kHelp:
      game_view::DrawHelp(s, step.flag, clock);
      break;
    case DrawStepKind::kBackdrop:
      s.ui_presenter->DrawBackdrop(*s.ui_assets, s.aspect_mode != 0, s.preferences->lobby_bezel_brightness);
      break;
    case DrawStepKind::kGameMenu: {
      const ui::GameMenuContext context = RunGameMenuContext(s);
      PresentOverlayWith(
          s, [&](ui::UiCanvas& canvas) { s.game_menu.Draw(canvas, *s.ui_assets, s.menu_settings, context, false); });
      break;
    }
    case DrawStepKind::kMods:
      PresentOverlayWith(s, [&](ui::UiCanvas& canvas) {
        s.mod_host->Internals().OnDraw(canvas, *s.ui_assets, s.router->GameInputFree(), s.target_id, clock);
      });
      break;
    case DrawStepKind::kConsole:
      game_view::DrawConsole(s, clock);
      break;
  }
}

void DrawFrameLayers(RunState& state, FrameLaps& laps, std::uint64_t clock) {
  const std::vector<DrawStep> plan = PlanFrameDrawing(DrawFactsOf(state, clock));
  for (std::size_t i = 0; i < plan.size(); ++i) {
    CarryOutDrawStep(state, plan[i], laps, clock);
    // The front end's lap list keeps its shape with or without a preview.
    const bool preview_next = i + 1 < plan.size() && plan[i + 1].kind == DrawStepKind::kVehiclePreview;
    if (plan[i].kind == DrawStepKind::kFrontEndScreen && !preview_next) FrameLap(state, laps, "vehicle_preview");
  }
  if (state.screen_mode == 0) game_view::ApplyScreenFade(state);
}

}  // namespace quorvel::client
