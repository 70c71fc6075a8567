#pragma once

// Small routines of the multiplayer run that the frame, the event routes and
// the session script share. Each bound routine holds references to the run
// state it works on; parts of the interface that live in other subsystems
// are reached through the function members.

#include <cstdint>
#include <filesystem>
#include <functional>

#include "app/client_preferences.h"
#include "renderer/backend.h"
#include "settings/control_bindings.h"
#include "world/scene_renderer.h"

namespace quorvel::client {

/// What the interface-state name depends on, read from the run state.
struct UiStateInputs {
  bool command_dialogue_open = false;
  bool game_menu_open = false;
  int game_menu_page = 0;
  bool help_visible = false;
  bool help_mode = true;  // false: the message of the day
  bool game_input_allowed = false;
  bool has_own_vehicle = false;
  bool looking_at_carrying_list = false;  // the list bindings hold the action
  bool looking_at_player_list = false;
  int screen_mode = 1;  // 1 front end, 0 game view
  bool refuel_pad_open = false;
  bool map_open = false;
  int front_end_page = 0;
  bool entry_map_shown = false;
  /// The front end's own name of its page; null gives "unknown".
  const char* front_end_page_name = nullptr;
};

/// The interface state's name for the slow-frame line, the trace and the
/// session report: a static text.
const char* UiStateName(const UiStateInputs& inputs);

/// "menu-root" .. "menu-controls" for pages 0 to 4, "menu-terrain" for 5.
const char* GameMenuPageName(int page);

/// The front-end members the escape rule reads.
struct FrontEndEscapeState {
  int page = 0;
  bool dialog_open = false;  // the prompt or the lobby chat's entry line is open
  int mode = 0;              // the information page shown (0 squads)
  int info_view = 0;         // the squads page's action (1 forming a squad)
  int selected_row = -1;     // the squads form field that has the keyboard, -1 none
};

/// Whether the front end keeps the escape key for itself.
bool FrontEndTakesEscape(const FrontEndEscapeState& state);

/// Reloads the list-action bindings for a vehicle kind: only the touch keys
/// of the two list actions stay.
struct ListBindingsLoader {
  ControlBindings& list_bindings;
  const std::filesystem::path& keymap_folder;
  void operator()(int vehicle_kind) const;
};

/// Tints the current frame by the brightness preference; true without a
/// tint at full brightness, else the backend's result.
struct BrightnessApplier {
  const ClientPreferences& preferences;
  osk::renderer::Backend& backend;
  bool operator()() const;
};

/// Receives the texture filter (0 Sharp, 1 Classic, 2 Smooth).
using TextureFilterSink = std::function<void(int)>;

/// Spreads the caller's texture filter to every renderer that keeps one.
struct SceneOptionApplier {
  world::SceneRenderer& world_scene;
  const int& texture_filter;
  const ClientPreferences& preferences;
  world::SceneRenderer& ui_scene;
  TextureFilterSink ui_images;
  TextureFilterSink effects;
  TextureFilterSink briefing_images_left;
  TextureFilterSink briefing_images_right;
  void operator()() const;
};

/// Lets go of everything held: keys of both bindings, the refuel pad's keys,
/// shift, joystick buttons and a diagnostic-widget drag.
struct InputStateReset {
  ControlBindings& bindings;
  ControlBindings& list_bindings;
  bool& shift_held;
  std::uint32_t& joystick_buttons;
  std::function<void()> release_dock_keys;
  std::function<void()> cancel_diagnostics_drag;
  void operator()(std::uint64_t now) const;
};

}  // namespace quorvel::client
