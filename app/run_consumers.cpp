#include "app/run_consumers.h"

#include "app/run_state.h"
#include "net/protocol/client_requests.h"
#include "ui/dock_snapshot.h"

// STAND-INS. The run does not hold most of these screens yet: each answers as a
// closed screen that takes no input, so the routes pass every event on. Whoever
// wires a screen into the run replaces the bodies of its section here (the map
// screen's, the help screen's and the refuel pad's sections are wired).

namespace quorvel::client::consumers {

// --- Command console and diagnostic widgets (stand-in) ---

bool ConsoleOpen(RunState&) { return false; }
void ReleaseConsoleInput(RunState&, std::uint64_t) {}
bool ConsoleHotkey(RunState&, const std::string&, bool, bool, std::uint64_t, bool) { return false; }
int ConsoleKey(RunState&, const ui::UiEvent&) { return 0; }
std::string ConsoleReply(RunState&) { return {}; }
void OpenConsole(RunState&, std::uint64_t) {}
void LoadConsoleKeyBindings(RunState&, int) {}
void CloseConsoleDialog(RunState&) {}
bool HasConsoleCommand(RunState&, const std::string&) { return false; }
std::string ExecuteConsoleLine(RunState&, const std::string&) { return {}; }
bool DiagnosticsDragging(RunState&) { return false; }
bool DiagnosticsTakeEvent(RunState&, const ui::UiEvent&, bool) { return false; }
void CancelDiagnosticsDrag(RunState&) {}

// --- Help and message-of-the-day screen ---

bool HelpVisible(RunState& s) { return s.help_screen.Visible(); }
bool HelpMode(RunState& s) { return s.help_screen.HelpMode(); }
void HelpInput(RunState& s, const ui::UiEvent& u) { s.help_screen.HandleInput(u); }
void OpenHelp(RunState& s) { s.help_screen.OpenHelp(); }
void OpenMessageOfTheDay(RunState& s) { s.help_screen.OpenMessageOfTheDay(s.session->motd); }

// --- Map screen ---

void MapScreenInput(RunState& s, const ui::UiEvent& u, std::uint64_t clock) {
  GameSession& session = *s.session;
  const ui::HudSnapshot hud =
      ui::BuildHudSnapshot(session, s.bindings.ActionArray(), s.bindings.MovementScale(), clock, false, false, nullptr);
  const ui::MapSnapshot map = ui::BuildMapSnapshot(session, clock);
  const std::int32_t result = ui::HandleMapInput(s.map_screen, u, &hud, &map);
  for (const ui::MapRequest& request : ui::TakePendingMapRequests(s.map_screen)) {
    if (request.is_new != 0) {
      session.SendBeaconRequest(request.marker);
    } else {
      session.SendBeaconModify(request.marker, request.remove == 0);
    }
  }
  if (const std::string order = ui::TakePendingOrder(s.map_screen); !order.empty()) session.SendChat(order, 2, 0);
  if (result == ui::kMapCycleType) s.map_type = (s.map_type + 1) % 3;
  if (result == ui::kMapTarget) {
    s.target_selector.SetTarget(session, s.map_screen.target_request);
    s.target_id = s.target_selector.target_id;
  }
  if (result == ui::kMapUsed || result == ui::kMapCycleType) s.sound->Play("CLICK_MINOR", std::nullopt, 0, 1.0f);
}

bool CancelMapAction(RunState& s) { return ui::CancelMapAction(s.map_screen); }
bool MarkerDialogOpen(RunState& s) { return s.map_screen.marker_dialog.edited.has_value(); }
void ResetMapScreen(RunState& s) { ui::ResetMapScreen(s.map_screen); }

// --- Refuel pad ---

bool DockKey(RunState& s, const ui::UiEvent& u, bool shift_held, std::uint64_t clock) {
  return s.dock_screen.HandleKey(u, shift_held, clock);
}
void ReleaseDockKeys(RunState& s) { s.dock_screen.ReleaseKeys(); }
bool DockOpen(RunState& s) { return s.dock_screen.Active(); }
void UpdateDockScreen(RunState& s) { s.dock_screen.Update(ui::BuildDockSnapshot(*s.session), s.map_open); }
void DriveDockKeys(RunState& s, bool game_input_free, std::uint64_t clock) {
  if (!game_input_free) {
    s.dock_screen.ReleaseKeys();
    return;
  }
  s.dock_screen.RepeatKeys(s.route.shift_held, clock);
  // The screen changes nothing itself: the server answers each demand through its snapshots.
  for (const ui::LoadRequest& request : s.dock_screen.TakeRequests()) {
    s.session->SendRequest(
        server::protocol::EncodeWeaponDemand(static_cast<std::uint32_t>(request.slot), request.delta));
  }
}

// --- Effects ---

void ResetEffects(RunState& s) { s.game_view->ResetEffects(); }

// --- HUD message entry ---

bool ChatEntryOpen(RunState& s) { return s.game_view->ChatEntryOpen(); }
void LayOutChatPanel(RunState& s, const ui::UiRect& log, const ui::UiRect& scroll_bar) {
  s.game_view->LayOutChatPanel(log, scroll_bar);
}
int HudMessageKey(RunState& s, const ui::UiEvent& u, std::uint64_t clock) {
  return s.game_view->HudMessageKey(u, clock);
}
std::string ChatEntryText(RunState& s) { return s.game_view->ChatEntryText(); }

}  // namespace quorvel::client::consumers
