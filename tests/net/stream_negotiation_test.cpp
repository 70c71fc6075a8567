/*
 * Drives a client connection against a scripted server through the set-up of ordered message
 * streams, checking both what it sends back and what it delivers. The fixture stops just after
 * session start, when the client has sent its first stream request (opcode 3). The server's groups
 * message ends the asking and is answered with an opcode 2 datagram; from then on numbered records
 * are acknowledged on arrival but handed on in sequence order. Reading the client's datagrams also
 * empties them, so a bare read discards earlier traffic before the step being measured.
 */
#include <gtest/gtest.h>

#include "tests/net/connection_fixture.h"

namespace quorvel::client::net::testing {
namespace {

using tools::fake_server::Player;
using tools::fake_server::Record;
using tools::fake_server::StreamGroups;

class StreamNegotiationTest : public ConnectionTest {
 protected:
  void SetUp() override {
    LinkUdp(Settings());
    ServerTcp(LoginStatus(8));
    ServerDatagram(Bytes{19, 3});  // session start
    Poll();
    // A fatal failure here makes GoogleTest skip the test body, so no test runs from the wrong
    // state.
    ASSERT_EQ(connection.State(), kStateLoadingWorld);
  }

  // Reads the first byte unchecked, so an empty datagram must not be passed in.
  std::size_t CountStartingWith(const std::vector<Bytes>& datagrams, std::uint8_t opcode) {
    std::size_t n = 0;
    for (const Bytes& d : datagrams) n += d[0] == opcode ? 1 : 0;
    return n;
  }

