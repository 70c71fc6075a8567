/*
 * Drives an OrderedSender with a clock passed in as milliseconds, so no test has to sleep. Queue
 * fills the backlog, Pump(now) returns the records due at that time, new or expired, and
 * Acknowledge frees a place in the window and feeds the round trip into the timeout average. The
 * tests build their own senders, so no state passes between them.
 */
#include "net/ordered_sender.h"

#include <gtest/gtest.h>

#include "net/protocol/protocol_errors.h"

namespace quorvel::client::net {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace protocol = quorvel::server::protocol;

const Bytes kAck2{51, 0, 0, 0, 1};

// Bytes 1 and 2 hold the sequence, high byte first, right after the opcode.
std::uint16_t SentSequence(const Bytes& record) { return static_cast<std::uint16_t>((record[1] << 8) | record[2]); }

TEST(OrderedSender, BuildsTheRecordHeaderFromTheMessage) {
  OrderedSender sender;
  sender.Queue(kAck2);
  const auto sent = sender.Pump(0);
  ASSERT_EQ(sent.size(), 1u);
  // opcode, id 1, length 5 + 4 = 9, then the body after the opcode.
  EXPECT_EQ(sent[0], (Bytes{51, 0x00, 0x01, 0x00, 0x09, 0, 0, 0, 1}));
}

TEST(OrderedSender, SendsFifteenBeforeTheFirstAcknowledgementThenSixteen) {
  OrderedSender sender;
  for (int i = 0; i < 20; ++i) sender.Queue(kAck2);
  EXPECT_EQ(sender.Pump(0).size(), 15u);
  EXPECT_EQ(sender.BacklogCount(), 5u);
  // The window is full and 10 ms is short of the initial 500 ms timeout, so neither a new record
  // nor a repeat is due.
  EXPECT_TRUE(sender.Pump(10).empty());
  ASSERT_TRUE(sender.Acknowledge(51, 1, 100));
  const auto sent = sender.Pump(100);
  ASSERT_EQ(sent.size(), 2u);  // ids 16 and 17: 2..17 in flight
  EXPECT_EQ(SentSequence(sent[0]), 16);
  EXPECT_EQ(SentSequence(sent[1]), 17);
  EXPECT_EQ(sender.InFlightCount(), 16u);
  EXPECT_EQ(sender.Pending(), 19u);
}

TEST(OrderedSender, RetransmitsOnExpiryAndStretchesTheTimeout) {
  OrderedSender sender;
  sender.Queue(kAck2);
  ASSERT_EQ(sender.Pump(1000).size(), 1u);
  EXPECT_TRUE(sender.Pump(1499).empty());
  // One expiry stores 500 * 2.25 = 1125 in the ring: mean 5625 / 10 -> 562 ms.
  const auto first = sender.Pump(1500);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(SentSequence(first[0]), 1);
  EXPECT_EQ(sender.TimeoutMs(), 562u);
  // The timer restarts at the resend, so the next one falls due at 1500 + 562 = 2062, not a
  // millisecond earlier.
  EXPECT_TRUE(sender.Pump(2061).empty());
  // Second expiry stores 562 * 2.25 = 1264.5: sum 6389.5 -> 638 ms.
  ASSERT_EQ(sender.Pump(2062).size(), 1u);
  EXPECT_EQ(sender.TimeoutMs(), 638u);
}

TEST(OrderedSender, TimeoutStaysWithinTwoHundredAndOneThousand) {
  OrderedSender slow;
  slow.Queue(kAck2);
  std::uint64_t now = 0;
  slow.Pump(now);
  for (int i = 0; i < 30; ++i) {
    // Stepping by exactly the current timeout makes each Pump hit an expiry, so stretched samples
    // keep entering the ring until the cap holds.
    now += slow.TimeoutMs();
    ASSERT_EQ(slow.Pump(now).size(), 1u);
    EXPECT_LE(slow.TimeoutMs(), 1000u);
  }
  EXPECT_EQ(slow.TimeoutMs(), 1000u);

  OrderedSender fast;
  // A measured sample counts 1.5 times: 100 ms -> 150 in the ring, 4650 / 10.
  fast.AddRttSample(100.0);
  EXPECT_EQ(fast.TimeoutMs(), 465u);
  // Ten samples replace all ten ring entries, so the mean falls to 0 and the lower bound decides.
  for (int i = 0; i < 10; ++i) fast.AddRttSample(0.0);
  EXPECT_EQ(fast.TimeoutMs(), 200u);
}

TEST(OrderedSender, AcknowledgementTakesTheRoundTripAndMatchesOpcodeAndSequence) {
  OrderedSender sender;
  sender.Queue(kAck2);
  sender.Pump(1000);
  EXPECT_FALSE(sender.Acknowledge(52, 1, 1100));
  EXPECT_FALSE(sender.Acknowledge(51, 2, 1100));
  EXPECT_FALSE(sender.Acknowledge(51, 0xFFFF, 1100));
  EXPECT_TRUE(sender.Acknowledge(51, 1, 1100));
  EXPECT_EQ(sender.TimeoutMs(), 465u);  // sample 100 ms
  EXPECT_FALSE(sender.Acknowledge(51, 1, 1100));
  EXPECT_EQ(sender.Pending(), 0u);
}

// The sequence is the running id modulo 65535: 65534 stays, 65535 becomes 0 and 65536 becomes 1.
TEST(OrderedSender, RecordIdsWrapAt65535) {
  OrderedSender sender;
  std::vector<std::uint16_t> last_sequences;
  for (std::uint32_t id = 1; id <= 65536; ++id) {
    sender.Queue(kAck2);
    const auto sent = sender.Pump(0);
    ASSERT_EQ(sent.size(), 1u);
    const std::uint16_t sequence = SentSequence(sent[0]);
    if (id >= 65534) last_sequences.push_back(sequence);
    ASSERT_TRUE(sender.Acknowledge(51, sequence, 0));
  }
  EXPECT_EQ(last_sequences, (std::vector<std::uint16_t>{65534, 0, 1}));
}

TEST(OrderedSender, QueueRejectsWhatCanNeverBeSent) {
  OrderedSender sender;
  struct Case {
    const char* name;
    Bytes message;
  };
  const Case cases[] = {{"empty", {}}, {"3069 bytes", Bytes(3069, 51)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      sender.Queue(c.message);
      FAIL() << "accepted";
    } catch (const protocol::DecodeError& error) {
      EXPECT_STREQ(error.what(), "ordered UDP payload exceeds original client receive limit including framing");
    }
  }
  // Framing adds 4 bytes, so 3068 becomes a record of 3072 bytes, the largest accepted.
  EXPECT_NO_THROW(sender.Queue(Bytes(3068, 51)));
  // The long message plus these 254 make 255, and without a Pump they all stay in the backlog.
  for (int i = 1; i < 255; ++i) sender.Queue(kAck2);
  try {
    sender.Queue(kAck2);
    FAIL() << "the 256th message was accepted";
  } catch (const protocol::DecodeError& error) {
    EXPECT_STREQ(error.what(), "ordered send backlog exceeded");
  }
}

}  // namespace
}  // namespace quorvel::client::net
