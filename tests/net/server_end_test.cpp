// The server's end of an attempt, over the in-memory transport: its text
// stands over the packets read before it, the sends and failures after it and
// a provider's reports, and nothing more is read or sent on the attempt.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "net/protocol/protocol_errors.h"
#include "tests/net/connection_fixture.h"
#include "tests/support/server_message_encoder.h"

namespace quorvel::client::net::testing {
namespace {

namespace wire = tools::fake_server;

constexpr char kKicked[] = "Kicked by an administrator: team killing";
constexpr char kVersionRefused[] =
    "Server rejected this client version (20106, 20105). Restart Quorvel to check for updates.";
constexpr char kBadLogin[] = "Invalid username or password";
constexpr char kServerEnded[] = "The server ended this session";

enum class Stage { kConnecting, kLoggingIn, kReady };

// An update batch whose entity asks for a receipt, in the codec's present layout.
Bytes BatchAskingForReceipts(const protocol::Codec& codec) {
  EntityUpdate update;
  update.entity_id = 31;
  update.ack_requested = true;
  update.component_mask = 1u | 2u | 32u;
  update.unit = 0;
  update.team = 2;
  update.definition_team = 2;
  update.position = {8.0f, 16.0f, 2.0f};
  update.health = 1.0f;
  Update batch;
  batch.sequence = 5000;
  batch.updates = {update};
  Packet packet;
  packet.opcode = 14;
  packet.message = batch;
  return protocol::testing::EncodeServerMessage(packet, codec);
}

Bytes MissingMap(const protocol::Codec&) { return wire::WorldStats("nosuchmap", 6, 6); }
Bytes LinkToken(const protocol::Codec&) { return wire::HelloToken("tok"); }

class ServerEndTest : public ReadyTest {
 protected:
  void Reach(Stage stage) {
    if (stage == Stage::kReady) {
      ReachReady();
      return;
    }
    if (stage == Stage::kLoggingIn) {
      LinkUdp(Settings());  // stored credentials: LOGIN kind 3 went out at once
      ASSERT_EQ(connection.State(), kStateLoggingIn);
    } else {
      Connect(Settings());
      Poll();
      ASSERT_EQ(connection.State(), kStateConnecting);
    }
    ClientTcp();
    ClientDatagrams();
  }
};

TEST_F(ServerEndTest, TheServersTextStandsOverEverythingAfterIt) {
  struct Case {
    const char* name;
    Stage stage;
    Bytes (*before)(const protocol::Codec&);
    std::uint8_t before_opcode;
    Bytes end;
    const char* text;
  };
  const Case cases[] = {
      {"SESSION_END after a batch", Stage::kReady, BatchAskingForReceipts, 14, wire::SessionEnd(kKicked), kKicked},
      {"SESSION_END after a missing map", Stage::kReady, MissingMap, 22, wire::SessionEnd(kKicked), kKicked},
      {"VERSION_ERROR after a batch", Stage::kReady, BatchAskingForReceipts, 14, wire::VersionError(20106, 20105),
       kVersionRefused},
      {"VERSION_ERROR after a missing map", Stage::kReady, MissingMap, 22, wire::VersionError(20106, 20105),
       kVersionRefused},
      {"LOGIN_STATUS 6 after a batch", Stage::kLoggingIn, BatchAskingForReceipts, 14, wire::LoginStatus(6), kBadLogin},
      {"LOGIN_STATUS 6 after a missing map", Stage::kLoggingIn, MissingMap, 22, wire::LoginStatus(6), kBadLogin},
      // The text as far as its first zero byte, which is all of it that is shown.
      {"SESSION_END with a zero byte inside its text", Stage::kReady, BatchAskingForReceipts, 14,
       wire::SessionEnd(kKicked + std::string(1, '\0') + "\xFF tail"), kKicked},
      {"SESSION_END whose text starts with a zero byte", Stage::kReady, BatchAskingForReceipts, 14,
       wire::SessionEnd(std::string(1, '\0') + kKicked), kServerEnded},
      // A send of the ended attempt must not say the endpoint is unavailable.
      {"SESSION_END before the UDP link", Stage::kConnecting, LinkToken, 19, wire::SessionEnd(kKicked), kKicked},
  };
  for (const Case& c : cases) {
    for (const bool provider : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (provider ? ", through a provider" : ""));
      // A provider hands every message back as it came, from inside its hook.
      bool through_hook = false;
      int offered = 0;
      bool delivery_threw = false;
      connection.Reset();
      connection.SelectSessionProvider(
          false,
          [&](unsigned route, const Bytes& bytes) {
            if (!through_hook) return false;
            ++offered;
            try {
              connection.DeliverModPacket(route, bytes);
            } catch (...) {
              delivery_threw = true;
              throw;
            }
            return true;
          },
          nullptr);
      Reach(c.stage);
      link->calls_after_close = 0;
      through_hook = provider;

      // One read holds the message, the server's end and one more.
      ServerTcp(c.before(connection.Codec()));
      ServerTcp(c.end);
      ServerTcp(wire::HelloToken("after the end"));
      const std::vector<Packet> packets = Poll();
      ASSERT_EQ(packets.size(), 1u) << "what came before the end is still returned";
      EXPECT_EQ(packets[0].opcode, c.before_opcode);
      EXPECT_EQ(connection.State(), kStateFailed);
      EXPECT_EQ(connection.FailureText(), c.text);
      EXPECT_FALSE(link->open);
      if (provider) {
        EXPECT_EQ(offered, 2) << "nothing after the end is offered";
        EXPECT_FALSE(delivery_threw) << "the provider is told nothing went wrong";
      }

      // Receipts, a datagram and input go nowhere and throw nothing; a later
      // failure and a timeout keep the server's text.
      EXPECT_NO_THROW(connection.SendReceipts(5000, {31}));
      EXPECT_NO_THROW(connection.SendDatagram(Bytes{12, 0, 0, 0, 0}));
      EXPECT_NO_THROW(connection.SendInput(ActionArray{}, true));
      connection.Fail("Connection timed out");
      EXPECT_TRUE(Poll(60000).empty());
      EXPECT_EQ(connection.FailureText(), c.text);
      EXPECT_EQ(connection.LinkToken(), "tok") << "the message after the end was read";
      EXPECT_TRUE(ClientDatagrams().empty());
      EXPECT_EQ(link->calls_after_close, 0) << "a closed socket was read or written";
    }
  }
}

// A provider may end the attempt from inside its hook (the host's fail_session,
// or a disconnect) and return normally: the read stops there, before the
// closed sockets are read again, and the provider's reason stands.
TEST_F(ServerEndTest, AnAttemptEndedInsideTheIncomingHookIsReadNoFurther) {
  struct Case {
    const char* name;
    unsigned route;
    bool reset;
    ConnectionState state;
    const char* text;
  };
  const Case cases[] = {
      {"fail_session on a TCP message", 1, false, kStateFailed, "Relay refused the session"},
      {"fail_session on a datagram", 2, false, kStateFailed, "Relay refused the session"},
      {"reset on a TCP message", 1, true, kStateDisconnected, ""},
      {"reset on a datagram", 2, true, kStateDisconnected, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool armed = false;
    int offered = 0;
    connection.Reset();
    connection.SelectSessionProvider(
        true,
        [&](unsigned route, const Bytes&) {
          if (!armed || route != c.route) return false;
          ++offered;
          if (c.reset) {
            connection.Reset();
          } else {
            connection.Fail(c.text);
          }
          return true;
        },
        nullptr);
    LinkUdp(Settings());
    ASSERT_EQ(connection.State(), kStateLoggingIn);
    // A message waits in the TCP queue: the step must not go on to flush it.
    link->stream_send_limit = 0;
    connection.SendTcp(Bytes{57, 0, 0, 0, 1});
    link->calls_after_close = 0;
    armed = true;
    if (c.route == 1) {
      ServerTcp(wire::HelloToken("first"));
      // More than the receive buffer may hold once the frames are taken.
      for (int i = 0; i < 3; ++i) ServerTcp(wire::HelloToken(std::string(5000, 'x')));
    } else {
      ServerDatagram(wire::Ping(11, 1));
      ServerDatagram(wire::Ping(11, 2));
    }
    EXPECT_TRUE(Poll().empty());
    EXPECT_EQ(offered, 1);
    EXPECT_EQ(connection.State(), c.state);
    EXPECT_EQ(connection.FailureText(), c.text);
    EXPECT_EQ(link->calls_after_close, 0) << "a closed socket was read or written";
    link->stream_send_limit = std::numeric_limits<std::size_t>::max();
  }
}

}  // namespace
}  // namespace quorvel::client::net::testing
