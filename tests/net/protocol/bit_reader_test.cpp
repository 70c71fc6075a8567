/*
 * Pins the bit-level wire format shared by BitWriter and BitReader: fields packed from the high
 * bit down, 16.16 fixed-point numbers, counted strings and zero padding up to a whole byte. Data
 * goes through a writer, out of Flush as bytes, and often back through a reader that has to end
 * with ExpectEnd. Error texts are compared word for word, so changing a message breaks a test even
 * when the check behind it stays the same.
 */
#include "net/protocol/bit_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "net/protocol/bit_writer.h"
#include "net/protocol/protocol_errors.h"

namespace quorvel::server::protocol {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Catches DecodeError alone; another exception type escapes and fails the test, so a match also
// proves the category of the error.
template <typename F>
std::string DecodeErrorText(F&& f) {
  try {
    f();
  } catch (const DecodeError& e) {
    return e.what();
  }
  return "no error";
}

TEST(BitReader, ReadsFieldsAcrossByteBoundaries) {
  const Bytes bytes{0xAC, 0x30};  // 1010 1100 0011 0000
  BitReader r(bytes);
  EXPECT_EQ(r.ReadBits(4), 0xAu);
  // Takes the low half of the first byte, 1100, and the high half of the second, 0011. The four
  // zero bits left over count as padding for ExpectEnd.
  EXPECT_EQ(r.ReadBits(8), 0xC3u);
  EXPECT_EQ(r.BitsLeft(), 4u);
  EXPECT_EQ(r.ReadBits(0), 0u);
  r.ExpectEnd();
}

TEST(BitWriter, WritesFieldsAcrossByteBoundaries) {
  BitWriter w;
  w.WriteBits(0xA, 4);
  w.WriteBits(0xC3, 8);
  EXPECT_EQ(w.Flush(), (Bytes{0xAC, 0x30}));
  // Flush also empties the writer, which is why later tests can reuse one writer for several
  // messages.
  EXPECT_TRUE(w.Flush().empty());
}

TEST(BitWriter, KeepsOnlyTheLowBitsAndRejectsWideFields) {
  BitWriter w;
  w.WriteBits(0xFFFFFFF5u, 3);  // low three bits 101
  w.WriteBits(0x12345678u, 32);
  // 101 then 0001 0010 0011 0100 0101 0110 0111 1000, padded with five zeros
  EXPECT_EQ(w.Flush(), (Bytes{0xA2, 0x46, 0x8A, 0xCF, 0x00}));
  try {
    w.WriteBits(1, 33);
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "bit field exceeds 32 bits");
  }
}

TEST(BitReader, ReadFailures) {
  const Bytes five{1, 2, 3, 4, 5};
  // 33 bits fail although 40 are available: a field wider than 32 bits gets the same text as a
  // packet that is too short.
  EXPECT_EQ(DecodeErrorText([&] { BitReader(five).ReadBits(33); }), "packet ended inside a field");
  EXPECT_EQ(DecodeErrorText([&] { BitReader(five, 5).ReadBits(1); }), "packet ended inside a field");
  EXPECT_EQ(DecodeErrorText([&] {
              BitReader r(five, 1);
              r.ReadBits(32);
              r.ReadBits(1);
            }),
            "packet ended inside a field");
  // An offset equal to the size is a valid, empty reader; one past it already throws in the
  // constructor, before any read.
  EXPECT_EQ(DecodeErrorText([&] { BitReader(five, 6); }), "reader offset crosses input");
  EXPECT_EQ(BitReader(five, 5).BitsLeft(), 0u);
}

TEST(BitReader, SignedAndFixedFields) {
  const Bytes bytes{0xFF, 0xFE, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x01, 0x80, 0x00, 0x80, 0x00, 0x00, 0x00};
  BitReader r(bytes);
  EXPECT_EQ(r.ReadI16(), -2);
  EXPECT_FLOAT_EQ(ReadFixed16(r), -1.0f);      // 0xFFFF0000
  EXPECT_FLOAT_EQ(ReadFixed16(r), 1.5f);       // 0x00018000
  EXPECT_FLOAT_EQ(ReadFixed16(r), -32768.0f);  // 0x80000000
}

