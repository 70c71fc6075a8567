/*
 * Carries out what the input code asks for by passing it to the session, console, router, menu or
 * mods reached through the run state in s_. Methods that open a screen also reset the run's input.
 * UpdateTargetSelector refreshes the target_id that UpdateMods hands on, so it has to run first
 * for the mods to see the new target. Queries about the own vehicle return no value when there is
 * none.
 */
#include "app/run_input_services.h"

#include "app/run_consumers.h"
#include "app/run_game.h"
#include "app/run_route_services.h"
#include "mods/host/mod_host_impl.h"
#include "net/protocol/client_requests.h"
#include "net/session/network_world.h"
#include "ui/hud/hud_snapshot.h"
#include "world/audio/sound_id.h"

namespace quorvel::client {

bool RunInputServices::HasCommand(const std::string& name) { return consumers::HasConsoleCommand(s_, name); }

std::string RunInputServices::ExecuteCommandLine(const std::string& line) {
  return consumers::ExecuteConsoleLine(s_, line);
}

void RunInputServices::PostHudNotice(const std::string& text) { s_.session->PostHudNotice(text); }

void RunInputServices::PostHudMessage(const std::string& text) { s_.session->PostHudMessage(text); }

void RunInputServices::OpenChatEntry(std::uint64_t clock_ms) {
  // A made-up Enter press, so that opening the chat takes the same route as a key press sent to
  // the entry.
  ui::UiEvent enter;
  enter.kind = ui::UiEventKind::kKey;
  enter.key = ui::kUiKeyEnter;
  enter.down = true;
  enter.focus = true;
  s_.router->RouteEventToChatEntry(enter, clock_ms);
}

void RunInputServices::OpenGameMenu(std::uint64_t clock_ms) { s_.router->OpenGameMenu(clock_ms); }

void RunInputServices::ToggleMap(std::uint64_t clock_ms) {
  // Flipped first, so the map screen is reset only on opening, while the input is reset both ways.
  s_.map_open = !s_.map_open;
  if (s_.map_open) consumers::ResetMapScreen(s_);
  ResetRunInput(s_, clock_ms);
}

void RunInputServices::OpenHelp(std::uint64_t clock_ms) {
  consumers::OpenHelp(s_);
  ResetRunInput(s_, clock_ms);
}

void RunInputServices::OpenCommandDialogue(std::uint64_t clock_ms) {
  consumers::OpenConsole(s_, clock_ms);
  ResetRunInput(s_, clock_ms);
}

void RunInputServices::SendDropRequest(bool deploy) {
  s_.session->SendRequest(server::protocol::EncodeDropRequest(deploy ? 1u : 0u));
}

bool RunInputServices::ExecuteTargeting(const std::string& action, std::uint64_t clock_ms) {
  // False means the selector did not take the action; no cue is played then.
  if (!s_.target_selector.Execute(*s_.session, action, ViewFieldOfView(s_), clock_ms)) return false;
  if (s_.target_selector.sound_cue != kCueNone) {
    const char* name = world::SoundName(static_cast<world::SoundId>(s_.target_selector.sound_cue));
    // Cleared before the name is tested, so a cue without a sound does not linger until the next
    // action.
    s_.target_selector.sound_cue = kCueNone;
    if (name != nullptr) s_.sound->Play(name);
  }
  return true;
}

std::optional<OwnVehicleReport> RunInputServices::OwnVehicle() {
  GameSession& session = *s_.session;
  // There are two ways to have nothing to report: no own id, or an id whose entity is not in the
  // table.
  if (session.own_vehicle_id == 0) return std::nullopt;
  const Entity* own = session.entities.Find(session.own_vehicle_id);
  if (own == nullptr) return std::nullopt;
  OwnVehicleReport report;
  const physics::Vector3 at = own->Position().position;
  // Built only for the grid reference below, so the actions and flags are neutral values. The time
  // is the one WindowPhase stored for this frame.
  const ui::HudSnapshot hud =
      ui::BuildHudSnapshot(session, ui::HudActions{}, 0.0f, s_.frame_clock_ms, false, false, nullptr);
  report.grid = ui::HudGridReference(hud, at.x, at.y);
  report.hull_fraction = own->health;
  report.fuel_fraction = own->energy;
  // Cargo is looked up by player, not by vehicle; without a carrying entry the report's field
  // keeps its default.
  const auto carried = session.cargo.find(session.local_player_id);
  if (carried != session.cargo.end() && carried->second.carrying) {
    report.cargo = std::string(CargoTypeName(static_cast<int>(carried->second.item)));
  }
  for (int team = 1; team <= 2; ++team) {
    // The session's uplinks are indexed by team number and the report's from zero, so team 2 goes
    // to slot 1. A carrier of 0 means nobody.
    const auto& uplink = session.uplinks[static_cast<std::size_t>(team)];
    report.carries_uplink[static_cast<std::size_t>(team - 1)] =
        uplink.carrier != 0 && uplink.carrier == static_cast<std::uint32_t>(session.own_vehicle_id);
  }
  report.local_team = session.LocalTeam();
  return report;
}

void RunInputServices::SendChat(const std::string& text, int destination, int player) {
  s_.session->SendChat(text, destination, player);
}

void RunInputServices::UpdateTargetSelector() {
  s_.target_selector.Update(*s_.session, ViewFieldOfView(s_));
  // The copy in the run state is what UpdateMods and InputPhase read, so it has to follow each
  // update.
  s_.target_id = s_.target_selector.target_id;
}

void RunInputServices::RepeatMenuKey(std::uint64_t clock_ms) {
  s_.game_menu.RepeatHeldKey(s_.menu_settings, clock_ms);
  // Applied after each repeat because a held key can keep changing a setting.
  s_.preferences->Apply(s_.menu_settings);
}

void RunInputServices::UpdateDockScreen() { consumers::UpdateDockScreen(s_); }

void RunInputServices::DriveDockKeys(bool game_input_free, std::uint64_t clock_ms) {
  consumers::DriveDockKeys(s_, game_input_free, clock_ms);
}

// Tells three cases apart: no value without a living own vehicle, true when it is docked or its
// body sleeps, false otherwise.
std::optional<bool> RunInputServices::MinimumThrustRequired() {
  GameSession& session = *s_.session;
  if (session.own_vehicle_id == 0) return std::nullopt;
  const Entity* own = session.entities.Find(session.own_vehicle_id);
  // Written as a negated comparison so that a NaN health also counts as not alive.
  if (own == nullptr || !(own->health > 0.0f)) return std::nullopt;
  bool asleep = false;
  // Without a network world or a local body the vehicle counts as awake, and docking alone
  // decides.
  if (session.network_world) {
    if (const physics::PhysicsBody* body = session.network_world->LocalVehicle()) asleep = body->state.sleeping;
  }
  return session.docking.docked || asleep;
}

void RunInputServices::UpdateMods(bool game_input_free, std::uint64_t clock_ms) {
  ModHost::Impl& mods = s_.mod_host->Internals();
  // InputPhase makes the same two calls before events are routed; these let the input code pass on
  // later values.
  mods.SetTargetId(s_.target_id);
  mods.SetGameInputActive(game_input_free, clock_ms);
}

InputTuning ModInputTuning(RunState& s) {
  const std::array<float, 4> t = s.mod_host->Internals().GetInputTuning();
  // The four values fill InputTuning by position, so the mods' array and the struct's fields must
  // keep the same order.
  return {t[0], t[1], t[2], t[3]};
}

}  // namespace quorvel::client
