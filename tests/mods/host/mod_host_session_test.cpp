// A session provider in a whole session against the scripted game server, and
// the provider's own UDP socket against a loopback echo peer.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "net/session/network_world.h"
#include "tests/mods/host/mod_host_fixture.h"
#include "tests/support/forged_icmp.h"
#include "tests/support/in_memory_server_port.h"
#include "tools/fake_game_server/loopback_server_sockets.h"
#include "tools/fake_game_server/scripted_server.h"

namespace quorvel::client {
namespace {

namespace fake = tools::fake_server;
using Bytes = std::vector<std::uint8_t>;

// Fixture that runs one client session against the scripted server inside the test's thread.
// Nothing moves unless a test calls Frame or RunUntil, and both sides read the same now_, so
// protocol steps do not depend on the wall clock. A test calls SelectProvider before Connect,
// because the session takes its provider from the selection. The UDP tests are the exception: real
// sockets need real waiting, so they poll with short sleeps.
class ModHostSession : public ModHostFixture {
 protected:
  ModHostSession() : port_(link_), server_(port_, PlayOptions()) {}

  // Static because the constructor calls it while server_ is still being built. EXPECT rather than
  // ASSERT, since a fatal assertion can only return from a void function.
  static fake::ScenarioOptions PlayOptions() {
    fake::ScenarioOptions options;
    EXPECT_TRUE(fake::ParseScenario("play", options));
    options.map_name = "melee";
    return options;
  }

  // Loads the package kRedeliver under the id r and names it as the session's provider. The
  // settings text lands directly below [mod.r], so it must consist of whole key=value lines, such
  // as "throw_at=6\n"; left empty, the section has no keys.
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

  // One step of 20 on the shared clock. The server is polled first, so what the client sends
  // during a frame waits for the server's poll in the next one. now_ moves last, which gives every
  // call of the frame the same time. Whatever TakePendingPackets returns is dropped; the fixture
  // forwards none of it.
  void Frame() {
    server_.Poll(now_);
    session_.Tick(now_);
    session_.ProcessInput(actions_, now_);
    session_.Update(now_);
    session_.TakePendingPackets();
    now_ += 20;
  }

  // Tests the condition before each frame and once more after the last, so a state reached in the
  // final frame still counts. A condition that already holds runs no frame and leaves now_ alone.
  // The default of 500 frames moves now_ by 10000, twice the timeout_ms set in Connect.
  template <typename Done>
  bool RunUntil(Done done, int frames = 500) {
    for (int i = 0; i < frames; ++i) {
      if (done()) return true;
      Frame();
    }
    return done();
  }

