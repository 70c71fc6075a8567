#include "app/run_consumers.h"

#include "app/run_state.h"

// STAND-INS. The run does not hold these screens yet: each answers as a closed
// screen that takes no input, so the routes pass every event on. Whoever wires
// a screen into the run replaces the bodies of its section here.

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

// --- Help and message-of-the-day screen (stand-in) ---

bool HelpVisible(RunState&) { return false; }
bool HelpMode(RunState&) { return true; }
void HelpInput(RunState&, const ui::UiEvent&) {}
void OpenHelp(RunState&) {}
void OpenMessageOfTheDay(RunState&) {}

// --- Map screen (stand-in) ---

void MapScreenInput(RunState&, const ui::UiEvent&, std::uint64_t) {}
bool CancelMapAction(RunState&) { return false; }
bool MarkerDialogOpen(RunState&) { return false; }
void ResetMapScreen(RunState&) {}

// --- Refuel pad (stand-in) ---

bool DockKey(RunState&, const ui::UiEvent&, bool, std::uint64_t) { return false; }
void ReleaseDockKeys(RunState&) {}
bool DockOpen(RunState&) { return false; }
void UpdateDockScreen(RunState&) {}
void DriveDockKeys(RunState&, bool, std::uint64_t) {}

// --- Information pages (stand-in) ---

void RequestStatistics(RunState&, const std::string&, bool) {}

// --- Effects (stand-in until the effects are in the run) ---

void ResetEffects(RunState&) {}

// --- HUD message entry (stand-in until the HUD is in the run) ---

bool ChatEntryOpen(RunState&) { return false; }
void LayOutChatPanel(RunState&, const ui::UiRect&, const ui::UiRect&) {}
int HudMessageKey(RunState&, const ui::UiEvent&, std::uint64_t) { return 0; }
std::string ChatEntryText(RunState&) { return {}; }

}  // namespace quorvel::client::consumers
