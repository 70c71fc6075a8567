/*
 * Takes a frame from its window events through input to its drawn layers. RouteWindowEvents zeroes
 * the pointer sums in the route state and sends the events to the router; RunFrameInput then reads
 * those sums and writes the action array, so it has to run second. DrawFrameLayers gathers the
 * facts, has a plan made from them and hands the steps one by one to three handlers. The handlers
 * share the overlay canvas and the world view height in the run state, so the order of the plan's
 * steps matters.
 */
#include "app/frame_stages.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>

#include "app/game_view_steps.h"
#include "app/run_consumers.h"
#include "app/run_game.h"
#include "app/run_input_services.h"
#include "app/run_route_services.h"
#include "maths/vector3.h"
#include "mods/host/mod_host_impl.h"

namespace quorvel::client {

namespace {

// Without the own body in the prediction: behind and above the own entity, else
// the prepared overview (never an earlier frame's view, which `camera` holds).
Camera ViewCamera(const RunState& state, std::uint32_t view_height) {
  if (state.camera_override) return *state.camera_override;
  const GameSession& session = *state.session;
  // Id 0 stands for no own vehicle. An id whose entity can't be found gives null too, and both end
  // at the overview camera.
  const Entity* own = session.own_vehicle_id != 0 ? session.entities.Find(session.own_vehicle_id) : nullptr;
  if (own == nullptr || !session.world_assets) return state.overview_camera;
  const physics::Vector3 at = own->Position().position;
  const float yaw = static_cast<float>(own->angles.z);
  // Steps back 60 units against the heading, with yaw in radians, and up 25. For a vehicle at
  // (100, 200, 10) with yaw 0 the eye is at (40, 200, 35), looking at the vehicle.
  const physics::Vector3 eye{at.x - 60.0f * std::cos(yaw), at.y - 60.0f * std::sin(yaw), at.z + 25.0f};
  try {
    return MakeLookAtCamera(eye, at, 640, view_height);
  } catch (const std::exception&) {
    return state.overview_camera;
  }
}

}  // namespace

using osk::renderer::FrameProfiler;
using osk::renderer::g_frameProfiler;

// Books the running timer before looking for a profiler, so start_ is already 0 if there is none
// and a later Book() adds nothing.
void FrameTimers::Start(std::uint32_t timer) {
  Book();
  FrameProfiler* profiler = g_frameProfiler;
  if (profiler == nullptr) return;
  timer_ = timer;
  start_ = profiler->StartCpuTimer(timer, false);
}

// A start_ of 0 means that no timer runs, which makes a second call in a row harmless. If the
// profiler has gone since Start(), the measured span is dropped.
void FrameTimers::Book() {
  FrameProfiler* profiler = g_frameProfiler;
  if (profiler != nullptr && start_ != 0) profiler->AddCpuTime(timer_, start_);
  start_ = 0;
}

namespace {

// Events of these two kinds leave the front end's snapshot valid, so a run of pointer moves within
// a frame needn't have it rebuilt for every move.
bool OnlyMovesThePointer(const osk::renderer::WindowEvent& e) {
  using osk::renderer::WindowEventKind;
  return e.kind == WindowEventKind::PointerMove || e.kind == WindowEventKind::MouseDelta;
}

}  // namespace

void RouteWindowEvents(RunState& state, const std::vector<osk::renderer::WindowEvent>& events, std::uint64_t clock) {
  state.route.dx = 0.0f;
  state.route.dy = 0.0f;
  state.route.wheel = 0.0f;
  // The bookkeeping before may have changed what the front end shows.
  state.front_end_snapshot_fresh = false;
  // Set only while the loop runs. An exception from Route() is caught inside the loop, so it can't
  // skip the line that clears the flag.
  state.routing_window_events = true;
  for (const osk::renderer::WindowEvent& event : events) {
    // Marked stale before the event is routed, so its handler sees what earlier events changed.
    // With a click followed by two moves, the click clears the flag and the moves leave it as it
    // is.
    if (!OnlyMovesThePointer(event)) state.front_end_snapshot_fresh = false;
    // A route that fails for one event leaves the others their turn.
    try {
      state.router->Route(event, clock);
    } catch (const std::exception& error) {
      consumers::ShowFailure(state, error.what());
    }
  }
  // Script rows and the rest of the frame take their own.
  state.front_end_snapshot_fresh = false;
  state.routing_window_events = false;
}

void RunFrameInput(RunState& state, const osk::renderer::JoystickState& joystick, std::uint64_t clock) {
  FrameInputFrame frame;
  frame.game_input_free = state.router->GameInputFree();
  frame.script_controls_active = state.script_controls_active;
  frame.script_actions = state.script_actions;
  // Without a device the axes and buttons stay at the frame's zero defaults, so a button held when
  // the device vanished reads as let go.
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
  // The held voice key is kept in both the route state and the input state. It is copied in before
  // the step and back after it, also when the step failed, so that the two agree for the next
  // frame's events.
  state.input.voice_key_held = state.route.voice_key_held;
  try {
    state.actions =
        ProcessFrameInput(state.input, frame, InputPreferencesOf(*state.preferences), state.bindings, services, clock);
  } catch (const std::exception& error) {
    // A refused request (a chat line, a targeting word, a drop) is the
    // player's to see; the vehicle keeps only its jet setting this frame.
    consumers::ShowFailure(state, error.what());
    // The exception came before the assignment, so the array still holds the previous frame's
    // values. The jet setting kept here is therefore that frame's, and it must be saved before
    // fill() wipes it.
    const float jet = state.actions[5];
    state.actions.fill(0.0f);
    state.actions[5] = jet;
  }
  state.route.voice_key_held = state.input.voice_key_held;
}

// Reads everything in one go before the first step is drawn, so nothing a step changes can alter
// the plan of the same frame. The session, router, front end, preferences and mod host must exist;
// the session's world assets and catalog may be null.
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
  // Only the entry page gets a map image; the other pages draw from the snapshot without one.
  if (s.front_end->Page() == frontend::kPageEntry) snapshot.map_image = game_view::MapImage(s, 0);
  FrameLap(s, laps, "lobby_view");
  s.front_end->Draw(*s.ui_canvas, snapshot, clock, draw_pointer, s.session.get(), false);
  FrameLap(s, laps, "lobby_draw");
  s.ui_presenter->PresentScreen(*s.ui_canvas);
  FrameLap(s, laps, "lobby_upload");
}

