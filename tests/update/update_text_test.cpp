/*
 * Checks the update library's text helpers on literal inputs: which folder names, feed paths,
 * tokens and texts are accepted, and how numbers, hex digits, lines and fields are taken apart.
 * Many cases come in pairs just inside and just outside a limit, so a rule that moves by one byte
 * shows up. The longer lists run from tables whose failing row is named by a trace; the rest call
 * the helper directly. The tests share no state and can run in any order.
 */
#include "update/update_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace osk::update {
namespace {

// The name goes only into the failure trace. The text is a std::string so that rows can be built
// by repetition, such as 129 times 'v'.
struct NameCase {
  const char* name;
  std::string text;
  bool valid;
};

TEST(UpdateText, VersionFolderNames) {
  // The device names Windows reserves are matched in any case and up to the first dot, so
  // "nul.tar.gz" fails while "console" and "com0" pass.
  const NameCase cases[] = {
      {"plain version", "2.1.0", true},
      {"blank inside", "2.1 beta", true},
      {"longest", std::string(128, 'v'), true},
      {"too long", std::string(129, 'v'), false},
      {"empty", "", false},
      {"trailing dot", "2.1.", false},
      {"trailing blank", "2.1 ", false},
      {"leading dot", ".hidden", false},
      {"leading dash", "-x", false},
      {"dot", ".", false},
      {"dot dot", "..", false},
      {"backslash", "a\\b", false},
      {"colon", "c:x", false},
      {"non-ASCII", "v\xc3\xa9", false},
      {"con", "con", false},
      {"CON.txt through its stem", "CON.txt", false},
      {"Com3.log", "Com3.log", false},
      {"lpt9", "lpt9", false},
      {"nul.tar.gz", "nul.tar.gz", false},
      {"com0 is not reserved", "com0", true},
      {"lpt0 is not reserved", "lpt0", true},
      {"conin$ has a bad byte", "conin$", false},
      {"console is not reserved", "console", true},
      {"aux1 is not reserved", "aux1", true},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsValidVersionFolderName(c.text), c.valid);
  }
}

TEST(UpdateText, FeedPaths) {
  // The length rows separate two limits. 100 + 1 + 299 is 400 bytes, within the whole path's
  // limit, so only the 299-byte segment can fail it; 128 + 1 + 128 + 1 + 128 + 1 + 13 is also 400
  // and passes, and one more byte fails.
  const NameCase cases[] = {
      {"two segments", "bin/Client.exe", true},
      {"blank inside a segment", "bin/a b", true},
      {"doubled slash", "bin//a", false},
      {"leading slash", "/bin/a", false},
      {"trailing slash", "bin/a/", false},
      {"segment ends in dot", "bin/a.", false},
      {"reserved segment", "bin/con.txt", false},
      {"dot dot segment", "bin/../a", false},
      {"backslash", "bin\\a", false},
      {"segment over 128 bytes", std::string(100, 'a') + "/" + std::string(299, 'b'), false},
      {"400 bytes of valid segments",
       std::string(128, 'a') + "/" + std::string(128, 'b') + "/" + std::string(128, 'c') + "/" + std::string(13, 'd'),
       true},
      {"401 bytes",
       std::string(128, 'a') + "/" + std::string(128, 'b') + "/" + std::string(128, 'c') + "/" + std::string(14, 'd'),
       false},
      {"empty", "", false},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ValidateFeedPath(c.text), c.valid);
  }
}

TEST(UpdateText, ParseDecimal) {
  // The limit is on digits, not on the value: leading zeros count, and the largest 19-digit number
  // still fits 64 bits, so an accepted text cannot overflow.
  struct Case {
    const char* text;
    bool ok;
    std::uint64_t value;
  } const cases[] = {
      {"0", true, 0},
      {"007", true, 7},
      {"9999999999999999999", true, 9999999999999999999ull},  // 19 digits
      {"10000000000000000000", false, 0},                     // 20 digits
      {"00000000000000000001", false, 0},                     // 20 digits, small value
      {"", false, 0},
      {"+1", false, 0},
      {"1 ", false, 0},
      {"-1", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A marker value: a refused text must leave the caller's variable as it was.
    std::uint64_t value = 12345;
    EXPECT_EQ(ParseDecimal(c.text, value), c.ok);
    EXPECT_EQ(value, c.ok ? c.value : 12345u);
  }
}

TEST(UpdateText, DecodeHex) {
  std::vector<std::uint8_t> bytes;
  // The count is in bytes, so 3 asks for exactly six digits. The output pointer may be left out to
  // check the text alone.
  EXPECT_TRUE(DecodeHex("00ff7a", 3, &bytes));
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x00, 0xff, 0x7a}));
  EXPECT_FALSE(DecodeHex("00FF7A", 3, &bytes)) << "upper-case hex digits fail";
  EXPECT_FALSE(DecodeHex("00fF7a", 3));
  EXPECT_FALSE(DecodeHex("00ff7", 3)) << "odd length";
  EXPECT_FALSE(DecodeHex("00ff7a00", 3)) << "too long";
  EXPECT_FALSE(DecodeHex("0g", 1));
  EXPECT_TRUE(DecodeHex("", 0));
}

