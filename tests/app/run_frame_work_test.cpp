// What the run's frame does for what it shows, against the scripted server
// through the real session, routes and frame: a held player list of a
// thousand players with names and tags of thousands of bytes draws the rows
// on the screen and copies no name whole, and a thousand markers with texts
// of about 10 KB cost the frame one HUD snapshot and no copy of a text; the
// lobby with the same roster copies no name whole either; the map screen
// open over a thousand enemy Tanks builds one HUD and one map snapshot a
// frame however many pointer events the frame brings, and a click among them
// still acts where the pointer was. The
// program counts its allocations by size (tests/support/counted_allocations.cpp).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "app/run_game.h"
#include "net/framing.h"
#include "net/protocol/codec.h"
#include "renderer/frame_profiler.h"
#include "tests/app/run_game_fixture.h"
#include "tests/support/counted_allocations.h"
#include "tests/support/server_message_encoder.h"
#include "ui/hud/hud_snapshot.h"

namespace quorvel::client {
namespace {

using namespace run_testing;
namespace protocol = server::protocol;
using client::testing::WatchAllocationSizes;
using client::testing::WatchedAllocations;

net::Packet Packet(std::uint8_t opcode, protocol::ServerMessage message) {
  net::Packet packet;
  packet.opcode = opcode;
  packet.message = std::move(message);
  return packet;
}

// Roster texts of lengths no other allocation of a frame has.
constexpr std::size_t kNameBytes = 4093;
constexpr std::size_t kTagBytes = 4091;

class RunFrameWorkTest : public RunGameServerTest {
 protected:
  void Send(const net::Packet& packet) {
    port->SendStream(net::FrameTcpPayload(protocol::testing::EncodeServerMessage(packet, codec_)));
  }

  // Players of both teams, each with a name and tag of thousands of bytes.
  void SendLongRoster(std::uint32_t players) {
    for (std::uint32_t i = 0; i < players; ++i) {
      protocol::AddToRosterMessage add;
      add.player_id = 7000 + i;
      add.team = 1 + i % 2;
      add.name = std::string(kNameBytes, static_cast<char>('A' + i % 26));
      add.second_text = std::string(kTagBytes, 'T');
      Send(Packet(26, add));
    }
  }

  // In the game view with the own vehicle and its world.
  bool Playing() const {
    return run != nullptr && run->session->own_vehicle_id != 0 && run->world_ready && run->screen_mode == 0;
  }

  // Records the profile from the first frame (its "hud_view" calls count the
  // snapshots), keeps the run and the window the events go to.
  void ProfileAndKeepWindow(FakeWindow*& window) {
    platform->gpu_timing = true;  // the fake platform records a profile only then
    options.profile_file = folder / "profile.jsonl";
    options.profile_delay_ms = 0;
    options.profile_seconds = 300;
    const auto poll_server = platform->on_window;
    platform->on_window = [poll_server, &window](FakeWindow& w) {
      poll_server(w);
      window = &w;
    };
    platform->on_set_up = [this](RunState& s) { run = &s; };
  }

  RunState* run = nullptr;