// The world (or its clear colour without one) and the effects, each under its
// timer and GPU marker; the interface's composition begins after them.
void DrawWorld(RunState& s, FrameTimers& timers, std::uint64_t clock) {
  GameSession& session = *s.session;
  GameView& view = *s.game_view;
  // The kWorldViewport step must have run before, as it sets the height compared here. A reduced
  // height means the cockpit layout, whose view is 360 logical lines high instead of 480.
  const bool cockpit = s.world_view_height != s.world_height;
  Camera camera = ViewCamera(s, cockpit ? 360u : 480u);
  // Losing the assets withdraws the ready mark, which also guards the dereference of world_assets
  // below. The mark is not set again here.
  if (!session.world_assets) s.world_ready = false;
  const bool world = s.world_ready;
  if (world) {
    timers.Start(osk::renderer::kTimerModels);
    GameViewControls controls;
    controls.clock = clock;
    controls.previous_frame_ms = s.previous_frame_ms;
    controls.zoom_level = s.bindings.ControlValue("zoom_level");
    controls.camera_distance = s.bindings.ControlValue("camera_distance");
    controls.camera_cycles = s.bindings.TakeCameraCycles();
    controls.view_height = cockpit ? 360u : 480u;
    controls.visibility = s.preferences->visibility;
    camera = view.PlaceModels(session, *s.world_mesh, controls, camera, s.camera_override);
    // The view drawn is the run's camera: targeting takes its field of view.
    s.camera = camera;
    // Graphics edits in the open menu show at once.
    ApplyFrameGraphics(s);
  }
  // Has to follow PlaceModels, which may replace the camera; the world and the effects then share
  // this one scaled view.
  const Camera scaled = ScaleCameraToViewport(camera, static_cast<std::uint32_t>(s.world_width),
                                              static_cast<std::uint32_t>(s.world_height));
  if (world) {
    timers.Start(osk::renderer::kTimerTextureScan);
    s.world_scene->PrepareWorld(*session.world_assets, *s.world_mesh, false, false);
    timers.Start(osk::renderer::kTimerWorld);
    // Dynamic lights need terrain shading as well; either preference alone leaves them off.
    const bool lights = s.preferences->dynamic_lighting && s.preferences->terrain_shading;
    s.scene_stats = view.DrawWorld(session, *s.world_scene, *s.world_mesh, scaled, clock, lights,
                                   GameViewDrawOptions(static_cast<bool>(s.options.frame_hook)));
  } else {
    // The clear is booked under the world timer, so "world" is still timed in a frame without a
    // world.
    timers.Start(osk::renderer::kTimerWorld);
    s.world_backend->Clear(0xFF07151Eu, 1.0f, true, true);
  }
  timers.Start(osk::renderer::kTimerEffects);
  game_view::DrawEffects(s, scaled, clock);
  timers.Start(osk::renderer::kTimerOverlays);
  if (FrameProfiler* profiler = g_frameProfiler) profiler->BeginGpuMarker(osk::renderer::kMarkerComposition);
}

