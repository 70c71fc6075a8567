// The answers one Poll sends: floods of IGNORE controls, of copies of old
// records and of pings over TCP make no packets, so only the answers'
// bound keeps a Poll's sends few. Every answer still goes out, in order.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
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
  AnswerBoundTest() = default;
  explicit AnswerBoundTest(std::size_t send_queue) : ConnectionTest(true, send_queue) {}

  void SetUp() override {
    // The connection's steady clock is the test's: it moves only when told.
    connection.SetSteadyClock([this] { return steady_now; });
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

  std::chrono::steady_clock::time_point steady_now{};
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
// taken kMaxAnswerSendingMs by the connection's steady clock, as sends on a
// starved machine do; the rest follow in order. Each send here takes 1 ms of
// that clock, so the clock, looked at every 32 answers, has passed 80 ms at
// the 96th.
TEST_F(AnswerBoundTest, APollWhoseSendsAreSlowStopsAnsweringAfterItsTime) {
  Drain();
  ClientDatagrams();
  link->on_datagram_send = [this] { steady_now += std::chrono::milliseconds(1); };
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
  EXPECT_EQ(answers.size(), 3 * ServerConnection::kAnswersPerClockLook);
  EXPECT_EQ(connection.Statistics().slow_answer_polls, 1u);
  // Drain's Polls, 1 ms apart, answer 64 each: 64 ms of sends, under the bound.
  const Drained rest = Drain();
  answers.insert(answers.end(), rest.answers.begin(), rest.answers.end());
  EXPECT_TRUE(answers == expected) << "an answer was lost or came out of order";
  EXPECT_EQ(connection.Statistics().slow_answer_polls, 1u);
}

// The same bound stops a Poll's reads of datagrams that ask for no answer
// (empty ones here): each read takes 1 ms of the connection's clock, looked
// at every 32 reads, so the Poll stops after its 95th; the rest wait.
TEST_F(AnswerBoundTest, APollWhoseReadsAreSlowStopsReadingAfterItsTime) {
  Drain();
  link->on_datagram_read = [this] { steady_now += std::chrono::milliseconds(1); };
  for (int i = 0; i < 300; ++i) ServerDatagram(Bytes{});
  Poll(140);
  EXPECT_EQ(link->to_client_datagrams.size(), 300u - 95u);
  EXPECT_EQ(connection.Statistics().slow_answer_polls, 1u);
  Drain();
  EXPECT_TRUE(link->to_client_datagrams.empty());
  EXPECT_EQ(connection.State(), kStateLoadingWorld) << connection.FailureText();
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

// A server sending one record a datagram, 3000 datagrams a second, asks
// for as many reads as answers: at a frame every 140 ms, and every 280 ms,
// each Poll reads all that came since the last and acknowledges it.
TEST_F(AnswerBoundTest, OneRecordADatagramIsReadAndAnsweredAtASlowFramesPace) {
  constexpr std::uint64_t kPerMs = 3;
  constexpr std::uint64_t kRunMs = 1680;
  std::uint16_t sequence = 1;
  for (const std::uint64_t frame_ms : {140, 280}) {
    SCOPED_TRACE("a frame every " + std::to_string(frame_ms) + " ms");
    Drain();
    std::vector<std::uint64_t> sent_at(65536, 0);
    std::size_t records = 0;
    std::size_t acknowledged = 0;
    std::size_t packets = 0;
    std::uint64_t worst_ms = 0;
    std::size_t most_left = 0;
    const std::uint64_t start = now;
    for (std::uint64_t t = 1; t <= kRunMs; ++t) {
      for (std::uint64_t i = 0; i < kPerMs; ++i, ++sequence, ++records) {
        sent_at[sequence] = start + t;
        ServerDatagram(Record(Player(7), sequence));
      }
      if (t % frame_ms != 0) continue;
      const std::uint64_t polled = start + t;
      packets += Poll(frame_ms).size();
      most_left = std::max(most_left, link->to_client_datagrams.size());
      for (const Bytes& d : ClientDatagrams()) {
        if (d[0] != 2 || d.size() != 5 || d[2] != kOrdered) continue;
        ++acknowledged;
        const auto acked = static_cast<std::uint16_t>((d[3] << 8) | d[4]);
        worst_ms = std::max(worst_ms, polled - sent_at[acked]);
      }
    }
    EXPECT_EQ(most_left, 0u) << "datagrams were left in the socket for a later frame";
    EXPECT_EQ(acknowledged, records);
    EXPECT_EQ(packets, records);
    EXPECT_LT(worst_ms, frame_ms) << "a record waited more than a frame for its acknowledgement";
    EXPECT_EQ(connection.State(), kStateLoadingWorld) << connection.FailureText();
  }
}

// With the client's send thread: the sends' time is no longer the frame's.
class SendThreadTest : public AnswerBoundTest {
 protected:
  SendThreadTest() : AnswerBoundTest(kQueue) {}
  static constexpr std::size_t kQueue = 1024;
};

// While the system holds every send, a Poll still answers a datagram of 700
// IGNORE controls whole and returns; the answers then go out in order.
TEST_F(SendThreadTest, APollQueuesItsAnswersWhileTheSendsAreHeldAndTheyGoOutInOrder) {
  Drain();
  ClientDatagrams();
  Bytes datagram;
  std::vector<Bytes> expected;
  for (std::uint16_t sequence = 0; sequence < 700; ++sequence) {
    const Bytes control = Ignore(kUnordered, sequence);
    datagram.insert(datagram.end(), control.begin(), control.end());
    expected.push_back(RecordAck(kUnordered, sequence));
  }
  ServerDatagram(datagram);
  link->HoldDatagramSends(true);
  const std::uint64_t handed_before = connection.Statistics().datagrams_sent;
  Poll(140);
  {
    const std::lock_guard lock(link->datagram_mutex);
    EXPECT_EQ(link->datagrams_taken, handed_before) << "a send went out while the system held them";
    EXPECT_EQ(link->held_send_timeouts, 0) << "the Poll waited on a held send";
  }
  EXPECT_GE(connection.Statistics().datagrams_sent - handed_before, expected.size())
      << "the Poll did not hand on every answer";
  EXPECT_EQ(connection.Statistics().deferred_answers, 0u);
  link->HoldDatagramSends(false);
  std::vector<Bytes> answers;
  for (Bytes& d : ClientDatagrams()) {
    if (d[0] == 2 && d.size() == 5) answers.push_back(std::move(d));
  }
  EXPECT_TRUE(answers == expected) << "an answer was lost or came out of order";
  Poll(1);
  const DatagramSendCounts counts = connection.Statistics().send_thread;
  EXPECT_EQ(counts.sent, connection.Statistics().datagrams_sent);
  EXPECT_EQ(counts.queue_full + counts.refused + counts.closed_unsent, 0u);
  EXPECT_GE(counts.most_waiting, expected.size() - 1);
  EXPECT_EQ(link->held_send_timeouts, 0);
}

// The queue full while the system holds the sends, then the attempt ends:
// nothing crashes or hangs, no send reaches a closed socket, and every
// datagram handed on is counted sent, refused by the full queue, or left
// unsent at the close. A new attempt then sends again.
TEST_F(SendThreadTest, AnAttemptEndedWithItsQueueFullCountsWhatItDropped) {
  enum End { kReset, kConnectAgain, kServerCloses };
  struct Case {
    const char* name;
    End end;
    bool counted;  // the ended attempt's counts can still be read
  };
  const Case cases[] = {
      {"reset", kReset, true},
      {"connected again", kConnectAgain, false},
      {"the server closed the link", kServerCloses, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (connection.State() != kStateLoadingWorld) SetUp();
    Drain();
    ClientDatagrams();
    link->HoldDatagramSends(true);
    for (int d = 0; d < 3; ++d) {
      Bytes datagram;
      for (std::uint16_t sequence = 0; sequence < 700; ++sequence) {
        const Bytes control = Ignore(kUnordered, static_cast<std::uint16_t>(d * 700 + sequence));
        datagram.insert(datagram.end(), control.begin(), control.end());
      }
      ServerDatagram(datagram);
    }
    Poll(280);
    const ConnectionStatistics before_end = connection.Statistics();
    EXPECT_GT(before_end.send_thread.queue_full, 0u) << "the queue never filled";
    // The held send is let go only once the thread has been told to stop,
    // so what still waits is dropped whatever the machine's timing.
    ASSERT_NE(send_transport, nullptr);
    send_transport->SetStopHook([this] { link->HoldDatagramSends(false); });
    if (c.end == kReset) {
      connection.Reset();
    } else if (c.end == kConnectAgain) {
      Connect(Settings());
    } else {
      link->server_closed = true;
      Poll(1);
      EXPECT_EQ(connection.State(), kStateFailed);
    }
    if (c.counted) {
      const DatagramSendCounts counts = connection.Statistics().send_thread;
      EXPECT_EQ(counts.sent + counts.refused + counts.closed_unsent, before_end.datagrams_sent);
      EXPECT_GT(counts.closed_unsent, 0u);
      EXPECT_GE(counts.queue_full, before_end.send_thread.queue_full);
      EXPECT_LE(counts.most_waiting, kQueue);
    }
    EXPECT_EQ(link->calls_after_close, 0) << "a send reached a closed socket";
    EXPECT_EQ(link->held_send_timeouts, 0);
    // A new attempt sends again.
    link->datagrams_would_block = false;
    SetUp();
    EXPECT_EQ(connection.State(), kStateLoadingWorld) << connection.FailureText();
  }
}

// The client's own queue: while 300 ms' worth of answers still waits for a
// system that holds the sends, a Poll answers nothing more and the flood
// waits in the socket; none is lost, none refused by the queue, and all go
// out in order once the system takes them.
class SendBacklogTest : public AnswerBoundTest {
 protected:
  SendBacklogTest() : AnswerBoundTest(SendThreadTransport::kMaxWaitingDatagrams) {}
};

TEST_F(SendBacklogTest, AFloodTheSystemSendsSlowlyWaitsInTheSocket) {
  Drain();
  ClientDatagrams();
  link->HoldDatagramSends(true);
  std::vector<Bytes> expected;
  for (int d = 0; d < 4; ++d) {
    Bytes datagram;
    for (std::uint16_t i = 0; i < 700; ++i) {
      const auto sequence = static_cast<std::uint16_t>(d * 700 + i);
      const Bytes control = Ignore(kUnordered, sequence);
      datagram.insert(datagram.end(), control.begin(), control.end());
      expected.push_back(RecordAck(kUnordered, sequence));
    }
    ServerDatagram(datagram);
  }
  for (int p = 0; p < 3; ++p) Poll(280);
  EXPECT_EQ(link->to_client_datagrams.size(), 1u) << "the last datagram was read while the sends were behind";
  EXPECT_GE(connection.Statistics().send_backlog_polls, 1u);
  link->HoldDatagramSends(false);
  std::vector<Bytes> answers;
  const Drained rest = Drain();
  for (const Bytes& d : rest.answers) answers.push_back(d);
  EXPECT_TRUE(answers == expected) << "an answer was lost or came out of order";
  const DatagramSendCounts counts = connection.Statistics().send_thread;
  EXPECT_EQ(counts.queue_full + counts.refused + counts.closed_unsent, 0u);
  EXPECT_LE(counts.most_waiting, ServerConnection::kMaxWaitingAnswers + 700);
  EXPECT_EQ(link->held_send_timeouts, 0);
}

}  // namespace
}  // namespace quorvel::client::net::testing
