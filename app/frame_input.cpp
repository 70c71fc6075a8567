/*
 * Turns one frame's input into the action array for the vehicle and carries out the named actions
 * on the way. ProcessFrameInput feeds joystick and pointer into the bindings, passes the actions
 * taken from them to HandleAction, then updates the target selector and dock before it reads the
 * array. FrameInputState carries the last button mask, the last distress time and the voice key
 * from frame to frame.
 */
#include "app/frame_input.h"

#include <cstdio>

#include "app/client_preferences.h"

namespace quorvel::client {
namespace {

// Must equal the length of the word HandleAction tests for, since DistressText cuts this many
// characters without checking them.
constexpr std::size_t kDistressPrefix = 8;  // "distress"

// Rounds to a whole number and does not clamp: 0.756 gives "76", 1.2 gives "120".
std::string Percent(float fraction) {
  char text[64];
  std::snprintf(text, sizeof text, "%.0f", static_cast<double>(fraction) * 100.0);
  return text;
}

void HandleAction(const std::string& action, FrameInputState& state, const FrameInputFrame& frame,
                  FrameInputServices& services, std::uint64_t clock_ms) {
  // Console commands are tried first, so a command named like a built-in action takes its place.
  const std::string first_word(CommandWord(action));
  if (!first_word.empty() && services.HasCommand(first_word)) {
    const std::string reply = services.ExecuteCommandLine(action);
    if (!reply.empty()) services.PostHudNotice(reply);
    return;
  }
  const bool ready = frame.connection_state == kConnectionReady;
  if (action == "message_mode") return services.OpenChatEntry(clock_ms);
  if (action == "main_menu") return services.OpenGameMenu(clock_ms);
  if (action == "battlefield_map") return services.ToggleMap(clock_ms);
  if (action == "help_screen") return services.OpenHelp(clock_ms);
  if (ready && (action == "drop_cargo" || action == "deploy_cargo")) {
    return services.SendDropRequest(action == "deploy_cargo");
  }
  if (action == "command_dialogue") return services.OpenCommandDialogue(clock_ms);
  // A targeting action that is not taken falls through to the tests below.
  if (ready && services.ExecuteTargeting(action, clock_ms)) return;
  if (action.starts_with("distress")) {
    if (!ready) return;
    const std::optional<OwnVehicleReport> own = services.OwnVehicle();
    if (!own) return;
    // Calls inside the spacing are dropped silently. The time is stored only when a message goes
    // out, so repeated presses do not lengthen the wait.
    if (state.last_distress && clock_ms - *state.last_distress < kDistressSpacingMs) return;
    state.last_distress = clock_ms;
    services.SendChat(DistressMessage(DistressText(action), *own), kDistressChatDestination, own->local_team);
    return;
  }
  if (action == "add_target_to_watch_list" || action == "clear_watch_list") {
    services.PostHudMessage("Watch lists are inactive in the original client build");
  }
}

}  // namespace

// A line without blanks is returned whole, because substr accepts npos as a length; a leading
// blank gives an empty word.
std::string_view CommandWord(std::string_view line) { return line.substr(0, line.find_first_of(" \t")); }

// The values are matched by position, so two swapped floats would still compile.
InputPreferences InputPreferencesOf(const ClientPreferences& p) {
  return {p.sensitivity,    p.mouse_x, p.mouse_y, p.mouse_invert, p.joystick_sensitivity_x, p.joystick_sensitivity_y,
          p.joystick_invert};
}

// Bit 0 is joy1 and bit 31 is joy32. Going from binary 0101 to 0110 gives joy1 up and joy2 down;
// joy3 is held in both and gives nothing.
std::vector<std::pair<std::string, bool>> JoystickButtonEdges(std::uint32_t before, std::uint32_t after) {
  std::vector<std::pair<std::string, bool>> edges;
  for (int i = 1; i <= 32; ++i) {
    const std::uint32_t bit = 1u << (i - 1);
    if ((before & bit) != (after & bit)) edges.emplace_back("joy" + std::to_string(i), (after & bit) != 0);
  }
  return edges;
}

// Expects a quoted text after the prefix: distress "Need fuel" gives Need fuel. A missing, empty
// or unclosed text gives the fallback, and anything after the closing quote is ignored.
std::string DistressText(std::string_view action) {
  const std::string_view fallback = "Distress call";
  if (action.size() <= kDistressPrefix) return std::string(fallback);
  std::string_view rest = action.substr(kDistressPrefix);
  const std::size_t open = rest.find_first_not_of(" \t");
  if (open == std::string_view::npos || rest[open] != '"') return std::string(fallback);
  std::string text;
  for (std::size_t i = open + 1; i < rest.size(); ++i) {
    const char c = rest[i];
    // A backslash takes the next character as it is, so an escaped quote does not end the text.
    if (c == '\\' && i + 1 < rest.size()) {
      text += rest[++i];
    } else if (c == '"') {
      return text.empty() ? std::string(fallback) : text;
    } else {
      text += c;
    }
  }
  return std::string(fallback);  // no closing quote
}

std::string DistressMessage(const std::string& text, const OwnVehicleReport& own) {
  std::string message = text + " in " + own.grid + ": " + Percent(own.hull_fraction) + "% hull, " +
                        Percent(own.fuel_fraction) + "% fuel.";
  if (own.cargo) message += " Carrying " + *own.cargo + ".";
  for (int team = 1; team <= 2; ++team) {
    // Teams count from 1, the array from 0.
    if (!own.carries_uplink[static_cast<std::size_t>(team - 1)]) continue;
    message += team == own.local_team ? " Carrying uplink." : " Carrying enemy uplink!";
  }
  return message;
}

ControlBindings::Actions ProcessFrameInput(FrameInputState& state, const FrameInputFrame& frame,
                                           const InputPreferences& preferences, ControlBindings& bindings,
                                           FrameInputServices& services, std::uint64_t clock_ms) {
  // When the joystick is not live, axes and buttons read as zero, so buttons held as a menu opens
  // produce release edges instead of staying down in the bindings.
  const bool joystick_live = frame.game_input_free && !frame.script_controls_active;
  float jx = 0.0f;
  float jy = 0.0f;
  std::uint32_t buttons = 0;
  if (joystick_live) {
    jx = frame.joystick_x * preferences.joystick_x;
    jy = frame.joystick_y * preferences.joystick_y * (preferences.joystick_invert ? -1.0f : 1.0f);
    buttons = frame.joystick_buttons;
  }
  bindings.SetJoystickAxes(jx, jy, clock_ms);
  for (const auto& [name, down] : JoystickButtonEdges(state.joystick_buttons, buttons)) {
    bindings.HandleKey(name, down, clock_ms);
  }
  // Keeps the filtered mask, not the raw one, so a button still held when input returns counts as
  // pressed again.
  state.joystick_buttons = buttons;

  // The wheel is passed unscaled. A dy of 4 with sensitivity 2, mouse_y 0.5 and invert on becomes
  // -4.
  bindings.HandlePointer(
      frame.dx * preferences.sensitivity * preferences.mouse_x,
      frame.dy * preferences.sensitivity * preferences.mouse_y * (preferences.mouse_invert ? -1.0f : 1.0f), frame.wheel,
      clock_ms);
  bindings.TakeQueuedInputs();  // the frame sends the action array instead

  for (const std::string& action : bindings.TakeActions()) HandleAction(action, state, frame, services, clock_ms);

  const bool voice = bindings.IsActionHeld("activate_voice");
  // Posted only on the frame the key goes down, not while it is held.
  if (voice && !state.voice_key_held) services.PostHudMessage("Voice service is unavailable on this server");
  state.voice_key_held = voice;

  services.UpdateTargetSelector();
  if (frame.game_menu_open) services.RepeatMenuKey(clock_ms);
  services.UpdateDockScreen();
  services.DriveDockKeys(frame.game_input_free, clock_ms);
  // Must run before the array is read below, or the raised thrust would miss this frame. A
  // script's own array is left alone.
  if (!frame.script_controls_active && frame.game_input_free) {
    if (const std::optional<bool> required = services.MinimumThrustRequired()) bindings.EnsureMinimumThrust(*required);
  }

  ControlBindings::Actions actions = frame.script_controls_active ? frame.script_actions : bindings.ActionArray();
  if (frame.game_menu_open || frame.help_visible || frame.command_dialogue_open) {
    // The vehicle keeps its requested jet setting behind the menus.
    for (std::size_t i = 0; i < actions.size(); ++i) {
      // Only this copy is zeroed, for script actions too; the bindings keep their held state.
      if (i != 5) actions[i] = 0.0f;
    }
  }
  // The array is already copied, so what mods change in the bindings here cannot alter this
  // frame's result.
  services.UpdateMods(frame.game_input_free, clock_ms);
  return actions;
}

}  // namespace quorvel::client