  // The provider's socket, connected to the peer; one datagram echoed tells
  // the peer where the socket is.
  void OpenModSocketTo(fake::LoopbackServerSockets& peer) {
    // Needs a connected session, since the calls are made with its generation. The assertions here
    // only leave this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
    const HostApi& api = Record("r").api;
    const std::uint64_t generation = host_->Internals().generation;
    ASSERT_EQ(api.open_udp_socket(api.context, generation, peer.UdpPort()), 0);
    const Bytes ping = {'p', 'i', 'n', 'g'};
    ASSERT_EQ(api.send_datagram(api.context, generation, ping.data(), 4), 0);
    Bytes echoed;
    // Up to 2000 tries with at least 1 ms between them, about two seconds before giving up. If
    // nothing arrives, echoed stays empty and the comparison below fails.
    for (int i = 0; i < 2000 && !peer.ReceiveDatagram(echoed); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(echoed, ping);
  }

  // Declared before server_ because members are built in this order and server_'s constructor
  // takes port_.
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
  // Two entities exist before the player spawns; the own vehicle makes the third in the
  // list_entities check further down.
  ASSERT_TRUE(RunUntil([&] { return session_.entities.Entities().size() == 2; }));
  EXPECT_EQ(session_.map_name, "melee");
  ASSERT_NE(session_.network_world, nullptr);  // built from the provider's movement
  EXPECT_TRUE(session_.provider_movement);

  // Requests go through the provider, which sends them itself.
  session_.SendChat("/team hello", 0, 0);
  session_.RequestSpawn(3, 0);
  ASSERT_TRUE(RunUntil([&] { return session_.own_vehicle_id != 0; })) << session_.Connection().FailureText();
  // The action is held through 20 frames so that input has time to reach the server, and it is
  // still held when the vehicle state is read back below.
  actions_[2] = 1.0f;
  for (int i = 0; i < 20; ++i) Frame();
  EXPECT_EQ(session_.Connection().State(), net::kStateReady) << session_.Connection().FailureText();
  // Exactly two, in the order they were asked for: a request sent by both the session and the
  // provider would appear twice. The first byte of each tells which request it is.
  ASSERT_EQ(server_.OrderedRequests().size(), 2u);
  EXPECT_EQ(server_.OrderedRequests()[0][0], 32);  // CHAT
  EXPECT_EQ(server_.OrderedRequests()[1][0], 37);  // SPAWN
  EXPECT_GE(server_.InputCount(), 1);

  const HostApi& api = Record("r").api;
  const std::uint64_t generation = host_->Internals().generation;
  char token[32] = "?";
  EXPECT_EQ(api.read_link_token(api.context, generation, token, sizeof token), 0);
  EXPECT_STREQ(token, "link-token");
  // The token was read successfully just before, so the empty string afterwards shows that a
  // buffer too small is cleared, not left with the old text or a cut-off token.
  EXPECT_EQ(api.read_link_token(api.context, generation, token, 10), 5);  // ten bytes and the NUL
  EXPECT_STREQ(token, "");

  ModVehicleState vehicle{};
  // The caller fills in the struct's size before the call, here and for the snapshot, the policy
  // and the ray hit below.
  vehicle.size = sizeof vehicle;
  ASSERT_EQ(api.get_vehicle_state(api.context, &vehicle), 0);
  EXPECT_EQ(vehicle.entity_id, static_cast<std::int32_t>(fake::kPlayOwnVehicleId));
  // The first world and the first vehicle of the session, so both counters stand at 1.
  EXPECT_EQ(vehicle.vehicle_counter, 1u);
  EXPECT_EQ(vehicle.world_counter, 1u);
  EXPECT_EQ(vehicle.dock_id, -1);
  EXPECT_EQ(vehicle.target_id, 0);
  EXPECT_GT(vehicle.prediction_tick, 0u);
  EXPECT_GT(vehicle.body_radius, 0.0f);
  EXPECT_EQ(vehicle.actions[2], 1.0f);

  std::uint32_t count = 0;
  // Asking with no room answers 5, as the short token buffer did, but still writes the number
  // needed. The caller then allocates 3 entries and asks again.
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
    // The tags are looked for anywhere in the line, so text before or after them does not matter.
    EXPECT_EQ(line.find("[r][info] deliver"), std::string::npos) << line;
    EXPECT_EQ(line.find("[r][info] movement"), std::string::npos) << line;
    EXPECT_EQ(line.find("[r][info] send"), std::string::npos) << line;
    EXPECT_EQ(line.find("[r][info] readiness"), std::string::npos) << line;
    EXPECT_EQ(line.find("[r][info] policy"), std::string::npos) << line;
  }
}

// Owner policies and ray queries need the own vehicle in the prediction world.
TEST_F(ModHostSession, OwnerPolicyAndRayWithTheVehicleSpawned) {
  SelectProvider();
  Connect();
  ASSERT_TRUE(RunUntil([&] { return session_.Connection().State() == net::kStateReady; }));
  session_.RequestSpawn(3, 0);
  ASSERT_TRUE(RunUntil([&] { return session_.own_vehicle_id != 0; })) << session_.Connection().FailureText();
  ModHost::Impl& host = host_->Internals();
  const HostApi& api = Record("r").api;
  // Builds a policy that names the current generation, world, vehicle and entity. Each case gets a
  // fresh one, so a change made for one case cannot leak into the next. The mask is still 0 here
  // and comes from the case.
  const auto valid = [&] {
    ModOwnerPolicy policy{};
    policy.size = sizeof policy;
    policy.generation = host.generation;
    policy.world_counter = host.world_counter;
    policy.vehicle_counter = host.vehicle_counter;
    policy.entity_id = session_.own_vehicle_id;
    return policy;
  };
  const float nan = std::nanf("");
  struct Case {
    const char* name;
    std::uint32_t mask;
    std::function<void(ModOwnerPolicy&)> change;
    std::int32_t status;
  };
  // Status 1 refuses a mask or a value, 3 refuses a policy meant for another generation, world,
  // vehicle or entity, and 0 accepts. Each stale case shifts a single identifier by one, so every
  // identifier is shown to be checked by itself. The two accepted cases touch different fields,
  // and their results are read together after the loop.
  const Case cases[] = {
      {"velocity and velocity change", kModPolicyVelocity | kModPolicyVelocityChange, nullptr, 1},
      {"forced pose alone", kModPolicyForcedPose, nullptr, 1},
      {"mask 1024", 1024, nullptr, 1},
      {"stale vehicle counter", kModPolicyFuel, [](ModOwnerPolicy& p) { ++p.vehicle_counter; }, 3},
      {"stale world counter", kModPolicyFuel, [](ModOwnerPolicy& p) { ++p.world_counter; }, 3},
      {"another entity", kModPolicyFuel, [](ModOwnerPolicy& p) { ++p.entity_id; }, 3},
      {"stale generation", kModPolicyFuel, [](ModOwnerPolicy& p) { ++p.generation; }, 3},
      {"position not finite", kModPolicyPosition, [&](ModOwnerPolicy& p) { p.position[1] = nan; }, 1},
      {"fuel above 1", kModPolicyFuel, [](ModOwnerPolicy& p) { p.fuel = 1.5f; }, 1},
      {"health below 0", kModPolicyHealth, [](ModOwnerPolicy& p) { p.health = -0.5f; }, 1},
      {"sleeping 2", kModPolicySleep, [](ModOwnerPolicy& p) { p.sleeping = 2; }, 1},
      {"docked 2", kModPolicyDocking, [](ModOwnerPolicy& p) { p.docked = 2; }, 1},
      {"fuel a quarter", kModPolicyFuel, [](ModOwnerPolicy& p) { p.fuel = 0.25f; }, 0},
      {"docked at pad 3", kModPolicyDocking,
       [](ModOwnerPolicy& p) {
         p.docked = 1;
         p.dock_id = 3;
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModOwnerPolicy policy = valid();
    policy.mask = c.mask;
    // The first three cases are wrong by their mask alone and have no change; calling an empty
    // std::function would throw.
    if (c.change) c.change(policy);
    EXPECT_EQ(api.set_owner_policy(api.context, &policy), c.status);
  }
  ModVehicleState vehicle{};
  vehicle.size = sizeof vehicle;
  // No frame runs between the policies and this read, so accepted values show in the state at
  // once. Fuel from one policy and docking from the next are both present: a policy leaves fields
  // outside its mask as they were.
  ASSERT_EQ(api.get_vehicle_state(api.context, &vehicle), 0);
  EXPECT_NEAR(vehicle.fuel, 0.25f, 1e-4f);
  EXPECT_EQ(vehicle.docked, 1u);
  EXPECT_EQ(vehicle.dock_id, 3);

  // A segment from high above straight down meets the terrain (id 0); one
  // that stays high above meets nothing.
  ModRayHit hit{};
  hit.size = sizeof hit;
  const float above[3] = {vehicle.position[0], vehicle.position[1], 5000.0f};
  const float below[3] = {vehicle.position[0], vehicle.position[1], -5000.0f};
  const float aside[3] = {vehicle.position[0] + 10.0f, vehicle.position[1], 5000.0f};
  // The miss comes first, while hit is still all zeros, so a fraction of 1 must have been written
  // by the call.
  ASSERT_EQ(api.query_ray(api.context, above, aside, 0, &hit), 0);
  EXPECT_EQ(hit.hit, 0u);
  EXPECT_EQ(hit.fraction, 1.0f);
  // Moved 300 along both horizontal axes to keep the segment clear of the vehicle, so that the
  // terrain is what it meets. The segment runs from 5000 down to -5000, so a fraction of 0.5 would
  // be a hit at height 0.
  const float off_body[3] = {vehicle.position[0] + 300.0f, vehicle.position[1] + 300.0f, 5000.0f};
  const float off_below[3] = {off_body[0], off_body[1], -5000.0f};
  ASSERT_EQ(api.query_ray(api.context, off_body, off_below, 0, &hit), 0);
  EXPECT_EQ(hit.hit, 1u);
  EXPECT_EQ(hit.hit_id, 0u);
  EXPECT_GT(hit.fraction, 0.0f);
  EXPECT_LT(hit.fraction, 1.0f);
  EXPECT_GT(hit.normal[2], 0.0f);  // facing back up the segment
  // This segment passes through the vehicle's own position, so the test asks only for a hit and
  // does not say what was hit.
  ASSERT_EQ(api.query_ray(api.context, above, below, 0, &hit), 0);
  EXPECT_EQ(hit.hit, 1u);
}

// The exception's text must come out in three places: the connection's failure text, which also
// names the mod, the mod's status, and the log. The log line must appear exactly once.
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
  // No frame runs in this test: Connect alone gives the session a generation, and that is enough
  // for the socket calls. In the answers below, 1 means a bad argument or a second open, 2 means
  // nothing can be done now, and 3 means the generation is not the current one.
  SelectProvider();
  fake::LoopbackServerSockets peer;
  Connect();
  const HostApi& api = Record("r").api;
  ModHost::Impl& host = host_->Internals();
  std::uint64_t generation = host.generation;
  ASSERT_EQ(generation, 1u);

  const Bytes ping = {'p', 'i', 'n', 'g'};
  EXPECT_EQ(api.send_datagram(api.context, generation, ping.data(), 4), 2);  // no socket yet
  // Ports outside 1 to 65535 are refused, and a refused open does not use up the session's one
  // socket: the valid open after these succeeds.
  EXPECT_EQ(api.open_udp_socket(api.context, generation, 0), 1);
  EXPECT_EQ(api.open_udp_socket(api.context, generation, 65536), 1);
  ASSERT_EQ(api.open_udp_socket(api.context, generation, peer.UdpPort()), 0);
  EXPECT_EQ(api.open_udp_socket(api.context, generation, peer.UdpPort()), 1);  // one per session

  std::uint8_t buffer[1400];
  // Starts at 7 so that the 0 checked below proves the call writes the count even when no datagram
  // is waiting.
  std::uint32_t received = 7;
  // The buffer must hold 1400 bytes whatever is waiting; one byte less is refused before any read.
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

  // The peer has to hear from the socket first, since it learns from this datagram where to send
  // its answer.
  ASSERT_EQ(api.send_datagram(api.context, generation, ping.data(), 4), 0);
  Bytes echoed;
  for (int i = 0; i < 2000 && !peer.ReceiveDatagram(echoed); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(echoed, ping);
  peer.SendDatagram({'p', 'o', 'n', 'g', '!'});
  std::int32_t status = 2;
  // Only "nothing waiting" keeps the loop going; any other status ends it at once and is judged by
  // the assertion below.
  for (int i = 0; i < 2000 && status == 2; ++i) {
    status = api.receive_datagram(api.context, generation, buffer, sizeof buffer, &received);
    if (status == 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(status, 0);
  ASSERT_EQ(received, 5u);
  EXPECT_EQ(std::memcmp(buffer, "pong!", 5), 0);

  // Only the peer's address reaches the socket: a stranger on the same host
  // writing to its port is not heard, while the peer still is.
  fake::LoopbackServerSockets stranger;
  ASSERT_NE(peer.PeerUdpPort(), 0);
  // The stranger writes before the peer does, so if its datagram were let through it would be
  // expected ahead of "real" and the comparison would fail. The later wait of 50 ms gives a late
  // one time to show up.
  stranger.SendDatagramTo(peer.PeerUdpPort(), {'f', 'a', 'k', 'e'});
  peer.SendDatagram({'r', 'e', 'a', 'l'});
  status = 2;
  for (int i = 0; i < 2000 && status == 2; ++i) {
    status = api.receive_datagram(api.context, generation, buffer, sizeof buffer, &received);
    if (status == 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(status, 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), received), "real");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(api.receive_datagram(api.context, generation, buffer, sizeof buffer, &received), 2);

  // The end of the session closes the socket; the next session opens its own.
  session_.Disconnect();
  // The old generation is refused after the session ends. After the next Connect the current
  // generation answers 2 until a socket is opened, which shows that the earlier socket is not
  // carried over.
  EXPECT_EQ(api.send_datagram(api.context, generation, ping.data(), 4), 3);
  EXPECT_FALSE(host.mod_socket);
  Connect();
  generation = host.generation;
  EXPECT_EQ(generation, 2u);
  EXPECT_EQ(api.send_datagram(api.context, generation, ping.data(), 4), 2);
  EXPECT_EQ(api.open_udp_socket(api.context, generation, peer.UdpPort()), 0);
}

// ICMP reports forged on loopback about the provider's datagrams (a stranger
// can send them): a receive passes each over, counted, and reads the datagram
// queued behind it; a send meeting one answers would-block; the host logs the
// count when the socket closes.
TEST_F(ModHostSession, ForgedIcmpReportsDoNotFailTheSocket) {
  using test_support::IcmpReportCase;
  SelectProvider();
  fake::LoopbackServerSockets peer;
  Connect();
  ASSERT_NO_FATAL_FAILURE(OpenModSocketTo(peer));
  const HostApi& api = Record("r").api;
  const std::uint64_t generation = host_->Internals().generation;
  // Refers to an object the host owns and drops at the end of the session, so it must not be used
  // after Disconnect. The check above makes sure the socket exists before it is dereferenced.
  const ModUdpSocket& mod_socket = *host_->Internals().mod_socket;
  const Bytes ping = {'p', 'i', 'n', 'g'};
  const std::uint16_t local_port = peer.PeerUdpPort();
  // The error a witness met once the report was there; -1 when none was sent.
  const auto forge = [&](const IcmpReportCase& report) {
    if (!test_support::ForgeIcmpReport(report, local_port, peer.UdpPort())) return -1;
    return test_support::WitnessIcmpReport(report, peer.UdpPort());
  };

  std::uint8_t buffer[1400];
  std::uint32_t received = 0;
  // The first report, which Wine's server may take for itself.
  const IcmpReportCase& first = test_support::IcmpReportCases().front();
  const int first_error = forge(first);
  if (first_error < 0) GTEST_SKIP() << "forging ICMP needs a raw socket (root)";
  ASSERT_EQ(first_error, first.error);
  // Nothing is queued behind this report, so the receive finds no datagram and answers 2 instead
  // of an error.
  EXPECT_EQ(api.receive_datagram(api.context, generation, buffer, sizeof buffer, &received), 2);

  for (const IcmpReportCase& report : test_support::IcmpReportCases()) {
    SCOPED_TRACE(report.name);
    // Compared as a difference because the first report, forged before the loop, may or may not
    // have been counted.
    const std::uint64_t passed = mod_socket.IcmpReports().passed_over;
    // The datagram carries the report's code, so one left over from an earlier case would be
    // noticed. It is sent before the report is forged, so it is already on its way when the
    // receive meets the error.
    peer.SendDatagram({'r', report.code});
    ASSERT_EQ(forge(report), report.error);
    ASSERT_EQ(api.receive_datagram(api.context, generation, buffer, sizeof buffer, &received), 0)
        << "the datagram queued behind the report";
    ASSERT_EQ(received, 2u);
    EXPECT_EQ(buffer[1], report.code);
    EXPECT_EQ(mod_socket.IcmpReports().passed_over, passed + 1);

    // The same report again, this time met by a send. It costs exactly one datagram: the first
    // send answers 2, and the next goes out.
    ASSERT_EQ(forge(report), report.error);
    EXPECT_EQ(api.send_datagram(api.context, generation, ping.data(), 4), 2) << "that datagram is lost";
    EXPECT_EQ(api.send_datagram(api.context, generation, ping.data(), 4), 0);
  }
  ASSERT_TRUE(host_->Internals().mod_socket);
  EXPECT_EQ(mod_socket.IcmpReports().stopped_reads, 0u);
  // Put together while the socket still exists, because Disconnect below destroys the counter it
  // reads.
  const std::string counted = "[host][info] Mod socket passed over " +
                              std::to_string(mod_socket.IcmpReports().passed_over) + " ICMP error reports";
  EXPECT_NE(session_.Connection().State(), net::kStateFailed);

  session_.Disconnect();
  const auto lines = LogLines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.ends_with(counted); }),
            1)
      << counted;
}

// Over-long datagrams alone stop a receive at the bound: the closing lines
// count them as what they are, and no ICMP report is claimed.
TEST_F(ModHostSession, ReceivesStoppedByOverlongDatagramsAreNotCountedAsReports) {
  SelectProvider();
  fake::LoopbackServerSockets peer;
  Connect();
  ASSERT_NO_FATAL_FAILURE(OpenModSocketTo(peer));
  const HostApi& api = Record("r").api;
  const std::uint64_t generation = host_->Internals().generation;

  // One more than the bound, then a datagram that fits.
  for (int i = 0; i <= net::kMaxSkippedReads; ++i) peer.SendDatagram(Bytes(1401, 0x51));
  peer.SendDatagram({'o', 'k'});
  std::uint8_t buffer[1400];
  std::uint32_t received = 0;
  EXPECT_EQ(api.receive_datagram(api.context, generation, buffer, sizeof buffer, &received), 2);
  EXPECT_EQ(api.receive_datagram(api.context, generation, buffer, sizeof buffer, &received), 0);
  EXPECT_EQ(received, 2u);

  session_.Disconnect();
  const auto lines = LogLines();
  const auto logged = [&](const std::string& text) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.ends_with(text); });
  };
  EXPECT_EQ(logged("[host][warning] Mod socket dropped 65 datagrams longer than the receive buffer"), 1);
  EXPECT_EQ(logged("[host][info] Mod socket receives stopped 1 times after 64 reads passed over (ICMP error reports "
                   "or datagrams longer than the receive buffer)"),
            1);
  // The line about stopped receives also contains "passed over", but not directly after "Mod
  // socket", so this search finds only the line that counts ICMP reports.
  EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("Mod socket passed over") != std::string::npos;
  }));
}

}  // namespace
}  // namespace quorvel::client
