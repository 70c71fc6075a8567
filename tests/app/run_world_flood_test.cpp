// A flood of world changes between two frames, through the run's real frame,
// session, packet observer and routes against the scripted server: the frame
// that takes them loads the map once, builds the prediction once and presents
// the loading page once, and the run goes on in the last world. (The session's
// own tests compare the end state with one-by-one handling.)

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "app/run_game.h"
#include "net/framing.h"
#include "net/session/network_world.h"
#include "tests/app/run_game_fixture.h"
#include "tools/fake_game_server/server_wire.h"
#include "ui/map/map_images.h"

namespace quorvel::client {
namespace {

using namespace run_testing;

// What one frame cost, seen by the packet observer before each message and
// by the frame hook after the present.
struct FrameCost {
  std::uint64_t loads_seen = 0;
  std::uint64_t builds_seen = 0;
  int presents_before = 0;
  int world_changes = 0;
  int map_loads = 0;
  int prediction_builds = 0;

  void Look(const GameSession& session) {
    map_loads += static_cast<int>(session.counters.map_loads - loads_seen);
    prediction_builds += static_cast<int>(session.counters.prediction_builds - builds_seen);
    loads_seen = session.counters.map_loads;
    builds_seen = session.counters.prediction_builds;
  }
};

TEST_F(RunGameServerTest, AWorldFloodCostsItsFrameOneLoadOnePredictionAndOneLoadingPage) {
  constexpr int kFlood = 6;  // world stats, each with a physics session behind it
  RunState* run = nullptr;
  bool flood_due = false;
  bool flooded = false;
  int loading_frames = 0;
  FrameCost cost;
  int most_world_changes = 0;
  int most_map_loads = 0;
  int most_prediction_builds = 0;
  int most_presents = 0;
  int flood_frame_presents = 0;
  std::uint32_t flood_frame = 0;
  // The session as the run left it.
  std::string map_name;
  bool prediction = false;
  bool world_ready = false;
  SessionCounters counters;
  platform->on_window = [&](FakeWindow& window) {
    window.present_cost = std::chrono::milliseconds(20);
    window.on_pump = [&](int pump) {
      server->Poll(static_cast<std::uint64_t>(pump) * 20);
      if (!flood_due) return;
      // Everything queued reaches the client's next poll at once. Its frame's
      // two presents make it a slow frame, logged with its laps.
      flood_due = false;
      flooded = true;
      window.present_cost = std::chrono::milliseconds(60);
      for (int i = 0; i < kFlood; ++i) {
        port->SendStream(net::FrameTcpPayload(tools::fake_server::WorldStats(tools::kSampleMapName, 6, 6)));
        port->SendStream(net::FrameTcpPayload(tools::fake_server::PhysicsSession("0.7.0-dev")));
      }
    };
  };
  platform->on_set_up = [&](RunState& s) {
    run = &s;
    const PacketObserver observe = s.session->packet_observer;
    s.session->packet_observer = [&, observe](const net::Packet& packet) {
      cost.Look(*run->session);
      if (std::holds_alternative<server::protocol::WorldStatsMessage>(packet.message) ||
          std::holds_alternative<server::protocol::Boxed<server::protocol::PhysicsSessionSettings>>(packet.message)) {
        ++cost.world_changes;
      }
      observe(packet);
    };
  };
  options.frame_hook = [&](GameSession& session, const world::SceneDrawStats&, world::SoundSystem&, const std::string&,
                           std::uint32_t frames, std::uint64_t, bool) {
    cost.Look(session);
    const int presents = platform->window.presents - cost.presents_before;
    if (cost.world_changes >= 4 && flood_frame == 0) {
      flood_frame = frames;
      flood_frame_presents = presents;
    }
    most_world_changes = std::max(most_world_changes, cost.world_changes);
    most_map_loads = std::max(most_map_loads, cost.map_loads);
    most_prediction_builds = std::max(most_prediction_builds, cost.prediction_builds);
    most_presents = std::max(most_presents, presents);
    cost.world_changes = cost.map_loads = cost.prediction_builds = 0;
    cost.presents_before = platform->window.presents;
    // The flood comes with the server's world, which the server sends in the
    // second frame of the loading state.
    if (!flooded && session.Connection().State() == net::kStateLoadingWorld && ++loading_frames == 2) {
      flood_due = true;
    }
    map_name = session.map_name;
    prediction = session.network_world != nullptr;
    world_ready = run->world_ready;
    counters = session.counters;
    if (flood_frame != 0 && frames > flood_frame) run->quit_requested = true;
  };
  ASSERT_EQ(RunGame(options, *platform), 0);

  ASSERT_NE(flood_frame, 0u) << "the flood reached one frame; most world changes of a frame: " << most_world_changes;
  EXPECT_EQ(most_map_loads, 1);
  EXPECT_EQ(most_prediction_builds, 1);
  EXPECT_EQ(flood_frame_presents, 2) << "the loading page once, then the frame";
  EXPECT_LE(most_presents, 2);
  EXPECT_EQ(map_name, tools::kSampleMapName);
  EXPECT_TRUE(prediction);
  EXPECT_TRUE(world_ready) << "the last world was prepared";
  EXPECT_EQ(counters.worlds, 1u + kFlood);
  EXPECT_GE(counters.coalesced_worlds, 3u);
  const auto notes = std::count_if(platform->log.begin(), platform->log.end(), [](const std::string& line) {
    return line.find("changed the world more than once before a frame") != std::string::npos;
  });
  EXPECT_EQ(notes, 1);
  // The loading page's present is booked as a present, not as preparing work.
  const auto slow = std::find_if(platform->log.begin(), platform->log.end(), [](const std::string& line) {
    return line.rfind("Slow frame ", 0) == 0 && line.find("loading_present=") != std::string::npos;
  });
  ASSERT_NE(slow, platform->log.end()) << "the flood frame's slow-frame line";
  EXPECT_NE(slow->find(" network=0.0ms loading_page=0.0ms loading_present=60.0ms world_prepare=0.0ms "),
            std::string::npos)
      << *slow;
}

// Once the server's world is prepared, world changes to the loaded map in frames of their own, then one
// after the map's land was rewritten: the first keep the loaded map and its
// prepared scene, mesh and map image, and each frame still enters the new
// world; the last loads and prepares the map again.
TEST_F(RunGameServerTest, WorldChangesToTheLoadedMapInLaterFramesKeepItsPreparedScene) {
  constexpr int kKept = 4;
  options.data_folder = ChangedSampleData(folder / "data", [](const fs::path&) {});
  RunState* run = nullptr;
  bool in_play = false;  // the server's own world prepared
  int sent = 0;
  std::uint64_t worlds_seen = 0;
  struct Seen {
    std::uint64_t world_prepares = 0;
    std::uint64_t map_loads = 0;
    std::uint64_t kept_maps = 0;
    bool entered = false;    // world ready, prepared for the connection's world
    bool map_image = false;  // the map image of the assets in place
  };
  Seen before;
  std::vector<Seen> changes;
  const auto seen = [&](const GameSession& session) {
    Seen now;
    now.world_prepares = run->world_prepares;
    now.map_loads = session.counters.map_loads;
    now.kept_maps = session.counters.kept_maps;
    now.entered = run->world_ready &&
                  run->prepared_world_generation == static_cast<std::int32_t>(session.Connection().WorldGeneration());
    const ui::MapImageSet& images = run->ui_images->map_images;
    now.map_image = session.world_assets && !images.visual.levels.empty() &&
                    images.world_generation == session.world_assets->textures.Generation();
    return now;
  };
  platform->on_set_up = [&](RunState& s) { run = &s; };
  platform->on_window = [&](FakeWindow& window) {
    window.present_cost = std::chrono::milliseconds(20);
    window.on_pump = [&](int pump) {
      server->Poll(static_cast<std::uint64_t>(pump) * 20);
      if (!in_play || sent > kKept) return;
      if (sent == kKept) {
        const fs::path land = options.data_folder / "maps" / tools::kSampleMapName / "land";
        fs::last_write_time(land, fs::last_write_time(land) + std::chrono::minutes(1));
      }
      ++sent;
      port->SendStream(net::FrameTcpPayload(tools::fake_server::WorldStats(tools::kSampleMapName, 6, 6)));
    };
  };
  options.frame_hook = [&](GameSession& session, const world::SceneDrawStats&, world::SoundSystem&, const std::string&,
                           std::uint32_t, std::uint64_t, bool) {
    if (!in_play && run->world_ready) {
      in_play = true;
      worlds_seen = session.counters.worlds;
      before = seen(session);
    }
    if (in_play && session.counters.worlds != worlds_seen) {
      worlds_seen = session.counters.worlds;
      changes.push_back(seen(session));
    }
    if (changes.size() == kKept + 1) run->quit_requested = true;
  };
  ASSERT_EQ(RunGame(options, *platform), 0);

  ASSERT_EQ(changes.size(), kKept + 1u) << "one world change a frame";
  EXPECT_EQ(before.world_prepares, 1u);
  EXPECT_EQ(before.map_loads, 1u);
  EXPECT_TRUE(before.map_image);
  for (std::size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(i);
    const bool kept = i < kKept;
    EXPECT_EQ(changes[i].world_prepares, kept ? 1u : 2u);
    EXPECT_EQ(changes[i].map_loads, kept ? 1u : 2u);
    EXPECT_EQ(changes[i].kept_maps, kept ? i + 1 : kKept);
    EXPECT_TRUE(changes[i].entered);
    EXPECT_TRUE(changes[i].map_image);
  }
}

}  // namespace
}  // namespace quorvel::client
