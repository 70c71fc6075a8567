// Server values that carry the own vehicle's prediction past a float's range,
// through the real codec to the real run on the recording backend: the own
// vehicle put at the float's end by a TRANSLATION. The run plays on to its
// end, and every pose of the own vehicle it draws is finite.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "net/framing.h"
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

const std::string kHeldLine = "The own vehicle's predicted pose would pass a float's range; it is held where it was";

// What the server sends in one frame: made when it goes out (with a fresh
// sequence); nothing when empty.
struct Send {
  bool tcp = false;
  std::function<Bytes()> make;
  const std::string* case_name = nullptr;  // the case this opens
};

// The run against the scripted server's play session: the Tank spawned at
// login, then `sends` one a frame with the player driving, every frame's own
// model checked. Records the case in play when the run went wrong.
class RunTuningTest : public RunGameServerTest {
 protected:
  RunTuningTest() {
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

  std::uint32_t NextSequence() { return sequence += 20; }

  // Plays `sends` from the first frame with an own vehicle on, a frame of
  // `frame_ms` each; the login takes fewer than kLoginFrames.
  void Play(const std::vector<Send>& sends) {
    constexpr std::uint32_t kLoginFrames = 80;
    options.frame_limit = static_cast<std::uint32_t>(sends.size()) + kLoginFrames;
    options.camera_mode = 1;  // the chase view: the own model is drawn
    RunState* run = nullptr;
    platform->on_set_up = [&](RunState& s) { run = &s; };
    std::size_t next = 0;
    bool started = false;
    platform->on_window = [&](FakeWindow& window) {
      window.present_cost = std::chrono::milliseconds(frame_ms);
      window.on_pump = [&, w = &window](int pump) {
        server->Poll(static_cast<std::uint64_t>(pump) * static_cast<std::uint64_t>(frame_ms));
        if (!started || next >= sends.size()) return;
        const Send& send = sends[next++];
        if (send.case_name != nullptr) in_play = *send.case_name;
        const Bytes bytes = send.make ? send.make() : Bytes{};
        if (send.tcp) {
          const Bytes frame = net::FrameTcpPayload(bytes);
          platform->link->to_client_stream.insert(platform->link->to_client_stream.end(), frame.begin(), frame.end());
        } else if (!bytes.empty()) {
          platform->link->to_client_datagrams.push_back(bytes);
        }
        // Driving forward and turning all along.
        w->events.push_back(KeyEvent("w", true));
        w->events.push_back(KeyEvent("a", true));
      };
    };
    options.frame_hook = [&](GameSession& session, const world::SceneDrawStats&, world::SoundSystem&,
                             const std::string&, std::uint32_t, std::uint64_t, bool) {
      report = session.counters;
      if (session.own_vehicle_id != 0 && run->world_ready) started = true;
      for (const world::ModelInstance& instance : run->world_mesh->instances) {
        const world::ModelPose& p = instance.pose;
        if (instance.own_vehicle != 0 && !(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) &&
                                           std::isfinite(p.a0) && std::isfinite(p.a1) && std::isfinite(p.a2))) {
          if (unfinite.empty()) unfinite = in_play;
          ++unfinite_frames;
        }
      }
    };
    result = RunGame(options, *platform);
    played = next;
  }

  protocol::Codec codec;
  std::uint32_t sequence = 5000;
  int frame_ms = 40;  // a predicted step a frame
  std::string in_play = "the login";
  std::string unfinite;  // the first case that drew a pose not finite
  int unfinite_frames = 0;
  std::size_t played = 0;
  int result = -1;
  SessionCounters report;
};

// The road of the corpus input translation_edge_updates: no physics session,
// but a TRANSLATION whose vector rows reach the float's ends, then updates
// that put the own vehicle at the lowest float in position, velocity, angles
// and spin while the player drives. The next predicted step would pass a
// float's range: the vehicle is held where the server put it.
TEST_F(RunTuningTest, ATranslationThatPutsTheOwnVehicleAtTheFloatsEndHoldsItsPose) {
  protocol::TranslationTable table = codec.Table();
  constexpr double kLargest = std::numeric_limits<float>::max();
  for (std::size_t row = 16; row < protocol::kTranslationRows; ++row) {
    table.rows[row].start = kLargest;
    table.rows[row].range = 2.0 * kLargest;
  }
  const Bytes translation = Encode(50, protocol::TranslationMessage{table});
  codec.Decode(translation);
  const auto lowest = [this] {
    constexpr float kLowest = std::numeric_limits<float>::lowest();
    net::EntityUpdate own;
    own.entity_id = fake::kPlayOwnVehicleId;
    own.component_mask = 0x1Eu;  // position, velocity, angles, spin
    own.position = own.velocity = own.angles = own.spin = protocol::Vector3{kLowest, kLowest, kLowest};
    net::Update batch;
    batch.sequence = NextSequence();
    batch.updates = {own};
    return Encode(14, batch);
  };
  const std::string name = "the own vehicle at the lowest float";
  std::vector<Send> sends;
  sends.push_back({true, [translation] { return translation; }, &name});
  for (int i = 0; i < 3; ++i) {
    sends.push_back({false, lowest});
    sends.insert(sends.end(), 3, Send{});
  }
  options.report_file = folder / "report.json";
  Play(sends);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(played, sends.size());
  EXPECT_EQ(unfinite_frames, 0);
  EXPECT_GT(report.held_poses, 0u);
  // The session report tells the mended run from a clean one.
  const JsonValue written = ParsedJson(ReadBytes(options.report_file));
  ASSERT_NE(written.Find("held_poses"), nullptr);
  EXPECT_EQ(written.Find("held_poses")->text, std::to_string(report.held_poses));
  EXPECT_EQ(std::count(platform->log.begin(), platform->log.end(), kHeldLine), 1);
}

}  // namespace
}  // namespace quorvel::client
