/*
 * Drives one connection by hand through its whole life, from the checks on its settings over TCP
 * greeting, UDP link and login to failure, reset and reconnect. A test queues server messages on
 * the in-memory link, polls to advance the test clock and let the connection read them, then
 * checks the state and the bytes the client sent. Reading the client's messages also removes them,
 * so many tests read once just to discard earlier traffic before the step they check. The
 * interactive login tests start from a derived fixture that already waits for a handle.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

#include "tests/net/connection_fixture.h"

namespace quorvel::client::net::testing {
namespace {

// The array index is the state's number, so the order of the names is part of what is tested.
// Numbers just outside either end must give a name too, not read past a table.
TEST(ConnectionStateName, NamesEveryState) {
  const char* names[] = {"Disconnected",    "Connecting", "Linking UDP",   "Enter handle", "Enter password",
                         "Choose password", "Logging in", "Loading world", "Ready",        "Connection failed"};
  for (int state = 0; state <= 9; ++state) EXPECT_EQ(ConnectionStateName(state), names[state]);
  EXPECT_EQ(ConnectionStateName(10), "Unknown");
  EXPECT_EQ(ConnectionStateName(-1), "Unknown");
}

// Each case spoils one field of otherwise valid settings. The connect event must come out before
// the exception, and the refused call must leave the connection disconnected without opening a
// transport.
TEST_F(ConnectionTest, RejectsInvalidSettingsAfterReportingTheConnect) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, as the lambdas below capture nothing.
    void (*change)(ServerConnectionSettings&);
  };
  const Case cases[] = {
      {"port 0", [](ServerConnectionSettings& s) { s.port = 0; }},
      {"port 65536", [](ServerConnectionSettings& s) { s.port = 65536; }},
      {"UDP override 65536", [](ServerConnectionSettings& s) { s.udp_port = 65536; }},
      {"budget 255", [](ServerConnectionSettings& s) { s.datagram_budget = 255; }},
      {"budget 3073", [](ServerConnectionSettings& s) { s.datagram_budget = 3073; }},
      {"timeout 999", [](ServerConnectionSettings& s) { s.timeout_ms = 999; }},
      {"65-byte handle", [](ServerConnectionSettings& s) { s.handle = std::string(65, 'h'); }},
      {"empty handle", [](ServerConnectionSettings& s) { s.handle.clear(); }},
  };
  std::vector<DiagnosticEvent> events;
  connection.SetDiagnosticSink([&](const DiagnosticEvent& e) { events.push_back(e); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    ServerConnectionSettings settings = Settings();
    c.change(settings);
    try {
      Connect(settings);
      // FAIL returns from the whole test, so an accepted case also ends the ones after it.
      FAIL() << "accepted";
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), "Invalid server connection settings");
    }
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, kDiagnosticConnect);
    EXPECT_EQ(connection.State(), kStateDisconnected);
    EXPECT_EQ(link->opens, 0);
  }
  // The accepted side of the limits: 64 bytes of handle against 65 above, 1000 ms against 999, a
  // budget of 256 against 255, and 65535 for both ports.
  ServerConnectionSettings edges = Settings();
  edges.handle = std::string(64, 'h');
  edges.port = 65535;
  edges.timeout_ms = 1000;
  edges.udp_port = 65535;
  edges.datagram_budget = 256;
  EXPECT_NO_THROW(Connect(edges));
  // An empty handle is valid here, because the player types it later.
  ServerConnectionSettings interactive = Settings();
  interactive.handle.clear();
  interactive.interactive_login = true;
  EXPECT_NO_THROW(Connect(interactive));
  EXPECT_EQ(connection.State(), kStateConnecting);
}

// A transport that fails to open is reported through the state and its own text, not by an
// exception, unlike invalid settings or a factory that throws.
TEST_F(ConnectionTest, OpenFailureEndsTheAttemptWithTheTransportText) {
  link->open_failure = "Cannot resolve server nowhere (11001)";
  EXPECT_NO_THROW(Connect(Settings()));
  EXPECT_EQ(connection.State(), kStateFailed);
  EXPECT_EQ(connection.FailureText(), "Cannot resolve server nowhere (11001)");
}

TEST_F(ConnectionTest, GreetsTheServerOnceTcpIsUp) {
  // While TCP is not up the greeting must be held back; the poll after the connect is accepted
  // sends it.
  link->accept_connect = false;
  Connect(Settings());
  Poll();
  EXPECT_TRUE(ClientTcp().empty());
  link->accept_connect = true;
  Poll();
  // Opcode 84, the option's name, an empty string and a zero 32-bit number.
  Bytes option{84};
  PutString(option, "want_voice_data");
  PutString(option, "");
  PutU32(option, 0);
  // HELLO kind 0 with protocol version 20105 (0x4E89), then the voice option.
  EXPECT_EQ(ClientTcp(), (std::vector<Bytes>{{19, 0, 0x00, 0x00, 0x4E, 0x89}, option}));
  EXPECT_EQ(connection.State(), kStateConnecting);
}

// Covers the link step: the HELLO goes out as soon as port and token are known, repeats every 500
// ms, and stops being awaited only when message 77 arrives as a datagram.
TEST_F(ConnectionTest, LinksUdpAndRepeatsTheLinkHelloUntilConfirmed) {
  Connect(Settings());
  Poll();
  ServerTcp(HelloUdpPort(5000));
  ServerTcp(HelloToken("tok"));
  Poll();
  EXPECT_EQ(connection.State(), kStateLinkingUdp);
  EXPECT_EQ(link->udp_port, 5000);
  EXPECT_EQ(connection.LinkToken(), "tok");
  EXPECT_EQ(connection.Statistics().udp_port, 5000u);
  std::vector<Bytes> datagrams = ClientDatagrams();
  // At least one, because a ping request may go out along with the link HELLO; only the first
  // datagram is fixed.
  ASSERT_GE(datagrams.size(), 1u);
  EXPECT_EQ(datagrams[0], LinkHello("tok"));
  // One millisecond short of the 500 ms interval nothing may be sent; the next millisecond makes
  // the repeat due.
  Poll(499);
  EXPECT_TRUE(ClientDatagrams().empty());
  Poll(1);
  datagrams = ClientDatagrams();
  ASSERT_EQ(datagrams.size(), 1u);
  EXPECT_EQ(datagrams[0], LinkHello("tok"));
  EXPECT_EQ(connection.Statistics().hello_link_attempts, 2u);

  ServerTcp(Bytes{77});  // over TCP it confirms nothing
  Poll();
  EXPECT_EQ(connection.State(), kStateLinkingUdp);
  // The same message by datagram proves the UDP path works. The login then leaves over TCP within
  // the same poll.
  ServerDatagram(Bytes{77});
  Poll();
  EXPECT_EQ(connection.State(), kStateLoggingIn);
  EXPECT_EQ(ClientTcp().back(), Login(3, "Pilot", "secret"));
}

// The port from the settings beats the advertised 5000, and once a port is in use no later HELLO,
// by TCP or datagram, moves it. No token is sent here, so the port message alone is enough to
// reach Linking UDP.
TEST_F(ConnectionTest, UdpOverrideWinsAndLaterHellosChangeNothing) {
  ServerConnectionSettings settings = Settings();
  settings.udp_port = 6000;
  Connect(settings);
  Poll();
  ServerTcp(HelloUdpPort(5000));
  Poll();
  EXPECT_EQ(link->udp_port, 6000);
  ServerTcp(HelloUdpPort(7000));
  ServerDatagram(HelloUdpPort(8000));
  Poll();
  EXPECT_EQ(link->udp_port, 6000);
  EXPECT_EQ(connection.State(), kStateLinkingUdp);
}

TEST_F(ConnectionTest, AdvertisedPortZeroOverTcpEndsTheAttempt) {
  Connect(Settings());
  Poll();
  ServerTcp(HelloUdpPort(0));
  Poll();
  EXPECT_EQ(connection.State(), kStateFailed);
  EXPECT_EQ(connection.FailureText(), "Server advertised UDP port zero");
}

// Login without a player: status 1 is answered once with the same login, a second one ends the
// attempt, and so do statuses 3, 6 and 9.
TEST_F(ConnectionTest, AutomaticLoginFollowsTheStatusTable) {
  struct Case {
    const char* name;
    // Sent one per poll, in this order.
    std::vector<std::uint8_t> statuses;
    ConnectionState state;
    const char* failure;
    // Login messages expected over the whole case, the first one included.
    std::size_t logins;
  };
  const Case cases[] = {
      {"logged in", {8}, kStateLoadingWorld, "", 1},
      {"status 1 once is answered again", {1, 8}, kStateLoadingWorld, "", 2},
      {"status 1 twice", {1, 1}, kStateFailed, "Login rejected (code 1)", 2},
      {"wrong password", {6}, kStateFailed, "Invalid username or password", 1},
      {"status 9", {9}, kStateFailed, "Login rejected (code 9)", 1},
      {"status 3", {3}, kStateFailed, "Login rejected (code 3)", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts a new attempt on the same connection, so every case also shows that nothing of the
    // previous one lingers, not even a failure.
    LinkUdp(Settings());
    std::size_t logins = 0;
    for (const std::uint8_t status : c.statuses) {
      // Collects the logins sent so far before the next status goes out. For {1, 8} the first
      // round finds the initial login, the second the answer to status 1, which makes 2.
      for (const Bytes& m : ClientTcp()) {
        if (m[0] == 33) {
          EXPECT_EQ(m, Login(3, "Pilot", "secret"));
          ++logins;
        }
      }
      ServerTcp(LoginStatus(status));
      Poll();
    }
    // Catches a login sent in answer to the last status. For {1, 1} there must be none, or the
    // count would be 3.
    for (const Bytes& m : ClientTcp()) logins += m[0] == 33 ? 1 : 0;
    EXPECT_EQ(connection.State(), c.state);
    EXPECT_EQ(connection.FailureText(), c.failure);
    EXPECT_EQ(logins, c.logins);
    EXPECT_EQ(connection.LoginStatus(), c.statuses.back());
    // The password is gone once the login ended, either way.
    EXPECT_TRUE(connection.Settings().password.empty());
  }
}

// The two bytes after "caf" lie outside printable ASCII. The attempt must fail before any login
// message, opcode 33, goes out.
TEST_F(ConnectionTest, NonAsciiPasswordIsRefusedInsteadOfBeingMangled) {
  ServerConnectionSettings settings = Settings();
  settings.password = "caf\xC3\xA9";
  LinkUdp(settings);
  EXPECT_EQ(connection.State(), kStateFailed);
  EXPECT_EQ(connection.FailureText(), "Password may contain only printable ASCII characters");
  for (const Bytes& m : ClientTcp()) EXPECT_NE(m[0], 33);
}

// Starts each test in handle entry with the UDP link up and the earlier client messages discarded,
// so what a test reads first was caused by its own steps.
class InteractiveLoginTest : public ConnectionTest {
 protected:
  void SetUp() override {
    ServerConnectionSettings settings = Settings();
    settings.interactive_login = true;
    // A stored password that must not reach the server while the player logs in by hand.
    settings.password = "launcher-ticket";
    LinkUdp(settings);
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs from the wrong
    // state.
    ASSERT_EQ(connection.State(), kStateEnterHandle);
    ClientTcp();
  }
};

// A typed handle goes out as login kind 1 without a password; status 1 asks for the password,
// which follows as kind 3. Submitting in the wrong state is a logic_error, a bad length an
// invalid_argument that leaves the state as it was, so the player can try again.
TEST_F(InteractiveLoginTest, HandleThenPasswordOfAnExistingHandle) {
  EXPECT_THROW(connection.SubmitPassword("pw"), std::logic_error);
  EXPECT_THROW(connection.SubmitHandle(""), std::invalid_argument);
  // Typed handles end at 24 bytes, though the settings accept 64.
  EXPECT_THROW(connection.SubmitHandle(std::string(25, 'a')), std::invalid_argument);
  connection.SubmitHandle(std::string(24, 'a'));
  EXPECT_EQ(connection.State(), kStateLoggingIn);
  EXPECT_THROW(connection.SubmitHandle("again"), std::logic_error);
  Poll();
  EXPECT_EQ(ClientTcp(), std::vector<Bytes>{Login(1, std::string(24, 'a'), "")});
  ServerTcp(LoginStatus(1));
  Poll();
  EXPECT_EQ(connection.State(), kStateEnterPassword);
  EXPECT_THROW(connection.SubmitPassword(std::string(25, 'p')), std::invalid_argument);
  connection.SubmitPassword("");  // an empty password is allowed
  Poll();
  EXPECT_EQ(ClientTcp(), std::vector<Bytes>{Login(3, std::string(24, 'a'), "")});
  ServerTcp(LoginStatus(8));
  Poll();
  EXPECT_EQ(connection.State(), kStateLoadingWorld);
}

// Status 3 ends an automatic login but here means choosing a password, which is sent as kind 2.
// The handle's own login is still unread at the end, hence the look at the last message only.
TEST_F(InteractiveLoginTest, NewHandleChoosesAPassword) {
  connection.SubmitHandle("Newbie");
  ServerTcp(LoginStatus(3));
  Poll();
  EXPECT_EQ(connection.State(), kStateChoosePassword);
  connection.SubmitPassword("fresh");
  Poll();
  EXPECT_EQ(ClientTcp().back(), Login(2, "Newbie", "fresh"));
  EXPECT_EQ(connection.State(), kStateLoggingIn);
}

// Status 2 asks for the login again. Before anything was typed it must lead to password entry;
// afterwards it repeats the typed password.
TEST_F(InteractiveLoginTest, ResendRequestNeverSendsTheLauncherTicket) {
  connection.SubmitHandle("Pilot");
  Poll();
  ClientTcp();
  ServerTcp(LoginStatus(2));
  Poll();
  // Nothing typed yet: ask the player instead of sending a stored password.
  for (const Bytes& m : ClientTcp()) EXPECT_NE(m[0], 33);
  EXPECT_EQ(connection.State(), kStateEnterPassword);
  connection.SubmitPassword("typed");
  // Queued before the poll, so one poll covers both the submitted login and its repeat: two equal
  // messages.
  ServerTcp(LoginStatus(2));
  Poll();
  const std::vector<Bytes> sent = ClientTcp();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], Login(3, "Pilot", "typed"));
  EXPECT_EQ(sent[1], Login(3, "Pilot", "typed"));
}

// Typed passwords get the same rule as stored ones, but a bad one throws and leaves the player in
// password entry instead of ending the attempt. The tab shows that control characters are refused
// as well.
TEST_F(InteractiveLoginTest, PasswordWithNonAsciiBytesIsRefused) {
  connection.SubmitHandle("Pilot");
  ServerTcp(LoginStatus(1));
  Poll();
  ClientTcp();
  for (const std::string& bad : {std::string("caf\xC3\xA9"), std::string("tab\tbed")}) {
    try {
      connection.SubmitPassword(bad);
      FAIL() << "accepted";
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), "Password may contain only printable ASCII characters");
    }
  }
  Poll();
  EXPECT_TRUE(ClientTcp().empty());
  EXPECT_EQ(connection.State(), kStateEnterPassword);
}

// With a player present, status 6 goes back to handle entry and wipes the password rather than
// failing. Its text is kept and put in front of whatever ends the attempt later.
TEST_F(InteractiveLoginTest, WrongPasswordReturnsToHandleEntryAndPrefixesALaterFailure) {
  connection.SubmitHandle("Pilot");
  ServerTcp(LoginStatus(1));
  Poll();
  connection.SubmitPassword("wrong");
  ServerTcp(LoginStatus(6));
  Poll();
  EXPECT_EQ(connection.State(), kStateEnterHandle);
  EXPECT_TRUE(connection.Settings().password.empty());
  link->server_closed = true;
  Poll();
  EXPECT_EQ(connection.State(), kStateFailed);
  EXPECT_EQ(connection.FailureText(), "Invalid username or password. Server closed the connection");
}

// Going back works from password entry, and is harmless when handle entry is already showing.
TEST_F(InteractiveLoginTest, ReturnToHandleEntryWipesThePassword) {
  connection.ReturnToHandleEntry();  // state 3: nothing happens
  EXPECT_EQ(connection.State(), kStateEnterHandle);
  connection.SubmitHandle("Pilot");
  ServerTcp(LoginStatus(1));
  Poll();
  connection.ReturnToHandleEntry();
  EXPECT_EQ(connection.State(), kStateEnterHandle);
  EXPECT_TRUE(connection.Settings().password.empty());
}

// An unexpected status has its own text here; the automatic login reports the same code 9 as a
// rejection.
TEST_F(InteractiveLoginTest, UnknownStatusFails) {
  connection.SubmitHandle("Pilot");
  ServerTcp(LoginStatus(9));
  Poll();
  EXPECT_EQ(connection.FailureText(), "Unsupported login status (code 9)");
}

// The bound is strict: 1000 ms of silence is still allowed, 1001 is not. Refusing the TCP connect
// keeps any traffic from restarting the count.
TEST_F(ConnectionTest, TimesOutOnlyAfterMoreThanTheTimeoutOfSilence) {
  ServerConnectionSettings settings = Settings();
  settings.timeout_ms = 1000;
  link->accept_connect = false;
  Connect(settings);
  Poll(1000);
  EXPECT_EQ(connection.State(), kStateConnecting);
  Poll(1);
  EXPECT_EQ(connection.State(), kStateFailed);
  EXPECT_EQ(connection.FailureText(), "Connection timed out");
}

// The status queued after the reset must go unread, and even five seconds of polling may bring no
// packet, repeat or ping.
TEST_F(ConnectionTest, ResetStopsEverything) {
  LinkUdp(Settings());
  connection.Reset();
  EXPECT_EQ(connection.State(), kStateDisconnected);
  ClientTcp();
  ClientDatagrams();
  ServerTcp(LoginStatus(8));
  EXPECT_TRUE(Poll(5000).empty());
  EXPECT_TRUE(ClientTcp().empty());
  EXPECT_TRUE(ClientDatagrams().empty());
  EXPECT_TRUE(connection.Settings().password.empty());
}

TEST_F(ConnectionTest, BadTcpFrameEndsTheAttemptButPacketsBeforeItAreReturned) {
  Connect(Settings());
  Poll();
  ServerTcp(HelloToken("tok"));
  // Raw bytes placed directly behind a good frame, without the framing that ServerTcp adds.
  link->to_client_stream.insert(link->to_client_stream.end(), {0x00, 0x02});
  const auto packets = Poll();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].opcode, 19);
  EXPECT_EQ(connection.State(), kStateFailed);
  EXPECT_EQ(connection.FailureText(), "TCP frame length is outside the original receive limit");
}

// The second assign replaces the stream's contents, so the token can only come out whole if the
// connection kept the first three bytes in its own buffer.
TEST_F(ConnectionTest, MessageSplitAcrossReadsIsReassembled) {
  Connect(Settings());
  Poll();
  const Bytes frame = FrameTcpPayload(HelloToken("split"));
  link->to_client_stream.assign(frame.begin(), frame.begin() + 3);
  Poll();
  EXPECT_EQ(connection.LinkToken(), "");
  link->to_client_stream.assign(frame.begin() + 3, frame.end());
  Poll();
  EXPECT_EQ(connection.LinkToken(), "split");
}

// Bad datagrams cost only themselves: three of the four are counted, the empty one is not, and the
// state holds. A bad TCP frame, by contrast, ends the attempt.
TEST_F(ConnectionTest, MalformedDatagramsAreCountedAndDropped) {
  LinkUdp(Settings());
  ClientTcp();
  ServerTcp(LoginStatus(8));
  Poll();
  ServerDatagram(Bytes{2, 7, 0, 0, 0, 0});  // ACK of an unknown kind
  ServerDatagram(Bytes(3073, 12));          // oversized
  ServerDatagram(Bytes{});                  // empty: skipped, not counted
  ServerDatagram(Bytes{1, 36, 0});          // truncated IGNORE
  Poll();
  EXPECT_EQ(connection.Statistics().malformed_datagrams, 3u);
  EXPECT_EQ(connection.State(), kStateLoadingWorld);
}

// Two directions: a server's ping is answered with its time echoed, and a reply to the client's
// own ping gives a round trip measured on the clock since the connect.
TEST_F(ConnectionTest, AnswersPingsAndMeasuresTheRoundTrip) {
  std::vector<DiagnosticEvent> events;
  connection.SetDiagnosticSink([&](const DiagnosticEvent& e) { events.push_back(e); });
  LinkUdp(Settings());
  ClientDatagrams();
  Bytes request{11};
  PutU32(request, 0x01020304);
  PutU32(request, 0);
  ServerDatagram(request);
  Poll();
  const std::vector<Bytes> replies = ClientDatagrams();
  ASSERT_FALSE(replies.empty());
  EXPECT_EQ(replies[0], (Bytes{12, 1, 2, 3, 4, 0, 0, 0, 0}));

  // The clock since connect is now - 1000; echo a time 40 ms ago.
  Bytes reply{12};
  // The next poll moves the clock on by 10 ms before it reads, so that is added here. With now at
  // 1500 the poll runs at 510 since the connect, the echo says 470, and the difference is 40.
  PutU32(reply, static_cast<std::uint32_t>(now + 10 - 1000 - 40));
  ServerDatagram(reply);
  // Drops earlier events, so only a sample caused by this reply can pass.
  events.clear();
  Poll();
  EXPECT_EQ(connection.Statistics().last_round_trip_ms, 40u);
  bool sampled = false;
  for (const DiagnosticEvent& e : events) {
    if (e.kind == kDiagnosticRoundTrip) sampled = e.value == 40.0F;
  }
  EXPECT_TRUE(sampled);
  // A round trip of the timeout or more is ignored.
  Bytes stale{12};
  // Should the subtraction go below zero, it wraps, and the connection's 32-bit difference is
  // still 15000.
  PutU32(stale, static_cast<std::uint32_t>(now + 10 - 1000 - 15000));
  ServerDatagram(stale);
  Poll();
  EXPECT_EQ(connection.Statistics().last_round_trip_ms, 40u);
}

// What was set up before the first Connect stays in place for the second. The provider itself may
// only be chosen while no attempt is running.
TEST_F(ConnectionTest, SinkHooksAndProviderSurviveReconnects) {
  int connects = 0;
  connection.SetDiagnosticSink([&](const DiagnosticEvent& e) { connects += e.kind == kDiagnosticConnect ? 1 : 0; });
  int hooked = 0;
  connection.SelectSessionProvider(
      true, [&](unsigned, const Bytes&) { return ++hooked, false; }, nullptr);
  Connect(Settings());
  EXPECT_THROW(connection.SelectSessionProvider(false, nullptr, nullptr), std::logic_error);
  Connect(Settings());
  Poll();
  ServerTcp(HelloToken("tok"));
  Poll();
  EXPECT_EQ(connects, 2);
  // Only one server message arrived, so the hook ran once, after the second connect.
  EXPECT_EQ(hooked, 1);
  EXPECT_EQ(link->opens, 2);
  EXPECT_TRUE(connection.ProviderReadinessPending());
}

// Just after Connect nothing may be sent yet. Input is dropped with a result of 0, since it is
// sent all the time, while explicit messages throw.
TEST_F(ConnectionTest, SendingNeedsTheRightState) {
  Connect(Settings());
  ActionArray actions{};
  EXPECT_EQ(connection.SendInput(actions, true), 0);
  try {
    connection.SendOrdered(Bytes{32, 0}, true);
    FAIL() << "sent";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Connection is not ready");
  }
  try {
    connection.SendDatagram(Bytes{12, 0, 0, 0, 0});
    FAIL() << "sent";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Datagram endpoint is unavailable");
  }
  EXPECT_THROW(connection.DeliverModPacket(1, Bytes{}), std::invalid_argument);
  // Here the payload is a valid message, so it is the number 3 that is refused; the line before
  // has a usable number and an empty payload.
  EXPECT_THROW(connection.DeliverModPacket(3, Bytes{77}), std::invalid_argument);
  EXPECT_THROW(connection.CommitReadiness(true, 1), std::logic_error);
}

}  // namespace
}  // namespace quorvel::client::net::testing

namespace quorvel::client::net::testing {
namespace {

// The two channels differ when a send would block: TCP bytes wait and go out later, whole and in
// order, while a datagram is lost and left to its next repeat.
TEST_F(ConnectionTest, BlockedSendsWaitOrAreLostWithoutError) {
  link->stream_send_limit = 0;  // every TCP send would block
  Connect(Settings());
  Poll();
  EXPECT_TRUE(ClientTcp().empty());
  EXPECT_EQ(connection.Statistics().bytes_sent, 0u);
  // Five bytes at a time cut both greeting messages apart, yet the one poll must deliver the two
  // of them complete.
  link->stream_send_limit = 5;  // partial sends: the rest follows in the same flush
  Poll();
  EXPECT_EQ(ClientTcp().size(), 2u);
  EXPECT_EQ(connection.State(), kStateConnecting);

  link->datagrams_would_block = true;
  ServerTcp(HelloUdpPort(5000));
  ServerTcp(HelloToken("tok"));
  Poll();
  EXPECT_TRUE(ClientDatagrams().empty());
  EXPECT_EQ(connection.Statistics().datagrams_sent, 0u);
  EXPECT_EQ(connection.State(), kStateLinkingUdp);
  link->datagrams_would_block = false;
  Poll(500);
  // The link HELLO is due again; the lost PING_REQUEST waits its 2000 ms.
  const std::vector<Bytes> sent = ClientDatagrams();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], LinkHello("tok"));
  // Counts only what the transport took, not the datagrams lost while it was blocked.
  EXPECT_EQ(connection.Statistics().datagrams_sent, 1u);
}

}  // namespace
}  // namespace quorvel::client::net::testing

namespace quorvel::client::net::testing {
namespace {

// Each way of having no running attempt gets the same three packets, and then a new attempt shows
// that none of them was kept.
TEST_F(ConnectionTest, ModPacketsReachNoAttemptThatIsNotRunning) {
  // Before any Connect, after a Reset and after a failure nothing is decoded,
  // and nothing waits for the next attempt.
  const std::function<void()> stops[] = {
      [] {},
      [&] { connection.Reset(); },
      [&] { connection.Fail("stopped"); },
  };
  for (const auto& stop : stops) {
    // The first round tests a connection never used, so it skips this; later rounds need a running
    // attempt to stop.
    if (connection.State() != kStateDisconnected) Connect(Settings());
    stop();
    // Messages that would show if decoded: a link token, a ping reply and the UDP confirmation.
    connection.DeliverModPacket(1, HelloToken("late"));
    connection.DeliverModPacket(2, Bytes{12, 0, 0, 0, 1});
    connection.DeliverModPacket(4, Bytes{77});
    EXPECT_TRUE(connection.Poll(now).empty());
    EXPECT_EQ(connection.LinkToken(), "");
    EXPECT_EQ(connection.Statistics().messages_handled, 0u);
    Connect(Settings());
    EXPECT_TRUE(Poll().empty());
  }
}

// The factory's exception passes through Connect, and the sink and the hook set before it must
// still work on the next try.
TEST_F(ConnectionTest, HooksAndSinkSurviveAFactoryThatThrows) {
  bool fail_factory = false;
  // A separate connection with its own factory, but on the fixture's link, so ServerTcp still
  // reaches it. It is polled directly because the fixture's Poll serves the fixture's own
  // connection.
  ServerConnection failing([&]() -> std::unique_ptr<Transport> {
    if (fail_factory) throw std::runtime_error("no sockets");
    return std::make_unique<InMemoryTransport>(link);
  });
  int connects = 0;
  failing.SetDiagnosticSink([&](const DiagnosticEvent& e) { connects += e.kind == kDiagnosticConnect; });
  int hooked = 0;
  failing.SelectSessionProvider(
      true, [&](unsigned, const Bytes&) { return ++hooked, false; }, nullptr);
  fail_factory = true;
  EXPECT_THROW(failing.Connect(Settings(), now), std::runtime_error);
  fail_factory = false;
  failing.Connect(Settings(), now);
  failing.Poll(now += 10);
  ServerTcp(HelloToken("tok"));
  failing.Poll(now += 10);
  // One event for two Connect calls: the one whose factory threw reports none, unlike a call
  // refused for its settings.
  EXPECT_EQ(connects, 1);
  EXPECT_EQ(hooked, 1);
  EXPECT_TRUE(failing.ProviderReadinessPending());
}

}  // namespace
}  // namespace quorvel::client::net::testing
