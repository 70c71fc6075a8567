/*
 * Runs update checks on a worker thread and lets the frame poll for the outcome. The constructor
 * settles whether updates are enabled, Schedule decides on each call whether a check is due, and
 * RunUpdateCheck stores a found version in the State that both threads share. IsUpdateReady and
 * TakeNotice read it from there under the mutex. Once a version is stored, Schedule starts no
 * further check.
 */
#include "update/update_monitor.h"

#include <thread>
#include <utility>

#include "update/feed_check.h"

namespace quorvel::client {

namespace update = osk::update;

UpdateMonitor::UpdateMonitor(std::filesystem::path root, std::string build_version, Hooks hooks)
    : state_(std::make_shared<State>()), start_worker_(std::move(hooks.start_worker)) {
  state_->root = std::move(root);
  state_->buildVersion = std::move(build_version);
  state_->check = hooks.check ? std::move(hooks.check) : Check(DefaultUpdateCheck);
  // The tests short-circuit, so the settings are read only when root, build version and key are
  // all non-empty.
  state_->enabled = !state_->root.empty() && !state_->buildVersion.empty() && !update::GetUpdateSigningKey().empty() &&
                    update::ReadUpdateSettings(state_->root, state_->settings);
  if (!start_worker_) {
    start_worker_ = [](std::function<void()> body) { std::thread(std::move(body)).detach(); };
  }
}

bool UpdateMonitor::IsEnabled() const { return state_->enabled; }

void UpdateMonitor::Schedule(std::uint64_t now_ms, bool allowed) {
  if (!state_->enabled || !allowed) return;
  State& s = *state_;
  // Held until start_worker_ returns, so a start_worker hook must not run the body on this thread:
  // RunUpdateCheck locks the same mutex.
  std::lock_guard lock(s.mutex);
  if (s.checkRunning || !s.foundVersion.empty()) return;
  if (s.nextCheckMs == 0) {
    s.nextCheckMs = now_ms + kFirstCheckDelayMs;
    return;
  }
  // With the last check at 1000000, a request counts from 1060000 on. Made earlier it stays
  // pending, because the flag is cleared only when a check starts.
  const bool forced = s.checkRequested && now_ms >= s.lastCheckMs + kRequestSpacingMs;
  if (now_ms < s.nextCheckMs && !forced) return;
  s.checkRunning = true;
  s.checkRequested = false;
  s.lastCheckMs = now_ms;
  s.nextCheckMs = now_ms + kCheckPeriodMs;
  // A worker that cannot start leaves checkRunning set: no further check
  // starts in this run, and the error goes to the caller.
  start_worker_([state = state_] { UpdateCheckThread(state); });
}

void UpdateMonitor::RequestCheck() {
  std::lock_guard lock(state_->mutex);
  state_->checkRequested = true;
}

bool UpdateMonitor::IsUpdateReady() const {
  std::lock_guard lock(state_->mutex);
  return !state_->foundVersion.empty();
}

bool UpdateMonitor::TakeNotice(std::string& out) {
  std::lock_guard lock(state_->mutex);
  if (state_->foundVersion.empty() || state_->noticeTaken) return false;
  state_->noticeTaken = true;
  out = state_->foundVersion;
  return true;
}

bool OffersRestartToUpdate(const UpdateMonitor& monitor, bool server_requires_update) {
  return monitor.IsEnabled() && (monitor.IsUpdateReady() || server_requires_update);
}

std::string DefaultUpdateCheck(const UpdateMonitor::State& state) {
  const std::string key = update::GetUpdateSigningKey();
  const update::Feed feed = update::FetchFeed(state.root, state.settings, update::DownloadToFile, key);
  return update::IsUpdateAvailable(state.root, feed, state.buildVersion) ? feed.version : std::string();
}

void RunUpdateCheck(UpdateMonitor::State& state) {
  std::string found;
  try {
    found = state.check(state);
  } catch (...) {
    // Every failure is quiet: the next check follows the schedule.
  }
  // Locked only after the check has finished, so a slow check never blocks the frame's calls.
  std::lock_guard lock(state.mutex);
  state.checkRunning = false;
  if (!found.empty()) state.foundVersion = found;
}

void UpdateCheckThread(const std::shared_ptr<UpdateMonitor::State>& state) { RunUpdateCheck(*state); }

}  // namespace quorvel::client
