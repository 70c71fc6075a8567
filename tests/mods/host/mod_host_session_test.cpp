// A session provider in a whole session against the scripted game server, and
// the provider's own UDP socket against a loopback echo peer.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "net/session/network_world.h"
#include "tests/mods/host/mod_host_fixture.h"
#include "tests/support/in_memory_server_port.h"
#include "tools/fake_game_server/loopback_server_sockets.h"
#include "tools/fake_game_server/scripted_server.h"

namespace quorvel::client {
namespace {

namespace fake = tools::fake_server;
using Bytes = std::vector<std::uint8_t>;

class ModHostSession : public ModHostFixture {
 protected:
  ModHostSession() : port_(link_), server_(port_, PlayOptions()) {}

  static fake::ScenarioOptions PlayOptions() {
    fake::ScenarioOptions options;
    EXPECT_TRUE(fake::ParseScenario("play", options));
    options.map_name = "melee";
    return options;
  }

  void SelectProvider(const std::string& settings = "") {
    AddMod(testing::kRedeliver);
    options_.session_mod_id = "r";
    Select("[mods]\nr=true\n[mod.r]\n" + settings);
  }

  void Connect() {
    net::ServerConnectionSettings settings;
    settings.timeout_ms = 5000;
    session_.Connect(settings, now_);
  }

  void Frame() {
    server_.Poll(now_);
    session_.Tick(now_);
    session_.ProcessInput(actions_, now_);
    session_.Update(now_);
    session_.TakePendingPackets();
    now_ += 20;
  }

  template <typename Done>
  bool RunUntil(Done done, int frames = 500) {
    for (int i = 0; i < frames; ++i) {
      if (done()) return true;
      Frame();
    }
    return done();
  }

