/*
 * Checks how incoming reliable records are sorted by their 16-bit sequence into deliver, hold,
 * drop and acknowledge. Accept takes a whole record and returns the records now due along with
 * whether to acknowledge; Skip does the same for a sequence that will not come. An ordered stream
 * holds early records until the gap closes, while a sequenced one jumps forward and gives up what
 * it passed. Streams have to be configured before they accept records, and grouped opcodes share
 * one stream and its counter.
 */
#include "net/incoming_streams.h"

#include <gtest/gtest.h>

#include "net/protocol/protocol_errors.h"

namespace quorvel::client::net {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace protocol = quorvel::server::protocol;

// Builds a record with a correct length field, which includes the five header bytes: the default
// body of one byte gives 6.
Bytes Record(std::uint8_t opcode, std::uint16_t sequence, const Bytes& body = {0x42}) {
  const std::size_t length = body.size() + 5;
  Bytes record{opcode, static_cast<std::uint8_t>(sequence >> 8), static_cast<std::uint8_t>(sequence & 0xFF),
               static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length & 0xFF)};
  for (const std::uint8_t byte : body) record.push_back(byte);
  return record;
}

std::uint16_t SequenceOf(const Bytes& record) { return static_cast<std::uint16_t>((record[1] << 8) | record[2]); }

// Reads the sequences in delivery order, so a comparison checks both which records came and in
// what order.
std::vector<std::uint16_t> Sequences(const StreamDelivery& delivery) {
  std::vector<std::uint16_t> out;
  for (const auto& record : delivery.records) out.push_back(SequenceOf(record));
  return out;
}

