// Server values that carry the own vehicle's prediction past a float's range,
// through the real codec to the real run on the recording backend: the own
// vehicle put at the float's end by a TRANSLATION. The run plays on to its
// end, and every pose of the own vehicle it draws is finite; once the values
// are sane again, the view and the own vehicle come back.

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
#include "net/session/network_world.h"
#include "physics/movement_tuning.h"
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
    platform->on_set_up = [&](RunState& s) { run = &s; };
    next = 0;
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
      if (started && on_frame) on_frame(session);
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

  // An own-vehicle batch that puts it at `at` with the reset bit.
  Bytes ResetTo(const protocol::Vector3& at) {
    net::EntityUpdate own;
    own.entity_id = fake::kPlayOwnVehicleId;
    own.component_mask = 0x2u | 0x200u;  // position, reset
    own.position = at;
    net::Update batch;
    batch.sequence = NextSequence();
    batch.updates = {own};
    return Encode(14, batch);
  }

  // A TRANSLATION whose vector rows span the whole float range; the test's
  // codec takes it too.
  Bytes FullRangeTranslation() {
    protocol::TranslationTable table = codec.Table();
    constexpr double kLargest = std::numeric_limits<float>::max();
    for (std::size_t row = 16; row < protocol::kTranslationRows; ++row) {
      table.rows[row].start = kLargest;
      table.rows[row].range = 2.0 * kLargest;
    }
    const Bytes translation = Encode(50, protocol::TranslationMessage{table});
    codec.Decode(translation);
    return translation;
  }

  protocol::Codec codec;
  RunState* run = nullptr;
  std::size_t next = 0;                        // sends made so far
  std::function<void(GameSession&)> on_frame;  // each frame from the first with an own vehicle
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
  const Bytes translation = FullRangeTranslation();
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

// The eye of a view: its rows are orthonormal, so eye = -sum(row_i * d_i).
physics::Vector3 EyeOf(const Camera& c) {
  double e[3] = {};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) e[j] -= c.view[i][j] * c.view[i][3];
  }
  return {static_cast<float>(e[0]), static_cast<float>(e[1]), static_cast<float>(e[2])};
}

// The server puts the own vehicle (reset bit) at the largest float, then at
// the lowest, then back home, a frame apart. The chase view's glide went from
// inf to NaN there and the view stayed on the fallback for the rest of the
// session; it follows the vehicle again within a second of its return.
TEST_F(RunTuningTest, TheChaseViewFollowsTheVehicleAgainWithinASecondOfItsReturnFromTheFloatsEnds) {
  constexpr float kLargest = std::numeric_limits<float>::max();
  const std::string name = "the far jump";
  protocol::Vector3 home{};
  bool home_taken = false;
  std::vector<Send> sends;
  sends.push_back({true, [this] { return FullRangeTranslation(); }, &name});
  sends.push_back({false, [this] { return ResetTo({kLargest, kLargest, kLargest}); }});
  sends.push_back({false, [this] { return ResetTo({-kLargest, -kLargest, -kLargest}); }});
  // Home in the next frame, under the usual table again: the client reads
  // the frame's TCP messages before its datagrams.
  sends.push_back({true, [&] {
                     Bytes usual = fake::Translation();
                     codec.Decode(usual);
                     platform->link->to_client_datagrams.push_back(ResetTo(home));
                     return usual;
                   }});
  const std::size_t home_sent = sends.size();
  const int second = 1000 / frame_ms;
  sends.insert(sends.end(), static_cast<std::size_t>(3 * second), Send{});
  // Per frame from the one the vehicle was sent home in: whether the rig's
  // camera was drawn close behind the drawn vehicle.
  std::vector<bool> following;
  std::uint64_t unusable = 0;
  on_frame = [&](GameSession& session) {
    const std::uint64_t before = std::exchange(unusable, run->game_view->UnusableRigCameras());
    if (!home_taken) {
      const physics::Vector3 at = session.entities.Find(session.own_vehicle_id)->position;
      home = {at.x, at.y, at.z};
      home_taken = true;
    }
    if (next < home_sent) return;
    const physics::Vector3 eye = EyeOf(run->game_view->FrameCamera());
    bool close = false;
    for (const world::ModelInstance& instance : run->world_mesh->instances) {
      if (instance.own_vehicle == 0) continue;
      const double dx = eye.x - instance.pose.x;
      const double dy = eye.y - instance.pose.y;
      const double dz = eye.z - instance.pose.z;
      close = std::sqrt(dx * dx + dy * dy + dz * dz) < 60.0;  // the chase view is at most 50 behind, 5 above
    }
    following.push_back(close && unusable == before);
  };
  Play(sends);
  EXPECT_EQ(result, 0);
  ASSERT_EQ(played, sends.size());
  ASSERT_GT(following.size(), static_cast<std::size_t>(2 * second));
  // From some frame within the first second on, every frame follows.
  const auto last_lost = std::find(following.rbegin(), following.rend(), false);
  const auto lost_frames = static_cast<int>(following.rend() - last_lost);
  EXPECT_LE(lost_frames, second) << "frames after the return until the view follows for good";
  // Counted: the frame whose rig camera the jump to the lowest float carried
  // to infinity, and the frame the rig was placed afresh. Logged once.
  EXPECT_EQ(unusable, 2u);
  EXPECT_EQ(std::count(platform->log.begin(), platform->log.end(),
                       "The own vehicle's view had left a float's range; it is placed afresh behind the vehicle"),
            1);
}

