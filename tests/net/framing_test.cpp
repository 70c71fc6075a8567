/*
 * Checks how payloads are wrapped for TCP, how they are taken out of a receive buffer again, and
 * which datagram sizes are allowed. A TCP frame is a two-byte big-endian length that counts
 * itself, followed by 1 to 10240 payload bytes, so valid lengths run from 3 to 10242. The tests
 * sit on both sides of each limit.
 */
#include "net/framing.h"

#include <gtest/gtest.h>

#include "net/protocol/protocol_errors.h"

namespace quorvel::client::net {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace protocol = quorvel::server::protocol;

TEST(FrameTcpPayload, PrefixesTheBigEndianLengthCountingItself) {
  EXPECT_EQ(FrameTcpPayload(Bytes{0x13}), (Bytes{0x00, 0x03, 0x13}));
  const Bytes largest(10240, 0x5A);
  const Bytes frame = FrameTcpPayload(largest);
  ASSERT_EQ(frame.size(), 10242u);
  EXPECT_EQ(frame[0], 0x28);  // 10242 = 0x2802
  EXPECT_EQ(frame[1], 0x02);
}

TEST(FrameTcpPayload, RejectsEmptyAndOversizedPayloads) {
  // Both ends of the range share one exception and one text.
  for (const std::size_t size : {std::size_t{0}, std::size_t{10241}}) {
    SCOPED_TRACE(size);
    try {
      FrameTcpPayload(Bytes(size, 1));
      FAIL() << "accepted";
    } catch (const protocol::PacketSizeError& error) {
      EXPECT_STREQ(error.what(), "TCP payload exceeds original client receive limit (10240 bytes) or is empty");
    }
  }
}

TEST(ExtractTcpFrame, TakesWholeFramesAndChecksTheLengthEarly) {
  struct Case {
    const char* name;
    Bytes buffer;
    bool throws;
    bool extracted;
    Bytes payload;
    Bytes rest;
  };
  // A length is judged as soon as its two bytes are there, so a bad one throws without waiting for
  // a payload. With a good one, the buffer stays as it is until the frame is complete.
  const Case cases[] = {
      {"one byte is not yet a length", {0x00}, false, false, {}, {0x00}},
      {"length 2 throws before any payload", {0x00, 0x02}, true, false, {}, {}},
      {"length 10243 throws before any payload", {0x28, 0x03, 0x01}, true, false, {}, {}},
      {"length 3 waits for its byte", {0x00, 0x03}, false, false, {}, {0x00, 0x03}},
      {"length 3 gives one byte", {0x00, 0x03, 0xAA, 0x00, 0x04, 0xBB}, false, true, {0xAA}, {0x00, 0x04, 0xBB}},
      {"length 10242 is allowed while incomplete", {0x28, 0x02, 0x01}, false, false, {}, {0x28, 0x02, 0x01}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes buffer = c.buffer;
    // A marker value, which must survive when no frame is extracted.
    Bytes out{0xEE};
    if (c.throws) {
      try {
        ExtractTcpFrame(buffer, out);
        FAIL() << "accepted";
      } catch (const protocol::DecodeError& error) {
        EXPECT_STREQ(error.what(), "TCP frame length is outside the original receive limit");
      }
      continue;
    }
    EXPECT_EQ(ExtractTcpFrame(buffer, out), c.extracted);
    // Only the extracted frame leaves the buffer. The bytes of the next frame stay at its front.
    EXPECT_EQ(buffer, c.rest);
    if (c.extracted)
      EXPECT_EQ(out, c.payload);
    else
      EXPECT_EQ(out, Bytes{0xEE});
  }
}

TEST(CheckDatagramSize, AcceptsOneTo3072Bytes) {
  EXPECT_NO_THROW(CheckDatagramSize(1));
  EXPECT_NO_THROW(CheckDatagramSize(3072));
  EXPECT_THROW(CheckDatagramSize(0), protocol::PacketSizeError);
  EXPECT_THROW(CheckDatagramSize(3073), protocol::PacketSizeError);
}

}  // namespace
}  // namespace quorvel::client::net