// The word is the value times 65536, with ties going to the even neighbour, so 0.5 units give 0
// and 1.5 units give 2.
TEST(BitWriter, Fixed16RoundsToEvenAndChecksRange) {
  struct Case {
    const char* name;
    double x;
    std::uint32_t word;
  };
  const Case cases[] = {
      {"one and a half", 1.5, 0x00018000},
      {"minus one", -1.0, 0xFFFF0000},
      {"half a unit rounds to even (0)", 0.5 / 65536.0, 0x00000000},
      {"one and a half units round to even (2)", 1.5 / 65536.0, 0x00000002},
      {"largest", 32767.0 + 65535.0 / 65536.0, 0x7FFFFFFF},
      {"smallest", -32768.0, 0x80000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BitWriter w;
    w.WriteFixed16(c.x);
    const Bytes bytes = w.Flush();
    BitReader r(bytes);
    EXPECT_EQ(r.ReadBits(32), c.word);
  }
  // Each value lies one unit of 1/65536 outside the signed 32-bit range, at the upper and the
  // lower end.
  for (const double x : {32768.0, -32768.0 - 1.0 / 65536.0}) {
    BitWriter w;
    try {
      w.WriteFixed16(x);
      FAIL() << x;
    } catch (const std::overflow_error& e) {
      EXPECT_STREQ(e.what(), "16.16 value is out of range");
    }
  }
}

// The 16-bit count includes the closing zero, and each byte of a non-ASCII character becomes its
// own '?', so a two-byte letter has count 3.
TEST(BitString, WriteRules) {
  BitWriter w;
  w.WriteString("\xC3\xA9");  // an accented letter in UTF-8
  EXPECT_EQ(w.Flush(), (Bytes{0x00, 0x03, '?', '?', 0x00}));
  w.WriteString("");
  EXPECT_EQ(w.Flush(), (Bytes{0x00, 0x01, 0x00}));

  // With its terminator this text reaches 4096, the largest count the reader takes as well.
  const std::string longest(4095, 'x');
  w.WriteString(longest);
  const Bytes bytes = w.Flush();
  ASSERT_EQ(bytes.size(), 2u + 4096u);
  EXPECT_EQ(bytes[0], 0x10);  // count 4096
  EXPECT_EQ(bytes[1], 0x00);
  BitReader r(bytes);
  EXPECT_EQ(r.ReadString(), longest);
  r.ExpectEnd();
  try {
    w.WriteString(std::string(4096, 'x'));
    FAIL();
  } catch (const std::length_error& e) {
    EXPECT_STREQ(e.what(), "protocol string is too long");
  }
}

// The reader is more lenient than the writer: it accepts count 0 or a missing terminator, drops at
// most one trailing zero and keeps high bytes as they are.
TEST(BitString, ReadRules) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::string text;
  };
  const Case cases[] = {
      {"count 0", {0x00, 0x00}, ""},
      {"trailing zero dropped", {0x00, 0x02, 'A', 0x00}, "A"},
      {"only one zero dropped", {0x00, 0x02, 0x00, 0x00}, std::string(1, '\0')},
      {"no terminator", {0x00, 0x02, 'A', 'B'}, "AB"},
      {"high bytes and inner zero kept", {0x00, 0x04, 0xC3, 0x00, 0xA9, 0x00}, std::string("\xC3\0\xA9", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BitReader r(c.bytes);
    EXPECT_EQ(r.ReadString(), c.text);
    EXPECT_EQ(r.BitsLeft(), 0u);
  }
  // All 4097 bytes are present, so only the cap on the count can cause the failure.
  Bytes big(2 + 4097, 0);
  big[0] = 0x10;
  big[1] = 0x01;  // count 4097
  EXPECT_EQ(DecodeErrorText([&] { BitReader(big).ReadString(); }), "invalid protocol string length");
  // Text shorter than its count reports a bad string length, not the "ended inside a field" text
  // that plain bit reads give.
  const Bytes short_text{0x00, 0x03, 'a', 'b'};
  EXPECT_EQ(DecodeErrorText([&] { BitReader(short_text).ReadString(); }), "invalid protocol string length");
}

TEST(BitString, ReadsUnalignedText) {
  // One bit 1, then count 2 "Hi" shifted by one bit, then 7 zero bits.
  const Bytes bytes{0x80, 0x01, 0x24, 0x34, 0x80};
  BitReader r(bytes);
  EXPECT_EQ(r.ReadBits(1), 1u);
  EXPECT_EQ(r.ReadString(), "Hi");
  r.ExpectEnd();
}

// Fewer than eight bits may remain and all of them must be zero. A whole unread byte is a tail
// even when it is zero.
TEST(BitReader, ExpectEnd) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::uint32_t consumed_bits;
    bool accepted;
  };
  const Case cases[] = {
      {"exact end", {0xFF}, 8, true},
      {"one zero bit", {0xFE}, 7, true},
      {"seven zero bits", {0x80}, 1, true},
      {"set bit in padding", {0x81}, 1, false},
      {"only padding bit set", {0xFF}, 7, false},
      {"a whole zero byte", {0xFF, 0x00}, 8, false},
      {"nine zero bits", {0x80, 0x00}, 7, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BitReader r(c.bytes);
    r.ReadBits(c.consumed_bits);
    if (c.accepted) {
      EXPECT_NO_THROW(r.ExpectEnd());
    } else {
      EXPECT_EQ(DecodeErrorText([&] { r.ExpectEnd(); }), "unexpected packet tail or non-zero padding");
    }
  }
}

