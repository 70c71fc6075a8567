#pragma once

// The background update check: while the player sits in the front end, a
// detached worker thread checks the signed feed now and then, and the frame
// learns once that a newer version is available.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "update/update_files.h"

namespace quorvel::client {

class UpdateMonitor {
 public:
  /// Shared by the monitor and a running worker; freed by whichever lets go last.
  struct State {
    // Written before any worker exists, read-only afterwards (no lock).
    std::filesystem::path root;
    osk::update::Settings settings;
    bool enabled = false;
    std::string buildVersion;
    std::function<std::string(const State&)> check;
    // Guarded by mutex.
    std::mutex mutex;
    bool checkRunning = false;
    bool checkRequested = false;
    bool noticeTaken = false;
    std::uint64_t nextCheckMs = 0;  // session clock; 0 until the schedule starts
    std::uint64_t lastCheckMs = 0;  // start of the last check; 0 before the first
    std::string foundVersion;       // never cleared once set
  };

  /// The check itself: the version found, or empty; may throw anything.
  using Check = std::function<std::string(const State&)>;
  /// Runs the body on a new thread that nobody joins; throws std::system_error
  /// when no thread can be made.
  using WorkerStarter = std::function<void(std::function<void()>)>;
  struct Hooks {
    Check check;                 // default: `DefaultUpdateCheck`
    WorkerStarter start_worker;  // default: a detached std::thread
  };

  static constexpr std::uint64_t kFirstCheckDelayMs = 900000;
  static constexpr std::uint64_t kCheckPeriodMs = 10800000;
  static constexpr std::uint64_t kRequestSpacingMs = 60000;

  /// Reads update.ini on the calling thread. Enabled only with a root, a
  /// build version, a signing key built in and a usable update.ini.
  UpdateMonitor(std::filesystem::path root, std::string build_version, Hooks hooks = {});

  bool IsEnabled() const;
  /// Called every frame with the session clock; allowed while the front end
  /// is shown. Starts the worker when a check is due or requested. When no
  /// thread can be made it throws std::system_error and starts no check again.
  void Schedule(std::uint64_t now_ms, bool allowed);
  void RequestCheck();
  bool IsUpdateReady() const;
  /// The found version, handed out once per run.
  bool TakeNotice(std::string& out);

  /// Lets a caller see when the last reference to the state is gone.
  std::weak_ptr<const State> WatchState() const { return state_; }

 private:
  std::shared_ptr<State> state_;
  WorkerStarter start_worker_;
};

/// Whether the game menu offers "Restart to Update": updates are enabled and
/// a newer version was found or the server demands an update.
bool OffersRestartToUpdate(const UpdateMonitor& monitor, bool server_requires_update);

/// The real check: fetch and verify the feed, compare it with the installation.
std::string DefaultUpdateCheck(const UpdateMonitor::State& state);

/// The worker's body: runs the check, swallowing every failure, and records the result.
void RunUpdateCheck(UpdateMonitor::State& state);

/// The worker thread's entry; its reference to the state goes when it returns.
void UpdateCheckThread(const std::shared_ptr<UpdateMonitor::State>& state);

}  // namespace quorvel::client
