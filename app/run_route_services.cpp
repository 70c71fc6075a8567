/*
 * Connects window-event routing and the front end to the run state. An input event for the front
 * end first refreshes its snapshot of the session if needed; the front end then answers with an
 * action, which is routed to the sink, and the sink changes the run state or calls the session.
 * Both service classes hold a reference to the same RunState, so a change made through one is seen
 * by the other. The remaining routes mostly forward to the session, the preferences or the
 * interface consumers.
 */
#include "app/run_route_services.h"

#include <algorithm>
#include <utility>

#include "app/build_identity.h"
#include "app/frame_routines.h"
#include "app/lobby_snapshot.h"
#include "app/run_consumers.h"
#include "app/run_game.h"
#include "frontend/stats_exchange.h"
#include "mods/host/mod_host_impl.h"
#include "net/connection_state.h"
#include "net/protocol/secure_wipe.h"

namespace quorvel::client {

namespace {

// Serves both the team columns and the overall roster, so the two lists show a player alike. The
// three counts are kills, deaths and current kills, in that order.
frontend::RosterRow RosterRowOf(const LobbyPlayerRow& row) {
  frontend::RosterRow out;
  out.name = row.name;
  out.tag = row.second_text;
  out.rank = row.ranking_name;
  out.kudos = static_cast<double>(row.first_score);
  out.first_count = row.kills;
  out.second_count = row.deaths;
  out.third_count = row.current_kills;
  out.team = row.team;
  return out;
}

}  // namespace

frontend::FrontEndSnapshot FrontEndSnapshotOf(const RunState& s, std::uint64_t clock) {
  // The front end draws on the interface canvas and the overlay over it.
  LobbyTextFit fit;
  // The fit takes the larger canvas on each axis separately: an interface canvas of 640 by 480 and
  // an overlay of 800 by 450 give 800 by 480.
  fit.width = static_cast<std::int32_t>(std::max(s.ui_canvas->Width(), s.overlay_canvas->Width()));
  fit.height = static_cast<std::int32_t>(std::max(s.ui_canvas->Height(), s.overlay_canvas->Height()));
  fit.cell = s.ui_assets->GlyphSizeOrZero(1);
  // The radii are optional: before a game view exists, null is passed in their place. The fit is a
  // local, lent by pointer for this call.
  const LobbySnapshot lobby =
      BuildFrontEndSnapshot(*s.session, clock, s.target_id, s.game_view ? &s.game_view->Radii() : nullptr, &fit);
  frontend::FrontEndSnapshot out;
  // The index runs over the lobby's columns and out.columns is not resized here, so the snapshot
  // type must have at least as many.
  for (std::size_t c = 0; c < lobby.columns.size(); ++c) {
    out.columns[c].name = lobby.columns[c].name;
    out.columns[c].team_id = lobby.columns[c].team_id;
    for (const LobbyPlayerRow& row : lobby.columns[c].rows) out.columns[c].players.push_back(RosterRowOf(row));
  }
  out.message_lines = lobby.message_lines;
  out.chat_label = lobby.chat_destination;
  for (const LobbyPlayerRow& row : lobby.players) out.roster.push_back(RosterRowOf(row));
  for (const LobbyPad& pad : lobby.pads) out.entry_points.push_back({pad.entity_id, pad.team, pad.x, pad.y, pad.z});
  out.own_team = lobby.local_team;
  out.has_vehicle = lobby.has_vehicle;
  out.spawn_pending = lobby.spawn_pending;
  out.land_width = lobby.land_extent_x;
  out.land_height = lobby.land_extent_y;
  out.spawn_wait_until = lobby.respawn_ready_time;
  out.hud = lobby.hud;
  return out;
}

// Builds a new snapshot on each call. FrontEndInput skips this during a run of pointer motion,
// because the work would be repeated for each event.
void UpdateFrontEnd(RunState& s, std::uint64_t clock) { s.front_end->Update(FrontEndSnapshotOf(s, clock), clock); }

// Front-end requests.

void RunFrontEndSink::PlaySound(const char* name, float volume) { s_.sound->Play(name, std::nullopt, 0, volume); }

// Replaces only host and port, so a handle or password stored earlier stays in the settings. They
// must be stored before ConnectToServer, which reads them for both the session and the server
// label.
void RunFrontEndSink::Connect(const frontend::ServerAddress& address) {
  s_.connection_settings.host = address.host;
  s_.connection_settings.port = address.port;
  ConnectToServer(s_, true);
}

// The handle is kept in the run's settings as well as submitted, so a later connect starts with
// it.
void RunFrontEndSink::SubmitHandle(const std::string& handle) {
  s_.connection_settings.handle = handle;
  s_.session->Connection().SubmitHandle(handle);
}

void RunFrontEndSink::SubmitPassword(std::string& password) {
  // The run's one copy serves a later reconnect; the old one is wiped first.
  server::protocol::WipeString(s_.connection_settings.password);
  s_.connection_settings.password = password;
  // The run's copy is taken above because the string may be empty after this move. A move need not
  // clear its source, so the caller's string is wiped afterwards as well.
  s_.session->Connection().SubmitPassword(std::move(password));
  server::protocol::WipeString(password);
}

void RunFrontEndSink::BackToHandle() { s_.session->Connection().ReturnToHandleEntry(); }

void RunFrontEndSink::Disconnect() { DisconnectFromServer(s_); }

// Only raises a flag; nothing is torn down inside the event that asked for it.
void RunFrontEndSink::Quit() { s_.quit_requested = true; }

void RunFrontEndSink::ChooseTeam(std::int32_t team) { s_.session->RequestTeam(team); }

// A choice made by hand turns automatic spawning off, and the vehicle is recorded for the key map
// before the request goes out.
void RunFrontEndSink::RequestEntry(std::int32_t entry_point, std::int32_t vehicle) {
  s_.auto_spawn = false;
  s_.keymap_vehicle = vehicle;
  s_.session->RequestSpawn(entry_point, vehicle);
}

void RunFrontEndSink::SendChat(const std::string& text) { consumers::SendChatLine(s_, text); }

void RunFrontEndSink::ReturnToGame() {
  // Without a vehicle of its own (id 0) the run stays on the present screen; mode 0 is the game
  // view.
  if (s_.session->own_vehicle_id != 0) s_.screen_mode = 0;
}

void RunFrontEndSink::TargetUnit(std::int32_t unit) {
  s_.target_selector.SetTarget(*s_.session, unit);
  // The run's target_id is a copy of the selector's, and the front-end snapshot reads the copy. It
  // is taken back from the selector rather than from the argument, so the two agree whatever the
  // selector accepted.
  s_.target_id = s_.target_selector.target_id;
}

void RunFrontEndSink::RequestStatistics(const std::string& player, bool current_game) {
  s_.session->Connection().SendTcp(frontend::BuildStatsRequest(player, current_game));
}

// Window-event routes.

void RunRouteServices::ToLogical(float x, float y, std::int32_t& lx, std::int32_t& ly) {
  // Uses the presenter's own viewport, so pointer positions follow the aspect mode now in force.
  const ui::UiPoint p = ui::ToLogical(s_.ui_presenter->InterfaceViewport(), x, y);
  lx = p.x;
  ly = p.y;
}

void RunRouteServices::PlaySound(const std::string& name, float volume) {
  s_.sound->Play(name, std::nullopt, 0, volume);
}

void RunRouteServices::SetPresenterAspect(int aspect_mode) { s_.ui_presenter->SetAspectMode(aspect_mode); }

void RunRouteServices::ResetInputState(std::uint64_t clock) { ResetRunInput(s_, clock); }

bool RunRouteServices::ModsTakeEvent(const osk::renderer::WindowEvent& e, bool game_input_free, std::uint64_t clock) {
  return s_.mod_host->Internals().OnInputEvent(e, game_input_free, clock);
}

bool RunRouteServices::DiagnosticsDragging() { return consumers::DiagnosticsDragging(s_); }
bool RunRouteServices::DiagnosticsTakeEvent(const ui::UiEvent& u, bool take_pointer) {
  return consumers::DiagnosticsTakeEvent(s_, u, take_pointer);
}

bool RunRouteServices::ConsoleOpen() { return consumers::ConsoleOpen(s_); }
void RunRouteServices::ReleaseConsoleInput(std::uint64_t clock) { consumers::ReleaseConsoleInput(s_, clock); }
bool RunRouteServices::ConsoleHotkey(const std::string& key, bool down, bool repeat, std::uint64_t clock,
                                     bool open_allowed) {
  return consumers::ConsoleHotkey(s_, key, down, repeat, clock, open_allowed);
}
int RunRouteServices::ConsoleKey(const ui::UiEvent& u) { return consumers::ConsoleKey(s_, u); }
std::string RunRouteServices::ConsoleReply() { return consumers::ConsoleReply(s_); }
void RunRouteServices::PostHudNotice(const std::string& text) { s_.session->PostHudNotice(text); }
void RunRouteServices::PostHudMessage(const std::string& text) { s_.session->PostHudMessage(text); }
// Shares its counter with FrontEndInput, which adds to it when an action cannot be routed.
void RunRouteServices::CountFailure() { ++s_.failed_requests; }

bool RunRouteServices::HelpVisible() { return consumers::HelpVisible(s_); }
void RunRouteServices::HelpInput(const ui::UiEvent& u) { consumers::HelpInput(s_, u); }
void RunRouteServices::OpenHelp() { consumers::OpenHelp(s_); }
void RunRouteServices::OpenMessageOfTheDay() { consumers::OpenMessageOfTheDay(s_); }

int RunRouteServices::FrontEndPage() { return s_.front_end->Page(); }

bool RunRouteServices::FrontEndTakesEscape() {
  // The lobby chat's entry line and a squads form field hold the keyboard.
  const frontend::FrontEnd& front_end = *s_.front_end;
  const frontend::InfoPages& info = front_end.Info();
  // An active dialog and an open chat entry line count as one condition here. The client:: prefix
  // picks the free function that decides; the plain name would find this method.
  return client::FrontEndTakesEscape({front_end.Page(),
                                      front_end.Dialog().IsActive() || front_end.Messages().entry_active, info.Page(),
                                      info.SquadAction(), info.SquadField()});
}

void RunRouteServices::FrontEndFocus(bool focused) { s_.front_end->OnWindowFocus(focused); }

void RunRouteServices::FrontEndInput(const ui::UiEvent& u, std::uint64_t clock) {
  // A mouse's raw input comes every 2 ms or faster: a run of pointer motion
  // takes the snapshot once, the rest of the run reads the same one.
  const bool pointer_only = u.kind == ui::UiEventKind::kPointerMove || u.kind == ui::UiEventKind::kWheel;
  // Example while window events are being routed: of three moves in a row, the first builds the
  // snapshot and the next two reuse it. A click then builds a new one and leaves the flag false,
  // so the move after it builds again.
  if (!pointer_only || !s_.front_end_snapshot_fresh) UpdateFrontEnd(s_, clock);
  // Cleared before the input is handled, so the snapshot counts as stale until the last line of
  // this method proves otherwise.
  s_.front_end_snapshot_fresh = false;
  const frontend::FrontEndAction action = s_.front_end->HandleInput(u, clock);
  // Only an event that asks for nothing leaves the session as the snapshot saw it.
  const bool asked = action.kind != frontend::kActionNone;
  // The port comes from the run's options, not from the current connection settings, whose port
  // Connect overwrites.
  if (!frontend::RouteFrontEndAction(*s_.front_end, action, sink_, s_.options.connection_settings.port)) {
    ++s_.failed_requests;
  }
  // Reuse needs all three: pointer input, no request made, and window events still being routed. A
  // request may have changed the session, and an event outside the routing pass gives no promise
  // that the next belongs to the same run.
  s_.front_end_snapshot_fresh = pointer_only && !asked && s_.routing_window_events;
}

void RunRouteServices::FrontEndMessage(const std::string& text) { s_.front_end->SetMessage(text); }

bool RunRouteServices::ChatEntryOpen() { return consumers::ChatEntryOpen(s_); }
bool RunRouteServices::MarkerDialogOpen() { return consumers::MarkerDialogOpen(s_); }
void RunRouteServices::LayOutChatPanel(const ui::UiRect& log, const ui::UiRect& scroll_bar) {
  consumers::LayOutChatPanel(s_, log, scroll_bar);
}

void RunRouteServices::InterfaceViewport(std::int32_t& x, std::int32_t& y, std::int32_t& width, std::int32_t& height) {
  x = y = width = height = 0;
  const std::uint32_t w = s_.backend->LogicalWidth();
  const std::uint32_t h = s_.backend->LogicalHeight();
  // With either side zero there is nothing to fit, and the caller gets the all-zero rectangle set
  // above.
  if (w == 0 || h == 0) return;
  const ui::UiViewport v = ui::FitUiViewport(w, h, s_.ui_presenter->AspectMode());
  x = v.x;
  y = v.y;
  width = v.width;
  height = v.height;
}

int RunRouteServices::HudMessageKey(const ui::UiEvent& u, std::uint64_t clock) {
  return consumers::HudMessageKey(s_, u, clock);
}
std::string RunRouteServices::ChatEntryText() { return consumers::ChatEntryText(s_); }
void RunRouteServices::SendChatLine(const std::string& text) { consumers::SendChatLine(s_, text); }

void RunRouteServices::MapScreenInput(const ui::UiEvent& u, std::uint64_t clock) {
  consumers::MapScreenInput(s_, u, clock);
}
bool RunRouteServices::CancelMapAction() { return consumers::CancelMapAction(s_); }

bool RunRouteServices::DockKey(const ui::UiEvent& u, bool shift_held, std::uint64_t clock) {
  return consumers::DockKey(s_, u, shift_held, clock);
}

ui::GameMenuContext RunRouteServices::MenuContext() { return RunGameMenuContext(s_); }

ClientSettings RunRouteServices::SnapshotPreferences() { return s_.preferences->Snapshot(); }

// The bindings hold their own copy of mouse_control, so it has to be set along with the
// preferences or input would go on using the old value.
void RunRouteServices::ApplyMenuSettings(const ClientSettings& settings) {
  s_.preferences->Apply(settings);
  s_.bindings.mouse_control = settings.mouse_control;
}

// Calls the free function, which takes its values from the run's menu_settings, applies display
// and viewport, saves the preferences and sends a changed bandwidth tier once the connection is
// ready.
void RunRouteServices::ApplyPreferences() { client::ApplyPreferences(s_); }

int RunRouteServices::ConnectionState() { return s_.session->Connection().State(); }

std::optional<int> RunRouteServices::AcceptedBandwidthTier() { return static_cast<int>(s_.session->bandwidth_tier); }

int RunRouteServices::LocalTeam() { return s_.session->LocalTeam(); }

void RunRouteServices::RequestTeam(int team) { s_.session->RequestTeam(team); }

void RunRouteServices::Disconnect() { DisconnectFromServer(s_); }

// Gathers plain values first, so BuildGameMenuContext works without the run state. The session,
// window and update monitor must exist by then, as they are dereferenced unchecked.
ui::GameMenuContext RunGameMenuContext(RunState& s) {
  GameMenuFacts facts;
  facts.renderer = s.options.renderer_name;
  facts.connection_state = s.session->Connection().State();
  facts.local_team = s.session->LocalTeam();
  facts.team_switch_pending = s.team_switch_pending;
  facts.restart_offered = OffersRestartToUpdate(*s.update_monitor, s.session->Connection().UpdateRequired());
  facts.displays = s.window->Displays();
  facts.version_label = GetBuildVersion();
  return BuildGameMenuContext(facts);
}

void ResetRunInput(RunState& s, std::uint64_t clock) {
  // The temporary is built over the run's input state and called at once with the clock. Its two
  // callbacks capture s by reference, which holds because they are needed only during this call.
  // ConnectToServer also comes through here, so keys held at a connect do not carry over.
  InputStateReset{s.bindings,
                  s.list_bindings,
                  s.route.shift_held,
                  s.input.joystick_buttons,
                  [&s] { consumers::ReleaseDockKeys(s); },
                  [&s] { consumers::CancelDiagnosticsDrag(s); }}(clock);
}

}  // namespace quorvel::client
