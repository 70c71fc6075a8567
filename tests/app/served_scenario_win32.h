#pragma once

// The scripted game server on loopback sockets, polled on a thread of its
// own, for the tests that run the real client against it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "tools/fake_game_server/loopback_server_sockets.h"
#include "tools/fake_game_server/scripted_server.h"
#include "tools/sample_data/sample_data_set.h"

namespace quorvel::client {

/// The "play" scenario on the sample map, its vehicles stood on the land of
/// the data folder the client reads too.
inline tools::fake_server::ScenarioOptions PlayScenario(const std::filesystem::path& data_folder) {
  tools::fake_server::ScenarioOptions scenario;
  EXPECT_TRUE(tools::fake_server::ParseScenario("play", scenario));
  scenario.map_name = tools::kSampleMapName;
  scenario.data_folder = data_folder;
  return scenario;
}

/// True once the server has sent the own vehicle and then taken `frames` more
/// inputs: the client sends at most one a frame, so it has played that many
/// frames since it was given its vehicle. Asked every poll (first in a
/// conjunction), so that it sees the spawn when it comes.
class PlayedFramesAfterSpawn {
 public:
  explicit PlayedFramesAfterSpawn(int frames) : frames_(frames) {}
  bool operator()(const tools::fake_server::ScriptedServer& server) {
    if (inputs_at_spawn_ < 0 && server.Spawned()) inputs_at_spawn_ = server.InputCount();
    return inputs_at_spawn_ >= 0 && server.InputCount() - inputs_at_spawn_ >= frames_;
  }

 private:
  int frames_;
  int inputs_at_spawn_ = -1;
};

/// Frames the session tests let the client play once spawned before they end
/// its session: its GPU timings come back some frames late.
inline constexpr int kFramesToPlay = 30;

class ServedScenario {
 public:
  explicit ServedScenario(const tools::fake_server::ScenarioOptions& scenario) : scenario_(scenario) {
    server_ = std::make_unique<tools::fake_server::ScriptedServer>(sockets_, scenario_);
    serving_ = std::thread([this] {
      const auto start = std::chrono::steady_clock::now();
      while (!stop_) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        {
          const std::lock_guard lock(mutex_);
          server_->Poll(static_cast<std::uint64_t>(ms.count()));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  ~ServedScenario() { Stop(); }
  ServedScenario(const ServedScenario&) = delete;
  ServedScenario& operator=(const ServedScenario&) = delete;

  void Stop() {
    stop_ = true;
    if (serving_.joinable()) serving_.join();
  }
  std::uint16_t Port() const { return sockets_.TcpPort(); }
  /// Asks `predicate` about the server between two of its polls.
  template <typename Predicate>
  bool Holds(Predicate&& predicate) const {
    const std::lock_guard lock(mutex_);
    return predicate(*server_);
  }
  /// Read it once Stop has returned.
  const tools::fake_server::ScriptedServer& Server() const { return *server_; }

 private:
  tools::fake_server::ScenarioOptions scenario_;
  tools::fake_server::LoopbackServerSockets sockets_;
  std::unique_ptr<tools::fake_server::ScriptedServer> server_;
  mutable std::mutex mutex_;
  std::atomic<bool> stop_{false};
  std::thread serving_;
};

}  // namespace quorvel::client
