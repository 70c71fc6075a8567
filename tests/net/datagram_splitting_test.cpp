// How the connection splits one datagram into its records, what it counts
// and reports while doing so, and the two sending limits.

#include <gtest/gtest.h>

#include <stdexcept>

#include "net/protocol/protocol_errors.h"
#include "tests/net/connection_fixture.h"

namespace quorvel::client::net::testing {
namespace {

using tools::fake_server::Player;
using tools::fake_server::Record;
using tools::fake_server::StreamGroups;

// Puts records back to back with nothing between them. Each record has to tell its own length,
// which is what the splitting relies on.
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Logged in, session started, 23 (PLAYER) ordered and 30 (BIRTH) sequenced.
class DatagramSplittingTest : public ConnectionTest {
 protected:
  void SetUp() override {
    // The sink is set before the login, so it also collects the events of the setup. They are
    // cleared at the end, and a test finds only its own.
    connection.SetDiagnosticSink([this](const DiagnosticEvent& e) { events.push_back(e); });
    LinkUdp(Settings());
    ServerTcp(LoginStatus(8));
    ServerDatagram(Bytes{19, 3});
    Poll();
    // The stream modes must be in place before a test sends records: 3 makes PLAYER ordered and 1
    // makes BIRTH sequenced.
    ServerDatagram(StreamGroups({}, {{23, 3}, {30, 1}}));
    Poll();
    ASSERT_EQ(connection.State(), kStateLoadingWorld);
    ClientDatagrams();
    events.clear();
  }

  // Passes over packets of other kinds and keeps the order of arrival, so a lost, doubled or
  // reordered PLAYER shows in the result.
  std::vector<std::uint32_t> PlayerIds(const std::vector<Packet>& packets) {
    std::vector<std::uint32_t> ids;
    for (const Packet& p : packets) {
      if (const auto* player = std::get_if<server::protocol::PlayerMessage>(&p.message)) {
        ids.push_back(player->local_player_id);
      }
    }
    return ids;
  }

  std::vector<DiagnosticEvent> events;
};

TEST_F(DatagramSplittingTest, ControlsAndAcksOfEveryKindAreFollowedByMoreRecords) {
  struct Case {
    const char* name;
    Bytes front;       // the records before PLAYER 5 as an ordered record
    std::size_t acks;  // ACK messages handed on
  };
  const Case cases[] = {
      {"ACK kind 0 is 6 bytes", {2, 0, 0, 0, 0, 9}, 1},
      {"ACK kind 1 is 5 bytes", {2, 1, 51, 0, 1}, 1},
      {"ACK kind 2 is 9 bytes", {2, 2, 0, 0, 0, 9, 51, 0, 1}, 1},
      {"UDP confirmation is 1 byte", {77}, 0},
      {"all of them", {2, 0, 0, 0, 0, 9, 77, 2, 2, 0, 0, 0, 9, 51, 0, 1, 2, 1, 51, 0, 1}, 3},
  };
  // Runs on through the cases because they share one connection. A sequence used twice would be a
  // duplicate on the ordered stream, and its PLAYER would not be delivered.
  std::uint16_t sequence = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // PLAYER 5 is found only if the records before it were measured exactly; a length wrong by one
    // byte would start reading it at the wrong place.
    ServerDatagram(Join({c.front, Record(Player(5), sequence++)}));
    const std::vector<Packet> packets = Poll();
    std::size_t acks = 0;
    for (const Packet& p : packets) acks += p.opcode == 2 ? 1 : 0;
    EXPECT_EQ(acks, c.acks);
    EXPECT_EQ(PlayerIds(packets), (std::vector<std::uint32_t>{5}));
  }
  EXPECT_EQ(connection.Statistics().malformed_datagrams, 0u);
}

TEST_F(DatagramSplittingTest, StreamStartMovesASequencedStreamAndIsReported) {
  const auto births = [](const std::vector<Packet>& packets) {
    std::size_t n = 0;
    for (const Packet& p : packets) n += p.opcode == 30 ? 1 : 0;
    return n;
  };
  const Bytes birth{30, 0, 0, 0, 7, 0, 0, 0, 0};
  // Sequence 40 is far ahead of the expected 1: dropped until a stream start.
  ServerDatagram(Record(birth, 40));
  EXPECT_EQ(births(Poll()), 0u);
  // Records are handled from front to back. The start sets the expected sequence to 40, and the
  // same birth that was dropped before is accepted right behind it.
  ServerDatagram(Join({Bytes{4, 30, 0, 40}, Record(birth, 40)}));
  EXPECT_EQ(births(Poll()), 1u);
  bool reported = false;
  for (const DiagnosticEvent& e : events) {
    // The reported size leaves out the opcode: four bytes on the wire count as three.
    if (e.kind == kDiagnosticMessageReceived && e.opcode == 4) reported = e.byte_count == 3;
  }
  EXPECT_TRUE(reported);
}

TEST_F(DatagramSplittingTest, RecordsBeforeAFaultyOneAreHandledAndAcknowledged) {
  struct Case {
    const char* name;
    Bytes fault;
  };
  // The faults cover an unknown kind, a record that ends too early, and lengths that cannot be
  // true: 40 in a piece of six bytes, and 4 where the header alone takes five.
  const Case cases[] = {
      {"ACK of an unknown kind", {2, 3, 0, 0, 0, 0}},
      {"ACK kind 0 cut short", {2, 0, 0, 0}},
      {"ACK kind 2 cut short", {2, 2, 0, 0, 0, 9, 51}},
      {"record length beyond the datagram", {23, 0, 9, 0, 40, 0}},
      {"record length below its header", {23, 0, 9, 0, 4, 0}},
      {"IGNORE cut short", {1, 23, 0}},
  };
  std::uint16_t sequence = 1;
  std::uint64_t malformed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same number serves as player id and as sequence, so each round expects a PLAYER of its
    // own.
    const std::uint16_t s = sequence++;
    // The rest of the datagram after the fault is lost with it.
    ServerDatagram(Join({Record(Player(s), s), c.fault}));
    EXPECT_EQ(PlayerIds(Poll()), (std::vector<std::uint32_t>{s}));
    // One faulty datagram adds one to the count, however much of it is lost.
    EXPECT_EQ(connection.Statistics().malformed_datagrams, ++malformed);
    const std::vector<Bytes> sent = ClientDatagrams();
    // ACK kind 1 names the opcode and the big-endian sequence of the accepted record.
    const Bytes ack{2, 1, 23, static_cast<std::uint8_t>(s >> 8), static_cast<std::uint8_t>(s)};
    EXPECT_NE(std::find(sent.begin(), sent.end(), ack), sent.end()) << "the record before was acknowledged";
    // A malformed datagram costs only itself; the connection goes on in the same state.
    EXPECT_EQ(connection.State(), kStateLoadingWorld);
  }
}

