// The answers one Poll sends: floods of IGNORE controls, of copies of old
// records and of pings over TCP make no packets, so only the answers'
// bound keeps a Poll's sends few. Every answer still goes out, in order.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "net/protocol/client_requests.h"
#include "tests/net/connection_fixture.h"

namespace quorvel::client::net::testing {
namespace {

using tools::fake_server::Player;
using tools::fake_server::Record;
using tools::fake_server::StreamGroups;

constexpr std::uint8_t kOrdered = 23;    // PLAYER, an ordered stream
constexpr std::uint8_t kUnordered = 40;  // no stream of its own: IGNORE still answered
// What the scripted server's IGNORE flood packs into one datagram.
constexpr std::size_t kIgnoresPerDatagram = 768;

Bytes Ignore(std::uint8_t stream, std::uint16_t sequence) {
  return {1, stream, static_cast<std::uint8_t>(sequence >> 8), static_cast<std::uint8_t>(sequence)};
}

Bytes RecordAck(std::uint8_t stream, std::uint16_t sequence) { return protocol::EncodeRecordAck(stream, sequence); }

Bytes PingRequest(std::uint32_t time) { return protocol::EncodePing(11, time); }

// Twenty datagrams of IGNORE controls on the unordered stream, queued on the
// link; gives the acknowledgements they ask for, in order.
std::vector<Bytes> QueueIgnoreDatagrams(InMemoryLink& link) {
  std::vector<Bytes> expected;
  std::uint16_t sequence = 0;
  for (int d = 0; d < 20; ++d) {
    Bytes datagram;
    for (std::size_t i = 0; i < kIgnoresPerDatagram; ++i, ++sequence) {
      const Bytes control = Ignore(kUnordered, sequence);
      datagram.insert(datagram.end(), control.begin(), control.end());
      expected.push_back(RecordAck(kUnordered, sequence));
    }
    link.to_client_datagrams.push_back(datagram);
  }
  return expected;
}

class AnswerBoundTest : public ConnectionTest {
 protected:
  void SetUp() override {
    LinkUdp(Settings());
    ServerTcp(LoginStatus(8));
    ServerDatagram(Bytes{19, 3});  // session start
    Poll();
    ServerDatagram(StreamGroups({}, {{kOrdered, 3}}));
    Poll();
    ASSERT_EQ(connection.State(), kStateLoadingWorld);
    ClientDatagrams();
  }

  struct Drained {
    std::vector<Bytes> answers;  // in the order they were sent
    std::size_t most_in_one_poll = 0;
    int polls = 0;
  };

