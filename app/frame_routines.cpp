/*
 * Names the interface state for logs, decides whether the front end keeps the escape key, and
 * applies or resets run settings on request. The two name functions return static text, so a
 * caller may keep the pointer as long as the front end's own page name lives. The functors work
 * through references and skip empty function members.
 */
#include "app/frame_routines.h"

#include <array>
#include <string>
#include <vector>

#include "frontend/front_end_snapshot.h"

namespace quorvel::client {
namespace {

constexpr int kScreenGame = 0;
constexpr int kScreenFrontEnd = 1;

}  // namespace

const char* GameMenuPageName(int page) {
  static constexpr std::array<const char*, 6> kNames = {"menu-root",  "menu-options",  "menu-graphics",
                                                        "menu-sound", "menu-controls", "menu-terrain"};
  // The range test precedes the cast: -1 as an index would become a huge unsigned number. Both -1
  // and 6 give the root page.
  if (page < 0 || page >= static_cast<int>(kNames.size())) return "menu-root";
  return kNames[static_cast<std::size_t>(page)];
}

// The tests run from the topmost layer down, so the first match wins: with the command dialogue
// open over the game menu, the result is "command_dialogue".
const char* UiStateName(const UiStateInputs& in) {
  if (in.command_dialogue_open) return "command_dialogue";
  if (in.game_menu_open) return GameMenuPageName(in.game_menu_page);
  if (in.help_visible) return in.help_mode ? "help" : "motd";
  if (in.game_input_allowed) {
    if (in.looking_at_carrying_list && in.has_own_vehicle) return "carrying-list";
    if (in.looking_at_player_list) return "player-list";
  }
  if (in.screen_mode == kScreenGame) return in.refuel_pad_open && !in.map_open ? "refuel-pad" : "game";
  if (in.screen_mode == kScreenFrontEnd) {
    if (in.front_end_page == frontend::kPageEntry && in.entry_map_shown) return "entry-overview";
    return in.front_end_page_name != nullptr ? in.front_end_page_name : "unknown";
  }
  return "game";
}

bool FrontEndTakesEscape(const FrontEndEscapeState& s) {
  // Relies on the numeric order of the page constants.
  if (s.page < frontend::kPageTeams) return false;
  if (s.dialog_open) return true;
  return s.page == frontend::kPageSquads && s.mode == 0 && s.info_view == 1 && s.selected_row >= 0;
}

void ListBindingsLoader::operator()(int vehicle_kind) const {
  list_bindings.LoadKeymaps(keymap_folder, vehicle_kind);
  // Must follow the load, which brings in the actions this filter drops.
  list_bindings.RetainTouchkeyActions({"looking_at_player_list", "looking_at_carrying_list"});
}

bool BrightnessApplier::operator()() const {
  const float b = preferences.brightness;
  if (b == 1.0f) return true;
  return backend.TintFrame({b, b, b}, {0.0f, 0.0f, 0.0f});
}

void SceneOptionApplier::operator()() const {
  const int f = texture_filter;
  world_scene.texture_filtering = static_cast<std::uint32_t>(f);
  world_scene.anisotropy = preferences.anisotropy;
  ui_scene.texture_filtering = static_cast<std::uint32_t>(f);
  if (ui_images) ui_images(f);
  if (effects) effects(f);
  if (briefing_images_left) briefing_images_left(f);
  if (briefing_images_right) briefing_images_right(f);
}

void InputStateReset::operator()(std::uint64_t now) const {
  bindings.ReleaseAll(now);
  list_bindings.ReleaseAll(now);
  // Emptied after the release, so nothing queued by then acts later.
  static_cast<void>(list_bindings.TakeQueuedInputs());
  if (release_dock_keys) release_dock_keys();
  shift_held = false;
  joystick_buttons = 0;
  if (cancel_diagnostics_drag) cancel_diagnostics_drag();
}

}  // namespace quorvel::client
