// The connection from login to Ready and what it sends once there, over the
// in-memory transport with server messages written byte by byte.

#include <gtest/gtest.h>

#include <cmath>

#include "net/protocol/protocol_errors.h"
#include "tests/net/connection_fixture.h"

namespace quorvel::client::net::testing {
namespace {

namespace wire = tools::fake_server;
namespace protocol = quorvel::server::protocol;

// Opcode 51, sequence 1, length 9 and a four-byte body, all numbers big-endian. The length counts
// the five header bytes as well, so 5 + 4 = 9.
const Bytes kWorldReadyRecord{51, 0x00, 0x01, 0x00, 0x09, 0, 0, 0, 1};

TEST_F(ReadyTest, ReadinessWaitsForTheWorldThenForItsAcknowledgement) {
  LoadWorld(ReadySettings());
  std::vector<std::string> options;
  // ClientTcp hands over what was sent since its last call. Reading it here also empties it, which
  // is why the check at the end of the test finds message 57 alone.
  for (const Bytes& m : ClientTcp()) {
    // Bytes 1 and 2 hold the text length and the text starts at byte 3. The last counted byte is
    // left off: the 19 characters of portable_physics_v2 come with a length of 20.
    if (m[0] == 84) options.emplace_back(m.begin() + 3, m.begin() + 3 + (m[1] << 8 | m[2]) - 1);
  }
  EXPECT_EQ(options, (std::vector<std::string>{"portable_physics_v2", "portable_physics_v1"}));
  EXPECT_EQ(connection.WorldGeneration(), 1u);
  Poll();
  for (const Bytes& d : ClientDatagrams()) EXPECT_NE(d[0], 51) << "sent before the world loaded";

  connection.WorldLoaded(0);  // an older generation changes nothing
  Poll();
  for (const Bytes& d : ClientDatagrams()) EXPECT_NE(d[0], 51);

  connection.WorldLoaded(1);
  Poll();
  std::vector<Bytes> ready;
  for (const Bytes& d : ClientDatagrams()) {
    if (d[0] == 51) ready.push_back(d);
  }
  EXPECT_EQ(ready, std::vector<Bytes>{kWorldReadyRecord});
  // Sending the record is not enough. The state stays at loading and the record stays pending
  // until the server acknowledges sequence 1.
  EXPECT_EQ(connection.State(), kStateLoadingWorld);
  EXPECT_EQ(connection.Statistics().ordered_pending, 1u);

  ServerDatagram(wire::RecordAck(51, 1));
  Poll();
  EXPECT_EQ(connection.State(), kStateReady);
  // Message 57 goes out over TCP only after the acknowledgement, and exactly once.
  EXPECT_EQ(ClientTcp(), std::vector<Bytes>{Bytes({57, 0, 0, 0, 1})});
}

TEST_F(ReadyTest, UnacknowledgedReadinessIsSentAgainAfterTheTimeout) {
  LoadWorld(ReadySettings());
  connection.WorldLoaded(1);
  Poll();
  // Throws away the first transmission, so that count_ready sees only repeats.
  ClientDatagrams();
  auto count_ready = [&] {
    int n = 0;
    for (const Bytes& d : ClientDatagrams()) n += d == kWorldReadyRecord ? 1 : 0;
    return n;
  };
  // The argument of Poll moves the clock on in milliseconds. At 499 ms nothing is repeated, at 500
  // ms the same record goes out once more, with its old sequence.
  Poll(499);
  EXPECT_EQ(count_ready(), 0);
  Poll(1);
  EXPECT_EQ(count_ready(), 1);
}

TEST_F(ReadyTest, NewWorldGoesBackToLoadingUntilItIsReadyAgain) {
  ReachReady();
  ActionArray actions{};
  actions[2] = 1.0F;
  // Leaves a non-zero value among the last sent actions, so that the reset by the new world can be
  // seen below.
  connection.SendInput(actions, false);
  // The new world arrives as an ordered record and must carry the next sequence of its stream, or
  // it would be held back or taken for a duplicate.
  ServerDatagram(wire::Record(wire::WorldStats("next", 6, 6), next_sequence));
  Poll();
  EXPECT_EQ(connection.State(), kStateLoadingWorld);
  EXPECT_EQ(connection.WorldGeneration(), 2u);
  EXPECT_EQ(connection.LastSentActions(), ActionArray{});
  // SendInput returns the number of the latest input sent. A refused call leaves it at 1.
  EXPECT_EQ(connection.SendInput(actions, false), 1) << "nothing is sent outside Ready";
  connection.WorldLoaded(2);
  Poll();
  // The second readiness record has sequence 2: the outgoing numbering goes on across worlds.
  ServerDatagram(wire::RecordAck(51, 2));
  Poll();
  EXPECT_EQ(connection.State(), kStateReady);
  // Drops the dump from the old world, so that Inputs returns just the new one.
  ClientDatagrams();
  // The first input on the new world is a full dump.
  EXPECT_EQ(connection.SendInput(actions, false), 2);
  const std::vector<Bytes> inputs = Inputs();
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0][0], 9);
}