  // Skips packets holding other messages and keeps delivery order, so a comparison with the result
  // checks order as well as content.
  std::vector<std::uint32_t> PlayerIds(const std::vector<Packet>& packets) {
    std::vector<std::uint32_t> ids;
    for (const Packet& p : packets) {
      if (const auto* player = std::get_if<server::protocol::PlayerMessage>(&p.message)) {
        ids.push_back(player->local_player_id);
      }
    }
    return ids;
  }
};

TEST_F(StreamNegotiationTest, AsksForStreamsEveryHalfSecondUntilTheyArrive) {
  EXPECT_EQ(CountStartingWith(ClientDatagrams(), 3), 1u);  // at once after session start
  // 490 ms and then 10 ms put the second request at the 500 ms mark and not before.
  Poll(490);
  EXPECT_EQ(CountStartingWith(ClientDatagrams(), 3), 0u);
  Poll(10);
  EXPECT_EQ(CountStartingWith(ClientDatagrams(), 3), 1u);
  ServerDatagram(StreamGroups({{23, 22}}, {{23, 3}}));
  Poll();
  const std::vector<Bytes> sent = ClientDatagrams();
  ASSERT_EQ(CountStartingWith(sent, 2), 1u);
  for (const Bytes& d : sent) {
    if (d[0] == 2) {
      EXPECT_EQ(d.size(), 6u) << "ACK kind 0: opcode, kind, 32-bit time";
    }
  }
  // Longer than the half-second interval, so one more request would show up if the asking had not
  // stopped.
  Poll(600);
  EXPECT_EQ(CountStartingWith(ClientDatagrams(), 3), 0u);
}

TEST_F(StreamNegotiationTest, OrderedRecordsAreAcknowledgedReorderedAndDeduplicated) {
  ServerDatagram(StreamGroups({{23, 22}}, {{23, 3}}));
  Poll();
  ClientDatagrams();
  // The later record arrives first and is held.
  ServerDatagram(Record(Player(12), 2));
  EXPECT_TRUE(PlayerIds(Poll()).empty());
  const Bytes first = Record(Player(11), 1);
  ServerDatagram(first);
  ServerDatagram(first);  // a duplicate
  EXPECT_EQ(PlayerIds(Poll()), (std::vector<std::uint32_t>{11, 12}));
  // Old by now: acknowledged again, not delivered again.
  ServerDatagram(Record(Player(12), 2));
  EXPECT_TRUE(PlayerIds(Poll()).empty());
  std::vector<Bytes> acks;
  for (const Bytes& d : ClientDatagrams()) {
    if (d[0] == 2) acks.push_back(d);
  }
  // Acknowledgements follow arrival (2, 1, 1, 2), not delivery (11, 12). Each is opcode 2, kind 1,
  // the stream, then the sequence in two bytes, high byte first: 23, 0, 2 is sequence 2 of stream
  // 23.
  EXPECT_EQ(acks, (std::vector<Bytes>{{2, 1, 23, 0, 2}, {2, 1, 23, 0, 1}, {2, 1, 23, 0, 1}, {2, 1, 23, 0, 2}}));
}

TEST_F(StreamNegotiationTest, AcknowledgesEachRecordBeforeHandlingIt) {
  ServerDatagram(StreamGroups({{23, 22}}, {{23, 3}}));
  Poll();
  ClientDatagrams();
  ServerDatagram(Record(Player(12), 2));
  Poll();
  ServerDatagram(Record(Player(11), 1));
  Poll();
  std::vector<Bytes> acks;
  for (const Bytes& d : ClientDatagrams()) {
    if (d[0] == 2) acks.push_back(d);
  }
  // Record 2 is acknowledged while still held; its release by record 1 adds no second
  // acknowledgement.
  EXPECT_EQ(acks, (std::vector<Bytes>{{2, 1, 23, 0, 2}, {2, 1, 23, 0, 1}}));
}

TEST_F(StreamNegotiationTest, SecondGroupsMessageChangesNothingButIsAnsweredAgain) {
  ServerDatagram(StreamGroups({{23, 22}}, {{23, 3}}));
  Poll();
  ClientDatagrams();
  // Would move opcode 23 from mode 3 to mode 0 if it were applied.
  ServerDatagram(StreamGroups({}, {{23, 0}}));
  Poll();
  EXPECT_EQ(CountStartingWith(ClientDatagrams(), 2), 1u);
  // Still ordered: a record is still a record.
  ServerDatagram(Record(Player(11), 1));
  EXPECT_EQ(PlayerIds(Poll()), (std::vector<std::uint32_t>{11}));
}

TEST_F(StreamNegotiationTest, RefusedNegotiationDropsTheDatagramAndKeepsAsking) {
  struct Case {
    const char* name;
    Bytes groups;
  };
  const Case cases[] = {
      {"member twice in one group", StreamGroups({{23, 23}}, {})},
      {"member in two groups", StreamGroups({{23, 22}, {40, 22}}, {})},
      {"opcode routed twice", StreamGroups({}, {{23, 3}, {23, 1}})},
      {"mode 2", StreamGroups({}, {{23, 2}})},
      {"opcode 3 with mode 1", StreamGroups({}, {{3, 1}})},
  };
  // The malformed count is cumulative, so the five cases expect 1 to 5, and the set-up traffic
  // must have added nothing.
  std::uint64_t malformed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the request sent at session start, or the first case would count two.
    ClientDatagrams();
    ServerDatagram(c.groups);
    Poll(500);
    EXPECT_EQ(connection.Statistics().malformed_datagrams, ++malformed);
    const std::vector<Bytes> sent = ClientDatagrams();
    EXPECT_EQ(CountStartingWith(sent, 2), 0u);  // no ACK kind 0
    EXPECT_EQ(CountStartingWith(sent, 3), 1u);  // the request goes on
  }
  // Opcodes below 5 may be routed unreliable; the negotiation then succeeds.
  ServerDatagram(StreamGroups({}, {{3, 0}, {23, 1}}));
  Poll();
  EXPECT_EQ(CountStartingWith(ClientDatagrams(), 2), 1u);
  EXPECT_EQ(connection.State(), kStateLoadingWorld);
}

TEST_F(StreamNegotiationTest, IgnoreControlIsAlwaysAcknowledged) {
  ServerDatagram(StreamGroups({{23, 22}}, {{23, 3}}));
  Poll();
  ClientDatagrams();
  ServerDatagram(Record(Player(12), 2));
  ServerDatagram(Bytes{1, 23, 0, 1});  // skip sequence 1: record 2 follows at once
  ServerDatagram(Bytes{1, 40, 0, 9});  // a stream that is not ordered
  EXPECT_EQ(PlayerIds(Poll()), (std::vector<std::uint32_t>{12}));
  std::vector<Bytes> acks;
  for (const Bytes& d : ClientDatagrams()) {
    if (d[0] == 2) acks.push_back(d);
  }
  // The skip of sequence 1 is acknowledged in the same form as a record, and so is the one for
  // stream 40, which has no ordering to advance.
  EXPECT_EQ(acks, (std::vector<Bytes>{{2, 1, 23, 0, 2}, {2, 1, 23, 0, 1}, {2, 1, 40, 0, 9}}));
}

}  // namespace
}  // namespace quorvel::client::net::testing