// Clears the shared overlay canvas first, so anything drawn on it by earlier steps must have been
// presented by then or it is lost. The callback runs before this returns, which lets callers
// capture locals by reference.
void PresentOverlayWith(RunState& s, const std::function<void(ui::UiCanvas&)>& draw) {
  s.overlay_canvas->Clear(0);
  draw(*s.overlay_canvas);
  s.ui_presenter->PresentOverlay(*s.overlay_canvas);
}

void DrawGamePointer(RunState& s) {
  const data::Bitmap& pointer = s.ui_assets->ImageOrEmpty("mousepointer");
  // Window coordinates become logical interface ones, and the image is shifted by its anchor so
  // that its hot spot lies on the pointer. At logical (320, 240) with an anchor of (4, 2) it is
  // drawn from (316, 238).
  const ui::UiPoint at = ui::ToLogical(s.ui_presenter->InterfaceViewport(), s.route.pointer_x, s.route.pointer_y);
  PresentOverlayWith(s, [&](ui::UiCanvas& canvas) {
    canvas.DrawImage(pointer, at.x - static_cast<std::int32_t>(pointer.anchor_x),
                     at.y - static_cast<std::int32_t>(pointer.anchor_y), 0, 1.0f, ui::kUiImageZeroKey);
  });
}

}  // namespace

