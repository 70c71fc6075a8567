/*
 * Checks the JSON text functions by exact output, and feeds the results of JsonString, JsonQuote
 * and AppendJsonFixed to a separate parser as well, so text that matches a wrong expectation still
 * fails if it is not JSON. JsonString and JsonQuote take any bytes and differ in how they escape
 * tabs and line breaks. FormatFixed is checked by its text alone. The tests share no state and
 * need no order.
 */
#include "renderer/json_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "tests/support/json_checker.h"

namespace osk::renderer {
namespace {

// Valid UTF-8 passes through, while in these cases each broken byte turns into its own U+FFFD (EF
// BF BD): the cut E2 82 gives two, F4 90 80 80 gives four.
TEST(JsonTextTest, EveryByteSequenceGivesOneValidString) {
  struct Case {
    const char* name;
    // A std::string with an explicit length keeps a NUL inside: "a\0b" with length 3 stays three
    // bytes, where a bare literal would end after the a.
    std::string input;
    std::string expected;  // the JSON text, quotes included
  };
  const Case cases[] = {
      {"plain", "GeForce 9", "\"GeForce 9\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line breaks cannot cut a line", "a\nb\rc\td", "\"a\\nb\\rc\\td\""},
      {"other control bytes", std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
      {"nul inside", std::string("a\0b", 3), "\"a\\u0000b\""},
      {"valid UTF-8 kept", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
      {"lone continuation byte", "a\x80z", "\"a\xEF\xBF\xBDz\""},
      {"cut sequence at the end", "ab\xE2\x82", "\"ab\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"overlong slash", "\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"surrogate half", "\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"empty", "", "\"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string json = JsonString(c.input);
    EXPECT_EQ(json, c.expected);
    std::string error;
    EXPECT_TRUE(osk::testing::ParseJson(json, &error).has_value()) << error;
  }
}

TEST(JsonTextTest, AllSingleBytesAndPairsParse) {
  for (int a = 0; a < 256; ++a) {
    // Steps of 7 give 37 second bytes, 0 to 252, with ASCII, continuation and lead bytes among
    // them: 9472 pairs in all.
    for (int b = 0; b < 256; b += 7) {
      const char text[2] = {static_cast<char>(a), static_cast<char>(b)};
      // The length is passed because the array has no terminator and either byte may be 0.
      const std::string json = JsonString(std::string_view(text, 2));
      std::string error;
      // ASSERT ends the test at the first bad pair, which the message names, instead of reporting
      // thousands.
      ASSERT_TRUE(osk::testing::ParseJson(json, &error).has_value()) << a << " " << b << ": " << error;
    }
  }
}

TEST(JsonTextTest, QuoteEscapesControlBytesOnlyAsHex) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"tab as four hex digits", "a\tb", "\"a\\u0009b\""},
      {"line breaks", "\r\n", "\"\\u000d\\u000a\""},
      {"nul and unit separator", std::string("\0\x1f", 2), "\"\\u0000\\u001f\""},
      {"quote and backslash", "\"\\", "\"\\\"\\\\\""},
      {"delete and UTF-8 unchanged", "\x7f\xC3\xA9", "\"\x7f\xC3\xA9\""},
      {"broken UTF-8 still gives valid JSON", "a\xFFz", "\"a\xEF\xBF\xBDz\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JsonQuote(c.input), c.expected);
    std::string error;
    EXPECT_TRUE(osk::testing::ParseJson(JsonQuote(c.input), &error).has_value()) << error;
  }
}

TEST(JsonTextTest, FormatFixedDigits) {
  EXPECT_EQ(FormatFixed(42.7, 0), "43");
  // Rounding carries into the whole part, so the text can grow by a digit.
  EXPECT_EQ(FormatFixed(99.96, 1), "100.0");
  EXPECT_EQ(FormatFixed(-0.126, 2), "-0.13");
  // 1e20 is exact as a double but too large for a 64-bit integer.
  EXPECT_EQ(FormatFixed(1e20, 3), "100000000000000000000.000");
  // 200 is cut to 40 digits: "0", the point and 40 digits make 42 characters.
  EXPECT_EQ(FormatFixed(0.1, 200).size(), 42u) << "at most 40 digits after the point";
}

TEST(JsonTextTest, FixedPointAndNonFiniteNumbers) {
  struct Case {
    const char* name;
    double value;
    int decimals;
    // Null leaves only the parse check, for a value whose whole part has 309 digits.
    const char* expected;
  };
  const Case cases[] = {
      {"six decimals", 1.5, 6, "1.500000"},
      {"three decimals", 10000.0, 3, "10000.000"},
      {"negative", -0.25, 3, "-0.250"},
      {"infinity", std::numeric_limits<double>::infinity(), 6, "null"},
      {"minus infinity", -std::numeric_limits<double>::infinity(), 6, "null"},
      {"not a number", std::numeric_limits<double>::quiet_NaN(), 6, "null"},
      {"largest double fits", std::numeric_limits<double>::max(), 6, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh for each case, because AppendJsonFixed adds to what is there. JSON has no infinity or
    // NaN, hence the null results.
    std::string out;
    AppendJsonFixed(out, c.value, c.decimals);
    if (c.expected != nullptr) {
      EXPECT_EQ(out, c.expected);
    }
    EXPECT_TRUE(osk::testing::ParseJson(out).has_value()) << out;
  }
}

}  // namespace
}  // namespace osk::renderer