  // Polls until nothing waits and a Poll answered nothing (a datagram cut
  // part-way is still read after the socket emptied), keeping what answers
  // the flood (the connection's own pings and requests left out).
  Drained Drain() {
    Drained drained;
    while (drained.polls < 2000) {
      Poll(1);
      ++drained.polls;
      std::size_t answers = 0;
      for (Bytes& d : ClientDatagrams()) {
        if ((d[0] == 2 && d.size() == 5) || d[0] == 12) {
          ++answers;
          drained.answers.push_back(std::move(d));
        }
      }
      drained.most_in_one_poll = std::max(drained.most_in_one_poll, answers);
      if (answers == 0 && link->to_client_datagrams.empty() && link->to_client_stream.empty()) break;
    }
    return drained;
  }
};

TEST_F(AnswerBoundTest, FloodsAreAnsweredWholeInOrderAFewDozenAPoll) {
  struct Case {
    const char* name;
    // Queues the flood on the link and gives the answers it asks for, in order.
    std::vector<Bytes> (*flood)(InMemoryLink&);
  };
  const Case cases[] = {
      {"datagrams of 768 IGNORE controls", QueueIgnoreDatagrams},
      {"IGNORE controls of an ordered stream's old sequences",
       [](InMemoryLink& link) {
         std::vector<Bytes> expected;
         for (int d = 0; d < 4; ++d) {
           Bytes datagram;
           for (std::size_t i = 0; i < kIgnoresPerDatagram; ++i) {
             const auto sequence = static_cast<std::uint16_t>(1 + i % 3);
             const Bytes control = Ignore(kOrdered, sequence);
             datagram.insert(datagram.end(), control.begin(), control.end());
             expected.push_back(RecordAck(kOrdered, sequence));
           }
           link.to_client_datagrams.push_back(datagram);
         }
         return expected;
       }},
      {"datagrams packed with copies of records the client has",
       [](InMemoryLink& link) {
         std::vector<Bytes> expected;
         for (int d = 0; d < 20; ++d) {
           Bytes datagram;
           for (std::uint16_t i = 0;; ++i) {
             const auto sequence = static_cast<std::uint16_t>(1 + i % 3);
             const Bytes record = Record(Player(sequence), sequence);
             if (datagram.size() + record.size() > kMaxDatagramSize) break;
             datagram.insert(datagram.end(), record.begin(), record.end());
             expected.push_back(RecordAck(kOrdered, sequence));
           }
           link.to_client_datagrams.push_back(datagram);
         }
         return expected;
       }},
      {"pings over TCP",
       [](InMemoryLink& link) {
         std::vector<Bytes> expected;
         for (std::uint32_t time = 1; time <= 3000; ++time) {
           const Bytes frame = FrameTcpPayload(PingRequest(time));
           link.to_client_stream.insert(link.to_client_stream.end(), frame.begin(), frame.end());
           expected.push_back(protocol::EncodePing(12, time));
         }
         return expected;
       }},
  };
  // Records 1 to 3 delivered: every later copy of them is old.
  Bytes first;
  for (std::uint16_t s = 1; s <= 3; ++s) {
    const Bytes record = Record(Player(s), s);
    first.insert(first.end(), record.begin(), record.end());
  }
  ServerDatagram(first);
  Poll(1);
  ClientDatagrams();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t deferred_before = connection.Statistics().deferred_answers;
    const std::vector<Bytes> expected = c.flood(*link);
    const Drained drained = Drain();
    EXPECT_GT(drained.polls, 2) << "the flood fitted one Poll: the bound was never reached";
    EXPECT_LE(drained.most_in_one_poll, ServerConnection::kAnswersPerPoll);
    ASSERT_EQ(drained.answers.size(), expected.size());
    EXPECT_TRUE(drained.answers == expected) << "an answer came out of order";
    EXPECT_GT(connection.Statistics().deferred_answers, deferred_before);
    EXPECT_EQ(connection.Statistics().malformed_datagrams, 0u);
    EXPECT_EQ(connection.State(), kStateLoadingWorld) << connection.FailureText();
  }
}

// The allowance grows with the time since the last Poll on the connection's
// clock: at least 64, at most 300 ms' worth, and a quiet spell leaves
// nothing for a later flood.
TEST_F(AnswerBoundTest, APollAnswersForTheTimeSinceTheLastUpTo300MsWorth) {
  struct Case {
    const char* name;
    std::uint64_t quiet_ms;  // a Poll with nothing waiting this long before the flood's
    std::uint64_t since_ms;  // then the flood's first Poll this long after
    std::size_t answers;     // what that Poll answers
  };
  const Case cases[] = {
      {"1 ms after the last", 0, 1, 64},  {"a frame of 16 ms", 0, 16, 96},
      {"a frame of 140 ms", 0, 140, 840}, {"a frame of 280 ms", 0, 280, 1680},
      {"a stall of 5 s", 0, 5000, 1800},  {"16 ms after 3 quiet seconds", 3000, 16, 96},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Drain();
    if (c.quiet_ms != 0) Poll(c.quiet_ms);
    ClientDatagrams();
    const std::vector<Bytes> expected = QueueIgnoreDatagrams(*link);
    EXPECT_EQ(ServerConnection::AnswerAllowance(c.since_ms), c.answers);
    Poll(c.since_ms);
    std::vector<Bytes> answers;
    for (Bytes& d : ClientDatagrams()) {
      if (d[0] == 2 && d.size() == 5) answers.push_back(std::move(d));
    }
    EXPECT_EQ(answers.size(), c.answers);
    // The rest follows in order.
    Drained rest = Drain();
    answers.insert(answers.end(), rest.answers.begin(), rest.answers.end());
    ASSERT_EQ(answers.size(), expected.size());
    EXPECT_TRUE(answers == expected) << "an answer came out of order";
    EXPECT_EQ(connection.State(), kStateLoadingWorld) << connection.FailureText();
  }
}

// However large its allowance, a Poll stops answering once its answers have
// taken kMaxAnswerSendingMs by the steady clock, as sends on a starved machine
// do; the rest follow in order. Each send here sleeps at least 1 ms, so the
// clock, looked at every 32 answers, has passed 80 ms by the 96th.
TEST_F(AnswerBoundTest, APollWhoseSendsAreSlowStopsAnsweringAfterItsTime) {
  Drain();
  ClientDatagrams();
  link->datagram_send_time = std::chrono::milliseconds(1);
  constexpr std::uint16_t kControls = 300;
  Bytes datagram;
  std::vector<Bytes> expected;
  for (std::uint16_t sequence = 0; sequence < kControls; ++sequence) {
    const Bytes control = Ignore(kUnordered, sequence);
    datagram.insert(datagram.end(), control.begin(), control.end());
    expected.push_back(RecordAck(kUnordered, sequence));
  }
  ServerDatagram(datagram);
  Poll(140);
  std::vector<Bytes> answers;
  for (Bytes& d : ClientDatagrams()) {
    if (d[0] == 2 && d.size() == 5) answers.push_back(std::move(d));
  }
  EXPECT_GE(answers.size(), ServerConnection::kAnswersPerClockLook);
  EXPECT_LE(answers.size(), ServerConnection::kMaxAnswerSendingMs + ServerConnection::kAnswersPerClockLook);
  EXPECT_EQ(connection.Statistics().slow_answer_polls, 1u);
  link->datagram_send_time = std::chrono::microseconds(0);
  const Drained rest = Drain();
  answers.insert(answers.end(), rest.answers.begin(), rest.answers.end());
  EXPECT_TRUE(answers == expected) << "an answer was lost or came out of order";
  EXPECT_EQ(connection.Statistics().slow_answer_polls, 1u);
}

// The records behind the cut still arrive, once and in their order, and
// those held for a gap wait for it across Polls.
TEST_F(AnswerBoundTest, ADatagramCutByTheBoundDeliversItsRestLater) {
  Bytes datagram;
  // Answers enough to reach the bound, then records 2 and 1 (1 releases 2).
  for (std::uint16_t i = 0; i < ServerConnection::kAnswersPerPoll; ++i) {
    const Bytes control = Ignore(kUnordered, i);
    datagram.insert(datagram.end(), control.begin(), control.end());
  }
  for (const std::uint16_t s : {2, 1}) {
    const Bytes record = Record(Player(s), s);
    datagram.insert(datagram.end(), record.begin(), record.end());
  }
  ServerDatagram(datagram);
  std::vector<std::uint32_t> ids;
  std::vector<Bytes> acks;
  for (int polls = 0; polls < 3; ++polls) {
    for (const Packet& p : Poll(1)) {
      if (const auto* player = std::get_if<server::protocol::PlayerMessage>(&p.message)) {
        ids.push_back(player->local_player_id);
      }
    }
    if (polls == 0) {
      EXPECT_TRUE(ids.empty()) << "the records behind the bound were read in the same Poll";
    }
    for (Bytes& d : ClientDatagrams()) {
      if (d[0] == 2 && d.size() == 5 && d[2] == kOrdered) acks.push_back(std::move(d));
    }
  }
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(acks, (std::vector<Bytes>{RecordAck(kOrdered, 2), RecordAck(kOrdered, 1)}));
  EXPECT_EQ(connection.Statistics().datagrams_received, 3u + 1u) << "the rest is no datagram of its own";
}

}  // namespace
}  // namespace quorvel::client::net::testing