namespace {

// The front end's steps and those of the window and sound; false for any other step.
bool CarryOutFrontEndStep(RunState& s, const DrawStep& step, FrameLaps& laps, std::uint64_t clock) {
  GameSession& session = *s.session;
  switch (step.kind) {
    case DrawStepKind::kMouseCapture:
      s.window->SetMouseCapture(step.flag);
      return true;
    case DrawStepKind::kCursorHidden:
      s.window->SetCursorHidden(step.flag);
      return true;
    case DrawStepKind::kPresenterAspect:
      s.ui_presenter->SetAspectMode(step.value);
      return true;
    case DrawStepKind::kZoomSounds: {
      // These volumes serve until the world assets are there to supply their own.
      world::ZoomSoundVolumes volumes{0.1f, 0.25f};
      if (session.world_assets) {
        volumes = {session.world_assets->zoom_ambient_volume, session.world_assets->zoom_gear_volume};
      }
      s.sound->UpdateZoomSounds(s.bindings.ControlValue("zoom_level"), step.flag, volumes);
      return true;
    }
    case DrawStepKind::kFrontEndScreen:
      DrawFrontEndScreen(s, laps, step.flag, clock);
      return true;
    case DrawStepKind::kVehiclePreview:
      game_view::DrawVehiclePreview(s, step.flag, clock);
      FrameLap(s, laps, "vehicle_preview");
      return true;
    case DrawStepKind::kEntryMap:
      game_view::DrawEntryMap(s, step.flag, clock);
      return true;
    case DrawStepKind::kUnitsBriefing:
      game_view::DrawUnitsBriefing(s, step.flag, clock);
      return true;
    case DrawStepKind::kFrontEndListener:
      s.sound->SetListener({0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {});
      return true;
    default:
      return false;
  }
}

// The game view's steps; false for any other step.
bool CarryOutGameViewStep(RunState& s, const DrawStep& step, FrameTimers& timers, std::uint64_t clock) {
  switch (step.kind) {
    case DrawStepKind::kWorldViewport:
      // Value 3 gives the world the upper three quarters of its height: 480 becomes 360.
      // Multiplying before dividing keeps the integer result close, so 1082 gives 811. DrawWorld
      // tells the cockpit layout by this difference.
      s.world_view_height = step.value == 3 ? s.world_height * 3 / 4 : s.world_height;
      s.world_backend->InvalidateState();
      return true;
    case DrawStepKind::kClearWorld:
    // Both kinds take the same path: DrawWorld chooses between drawing and clearing by the run's
    // world_ready, not by the kind of step.
    case DrawStepKind::kWorld:
      DrawWorld(s, timers, clock);
      return true;
    case DrawStepKind::kEffects:
      // Drawn with the world, on its camera.
      return true;
    case DrawStepKind::kHudSnapshot:
      game_view::PrepareHudSnapshot(s, clock);
      return true;
    case DrawStepKind::kCarriedModels:
      game_view::DrawCarriedModels(s, clock);
      return true;
    case DrawStepKind::kComposeWorld:
      s.backend->InvalidateState();
      // The main target is cleared before the world view goes onto it; the other way round, the
      // clear would wipe the world.
      s.backend->Clear(0xFF000000u, 1.0f, true, true);
      s.ui_presenter->DrawWorldView(*s.world_backend, step.flag);
      return true;
    case DrawStepKind::kMapScreen:
      game_view::DrawMapScreen(s, clock);
      return true;
    case DrawStepKind::kWideOverlay:
      game_view::DrawWideOverlay(s, step.flag, step.value != 0, clock);
      return true;
    case DrawStepKind::kHud:
      game_view::DrawHud(s, step.flag, step.value != 0, clock);
      return true;
    case DrawStepKind::kClearOverlay:
      // Starts an empty canvas for a later kPresentOverlay. A step that goes through
      // PresentOverlayWith in between would clear what had been gathered on it.
      s.overlay_canvas->Clear(0);
      return true;
    case DrawStepKind::kWorldMarkers:
      game_view::DrawWorldMarkers(s, clock);
      return true;
    case DrawStepKind::kMapPopup:
      game_view::DrawMapPopup(s, clock);
      return true;
    case DrawStepKind::kZoomLabel:
      game_view::DrawZoomLabel(s);
      return true;
    case DrawStepKind::kDebugOverlay:
      game_view::DrawDebugOverlay(s, clock);
      return true;
    case DrawStepKind::kMapCursor:
      game_view::DrawMapCursor(s);
      return true;
    case DrawStepKind::kPresentWideHud:
      game_view::PresentWideHud(s);
      return true;
    case DrawStepKind::kPresentOverlay:
      s.ui_presenter->PresentOverlay(*s.overlay_canvas);
      return true;
    case DrawStepKind::kPresentWideOverlay:
      game_view::PresentWideOverlay(s);
      return true;
    case DrawStepKind::kDockScreen:
      game_view::DrawDockScreen(s);
      return true;
    default:
      return false;
  }
}

// The overlays common to both views (and the tints between them).
void CarryOutCommonStep(RunState& s, const DrawStep& step, std::uint64_t clock) {
  switch (step.kind) {
    case DrawStepKind::kTint:
      // A failed tint throws with the backend's own text. Nothing here catches it, so the frame's
      // remaining steps are not carried out.
      if (!s.backend->TintFrame({step.shade, step.shade, step.shade}, {0.0f, 0.0f, 0.0f})) {
        throw std::runtime_error(s.backend->LastError());
      }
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
      // Built before the canvas is cleared and handed to the drawing callback by reference.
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
    // The last handler ignores a kind it doesn't know, so a new kind of step without a case in one
    // of the three handlers draws nothing and reports nothing.
    default:
      break;
  }
}

}  // namespace

// Tries the handlers in turn until one takes the step. The last has no result, so a kind handled
// by the first two must not rely on a case there.
void CarryOutDrawStep(RunState& s, const DrawStep& step, FrameLaps& laps, FrameTimers& timers, std::uint64_t clock) {
  if (CarryOutFrontEndStep(s, step, laps, clock)) return;
  if (CarryOutGameViewStep(s, step, timers, clock)) return;
  CarryOutCommonStep(s, step, clock);
}

void DrawFrameLayers(RunState& state, FrameLaps& laps, FrameTimers& timers, std::uint64_t clock) {
  // The plan is fixed here for the whole frame; a state change made by a step shows in the plan of
  // the next one.
  const std::vector<DrawStep> plan = PlanFrameDrawing(DrawFactsOf(state, clock));
  for (std::size_t i = 0; i < plan.size(); ++i) {
    CarryOutDrawStep(state, plan[i], laps, timers, clock);
    // The front end's lap list keeps its shape with or without a preview.
    const bool preview_next = i + 1 < plan.size() && plan[i + 1].kind == DrawStepKind::kVehiclePreview;
    // A preview step records this lap itself, so it is added here only when no preview comes
    // directly after the screen. Screen then entry map gets the lap here; screen then preview gets
    // it from the preview step, so it appears once either way.
    if (plan[i].kind == DrawStepKind::kFrontEndScreen && !preview_next) FrameLap(state, laps, "vehicle_preview");
  }
  // Comes after the last planned layer, and only in the game view, which is screen mode 0.
  if (state.screen_mode == 0) game_view::ApplyScreenFade(state);
}

}  // namespace quorvel::client