TEST_F(ReadyTest, InputIsADumpEveryQuarterSecondAndChangesInBetween) {
  ReachReady();
  std::vector<DiagnosticEvent> events;
  connection.SetDiagnosticSink([&](const DiagnosticEvent& e) { events.push_back(e); });
  ActionArray actions{};
  // This first input is at 0 ms, the time from which the later steps are counted.
  EXPECT_EQ(connection.SendInput(actions, false), 1);
  std::vector<Bytes> inputs = Inputs();
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0][0], 9);
  // ACTION_DUMP: sequence 1, then a zero word.
  EXPECT_EQ(Bytes(inputs[0].begin() + 1, inputs[0].begin() + 9), (Bytes{0, 0, 0, 1, 0, 0, 0, 0}));
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.back().kind, kDiagnosticInputSent);

  // At 59 ms unchanged actions send nothing and the number stays at 1. One millisecond later the
  // repeat is due.
  Poll(59);
  EXPECT_EQ(connection.SendInput(actions, false), 1);
  EXPECT_TRUE(Inputs().empty());
  Poll(1);
  EXPECT_EQ(connection.SendInput(actions, false), 2);
  inputs = Inputs();
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0][0], 10);
  EXPECT_EQ(inputs[0][1], 21) << "after 60 ms all 21 actions are repeated";

  // At 70 ms the repeat is not due again, so what goes out is the change alone.
  Poll(10);
  actions[3] = 0.5F;
  EXPECT_EQ(connection.SendInput(actions, false), 3);
  inputs = Inputs();
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0][0], 10);
  EXPECT_EQ(inputs[0][1], 1) << "only the changed action";

  actions[8] = std::nanf("");  // a button: NaN reads as pressed
  // The two NaN inputs are at 80 and 90 ms. NaN never compares equal to itself, so the second
  // counts as a change although the caller changed nothing.
  Poll(10);
  EXPECT_EQ(connection.SendInput(actions, false), 4);
  Poll(10);
  EXPECT_EQ(connection.SendInput(actions, false), 5) << "NaN always counts as changed";
  actions[8] = 0.0F;
  // 59 + 1 + 10 + 10 + 10 + 160 = 250. A change and a repeat are due as well by now, but the dump
  // takes their place.
  Poll(160);  // 250 ms after the dump
  EXPECT_EQ(connection.SendInput(actions, false), 6);
  inputs = Inputs();
  // Inputs was last read before the NaN steps, so it now holds both NaN changes and the dump.
  ASSERT_EQ(inputs.size(), 3u);
  EXPECT_EQ(inputs[1][1], 1);
  EXPECT_EQ(inputs[2][0], 9);
  // No time has passed since the last dump. The flag alone brings another one.
  EXPECT_EQ(connection.SendInput(actions, true), 7) << "forced";
  EXPECT_EQ(Inputs().back()[0], 9);
}

TEST_F(ReadyTest, OrderedRequestsMustFitTheBudgetAndHaveARoute) {
  ReachReady();
  Bytes too_long(997, 0);  // budget 1000 minus 3
  // A record adds four bytes to a request, two for the sequence and two for the length: 997 + 4 =
  // 1001 is one too many, 996 + 4 fits exactly.
  too_long[0] = 32;
  try {
    connection.SendOrdered(too_long, true);
    FAIL() << "queued";
  } catch (const protocol::PacketSizeError& error) {
    EXPECT_STREQ(error.what(), "Ordered request exceeds transport budget");
  }
  try {
    // Two bytes fit with ease, so the refusal comes from opcode 33 having no ordered route, and
    // with another exception type.
    connection.SendOrdered(Bytes{33, 1}, true);
    FAIL() << "queued";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "Request has no negotiated ordered route");
  }
  Bytes fits(996, 0);
  fits[0] = 32;
  connection.SendOrdered(fits, true);
  Poll();
  bool sent = false;
  for (const Bytes& d : ClientDatagrams()) {
    if (d[0] == 32) {
      EXPECT_EQ(d.size(), 1000u);
      // 0x03E8 is the full length of 1000. The sequence is 2, so neither of the refused requests
      // used up a number.
      EXPECT_EQ(Bytes(d.begin(), d.begin() + 5), (Bytes{32, 0x00, 0x02, 0x03, 0xE8}));
      sent = true;
    }
  }
  EXPECT_TRUE(sent);
}

TEST_F(ReadyTest, ReceiptsGoOutInChunksOf255) {
  ReachReady(Settings());  // a budget of 3072 holds 255 receipts
  std::vector<std::uint32_t> ids(600);
  for (std::uint32_t i = 0; i < ids.size(); ++i) ids[i] = i + 1;
  // 600 receipts split into 255, 255 and 90. They go out within the call itself, as no Poll comes
  // before the datagrams are read.
  connection.SendReceipts(9, ids);
  std::vector<std::uint8_t> group_counts;
  for (const Bytes& d : ClientDatagrams()) {
    if (d[0] == 16) group_counts.push_back(d[1]);
  }
  // ceil(255 / 7) = 37 groups, ceil(90 / 7) = 13.
  EXPECT_EQ(group_counts, (std::vector<std::uint8_t>{37, 37, 13}));
}

