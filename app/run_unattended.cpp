#include "app/run_unattended.h"

#include <array>

#include "app/frame_draw_plan.h"
#include "app/game_view_steps.h"
#include "app/run_consumers.h"
#include "app/run_game.h"
#include "net/session/network_world.h"
#include "ui/dock_snapshot.h"

namespace quorvel::client {

namespace {

// "slow_frame": more than this many ms of session clock since the last frame.
constexpr std::uint64_t kSlowFrameTraceMs = 50;
constexpr std::uint64_t kOwnerTraceMs = 100;
constexpr std::uint64_t kProjectileTraceMs = 16;

std::ostream* TraceStream(RunState& s) { return s.trace ? s.trace.get() : nullptr; }

ScriptRunState ScriptState(RunState& s) {
  return ScriptRunState{s.requested_team,   s.team_requested,  s.keymap_vehicle,
                        s.auto_spawn,       *s.session,        s.script_controls_active,
                        s.script_actions,   s.target_id,       s.target_selector,
                        s.world_ready,      s.screen_mode,     s.map_open,
                        s.pointer_x,        s.pointer_y,       s.bindings,
                        s.pending_snapshot, s.camera_override, *s.preferences,
                        s.quit_requested,   TraceStream(s)};
}

void WriteOwnerLine(RunState& s, std::uint64_t clock, float requested_jet) {
  GameSession& session = *s.session;
  if (!session.network_world) return;
  const physics::PhysicsBody* body = session.network_world->LocalVehicle();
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
  FrameDrawFacts facts;
  facts.dock_open = consumers::DockOpen(s);
  facts.dock_rows = game_view::DockRows(s);
  facts.dock_total = game_view::DockTotal(s);
  const std::int32_t pad = DockComplete(facts) ? s.session->docking.pad : -1;
  const std::int32_t selection = s.dock_screen.Selection();
  const std::int32_t owner = s.session->own_vehicle_id;
  if (pad == s.traced_refuel_pad && selection == s.traced_refuel_selection && owner == s.traced_refuel_owner) return;
  s.traced_refuel_pad = pad;
  s.traced_refuel_selection = selection;
  s.traced_refuel_owner = owner;
  WriteTraceLine(*s.trace, RefuelRowsTraceLine(clock, pad, selection, s.dock_screen.VisibleRows()));
}

}  // namespace

void RunScriptRoutes::SyncPresenterAspect() {
  state_.ui_presenter->SetAspectMode(state_.screen_mode != 0 ? 0 : state_.aspect_mode);
}

void RunScriptRoutes::ConnectToServer(bool interactive) { client::ConnectToServer(state_, interactive); }

ui::UiViewport RunScriptRoutes::InterfaceViewport() const { return state_.ui_viewport; }

void RunScriptRoutes::PreloadSamples() { state_.sound->PreloadSamples(); }

void RunScriptRoutes::WriteReport(const std::filesystem::path& path) { WriteRunReport(state_, path); }

void RunPacketRoutes::CountPacket(const net::Packet& packet, std::int32_t own_entity, std::uint64_t now) {
  state_.diagnostics->CountPacket(packet, static_cast<std::uint32_t>(own_entity), now);
}

UnattendedRun::UnattendedRun(RunState& state)
    : script_routes(state), packet_routes(state), execute{ScriptState(state), script_routes} {}

void SetUpUnattendedRun(RunState& s) {
  s.unattended = std::make_unique<UnattendedRun>(s);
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
  RunDueScriptRows(s.session_script, s.script_next_row, clock, s.unattended->execute);
}

void WriteFrameTraceLines(RunState& s, std::uint64_t clock, float requested_jet) {
  if (s.trace && s.trace->good()) {
    if (clock - s.previous_frame_ms > kSlowFrameTraceMs) {
      WriteTraceLine(*s.trace, SlowFrameTraceLine(clock, clock - s.previous_frame_ms, RunUiStateName(s)));
    }
    WriteOwnerLine(s, clock, requested_jet);
    WriteRefuelRowsLine(s, clock);
    if (clock - s.last_projectile_trace >= kProjectileTraceMs) {
      s.last_projectile_trace = clock;
      WriteTraceLine(*s.trace, ProjectileSamplesTraceLine(clock, s.session->ServerTime(), s.session->entities));
      s.trace->flush();
    }
  }
  s.previous_frame_ms = clock;
}

void WriteRunReport(RunState& s, const std::filesystem::path& path) {
  const world::SoundSystem& sound = *s.sound;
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
      .effects = {},
      .ui_state = RunUiStateName(s),
      .target_selector = s.target_selector,
      .dock_selection = s.dock_screen.Selection(),
      .weapon_load = ui::BuildDockSnapshot(*s.session).total_mass,
      .camera_mode = 0,
      .bindings = s.bindings,
      .preferences = *s.preferences,
      .world_width = static_cast<std::uint32_t>(s.world_width),
      .world_height = static_cast<std::uint32_t>(s.world_height),
      .presentation_name = s.window->PresentationName(),
  };
  WriteSessionReport(input, path);
}

}  // namespace quorvel::client