// A sane physics session other than the one in force (here it names a
// maximum visibility the login's left out) in the middle of play rebuilds the
// prediction world; the server does not assign the vehicle in play again, so
// the session predicts it in the new world at once. In the first frame drawn
// with the new world the own vehicle is predicted and drawn, and it drives on.
TEST_F(RunTuningTest, TheOwnVehicleIsPredictedAndDrawnInTheFirstFrameAfterANewPhysicsSession) {
  const std::string name = "the physics session";
  std::vector<Send> sends;
  sends.push_back(
      {true, [] { return fake::PhysicsSession(physics::BuildReferenceVehicleDefaults().physics_version, 2000.0f); },
       &name});
  sends.insert(sends.end(), 25, Send{});
  const NetworkWorld* first_world = nullptr;
  std::uint64_t spawns = 0;
  int new_world_frames = 0;
  bool predicted_at_once = false;
  bool drawn_at_once = false;
  physics::Vector3 first_position{};
  physics::Vector3 last_position{};
  std::uint64_t new_world_steps = 0;
  on_frame = [&](GameSession& session) {
    const NetworkWorld* world = session.network_world.get();
    if (first_world == nullptr) {
      first_world = world;
      spawns = session.counters.spawns;
    }
    if (world == first_world || world == nullptr) return;
    const physics::PhysicsBody* own = world->LocalVehicle();
    if (new_world_frames++ == 0) {
      predicted_at_once = own != nullptr && world->LocalEntityId() == session.own_vehicle_id;
      drawn_at_once = std::any_of(run->world_mesh->instances.begin(), run->world_mesh->instances.end(),
                                  [](const world::ModelInstance& instance) { return instance.own_vehicle != 0; });
      if (own != nullptr) first_position = own->state.position;
    }
    if (own != nullptr) last_position = own->state.position;
    if (own != nullptr) new_world_steps = world->Counters().steps;
  };
  Play(sends);
  EXPECT_EQ(result, 0);
  ASSERT_EQ(played, sends.size());
  ASSERT_GT(new_world_frames, 10) << "the physics session rebuilt the prediction world";
  EXPECT_TRUE(predicted_at_once);
  EXPECT_TRUE(drawn_at_once);
  // Predicted on in the new world, a step a frame, and driven forward: the
  // sample Tank, on its bottom on the land, creeps under this session.
  EXPECT_GE(new_world_steps + 1, static_cast<std::uint64_t>(new_world_frames));
  const float dx = last_position.x - first_position.x;
  const float dy = last_position.y - first_position.y;
  EXPECT_GT(dx * dx + dy * dy, 0.01f);
  // Not a spawn: nothing counted.
  EXPECT_EQ(report.spawns, spawns);
}

}  // namespace
}  // namespace quorvel::client
