/*
 * Turns launch options into a checked set for each start mode and trims the argument list passed
 * on at a restart. An option that the chosen mode does not accept here ends the start with a
 * runtime_error instead of being silently ignored. The three functions share no state.
 */
#include "app/run_modes.h"

#include <stdexcept>

namespace quorvel::client {

GameOptions PrepareMultiplayerOptions(const LaunchOptions& options,
                                      const std::function<std::filesystem::path()>& executable_directory) {
  if (options.local_step_ms != 0 || !options.input_script_file.empty() || options.static_scene) {
    throw std::runtime_error("Multiplayer uses real-time session scripts; local scene/time options do not apply");
  }
  // Starting from the nested options keeps the fields not assigned below, such as
  // duration_limit_ms.
  GameOptions game = options.game;
  game.data_folder = options.data_folder.empty() ? executable_directory() / "data" : options.data_folder;
  game.screenshot_file = options.screenshot_file;
  game.report_file = options.report_file;
  game.trace_file = options.trace_file;
  game.width = options.width;
  game.height = options.height;
  game.hidden = options.hidden;
  game.warp = options.warp;
  game.frame_limit = options.frame_limit;
  game.camera_mode = options.camera_mode;
  if (game.hidden && game.frame_limit == 0 && game.duration_limit_ms == 0) game.frame_limit = 1;
  return game;
}

void CheckLocalModeOptions(const LaunchOptions& options) {
  const GameOptions& game = options.game;
  if (!game.profile_file.empty()) {
    throw std::runtime_error("--profile requires the multiplayer frame loop");
  }
  if (!game.mods_folder.empty() || !game.mods_config_file.empty() || !game.mods_log_file.empty() ||
      !game.session_mod_id.empty()) {
    throw std::runtime_error(
        "Native mods run in the multiplayer client, including its startup UI; --local/--static "
        "are separate inspection modes");
  }
}

std::vector<std::wstring> RestartArguments(std::vector<std::wstring> arguments) {
  // Only a pair at the very front is dropped. The size check keeps the erase in range, so a lone
  // "--user-dir" stays, as does a pair further back.
  if (arguments.size() >= 2 && arguments[0] == L"--user-dir") {
    arguments.erase(arguments.begin(), arguments.begin() + 2);
  }
  return arguments;
}

}  // namespace quorvel::client
