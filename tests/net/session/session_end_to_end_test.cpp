// A whole session against the scripted game server: login, the sample map,
// entity updates and requests, with the bytes the server received.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "data/land_grid.h"
#include "data/world_assets.h"
#include "net/framing.h"
#include "net/protocol/codec.h"
#include "net/session/game_session.h"
#include "net/session/network_world.h"
#include "tests/net/session/scripted_play.h"
#include "tests/net/session/session_test_support.h"
#include "tests/support/forged_icmp.h"
#include "tests/support/in_memory_server_port.h"
#include "tests/support/in_memory_transport.h"
#include "tests/support/server_message_encoder.h"
#include "tools/fake_game_server/loopback_server_sockets.h"
#include "tools/fake_game_server/scripted_server.h"
#include "tools/fake_game_server/server_wire.h"

namespace quorvel::client {
namespace {

namespace fake = tools::fake_server;
namespace protocol = server::protocol;
using Bytes = std::vector<std::uint8_t>;

using testing::PlayOptions;

void ExpectSamePosition(const physics::Vector3& got, const physics::Vector3& want) {
  EXPECT_EQ(got.x, want.x);
  EXPECT_EQ(got.y, want.y);
  EXPECT_EQ(got.z, want.z);
}

// The land stays `margin` below the straight line between two points, looked at every two units.
bool LandBelowSightLine(const data::LandGrid& land, const physics::Vector3& from, const physics::Vector3& to,
                        float margin) {
  const int samples = static_cast<int>(std::hypot(to.x - from.x, to.y - from.y) / 2.0f);
  for (int i = 1; i < samples; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(samples);
    if (land.HeightAt(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t) + margin >
        from.z + (to.z - from.z) * t) {
      return false;
    }
  }
  return true;
}

class SessionEndToEndTest : public ::testing::Test, protected testing::ScriptedPlay {
 protected:
  explicit SessionEndToEndTest(const fake::ScenarioOptions& options = PlayOptions()) : ScriptedPlay(options) {}
};

TEST_F(SessionEndToEndTest, LogsInLoadsTheMapReceivesEntitiesAndSendsRequests) {
  net::ServerConnectionSettings settings;
  settings.handle = "Pilot";
  settings.password = "secret";
  settings.timeout_ms = 5000;
  session.Connect(settings, now);

  ASSERT_TRUE(RunUntil([&] { return session.Connection().State() == net::kStateReady; }))
      << session.Connection().FailureText();
  EXPECT_EQ(session.map_name, "melee");
  ASSERT_NE(session.world_assets, nullptr);
  EXPECT_EQ(session.local_player_id, 7);

  // The server's first batch: a Hunter and a hostile Tank, both asking for receipts.
  ASSERT_TRUE(RunUntil([&] { return session.entities.Entities().size() == 2; }));
  const Entity* hunter = session.entities.Find(fake::kPlayHunterId);
  const Entity* tank = session.entities.Find(fake::kPlayHostileTankId);
  ASSERT_NE(hunter, nullptr);
  ASSERT_NE(tank, nullptr);
  EXPECT_EQ(hunter->unit, 8);
  EXPECT_EQ(tank->unit, 0);
  EXPECT_EQ(tank->definition_team, 2);
  // Where the server stood them on the map's land, to the translation table's eighth.
  const fake::PlayPlaces places = fake::PlacePlay(session.world_assets->land);
  ExpectSamePosition(hunter->position, places.hunter);
  ExpectSamePosition(tank->position, places.hostile_tank);
  EXPECT_EQ(session.entities.NewestSequence(), fake::kPlayFirstBatch);

  session.SendChat("/team hello", 0, 0);
  ASSERT_TRUE(RunUntil([&] { return !server.OrderedRequests().empty(); }));
  for (int i = 0; i < 10; ++i) Frame();

  // Session events so far: the connection started and the world loaded.
  EXPECT_EQ(events, (std::vector<unsigned>{1, 4}));
  EXPECT_EQ(session.text_log.front(), "Connecting to 127.0.0.1:2627");
  EXPECT_NE(std::find(session.text_log.begin(), session.text_log.end(), "Loaded melee"), session.text_log.end());

  // CHAT: opcode 32, destination 4 (team), recipient 0, "hello" as count 6, bytes, zero.
  const Bytes chat = {32, 0, 4, 0, 0, 0, 6, 'h', 'e', 'l', 'l', 'o', 0};
  ASSERT_EQ(server.OrderedRequests().size(), 1u);
  EXPECT_EQ(server.OrderedRequests()[0], chat);

  // Receipts for batch 1000 (0x3E8): one group, a 3-bit count of 2, ids 30 and 31, zero padding.
  const Bytes receipts = {16, 0x01, 0x00, 0x00, 0x03, 0xE8, 0x40, 0x00, 0x00, 0x03, 0xC0, 0x00, 0x00, 0x03, 0xE0};
  const auto& datagrams = server.Datagrams();
  EXPECT_EQ(std::count(datagrams.begin(), datagrams.end(), receipts), 1);
  EXPECT_TRUE(session.live);
  EXPECT_EQ(session.Connection().State(), net::kStateReady);
}

TEST_F(SessionEndToEndTest, LogsOnceThatTrafficWaitsForLaterFrames) {
  std::vector<std::string> logged;
  session.log_sink = [&](const std::string& line) { logged.push_back(line); };
  net::ServerConnectionSettings settings;
  settings.timeout_ms = 5000;
  session.Connect(settings, now);
  ASSERT_TRUE(RunUntil([&] { return session.Connection().State() == net::kStateReady; }))
      << session.Connection().FailureText();
  const std::string kNote = "Server traffic exceeds what one frame reads; the rest waits for the next frames";
  EXPECT_EQ(std::count(logged.begin(), logged.end(), kNote), 0);
  // More small messages than one Poll holds, twice over.
  const Bytes frame = net::FrameTcpPayload(fake::Player(session.local_player_id));
  for (int flood = 0; flood < 2; ++flood) {
    for (int i = 0; i < 60000; ++i)
      link->to_client_stream.insert(link->to_client_stream.end(), frame.begin(), frame.end());
    for (int i = 0; i < 6; ++i) Frame();
  }
  EXPECT_GT(session.Connection().Statistics().deferred_polls, 1u);
  EXPECT_EQ(std::count(logged.begin(), logged.end(), kNote), 1);
  EXPECT_EQ(session.Connection().State(), net::kStateReady) << session.Connection().FailureText();
}

// Small messages (a bandwidth tier reply is 8 bytes framed) pass the byte
// bound by far: a frame hands on the count bound's share, and the rest
// arrives whole and in order in the next frames.
TEST_F(SessionEndToEndTest, AFloodOfSmallMessagesReachesTheSessionAFramesShareAtATime) {
  net::ServerConnectionSettings settings;
  settings.timeout_ms = 5000;
  session.Connect(settings, now);
  ASSERT_TRUE(RunUntil([&] { return session.Connection().State() == net::kStateReady; }))
      << session.Connection().FailureText();
  constexpr std::size_t kShare = net::ServerConnection::kMaxMessagesPerPoll;
  constexpr std::size_t kReplies = 3 * kShare + 100;
  protocol::Codec codec;
  for (std::size_t i = 0; i < kReplies; ++i) {
    const net::Packet reply{78, protocol::BandwidthTierMessage{static_cast<std::uint32_t>(i % 5), true}};
    const Bytes frame = net::FrameTcpPayload(protocol::testing::EncodeServerMessage(reply, codec));
    link->to_client_stream.insert(link->to_client_stream.end(), frame.begin(), frame.end());
  }
  std::vector<std::uint32_t> tiers;
  std::size_t frame_replies = 0;
  std::size_t most_frame_replies = 0;
  session.packet_observer = [&](const net::Packet& packet) {
    if (const auto* reply = std::get_if<protocol::BandwidthTierMessage>(&packet.message)) {
      tiers.push_back(reply->tier);
      ++frame_replies;
    }
  };
  for (int i = 0; i < 10 && tiers.size() < kReplies; ++i) {
    frame_replies = 0;
    Frame();
    most_frame_replies = std::max(most_frame_replies, frame_replies);
  }
  EXPECT_EQ(most_frame_replies, kShare);
  ASSERT_EQ(tiers.size(), kReplies);
  for (std::size_t i = 0; i < kReplies; ++i) ASSERT_EQ(tiers[i], i % 5) << i;
  EXPECT_EQ(session.bandwidth_tier, (kReplies - 1) % 5);
  EXPECT_GE(session.Connection().Statistics().deferred_polls, 3u);
  EXPECT_EQ(session.Connection().State(), net::kStateReady) << session.Connection().FailureText();
}

// Each datagram read is a system call: a frame reads as many as the time
// since the last allows (the answers' allowance, 120 for a frame of 20 ms),
// and the rest arrive whole and in order in the next frames.
TEST_F(SessionEndToEndTest, AFloodOfDatagramsIsReadAFramesShareAtATime) {
  std::vector<std::string> logged;
  session.log_sink = [&](const std::string& line) { logged.push_back(line); };
  net::ServerConnectionSettings settings;
  settings.timeout_ms = 5000;
  session.Connect(settings, now);
  ASSERT_TRUE(RunUntil([&] { return session.Connection().State() == net::kStateReady; }))
      << session.Connection().FailureText();
  constexpr std::uint32_t kDatagrams = 500;
  protocol::Codec codec;
  for (std::uint32_t i = 0; i < kDatagrams; ++i) {
    protocol::WarpStatusMessage warp;
    warp.cells.assign(36, 0);
    warp.cells[0] = i;
    link->to_client_datagrams.push_back(protocol::testing::EncodeServerMessage(net::Packet{48, warp}, codec));
  }
  std::vector<std::uint32_t> order;
  std::size_t frame_statuses = 0;
  std::size_t most_frame_statuses = 0;
  session.packet_observer = [&](const net::Packet& packet) {
    if (const auto* warp = std::get_if<protocol::WarpStatusMessage>(&packet.message)) {
      order.push_back(warp->cells.at(0));
      ++frame_statuses;
    }
  };
  for (int i = 0; i < 10 && order.size() < kDatagrams; ++i) {
    frame_statuses = 0;
    Frame();
    most_frame_statuses = std::max(most_frame_statuses, frame_statuses);
  }
  EXPECT_EQ(most_frame_statuses, net::ServerConnection::AnswerAllowance(20));
  ASSERT_EQ(order.size(), kDatagrams);
  // A cell holds a byte.
  for (std::uint32_t i = 0; i < kDatagrams; ++i) ASSERT_EQ(order[i], i % 256);
  EXPECT_GE(session.Connection().Statistics().deferred_polls, 3u);
  const std::string kNote = "Server traffic exceeds what one frame reads; the rest waits for the next frames";
  EXPECT_EQ(std::count(logged.begin(), logged.end(), kNote), 1);
}

// IGNORE controls make no packets: only the answers' bound keeps a frame's
// sends few. Every one is answered in the end, and the bound logged once.
TEST_F(SessionEndToEndTest, AFloodOfIgnoreControlsIsAnsweredAFramesShareAtATime) {
  std::vector<std::string> logged;
  session.log_sink = [&](const std::string& line) { logged.push_back(line); };
  net::ServerConnectionSettings settings;
  settings.timeout_ms = 5000;
  session.Connect(settings, now);
  ASSERT_TRUE(RunUntil([&] { return session.Connection().State() == net::kStateReady; }))
      << session.Connection().FailureText();
  // The world's PLAYER record, sequence 3, delivered by now: each IGNORE of it changes nothing.
  const Bytes ack{2, 1, 23, 0, 3};
  const auto answered = [&] {
    const auto& heard = server.Datagrams();
    return static_cast<std::size_t>(std::count(heard.begin(), heard.end(), ack));
  };
  constexpr std::size_t kDatagrams = 8;
  constexpr std::size_t kControls = 768;
  for (int flood = 0; flood < 2; ++flood) {
    Bytes datagram;
    for (std::size_t i = 0; i < kControls; ++i) datagram.insert(datagram.end(), {1, 23, 0, 3});
    for (std::size_t i = 0; i < kDatagrams; ++i) link->to_client_datagrams.push_back(datagram);
    const std::size_t before = answered();
    std::size_t most = 0;
    for (int i = 0; i < 200 && answered() < before + kDatagrams * kControls; ++i) {
      const std::size_t at = answered();
      Frame();
      most = std::max(most, answered() - at);
    }
    EXPECT_EQ(answered(), before + kDatagrams * kControls);
    EXPECT_LE(most, net::ServerConnection::AnswerAllowance(20));
  }
  EXPECT_GE(session.Connection().Statistics().deferred_answers, 2u);
  const std::string kNote =
      "The server asks for more acknowledgements and replies than one frame sends; the rest are read and answered in "
      "the next frames";
  EXPECT_EQ(std::count(logged.begin(), logged.end(), kNote), 1);
  EXPECT_EQ(session.Connection().State(), net::kStateReady) << session.Connection().FailureText();
}

// Through the client's send thread with a queue of 64, the system holding
// every send: the frames queue what fits, the datagrams a full queue refused
// are counted and the drop logged once, and once the system sends again the
// session goes on.
class SessionSendQueueTest : public ::testing::Test, protected testing::ScriptedPlay {
 protected:
  SessionSendQueueTest() : ScriptedPlay(PlayOptions(), 64) {}
};

TEST_F(SessionSendQueueTest, DatagramsBeyondAFullSendQueueAreCountedAndTheDropLoggedOnce) {
  std::vector<std::string> logged;
  session.log_sink = [&](const std::string& line) { logged.push_back(line); };
  ASSERT_TRUE(LogIn()) << session.Connection().FailureText();
  link->HoldDatagramSends(true);
  Bytes datagram;
  for (std::size_t i = 0; i < 768; ++i) datagram.insert(datagram.end(), {1, 23, 0, 3});
  for (int i = 0; i < 3; ++i) link->to_client_datagrams.push_back(datagram);
  for (int i = 0; i < 5; ++i) Frame();
  const net::ConnectionStatistics held = session.Connection().Statistics();
  EXPECT_GT(held.send_thread.queue_full, 0u);
  EXPECT_LE(held.send_thread.most_waiting, 64u);
  link->HoldDatagramSends(false);
  for (int i = 0; i < 50; ++i) Frame();
  const std::string kNote =
      "Datagrams wait to be sent faster than this machine sends them; those beyond the send queue are dropped";
  EXPECT_EQ(std::count(logged.begin(), logged.end(), kNote), 1);
  EXPECT_EQ(session.Connection().State(), net::kStateReady) << session.Connection().FailureText();
  // The counts are whole once the attempt has closed.
  session.Connection().Reset();
  const net::ConnectionStatistics after = session.Connection().Statistics();
  EXPECT_EQ(after.send_thread.sent + after.send_thread.refused + after.send_thread.closed_unsent, after.datagrams_sent)
      << "a datagram the queue took went nowhere";
  EXPECT_EQ(link->held_send_timeouts, 0);
}

// Each batch whose updates ask for receipts is answered with a receipt
// message: a TCP flood of them counts against a frame's answers too.
TEST_F(SessionEndToEndTest, AFloodOfBatchesAskingForReceiptsIsAnsweredAFramesShareAtATime) {
  net::ServerConnectionSettings settings;
  settings.timeout_ms = 5000;
  session.Connect(settings, now);
  ASSERT_TRUE(RunUntil([&] { return session.entities.Entities().size() == 2; })) << session.Connection().FailureText();
  for (int i = 0; i < 5; ++i) Frame();
  protocol::Codec codec;
  codec.Decode(fake::Translation());
  constexpr std::uint32_t kBatches = 3000;
  constexpr std::uint32_t kFirst = 1000000;
  for (std::uint32_t i = 0; i < kBatches; ++i) {
    net::Update batch;
    batch.sequence = kFirst + i;
    net::EntityUpdate hunter;
    hunter.entity_id = fake::kPlayHunterId;
    hunter.component_mask = 1u << 5;
    hunter.health = 1.0f;
    hunter.ack_requested = true;
    batch.updates = {hunter};
    const Bytes frame = net::FrameTcpPayload(protocol::testing::EncodeServerMessage(net::Packet{14, batch}, codec));
    link->to_client_stream.insert(link->to_client_stream.end(), frame.begin(), frame.end());
  }
  std::vector<std::uint32_t> receipts;  // the batch of each, in the order heard
  std::size_t heard = server.Datagrams().size();
  std::size_t most = 0;
  for (int i = 0; i < 100 && receipts.size() < kBatches; ++i) {
    Frame();
    const auto& datagrams = server.Datagrams();
    std::size_t frame_receipts = 0;
    for (; heard < datagrams.size(); ++heard) {
      const Bytes& d = datagrams[heard];
      if (d.size() < 6 || d[0] != 16) continue;
      const std::uint32_t value =
          (std::uint32_t{d[2]} << 24) | (std::uint32_t{d[3]} << 16) | (std::uint32_t{d[4]} << 8) | d[5];
      if (value >= kFirst) {
        receipts.push_back(value);
        ++frame_receipts;
      }
    }
    most = std::max(most, frame_receipts);
  }
  ASSERT_EQ(receipts.size(), kBatches);
  for (std::uint32_t i = 0; i < kBatches; ++i) ASSERT_EQ(receipts[i], kFirst + i);
  EXPECT_LE(most, net::ServerConnection::AnswerAllowance(20));
  EXPECT_GE(session.Connection().Statistics().deferred_answers, 2u);
  EXPECT_EQ(session.Connection().State(), net::kStateReady) << session.Connection().FailureText();
}

TEST_F(SessionEndToEndTest, SpawnsPredictsItsVehicleAndSendsInput) {
  net::ServerConnectionSettings settings;
  settings.timeout_ms = 5000;
  session.Connect(settings, now);
  ASSERT_TRUE(RunUntil([&] { return session.entities.Entities().size() == 2; })) << session.Connection().FailureText();
  ASSERT_NE(session.network_world, nullptr);  // the map and the physics session are both known

  session.RequestSpawn(3, 0);
  EXPECT_TRUE(session.spawn_pending);
  ASSERT_TRUE(RunUntil([&] { return session.own_vehicle_id != 0; })) << session.Connection().FailureText();
  EXPECT_EQ(session.own_vehicle_id, static_cast<std::int32_t>(fake::kPlayOwnVehicleId));
  EXPECT_FALSE(session.spawn_pending);
  EXPECT_EQ(session.counters.spawns, 1u);
  EXPECT_NE(std::find(session.text_log.begin(), session.text_log.end(), "Spawned Tank"), session.text_log.end());
  ASSERT_NE(session.network_world->LocalVehicle(), nullptr);

  // The server stood the vehicles on the land, well inside the map: the own
  // one on the team's pad, the others 100 to 400 units ahead of it (along
  // +x, its zero heading), in sight over the land.
  const data::LandGrid& land = session.world_assets->land;
  std::map<std::int32_t, physics::Vector3> placed;
  for (const auto& [id, entity] : session.entities.Entities()) placed[id] = entity.position;
  ASSERT_EQ(placed.size(), 3u);
  const physics::Vector3 own = placed.at(fake::kPlayOwnVehicleId);
  // About level under the own vehicle, so that its view is too.
  EXPECT_LE(std::abs(land.HeightAt(own.x + 8.0f, own.y) - land.HeightAt(own.x - 8.0f, own.y)), 0.8f);
  EXPECT_LE(std::abs(land.HeightAt(own.x, own.y + 8.0f) - land.HeightAt(own.x, own.y - 8.0f)), 0.8f);
  for (const auto& [id, p] : placed) {
    SCOPED_TRACE(id);
    EXPECT_GE(p.x, land.extent_x * 0.2f);
    EXPECT_LE(p.x, land.extent_x * 0.8f);
    EXPECT_GE(p.y, land.extent_y * 0.2f);
    EXPECT_LE(p.y, land.extent_y * 0.8f);
    // Resting on the land, the height rounded to the position's eighth.
    EXPECT_NEAR(p.z - land.HeightAt(p.x, p.y), fake::kPlayVehicleRest, 0.0626f);
    if (id == static_cast<std::int32_t>(fake::kPlayOwnVehicleId)) continue;
    EXPECT_GE(p.x - own.x, 100.0f);
    EXPECT_LE(p.x - own.x, 400.0f);
    EXPECT_LE(std::abs(p.y - own.y), 0.2f * (p.x - own.x)) << "ahead, not aside";
    // From the eye of the vehicle, which settles lower on a slope, to a unit
    // above the land under the other, clear of the land by a margin.
    const physics::Vector3 eye{own.x, own.y, land.HeightAt(own.x, own.y) + fake::kPlayEyeAboveLand};
    EXPECT_TRUE(LandBelowSightLine(land, eye, {p.x, p.y, land.HeightAt(p.x, p.y) + 1.0f}, fake::kPlaySightMargin));
  }
  // Left alone, the predicted vehicle settles on the land where the server
  // put it (a hovering body drifts a little): the sample Tank, a 3-unit box,
  // comes to rest on its bottom, about 1.5 over the nearly level land, never
  // sinking into it nor rising.
  for (int i = 0; i < 150; ++i) Frame();
  const physics::Vector3 rest = session.network_world->LocalVehicle()->state.position;
  EXPECT_NEAR(rest.x, own.x, 2.0f);
  EXPECT_NEAR(rest.y, own.y, 2.0f);
  EXPECT_NEAR(rest.z - land.HeightAt(rest.x, rest.y), 1.5f, 0.15f);

  // Drive forward for a second of frames: inputs go out and the prediction steps.
  actions[2] = 1.0f;
  for (int i = 0; i < 50; ++i) Frame();
  EXPECT_EQ(events, (std::vector<unsigned>{1, 4, 5}));
  EXPECT_GT(session.network_world->Counters().steps, 0u);
  EXPECT_GT(session.network_world->NewestInputSequence(), 0);
  EXPECT_GE(server.InputCount(), 1);
  EXPECT_GE(session.counters.own_batches, 1u);
  ASSERT_NE(session.entities.Find(fake::kPlayOwnVehicleId), nullptr);

  // SPAWN: opcode 37, kind 0, pad 3, vehicle 0, two zero words.
  const Bytes spawn = {37, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(server.OrderedRequests().size(), 1u);
  EXPECT_EQ(server.OrderedRequests()[0], spawn);
  // Every input datagram is an action dump (9) or an action update (10).
  int inputs = 0;
  for (const Bytes& datagram : server.Datagrams()) inputs += datagram[0] == 9 || datagram[0] == 10;
  EXPECT_EQ(inputs, server.InputCount());
  EXPECT_EQ(session.Connection().State(), net::kStateReady);
}

class SessionFloodTest : public SessionEndToEndTest {
 protected:
  SessionFloodTest() : SessionEndToEndTest(PlayOptions("flood")) {}

  /// The first exchange the server started after the flood that the client
  /// has answered; null while there is none.
  const fake::FloodExchange* AnsweredAfterFlood(const std::vector<fake::FloodExchange>& exchanges) const {
    for (const fake::FloodExchange& exchange : exchanges) {
      if (exchange.sent_at > server.FloodSentAt() && exchange.answered_at != 0) return &exchange;
    }
    return nullptr;
  }
};

// A backlog of TCP frames must not starve the datagrams: while the flood's
// TCP frames still wait, the session acknowledges the records of the server's
// sequenced stream, sends receipts and answers pings again, within a second of
// the server's clock (frames here advance it 20 ms each, however long they take).
TEST_F(SessionFloodTest, DatagramsAreAnsweredWhileATcpBacklogWaits) {
  // A socket's receive buffer: the burst of datagrams alone overflows it.
  link->to_client_datagram_capacity = std::size_t{128} << 10;
  net::ServerConnectionSettings settings;
  settings.timeout_ms = 5000;
  session.Connect(settings, now);
  ASSERT_TRUE(RunUntil([&] { return server.FloodSentAt() != 0; })) << session.Connection().FailureText();
  const std::uint64_t flood_at = server.FloodSentAt();
  EXPECT_GT(link->to_client_datagrams_lost, 0u);

  const auto wall_start = std::chrono::steady_clock::now();
  int frames = 0;
  const auto recovered = [&] {
    return AnsweredAfterFlood(server.UpdateRecords()) != nullptr &&
           AnsweredAfterFlood(server.UpdateReceipts()) != nullptr &&
           AnsweredAfterFlood(server.PingRequests()) != nullptr;
  };
  bool tcp_waiting_at_recovery = false;
  while (!recovered() && now < flood_at + 5000) {
    Frame();
    ++frames;
    tcp_waiting_at_recovery = !link->to_client_stream.empty();
  }
  const double wall_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall_start).count();
  ASSERT_TRUE(recovered()) << session.Connection().FailureText();
  const std::uint64_t acknowledged = AnsweredAfterFlood(server.UpdateRecords())->answered_at - flood_at;
  const std::uint64_t receipted = AnsweredAfterFlood(server.UpdateReceipts())->answered_at - flood_at;
  const std::uint64_t pinged = AnsweredAfterFlood(server.PingRequests())->answered_at - flood_at;
  std::printf(
      "flood recovery: record acknowledged %llu ms, receipts %llu ms, ping answered %llu ms after the flood "
      "(server clock, %d frames, %.0f ms wall), %d stream restarts, %zu datagrams lost\n",
      static_cast<unsigned long long>(acknowledged), static_cast<unsigned long long>(receipted),
      static_cast<unsigned long long>(pinged), frames, wall_ms, server.StreamRestarts(),
      link->to_client_datagrams_lost);
  EXPECT_LE(acknowledged, 1000u);
  EXPECT_LE(receipted, 1000u);
  EXPECT_LE(pinged, 1000u);
  EXPECT_TRUE(tcp_waiting_at_recovery) << "the TCP backlog had drained before any datagram was answered";
  EXPECT_EQ(session.Connection().State(), net::kStateReady) << session.Connection().FailureText();
}

// Like a real server, the scripted one restarts its sequenced stream once
// five records in a row went unacknowledged; the client, which drops records
// five or more ahead of the one it waits for, takes them again.
TEST_F(SessionEndToEndTest, ScriptedServerRestartsAStreamThatLostFiveRecords) {
  fake::ScenarioOptions options = PlayOptions("flood");
  options.flood_burst = false;
  fake::ScriptedServer game(port, options);
  const auto answered_from = [&](std::size_t first) {
    const auto& records = game.UpdateRecords();
    for (std::size_t i = first; i < records.size(); ++i) {
      if (records[i].answered_at != 0) return true;
    }
    return false;
  };
  net::ServerConnectionSettings settings;
  settings.timeout_ms = 5000;
  session.Connect(settings, now);
  const auto frame = [&] {
    game.Poll(now);
    session.Tick(now);
    session.Update(now);
    session.TakePendingPackets();
    now += 20;
  };
  const auto run_until = [&](auto done) {
    for (int i = 0; i < 500 && !done(); ++i) frame();
    return done();
  };
  ASSERT_TRUE(run_until([&] { return answered_from(0); })) << session.Connection().FailureText();
  link->to_client_datagram_capacity = 0;  // everything the server sends is lost
  const std::size_t lost_from = game.UpdateRecords().size();
  ASSERT_TRUE(run_until([&] { return game.UpdateRecords().size() >= lost_from + fake::kFloodRestartAfter + 1; }));
  link->to_client_datagram_capacity = std::numeric_limits<std::size_t>::max();
  const std::size_t resumed_from = game.UpdateRecords().size();
  ASSERT_TRUE(run_until([&] { return answered_from(resumed_from); })) << session.Connection().FailureText();
  EXPECT_GE(game.StreamRestarts(), 1);
  EXPECT_EQ(session.Connection().State(), net::kStateReady);
}

// The session over its real sockets on 127.0.0.1, polled once per frame.
class SessionOverSocketsTest : public ::testing::Test {
 protected:
  SessionOverSocketsTest()
      : server(sockets, PlayOptions()), session(testing::SampleDataFolder(), net::CreateNativeTransport) {
    session.log_sink = [this](const std::string& line) { logged.push_back(line); };
  }

