/*
 * Runs one pass of the client's main loop as a fixed chain of phases, from the window through
 * network, input, simulation and drawing to the present and the pacing wait. RunFrame hands each
 * phase the long-lived RunState and a FrameValues that lives for this pass, so what one phase
 * measures for a later one travels in FrameValues. The order is binding: WindowPhase sets the
 * clock the later phases use, NetworkPhase ticks the session before SessionBookkeeping reads the
 * connection, and InputPhase prepares the actions that SimulationPhase processes. The loop ends
 * when RunFrame returns false.
 */
#include <algorithm>
#include <chrono>
#include <exception>
#include <string>
#include <utility>

#include "app/frame_routines.h"
#include "app/frame_stages.h"
#include "app/lobby_snapshot.h"
#include "app/run_consumers.h"
#include "app/run_game.h"
#include "app/run_input_services.h"
#include "app/run_route_services.h"
#include "app/run_unattended.h"
#include "mods/host/mod_host_impl.h"
#include "net/connection_state.h"
#include "net/session/network_world.h"
#include "renderer/profile_platform.h"

namespace quorvel::client {

namespace {

using osk::renderer::FrameProfiler;
using osk::renderer::g_frameProfiler;

// One request of the frame: its failure (a refused argument, a send that
// could not be queued) goes to the message log and the frame goes on; the
// connection reports its own failures through its state.
template <typename Request>
void Guarded(RunState& s, Request&& request) {
  // Only exceptions derived from std::exception stop here; others leave the frame. A throw skips
  // the rest of its own request, which is why independent steps are wrapped one by one.
  try {
    request();
  } catch (const std::exception& error) {
    consumers::ShowFailure(s, error.what());
  }
}

// The front end follows the connection's state and this frame's session.
void FollowConnection(RunState& s, std::uint64_t clock) {
  // The state is handed over first, so that UpdateFrontEnd already works with this frame's phase,
  // failure text and login status.
  const net::ServerConnection& connection = s.session->Connection();
  s.front_end->OnConnectionPhase(connection.State(), connection.FailureText(), connection.LoginStatus());
  UpdateFrontEnd(s, clock);
}

// Moves the run between driving and the front end when the session's own vehicle id differs from
// the last one handled. A nonzero id loads that vehicle's controls and sets screen_mode 0, also on
// a direct change from, say, 12 to 15; zero sets it to 1. Both ways end by storing the id in
// last_own_entity, without which SessionBookkeeping would call this again every frame.
void OnOwnVehicleChange(RunState& s, std::int32_t own, int frame_state, std::uint64_t clock) {
  GameSession& session = *s.session;
  ResetRunInput(s, clock);
  if (own != 0) {
    // The id can be set while the table has no such entity; keymap_vehicle then stays as it was
    // and the loads below use it.
    const Entity* entity = session.entities.Find(own);
    // The vehicle's own kind; one not yet defined keeps the last.
    if (entity != nullptr && entity->unit >= 0) s.keymap_vehicle = entity->unit;
    // A vehicle without its key map keeps the last one; the player is told.
    Guarded(s, [&] { s.bindings.LoadKeymaps(s.keymap_folder, s.keymap_vehicle); });
    // Wrapped separately, so that a failed key map load above does not keep the list bindings from
    // loading.
    Guarded(s, [&] { ListBindingsLoader{s.list_bindings, s.keymap_folder}(s.keymap_vehicle); });
    consumers::ReleaseConsoleInput(s, clock);
    consumers::LoadConsoleKeyBindings(s, s.keymap_vehicle);
    s.screen_mode = 0;
  } else {
    s.screen_mode = 1;
    s.script_controls_active = false;
    s.script_actions.fill(0.0f);
    // While screen_mode was 0 the front end was not following the connection, so it is brought up
    // to date here before a page is chosen.
    FollowConnection(s, clock);
    // Read after FollowConnection, whereas frame_state dates from earlier in the frame. Losing the
    // vehicle when neither test holds, as when both readings say failed, leaves the front end on
    // its page.
    const int state = session.Connection().State();
    if (frame_state == net::kStateReady || state == net::kStateLoadingWorld) s.front_end->EnterTeamPages(true);
  }
  s.bindings.SetControl("zoom_level", 0.0f);
  s.bindings.ApplyAbsoluteBindings();
  // camera_distance is read after the new key maps are loaded and the absolute bindings applied,
  // so the view starts from the new vehicle's control value.
  s.game_view->OnOwnVehicleChange(session, s.options.camera_mode, s.bindings.ControlValue("camera_distance"), clock);
  s.last_own_entity = own;
  // target_id is a copy of the selector's target and has to be cleared with it; InputPhase passes
  // the copy to the mods later in this frame.
  s.target_selector.SetTarget(session, 0);
  s.target_id = 0;
  s.map_open = false;
}

// Asks for a spawn on the local team's first pad once the connection is ready, no vehicle is
// owned, assigned or pending, and the session reports the very team that was requested. Team 0
// counts as no team.
void MaybeAutoSpawn(RunState& s, int frame_state, std::uint64_t clock) {
  GameSession& session = *s.session;
  if (frame_state != net::kStateReady || !s.auto_spawn || session.vehicle_assigned || session.spawn_pending ||
      session.own_vehicle_id != 0) {
    return;
  }
  const int team = session.LocalTeam();
  if (team == 0 || team != s.requested_team) return;
  // Leaves at least 750 ms between requests: after one at 10000, a frame at 10749 returns and one
  // at 10750 may ask again. A stored 0 means no request yet, so the first does not wait.
  if (s.last_spawn_request != 0 && clock - s.last_spawn_request < 750) return;
  const std::vector<std::int32_t> pads = LocalTeamSpawnPads(session);
  if (pads.empty()) return;
  // Stored before the send, so that a request that throws also waits out the interval instead of
  // showing its message every frame.
  s.last_spawn_request = clock;
  Guarded(s, [&] { session.RequestSpawn(pads.front(), s.keymap_vehicle); });
}

// One frame's own values.
struct FrameValues {
  explicit FrameValues(SteadyClock::time_point start) : frame_start(start), laps(start) {}
  SteadyClock::time_point frame_start;
  // Taken after the message pump, as the base of the frame clock and the pacing wait; frame_start
  // is earlier and serves to measure the frame's length.
  SteadyClock::time_point pacing_start{};
  std::uint64_t clock = 0;
  // The interface state when the frame began; the slow-frame line gives it together with the state
  // at the end, which shows a change of screen.
  const char* state_before = nullptr;
  FrameLaps laps;
  FrameTimers timers;
  int frame_state = 0;          // the connection's state, read once after the tick
  float requested_jet = 0.0f;   // the action array's jet and forward movement
  float requested_move = 0.0f;  // before the session processed it
};

// Pumps the window and follows its resizes and display changes; false once it closed.
bool WindowPhase(RunState& s, FrameValues& f) {
  // Pumping messages can resize the target, so its size is taken before and compared after.
  const std::uint32_t target_width = s.backend->TargetWidth();
  const std::uint32_t target_height = s.backend->TargetHeight();
  if (!s.window->PumpMessages()) {
    // The phases that would otherwise book the running timer are not reached once the window has
    // closed.
    f.timers.Book();
    return false;
  }
  if (s.backend->TargetWidth() != target_width || s.backend->TargetHeight() != target_height) RefreshViewport(s);
  if (!(s.window->CurrentDisplaySelection() == s.applied_display)) {
    // applied_display is updated so that one change is handled once. The menu's copy follows too,
    // or the next ApplyPreferences would carry the old selection back to the window.
    s.applied_display = s.window->CurrentDisplaySelection();
    s.menu_settings.display = s.applied_display;
    s.preferences->ChangeDisplay(s.applied_display);
    try {
      // A failed save is shown and not repeated for this change, since applied_display already
      // matches; the new selection stays in force in memory.
      s.preferences->Save();
    } catch (const std::exception& error) {
      consumers::ShowFailure(s, error.what());
    }
  }
  consumers::ShowDisplayNotice(s);
  f.pacing_start = s.platform.Now();
  f.clock = SessionClockMs(s.start_time, f.pacing_start);
  s.frame_clock_ms = f.clock;
  FrameLap(s, f.laps, "window_input");
  return true;
}

// Ticks the session, shows the loading page when one is due and prepares the world. The timer is
// switched at each step so that the time lands under the right heading, and it is left on input
// for the two phases that follow.
void NetworkPhase(RunState& s, FrameValues& f) {
  f.timers.Start(osk::renderer::kTimerNetwork);
  GameSession& session = *s.session;
  session.Tick(f.clock);
  FrameLap(s, f.laps, "network");
  if (DrawLoadingScreen(s, f.clock)) {
    // Its present is booked as the frame's own is, in the profile and in the
    // slow-frame line, not as network or preparing work.
    FrameLap(s, f.laps, "loading_page");
    f.timers.Start(osk::renderer::kTimerPresent);
    // Without vsync whatever the preference says: the frame's own present still follows, and
    // waiting for the display here as well would lengthen the frame.
    s.window->Present(false, s.preferences->brightness);
    FrameLap(s, f.laps, "loading_present");
    f.timers.Start(osk::renderer::kTimerNetwork);
  }
  if (session.world_assets) {
    f.timers.Start(osk::renderer::kTimerOverlays);
    try {
      // Called in every frame that has assets; it builds only once per world generation.
      PrepareNewWorld(s, *session.world_assets);
    } catch (const std::exception& error) {
      // A world that cannot be prepared ends its session, as a map that cannot be loaded does.
      s.world_ready = false;
      session.Fail(error.what());
    }
  } else {
    s.world_ready = false;
  }
  FrameLap(s, f.laps, "world_prepare");
  f.timers.Start(osk::renderer::kTimerInput);
}

// The interface follows the connection; team, bandwidth, update notices, the
// own vehicle's coming and going and the automatic spawn.
void SessionBookkeeping(RunState& s, FrameValues& f) {
  GameSession& session = *s.session;
  net::ServerConnection& connection = session.Connection();
  const std::uint64_t clock = f.clock;
  s.game_view->SetEffectsActive(session.own_vehicle_id != 0);
  s.front_end->AdvanceSpinner(clock);
  if (s.screen_mode == 1) FollowConnection(s, clock);
  f.frame_state = connection.State();
  if (f.frame_state == net::kStateReady) {
    // Both flags in this block are set before the send, so a request that throws is not repeated
    // each frame. The tier is sent only if it differs from the session's.
    if (!s.bandwidth_sent) {
      s.bandwidth_sent = true;
      if (static_cast<std::uint32_t>(s.preferences->bandwidth) != session.bandwidth_tier) {
        Guarded(s, [&] { session.SetBandwidthTier(s.preferences->bandwidth); });
      }
    }
    if (s.requested_team != 0 && !s.team_requested) {
      s.team_requested = true;
      Guarded(s, [&] { session.RequestTeam(s.requested_team); });
    }
  }
  // Read again because the requests above ran after frame_state was taken. The block repeats in
  // every frame that stays failed, so whatever it calls must bear repetition.
  if (connection.State() == net::kStateFailed) {
    s.screen_mode = 1;
    consumers::CloseConsoleDialog(s);
    consumers::ResetEffects(s);
  }
  // Reacts to changes only: a turn to true asks for one check, and a turn back to false merely
  // makes the next true count as a change.
  if (connection.UpdateRequired() != s.update_required_seen) {
    s.update_required_seen = !s.update_required_seen;
    if (s.update_required_seen) s.update_monitor->RequestCheck();
  }
  s.update_monitor->Schedule(clock, s.screen_mode != 0);
  if (std::string version; s.update_monitor->TakeNotice(version)) {
    session.PostHudMessage("Quorvel " + version + " is available. Choose Restart to Update in the Escape menu.");
  }
  // Comes before the automatic spawn, which asks for keymap_vehicle; the vehicle last driven
  // therefore decides the kind requested next.
  if (session.own_vehicle_id != s.last_own_entity) OnOwnVehicleChange(s, session.own_vehicle_id, f.frame_state, clock);
  MaybeAutoSpawn(s, f.frame_state, clock);
  consumers::UpdateDockScreen(s);
}

// Script rows, the mods' input tuning, the window's events, the joystick and the action array.
void InputPhase(RunState& s, FrameValues& f) {
  RunSessionScript(s, f.clock);
  ModHost::Impl& mods = s.mod_host->Internals();
  // Tuning and the auto-level preference reach the bindings before events are routed, so a change
  // counts for this frame's input.
  Guarded(s, [&] { ApplyInputTuning(s.bindings, ModInputTuning(s), s.keymap_vehicle == 1); });
  s.bindings.auto_level = s.preferences->auto_level;
  mods.SetTargetId(s.target_id);
  mods.SetGameInputActive(s.router->GameInputFree(), f.clock);
  RouteWindowEvents(s, s.window->TakeEvents(), f.clock);
  FrameLap(s, f.laps, "session_and_input");
  const osk::renderer::JoystickState joystick = s.window->PollJoystick(s.preferences->joystick_enabled);
  FrameLap(s, f.laps, "joystick");
  RunFrameInput(s, joystick, f.clock);
  f.timers.Start(osk::renderer::kTimerSimulation);
}

void SimulationPhase(RunState& s, FrameValues& f) {
  GameSession& session = *s.session;
  // Copied before ProcessInput replaces the array: the diagnostics set the requested movement
  // beside the one last sent, and the trace gets the requested jet.
  f.requested_jet = s.actions[5];
  f.requested_move = s.actions[2];
  if (f.frame_state == net::kStateReady && session.own_vehicle_id != 0) {
    // If this throws, the assignment does not happen and s.actions keeps the requested values.
    Guarded(s, [&] { s.actions = session.ProcessInput(s.actions, f.clock); });
  }
  // A zoomed Tank turns at the rate the turning control asks for.
  if (NetworkWorld* world = session.network_world.get(); world != nullptr && !world->Wrecked()) {
    if (world->LocalVehicle() != nullptr) {
      // Set both ways in each frame, so zoom returning to 0 ends the special turning without a
      // separate step.
      world->SetZoomTurning(BodyId(world->LocalEntityId()), s.bindings.ControlValue("zoom_level") > 0.0f);
    }
  }
  FrameLap(s, f.laps, "actions");
  session.Update(f.clock);
  (void)session.TakePendingPackets();
  FrameLap(s, f.laps, "simulation");
  f.timers.Start(osk::renderer::kTimerOverlays);
}

// The frame's numbers in the profile's current record, once the drawing is done.
void RecordSceneBlock(RunState& s) {
  FrameProfiler* profiler = g_frameProfiler;
  if (profiler == nullptr) return;
  // Ended before the test for a current record, so the marker is closed in frames that have none
  // too.
  profiler->EndGpuMarker(osk::renderer::kMarkerComposition);
  if (profiler->current == nullptr) return;
  osk::renderer::FrameSceneStats& scene = profiler->current->scene;
  world::CopySceneStats(s.scene_stats, scene);
  scene.entities = static_cast<std::uint32_t>(s.session->entities.Entities().size());
  // Clamped because a negative count would wrap in the unsigned field: -1 would be recorded as
  // 4294967295.
  scene.effects = static_cast<std::uint32_t>(std::max(0, s.game_view->GetEffects().Counters().live_quads));
  scene.world_width = static_cast<std::uint32_t>(s.world_width);
  scene.world_height = static_cast<std::uint32_t>(s.world_view_height);
  scene.far_plane = s.game_view->FrameCamera().far_plane;
  scene.playing = s.screen_mode == 0;
  scene.hud = s.preferences->hud;
}

void DrawingPhase(RunState& s, FrameValues& f) {
  s.diagnostics->Update(f.clock, f.requested_move, s.session->Connection().LastSentActions()[2]);
  s.game_view->UpdateNetStatistics(f.clock, s.session->Connection().Statistics().bytes_received);
  DrawFrameLayers(s, f.laps, f.timers, f.clock);
  RecordSceneBlock(s);
  // Booked before the present, which PresentPhase measures itself; the timers run again only for
  // the pacing wait.
  f.timers.Book();
}

// The snapshot, the present, the slow-frame line, the hook, the profile and the trace.
void PresentPhase(RunState& s, FrameValues& f) {
  GameSession& session = *s.session;
  float brightness = s.preferences->brightness;
  if (s.pending_snapshot) {
    const std::filesystem::path path = std::move(*s.pending_snapshot);
    s.pending_snapshot.reset();
    WriteScreenshot(s, path);
    // WriteScreenshot has already tinted the target with the brightness preference, so presenting
    // with it again would brighten this frame twice.
    brightness = 1.0f;
  }
  FrameLap(s, f.laps, "remaining_render");
  const std::int64_t before_present = g_frameProfiler != nullptr ? osk::renderer::QpcNow() : 0;
  const bool presented = s.window->Present(s.preferences->vsync, brightness);
  const std::int64_t present_ticks = g_frameProfiler != nullptr ? osk::renderer::QpcNow() - before_present : 0;
  // Counted whether or not the present succeeded, so frame_limit counts passes of the loop and not
  // images shown.
  ++s.frames;
  FrameLap(s, f.laps, "present");

  // Runs from the top of RunFrame to just after the present. The pacing wait comes later and is
  // left out, so a low frame rate limit does not make frames look slow.
  const double frame_ms =
      static_cast<double>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(s.platform.Now() - f.frame_start).count()) /
      1e6;
  if (TakeSlowFrameTurn(frame_ms, f.clock, s.last_slow_frame_log)) {
    s.platform.WriteLogLine(SlowFrameLine(frame_ms, f.state_before, RunUiStateName(s), f.laps,
                                          session.entities.Entities().size(), presented));
  }
  s.platform.TickLog();
  if (s.options.frame_hook) {
    s.options.frame_hook(session, s.scene_stats, *s.sound, RunUiStateName(s), s.frames, f.clock,
                         s.preferences->mouse_control);
  }
  if (FrameProfiler* profiler = g_frameProfiler; profiler != nullptr) {
    profiler->RecordScene(0, static_cast<std::uint64_t>(std::max<std::int64_t>(present_ticks, 0)),
                          static_cast<std::uint32_t>(std::max(0, s.preferences->frame_rate_limit)),
                          s.preferences->vsync, presented, s.window->IsForeground());
  }
  WriteFrameTraceLines(s, f.clock, f.requested_jet);
}

// The frame and duration limits, then the pacing wait; false ends the loop.
bool EndAndPace(RunState& s, FrameValues& f) {
  // Zero means no limit. The frame is already counted, so a limit of 3 ends the loop after the
  // third, and the last frame skips the wait.
  if (s.options.frame_limit != 0 && s.frames >= s.options.frame_limit) return false;
  if (s.options.duration_limit_ms != 0 && f.clock >= s.options.duration_limit_ms) return false;
  f.timers.Start(osk::renderer::kTimerPace);
  // The wait is reckoned from pacing_start, so work already done shortens it. At most one of the
  // two waits below runs.
  const PacingDecision pacing =
      DecidePacing(SteadyNanoseconds(f.pacing_start), SteadyNanoseconds(s.platform.Now()), s.options.frame_period_ms,
                   s.preferences->frame_rate_limit, s.options.hidden);
  if (pacing.kind == PacingKind::kWaitUntil) s.platform.WaitUntil(pacing.deadline_ns);
  if (pacing.kind == PacingKind::kSleep) s.platform.SleepUntil(pacing.deadline_ns);
  f.timers.Book();
  return !s.quit_requested;
}

}  // namespace

bool RunFrame(RunState& s) {
  FrameValues f(s.platform.Now());
  f.state_before = RunUiStateName(s);
  if (s.quit_requested) return false;
  if (s.connect_pending) {
    // Cleared first, so one request starts one connection. An empty handle makes the login
    // interactive.
    s.connect_pending = false;
    ConnectToServer(s, s.connection_settings.handle.empty());
  }
  // The previous pass is closed only here, which makes its pacing wait part of its record.
  if (g_frameProfiler != nullptr) g_frameProfiler->EndFrame(!s.options.hidden);
  f.timers.Start(osk::renderer::kTimerInput);
  if (!WindowPhase(s, f)) return false;
  NetworkPhase(s, f);
  SessionBookkeeping(s, f);
  InputPhase(s, f);
  SimulationPhase(s, f);
  DrawingPhase(s, f);
  PresentPhase(s, f);
  return EndAndPace(s, f);
}

}  // namespace quorvel::client
