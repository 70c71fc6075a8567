// The server's last words reach the player: a session against the scripted
// server ends with the server's own text on the HUD, in the client log and in
// the connection's failure text, whatever came in the same read before it.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "net/framing.h"
#include "net/session/game_session.h"
#include "tests/net/session/scripted_play.h"
#include "tests/net/session/session_test_support.h"
#include "tests/support/in_memory_server_port.h"
#include "tests/support/in_memory_transport.h"
#include "tests/support/server_message_encoder.h"
#include "tools/fake_game_server/scripted_server.h"
#include "tools/fake_game_server/server_wire.h"

namespace quorvel::client {
namespace {

namespace wire = tools::fake_server;
using WireBytes = std::vector<std::uint8_t>;

constexpr char kKickedText[] = "Kicked by an administrator: team killing";
constexpr char kVersionText[] =
    "Server rejected this client version (20106, 20105). Restart Quorvel to check for updates.";
constexpr char kLoginText[] = "Invalid username or password";

// An update batch, newer than any the play scenario sends, whose entity asks
// for a receipt.
WireBytes ReceiptBatch(const server::protocol::Codec& codec) {
  net::EntityUpdate update = testing::Thing(wire::kPlayHostileTankId, 0, 2, {8.0f, 16.0f, 2.0f});
  update.ack_requested = true;
  net::Packet packet = testing::MakePacket(14, testing::Batch(5000, {update}));
  return server::protocol::testing::EncodeServerMessage(packet, codec);
}

WireBytes NoSuchMap(const server::protocol::Codec&) { return wire::WorldStats("nosuchmap", 6, 6); }

/// A session of the play scenario over the in-memory link, recording what
/// the player and the mods would see.
struct PlaySession : testing::ScriptedPlay {
  PlaySession() {
    session.log_sink = [this](const std::string& line) { logged.push_back(line); };
    session.packet_observer = [this](const net::Packet&) { ++handled; };
  }

  void ServerTcp(const WireBytes& message) {
    const WireBytes frame = net::FrameTcpPayload(message);
    link->to_client_stream.insert(link->to_client_stream.end(), frame.begin(), frame.end());
  }

  std::vector<std::string> logged;
  int handled = 0;
};

TEST(GameSessionServerEndTest, TheServersTextReachesThePlayer) {
  struct Case {
    const char* name;
    bool at_login;  // else once Ready, with the map loaded and the first batch in
    WireBytes (*before)(const server::protocol::Codec&);
    WireBytes end;
    const char* text;
  };
  const Case cases[] = {
      {"SESSION_END after a batch", false, ReceiptBatch, wire::SessionEnd(kKickedText), kKickedText},
      {"SESSION_END after a missing map", false, NoSuchMap, wire::SessionEnd(kKickedText), kKickedText},
      {"VERSION_ERROR after a batch", false, ReceiptBatch, wire::VersionError(20106, 20105), kVersionText},
      {"VERSION_ERROR after a missing map", false, NoSuchMap, wire::VersionError(20106, 20105), kVersionText},
      {"LOGIN_STATUS 6 after a batch", true, ReceiptBatch, wire::LoginStatus(6), kLoginText},
      {"LOGIN_STATUS 6 after a missing map", true, NoSuchMap, wire::LoginStatus(6), kLoginText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlaySession play;
    GameSession& session = play.session;
    play.Connect();  // the password stored: the login is not asked for
    if (c.at_login) {
      ASSERT_TRUE(play.RunUntil([&] { return session.Connection().State() == net::kStateLoggingIn; }));
    } else {
      ASSERT_TRUE(play.RunUntil([&] { return session.entities.Entities().size() == 2; }))
          << session.Connection().FailureText();
    }
    play.link->to_server_datagrams.clear();
    play.link->calls_after_close = 0;
    play.events.clear();
    const int handled = play.handled;
    const std::uint64_t worlds = session.counters.worlds;

    // One read holds both; the server is not polled again.
    play.ServerTcp(c.before(session.Connection().Codec()));
    play.ServerTcp(c.end);
    session.Tick(play.now);

    EXPECT_EQ(session.Connection().FailureText(), c.text);
    ASSERT_FALSE(session.text_log.empty());
    EXPECT_EQ(session.text_log.back(), c.text);
    ASSERT_FALSE(play.logged.empty());
    EXPECT_EQ(play.logged.back(), c.text);
    EXPECT_FALSE(session.live);
    // What came before the end was dropped with the attempt: not handled, no
    // map loaded, no receipt sent.
    EXPECT_EQ(play.handled, handled);
    EXPECT_EQ(session.counters.worlds, worlds);
    EXPECT_TRUE(play.link->to_server_datagrams.empty());
    EXPECT_EQ(std::count(play.events.begin(), play.events.end(), 2u), 1);
    EXPECT_EQ(std::count(play.events.begin(), play.events.end(), 4u), 0);

    // Later frames, input and a later failure leave the text as it is.
    for (int i = 0; i < 3; ++i) {
      play.now += 30000;
      EXPECT_NO_THROW(session.Tick(play.now));
      EXPECT_NO_THROW(session.ProcessInput(play.actions, play.now));
      EXPECT_NO_THROW(session.Update(play.now));
    }
    session.Connection().Fail("Connection timed out");
    session.Tick(play.now);
    EXPECT_EQ(session.Connection().FailureText(), c.text);
    EXPECT_EQ(session.text_log.back(), c.text);
    EXPECT_EQ(std::count(play.events.begin(), play.events.end(), 2u), 1);
    EXPECT_EQ(play.link->calls_after_close, 0) << "a closed socket was read or written";
  }
}

}  // namespace
}  // namespace quorvel::client
