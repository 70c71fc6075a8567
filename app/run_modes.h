#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/options.h"

namespace quorvel::client {

/// The `GameOptions` of a multiplayer start: checks that no local scene or
/// time option applies, supplies the data folder ("data" beside the
/// executable unless `--data` was given) and copies the presentation and
/// output settings. A hidden run without limits renders one frame.
/// connect.ini is not consulted here.
GameOptions PrepareMultiplayerOptions(const LaunchOptions& options,
                                      const std::function<std::filesystem::path()>& executable_directory);

/// Throws for options that only the multiplayer client honours.
void CheckLocalModeOptions(const LaunchOptions& options);

/// The arguments passed on at a restart: a leading "--user-dir" pair is
/// dropped (the launcher supplies its own).
std::vector<std::wstring> RestartArguments(std::vector<std::wstring> arguments);

}  // namespace quorvel::client
