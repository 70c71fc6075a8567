// A server's translation table may reach past a float's range: a session
// against the scripted server takes such a table, refuses the values beyond
// the range where they are read, and goes on; values at the range's edge are
// taken; an error of the session's update ends it with its text, as the
// tick's errors do.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "net/framing.h"
#include "net/protocol/bit_writer.h"
#include "net/session/game_session.h"
#include "tests/net/session/scripted_play.h"
#include "tests/net/session/session_test_support.h"
#include "tests/support/server_message_encoder.h"
#include "tools/fake_game_server/scripted_server.h"

namespace quorvel::client {
namespace {

namespace protocol = server::protocol;
namespace wire = tools::fake_server;
using WireBytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kLaterBatch = 2000;  // newer than every batch of the play scenario

/// The play scenario logged in, its map loaded and its first batch in.
struct LoggedInPlay : testing::ScriptedPlay {
  LoggedInPlay() {
    session.log_sink = [this](const std::string& line) { logged.push_back(line); };
    Connect();
    ready = RunUntil([&] { return session.entities.Entities().size() == 2; });
  }

  void ServerTcp(const WireBytes& message) {
    const WireBytes frame = net::FrameTcpPayload(message);
    link->to_client_stream.insert(link->to_client_stream.end(), frame.begin(), frame.end());
  }
  const protocol::Codec& ClientCodec() { return session.Connection().Codec(); }