// The limit itself is accepted. The word is compared as unsigned, so 0x80000000 is too large
// instead of negative.
TEST(ReadCount, AcceptsZeroToMax) {
  struct Case {
    std::uint32_t word;
    bool accepted;
  };
  const Case cases[] = {{0, true}, {87, true}, {88, false}, {0x80000000u, false}, {0xFFFFFFFFu, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    const Bytes bytes{static_cast<std::uint8_t>(c.word >> 24), static_cast<std::uint8_t>(c.word >> 16),
                      static_cast<std::uint8_t>(c.word >> 8), static_cast<std::uint8_t>(c.word)};
    BitReader r(bytes);
    if (c.accepted) {
      EXPECT_EQ(ReadCount(r, 87), c.word);
    } else {
      EXPECT_EQ(DecodeErrorText([&] { ReadCount(r, 87); }), "Protocol count out of range");
    }
  }
}

TEST(PackMessage, OpcodeThenFlushedFields) {
  BitWriter w;
  w.WriteBits(1, 1);
  EXPECT_EQ(PackMessage(77, w), (Bytes{77, 0x80}));
  // The previous call flushed the writer, so this message has no body.
  EXPECT_EQ(PackMessage(12, w), (Bytes{12}));
}

// DecodeError is a runtime_error while PacketSizeError is a length_error and so a logic_error; a
// handler for one does not catch the other.
TEST(ProtocolErrors, CategoriesAndTexts) {
  const DecodeError decode("bad");
  const PacketSizeError size("too big");
  const std::runtime_error& as_runtime = decode;
  const std::logic_error& as_logic = size;
  EXPECT_STREQ(as_runtime.what(), "bad");
  EXPECT_STREQ(as_logic.what(), "too big");
  EXPECT_NE(dynamic_cast<const std::length_error*>(&as_logic), nullptr);
}

}  // namespace
}  // namespace quorvel::server::protocol
