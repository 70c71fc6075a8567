#include <exception>
#include <string>
#include <utility>

#include "app/frame_routines.h"
#include "app/frame_stages.h"
#include "app/run_consumers.h"
#include "app/run_game.h"
#include "app/run_input_services.h"
#include "app/run_route_services.h"
#include "app/run_unattended.h"
#include "mods/host/mod_host_impl.h"
#include "net/connection_state.h"
#include "net/session/network_world.h"

namespace quorvel::client {

namespace {

using osk::renderer::FrameProfiler;
using osk::renderer::g_frameProfiler;

// One running CPU timer of the profiler: starting the next books the last.
class FrameTimers {
 public:
  void Start(std::uint32_t timer) {
    Book();
    FrameProfiler* profiler = g_frameProfiler;
    if (profiler == nullptr) return;
    timer_ = timer;
    start_ = profiler->StartCpuTimer(timer, false);
  }
  void Book() {
    FrameProfiler* profiler = g_frameProfiler;
    if (profiler != nullptr && start_ != 0) profiler->AddCpuTime(timer_, start_);
    start_ = 0;
  }

 private:
  std::uint32_t timer_ = 0;
  std::int64_t start_ = 0;
};

// One request of the frame: its failure (a refused argument, a send that
// could not be queued) goes to the message log and the frame goes on; the
// connection reports its own failures through its state.
template <typename Request>
void Guarded(GameSession& session, Request&& request) {
  try {
    request();
  } catch (const std::exception& error) {
    session.PostHudMessage(error.what());
  }
}

// The spawn pads of the local team in ascending id: alive pads (unit 27).
std::vector<std::int32_t> TeamSpawnPads(const GameSession& session) {
  std::vector<std::int32_t> pads;
  const int team = session.LocalTeam();
  for (const auto& [id, entity] : session.entities.Entities()) {
    if (entity.unit == 27 && entity.health > 0.0f && entity.team == team) pads.push_back(id);
  }
  return pads;
}

bool ApplyFrameBrightness(RunState& s) {
  const float b = s.preferences->brightness;
  if (b == 1.0f) return true;
  return s.backend->TintFrame({b, b, b}, {0.0f, 0.0f, 0.0f});
}

void WriteSnapshot(RunState& s, const std::filesystem::path& path) {
  if (!ApplyFrameBrightness(s)) throw std::runtime_error(s.backend->LastError());
  std::vector<std::uint32_t> pixels;
  if (!s.backend->ReadPixels(pixels)) throw std::runtime_error(s.backend->LastError());
  s.platform.WritePng(path, s.backend->TargetWidth(), s.backend->TargetHeight(), pixels);
}

// The front end follows the connection's state and this frame's session.
void FollowConnection(RunState& s, std::uint64_t clock) {
  const net::ServerConnection& connection = s.session->Connection();
  s.front_end->OnConnectionPhase(connection.State(), connection.FailureText(), connection.LoginStatus());
  UpdateFrontEnd(s, clock);
}

void OnOwnVehicleChange(RunState& s, std::int32_t own, int frame_state, std::uint64_t clock) {
  GameSession& session = *s.session;
  ResetRunInput(s, clock);
  if (own != 0) {
    const Entity* entity = session.entities.Find(own);
    if (entity != nullptr && entity->unit >= 0) s.keymap_vehicle = entity->unit == 1 ? 1 : 0;
    // A vehicle without its key map keeps the last one; the player is told.
    Guarded(session, [&] { s.bindings.LoadKeymaps(s.keymap_folder, s.keymap_vehicle); });
    Guarded(session, [&] { ListBindingsLoader{s.list_bindings, s.keymap_folder}(s.keymap_vehicle); });
    consumers::ReleaseConsoleInput(s, clock);
    consumers::LoadConsoleKeyBindings(s, s.keymap_vehicle);
    s.screen_mode = 0;
  } else {
    s.screen_mode = 1;
    s.script_controls_active = false;
    s.script_actions.fill(0.0f);
    FollowConnection(s, clock);
    const int state = session.Connection().State();
    if (frame_state == net::kStateReady || state == net::kStateLoadingWorld) s.front_end->EnterTeamPages(true);
  }
  s.bindings.SetControl("zoom_level", 0.0f);
  s.bindings.ApplyAbsoluteBindings();
  s.game_view->OnOwnVehicleChange(session, s.options.camera_mode, s.bindings.ControlValue("camera_distance"), clock);
  s.last_own_entity = own;
  s.target_selector.SetTarget(session, 0);
  s.target_id = 0;
  s.map_open = false;
}

void MaybeAutoSpawn(RunState& s, int frame_state, std::uint64_t clock) {
  GameSession& session = *s.session;
  if (frame_state != net::kStateReady || !s.auto_spawn || session.vehicle_assigned || session.spawn_pending ||
      session.own_vehicle_id != 0) {
    return;
  }
  const int team = session.LocalTeam();
  if (team == 0 || team != s.requested_team) return;
  if (s.last_spawn_request != 0 && clock - s.last_spawn_request < 750) return;
  const std::vector<std::int32_t> pads = TeamSpawnPads(session);
  if (pads.empty()) return;
  s.last_spawn_request = clock;
  Guarded(session, [&] { session.RequestSpawn(pads.front(), s.keymap_vehicle); });
}

}  // namespace

bool RunFrame(RunState& s) {
  RunPlatform& platform = s.platform;
  const SteadyClock::time_point frame_start = platform.Now();
  const char* state_before = RunUiStateName(s);
  FrameLaps laps(frame_start);
  FrameTimers timers;

  if (s.quit_requested) return false;
  if (s.connect_pending) {
    s.connect_pending = false;
    ConnectToServer(s, s.connection_settings.handle.empty());
  }
  if (g_frameProfiler != nullptr) g_frameProfiler->EndFrame(!s.options.hidden);
  timers.Start(osk::renderer::kTimerInput);

  // Window.
  const std::uint32_t target_width = s.backend->TargetWidth();
  const std::uint32_t target_height = s.backend->TargetHeight();
  if (!s.window->PumpMessages()) {
    timers.Book();
    return false;
  }
  if (s.backend->TargetWidth() != target_width || s.backend->TargetHeight() != target_height) RefreshViewport(s);
  if (!(s.window->CurrentDisplaySelection() == s.applied_display)) {
    s.applied_display = s.window->CurrentDisplaySelection();
    s.menu_settings.display = s.applied_display;
    s.preferences->display = s.applied_display;
    try {
      s.preferences->Save();
    } catch (const std::exception& error) {
      s.session->PostHudMessage(error.what());
    }
  }
  if (std::string notice = s.window->TakeDisplayNotice(); !notice.empty()) s.session->PostHudMessage(std::move(notice));
  const SteadyClock::time_point pacing_start = platform.Now();
  const std::uint64_t clock = SessionClockMs(s.start_time, pacing_start);
  s.frame_clock_ms = clock;
  FrameLap(s, laps, "window_input");

  // Network.
  timers.Start(osk::renderer::kTimerNetwork);
  GameSession& session = *s.session;
  session.Tick(clock);
  FrameLap(s, laps, "network");
  if (session.world_assets) {
    timers.Start(osk::renderer::kTimerOverlays);
    PrepareNewWorld(s, *session.world_assets);
  } else {
    s.world_ready = false;
  }
  FrameLap(s, laps, "world_prepare");
  timers.Start(osk::renderer::kTimerInput);

  // Session bookkeeping.
  net::ServerConnection& connection = session.Connection();
  s.game_view->SetEffectsActive(session.own_vehicle_id != 0);
  s.front_end->AdvanceSpinner(clock);
  if (s.screen_mode == 1) FollowConnection(s, clock);
  const int frame_state = connection.State();
  if (frame_state == net::kStateReady) {
    if (!s.bandwidth_sent) {
      s.bandwidth_sent = true;
      if (static_cast<std::uint32_t>(s.preferences->bandwidth) != session.bandwidth_tier) {
        Guarded(session, [&] { session.SetBandwidthTier(s.preferences->bandwidth); });
      }
    }
    if (s.requested_team != 0 && !s.team_requested) {
      s.team_requested = true;
      Guarded(session, [&] { session.RequestTeam(s.requested_team); });
    }
  }
  if (connection.State() == net::kStateFailed) {
    s.screen_mode = 1;
    consumers::CloseConsoleDialog(s);
    consumers::ResetEffects(s);
  }
  if (connection.UpdateRequired() != s.update_required_seen) {
    s.update_required_seen = !s.update_required_seen;
    if (s.update_required_seen) s.update_monitor->RequestCheck();
  }
  s.update_monitor->Schedule(clock, s.screen_mode != 0);
  if (std::string version; s.update_monitor->TakeNotice(version)) {
    session.PostHudMessage("Quorvel " + version + " is available. Choose Restart to Update in the Escape menu.");
  }
  if (session.own_vehicle_id != s.last_own_entity) OnOwnVehicleChange(s, session.own_vehicle_id, frame_state, clock);
  MaybeAutoSpawn(s, frame_state, clock);
  consumers::UpdateDockScreen(s);
  RunSessionScript(s, clock);

  ModHost::Impl& mods = s.mod_host->Internals();
  Guarded(session, [&] { ApplyInputTuning(s.bindings, ModInputTuning(s), s.keymap_vehicle == 1); });
  s.bindings.auto_level = s.preferences->auto_level;
  mods.SetTargetId(s.target_id);
  mods.SetGameInputActive(s.router->GameInputFree(), clock);
  RouteWindowEvents(s, s.window->TakeEvents(), clock);
  FrameLap(s, laps, "session_and_input");
  FrameLap(s, laps, "joystick");
  RunFrameInput(s, clock);
  timers.Start(osk::renderer::kTimerSimulation);

  // Simulation.
  const float requested_jet = s.actions[5];
  const float requested_move = s.actions[2];
  if (frame_state == net::kStateReady && session.own_vehicle_id != 0) {
    Guarded(session, [&] { s.actions = session.ProcessInput(s.actions, clock); });
  }
  // A zoomed Tank turns at the rate the turning control asks for.
  if (NetworkWorld* world = session.network_world.get(); world != nullptr && !world->Wrecked()) {
    if (world->LocalVehicle() != nullptr) {
      world->SetZoomTurning(BodyId(world->LocalEntityId()), s.bindings.ControlValue("zoom_level") > 0.0f);
    }
  }
  FrameLap(s, laps, "actions");
  session.Update(clock);
  (void)session.TakePendingPackets();
  FrameLap(s, laps, "simulation");
  timers.Start(osk::renderer::kTimerOverlays);

  // Drawing.
  s.diagnostics->Update(clock, requested_move, connection.LastSentActions()[2]);
  s.game_view->UpdateNetStatistics(clock, connection.Statistics().bytes_received);
  DrawFrameLayers(s, laps, clock);
  if (FrameProfiler* profiler = g_frameProfiler; profiler != nullptr && profiler->current != nullptr) {
    osk::renderer::FrameSceneStats& scene = profiler->current->scene;
    world::CopySceneStats(s.scene_stats, scene);
    scene.entities = static_cast<std::uint32_t>(session.entities.Entities().size());
    scene.world_width = static_cast<std::uint32_t>(s.world_width);
    scene.world_height = static_cast<std::uint32_t>(s.world_view_height);
    scene.far_plane = s.camera.far_plane;
    scene.playing = s.screen_mode == 0;
    scene.hud = s.preferences->hud;
  }
  timers.Book();

  // Present.
  float brightness = s.preferences->brightness;
  if (s.pending_snapshot) {
    const std::filesystem::path path = std::move(*s.pending_snapshot);
    s.pending_snapshot.reset();
    WriteSnapshot(s, path);
    brightness = 1.0f;
  }
  FrameLap(s, laps, "remaining_render");
  const bool presented = s.window->Present(s.preferences->vsync, brightness);
  ++s.frames;
  FrameLap(s, laps, "present");

  const double frame_ms =
      static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(platform.Now() - frame_start).count()) /
      1e6;
  if (TakeSlowFrameTurn(frame_ms, clock, s.last_slow_frame_log)) {
    platform.WriteLogLine(
        SlowFrameLine(frame_ms, state_before, RunUiStateName(s), laps, session.entities.Entities().size(), presented));
  }
  if (s.options.frame_hook) {
    s.options.frame_hook(session, s.scene_stats, *s.sound, RunUiStateName(s), s.frames, clock,
                         s.preferences->mouse_control);
  }
  if (FrameProfiler* profiler = g_frameProfiler; profiler != nullptr) {
    profiler->RecordScene(0, 0, static_cast<std::uint32_t>(std::max(0, s.preferences->frame_rate_limit)),
                          s.preferences->vsync, presented, s.window->IsForeground());
  }
  WriteFrameTraceLines(s, clock, requested_jet);

  // End and pacing.
  if (s.options.frame_limit != 0 && s.frames >= s.options.frame_limit) return false;
  if (s.options.duration_limit_ms != 0 && clock >= s.options.duration_limit_ms) return false;
  timers.Start(osk::renderer::kTimerPace);
  const PacingDecision pacing =
      DecidePacing(SteadyNanoseconds(pacing_start), SteadyNanoseconds(platform.Now()), s.options.frame_period_ms,
                   s.preferences->frame_rate_limit, s.options.hidden);
  if (pacing.kind == PacingKind::kWaitUntil) platform.WaitUntil(pacing.deadline_ns);
  if (pacing.kind == PacingKind::kSleep) platform.SleepUntil(pacing.deadline_ns);
  timers.Book();
  return !s.quit_requested;
}

}  // namespace quorvel::client
