#pragma once

// The session script of unattended multiplayer runs: rows of a session-clock
// time and a command, each run once when the clock reaches its time, doing
// what a player would (team, spawn, steer, fire, chat, target, keys, text,
// pointer, map, reconnect, quit) and what a test run needs (snapshots,
// reports, a sound check, a fixed camera). Also the interface form of a
// window event that the menus, screens and text entries take.

#include <cstdint>
#include <filesystem>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/client_preferences.h"
#include "net/session/game_session.h"
#include "net/session/target_selector.h"
#include "renderer/window/window_event.h"
#include "settings/control_bindings.h"
#include "ui/ui_event.h"
#include "ui/ui_viewport.h"
#include "world/camera.h"

namespace quorvel::client {

struct ScriptRow {
  std::uint64_t time_ms = 0;  // session clock, 1 at the start of the run
  std::string command;
};

/// Rows of a script text; CR LF ends a line like LF. Throws std::runtime_error
/// with the row's reason.
std::vector<ScriptRow> ParseSessionScript(std::istream& in);
/// Empty for an empty path, without touching the file system.
std::vector<ScriptRow> ReadSessionScript(const std::filesystem::path& path);

/// The interface key code of a window key name; 0 for names the interface
/// does not know.
std::int32_t UiKeyCode(std::string_view key_name);

/// A window event's float value as a whole number; values that are not
/// finite or lie beyond a billion give 0.
std::int32_t WholeEventValue(float value);

/// The interface event of a window event at a logical pointer position: the
/// one conversion of the window's events and the script's rows.
ui::UiEvent ScriptKeyEvent(const osk::renderer::WindowEvent& event, ui::UiPoint pointer);

/// The routines of the run that script commands go through. A part the run
/// does not have yet keeps its default: a command that needs it fails with a
/// "not available" text, and a key's route passes the key on.
class ScriptRoutes {
 public:
  virtual ~ScriptRoutes() = default;

  virtual void SyncPresenterAspect() {}
  virtual void ConnectToServer(bool interactive);
  virtual void ResetInputState(std::uint64_t /*now*/) {}
  /// Ends the connection as the run's other disconnects do.
  virtual void Disconnect();
  virtual ui::UiViewport InterfaceViewport() const { return {0, 0, 640, 480}; }
  virtual void PreloadSamples();
  /// Writes the session report of the current run state to `path`.
  virtual void WriteReport(const std::filesystem::path& path);

  // Interface state the text and map commands depend on.
  virtual bool HasMapScreen() const { return false; }
  virtual bool CommandEntryOpen() const { return false; }
  virtual bool MenuOrHelpOpen() const { return false; }
  virtual bool MapTextEntryActive() const { return false; }
  virtual bool ChatEntryActive() const { return false; }
  /// A password field holds the keyboard: a key row types into it.
  virtual bool PasswordEntryActive() const { return false; }

  // Event routes; true: consumed.
  virtual bool HandleUiInput(const ui::UiEvent& /*event*/) { return false; }
  virtual bool RouteToFrontEnd(const ui::UiEvent& event);
  virtual bool RouteToMapScreen(const ui::UiEvent& event);
  /// Without a chat entry nothing is consumed.
  virtual bool RouteToChatEntry(const ui::UiEvent& /*event*/) { return false; }
  virtual bool RouteToCommandDialogue(const osk::renderer::WindowEvent& /*event*/) { return false; }
  virtual void RouteToControls(const osk::renderer::WindowEvent& /*event*/) {}
  virtual void RouteKeyEvent(const osk::renderer::WindowEvent& event);
  virtual bool TrackShiftKey(const osk::renderer::WindowEvent& /*event*/) { return false; }
};

/// The run state the commands change.
struct ScriptRunState {
  int& requested_team;
  bool& team_requested;
  int& keymap_vehicle;
  bool& auto_spawn;
  GameSession& session;
  bool& script_controls_active;
  ActionArray& script_actions;
  int& target_id;
  TargetSelector& target_selector;
  bool& world_ready;
  int& screen_mode;
  bool& map_open;
  float& pointer_x;
  float& pointer_y;
  ControlBindings& bindings;
  std::optional<std::filesystem::path>& pending_snapshot;
  std::optional<Camera>& camera_override;
  const ClientPreferences& preferences;
  bool& quit_requested;
  /// The session trace, or null; lines are written only while it is good.
  std::ostream* trace = nullptr;
};

/// Runs one row's command at session clock `now`; every failure throws.
/// After success one trace line records the command; typed text, and keys
/// that went to a password field, appear there only as "text [redacted]"
/// and "key [redacted]".
struct ScriptCommandExecutor {
  ScriptRunState state;
  ScriptRoutes& routes;
  void operator()(const std::string& command, std::uint64_t now) const;
};

/// Runs the rows due at `clock` from `next_row` on, in order; stops early,
/// leaving later due rows for later frames, once a snapshot is pending.
void RunDueScriptRows(const std::vector<ScriptRow>& rows, std::size_t& next_row, std::uint64_t clock,
                      const ScriptCommandExecutor& execute);

}  // namespace quorvel::client