TEST_F(ReadyTest, ReceiptChunksShrinkToTheBudget) {
  ServerConnectionSettings settings = ReadySettings();
  settings.datagram_budget = 256;
  ReachReady(settings);
  // Chunks of 255 would need only two datagrams for 300 receipts, so more than three show that the
  // budget sets the size. Equal ids are not merged either, or one chunk would do.
  connection.SendReceipts(9, std::vector<std::uint32_t>(300, 5));
  std::size_t chunks = 0;
  for (const Bytes& d : ClientDatagrams()) {
    if (d[0] != 16) continue;
    ++chunks;
    EXPECT_LE(d.size(), 256u);
  }
  EXPECT_GT(chunks, 3u);
}

TEST_F(ReadyTest, OutgoingHookMayConsumeARequest) {
  int offered = 0;
  // The comma expression counts the call and then returns true, which tells the connection that
  // the request was consumed.
  connection.SelectSessionProvider(false, nullptr, [&](const Bytes&) { return ++offered, true; });
  ReachReady();
  connection.SendOrdered(Bytes{38, 0, 0, 0, 0, 1}, true);
  EXPECT_EQ(offered, 1);
  // With false as the second argument the hook is not asked, and the same request goes out.
  connection.SendOrdered(Bytes{38, 0, 0, 0, 0, 1}, false);
  EXPECT_EQ(offered, 1);
  Poll();
  int sent = 0;
  for (const Bytes& d : ClientDatagrams()) sent += d[0] == 38 ? 1 : 0;
  // The consumed request never reached the transport, so one of the two is seen.
  EXPECT_EQ(sent, 1);
}

TEST_F(ReadyTest, PhysicsVersionMismatchFailsAndAsksForAnUpdate) {
  // The third argument is the physics version the server announces. The failure comes while the
  // world loads, before any readiness.
  LoadWorld(ReadySettings(), false, "0.6.9");
  EXPECT_EQ(connection.State(), kStateFailed);
  EXPECT_EQ(connection.FailureText(),
            "This server runs physics 0.6.9; this client has 0.7.0-dev. Restart Quorvel to check "
            "for updates.");
  EXPECT_TRUE(connection.UpdateRequired());
}

TEST_F(ReadyTest, ProviderCommitsReadinessItself) {
  connection.SelectSessionProvider(true, nullptr, nullptr);
  LoadWorld(ReadySettings(), true);
  // With a provider selected, a loaded world only marks readiness as pending. The record 51 waits
  // for two further steps, CommitReadiness and MarkProviderConfigured.
  connection.WorldLoaded(1);
  Poll();
  EXPECT_TRUE(connection.ProviderReadinessPending());
  for (const Bytes& d : ClientDatagrams()) EXPECT_NE(d[0], 51);
  connection.CommitReadiness(true, 3);
  Poll();
  for (const Bytes& d : ClientDatagrams()) EXPECT_NE(d[0], 51) << "movement not configured";
  connection.MarkProviderConfigured();
  Poll();
  ServerDatagram(wire::RecordAck(51, 1));
  Poll();
  EXPECT_EQ(connection.State(), kStateReady);
  EXPECT_FALSE(connection.ProviderReadinessPending());
  const std::vector<Bytes> tcp = ClientTcp();
  ASSERT_FALSE(tcp.empty());
  // The value given to CommitReadiness comes back in message 57, here 3 and not the world
  // generation 1.
  EXPECT_EQ(tcp.back(), (Bytes{57, 0, 0, 0, 3}));
  // Nothing is pending once the connection is Ready, so a further commit is a logic error.
  EXPECT_THROW(connection.CommitReadiness(true, 1), std::logic_error);
}

TEST_F(ReadyTest, ProviderMustConsumeThePhysicsSession) {
  connection.SelectSessionProvider(true, nullptr, nullptr);
  // The only difference from the working provider case is the false here: the provider does not
  // take over the physics negotiation, and the connection fails.
  LoadWorld(ReadySettings(), false);
  EXPECT_EQ(connection.State(), kStateFailed);
  EXPECT_EQ(connection.FailureText(), "Session provider must consume native physics negotiation");
}

TEST_F(ReadyTest, ModPacketsJoinTheNextPoll) {
  ReachReady();
  connection.DeliverModPacket(4, wire::Player(9));
  connection.DeliverModPacket(2, wire::HelloSessionStart());
  // Both packets come out of one Poll in the order of delivery. The first arguments, 4 and then 2,
  // do not sort them.
  const auto packets = Poll();
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[0].opcode, 23);
  EXPECT_EQ(packets[1].opcode, 19);
}

TEST_F(ReadyTest, SessionEndCarriesTheServersText) {
  ReachReady();
  ServerTcp(wire::SessionEnd("Server restarting"));
  Poll();
  EXPECT_EQ(connection.FailureText(), "Server restarting");
}

}  // namespace
}  // namespace quorvel::client::net::testing