TEST_F(DatagramSplittingTest, CountsAndReportsTheTraffic) {
  // Kept as a copy, since the counters move on during the Poll.
  const ConnectionStatistics before = connection.Statistics();
  // 4 + 10 + 1 = 15 bytes. The IGNORE skips sequence 1, so the record with sequence 2 is next in
  // line and is delivered at once.
  const Bytes datagram = Join({Bytes{1, 23, 0, 1}, Record(Player(8), 2), Bytes{77}});
  ServerDatagram(datagram);
  ServerDatagram(Bytes{});  // read but neither counted nor reported
  Poll(1);
  const ConnectionStatistics& after = connection.Statistics();
  EXPECT_EQ(after.datagrams_received, before.datagrams_received + 1);
  EXPECT_EQ(after.bytes_received, before.bytes_received + datagram.size());
  // The IGNORE is reported as an event but not counted as a handled message.
  EXPECT_EQ(after.messages_handled, before.messages_handled + 2);  // PLAYER and 77
  // Two acknowledgements went out: for the IGNORE and for the record.
  EXPECT_EQ(after.datagrams_sent, before.datagrams_sent + 2);
  // Two ACKs of five bytes, each in a datagram of its own.
  EXPECT_EQ(after.bytes_sent, before.bytes_sent + 10);
  std::vector<std::uint32_t> kinds;
  for (const DiagnosticEvent& e : events) kinds.push_back(e.kind);
  const std::vector<std::uint32_t> expected{
      kDiagnosticBytesReceived,                               // the datagram
      kDiagnosticBytesSent,      kDiagnosticMessageReceived,  // IGNORE: its ACK, then its report
      kDiagnosticBytesSent,      kDiagnosticMessageReceived,  // record: ACK first, then PLAYER
      kDiagnosticMessageReceived};                            // 77
  // The order matters as much as the kinds: an ACK leaves before the record it answers is
  // reported.
  EXPECT_EQ(kinds, expected);
  ASSERT_EQ(events.size(), expected.size());
  EXPECT_EQ(events[0].byte_count, datagram.size());
  EXPECT_EQ(events[1].byte_count, 5u);
  EXPECT_EQ(events[2].opcode, 1u);
  EXPECT_EQ(events[2].byte_count, 3u);
  EXPECT_EQ(events[4].opcode, 23u);
  EXPECT_EQ(events[4].byte_count, 5u);  // PLAYER without its opcode
  EXPECT_EQ(events[5].opcode, 77u);
  EXPECT_EQ(events[5].byte_count, 0u);
  for (const DiagnosticEvent& e : events) EXPECT_EQ(e.time_ms, now);
}

TEST_F(ConnectionTest, DatagramsAboveTheBudgetAndAFullTcpQueueAreRefused) {
  ServerConnectionSettings settings = Settings();
  settings.datagram_budget = 300;
  LinkUdp(settings);
  ClientDatagrams();
  ClientTcp();
  try {
    connection.SendDatagram(Bytes(301, 12));
    FAIL() << "sent";
  } catch (const server::protocol::PacketSizeError& error) {
    EXPECT_STREQ(error.what(), "Datagram exceeds transport budget");
  }
  // Exactly the budget is still allowed, and the refused datagram before it left nothing behind.
  connection.SendDatagram(Bytes(300, 12));
  EXPECT_EQ(ClientDatagrams().size(), 1u);

  // Nothing leaves while every TCP send would block: the queue fills up.
  link->stream_send_limit = 0;
  // The largest payload a frame can hold. With its two length bytes it takes 10242 bytes of the
  // queue.
  const Bytes message(10240, 84);
  std::size_t queued = 0;
  try {
    // A message is counted only after SendTcp returns, so the one that throws is left out. The
    // bound of 200 ends the loop if the queue never fills.
    for (; queued < 200; ++queued) connection.SendTcp(message);
    FAIL() << "never full";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "TCP send queue is full");
  }
  // 102 frames take 1044684 bytes. One more would make 1054926, above the limit of 1048576.
  EXPECT_EQ(queued, 1048576u / 10242u);  // whole frames only, 1 MiB at most
  link->stream_send_limit = static_cast<std::size_t>(-1);
  Poll();
  EXPECT_EQ(connection.State(), kStateLoggingIn) << connection.FailureText();
  // The refused message left no partial frame in the queue: after one Poll the accepted ones
  // arrive complete.
  EXPECT_EQ(ClientTcp().size(), queued);
}

}  // namespace
}  // namespace quorvel::client::net::testing
