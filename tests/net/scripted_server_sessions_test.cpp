// The scripted server's physics session options, read by the real connection
// over the in-memory link: the sessions it sends at the login and mid-game,
// the respawn that follows a session mid-game, and the own vehicle's motion.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "net/protocol/client_requests.h"
#include "net/protocol/physics_session.h"
#include "net/server_connection.h"
#include "tests/support/in_memory_server_port.h"
#include "tests/support/in_memory_transport.h"
#include "tests/support/server_message_encoder.h"
#include "tools/fake_game_server/scripted_server.h"
#include "tools/fake_game_server/server_wire.h"

namespace quorvel::client::net {
namespace {

namespace fake = tools::fake_server;
namespace protocol = server::protocol;
using fake::StressSession;

// One row of the test table. It says which session options the scripted server gets, and the test
// derives all its expectations from the same row.
struct SessionOptionsCase {
  const char* name;
  // Empty means the server sends its plain session at the login, so one session is expected before
  // the world in either case.
  std::optional<StressSession> login;
  // Empty means no session mid-game, and then no respawn either: the test expects one vehicle and
  // no deletes.
  std::optional<StressSession> later;
  // When set, updates for the own vehicle keep coming after the spawn's first one, and their
  // contents are checked as well as their number.
  bool own_motion;
};

// The names end up in the gtest test names, so they must be unique and hold only letters, digits
// and underscores.
const SessionOptionsCase kSessionOptionsCases[] = {
    {"Plain", std::nullopt, std::nullopt, false},
    {"LoginReference", StressSession::kReference, std::nullopt, false},
    {"LoginLongStep", StressSession::kLongStep, std::nullopt, false},
    {"LoginLargest", StressSession::kLargest, std::nullopt, false},
    {"LoginNegativeTiny", StressSession::kNegativeTiny, std::nullopt, false},
    {"LoginNegativeLarge", StressSession::kNegativeLarge, std::nullopt, false},
    {"LaterReference", std::nullopt, StressSession::kReference, false},
    {"LaterLargest", std::nullopt, StressSession::kLargest, false},
    {"LaterNegativeLarge", StressSession::kReference, StressSession::kNegativeLarge, false},
    {"OwnMotion", StressSession::kNegativeTiny, std::nullopt, true},
    {"OwnMotionAcrossARespawn", std::nullopt, StressSession::kNegativeTiny, true},
};

// Counted from the spawn, not from the login.
constexpr std::uint64_t kLaterAfterMs = 1500;
// One step of the test clock, and so the resolution of every time the test records.
constexpr std::uint64_t kStepMs = 20;

// Serial-number order that survives the 32-bit wrap: for a = 1 and b = 0xFFFFFFFF the difference
// is 2, so a is newer, though it is the smaller number. Equal stamps are not newer.
bool Newer(std::uint32_t a, std::uint32_t b) { return a != b && static_cast<std::int32_t>(a - b) >= 0; }

// Expected and received settings both go through this encoder, so whole sessions compare as byte
// vectors, without a field-by-field comparison.
std::vector<std::uint8_t> SessionBytes(const protocol::PhysicsSessionSettings& settings) {
  return protocol::testing::EncodePhysicsSession(settings);
}

// What the client decoded, with the time it was handed on.
struct Received {
  // Test clock at the client's poll that returned the packet.
  std::uint64_t at;
  Packet packet;
};

class ScriptedServerSessionsTest : public ::testing::TestWithParam<SessionOptionsCase> {
 protected:
  // Logs in, asks for a spawn once ready and plays on until well past the
  // session mid-game.
  std::vector<Received> Play(const fake::ScenarioOptions& options) {
    // Both ends share this link: the port is the server's side, the transport factory the
    // client's.
    auto link = std::make_shared<testing::InMemoryLink>();
    testing::InMemoryServerPort port(link);
    fake::ScriptedServer server(port, options);
    ServerConnection connection(testing::InMemoryTransportFactory(link));
    ServerConnectionSettings settings;
    settings.handle = "Pilot";
    settings.password = "secret";
    std::uint64_t now = 1;
    connection.Connect(settings, now);
    std::vector<Received> received;
    bool spawn_asked = false;
    std::uint64_t end = 0;
    ActionArray actions{};
    // Until the spawn only the step count bounds the loop, 2000 steps or 40 seconds of test clock;
    // after it, the end time does. The clock advances in the loop header, so the continue below
    // cannot stall it.
    for (int step = 0; step < 2000 && (end == 0 || now < end); ++step, now += kStepMs) {
      // The server goes first, so what it writes in this step is on the link before the client
      // polls at the same time.
      server.Poll(now);
      for (Packet& packet : connection.Poll(now)) {
        // The world counts as loaded at once. This has to look at the message before the packet is
        // moved into the list below.
        if (std::holds_alternative<protocol::WorldStatsMessage>(packet.message)) {
          connection.WorldLoaded(connection.WorldGeneration());
        }
        received.push_back({now, std::move(packet)});
      }
      // EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning void
      // and this one returns the packets.
      EXPECT_NE(connection.State(), kStateFailed) << connection.FailureText();
      if (connection.State() == kStateFailed) break;
      if (connection.State() != kStateReady) continue;
      connection.SendInput(actions, false);
      if (!spawn_asked) {
        spawn_asked = true;
        connection.SendOrdered(protocol::EncodeSpawnRequest(3, 0), false);
      }
      // Set once, at the first spawn: 1500 + 2000 = 3500 ms further on, which leaves two seconds
      // after the session mid-game for its respawn.
      if (end == 0 && server.Spawned()) end = now + kLaterAfterMs + 2000;
    }
    EXPECT_NE(end, 0u) << "never spawned";
    played_until = now;
    return received;
  }