 private:
  protocol::Codec codec_;
};

TEST_F(RunFrameWorkTest, AHeldListOfAThousandLongNamesDrawsAndCopiesWhatIsOnTheScreen) {
  constexpr std::uint32_t kPlayers = 1000;
  FakeWindow* window = nullptr;
  const auto poll_server = platform->on_window;
  platform->on_window = [&](FakeWindow& w) {
    poll_server(w);
    window = &w;
  };
  platform->on_set_up = [this](RunState& s) { run = &s; };
  bool sent = false;
  int measured = 0;
  std::uint64_t rows_before = 0;
  std::vector<std::uint64_t> rows;
  std::vector<std::uint64_t> copies;
  std::uint64_t on_screen = 0;
  options.frame_hook = [&](GameSession& session, const world::SceneDrawStats&, world::SoundSystem&, const std::string&,
                           std::uint32_t, std::uint64_t, bool) {
    if (!Playing()) return;
    if (!sent) {
      SendLongRoster(kPlayers);
      sent = true;
      window->events = {KeyEvent("tab", true)};
      return;
    }
    if (session.players.size() < kPlayers) return;
    // The roster is in: from here on no message brings a long text.
    if (measured > 0) {
      rows.push_back(run->game_view->ListRowsDrawn() - rows_before);
      copies.push_back(WatchedAllocations());
    }
    rows_before = run->game_view->ListRowsDrawn();
    const std::int32_t cell_height = run->ui_assets->GlyphSize(1).height;
    const auto bottom = static_cast<std::int32_t>(run->overlay_canvas->Height());
    on_screen = 2u * static_cast<std::uint64_t>((bottom - 50 + cell_height - 1) / cell_height);
    WatchAllocationSizes(kTagBytes, kNameBytes + 1);
    if (++measured > 4) run->quit_requested = true;
  };
  ASSERT_EQ(RunGame(options, *platform), 0);
  ASSERT_EQ(rows.size(), 4u) << "the roster arrived and the list was held";
  ASSERT_GT(on_screen, 0u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i], on_screen) << "frame " << i << ": the rows of both teams that start above the bottom";
    EXPECT_EQ(copies[i], 0u) << "frame " << i << ": a name or tag copied whole";
  }
}

// The front end builds its snapshot twice a frame (to update and to draw);
// with the same roster shown on it, neither copies a name or tag whole.
TEST_F(RunFrameWorkTest, TheLobbyWithAThousandLongNamesCopiesNoNameWhole) {
  constexpr std::uint32_t kPlayers = 1000;
  options.spawn_given = false;  // the run stays on the front end
  platform->on_set_up = [this](RunState& s) { run = &s; };
  bool sent = false;
  int measured = 0;
  std::vector<std::uint64_t> copies;
  options.frame_hook = [&](GameSession& session, const world::SceneDrawStats&, world::SoundSystem&, const std::string&,
                           std::uint32_t, std::uint64_t, bool) {
    if (run->screen_mode != 1 || session.Connection().State() != net::kStateReady) return;
    if (!sent) {
      SendLongRoster(kPlayers);
      sent = true;
      return;
    }
    if (session.players.size() < kPlayers) return;
    if (measured > 0) copies.push_back(WatchedAllocations());
    WatchAllocationSizes(kTagBytes, kNameBytes + 1);
    if (++measured > 3) run->quit_requested = true;
  };
  ASSERT_EQ(RunGame(options, *platform), 0);
  ASSERT_EQ(copies.size(), 3u) << "the roster arrived in the lobby";
  for (std::size_t i = 0; i < copies.size(); ++i) EXPECT_EQ(copies[i], 0u) << "frame " << i;
}

// On the front end with a thousand players, each frame bringing hundreds of
// pointer moves: the moves take the front end's snapshot once between them
// (the frame profiler's "hud_view" calls: the lobby's snapshot holds a HUD
// snapshot), not once each.
TEST_F(RunFrameWorkTest, APointerFloodOnTheFrontEndTakesItsSnapshotOnce) {
  constexpr std::uint32_t kPlayers = 1000;
  constexpr int kMoves = 300;
  options.spawn_given = false;  // the run stays on the front end
  FakeWindow* window = nullptr;
  ProfileAndKeepWindow(window);
  bool sent = false;
  int frame = 0;
  std::vector<std::uint64_t> quiet_views;
  std::vector<std::uint64_t> flooded_views;
  options.frame_hook = [&](GameSession& session, const world::SceneDrawStats&, world::SoundSystem&, const std::string&,
                           std::uint32_t, std::uint64_t, bool) {
    if (run->screen_mode != 1 || session.Connection().State() != net::kStateReady) return;
    if (!sent) {
      SendLongRoster(kPlayers);
      sent = true;
      return;
    }
    if (session.players.size() < kPlayers) return;
    const std::uint64_t views = osk::renderer::g_frameProfiler->current->cpu_calls[osk::renderer::kTimerHudView];
    // Odd frames take the moves the frame before queued, even ones come without events.
    if (frame > 0) (frame % 2 == 1 ? flooded_views : quiet_views).push_back(views);
    if (frame % 2 == 0) {
      for (int i = 0; i < kMoves; ++i) {
        window->events.push_back(
            OtherEvent(osk::renderer::WindowEventKind::PointerMove, 100.0f + static_cast<float>(i % 400), 240.0f));
      }
    }
    if (++frame > 6) run->quit_requested = true;
  };
  ASSERT_EQ(RunGame(options, *platform), 0);
  ASSERT_EQ(quiet_views.size(), 3u) << "the roster arrived in the lobby";
  ASSERT_EQ(flooded_views.size(), 3u);
  for (std::size_t i = 0; i < quiet_views.size(); ++i) {
    EXPECT_EQ(flooded_views[i], quiet_views[i] + 1) << "frame " << 2 * i + 1 << ": " << kMoves << " moves";
  }
}

