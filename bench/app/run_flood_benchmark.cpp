// The run's whole frame (the session and its packet observer, the HUD, the
// effects, the interface's raster; the recording backend draws no pixels and
// present costs nothing) against the scripted server's message floods on an
// in-memory link, and without a flood (valid play). The server sends a flood
// round every 50 ms of the fake clock; each frame takes `frame_ms` of it, so a
// slow frame (a software renderer's) meets more of the flood. Each iteration
// is one frame once the own Tank has spawned; the time is the frame's
// processor time, the counters the largest frame and the messages handled.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/run_game.h"
#include "app/run_state.h"
#include "tests/support/in_memory_server_port.h"
#include "tests/support/run_platform_fakes.h"
#include "tests/support/sample_world.h"
#include "tests/support/unique_temp_path.h"
#include "tools/fake_game_server/scripted_server.h"

namespace {

using namespace quorvel::client;
namespace fake = quorvel::tools::fake_server;
using Clock = std::chrono::steady_clock;

void RunFrameUnderFlood(benchmark::State& state, std::optional<fake::MessageFlood> flood) {
  const std::uint64_t frame_ms = static_cast<std::uint64_t>(state.range(0));
  const std::filesystem::path folder = quorvel::test_support::UniqueTempPath("run_flood_benchmark");
  std::filesystem::create_directories(folder);
  run_testing::FakePlatform platform(folder);
  platform.link = std::make_shared<net::testing::InMemoryLink>();
  net::testing::InMemoryServerPort port(platform.link);
  fake::ScenarioOptions scenario;
  fake::ParseScenario("play", scenario);
  scenario.map_name = quorvel::tools::kSampleMapName;
  scenario.data_folder = quorvel::testing::SampleDataFolder();
  scenario.message_flood = flood;
  fake::ScriptedServer server(port, scenario);

  GameOptions options;
  options.data_folder = quorvel::testing::SampleDataFolder();
  options.player_folder = folder / "player";
  options.width = 960;
  options.height = 720;
  options.connect_given = true;
  options.connection_settings.handle = "Pilot";
  options.connection_settings.password = "hunter2";
  options.team = 1;
  options.spawn_given = true;
  options.frame_limit = 2000;

  RunState* run = nullptr;
  double messages = 0.0;
  // The most messages one frame handled, the login's frames included.
  int frame_messages = 0;
  int most_frame_messages = 0;
  std::uint64_t datagrams_seen = 0;
  std::uint64_t most_frame_datagrams = 0;
  platform.on_set_up = [&](RunState& s) {
    run = &s;
    const PacketObserver observe = s.session->packet_observer;
    s.session->packet_observer = [&messages, &frame_messages, observe](const net::Packet& packet) {
      ++messages;
      ++frame_messages;
      observe(packet);
    };
  };
  std::uint64_t frames_since_spawn = 0;
  bool measuring = false;
  bool done = false;
  Clock::time_point frame_start;
  double largest_ms = 0.0;
  platform.on_window = [&](run_testing::FakeWindow& window) {
    window.present_cost = std::chrono::milliseconds(frame_ms);
    window.on_pump = [&](int pump) {
      const Clock::time_point now = Clock::now();
      if (measuring) {
        const double seconds = std::chrono::duration<double>(now - frame_start).count();
        state.SetIterationTime(seconds);
        largest_ms = std::max(largest_ms, seconds * 1000.0);
      }
      most_frame_messages = std::max(most_frame_messages, frame_messages);
      frame_messages = 0;
      if (run != nullptr) {
        const std::uint64_t datagrams = run->session->Connection().Statistics().datagrams_received;
        most_frame_datagrams = std::max(most_frame_datagrams, datagrams - datagrams_seen);
        datagrams_seen = datagrams;
      }
      server.Poll(static_cast<std::uint64_t>(pump) * frame_ms);
      // A second of play after the spawn before the frames count.
      if (run->session->own_vehicle_id != 0) ++frames_since_spawn;
      if (!measuring && frames_since_spawn * frame_ms >= 1000) {
        measuring = true;
        messages = 0.0;
      }
      if (measuring && !state.KeepRunning()) {
        done = true;
        run->quit_requested = true;
      }
      frame_start = Clock::now();
    };
  };
  RunGame(options, platform);
  if (!done) state.SkipWithError("the run ended before its frames");
  state.counters["largest_frame_ms"] = largest_ms;
  state.counters["most_frame_messages"] = most_frame_messages;
  state.counters["most_frame_datagrams"] = static_cast<double>(most_frame_datagrams);
  state.counters["messages"] = benchmark::Counter(messages, benchmark::Counter::kAvgIterations);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

void BM_RunFrameWithoutFlood(benchmark::State& state) { RunFrameUnderFlood(state, std::nullopt); }
void BM_RunFrameUnderBandwidthTierFlood(benchmark::State& state) {
  RunFrameUnderFlood(state, fake::MessageFlood::kBandwidthTier);
}
void BM_RunFrameUnderTanksFlood(benchmark::State& state) { RunFrameUnderFlood(state, fake::MessageFlood::kTanks); }
void BM_RunFrameUnderWarpStatusFlood(benchmark::State& state) {
  RunFrameUnderFlood(state, fake::MessageFlood::kWarpStatus);
}

BENCHMARK(BM_RunFrameWithoutFlood)->Arg(20)->Arg(200)->Iterations(100)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunFrameUnderBandwidthTierFlood)
    ->Arg(20)
    ->Arg(200)
    ->Iterations(100)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunFrameUnderTanksFlood)
    ->Arg(20)
    ->Arg(200)
    ->Iterations(100)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunFrameUnderWarpStatusFlood)
    ->Arg(20)
    ->Arg(200)
    ->Iterations(100)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
