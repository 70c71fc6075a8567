// The run's whole frame (the session and its packet observer, the HUD, the
// lists, the interface's raster; the recording backend draws no pixels and
// present costs nothing) against the scripted server on an in-memory link,
// while the server sends what the interface shows at its largest: a 730-row
// ranking and 1000 players with UPDATE_STATS as fast as the client reads
// them; 1000 players with names and tags of 4095 bytes, the player list held
// or the front end shown; 1024 markers with about 10 KB of texts. Each comes
// with the valid play beside it (tens of players, one change at a time, short
// texts); the map screen open over thousands of enemy Tanks with the pointer
// moving hundreds of times a frame, or over thousands of contacts of every
// kind across the land, whole or zoomed in; and the physics session sent
// again every frame with BEHAVIOR between and a thousand Tanks ahead. Each
// iteration is one frame once what the server sent has arrived; the time is
// the frame's processor time, the counters the largest frame and the
// messages a frame handled (and the prediction's steps a frame).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/run_game.h"
#include "app/run_state.h"
#include "net/framing.h"
#include "net/protocol/codec.h"
#include "net/session/entity_table.h"
#include "net/session/network_world.h"
#include "tests/support/in_memory_server_port.h"
#include "tests/support/run_platform_fakes.h"
#include "tests/support/sample_world.h"
#include "tests/support/server_message_encoder.h"
#include "tests/support/unique_temp_path.h"
#include "tools/fake_game_server/scripted_server.h"
#include "tools/fake_game_server/server_wire.h"

namespace {

using namespace quorvel::client;
namespace fake = quorvel::tools::fake_server;
namespace protocol = quorvel::server::protocol;
using Clock = std::chrono::steady_clock;

class Feed {
 public:
  explicit Feed(net::testing::InMemoryServerPort& port) : port_(port) {}
  void SendRaw(const std::vector<std::uint8_t>& message) { port_.SendStream(net::FrameTcpPayload(message)); }
  void Send(std::uint8_t opcode, protocol::ServerMessage message) {
    net::Packet packet;
    packet.opcode = opcode;
    packet.message = std::move(message);
    port_.SendStream(net::FrameTcpPayload(protocol::testing::EncodeServerMessage(packet, codec_)));
  }