  // Clock value when Play stopped. The test takes the length of the motion phase from it.
  std::uint64_t played_until = 0;
};

// Walks the packets once in arrival order, checking order and stamps on the way and collecting
// sessions, vehicles and deletes, then compares the collected lists with what the row asks for.
TEST_P(ScriptedServerSessionsTest, SendsTheSessionsTheRespawnAndTheMotionAsAsked) {
  const SessionOptionsCase& c = GetParam();
  fake::ScenarioOptions options;
  // The scenario is parsed first and the row's options are set on top of it.
  ASSERT_TRUE(fake::ParseScenario("play", options));
  options.physics_session = c.login;
  options.later_physics_session = c.later;
  options.later_physics_after_ms = kLaterAfterMs;
  options.own_motion = c.own_motion;
  const std::vector<Received> received = Play(options);

  std::vector<std::vector<std::uint8_t>> expected_sessions;
  if (c.login) {
    expected_sessions.push_back(SessionBytes(fake::StressSessionSettings(*c.login)));
  } else {
    // Without the option, the plain session of every other scenario.
    expected_sessions.push_back(SessionBytes(protocol::ReadPhysicsSession(fake::PhysicsSession("0.7.0-dev"))));
  }
  if (c.later) expected_sessions.push_back(SessionBytes(fake::StressSessionSettings(*c.later)));

  std::vector<std::vector<std::uint8_t>> sessions;
  std::vector<std::uint32_t> tanks;
  std::vector<std::uint32_t> deleted;
  std::optional<std::uint64_t> world_at, spawned_at, later_at;
  std::optional<protocol::Vector3> spawn_place;
  // 0 until the first vehicle message arrives; batches before that are neither checked nor
  // counted.
  std::uint32_t own = 0;
  std::uint32_t last_stamp = 0;  // of the own vehicle's messages
  int batches_after_spawn = 0;
  for (std::size_t i = 0; i < received.size(); ++i) {
    const Received& r = received[i];
    const auto& message = r.packet.message;
    if (const auto* session = std::get_if<protocol::Boxed<protocol::PhysicsSessionSettings>>(&message)) {
      sessions.push_back(SessionBytes(**session));
      // The second session is the one mid-game. The delete and the new vehicle must both come
      // after it.
      if (sessions.size() == 2) {
        later_at = r.at;
        EXPECT_TRUE(deleted.empty()) << "the session mid-game comes before the respawn it causes";
      }
    } else if (std::holds_alternative<protocol::WorldStatsMessage>(message)) {
      world_at = r.at;
      EXPECT_EQ(sessions.size(), 1u) << "the login's physics session comes before the world";
    } else if (const auto* tank = std::get_if<protocol::TankMessage>(&message)) {
      tanks.push_back(tank->entity_id);
      // Vehicle messages, deletes and update batches share one run of stamps, so each must be
      // newer than the last of whichever kind. The first has nothing to be compared with.
      if (own != 0) {
        EXPECT_TRUE(Newer(tank->sequence, last_stamp));
      }
      own = tank->entity_id;
      last_stamp = tank->sequence;
      // Only the first spawn sets the time and the place, so after a respawn the updates are still
      // held against the original place.
      if (!spawned_at) {
        spawned_at = r.at;
        spawn_place = tank->position;
      }
    } else if (const auto* deletes = std::get_if<protocol::DeleteObjectMessage>(&message)) {
      for (const protocol::DeletedObject& object : deletes->objects) {
        deleted.push_back(object.entity_id);
        EXPECT_EQ(object.value, 0u) << "a respawn, not an explosion";
      }
      EXPECT_TRUE(Newer(deletes->sequence, last_stamp));
      last_stamp = deletes->sequence;
      EXPECT_EQ(sessions.size(), 2u);
    } else if (const auto* batch = std::get_if<Update>(&message); batch != nullptr && own != 0) {
      ++batches_after_spawn;
      EXPECT_TRUE(Newer(batch->sequence, last_stamp)) << batch->sequence << " after " << last_stamp;
      last_stamp = batch->sequence;
      int own_updates = 0;
      for (const EntityUpdate& u : batch->updates) {
        EXPECT_EQ(u.entity_id, own) << "only the own vehicle, and never the one deleted";
        if (u.entity_id != own) continue;
        ++own_updates;
        if (!c.own_motion) continue;
        // Bits 1 to 3 must all be set; other bits are not looked at. The ASSERT after it protects
        // the dereferences that follow.
        EXPECT_EQ(u.component_mask & 0xEu, 0xEu);
        ASSERT_TRUE(u.position && u.velocity && u.angles && spawn_place);
        EXPECT_EQ(u.position->x, spawn_place->x);
        EXPECT_EQ(u.position->y, spawn_place->y);
        EXPECT_EQ(u.position->z, spawn_place->z);
        EXPECT_EQ(u.velocity->x, 0.0f);
        EXPECT_EQ(u.angles->z, 0.0f);
      }
      EXPECT_EQ(own_updates, 1);
    }
  }

  EXPECT_TRUE(world_at.has_value());
  ASSERT_TRUE(spawned_at.has_value());
  EXPECT_EQ(sessions, expected_sessions);
  if (c.later) {
    EXPECT_EQ(tanks, (std::vector<std::uint32_t>{fake::kPlayOwnVehicleId, fake::kPlayRespawnedVehicleId}));
    EXPECT_EQ(deleted, std::vector<std::uint32_t>{fake::kPlayOwnVehicleId});
    ASSERT_TRUE(later_at.has_value());
    // The lower bound is exact; the upper one allows two clock steps, so the session must arrive
    // 1500 to 1540 ms after the spawn.
    EXPECT_GE(*later_at, *spawned_at + kLaterAfterMs);
    EXPECT_LE(*later_at, *spawned_at + kLaterAfterMs + 2 * kStepMs);
  } else {
    EXPECT_EQ(tanks, std::vector<std::uint32_t>{fake::kPlayOwnVehicleId});
    EXPECT_TRUE(deleted.empty());
  }
  // The spawn's first update, and the respawn's; with the motion, one every
  // 100 ms besides.
  const int spawns = static_cast<int>(tanks.size());
  if (c.own_motion) {
    // With 3500 ms played and an update every 100 ms, 35 are due. One spawn then allows 34 to 37
    // batches, two spawns 35 to 38; the slack covers where the interval starts and ends.
    const std::uint64_t played = played_until - *spawned_at;
    EXPECT_GE(batches_after_spawn, spawns + static_cast<int>(played / fake::kOwnMotionIntervalMs) - 2);
    EXPECT_LE(batches_after_spawn, spawns + static_cast<int>(played / fake::kOwnMotionIntervalMs) + 1);
  } else {
    EXPECT_EQ(batches_after_spawn, spawns);
  }
}

std::string SessionOptionsCaseName(const ::testing::TestParamInfo<SessionOptionsCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Options, ScriptedServerSessionsTest, ::testing::ValuesIn(kSessionOptionsCases),
                         SessionOptionsCaseName);

}  // namespace
}  // namespace quorvel::client::net
