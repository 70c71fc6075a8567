#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "mods/host/mod_loader.h"

namespace quorvel::client {

class GameSession;

/// Where the mods and their files are, built by the run from its options.
struct ModHostOptions {
  std::filesystem::path mods_root;       // --mods-dir, else "mods" in the player folder
  std::filesystem::path selection_file;  // --mods-config, else "client-mods.ini"
  std::filesystem::path mod_log;         // --mods-log, else "client-mods.log"
  std::string session_mod_id;            // --session-mod
  bool no_mods = false;                  // --no-mods
};

/// Loads the player's enabled mods once per process and shuts them down in
/// reverse order when destroyed.
class ModHost {
 public:
  struct Impl;
  explicit ModHost(std::unique_ptr<Impl> impl);
  ~ModHost();
  ModHost(const ModHost&) = delete;
  ModHost& operator=(const ModHost&) = delete;

  /// Throws when the selection is unusable or the selected session mod did
  /// not load; the mods loaded so far are shut down first.
  void SelectMods(const ModHostOptions& options);

  Impl& Internals() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

std::unique_ptr<ModHost> CreateModHost(GameSession& session, std::filesystem::path data_folder);
/// The same with another library loader (tests load in-process mods).
std::unique_ptr<ModHost> CreateModHost(GameSession& session, std::filesystem::path data_folder, ModLoader loader);

/// The SDK build identity this host was built with.
const char* ModSdkBuild();

}  // namespace quorvel::client
