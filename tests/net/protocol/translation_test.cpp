/*
 * Pins the rules that squeeze floats into short codes: the default table, decoding, encoding,
 * reading rows from the wire and rounding actions. A rule holds prefix bits, maximum width, base
 * width, start and range. Code 0 is exact zero, code 1 is the start, and the highest code is start
 * minus range. With a maximum width of 0 the code width is fixed; otherwise a prefix sent ahead of
 * the code is added to the base width. Most tests take a row of the default table or build a rule
 * by hand, and compare floats exactly.
 */
#include "net/protocol/translation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "net/protocol/codec.h"
#include "net/protocol/protocol_errors.h"
#include "wire_bytes.h"

namespace quorvel::server::protocol {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::Xyz;

// Catches DecodeError alone, so another exception type still fails the test. A call that does not
// throw yields "no error", which then differs from the expected text.
template <typename F>
std::string ErrorTextOf(F&& f) {
  try {
    f();
  } catch (const DecodeError& e) {
    return e.what();
  }
  return "no error";
}

TEST(TranslationTable, DefaultRows) {
  const TranslationTable table;
  EXPECT_EQ(table[0], (Translation{16, 0, 16, 1000.0, 2000.0}));
  EXPECT_EQ(table[1], (Translation{5, 0, 5, 0.0, 0.0}));
  EXPECT_EQ(table[4], (Translation{8, 0, 8, 0.0, 0.0}));
  EXPECT_EQ(table[8], (Translation{10, 0, 10, 1.0, 1.0}));
  EXPECT_EQ(table[14], (Translation{8, 0, 8, 1.0, 1.0}));
  EXPECT_EQ(table[15], (Translation{16, 0, 16, 1000.0, 2000.0}));
  // A variable rule: the 2-bit prefix adds 0 to 3 to the base width, and 13 is 16 - 3, so codes
  // are 13 to 16 bits wide. In the fixed rows above, the base width equals the first number.
  EXPECT_EQ(table[20], (Translation{2, 16, 13, 8192.0, 16384.0}));
  EXPECT_EQ(table[25], (Translation{2, 16, 13, 1000.0, 2000.0}));
  EXPECT_EQ(table[26], (Translation{2, 16, 13, 6.3, 12.6}));
  EXPECT_EQ(table[19], (Translation{2, 16, 13, 200.0, 400.0}));
}

// Ten bits leave 1024 - 2 = 1022 steps. Code 512 gives 1 - 511 / 1022 = 0.5, and code 1023 gives 1
// - 1022 / 1022 = 0, the same value as the reserved code 0.
TEST(DecodeScalar, CodesOfTheHealthRule) {
  const Translation row5 = TranslationTable()[5];  // fixed 10 bits, start 1, range 1
  struct Case {
    std::uint32_t code;
    float value;
  };
  // Code k means 1 - (k - 1) / 1022.
  const Case cases[] = {{0, 0.0f}, {1, 1.0f}, {512, 0.5f}, {1023, 0.0f}, {2, static_cast<float>(1.0 - 1.0 / 1022.0)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(DecodeScalar(row5, 7, c.code), c.value);  // the prefix is ignored by a fixed rule
  }
}

TEST(DecodeScalar, WidthLimits) {
  // A one-bit code has 2 - 2 = 0 steps, so the step size would be a division by zero. Code 1 must
  // return the start instead.
  const Translation one_bit{1, 0, 1, 5.0, 3.0};
  EXPECT_EQ(DecodeScalar(one_bit, 0, 1), 5.0f);  // no steps: start
  const Translation flat{4, 0, 4, 2.5, 0.0};
  EXPECT_EQ(DecodeScalar(flat, 0, 9), 2.5f);
  const Translation variable{2, 16, 13, 8192.0, 16384.0};
  // The base width 13 plus prefix 20 makes 33 bits, more than a 32-bit code holds. The rule with
  // base width 0 below fails at the other end.
  EXPECT_EQ(ErrorTextOf([&] { DecodeScalar(variable, 20, 1); }), "Invalid compressed scalar width");
  const Translation zero{1, 0, 0, 1.0, 1.0};
  EXPECT_EQ(ErrorTextOf([&] { DecodeScalar(zero, 0, 1); }), "Invalid compressed scalar width");
}

// Values are clamped to the range before coding, so -9000 gets the code of -8192: 16384 * 65534 /
// 16384 + 1 = 65535.
TEST(EncodeScalar, PositionRuleAlwaysUsesTheWidestCode) {
  const Translation row16 = TranslationTable()[16];
  struct Case {
    const char* name;
    float x;
    std::uint32_t code;
  };
  const Case cases[] = {
      {"zero", 0.0f, 0},
      {"start", 8192.0f, 1},
      {"clamped below", -9000.0f, 65535},
      {"lowest", -8192.0f, 65535},
      {"clamped above", 9000.0f, 1},
      // floor((8192 - 0.25) * 65534 / 16384) + 1 = floor(32766.5) + 1
      {"quarter unit", 0.25f, 32767},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BitWriter w;
    EncodeScalar(row16, w, c.x);
    // Two prefix bits plus a 16-bit code, for zero as well: the encoder does not pick a shorter
    // width for it.
    EXPECT_EQ(w.BitCount(), 18u);
    const Bytes bytes = w.Flush();
    BitReader r(bytes);
    EXPECT_EQ(r.ReadBits(2), 3u);
    EXPECT_EQ(r.ReadBits(16), c.code);
  }
  BitWriter w;
  try {
    // Infinity is refused, not clamped like 9000 above.
    EncodeScalar(row16, w, std::numeric_limits<float>::infinity());
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Non-finite action");
  }
}

TEST(ReadVectorComponent, PrefixCodesAndSteps) {
  const Translation row16 = TranslationTable()[16];
  // prefix 0 -> 13-bit codes: x = 1 (start), y = 0 (exact zero), z = 8191 (start - range)
  BitWriter w;
  // The three components share this one prefix, so the vector takes 2 + 3 * 13 = 41 bits.
  w.WriteBits(0, 2);
  w.WriteBits(1, 13);
  w.WriteBits(0, 13);
  w.WriteBits(8191, 13);
  const Bytes bytes = w.Flush();
  BitReader r(bytes);
  Vector3 step;
  const Vector3 v = ReadVectorComponent(row16, r, &step);
  EXPECT_EQ(Xyz(v), (Xyz({8192.0f, 0.0f, -8192.0f})));
  // Thirteen bits give 8192 - 2 = 8190 steps, each about 2.0005 units. The y component is an exact
  // zero and reports a step of 0.
  const float quantum = static_cast<float>(16384.0 / 8190.0);
  EXPECT_EQ(Xyz(step), (Xyz({quantum, 0.0f, quantum})));
  EXPECT_EQ(r.BitsLeft(), 7u);  // 41 bits in 6 bytes
}

// Writes a row in wire order. The base width is not sent; the reader derives it from prefix and
// maximum.
Bytes TranslationRow(std::uint32_t prefix, std::uint32_t maximum, const std::string& start, const std::string& range) {
  BitWriter w;
  w.WriteU32(prefix);
  w.WriteU32(0xDEADBEEF);  // ignored
  w.WriteU32(maximum);
  w.WriteString(start);
  w.WriteString(range);
  return w.Flush();
}

// The base width is the maximum less the largest prefix, but at least 1: 2/16 gives 16 - 3 = 13,
// while 4/3 gives 1, and prefix 15 then reaches width 16. A fixed row uses its prefix count as the
// width.
TEST(ReadTranslation, RowsAndTheirChecks) {
  struct Case {
    const char* name;
    std::uint32_t prefix;
    std::uint32_t maximum;
    std::string start;
    std::string range;
    const char* error;  // null: accepted
    std::uint32_t base;
  };
  const Case cases[] = {
      {"variable 2/16", 2, 16, "8192", "16384", nullptr, 13},
      {"variable 4/3 widest code 16", 4, 3, "1", "1", nullptr, 1},
      {"fixed 32", 32, 0, "0.5", "2.5e3", nullptr, 32},
      {"maximum 33", 2, 33, "1", "1", "Protocol count out of range", 0},
      {"prefix 33", 33, 0, "1", "1", "Protocol count out of range", 0},
      {"prefix 5 variable", 5, 10, "1", "1", "Invalid translation width/range", 0},
      {"prefix 0", 0, 0, "1", "1", "Invalid translation width/range", 0},
      {"negative range", 8, 0, "1", "-1", "Invalid translation width/range", 0},
      {"overflowing start", 8, 0, "1e999", "1", "Invalid translation number", 0},
      {"no number", 8, 0, "abc", "1", "Invalid translation number", 0},
      {"characters after the number", 8, 0, "1.5x", "1", "Invalid translation number", 0},
      {"empty", 8, 0, "", "1", "Invalid translation number", 0},
      {"infinity", 8, 0, "1", "inf", "Invalid translation number", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = TranslationRow(c.prefix, c.maximum, c.start, c.range);
    BitReader r(bytes);
    if (c.error != nullptr) {
      EXPECT_EQ(ErrorTextOf([&] { ReadTranslation(r); }), c.error);
      continue;
    }
    const Translation rule = ReadTranslation(r);
    EXPECT_EQ(rule.prefix_bits, c.prefix);
    EXPECT_EQ(rule.maximum_width, c.maximum);
    EXPECT_EQ(rule.base_width, c.base);
    EXPECT_EQ(r.BitsLeft(), 0u);
  }
  const Bytes bytes = TranslationRow(16, 0, "-2.5e3", "0.125");
  BitReader r(bytes);
  const Translation rule = ReadTranslation(r);
  EXPECT_EQ(rule.start, -2500.0);
  EXPECT_EQ(rule.range, 0.125);
}

// The result has to be the float the server will decode, rounding included. For 0.3, 999.7 * 65534
// / 2000 is 32757.17, which rounds down and plus one gives code 32758. The clamp to the action's
// limits comes after decoding, as slot 3 shows.
TEST(QuantizeActions, MatchesWhatTheServerDecodes) {
  const Codec codec;
  ActionArray in{};
  in[0] = 42.0f;  // never sent, copied through
  in[2] = 0.3f;   // code 32758 of row 11: 1000 - 32757 * 2000 / 65534
  in[5] = -0.5f;  // below row 10's range of use: clamped to 0
  in[1] = -1.0f;  // code 32800: 1000 - 32799 * 2000 / 65534, above -1
  in[3] = 1.5f;   // code 32718: 1000 - 32717 * 2000 / 65534 = 1.4954, clamped to 1
  in[4] = 0.25f;
  // NaN compares unequal to zero and comes back as 1, like the 0.25 in slot 4, while -0.0 compares
  // equal to zero and comes back as 0.
  in[8] = std::numeric_limits<float>::quiet_NaN();
  in[21] = -0.0f;
  const ActionArray out = QuantizeActions(codec, in);
  EXPECT_EQ(out[0], 42.0f);
  EXPECT_EQ(out[2], static_cast<float>(1000.0 - 32757.0 * 2000.0 / 65534.0));
  EXPECT_NEAR(out[2], 0.305185f, 1e-6f);
  EXPECT_EQ(out[5], 0.0f);
  EXPECT_EQ(out[1], static_cast<float>(1000.0 - 32799.0 * 2000.0 / 65534.0));
  EXPECT_NEAR(out[1], -0.976592f, 1e-6f);
  EXPECT_EQ(out[3], 1.0f);
  EXPECT_EQ(out[4], 1.0f);
  EXPECT_EQ(out[8], 1.0f);
  EXPECT_EQ(out[21], 0.0f);
}

}  // namespace
}  // namespace quorvel::server::protocol