// Texts of lengths no other allocation of a frame has, about 10 KB a marker.
constexpr std::size_t kTitleBytes = 3331;
constexpr std::size_t kCommentBytes = 3343;
constexpr std::size_t kAuthorBytes = 3359;

TEST_F(RunFrameWorkTest, AThousandMarkersWithLongTextsCostAFrameOneSnapshotAndNoTextCopy) {
  platform->on_set_up = [this](RunState& s) { run = &s; };
  bool sent = false;
  int measured = 0;
  std::vector<std::uint64_t> text_copies;
  std::vector<std::uint64_t> marker_lists;
  std::size_t markers_held = 0;
  options.frame_hook = [&](GameSession& session, const world::SceneDrawStats&, world::SoundSystem&, const std::string&,
                           std::uint32_t, std::uint64_t, bool) {
    if (!Playing()) return;
    if (!sent) {
      for (std::int32_t i = 0; i < static_cast<std::int32_t>(kMaxMarkers); ++i) {
        protocol::BeaconStatusMessage beacon;
        beacon.kind = i % 4;
        beacon.id = 100 + i;
        beacon.team = session.LocalTeam();
        beacon.position = {100.0f + static_cast<float>(i % 32) * 20.0f, 100.0f + static_cast<float>(i / 32) * 20.0f,
                           0.0f};
        beacon.title = std::string(kTitleBytes, 't');
        beacon.comment = std::string(kCommentBytes, 'c');
        beacon.author = std::string(kAuthorBytes, 'a');
        Send(Packet(60, beacon));
      }
      sent = true;
      return;
    }
    if (session.markers.size() < kMaxMarkers) return;
    markers_held = session.markers.size();
    // Odd frames count copies of a marker text, even ones the frame's lists of
    // markers: one a snapshot, built or copied.
    if (measured > 0) (measured % 2 == 1 ? text_copies : marker_lists).push_back(WatchedAllocations());
    if (measured % 2 == 0) {
      WatchAllocationSizes(kTitleBytes, kAuthorBytes + 1);
    } else {
      const std::size_t list = kMaxMarkers * sizeof(ui::HudMarker);
      WatchAllocationSizes(list, list);
    }
    if (++measured > 6) run->quit_requested = true;
  };
  ASSERT_EQ(RunGame(options, *platform), 0);
  EXPECT_EQ(markers_held, kMaxMarkers);
  ASSERT_EQ(text_copies.size(), 3u) << "the markers arrived";
  ASSERT_EQ(marker_lists.size(), 3u);
  for (std::size_t i = 0; i < text_copies.size(); ++i) {
    EXPECT_EQ(text_copies[i], 0u) << "frame " << 2 * i << ": a marker text copied";
    EXPECT_EQ(marker_lists[i], 1u) << "frame " << 2 * i + 1 << ": the frame's one snapshot";
  }
}

