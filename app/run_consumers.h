#pragma once

// The run's interface consumers that the event routes, the input step and the
// drawing reach by name: the command console and diagnostic widgets, the help
// screen, the map screen, the refuel pad and the HUD's message entry. Each
// takes the run state; the ones whose screen the run does not hold yet answer
// as a closed screen that takes nothing (see run_consumers.cpp).

#include <cstdint>
#include <string>

#include "ui/ui_event.h"
#include "ui/ui_palette.h"

namespace quorvel::client {

struct RunState;

namespace consumers {

/// A request or route of the run failed: its text goes to the HUD's message
/// log, the failure is counted for the session report, and the run goes on.
void ShowFailure(RunState& s, const std::string& text);
/// A display mode the window could not set (it went back to windowed mode)
/// is shown and counted as such a failure.
void ShowDisplayNotice(RunState& s);

// Command console and diagnostic widgets.
bool ConsoleOpen(RunState& s);
/// The console's own bindings let go of every held key.
void ReleaseConsoleInput(RunState& s, std::uint64_t clock);
/// True when the key opened the console (the key is then taken from the game).
bool ConsoleHotkey(RunState& s, const std::string& key, bool down, bool repeat, std::uint64_t clock, bool open_allowed);
/// The open console's entry keys: 0 nothing, 2 typed, 3 a line ran.
int ConsoleKey(RunState& s, const ui::UiEvent& u);
std::string ConsoleReply(RunState& s);
void OpenConsole(RunState& s, std::uint64_t clock);
/// The console's own key bindings for the vehicle kind (0 Tank, 1 Scout).
void LoadConsoleKeyBindings(RunState& s, int vehicle_kind);
/// Closes the console's text dialog (a new connection, a failed one).
void CloseConsoleDialog(RunState& s);
bool HasConsoleCommand(RunState& s, const std::string& name);
/// Runs a console line; its reply (may be empty).
std::string ExecuteConsoleLine(RunState& s, const std::string& line);
/// A line typed into the HUD's or the lobby's chat entry. One whose first word
/// names a console command runs as that command, its non-empty reply posted as
/// a HUD notice, and is not sent; any other goes to the session as chat.
void SendChatLine(RunState& s, const std::string& text);
bool DiagnosticsDragging(RunState& s);
bool DiagnosticsTakeEvent(RunState& s, const ui::UiEvent& u, bool take_pointer);
void CancelDiagnosticsDrag(RunState& s);
/// The run's own console commands, each without arguments and with an empty reply:
/// "toggle_radar_ranges", "cycle_map_type", "clear_target", "scroll_text_upward",
/// "scroll_text_downward".
void RegisterRunCommands(RunState& s);

// Help and message-of-the-day screen.
bool HelpVisible(RunState& s);
/// False while the message of the day is shown.
bool HelpMode(RunState& s);
void HelpInput(RunState& s, const ui::UiEvent& u);
void OpenHelp(RunState& s);
void OpenMessageOfTheDay(RunState& s);

// Map screen.
void MapScreenInput(RunState& s, const ui::UiEvent& u, std::uint64_t clock);
/// True when a pending map action was cancelled.
bool CancelMapAction(RunState& s);
bool MarkerDialogOpen(RunState& s);
/// The map starts clean each time it opens.
void ResetMapScreen(RunState& s);

// Refuel pad.
bool DockKey(RunState& s, const ui::UiEvent& u, bool shift_held, std::uint64_t clock);
void ReleaseDockKeys(RunState& s);
bool DockOpen(RunState& s);
void UpdateDockScreen(RunState& s);
/// Repeats held pad keys and sends their requests while game input is free, else releases them.
void DriveDockKeys(RunState& s, bool game_input_free, std::uint64_t clock);

// Effects.
void ResetEffects(RunState& s);

// HUD message entry.
bool ChatEntryOpen(RunState& s);
void LayOutChatPanel(RunState& s, const ui::UiRect& log, const ui::UiRect& scroll_bar);
/// The HUD's message key: 0 not taken, 2 typed, 3 line accepted.
int HudMessageKey(RunState& s, const ui::UiEvent& u, std::uint64_t clock);
std::string ChatEntryText(RunState& s);

}  // namespace consumers
}  // namespace quorvel::client
