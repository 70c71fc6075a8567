/*
 * Ties the session script, the packet observer, the trace and the report to one RunState. Script
 * commands and observed packets enter through two thin route objects that hold only a reference to
 * that state, so they act on the same members and consumers the frame uses. SetUpUnattendedRun has
 * to run before RunSessionScript, which uses the executor built there, and the trace stream is
 * picked up at that moment. The trace lines are paced by times and last-written values kept in the
 * state, so the writers themselves hold nothing between frames.
 */
#include "app/run_unattended.h"

#include <array>

#include "app/frame_draw_plan.h"
#include "app/game_view_steps.h"
#include "app/run_consumers.h"
#include "app/run_game.h"
#include "app/run_route_services.h"
#include "net/connection_state.h"
#include "net/session/network_world.h"
#include "ui/dock_snapshot.h"

namespace quorvel::client {

namespace {

// "slow_frame": more than this many ms of session clock since the last frame.
constexpr std::uint64_t kSlowFrameTraceMs = 50;
// Lower bound between two owner lines: after one at 1000, a frame at 1099 writes none and a frame
// at 1100 does.
constexpr std::uint64_t kOwnerTraceMs = 100;
// Checked once a frame, so the real spacing is a whole number of frames: with frames 7 ms apart,
// every third one (21 ms) writes.
constexpr std::uint64_t kProjectileTraceMs = 16;

// A borrowed pointer, null for a run without a trace; s.trace stays the owner.
std::ostream* TraceStream(RunState& s) { return s.trace ? s.trace.get() : nullptr; }

// The values are matched by position, so their order must follow ScriptRunState's. requested_team
// and keymap_vehicle, for instance, are both int, and swapping them would raise no type error. The
// session and the preferences are dereferenced here and must already exist.
ScriptRunState ScriptState(RunState& s) {
  return ScriptRunState{s.requested_team,   s.team_requested,  s.keymap_vehicle,
                        s.auto_spawn,       *s.session,        s.script_controls_active,
                        s.script_actions,   s.target_id,       s.target_selector,
                        s.world_ready,      s.screen_mode,     s.map_open,
                        s.pointer_x,        s.pointer_y,       s.bindings,
                        s.pending_snapshot, s.camera_override, *s.preferences,
                        s.quit_requested,   TraceStream(s)};
}

// Dereferences s.trace without a check; WriteFrameTraceLines tests the stream before it calls
// this.
void WriteOwnerLine(RunState& s, std::uint64_t clock, float requested_jet) {
  GameSession& session = *s.session;
  if (!session.network_world) return;
  const physics::PhysicsBody* body = session.network_world->LocalVehicle();
  // Without a local vehicle nothing is written and last_owner_trace stays as it was, so after a
  // long gap the first frame with a vehicle writes at once.
  if (body == nullptr || clock - s.last_owner_trace < kOwnerTraceMs) return;
  const PredictionCounters& counters = session.network_world->Counters();
  OwnerTraceValues v;
  v.time = clock;
  v.owner = session.own_vehicle_id;
  v.position = body->state.position;
  v.health = session.statistics.health;
  v.correction = counters.last_position_error;
  v.entities = session.entities.Entities().size();
  v.ui_state = RunUiStateName(s);
  v.actions = s.actions;
  v.requested_jet = requested_jet;
  v.velocity = body->state.velocity;
  v.sleeping = body->state.sleeping;
  v.docked = session.docking.docked;
  v.support = session.docking.pad;
  v.tick = session.network_world->Tick();
  v.mutation_forced_pose = counters.mutation_forced_pose;
  WriteTraceLine(*s.trace, OwnerTraceLine(v));
  s.last_owner_trace = clock;
}

// A line whenever the pad (while its loadout is on screen), the selection or the owner changes.
void WriteRefuelRowsLine(RunState& s, std::uint64_t clock) {
  // Only the dock facts are filled in, the rest keep their defaults; they serve DockComplete's
  // decision on whether the pad counts as shown.
  FrameDrawFacts facts;
  facts.dock_open = consumers::DockOpen(s);
  facts.dock_rows = game_view::DockRows(s);
  facts.dock_total = game_view::DockTotal(s);
  // -1 stands for no pad on show, also while docked with the loadout not yet complete. Docking at
  // pad 7 therefore gives a line with 7 once the loadout is complete, and leaving gives another
  // with -1.
  const std::int32_t pad = DockComplete(facts) ? s.session->docking.pad : -1;
  const std::int32_t selection = s.dock_screen.Selection();
  const std::int32_t owner = s.session->own_vehicle_id;
  // All three must match the last line to stay silent, so a new vehicle at the same pad and
  // selection still gets its line.
  if (pad == s.traced_refuel_pad && selection == s.traced_refuel_selection && owner == s.traced_refuel_owner) return;
  s.traced_refuel_pad = pad;
  s.traced_refuel_selection = selection;
  s.traced_refuel_owner = owner;
  WriteTraceLine(*s.trace, RefuelRowsTraceLine(clock, pad, selection, s.dock_screen.VisibleRows()));
}

// Most values are copied from the effect counters, but warp_clouds is the size of the current
// cloud list, so it can fall again between two reports.
EffectsReportCounters EffectsCounters(const Effects& effects) {
  const EffectCounters& c = effects.Counters();
  EffectsReportCounters out;
  out.effect_events = c.effect_events;
  out.explosions = c.explosions;
  out.weapon_fires = c.weapon_fires;
  out.effect_quads = c.effect_quads;
  out.warp_clouds = static_cast<std::uint32_t>(effects.WarpClouds().size());
  out.warp_pushes = c.warp_pushes;
  out.skipped_tints = c.skipped_tints;
  out.skipped_trails = c.skipped_trails;
  out.skipped_explosions = c.skipped_explosions;
  out.skipped_sounds = c.skipped_sounds;
  out.skipped_warp_pushes = c.skipped_warp_pushes;
  return out;
}

}  // namespace

// The client:: prefix is needed here and in ConnectToServer: inside the member, the bare name
// would find the member itself and hide the free function.
void RunScriptRoutes::SyncPresenterAspect() { client::SyncPresenterAspect(state_); }

void RunScriptRoutes::ConnectToServer(bool interactive) { client::ConnectToServer(state_, interactive); }

void RunScriptRoutes::ResetInputState(std::uint64_t now) { ResetRunInput(state_, now); }

void RunScriptRoutes::Disconnect() { DisconnectFromServer(state_); }

// The presenter's viewport, as the window's pointer events use it.
ui::UiViewport RunScriptRoutes::InterfaceViewport() const { return state_.ui_presenter->InterfaceViewport(); }

void RunScriptRoutes::PreloadSamples() { state_.sound->PreloadSamples(); }

void RunScriptRoutes::WriteReport(const std::filesystem::path& path) { WriteRunReport(state_, path); }

bool RunScriptRoutes::CommandEntryOpen() const { return consumers::ConsoleOpen(state_); }

bool RunScriptRoutes::MenuOrHelpOpen() const { return state_.game_menu.IsOpen() || consumers::HelpVisible(state_); }

bool RunScriptRoutes::MapTextEntryActive() const { return consumers::MarkerDialogOpen(state_); }

bool RunScriptRoutes::ChatEntryActive() const { return consumers::ChatEntryOpen(state_); }

// The page alone does not decide it, because it is read in the game view too; the front end must
// be on screen and its dialog active.
bool RunScriptRoutes::PasswordEntryActive() const {
  const std::int32_t page = state_.front_end->Page();
  return state_.screen_mode == 1 && (page == frontend::kPagePassword || page == frontend::kPageNewPassword) &&
         state_.front_end->Dialog().IsActive();
}

// Script rows run in the frame's script step, at the frame's clock.
bool RunScriptRoutes::HandleUiInput(const ui::UiEvent& event) {
  return state_.router->HandleUiInput(event, state_.frame_clock_ms);
}

// Reports the event as taken whatever the front end made of it, whereas the chat and command
// routes hand back the router's own answer.
bool RunScriptRoutes::RouteToFrontEnd(const ui::UiEvent& event) {
  state_.router->RouteEventToFrontEnd(event, state_.frame_clock_ms);
  return true;
}

// Goes straight to the map screen's consumer without the router, and likewise counts the event as
// taken.
bool RunScriptRoutes::RouteToMapScreen(const ui::UiEvent& event) {
  consumers::MapScreenInput(state_, event, state_.frame_clock_ms);
  return true;
}

bool RunScriptRoutes::RouteToChatEntry(const ui::UiEvent& event) {
  return state_.router->RouteEventToChatEntry(event, state_.frame_clock_ms);
}

bool RunScriptRoutes::RouteToCommandDialogue(const osk::renderer::WindowEvent& event) {
  return state_.router->RouteEventToCommandDialogue(event, state_.frame_clock_ms);
}

void RunScriptRoutes::RouteToControls(const osk::renderer::WindowEvent& event) {
  state_.router->RouteEventToControls(event, state_.frame_clock_ms);
}

void RunScriptRoutes::RouteKeyEvent(const osk::renderer::WindowEvent& event) {
  state_.router->RouteKeyEvent(event, state_.frame_clock_ms);
}

bool RunScriptRoutes::TrackShiftKey(const osk::renderer::WindowEvent& event) {
  return state_.router->TrackShiftKey(event, state_.frame_clock_ms);
}

void RunPacketRoutes::OnStatsReply(const net::Packet& packet, std::uint64_t now) {
  state_.front_end->Info().OnStatsReply(packet, now);
}

void RunPacketRoutes::OnTeamChosen(std::int32_t team, std::uint64_t now) { state_.front_end->OnTeamChosen(team, now); }

void RunPacketRoutes::ShowTeamSwitchResult(std::uint32_t code) {
  state_.front_end->ShowTeamSwitchResult(static_cast<std::int32_t>(code));
}

void RunPacketRoutes::ResetInterfaceForNewWorld(std::uint64_t now) {
  // The map image stays: it belongs to the loaded assets, which the world
  // change may keep; preparing other assets makes it again.
  ResetRunInput(state_, now);
  consumers::CloseConsoleDialog(state_);
  state_.game_view->ResetHud();
  consumers::ResetMapScreen(state_);
}

// The front end turns to its loading page now; the frame presents it.
void RunPacketRoutes::RequestLoadingScreen(std::uint64_t /*now*/) {
  // Nothing is drawn while the packet is being observed. The flag leaves that to
  // DrawLoadingScreen, so several announcements before it runs still give a single page.
  state_.front_end->OnConnectionPhase(net::kStateLoadingWorld, {}, 0);
  state_.loading_screen_due = true;
}

bool DrawLoadingScreen(RunState& s, std::uint64_t clock) {
  if (!s.loading_screen_due) return false;
  // Cleared before drawing, so one request gives one attempt even if drawing throws.
  s.loading_screen_due = false;
  const frontend::FrontEndSnapshot loading;
  s.front_end->Draw(*s.ui_canvas, loading, clock, false, s.session.get());
  s.ui_presenter->PresentScreen(*s.ui_canvas);
  return true;
}

void RunPacketRoutes::SetEffectsActive(bool active) { state_.game_view->SetEffectsActive(active); }

void RunPacketRoutes::EffectsOnPacket(const net::Packet& packet, std::uint64_t now) {
  state_.game_view->OnPacket(packet, *state_.session, now);
}

void RunPacketRoutes::CountPacket(const net::Packet& packet, std::int32_t own_entity, std::uint64_t now) {
  // The cast keeps the bits: an id of -1 arrives as 4294967295.
  state_.diagnostics->CountPacket(packet, static_cast<std::uint32_t>(own_entity), now);
}

// Members are initialised in their declared order, so execute must stay declared after
// script_routes, which it is built from.
UnattendedRun::UnattendedRun(RunState& state)
    : script_routes(state), packet_routes(state), execute{ScriptState(state), script_routes} {}

void SetUpUnattendedRun(RunState& s) {
  // Must come before the observer, which is given packet_routes from this object.
  s.unattended = std::make_unique<UnattendedRun>(s);
  // The lambda reads the clock anew at each call, start_time included, so the observer can get a
  // time later than frame_clock_ms within the same frame.
  s.session->packet_observer = ObservePacket{*s.session,
                                             s.frame_clock_ms,
                                             s.team_switch_pending,
                                             s.target_selector,
                                             s.target_id,
                                             s.map_open,
                                             s.world_ready,
                                             s.screen_mode,
                                             s.packet_counts,
                                             TraceStream(s),
                                             [&s] { return s.SessionClock(); },
                                             s.unattended->packet_routes};
}

void RunSessionScript(RunState& s, std::uint64_t clock) {
  // script_next_row keeps the place in the script from one frame to the next.
  RunDueScriptRows(s.session_script, s.script_next_row, clock, s.unattended->execute);
}

void WriteFrameTraceLines(RunState& s, std::uint64_t clock, float requested_jet) {
  // A stream that has failed ends the trace lines, but the run goes on.
  if (s.trace && s.trace->good()) {
    // The gap must exceed the limit: from 1000, a frame at 1050 is not slow, one at 1051 is logged
    // with 51.
    if (clock - s.previous_frame_ms > kSlowFrameTraceMs) {
      WriteTraceLine(*s.trace, SlowFrameTraceLine(clock, clock - s.previous_frame_ms, RunUiStateName(s)));
    }
    WriteOwnerLine(s, clock, requested_jet);
    WriteRefuelRowsLine(s, clock);
    if (clock - s.last_projectile_trace >= kProjectileTraceMs) {
      s.last_projectile_trace = clock;
      WriteTraceLine(*s.trace, ProjectileSamplesTraceLine(clock, s.session->ServerTime(), s.session->entities));
      // Flushing here also pushes out the lines written before it, so an abrupt end loses little,
      // without a flush on every frame.
      s.trace->flush();
    }
  }
  // Outside the trace check, so the gap is measured from the previous call even when that one
  // wrote nothing.
  s.previous_frame_ms = clock;
}

// Needs the session, backend, sound, game view, window and preferences to exist. Only the world
// scene may be absent, and its unusable cameras then count as 0.
void WriteRunReport(RunState& s, const std::filesystem::path& path) {
  const world::SoundSystem& sound = *s.sound;
  // Designated initialisers must keep the order in which SessionReportInput declares its fields,
  // or the code does not compile. The weapon load comes from a dock snapshot built on the spot, so
  // it reflects the session at this call and not the last drawn frame.
  const SessionReportInput input{
      .options = s.options,
      .session = *s.session,
      .frames = s.frames,
      .now = s.SessionClock(),
      .scene_stats = s.scene_stats,
      .packet_counts = s.packet_counts,
      .texture_count = s.backend->TextureCount(),
      .audio = sound.Stats(),
      .audio_status = sound.StatusText(),
      .effects = EffectsCounters(s.game_view->GetEffects()),
      .ui_state = RunUiStateName(s),
      .target_selector = s.target_selector,
      .dock_selection = s.dock_screen.Selection(),
      .weapon_load = ui::BuildDockSnapshot(*s.session).total_mass,
      .camera_mode = static_cast<std::uint32_t>(s.game_view->CameraMode()),
      .bindings = s.bindings,
      .preferences = *s.preferences,
      .world_width = static_cast<std::uint32_t>(s.world_width),
      .world_height = static_cast<std::uint32_t>(s.world_height),
      .presentation_name = s.window->PresentationName(),
      .failed_requests = s.failed_requests,
      .unusable_rig_cameras = s.game_view->UnusableRigCameras(),
      .unusable_model_cameras = s.world_scene ? s.world_scene->unusable_model_cameras : 0,
  };
  WriteSessionReport(input, path);
}

}  // namespace quorvel::client