  /// One frame; the server answers only when asked to. On the real clock a
  /// frame takes as long as it takes, otherwise 20 ms of the test's clock.
  void Frame(bool serve) {
    if (serve) server.Poll(now);
    session.Tick(now);
    session.ProcessInput(actions, now);
    session.Update(now);
    session.TakePendingPackets();
    if (!real_clock) {
      now += 20;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    now = std::max(now + 1, 1 + static_cast<std::uint64_t>(elapsed.count()));
  }

  /// Forges the report about the game's datagrams and waits until it is there:
  /// the error the witness met, -1 when no report could be sent.
  int Forge(const test_support::IcmpReportCase& report) {
    if (!test_support::ForgeIcmpReport(report, sockets.PeerUdpPort(), sockets.UdpPort())) return -1;
    return test_support::WitnessIcmpReport(report, sockets.UdpPort());
  }

  fake::LoopbackServerSockets sockets;
  fake::ScriptedServer server;
  GameSession session;
  std::vector<std::string> logged;
  ActionArray actions{};
  std::uint64_t now = 1;
  bool real_clock = false;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

// ICMP reports forged about the game's datagrams, each ahead of datagrams the
// server queued before it (the system reports it first): one poll reads every
// datagram behind a report, report after report; the reports are counted and
// logged once, and the session goes on.
TEST_F(SessionOverSocketsTest, ReadsEveryDatagramBehindForgedIcmpReports) {
  using test_support::IcmpReportCase;
  net::ServerConnectionSettings settings;
  settings.port = sockets.TcpPort();
  settings.timeout_ms = 5000;
  // The login runs on the real clock: a loaded machine's loopback may hold a
  // message for a while, and 20 ms of a test clock a frame would take that for
  // the server's silence. From the login on the test's clock goes on.
  real_clock = true;
  session.Connect(settings, now);
  while (now < 3 * settings.timeout_ms && session.entities.Entities().size() != 2) Frame(true);
  real_clock = false;
  ASSERT_EQ(session.entities.Entities().size(), 2u) << session.Connection().FailureText();
  // The server is silent from here on; what it sent last is read first.
  for (int i = 0; i < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Frame(false);
  }
  const auto statistics = [&] { return session.Connection().Statistics(); };
  const std::string kNote = "The game's datagrams meet ICMP error reports; each is passed over and counted";
  // The first report, which Wine's server may take for itself.
  const IcmpReportCase& first = test_support::IcmpReportCases().front();
  const int first_error = Forge(first);
  if (first_error < 0) GTEST_SKIP() << "forging ICMP needs a raw socket (root)";
  ASSERT_EQ(first_error, first.error);
  Frame(false);

  // PING_REQUEST (opcode 11, a 32-bit time), which the client answers.
  std::uint32_t time = 100;
  for (const IcmpReportCase& report : test_support::IcmpReportCases()) {
    SCOPED_TRACE(report.name);
    const net::ConnectionStatistics before = statistics();
    for (int i = 0; i < 5; ++i) sockets.SendDatagram(fake::Ping(11, ++time));
    ASSERT_EQ(Forge(report), report.error);
    Frame(false);
    EXPECT_EQ(statistics().datagrams_received, before.datagrams_received + 5);
    EXPECT_EQ(statistics().icmp_reports, before.icmp_reports + 1);
    EXPECT_EQ(statistics().malformed_datagrams, before.malformed_datagrams);
  }
  const std::span<const IcmpReportCase> cases = test_support::IcmpReportCases();
  for (std::size_t poll = 0; poll < 20; ++poll) {
    const IcmpReportCase& report = cases[poll % cases.size()];
    SCOPED_TRACE(std::to_string(poll) + ": " + report.name);
    const net::ConnectionStatistics before = statistics();
    sockets.SendDatagram(fake::Ping(11, ++time));
    ASSERT_EQ(Forge(report), report.error);
    Frame(false);
    EXPECT_EQ(statistics().datagrams_received, before.datagrams_received + 1);
    EXPECT_EQ(statistics().icmp_reports, before.icmp_reports + 1);
  }
  EXPECT_EQ(statistics().icmp_report_stops, 0u);
  EXPECT_EQ(std::count(logged.begin(), logged.end(), kNote), 1);
  EXPECT_EQ(session.Connection().State(), net::kStateReady) << session.Connection().FailureText();
}

}  // namespace
}  // namespace quorvel::client
