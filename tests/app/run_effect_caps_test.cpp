// A server's flood of valid effect messages through the real codec to the
// real run: 255 explosions in one frame start the frame's cap of them, twenty
// warp statuses of every cell in one frame push each cell once, and the
// session report and the client log say what was skipped.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "net/protocol/codec.h"
#include "tests/app/run_game_fixture.h"
#include "tests/support/server_message_encoder.h"
#include "tools/fake_game_server/server_wire.h"

namespace quorvel::client {
namespace {

using namespace run_testing;
namespace protocol = server::protocol;
namespace fake = tools::fake_server;
using Bytes = std::vector<std::uint8_t>;

constexpr int kExplosions = 255;
constexpr int kWarpStatuses = 20;
constexpr std::size_t kCells = 36;  // the scripted server's 6 x 6 grid

class RunEffectCapsTest : public RunGameServerTest {
 protected:
  RunEffectCapsTest() {
    codec.Decode(fake::Translation());
    codec.Decode(fake::Behavior());
  }

  template <typename Message>
  Bytes Encode(std::uint8_t opcode, Message message) {
    net::Packet packet;
    packet.opcode = opcode;
    packet.message = std::move(message);
    return protocol::testing::EncodeServerMessage(packet, codec);
  }

  // The explosions in datagrams of 51, all in one frame, near the own Tank.
  std::vector<Bytes> ExplosionFlood() {
    std::vector<Bytes> datagrams;
    for (int first = 0; first < kExplosions; first += 51) {
      protocol::TransientArrayMessage message;
      for (int i = first; i < first + 51; ++i) {
        protocol::TransientObject& record = message.objects.emplace_back();
        record.kind = 39;
        record.position =
            protocol::Vector3{100.0f + static_cast<float>(i % 16), 100.0f + static_cast<float>(i / 16), 20.0f};
      }
      datagrams.push_back(Encode(13, message));
    }
    return datagrams;
  }

  // Every cell warping in (a cloud and its push in one value), again and again.
  std::vector<Bytes> WarpFlood() {
    protocol::WarpStatusMessage warp;
    warp.cells.assign(kCells, 1u | 4u);
    return std::vector<Bytes>(kWarpStatuses, Encode(48, warp));
  }

  protocol::Codec codec;
};

TEST_F(RunEffectCapsTest, AFloodStartsAFramesCapOfExplosionsAndOnePushACell) {
  options.frame_limit = 120;
  options.report_file = folder / "report.json";
  RunState* run = nullptr;
  platform->on_set_up = [&](RunState& s) { run = &s; };
  bool started = false;
  int sent = 0;
  int after_floods = 0;
  platform->on_window = [&](FakeWindow& window) {
    window.present_cost = std::chrono::milliseconds(20);
    window.on_pump = [&](int pump) {
      server->Poll(static_cast<std::uint64_t>(pump) * 20);
      // A few frames after the floods the run ends, its report written.
      if (sent >= 2 && ++after_floods > 3) run->quit_requested = true;
      if (!started || sent >= 2) return;
      for (const Bytes& datagram : sent == 0 ? ExplosionFlood() : WarpFlood()) {
        platform->link->to_client_datagrams.push_back(datagram);
      }
      ++sent;
    };
  };
  EffectCounters counted;
  options.frame_hook = [&](GameSession& session, const world::SceneDrawStats&, world::SoundSystem&, const std::string&,
                           std::uint32_t, std::uint64_t, bool) {
    if (session.own_vehicle_id != 0 && run->world_ready) started = true;
    counted = run->game_view->GetEffects().Counters();
  };
  ASSERT_EQ(RunGame(options, *platform), 0);
  ASSERT_EQ(sent, 2);

  EXPECT_EQ(counted.explosions, static_cast<std::uint64_t>(kExplosions));
  EXPECT_EQ(counted.skipped_explosions, kExplosions - kMaxFrameExplosions);
  EXPECT_EQ(counted.warp_pushes, kCells);
  EXPECT_EQ(counted.skipped_warp_pushes, (kWarpStatuses - 1) * kCells);
  const JsonValue report = ParsedJson(ReadBytes(options.report_file));
  EXPECT_EQ(report.Find("skipped_explosions")->text, std::to_string(kExplosions - kMaxFrameExplosions));
  EXPECT_EQ(report.Find("skipped_warp_pushes")->text, std::to_string((kWarpStatuses - 1) * kCells));
  EXPECT_EQ(report.Find("warp_pushes")->text, std::to_string(kCells));
  for (const char* line : {"More explosions start in a frame than are drawn; the rest are skipped",
                           "A warp cell pushes more than once a frame; the repeats are skipped"}) {
    EXPECT_EQ(std::count(platform->log.begin(), platform->log.end(), line), 1) << line;
  }
}

}  // namespace
}  // namespace quorvel::client