TEST(UpdateText, TokensAndPrintableText) {
  EXPECT_TRUE(IsFeedToken("quorvel-client_2.x"));
  EXPECT_FALSE(IsFeedToken("Quorvel")) << "upper case is not a token byte";
  EXPECT_TRUE(IsFeedToken(std::string(64, 'q')));
  EXPECT_FALSE(IsFeedToken(std::string(65, 'q')));
  EXPECT_FALSE(IsFeedToken(""));
  EXPECT_FALSE(IsFeedToken("a b"));
  EXPECT_TRUE(IsPrintableText("", 0));
  // The limit counts bytes, not characters: the accented letter takes two, which makes five.
  EXPECT_TRUE(IsPrintableText("caf\xc3\xa9", 5));
  EXPECT_FALSE(IsPrintableText("caf\xc3\xa9", 4));
  EXPECT_FALSE(IsPrintableText("a\tb", 10));
  EXPECT_FALSE(IsPrintableText("a\x7f", 10));
  // The explicit length keeps the NUL; the bare literal would end there and give just "a".
  EXPECT_FALSE(IsPrintableText(std::string("a\0b", 3), 10));
}

TEST(UpdateText, SplitLines) {
  using Lines = std::vector<std::string>;
  // A line feed ends a line rather than starting another, so "a\n" is one line and "\n" is one
  // empty line.
  EXPECT_EQ(SplitLines(""), Lines{});
  EXPECT_EQ(SplitLines("a\n\nb"), (Lines{"a", "", "b"}));
  EXPECT_EQ(SplitLines("a\n"), (Lines{"a"}));
  EXPECT_EQ(SplitLines("a\r\nb\r"), (Lines{"a", "b"}));
  EXPECT_EQ(SplitLines("a\r\r\n"), (Lines{"a\r"})) << "only one CR goes";
  EXPECT_EQ(SplitLines("\n"), (Lines{""}));
}

TEST(UpdateText, SplitFields) {
  std::vector<std::string> fields;
  std::string rest;
  // The count says how many fields to cut off; what follows stays whole, so a path may contain
  // blanks.
  ASSERT_TRUE(SplitFields("replace abc 12 bin/a b", 3, fields, rest));
  EXPECT_EQ(fields, (std::vector<std::string>{"replace", "abc", "12"}));
  EXPECT_EQ(rest, "bin/a b");
  // Each counted field needs a blank after it, but the rest may be empty.
  ASSERT_TRUE(SplitFields("key ", 1, fields, rest));
  EXPECT_EQ(rest, "");
  EXPECT_FALSE(SplitFields("a  b c", 2, fields, rest)) << "empty field";
  EXPECT_FALSE(SplitFields("abc", 1, fields, rest)) << "no blank";
  EXPECT_FALSE(SplitFields("a b", 2, fields, rest)) << "line ends before the second blank";
  EXPECT_FALSE(SplitFields(" a", 1, fields, rest)) << "blank at the start";
}

TEST(UpdateText, WideHelpers) {
  EXPECT_EQ(TrimWhitespace(L" \t\r\nfeed \n"), L"feed");
  EXPECT_EQ(TrimWhitespace(L" \t\r\n"), L"");
  EXPECT_EQ(ToLowerWide(L"FaLsE"), L"false");
  // Bytes outside ASCII stay unchanged, even where they spell an upper-case letter.
  EXPECT_EQ(ToLowerAscii("BIN/Client.EXE\xc3\x89"), "bin/client.exe\xc3\x89");
}

}  // namespace
}  // namespace osk::update
