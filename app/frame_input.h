#pragma once

// The input step of a game frame: joystick, pointer and the action names the
// key bindings triggered become effects and the frame's 22-float action array.
// The services it drives belong to the run and sit behind FrameInputServices,
// so the order of effects can be checked with a fake.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/control_bindings.h"

namespace osk::renderer {
struct JoystickState;
}

namespace quorvel::client {

class ClientPreferences;

/// The preference values the input step scales by.
struct InputPreferences {
  float sensitivity = 1.0f;
  float mouse_x = 0.08f;
  float mouse_y = 0.09f;
  bool mouse_invert = false;
  float joystick_x = 0.7f;
  float joystick_y = 0.7f;
  bool joystick_invert = false;
};
InputPreferences InputPreferencesOf(const ClientPreferences& preferences);

/// What a distress call reports of the own vehicle.
struct OwnVehicleReport {
  std::string grid;  // the map grid reference of its position
  float hull_fraction = 0.0f;
  float fuel_fraction = 0.0f;
  std::optional<std::string> cargo;    // the carried cargo's type name
  std::array<bool, 2> carries_uplink;  // team 1's and team 2's uplink
  int local_team = 0;
};

/// The run's services the input step calls, in the order the step names them.
class FrameInputServices {
 public:
  virtual ~FrameInputServices() = default;

  virtual bool HasCommand(const std::string& name) = 0;
  /// Runs a console line; the reply (may be empty).
  virtual std::string ExecuteCommandLine(const std::string& line) = 0;
  virtual void PostHudNotice(const std::string& text) = 0;
  virtual void PostHudMessage(const std::string& text) = 0;
  /// The chat entry's route with a synthetic fresh enter press.
  virtual void OpenChatEntry(std::uint64_t clock_ms) = 0;
  virtual void OpenGameMenu(std::uint64_t clock_ms) = 0;
  /// Toggles the map screen (a fresh map when it opens), then releases held input.
  virtual void ToggleMap(std::uint64_t clock_ms) = 0;
  virtual void OpenHelp(std::uint64_t clock_ms) = 0;
  virtual void OpenCommandDialogue(std::uint64_t clock_ms) = 0;
  virtual void SendDropRequest(bool deploy) = 0;
  /// The target selector's action; true when it knew the name (its sound is played then).
  virtual bool ExecuteTargeting(const std::string& action, std::uint64_t clock_ms) = 0;
  /// Set while the session has an own vehicle.
  virtual std::optional<OwnVehicleReport> OwnVehicle() = 0;
  virtual void SendChat(const std::string& text, int destination, int player) = 0;

  virtual void UpdateTargetSelector() = 0;
  /// The game menu's held-key repeat and the copy of its settings into the preferences.
  virtual void RepeatMenuKey(std::uint64_t clock_ms) = 0;
  virtual void UpdateDockScreen() = 0;
  /// Repeats the refuel pad's held keys and sends its requests; else releases them.
  virtual void DriveDockKeys(bool game_input_free, std::uint64_t clock_ms) = 0;
  /// Set while the own hull fraction is above 0: whether the vehicle is docked or asleep.
  virtual std::optional<bool> MinimumThrustRequired() = 0;
  virtual void UpdateMods(bool game_input_free, std::uint64_t clock_ms) = 0;
};

/// What the input step carries from frame to frame.
struct FrameInputState {
  std::uint32_t joystick_buttons = 0;
  bool voice_key_held = false;
  std::optional<std::uint64_t> last_distress;
};

/// The frame's part of the input step.
struct FrameInputFrame {
  bool game_input_free = false;
  bool script_controls_active = false;
  ControlBindings::Actions script_actions{};
  float joystick_x = 0.0f;  // the poll's axes and buttons; zero without a device
  float joystick_y = 0.0f;
  std::uint32_t joystick_buttons = 0;
  float dx = 0.0f;  // the pointer motion summed over the frame's events
  float dy = 0.0f;
  float wheel = 0.0f;
  int connection_state = 0;
  bool game_menu_open = false;
  bool help_visible = false;
  bool command_dialogue_open = false;
};

inline constexpr int kConnectionReady = 8;
inline constexpr std::uint64_t kDistressSpacingMs = 3000;
inline constexpr int kDistressChatDestination = 4;

/// The first word of a console line or an action name: up to the first blank or tab.
std::string_view CommandWord(std::string_view line);

/// Key events "joy1".."joy32" for every button bit that differs, in button order.
std::vector<std::pair<std::string, bool>> JoystickButtonEdges(std::uint32_t before, std::uint32_t after);

/// The quoted text after the first 8 characters of a "distress" action, backslash
/// escapes undone; "Distress call" when no quoted text can be read.
std::string DistressText(std::string_view action);

/// "<text> in <grid>: <hull>% hull, <fuel>% fuel." and what the vehicle carries.
std::string DistressMessage(const std::string& text, const OwnVehicleReport& own);

/// Runs the step; returns the frame's action array.
ControlBindings::Actions ProcessFrameInput(FrameInputState& state, const FrameInputFrame& frame,
                                           const InputPreferences& preferences, ControlBindings& bindings,
                                           FrameInputServices& services, std::uint64_t clock_ms);

}  // namespace quorvel::client
