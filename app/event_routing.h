#pragma once

// The way of every window event through the frame's consumers: mods, console,
// list bindings, interface screens and the game menu, front end or map or chat,
// refuel pad, mods again, and last the game controls and the pointer sums.
// The consumers belong to the run and sit behind RouteServices; the order, the
// escape and menu handling and the chat panel's geometry live here.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "renderer/window/window_event.h"
#include "settings/client_settings.h"
#include "ui/game_menu.h"
#include "ui/ui_event.h"
#include "ui/ui_palette.h"

namespace quorvel::client {

class ControlBindings;

/// The run-state flags the routes read and change; later events of the same
/// frame see the changes.
struct RouteState {
  int screen_mode = 1;  // 0 game view, 1 front end
  bool map_open = false;
  float pointer_x = 0.0f;  // the last absolute window position
  float pointer_y = 0.0f;
  bool shift_held = false;
  bool voice_key_held = false;
  bool quit_requested = false;
  bool restart_to_update = false;
  bool team_switch_pending = false;
  bool world_ready = false;
  int aspect_mode = 0;
  // The frame's pointer motion sums; zero at the start of every frame.
  float dx = 0.0f;
  float dy = 0.0f;
  float wheel = 0.0f;
};

/// Results of the console's entry keys and of the HUD message key.
inline constexpr int kKeyTyped = 2;
inline constexpr int kLineAccepted = 3;

/// The run's consumers, as the routes use them.
class RouteServices {
 public:
  virtual ~RouteServices() = default;

  /// The window position in the 640 x 480 interface space.
  virtual void ToLogical(float x, float y, std::int32_t& lx, std::int32_t& ly) = 0;
  virtual void PlaySound(const std::string& name, float volume) = 0;
  /// The presenter's aspect mode: the run's in the game view, 4:3 elsewhere.
  virtual void SetPresenterAspect(int aspect_mode) = 0;
  virtual void ResetInputState(std::uint64_t clock) = 0;

  virtual bool ModsTakeEvent(const osk::renderer::WindowEvent& e, bool game_input_free, std::uint64_t clock) = 0;

  virtual bool DiagnosticsDragging() = 0;
  virtual bool DiagnosticsTakeEvent(const ui::UiEvent& u, bool take_pointer) = 0;

  virtual bool ConsoleOpen() = 0;
  virtual void ReleaseConsoleInput(std::uint64_t clock) = 0;
  virtual bool ConsoleHotkey(const std::string& key, bool down, bool repeat, std::uint64_t clock,
                             bool open_allowed) = 0;
  /// The open console's entry keys: 2 typed, 3 a line ran (its reply is posted).
  virtual int ConsoleKey(const ui::UiEvent& u) = 0;
  virtual std::string ConsoleReply() = 0;
  virtual void PostHudNotice(const std::string& text) = 0;
  virtual void PostHudMessage(const std::string& text) = 0;
  /// A request or route failed, was shown, and the run goes on: counted for the report.
  virtual void CountFailure() = 0;

  virtual bool HelpVisible() = 0;
  virtual void HelpInput(const ui::UiEvent& u) = 0;
  virtual void OpenHelp() = 0;
  virtual void OpenMessageOfTheDay() = 0;

  virtual int FrontEndPage() = 0;
  virtual bool FrontEndTakesEscape() = 0;
  /// Every change of the window's focus, whichever screen then takes the event.
  virtual void FrontEndFocus(bool focused) = 0;
  /// The front end's input and its request; may throw.
  virtual void FrontEndInput(const ui::UiEvent& u, std::uint64_t clock) = 0;
  virtual void FrontEndMessage(const std::string& text) = 0;