// The map screen open over a thousand enemy Tanks, each frame bringing
// hundreds of pointer moves: the view snapshots (the frame profiler's
// "hud_view" calls) are what a frame without events builds, one HUD and one
// map snapshot. A click among the moves still lands where the pointer was.
TEST_F(RunFrameWorkTest, APointerFloodOverTheMapBuildsTheFramesSnapshotsOnce) {
  constexpr std::uint32_t kTanks = 1000;
  constexpr int kMoves = 300;
  FakeWindow* window = nullptr;
  ProfileAndKeepWindow(window);
  const auto move = [](float x, float y) { return OtherEvent(osk::renderer::WindowEventKind::PointerMove, x, y); };
  bool sent = false;
  int frame = 0;
  std::vector<std::uint64_t> quiet_views;
  std::vector<std::uint64_t> flooded_views;
  std::int32_t zoom_mode_after_click = -1;
  std::int32_t cursor_after_click = -1;
  options.frame_hook = [&](GameSession& session, const world::SceneDrawStats&, world::SoundSystem&, const std::string&,
                           std::uint32_t, std::uint64_t, bool) {
    if (!Playing()) return;
    if (!sent) {
      const physics::Vector3 own = session.entities.Find(session.own_vehicle_id)->Position().position;
      for (std::uint32_t first = 0; first < kTanks; first += 255) {
        net::Update batch;
        batch.sequence = 100000 + first;
        for (std::uint32_t i = first; i < std::min(kTanks, first + 255); ++i) {
          net::EntityUpdate tank;
          tank.entity_id = 5000 + i;
          tank.component_mask = 0x23u;  // identity, position, health
          tank.identity_flag = true;
          tank.unit = 0;
          tank.team = tank.definition_team = 2;
          tank.position = {own.x + 20.0f + static_cast<float>(i % 32) * 4.0f, own.y + static_cast<float>(i / 32) * 4.0f,
                           own.z};
          tank.health = 1.0f;
          batch.updates.push_back(tank);
        }
        port->SendStream(net::FrameTcpPayload(
            protocol::testing::EncodeServerMessage(Packet(14, batch), session.Connection().Codec())));
      }
      run->map_open = true;
      sent = true;
      return;
    }
    if (session.entities.Find(static_cast<std::int32_t>(5000 + kTanks - 1)) == nullptr) return;
    const osk::renderer::FrameRecord* record = osk::renderer::g_frameProfiler->current;
    ASSERT_NE(record, nullptr);
    const std::uint64_t views = record->cpu_calls[osk::renderer::kTimerHudView];
    // Odd frames take the moves the frame before queued, even ones come without events.
    if (frame > 0) (frame % 2 == 1 ? flooded_views : quiet_views).push_back(views);
    if (frame == 3) {
      zoom_mode_after_click = run->map_screen.zoom_mode;
      cursor_after_click = run->map_screen.cursor_x;
    }
    if (frame % 2 == 0) {
      for (int i = 0; i < kMoves; ++i) window->events.push_back(move(300.0f + static_cast<float>(i % 200), 200.0f));
      if (frame == 2) {
        // "Zoom In", between the moves, then the pointer goes on.
        window->events.insert(window->events.begin() + kMoves / 2,
                              {move(40.0f, 307.0f), KeyEvent("mouse1", true), KeyEvent("mouse1", false)});
        window->events.push_back(move(450.0f, 210.0f));
      }
    }
    if (++frame > 8) run->quit_requested = true;
  };
  ASSERT_EQ(RunGame(options, *platform), 0);
  ASSERT_EQ(quiet_views.size(), 4u) << "the Tanks arrived with the map open";
  ASSERT_EQ(flooded_views.size(), 4u);
  for (std::size_t i = 0; i < quiet_views.size(); ++i) {
    EXPECT_EQ(quiet_views[i], 2u) << "frame " << 2 * i + 2 << ": one HUD and one map snapshot";
    // The frame with the click builds a pair more for each of its press and release.
    const std::uint64_t clicks = i == 1 ? 4u : 0u;
    EXPECT_EQ(flooded_views[i], quiet_views[i] + clicks) << "frame " << 2 * i + 1 << ": " << kMoves << " moves";
  }
  EXPECT_EQ(zoom_mode_after_click, 1) << "the click among the moves pressed Zoom In";
  EXPECT_EQ(cursor_after_click, 450) << "the moves after it still moved the cursor";
}

}  // namespace
}  // namespace quorvel::client
