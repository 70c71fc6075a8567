#include "app/run_consumers.h"

#include <exception>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "app/frame_input.h"
#include "app/run_game.h"
#include "app/run_state.h"
#include "net/protocol/client_requests.h"
#include "ui/dock_snapshot.h"

// The screens the event routes and the input step reach by name, each answering
// from the run's own object of that screen.

namespace quorvel::client::consumers {

void ShowFailure(RunState& s, const std::string& text) {
  ++s.failed_requests;
  s.session->PostHudMessage(text);
}

void ShowDisplayNotice(RunState& s) {
  if (std::string notice = s.window->TakeDisplayNotice(); !notice.empty()) ShowFailure(s, notice);
}

// --- Command console and diagnostic widgets ---

bool ConsoleOpen(RunState& s) { return s.command_dialogue->IsOpen(); }
void ReleaseConsoleInput(RunState& s, std::uint64_t clock) { s.command_dialogue->ReleaseInput(clock); }
bool ConsoleHotkey(RunState& s, const std::string& key, bool down, bool repeat, std::uint64_t clock,
                   bool open_allowed) {
  return s.command_dialogue->HandleHotkey(key, down, repeat, clock, open_allowed);
}
int ConsoleKey(RunState& s, const ui::UiEvent& u) { return s.command_dialogue->HandleKey(u); }
std::string ConsoleReply(RunState& s) { return s.command_dialogue->LastReply(); }
void OpenConsole(RunState& s, std::uint64_t) { s.command_dialogue->Open(); }
void LoadConsoleKeyBindings(RunState& s, int vehicle_kind) {
  // A vehicle without its key map keeps the console's last binding; the player is told.
  try {
    s.command_dialogue->LoadKeyBindings(s.keymap_folder, vehicle_kind);
  } catch (const std::exception& error) {
    ShowFailure(s, error.what());
  }
}
void CloseConsoleDialog(RunState& s) { s.command_dialogue->CloseDialog(); }
bool HasConsoleCommand(RunState& s, const std::string& name) { return s.command_dialogue->HasCommand(name); }
std::string ExecuteConsoleLine(RunState& s, const std::string& line) {
  return s.command_dialogue->ExecuteCommandLine(line);
}
void SendChatLine(RunState& s, const std::string& text) {
  if (s.command_dialogue->HasCommand(std::string(CommandWord(text)))) {
    const std::string reply = s.command_dialogue->ExecuteCommandLine(text);
    if (!reply.empty()) s.session->PostHudNotice(reply);
    return;
  }
  s.session->SendChat(text, 0, 0);
}
bool DiagnosticsDragging(RunState& s) { return s.diagnostics->IsDragging(); }
bool DiagnosticsTakeEvent(RunState& s, const ui::UiEvent& u, bool take_pointer) {
  return s.diagnostics->HandleInput(u, take_pointer);
}
void CancelDiagnosticsDrag(RunState& s) { s.diagnostics->CancelDrag(); }

void RegisterRunCommands(RunState& s) {
  ui::CommandDialogue& console = *s.command_dialogue;
  const auto add = [&console](const char* name, std::function<void()> effect) {
    console.RegisterCommand(name, 0, 0, name, [effect = std::move(effect)](const std::vector<std::string>&) {
      effect();
      return std::string();
    });
  };
  // Not saved here: the menu saves the preferences when it closes.
  add("toggle_radar_ranges", [&s] { s.preferences->radar_ranges = !s.preferences->radar_ranges; });
  add("cycle_map_type", [&s] { s.map_type = (s.map_type + 1) % 3; });
  add("clear_target", [&s] {
    s.target_selector.Execute(*s.session, "clear_target", ViewFieldOfView(s), s.frame_clock_ms);
    s.target_id = 0;
  });
  add("scroll_text_upward", [&s] {
    ui::MessagePanel& panel = s.game_view->GetHud().message_panel;
    panel.scroll_bar.ScrollBy(-1);
    panel.follow = false;
  });
  add("scroll_text_downward", [&s] {
    ui::MessagePanel& panel = s.game_view->GetHud().message_panel;
    panel.scroll_bar.ScrollBy(1);
    panel.follow = true;
  });
}

// --- Help and message-of-the-day screen ---

bool HelpVisible(RunState& s) { return s.help_screen.Visible(); }
bool HelpMode(RunState& s) { return s.help_screen.HelpMode(); }
void HelpInput(RunState& s, const ui::UiEvent& u) { s.help_screen.HandleInput(u); }
void OpenHelp(RunState& s) { s.help_screen.OpenHelp(); }
void OpenMessageOfTheDay(RunState& s) { s.help_screen.OpenMessageOfTheDay(s.session->motd); }

// --- Map screen ---

void MapScreenInput(RunState& s, const ui::UiEvent& u, std::uint64_t clock) {
  GameSession& session = *s.session;
  // Only a key, a click or text acts on what the snapshots hold, and each sees
  // the session as it is at its turn. Pointer motion, the wheel and focus only
  // move the cursor or the marker dialog's focus: they build none, however
  // many a frame brings, and the frame's drawing applies its own after them.
  std::optional<ui::HudSnapshot> hud;
  std::optional<ui::MapSnapshot> map;
  if (u.kind == ui::UiEventKind::kKey || u.kind == ui::UiEventKind::kText) {
    hud = ui::BuildHudSnapshot(session, s.bindings.ActionArray(), s.bindings.MovementScale(), clock, false, false,
                               nullptr);
    map = ui::BuildMapSnapshot(session, clock);
  }
  const std::int32_t result =
      ui::HandleMapInput(s.map_screen, u, hud ? &*hud : nullptr, map ? &*map : nullptr, &session);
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