  virtual bool ChatEntryOpen() = 0;
  virtual bool MarkerDialogOpen() = 0;
  virtual void LayOutChatPanel(const ui::UiRect& log, const ui::UiRect& scroll_bar) = 0;
  /// The logical interface size and the viewport of the interface in window pixels.
  virtual void InterfaceViewport(std::int32_t& x, std::int32_t& y, std::int32_t& width, std::int32_t& height) = 0;
  /// The HUD's message key; 2 typed, 3 line accepted.
  virtual int HudMessageKey(const ui::UiEvent& u, std::uint64_t clock) = 0;
  virtual std::string ChatEntryText() = 0;
  /// A line typed into a chat entry (a console command's line runs as the command).
  virtual void SendChatLine(const std::string& text) = 0;

  virtual void MapScreenInput(const ui::UiEvent& u, std::uint64_t clock) = 0;
  /// True when a pending map action was cancelled.
  virtual bool CancelMapAction() = 0;

  virtual bool DockKey(const ui::UiEvent& u, bool shift_held, std::uint64_t clock) = 0;

  virtual ui::GameMenuContext MenuContext() = 0;
  virtual ClientSettings SnapshotPreferences() = 0;
  /// Copies the menu's settings into the preferences (and the bindings' mouse control).
  virtual void ApplyMenuSettings(const ClientSettings& settings) = 0;
  /// Applies and saves the preferences; may throw.
  virtual void ApplyPreferences() = 0;
  virtual int ConnectionState() = 0;
  virtual std::optional<int> AcceptedBandwidthTier() = 0;
  virtual int LocalTeam() = 0;
  virtual void RequestTeam(int team) = 0;
  /// Session, effects and target selector.
  virtual void Disconnect() = 0;
};

/// The width of the interface the chat panel is laid out in.
std::int32_t ChatInterfaceWidth(bool map_open, int aspect_mode);

/// What the game menu shows and offers, from the run's facts.
struct GameMenuFacts {
  std::string renderer;  // the options' renderer name
  int connection_state = 0;
  int local_team = 0;
  bool team_switch_pending = false;
  bool restart_offered = false;  // the update monitor's offer
  std::vector<osk::renderer::DisplayInfo> displays;
  std::string version_label;
};
ui::GameMenuContext BuildGameMenuContext(const GameMenuFacts& facts);

/// The routes of the frame's window events; each call of Route is one event.
class EventRouter {
 public:
  EventRouter(RouteState& state, RouteServices& services, ui::GameMenu& menu, ClientSettings& menu_settings,
              ControlBindings& bindings, ControlBindings& list_bindings);

  void Route(const osk::renderer::WindowEvent& e, std::uint64_t clock);

  /// No menu, screen, dialogue, text entry or map holds the input in the game view.
  bool GameInputFree();
  bool IsGameInputAllowed();

  bool HandleUiInput(const ui::UiEvent& u, std::uint64_t clock);
  void OpenGameMenu(std::uint64_t clock);
  bool RouteEventToChatEntry(ui::UiEvent u, std::uint64_t clock);

  // The links of the chain a session script's synthetic events also take.
  bool RouteEventToCommandDialogue(const osk::renderer::WindowEvent& e, std::uint64_t clock);
  void RouteEventToControls(const osk::renderer::WindowEvent& e, std::uint64_t clock);
  void RouteEventToFrontEnd(const ui::UiEvent& u, std::uint64_t clock);
  /// The map screen's keys while the map is open in the game view.
  void RouteKeyEvent(const osk::renderer::WindowEvent& e, std::uint64_t clock);
  /// The refuel pad's keys; true when the pad took the key.
  bool TrackShiftKey(const osk::renderer::WindowEvent& e, std::uint64_t clock);

 private:
  ui::UiEvent ToUi(const osk::renderer::WindowEvent& e);
  bool RouteEventToMods(const osk::renderer::WindowEvent& e, bool free, std::uint64_t clock);
  void CarryOutMenuResult(std::int32_t result, std::uint64_t clock);

  RouteState& state_;
  RouteServices& services_;
  ui::GameMenu& menu_;
  ClientSettings& menu_settings_;
  ControlBindings& bindings_;
  ControlBindings& list_bindings_;
};

}  // namespace quorvel::client