  std::vector<std::string> logged;
  bool ready = false;
};

// Angles of the hostile Tank with the vector rows of `selector`, every axis
// code 1: the start of its angles row.
WireBytes AnglesBatch(const protocol::TranslationTable& table, std::uint32_t selector) {
  protocol::BitWriter w;
  w.WriteU32(kLaterBatch);
  w.WriteBits(0, 1);  // no vehicle statistics
  w.WriteU8(1);
  w.WriteU32(wire::kPlayHostileTankId);
  w.WriteBits(0, 1);         // no receipt
  w.WriteBits(1u << 3, 10);  // angles only
  w.WriteBits(selector, table[0].base_width);
  const protocol::Translation& rule = table[16 + 4 * selector + 2];
  w.WriteBits(0, rule.prefix_bits);
  for (int axis = 0; axis < 3; ++axis) w.WriteBits(1, rule.base_width);
  return protocol::PackMessage(14, w);
}

// The own vehicle's health and the hostile Tank's, both 0.5 as the server meant them.
WireBytes HealthBatch(const protocol::Codec& codec) {
  net::Update batch;
  batch.sequence = kLaterBatch;
  protocol::VehicleStatistics statistics;
  statistics.present = true;
  statistics.health = 0.5f;
  statistics.energy = 0.5f;
  batch.statistics = statistics;
  net::EntityUpdate tank;
  tank.entity_id = wire::kPlayHostileTankId;
  tank.component_mask = 1u << 5;
  tank.health = 0.5f;
  batch.updates = {tank};
  return protocol::testing::EncodeServerMessage(testing::MakePacket(14, batch), codec);
}

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

TEST(GameSessionFloatRangeTest, ValuesBeyondAFloatNeverReachTheSession) {
  struct Case {
    const char* name;
    std::size_t row;
    std::uint32_t selector;  // for an angles row; a health row sends health
  };
  const Case cases[] = {
      {"angles, selector 0", 18, 0},
      {"angles, selector 1", 22, 1},
      {"angles, selector 2", 26, 2},
      {"health", 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoggedInPlay play;
    ASSERT_TRUE(play.ready) << play.session.Connection().FailureText();
    GameSession& session = play.session;
    const Entity before = *session.entities.Find(wire::kPlayHostileTankId);
    const float own_health = session.statistics.health;

    protocol::TranslationTable table = play.ClientCodec().Table();
    table.rows[c.row].start = 1e39;
    table.rows[c.row].range = 0.0;
    play.ServerTcp(protocol::testing::EncodeServerMessage(testing::MakePacket(50, protocol::TranslationMessage{table}),
                                                          play.ClientCodec()));
    play.Frame();
    ASSERT_EQ(session.Connection().State(), net::kStateReady) << session.Connection().FailureText();
    // The table is the server's to choose: it is taken as sent.
    ASSERT_EQ(play.ClientCodec().Table()[c.row].start, 1e39);

    const std::uint64_t malformed = session.Connection().Statistics().malformed_datagrams;
    play.port.SendDatagram(c.row == 5 ? HealthBatch(play.ClientCodec()) : AnglesBatch(table, c.selector));
    for (int frame = 0; frame < 5; ++frame) ASSERT_NO_THROW(play.Frame());

    // The batch was dropped whole, as a malformed datagram; the session goes on.
    EXPECT_EQ(session.Connection().State(), net::kStateReady) << session.Connection().FailureText();
    EXPECT_EQ(session.Connection().Statistics().malformed_datagrams, malformed + 1);
    const Entity* tank = session.entities.Find(wire::kPlayHostileTankId);
    ASSERT_NE(tank, nullptr);
    EXPECT_EQ(tank->angles.x, before.angles.x);
    EXPECT_EQ(tank->health, before.health);
    EXPECT_TRUE(Finite(tank->Position().angles));
    EXPECT_EQ(session.statistics.health, own_health);
  }
}

// Positions and velocities at a float's largest value are values like any
// other: the session takes them, and the frames that would carry the
// entity's drawn motion past the range hold it where it was (logged once).
TEST(GameSessionFloatRangeTest, AnEntityMovingPastAFloatsRangeIsDrawnWhereItWas) {
  LoggedInPlay play;
  ASSERT_TRUE(play.ready) << play.session.Connection().FailureText();
  GameSession& session = play.session;
  protocol::TranslationTable table = play.ClientCodec().Table();
  for (const std::size_t row : {16, 17}) {
    table.rows[row].start = std::numeric_limits<float>::max();
    table.rows[row].range = 0.0;
  }
  play.ServerTcp(protocol::testing::EncodeServerMessage(testing::MakePacket(50, protocol::TranslationMessage{table}),
                                                        play.ClientCodec()));
  play.Frame();
  net::EntityUpdate tank;
  tank.entity_id = wire::kPlayHostileTankId;
  tank.component_mask = 0x6u;  // position and velocity, both code 1: the largest float
  tank.position = Vector3{1.0f, 1.0f, 1.0f};
  tank.velocity = Vector3{1.0f, 1.0f, 1.0f};
  play.port.SendDatagram(protocol::testing::EncodeServerMessage(
      testing::MakePacket(14, testing::Batch(kLaterBatch, {tank})), play.ClientCodec()));
  for (int frame = 0; frame < 100; ++frame) ASSERT_NO_THROW(play.Frame());

  EXPECT_EQ(session.Connection().State(), net::kStateReady) << session.Connection().FailureText();
  const Entity* entity = session.entities.Find(wire::kPlayHostileTankId);
  ASSERT_NE(entity, nullptr);
  EXPECT_EQ(entity->position.x, std::numeric_limits<float>::max());
  EXPECT_EQ(entity->velocity.x, std::numeric_limits<float>::max());
  EXPECT_TRUE(Finite(entity->Position().position));
  EXPECT_GT(session.entities.Counters().held_motions, 0u);
  EXPECT_EQ(std::count(play.logged.begin(), play.logged.end(),
                       "An entity's motion would pass a float's range; it is drawn where it was"),
            1);
}

// Whatever the session's update still throws (here a post-tick hook's error)
// fails the connection with its text and ends the live session, as the
// tick's errors do, instead of leaving the frame.
TEST(GameSessionFloatRangeTest, WhatTheUpdateThrowsEndsTheSessionWithItsText) {
  LoggedInPlay play;
  ASSERT_TRUE(play.ready) << play.session.Connection().FailureText();
  GameSession& session = play.session;
  session.post_tick_hook = [](std::uint64_t) { throw std::runtime_error("Post-tick hook failed"); };
  ASSERT_NO_THROW(play.Frame());

  EXPECT_EQ(session.Connection().State(), net::kStateFailed);
  EXPECT_EQ(session.Connection().FailureText(), "Post-tick hook failed");
  EXPECT_FALSE(session.live);
  ASSERT_FALSE(session.text_log.empty());
  EXPECT_EQ(session.text_log.back(), "Post-tick hook failed");
  ASSERT_FALSE(play.logged.empty());
  EXPECT_EQ(play.logged.back(), "Post-tick hook failed");
  EXPECT_TRUE(session.entities.Entities().empty());
  // Later frames do not run the hook of the ended session again.
  EXPECT_NO_THROW(play.Frame());
}

}  // namespace
}  // namespace quorvel::client