  net::testing::InMemoryServerPort port_;
  fake::ScriptedServer server_;
  ActionArray actions_{};
  std::uint64_t now_ = 1;
};

TEST_F(ModHostSession, ProviderThatTakesAndHandsBackEveryPacketKeepsTheSessionWorking) {
  SelectProvider();
  Connect();
  ASSERT_TRUE(RunUntil([&] { return session_.Connection().State() == net::kStateReady; }))
      << session_.Connection().FailureText();
  ASSERT_TRUE(RunUntil([&] { return session_.entities.Entities().size() == 2; }));
  EXPECT_EQ(session_.map_name, "melee");
  ASSERT_NE(session_.network_world, nullptr);  // built from the provider's movement
  EXPECT_TRUE(session_.provider_movement);

  // Requests go through the provider, which sends them itself.
  session_.SendChat("/team hello", 0, 0);
  session_.RequestSpawn(3, 0);
  ASSERT_TRUE(RunUntil([&] { return session_.own_vehicle_id != 0; })) << session_.Connection().FailureText();
  actions_[2] = 1.0f;
  for (int i = 0; i < 20; ++i) Frame();
  EXPECT_EQ(session_.Connection().State(), net::kStateReady) << session_.Connection().FailureText();
  ASSERT_EQ(server_.OrderedRequests().size(), 2u);
  EXPECT_EQ(server_.OrderedRequests()[0][0], 32);  // CHAT
  EXPECT_EQ(server_.OrderedRequests()[1][0], 37);  // SPAWN
  EXPECT_GE(server_.InputCount(), 1);

  const HostApi& api = Record("r").api;
  const std::uint64_t generation = host_->Internals().generation;
  char token[32] = "?";
  EXPECT_EQ(api.read_link_token(api.context, generation, token, sizeof token), 0);
  EXPECT_STREQ(token, "link-token");
  EXPECT_EQ(api.read_link_token(api.context, generation, token, 10), 5);  // ten bytes and the NUL
  EXPECT_STREQ(token, "");

  ModVehicleState vehicle{};
  vehicle.size = sizeof vehicle;
  ASSERT_EQ(api.get_vehicle_state(api.context, &vehicle), 0);
  EXPECT_EQ(vehicle.entity_id, static_cast<std::int32_t>(fake::kPlayOwnVehicleId));
  EXPECT_EQ(vehicle.vehicle_counter, 1u);
  EXPECT_EQ(vehicle.world_counter, 1u);
  EXPECT_EQ(vehicle.dock_id, -1);
  EXPECT_EQ(vehicle.target_id, 0);
  EXPECT_GT(vehicle.prediction_tick, 0u);
  EXPECT_GT(vehicle.body_radius, 0.0f);
  EXPECT_EQ(vehicle.actions[2], 1.0f);

  std::uint32_t count = 0;
  EXPECT_EQ(api.list_entities(api.context, nullptr, 0, &count), 5);
  EXPECT_EQ(count, 3u);
  std::vector<ModEntity> entities(3);
  EXPECT_EQ(api.list_entities(api.context, entities.data(), 3, &count), 0);
  EXPECT_EQ(entities[0].entity_id, static_cast<std::int32_t>(fake::kPlayHunterId));
  EXPECT_EQ(entities[2].entity_id, static_cast<std::int32_t>(fake::kPlayOwnVehicleId));
  EXPECT_EQ(entities[0].size, sizeof(ModEntity));

  ModSessionSnapshot snapshot{};
  snapshot.size = sizeof snapshot;
  ASSERT_EQ(api.get_session_snapshot(api.context, &snapshot), 0);
  EXPECT_EQ(snapshot.connection_state, 8u);
  EXPECT_EQ(snapshot.player_id, 7);
  EXPECT_EQ(snapshot.entity_id, static_cast<std::int32_t>(fake::kPlayOwnVehicleId));
  EXPECT_STREQ(snapshot.map_name, "melee");
  EXPECT_STREQ(snapshot.server_host, "127.0.0.1");
  EXPECT_STREQ(snapshot.server_address, "127.0.0.1");
  EXPECT_EQ(snapshot.server_port, 2627u);

  // Nothing the provider asked of the host was refused.
  for (const std::string& line : LogLines()) {
    EXPECT_EQ(line.find("[r][info] deliver"), std::string::npos) << line;
    EXPECT_EQ(line.find("[r][info] movement"), std::string::npos) << line;
    EXPECT_EQ(line.find("[r][info] send"), std::string::npos) << line;
    EXPECT_EQ(line.find("[r][info] readiness"), std::string::npos) << line;
    EXPECT_EQ(line.find("[r][info] policy"), std::string::npos) << line;
  }
}

TEST_F(ModHostSession, ThrowingCallbackFailsTheConnectionWithTheModsReason) {
  SelectProvider("throw_at=6\n");
  Connect();
  ASSERT_TRUE(RunUntil([&] { return session_.Connection().State() == net::kStateFailed; }));
  EXPECT_EQ(session_.Connection().FailureText(), "Session mod r: relay lost");
  EXPECT_EQ(Record("r").status, "callback failed: relay lost");
  const auto lines = LogLines();
  EXPECT_EQ(
      std::count_if(lines.begin(), lines.end(),
                    [](const std::string& line) { return line.ends_with("[r][error] callback failed: relay lost"); }),
      1);
}

// The provider's socket talks to the server's address only; here a loopback
// peer that sends every datagram back.
TEST_F(ModHostSession, UdpSocketAgainstLoopbackEchoPeer) {
  SelectProvider();
  fake::LoopbackServerSockets peer;
  Connect();
  const HostApi& api = Record("r").api;
  ModHost::Impl& host = host_->Internals();
  std::uint64_t generation = host.generation;
  ASSERT_EQ(generation, 1u);

  const Bytes ping = {'p', 'i', 'n', 'g'};
  EXPECT_EQ(api.send_datagram(api.context, generation, ping.data(), 4), 2);  // no socket yet
  EXPECT_EQ(api.open_udp_socket(api.context, generation, 0), 1);
  EXPECT_EQ(api.open_udp_socket(api.context, generation, 65536), 1);
  ASSERT_EQ(api.open_udp_socket(api.context, generation, peer.UdpPort()), 0);
  EXPECT_EQ(api.open_udp_socket(api.context, generation, peer.UdpPort()), 1);  // one per session

  std::uint8_t buffer[1400];
  std::uint32_t received = 7;
  EXPECT_EQ(api.receive_datagram(api.context, generation, buffer, 1399, &received), 1);
  EXPECT_EQ(api.receive_datagram(api.context, generation, buffer, 1400, nullptr), 1);
  EXPECT_EQ(api.receive_datagram(api.context, generation, nullptr, 1400, &received), 1);
  EXPECT_EQ(api.receive_datagram(api.context, generation, buffer, 1400, &received), 2);  // nothing waiting
  EXPECT_EQ(received, 0u);
  const Bytes large(1401, 1);
  EXPECT_EQ(api.send_datagram(api.context, generation, large.data(), 1401), 1);
  EXPECT_EQ(api.send_datagram(api.context, generation, large.data(), 0), 1);
  EXPECT_EQ(api.send_datagram(api.context, generation, nullptr, 4), 1);
  EXPECT_EQ(api.send_datagram(api.context, generation + 1, ping.data(), 4), 3);

  ASSERT_EQ(api.send_datagram(api.context, generation, ping.data(), 4), 0);
  Bytes echoed;
  for (int i = 0; i < 2000 && !peer.ReceiveDatagram(echoed); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(echoed, ping);
  peer.SendDatagram({'p', 'o', 'n', 'g', '!'});
  std::int32_t status = 2;
  for (int i = 0; i < 2000 && status == 2; ++i) {
    status = api.receive_datagram(api.context, generation, buffer, sizeof buffer, &received);
    if (status == 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(status, 0);
  ASSERT_EQ(received, 5u);
  EXPECT_EQ(std::memcmp(buffer, "pong!", 5), 0);

  // The end of the session closes the socket; the next session opens its own.
  session_.Disconnect();
  EXPECT_EQ(api.send_datagram(api.context, generation, ping.data(), 4), 3);
  EXPECT_FALSE(host.mod_socket);
  Connect();
  generation = host.generation;
  EXPECT_EQ(generation, 2u);
  EXPECT_EQ(api.send_datagram(api.context, generation, ping.data(), 4), 2);
  EXPECT_EQ(api.open_udp_socket(api.context, generation, peer.UdpPort()), 0);
}

}  // namespace
}  // namespace quorvel::client