TEST(ClassifySequence, PlacesSequencesAroundTheWindow) {
  // Worked by hand from lo = next mod 65535, hi = (next + window) mod 65535 and
  // mid = hi / 2 + lo / 2.
  struct Case {
    const char* name;
    std::uint16_t sequence;
    std::uint32_t next;
    std::uint32_t window;
    SequenceClass expected;
    std::uint32_t unwrapped;
  };
  // For next 1 and window 5, lo is 1, hi is 6 and mid is 3 + 0 = 3, so 3 + 32766 = 32769 is the
  // last one ahead. For next 40000, hi is 40005 and mid is 20002 + 20000 = 40002, so old reaches
  // down to 7236. Sequences wrap after 65534 because 65535 is reserved, which is why 0 unwraps to
  // 65535 and not 65536.
  const Case cases[] = {
      {"first of the window", 1, 1, 5, SequenceClass::kAccept, 1},
      {"last of the window", 5, 1, 5, SequenceClass::kAccept, 5},
      {"just behind (mid 3)", 0, 1, 5, SequenceClass::kOld, 0},
      {"just past the window", 6, 1, 5, SequenceClass::kAhead, 0},
      {"mid + 32766 is still ahead", 32769, 1, 5, SequenceClass::kAhead, 0},
      {"one further is old", 32770, 1, 5, SequenceClass::kOld, 0},
      {"wrapped window start", 65534, 65534, 5, SequenceClass::kAccept, 65534},
      {"wrapped window 0", 0, 65534, 5, SequenceClass::kAccept, 65535},
      {"wrapped window 1", 1, 65534, 5, SequenceClass::kAccept, 65536},
      {"wrapped window 2", 2, 65534, 5, SequenceClass::kAccept, 65537},
      {"wrapped window 3", 3, 65534, 5, SequenceClass::kAccept, 65538},
      {"past the wrapped window (mid 32769)", 4, 65534, 5, SequenceClass::kAhead, 0},
      {"below the wrapped window", 65533, 65534, 5, SequenceClass::kOld, 0},
      {"after one wrap the counter keeps growing", 1, 65536, 5, SequenceClass::kAccept, 65536},
      {"high window: old down to mid - 32766", 7236, 40000, 5, SequenceClass::kOld, 0},
      {"high window: ahead below that", 7235, 40000, 5, SequenceClass::kAhead, 0},
      {"high window: just behind", 39999, 40000, 5, SequenceClass::kOld, 0},
      {"high window: zero is ahead", 0, 40000, 5, SequenceClass::kAhead, 0},
      {"window 16 reaches 16 ahead", 16, 1, 16, SequenceClass::kAccept, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A value no case expects. It shows that unwrapped is written each time, with 0 when the
    // sequence is not accepted.
    std::uint32_t unwrapped = 12345;
    EXPECT_EQ(ClassifySequence(c.sequence, c.next, c.window, unwrapped), c.expected);
    EXPECT_EQ(unwrapped, c.unwrapped);
  }
}

class OrderedStreamTest : public ::testing::Test {
 protected:
  void SetUp() override { streams.Configure(36, kStreamOrdered, 16); }
  IncomingStreams streams;
};

TEST_F(OrderedStreamTest, DuplicateIsAcknowledgedTwiceAndDeliveredOnce) {
  const StreamDelivery first = streams.Accept(Record(36, 1));
  EXPECT_TRUE(first.acknowledge);
  EXPECT_EQ(Sequences(first), (std::vector<std::uint16_t>{1}));
  const StreamDelivery again = streams.Accept(Record(36, 1));
  // The duplicate is acknowledged again because the first acknowledgement may have been lost, and
  // the sender would otherwise keep repeating the record.
  EXPECT_TRUE(again.acknowledge);
  EXPECT_TRUE(again.records.empty());
}

TEST_F(OrderedStreamTest, EarlyRecordsAreHeldUntilTheGapCloses) {
  EXPECT_TRUE(streams.Accept(Record(36, 3, {0x03})).records.empty());
  EXPECT_TRUE(streams.Accept(Record(36, 2, {0x02})).records.empty());
  // A second copy of a held record does not replace the first.
  EXPECT_TRUE(streams.Accept(Record(36, 3, {0x33})).acknowledge);
  // Sequence 1 closes the gap and releases the two held records with it, in sequence order
  // although 3 came before 2.
  const StreamDelivery delivery = streams.Accept(Record(36, 1, {0x01}));
  ASSERT_EQ(Sequences(delivery), (std::vector<std::uint16_t>{1, 2, 3}));
  EXPECT_EQ(delivery.records[2], Record(36, 3, {0x03}));
  EXPECT_EQ(streams.StreamOf(36).next_sequence, 4u);
}

TEST_F(OrderedStreamTest, RecordBeyondTheWindowIsDroppedWithoutAcknowledgement) {
  // With 1 expected and a window of 16, sequences 1 to 16 are accepted. An acknowledgement for 17
  // would stop the sender from repeating a record that was not kept.
  const StreamDelivery delivery = streams.Accept(Record(36, 17));
  EXPECT_FALSE(delivery.acknowledge);
  EXPECT_TRUE(streams.StreamOf(36).early.empty());
}

TEST_F(OrderedStreamTest, IgnoreControlFillsAGap) {
  EXPECT_TRUE(streams.Accept(Record(36, 3)).records.empty());
  // Sequence 1 is still missing, so the skip is only remembered. When 1 arrives, delivery passes
  // over 2 and goes on to 3.
  const StreamDelivery gap = streams.Skip(36, 2);
  EXPECT_TRUE(gap.acknowledge);
  EXPECT_TRUE(gap.records.empty());
  EXPECT_EQ(Sequences(streams.Accept(Record(36, 1))), (std::vector<std::uint16_t>{1, 3}));
  EXPECT_EQ(streams.StreamOf(36).next_sequence, 4u);
  // Skipping the next expected sequence releases what follows at once.
  EXPECT_TRUE(streams.Accept(Record(36, 5)).records.empty());
  EXPECT_EQ(Sequences(streams.Skip(36, 4)), (std::vector<std::uint16_t>{5}));
}

TEST(IncomingStreams, IgnoreForAStreamThatIsNotOrderedIsStillAcknowledged) {
  IncomingStreams streams;
  streams.Configure(40, kStreamSequenced, 16);
  // An opcode never configured, a sequenced one, and one beyond the range that Configure accepts.
  // All get the acknowledgement and none delivers anything.
  for (const std::uint32_t opcode : {5u, 40u, 90u}) {
    SCOPED_TRACE(opcode);
    const StreamDelivery delivery = streams.Skip(opcode, 1);
    EXPECT_TRUE(delivery.acknowledge);
    EXPECT_TRUE(delivery.records.empty());
  }
  EXPECT_EQ(streams.StreamOf(40).next_sequence, 1u);
}

TEST(IncomingStreams, SequencedStreamAcceptsOnlyFiveAheadAndDropsOldSilently) {
  IncomingStreams streams;
  streams.Configure(40, kStreamSequenced, 16);  // sequenced streams ignore the window
  // Five sequences starting at the expected 1 end at 5, so 6 is the first one too far, whatever
  // window was configured.
  const StreamDelivery ahead = streams.Accept(Record(40, 6));
  EXPECT_FALSE(ahead.acknowledge);
  EXPECT_TRUE(ahead.records.empty());
  // Accepting 3 moves the stream to 4 at once. Sequences 1 and 2 are given up, so the late 2 below
  // counts as old.
  const StreamDelivery skip_to_3 = streams.Accept(Record(40, 3));
  EXPECT_TRUE(skip_to_3.acknowledge);
  EXPECT_EQ(Sequences(skip_to_3), (std::vector<std::uint16_t>{3}));
  const StreamDelivery old = streams.Accept(Record(40, 2));
  EXPECT_FALSE(old.acknowledge);
  EXPECT_TRUE(old.records.empty());
  EXPECT_EQ(streams.StreamOf(40).next_sequence, 4u);
}

TEST(IncomingStreams, StreamStartMovesOnlyASequencedStream) {
  IncomingStreams streams;
  streams.Configure(40, kStreamSequenced, 5);
  streams.Configure(36, kStreamOrdered, 16);
  streams.Start(40, 100);
  streams.Start(36, 100);
  // 0xFFFF is the reserved sequence. The call leaves the stream at 100.
  streams.Start(40, 0xFFFF);
  EXPECT_EQ(streams.StreamOf(40).next_sequence, 100u);
  EXPECT_EQ(streams.StreamOf(36).next_sequence, 1u);
  EXPECT_EQ(Sequences(streams.Accept(Record(40, 100))), (std::vector<std::uint16_t>{100}));
}

TEST(IncomingStreams, GroupMembersShareTheFirstMembersStream) {
  IncomingStreams streams;
  streams.Group({36, 50, 22});
  // The group is made first and configured through its second member; the mode then holds for the
  // other members too.
  streams.Configure(50, kStreamOrdered, 16);
  EXPECT_EQ(streams.Mode(36), kStreamOrdered);
  EXPECT_EQ(streams.Mode(22), kStreamOrdered);
  EXPECT_EQ(streams.Mode(23), kStreamUnreliable);
  EXPECT_EQ(streams.Mode(200), kStreamUnreliable);
  // One sequence space for the whole group.
  EXPECT_EQ(Sequences(streams.Accept(Record(22, 1))), (std::vector<std::uint16_t>{1}));
  EXPECT_EQ(Sequences(streams.Accept(Record(50, 2))), (std::vector<std::uint16_t>{2}));
  // Opcode 87 is out of range. The whole group is refused before 23, which is valid, has been
  // touched.
  EXPECT_THROW(streams.Group({23, 87}), protocol::DecodeError);
  EXPECT_EQ(streams.Mode(23), kStreamUnreliable);  // nothing changed
}

TEST(IncomingStreams, RejectsMalformedRecordsAndConfigurations) {
  IncomingStreams streams;
  streams.Configure(36, kStreamOrdered, 16);
  Bytes long_field = Record(36, 1);
  // The record is six bytes long but now claims seven.
  long_field[4] = 7;
  struct Case {
    const char* name;
    Bytes record;
    const char* text;
  };
  // Each record breaks one rule. The one for opcode 37 is well formed, but its stream was never
  // configured and so has no mode that takes records.
  const Case cases[] = {
      {"four bytes", {36, 0, 1, 0}, "invalid incoming reliable record"},
      {"opcode 87", Record(87, 1), "invalid incoming reliable record"},
      {"reserved sequence", Record(36, 0xFFFF), "reserved reliable sequence"},
      {"length field differs", long_field, "invalid incoming reliable length"},
      {"unreliable stream", Record(37, 1), "unsupported incoming reliable mode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      streams.Accept(c.record);
      FAIL() << "accepted";
    } catch (const protocol::DecodeError& error) {
      EXPECT_STREQ(error.what(), c.text);
    }
  }
  // A rejected record does not move the stream on, so a good copy with sequence 1 would still be
  // accepted.
  EXPECT_EQ(streams.StreamOf(36).next_sequence, 1u);
  // Each triple has one value out of range: opcode 87, mode 4, window 0 and window 17. Windows run
  // from 1 to 16.
  for (const auto& [opcode, mode, window] :
       {std::tuple{87u, 3u, 5u}, std::tuple{36u, 4u, 5u}, std::tuple{36u, 3u, 0u}, std::tuple{36u, 3u, 17u}}) {
    EXPECT_THROW(streams.Configure(opcode, mode, window), protocol::DecodeError);
  }
}

}  // namespace
}  // namespace quorvel::client::net
