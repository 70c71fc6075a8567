/*
 * Checks both directions of the statistics exchange, plus the order of its keys. BuildStatsRequest
 * must turn a player name and a current-or-overall flag into exact bytes, and ParseStatsSection
 * must turn NUL-terminated key and value texts into pairs or return an empty optional. Bad names
 * throw, whereas bad sections are refused without an exception.
 */
#include "frontend/stats_exchange.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace quorvel::client::frontend {
namespace {

// Copies by iterator range, so NUL bytes inside the text survive.
std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(StatsRequest, CurrentRequestForAnnHasTheServersByteLayout) {
  // Written out by hand from the wire layout: opcode 0x36, count 4 and block length 45
  // big-endian, then the four NUL-terminated strings.
  std::vector<std::uint8_t> expected = {0x36, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x2D};
  // Each NUL is appended as a char, because one inside a literal would end the conversion to
  // std::string. The lengths are 17 + 4 + 6 + 18 = 45, the 0x2D in the header.
  const std::string block =
      std::string("get player stats") + '\0' + "Ann" + '\0' + "$TYPE" + '\0' + "current game stat" + '\0';
  expected.insert(expected.end(), block.begin(), block.end());
  const std::vector<std::uint8_t> built = BuildStatsRequest("Ann", true);
  EXPECT_EQ(built.size(), 54u);
  EXPECT_EQ(built, expected);
}

TEST(StatsRequest, OverallRequestNamesItsKindAndLength) {
  const std::vector<std::uint8_t> built = BuildStatsRequest("Ann", false);
  ASSERT_EQ(built.size(), 49u);  // 9 + 37 + 3
  // Byte 8 is the low byte of the big-endian block length: 17 + 4 + 6 + 13 = 40.
  EXPECT_EQ(built[8], 40);
  const std::string tail(built.end() - 13, built.end());
  EXPECT_EQ(tail, std::string("overall stat") + '\0');
}

TEST(StatsRequest, HandleLimits) {
  EXPECT_EQ(BuildStatsRequest(std::string(64, 'h'), true).size(), 9u + 42u + 64u);
  // The explicit length 3 keeps the NUL inside the last name. Such a name would otherwise end
  // early on the wire and shift the strings after it.
  for (const std::string& bad : {std::string(65, 'h'), std::string(), std::string("A\0b", 3)}) {
    SCOPED_TRACE(bad.size());
    try {
      BuildStatsRequest(bad, true);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), "Invalid statistics player name");
    }
  }
}

TEST(StatsSection, AcceptsAndRejects) {
  using std::string;
  const string nul(1, '\0');
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool accepted;
    std::size_t pairs;
  };
  // The $NAME entry counts as a pair itself, and repeated keys are kept, so the third row gives 3.
  // An empty value is fine, but an empty key or an empty name refuses the whole section, even when
  // a good name follows.
  const Case cases[] = {
      {"name and one row", Bytes("$NAME" + nul + "Bob" + nul + "kills" + nul + "3" + nul), true, 2},
      {"empty value", Bytes("$NAME" + nul + "Bob" + nul + "kills" + nul + nul), true, 2},
      {"repeated keys", Bytes("a" + nul + "1" + nul + "$NAME" + nul + "Bob" + nul + "a" + nul + "2" + nul), true, 3},
      {"empty", {}, false, 0},
      {"last value without NUL", Bytes("$NAME" + nul + "Bob" + nul + "kills" + nul + "3"), false, 0},
      {"key without NUL", Bytes("$NAME" + nul + "Bob" + nul + "kills"), false, 0},
      {"empty key", Bytes("$NAME" + nul + "Bob" + nul + nul + "3" + nul), false, 0},
      {"empty name", Bytes("$NAME" + nul + nul + "kills" + nul + "3" + nul), false, 0},
      {"first name empty", Bytes("$NAME" + nul + nul + "$NAME" + nul + "Bob" + nul), false, 0},
      {"no name", Bytes("kills" + nul + "3" + nul), false, 0},
      {"lone NUL", Bytes(nul), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto pairs = ParseStatsSection(c.bytes);
    ASSERT_EQ(pairs.has_value(), c.accepted);
    if (pairs) {
      EXPECT_EQ(pairs->size(), c.pairs);
    }
  }
}

TEST(StatsSection, SizeLimitIsCheckedBeforeParsing) {
  // A valid section padded with one-byte-value rows up to exactly the limit, then one more byte.
  std::string text = std::string("$NAME") + '\0' + "Bob" + '\0';
  while (text.size() + 4 <= kMaxStatsSection) text += std::string("k") + '\0' + "v" + '\0';
  // Rows are 4 bytes long, so the loop stops 0 to 3 bytes short. The filler goes in front of the
  // final NUL, which lengthens the last value and keeps the section well formed.
  text.insert(text.size() - 1, kMaxStatsSection - text.size(), 'v');
  ASSERT_EQ(text.size(), kMaxStatsSection);
  EXPECT_TRUE(ParseStatsSection(Bytes(text)).has_value());
  // Again placed before the closing NUL, so size is the only ground for refusal.
  text.insert(text.size() - 1, 1, 'v');
  EXPECT_FALSE(ParseStatsSection(Bytes(text)).has_value());
}

TEST(StatsKeyOrder, HandleBytewiseThenOverallFirst) {
  const StatsKey a{"Bob", false};
  const StatsKey b{"Bob", true};
  const StatsKey c{"Bobby", false};
  const StatsKey d{"\xC3\xA9", false};  // bytes above 127 sort after ASCII
  EXPECT_LT(a, b);
  // The handle decides before the flag: Bob with true still precedes Bobby with false.
  EXPECT_LT(b, c);
  EXPECT_LT(c, d);
}

}  // namespace
}  // namespace quorvel::client::frontend