 private:
  net::testing::InMemoryServerPort& port_;
  protocol::Codec codec_;
};

struct Road {
  /// Once the own vehicle is in play: what the server sends first.
  std::function<void(Feed&, RunState&, run_testing::FakeWindow&)> start;
  /// True once that has arrived.
  std::function<bool(const RunState&)> arrived;
  /// Before each measured frame.
  std::function<void(Feed&, RunState&)> each_frame;
  /// The run stays on the front end, and the road starts there once the connection is ready.
  bool lobby = false;
  /// The scripted server's physics version, for a road that sends the session itself.
  std::string physics_version;
};

void RunFrames(benchmark::State& state, const Road& road) {
  const std::filesystem::path folder = quorvel::test_support::UniqueTempPath("run_view_flood_benchmark");
  std::filesystem::create_directories(folder);
  run_testing::FakePlatform platform(folder);
  platform.link = std::make_shared<net::testing::InMemoryLink>();
  net::testing::InMemoryServerPort port(platform.link);
  fake::ScenarioOptions scenario;
  fake::ParseScenario("play", scenario);
  scenario.map_name = quorvel::tools::kSampleMapName;
  scenario.data_folder = quorvel::testing::SampleDataFolder();
  fake::ScriptedServer server(port, scenario);
  Feed feed(port);
  Road with_version = road;
  with_version.physics_version = scenario.physics_version;

  GameOptions options;
  options.data_folder = quorvel::testing::SampleDataFolder();
  options.player_folder = folder / "player";
  options.width = 640;
  options.height = 480;
  options.connect_given = true;
  options.connection_settings.handle = "Pilot";
  options.connection_settings.password = "hunter2";
  options.team = 1;
  options.spawn_given = !road.lobby;
  options.frame_limit = 3000;

  RunState* run = nullptr;
  double messages = 0.0;
  int frame_messages = 0;
  int most_frame_messages = 0;
  platform.on_set_up = [&](RunState& s) {
    run = &s;
    const PacketObserver observe = s.session->packet_observer;
    s.session->packet_observer = [&, observe](const net::Packet& packet) {
      ++messages;
      ++frame_messages;
      observe(packet);
    };
  };
  bool started = false;
  int settled = 0;
  bool measuring = false;
  bool done = false;
  Clock::time_point frame_start;
  double largest_ms = 0.0;
  // The own vehicle's predicted steps in the measured frames, over every
  // prediction world the frames had.
  double steps = 0.0;
  const NetworkWorld* stepping = nullptr;
  std::uint64_t steps_seen = 0;
  const auto count_steps = [&] {
    const NetworkWorld* world = run->session->network_world.get();
    const std::uint64_t now_steps = world != nullptr ? world->Counters().steps : 0;
    if (measuring) steps += static_cast<double>(world == stepping ? now_steps - steps_seen : now_steps);
    stepping = world;
    steps_seen = now_steps;
  };
  platform.on_window = [&](run_testing::FakeWindow& window) {
    window.present_cost = std::chrono::milliseconds(20);
    window.on_pump = [&](int pump) {
      const Clock::time_point now = Clock::now();
      if (measuring) {
        const double seconds = std::chrono::duration<double>(now - frame_start).count();
        state.SetIterationTime(seconds);
        largest_ms = std::max(largest_ms, seconds * 1000.0);
        most_frame_messages = std::max(most_frame_messages, frame_messages);
      }
      count_steps();
      frame_messages = 0;
      server.Poll(static_cast<std::uint64_t>(pump) * 20);
      const bool playing = road.lobby ? run->screen_mode == 1 && run->session->Connection().State() == net::kStateReady
                                      : run->session->own_vehicle_id != 0 && run->world_ready && run->screen_mode == 0;
      if (!started && playing) {
        started = true;
        with_version.start(feed, *run, window);
      }
      // A few frames once everything arrived before the frames count.
      if (started && !measuring && road.arrived(*run) && ++settled == 5) {
        measuring = true;
        messages = 0.0;
      }
      if (measuring && !state.KeepRunning()) {
        done = true;
        run->quit_requested = true;
      }
      if (measuring && road.each_frame) with_version.each_frame(feed, *run);
      frame_start = Clock::now();
    };
  };
  RunGame(options, platform);
  if (!done) state.SkipWithError("the run ended before its frames");
  state.counters["largest_frame_ms"] = largest_ms;
  state.counters["most_frame_messages"] = most_frame_messages;
  state.counters["messages"] = benchmark::Counter(messages, benchmark::Counter::kAvgIterations);
  state.counters["prediction_steps"] = benchmark::Counter(steps, benchmark::Counter::kAvgIterations);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

protocol::AddToRosterMessage Player(std::uint32_t i, std::size_t text_bytes) {
  protocol::AddToRosterMessage add;
  add.player_id = 7000 + i;
  add.team = 1 + i % 2;
  const std::string number = std::to_string(i);
  add.name = number + std::string(text_bytes - std::min(text_bytes, number.size()), 'N');
  add.second_text = std::string(text_bytes, 'T');
  add.ranking_id = i % 730;
  return add;
}

// Arguments: players, UPDATE_STATS a frame. With a 730-row ranking.
void BM_RunFrameUnderUpdateStats(benchmark::State& state) {
  const auto players = static_cast<std::uint32_t>(state.range(0));
  const auto per_frame = static_cast<int>(state.range(1));
  auto random = std::make_shared<std::mt19937>(5);
  Road road;
  road.start = [players](Feed& feed, RunState&, run_testing::FakeWindow&) {
    protocol::RankingTableMessage table;
    for (std::uint32_t i = 0; i < 730; ++i) table.rows.push_back({i, static_cast<float>(i % 16), "", ""});
    feed.Send(80, table);
    for (std::uint32_t i = 0; i < players; ++i) feed.Send(26, Player(i, 12));
  };
  road.arrived = [players](const RunState& s) { return s.session->players.size() >= players; };
  road.each_frame = [players, per_frame, random](Feed& feed, RunState&) {
    for (int i = 0; i < per_frame; ++i) {
      protocol::UpdateStatsMessage stats;
      stats.player_id = 7000 + (*random)() % players;
      stats.team = 1 + stats.player_id % 2;
      stats.ranking_id = (*random)() % 730;
      stats.first_score = static_cast<float>((*random)() % 8);
      stats.second_score = static_cast<float>((*random)() % 8);
      feed.Send(28, stats);
    }
  };
  RunFrames(state, road);
}

// Arguments: players, bytes of each name and tag; the player list held.
void BM_RunFrameWithHeldPlayerList(benchmark::State& state) {
  const auto players = static_cast<std::uint32_t>(state.range(0));
  const auto bytes = static_cast<std::size_t>(state.range(1));
  Road road;
  road.start = [players, bytes](Feed& feed, RunState&, run_testing::FakeWindow& window) {
    for (std::uint32_t i = 0; i < players; ++i) feed.Send(26, Player(i, bytes));
    window.events = {run_testing::KeyEvent("tab", true)};
  };
  road.arrived = [players](const RunState& s) { return s.session->players.size() >= players; };
  RunFrames(state, road);
}

// Arguments: players, bytes of each name and tag; on the front end.
void BM_RunFrameInTheLobby(benchmark::State& state) {
  const auto players = static_cast<std::uint32_t>(state.range(0));
  const auto bytes = static_cast<std::size_t>(state.range(1));
  Road road;
  road.lobby = true;
  road.start = [players, bytes](Feed& feed, RunState&, run_testing::FakeWindow&) {
    for (std::uint32_t i = 0; i < players; ++i) feed.Send(26, Player(i, bytes));
  };
  road.arrived = [players](const RunState& s) { return s.session->players.size() >= players; };
  RunFrames(state, road);
}

// Arguments: players, pointer moves a frame; on the front end.
void BM_RunFrameInTheLobbyWithPointer(benchmark::State& state) {
  const auto players = static_cast<std::uint32_t>(state.range(0));
  const auto moves = static_cast<int>(state.range(1));
  auto window = std::make_shared<run_testing::FakeWindow*>(nullptr);
  Road road;
  road.lobby = true;
  road.start = [players, window](Feed& feed, RunState&, run_testing::FakeWindow& w) {
    *window = &w;
    for (std::uint32_t i = 0; i < players; ++i) feed.Send(26, Player(i, 12));
  };
  road.arrived = [players](const RunState& s) { return s.session->players.size() >= players; };
  road.each_frame = [moves, window](Feed&, RunState&) {
    for (int i = 0; i < moves; ++i) {
      (*window)->events.push_back(run_testing::OtherEvent(osk::renderer::WindowEventKind::PointerMove,
                                                          static_cast<float>(100 + i % 400), 240.0f));
    }
  };
  RunFrames(state, road);
}

// Arguments: markers, bytes of each of a marker's three texts.
void BM_RunFrameWithMarkers(benchmark::State& state) {
  const auto markers = static_cast<std::int32_t>(state.range(0));
  const auto bytes = static_cast<std::size_t>(state.range(1));
  Road road;
  road.start = [markers, bytes](Feed& feed, RunState& s, run_testing::FakeWindow&) {
    for (std::int32_t i = 0; i < markers; ++i) {
      protocol::BeaconStatusMessage beacon;
      beacon.kind = i % 4;
      beacon.id = 100 + i;
      beacon.team = s.session->LocalTeam();
      beacon.position = {100.0f + static_cast<float>(i % 32) * 30.0f, 100.0f + static_cast<float>(i / 32) * 30.0f,
                         0.0f};
      beacon.title = std::string(bytes, 't');
      beacon.comment = std::string(bytes, 'c');
      beacon.author = std::string(bytes, 'a');
      feed.Send(60, beacon);
    }
  };
  road.arrived = [markers](const RunState& s) {
    return s.session->markers.size() >= static_cast<std::size_t>(markers);
  };
  RunFrames(state, road);
}

// Enemy Tanks (or any kind) at `places`, team 2, over TCP in batches of 255.
void SendContacts(Feed& feed, RunState& s, std::uint32_t count, std::uint32_t stamp,
                  const std::function<std::pair<std::int32_t, quorvel::client::physics::Vector3>(std::uint32_t)>& at) {
  const auto& land = s.session->world_assets->land;
  for (std::uint32_t first = 0; first < count; first += 255) {
    net::Update batch;
    batch.sequence = stamp + first / 255;
    for (std::uint32_t i = first; i < std::min(count, first + 255); ++i) {
      const auto [unit, where] = at(i);
      net::EntityUpdate thing;
      thing.entity_id = 5000 + i;
      thing.component_mask = 0x23u;  // identity, position, health
      thing.identity_flag = true;
      thing.unit = unit;
      thing.team = thing.definition_team = 2;
      thing.position = fake::RestingOn(land, where.x, where.y, fake::kPlayVehicleRest);
      thing.health = 1.0f;
      batch.updates.push_back(thing);
    }
    // Entity updates are encoded with the translation table the client holds.
    net::Packet packet;
    packet.opcode = 14;
    packet.message = std::move(batch);
    feed.SendRaw(protocol::testing::EncodeServerMessage(packet, s.session->Connection().Codec()));
  }
}

// Every one sent is in, or the entity table is full.
bool ContactsArrived(const RunState& s, std::uint32_t count) {
  const std::size_t held = s.session->entities.Entities().size();
  return held >= kMaxEntities || s.session->entities.Find(static_cast<std::int32_t>(5000 + count - 1)) != nullptr;
}

// Arguments: enemy Tanks in a square ahead of the own vehicle, pointer moves a
// frame; the map screen open.
void BM_RunFrameWithMapAndPointer(benchmark::State& state) {
  const auto tanks = static_cast<std::uint32_t>(state.range(0));
  const auto moves = static_cast<int>(state.range(1));
  auto window = std::make_shared<run_testing::FakeWindow*>(nullptr);
  Road road;
  road.start = [tanks, window](Feed& feed, RunState& s, run_testing::FakeWindow& w) {
    *window = &w;
    const quorvel::client::physics::Vector3 own =
        s.session->entities.Find(s.session->own_vehicle_id)->Position().position;
    SendContacts(feed, s, tanks, 100000, [own](std::uint32_t i) {
      return std::pair{0, quorvel::client::physics::Vector3{own.x + 20.0f + static_cast<float>(i % 64) * 4.0f,
                                                            own.y + (static_cast<float>(i / 64) - 32.0f) * 4.0f, 0.0f}};
    });
    s.map_open = true;
  };
  road.arrived = [tanks](const RunState& s) { return ContactsArrived(s, tanks); };
  road.each_frame = [moves, window](Feed&, RunState&) {
    // A mouse that reports every 2 ms, across the map's view.
    for (int i = 0; i < moves; ++i) {
      (*window)->events.push_back(run_testing::OtherEvent(osk::renderer::WindowEventKind::PointerMove,
                                                          static_cast<float>(300 + i % 200), 200.0f));
    }
  };
  RunFrames(state, road);
}

// Arguments: contacts of every kind the map draws, spread over the whole land;
// the map's zoom in hundredths (100 the whole land, 0 a tenth of it).
void BM_RunFrameWithMapContacts(benchmark::State& state) {
  const auto contacts = static_cast<std::uint32_t>(state.range(0));
  const float zoom = static_cast<float>(state.range(1)) / 100.0f;
  Road road;
  road.start = [contacts, zoom](Feed& feed, RunState& s, run_testing::FakeWindow&) {
    static constexpr std::int32_t kKinds[] = {0, 1, 19, 20, 25, 26, 27, 29, 30, 32, 33};
    const auto& land = s.session->world_assets->land;
    const float side = std::ceil(std::sqrt(static_cast<float>(contacts)));
    SendContacts(feed, s, contacts, 100000, [&land, side](std::uint32_t i) {
      const float u = (static_cast<float>(i % static_cast<std::uint32_t>(side)) + 0.5f) / side;
      const float v = (static_cast<float>(i / static_cast<std::uint32_t>(side)) + 0.5f) / side;
      return std::pair{kKinds[i % std::size(kKinds)],
                       quorvel::client::physics::Vector3{u * land.extent_x, v * land.extent_y, 0.0f}};
    });
    s.map_open = true;
    s.map_screen.zoom = zoom;
  };
  road.arrived = [contacts](const RunState& s) { return ContactsArrived(s, contacts); };
  RunFrames(state, road);
}

// Arguments: enemy Tanks ahead, whether the physics session (the one in force)
// and BEHAVIOR come again every frame.
void BM_RunFrameWithPhysicsSessionAgain(benchmark::State& state) {
  const auto tanks = static_cast<std::uint32_t>(state.range(0));
  const bool again = state.range(1) != 0;
  Road road;
  road.start = [tanks](Feed& feed, RunState& s, run_testing::FakeWindow&) {
    const quorvel::client::physics::Vector3 own =
        s.session->entities.Find(s.session->own_vehicle_id)->Position().position;
    SendContacts(feed, s, tanks, 100000, [own](std::uint32_t i) {
      return std::pair{0, quorvel::client::physics::Vector3{own.x + 20.0f + static_cast<float>(i % 32) * 4.0f,
                                                            own.y + (static_cast<float>(i / 32) - 16.0f) * 4.0f, 0.0f}};
    });
  };
  road.arrived = [tanks](const RunState& s) { return ContactsArrived(s, tanks); };
  if (again) {
    road.each_frame = [](Feed& feed, RunState& s) {
      // What the session holds, as the server sent it at the login.
      feed.SendRaw(protocol::testing::EncodePhysicsSession(*s.session->physics_settings));
      feed.SendRaw(fake::Behavior());
    };
  }
  RunFrames(state, road);
}

BENCHMARK(BM_RunFrameUnderUpdateStats)
    ->Args({32, 1})
    ->Args({1000, 1024})
    ->Iterations(60)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunFrameWithHeldPlayerList)
    ->Args({32, 12})
    ->Args({1000, 4095})
    ->Iterations(60)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunFrameInTheLobby)
    ->Args({32, 12})
    ->Args({1000, 4095})
    ->Iterations(60)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunFrameInTheLobbyWithPointer)
    ->Args({32, 0})
    ->Args({1000, 0})
    ->Args({1000, 256})
    ->Iterations(60)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunFrameWithMarkers)
    ->Args({16, 20})
    ->Args({1024, 3390})
    ->Iterations(60)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_RunFrameWithMapAndPointer)
    ->Args({10, 256})
    ->Args({4096, 0})
    ->Args({4096, 256})
    ->Iterations(60)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunFrameWithMapContacts)
    ->Args({64, 100})
    ->Args({4096, 100})
    ->Args({4096, 10})
    ->Iterations(60)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunFrameWithPhysicsSessionAgain)
    ->Args({1024, 0})
    ->Args({1024, 1})
    ->Iterations(60)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
