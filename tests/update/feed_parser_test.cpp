// The feed reader, byte for byte, behind a stand-in signature (the system's
// ECDSA check is exercised in the Windows test with real signatures).
#include <gtest/gtest.h>

#include <string>

#include "tests/update/update_test_support.h"
#include "update/update_files.h"

namespace osk::update {
namespace {

using namespace testing;

// For feeds expected to be good. An error is not caught here, so it ends the calling test as a
// failure.
Feed Parse(std::string_view text) { return ParseFeed(text, kFakeKeyHex, FakeVerify); }

// Returns the message ParseFeed throws, or "(no error)" when it accepts the text. The key can be
// replaced to test the key check by itself.
std::wstring ParseError(const std::string& text, const std::string& key = kFakeKeyHex) {
  return UpdateError([&] { ParseFeed(text, key, FakeVerify); });
}

// Given when the text does not open with a complete signature line, before any hex digits are
// judged.
const std::wstring kNotSupported = L"The update feed is not in a supported format.";
// The word signature is there, but what follows is not exactly 128 lower-case hex digits up to the
// line end.
const std::wstring kMalformed = L"The update feed signature is malformed.";
// The signature is well formed, but the verifier refused it for these bytes.
const std::wstring kNotValid =
    L"The update feed signature is not valid. The download may be damaged or did not come from the publisher.";
// Also the answer to a field with an unacceptable value, because such a field counts as absent
// instead of getting a message of its own.
const std::wstring kIncomplete = L"The update feed is missing its product, channel, version, serial or files.";
// Reported after the signature has passed, when the first signed line is not exactly the known
// header.
const std::wstring kNewer =
    L"This update feed needs a newer version of this program. Download the latest package manually.";

// One body with every kind of line, including ones to skip: a comment, an empty line, an unknown
// key and a word without a value. The path comes last on file and old lines, which is why
// settings/a b.ini may contain a blank. A size of 0 is valid, and serial 007 is read as 7.
TEST(FeedParser, ReadsEveryField) {
  const std::string body =
      "quorvel-update-feed 1\n"
      "# comment\n"
      "\n"
      "product quorvel\n"
      "channel beta\n"
      "version 2.1 beta\n"
      "published 2026-12-01  with blanks \n"
      "notes Faster caf\xc3\xa9 start\n"
      "serial 007\n"
      "unknown key is skipped\n"
      "lonelyword\n"
      "file replace " +
      kHashA +
      " 1024 bin/Client.exe\n"
      "file config " +
      kHashB +
      " 0 settings/a b.ini\n"
      "old " +
      kHashB +
      " Bin/Old.dll\n"
      "old " +
      kHashA +
      " bin/old.dll\n"
      "old " +
      kHashA + " bin/Client.exe\n";
  const Feed feed = Parse(FakeSigned(body));
  EXPECT_EQ(feed.product, "quorvel");
  EXPECT_EQ(feed.channel, "beta");
  EXPECT_EQ(feed.version, "2.1 beta");
  EXPECT_EQ(feed.published, "2026-12-01  with blanks ") << "values are not trimmed";
  EXPECT_EQ(feed.notes, "Faster caf\xc3\xa9 start");
  EXPECT_EQ(feed.serial, 7u);
  // Stops the test on a wrong count, because the lines below index into the vector.
  ASSERT_EQ(feed.files.size(), 2u);
  EXPECT_EQ(feed.files[0].path, "bin/Client.exe");
  EXPECT_EQ(feed.files[0].sha256, kHashA);
  EXPECT_EQ(feed.files[0].size, 1024u);
  EXPECT_FALSE(feed.files[0].config);
  EXPECT_EQ(feed.files[1].path, "settings/a b.ini");
  EXPECT_TRUE(feed.files[1].config);
  ASSERT_EQ(feed.history.count("bin/old.dll"), 1u);
  // History is keyed by the lower-case path, so Bin/Old.dll and bin/old.dll share one entry. Their
  // hashes stay in the order of the lines: kHashB first, then kHashA.
  EXPECT_EQ(feed.history.at("bin/old.dll"), (std::vector<std::string>{kHashB, kHashA}));
  EXPECT_EQ(feed.historyPaths.at("bin/old.dll"), "Bin/Old.dll") << "the first spelling stays";
  // A path may have history and also be a current file; bin/Client.exe is both here.
  EXPECT_EQ(feed.history.at("bin/client.exe"), std::vector<std::string>{kHashA});
}

// A carriage return before the line feed is dropped from values, yet it remains part of the signed
// bytes.
TEST(FeedParser, CarriageReturnsAndLaterValues) {
  std::string body = FeedBody("product quorvel-next\r\nserial 1\r\n");
  // Put together by hand so that the signature line can end in CR LF too. The signature is made
  // over the body alone, which starts after that line feed.
  const std::string signed_text = "signature " + Hex(FakeSignature(body)) + "\r\n" + body;
  const Feed feed = Parse(signed_text);
  EXPECT_EQ(feed.product, "quorvel-next") << "a later line replaces an earlier one";
  EXPECT_EQ(feed.serial, 1u);
}

// The limit is on the number of digits, not on the value. 12345678901234567890 would fit into 64
// unsigned bits but has 20 digits and is dropped. With at most 19 digits the largest value is
// 9999999999999999999, which still fits, so reading a serial cannot overflow.
TEST(FeedParser, SerialPresence) {
  const std::string twenty = "serial 12345678901234567890\n";
  EXPECT_EQ(ParseError(FakeSigned(FeedBody(twenty))), kIncomplete) << "a 20-digit serial makes it absent";
  EXPECT_EQ(Parse(FakeSigned(FeedBody(twenty + "serial 9\n"))).serial, 9u) << "a later valid line restores it";
  EXPECT_EQ(Parse(FakeSigned(FeedBody("serial 9999999999999999999\n"))).serial, 9999999999999999999ull);
}

// One refused feed: text is the complete input including its signature line, and message is the
// exact error expected for it.
struct ErrorCase {
  const char* name;
  std::string text;
  std::wstring message;
};

// The cases follow the parser's stages: signature line, signature digits, verification, header,
// file and history lines, and last the required fields. A case for a later stage must be signed
// correctly, or it would stop at kNotValid.
TEST(FeedParser, Failures) {
  const std::string good = FeedBody();
  const std::string good_signed = FakeSigned(good);
  std::string upper_signature = good_signed;
  // "signature " takes bytes 0 to 9 and the 128 hex digits take bytes 10 to 137. Decimal digits
  // are unchanged by toupper, so the case depends on the signature holding at least one letter.
  for (std::size_t i = 10; i < 138; ++i) upper_signature[i] = static_cast<char>(std::toupper(upper_signature[i]));
  std::string tampered = good_signed;
  tampered.back() = '\r';  // the final newline is signed too
  std::string body_changed = good_signed;
  // Alters the third byte from the end and leaves the signature line alone. The byte must not be
  // an f already, or nothing would change and the feed would pass.
  body_changed[body_changed.size() - 3] = 'f';
  // The final slash makes the path invalid. The text before the path is 13 + 64 + 3 = 80 bytes, so
  // the message cut at 200 bytes shows 120 of the 300 x characters and not the slash.
  const std::string long_line = "file replace " + kHashA + " 1 " + std::string(300, 'x') + "/";
  // A bad file or old line stops the parser with a message quoting it, while a bad product, notes,
  // version or published value ends in kIncomplete. In the case "shorter than 10 bytes" the line
  // feed comes after 7 bytes, so the first line is too short to hold the signature word and its
  // blank. The 20-digit size follows the same digit limit as the serial. A repeated file is found
  // despite different case, and the message shows the second spelling.
  const ErrorCase cases[] = {
      {"empty", "", kNotSupported},
      {"no LF", "signature " + std::string(128, 'a'), kNotSupported},
      {"no signature word", "signatur " + std::string(128, 'a') + "\n" + good, kNotSupported},
      {"shorter than 10 bytes", "signatu\nre", kNotSupported},
      {"upper-case signature", upper_signature, kMalformed},
      {"127 hex digits", "signature " + std::string(127, 'a') + "\n" + good, kMalformed},
      {"blank after the signature", "signature " + Hex(FakeSignature(good)) + " \n" + good, kMalformed},
      {"one byte of the body changed", body_changed, kNotValid},
      {"final LF changed", tampered, kNotValid},
      {"comment byte changed",
       [&] {
         std::string t = FakeSigned(FeedBody("# note\n"));
         // The parser would skip this comment line anyway. The change must still be refused,
         // because the signature covers skipped lines as well.
         t[t.size() - 3] = 'N';
         return t;
       }(),
       kNotValid},
      {"version 2 header", FakeSigned("quorvel-update-feed 2\n"), kNewer},
      {"header with a trailing blank", FakeSigned("quorvel-update-feed 1 \n"), kNewer},
      {"no signed lines", FakeSigned(""), kNewer},
      {"file listed twice in another case", FakeSigned(FeedBody("file config " + kHashB + " 5 BIN/client.EXE\n")),
       L"The update feed lists a file twice: BIN/client.EXE"},
      {"doubled slash", FakeSigned(FeedBody("file replace " + kHashA + " 1 bin//a\n")),
       L"The update feed has an invalid file entry: file replace " + Wide(kHashA) + L" 1 bin//a"},
      {"two blanks between fields", FakeSigned(FeedBody("file replace  " + kHashA + " 1 bin/a\n")),
       L"The update feed has an invalid file entry: file replace  " + Wide(kHashA) + L" 1 bin/a"},
      {"unknown mode", FakeSigned(FeedBody("file copy " + kHashA + " 1 bin/a\n")),
       L"The update feed has an invalid file entry: file copy " + Wide(kHashA) + L" 1 bin/a"},
      {"upper-case hash", FakeSigned(FeedBody("file replace " + std::string(64, 'A') + " 1 bin/a\n")),
       L"The update feed has an invalid file entry: file replace " + std::wstring(64, L'A') + L" 1 bin/a"},
      {"20-digit size", FakeSigned(FeedBody("file replace " + kHashA + " 10000000000000000000 bin/a\n")),
       L"The update feed has an invalid file entry: file replace " + Wide(kHashA) + L" 10000000000000000000 bin/a"},
      {"reserved name in a path", FakeSigned(FeedBody("file replace " + kHashA + " 1 bin/con.txt\n")),
       L"The update feed has an invalid file entry: file replace " + Wide(kHashA) + L" 1 bin/con.txt"},
      {"leading slash", FakeSigned(FeedBody("file replace " + kHashA + " 1 /bin/a\n")),
       L"The update feed has an invalid file entry: file replace " + Wide(kHashA) + L" 1 /bin/a"},
      {"trailing dot", FakeSigned(FeedBody("file replace " + kHashA + " 1 bin/a.\n")),
       L"The update feed has an invalid file entry: file replace " + Wide(kHashA) + L" 1 bin/a."},
      {"a long bad line is cut at 200 bytes", FakeSigned(FeedBody(long_line + "\n")),
       L"The update feed has an invalid file entry: " + Wide(long_line.substr(0, 200))},
      {"bad history hash", FakeSigned(FeedBody("old abc bin/a\n")),
       L"The update feed has an invalid history entry: old abc bin/a"},
      {"bad history path", FakeSigned(FeedBody("old " + kHashA + " bin/\n")),
       L"The update feed has an invalid history entry: old " + Wide(kHashA) + L" bin/"},
      {"upper-case product", FakeSigned(FeedBody("product Quorvel\n")), kIncomplete},
      {"product of 65 bytes", FakeSigned(FeedBody("product " + std::string(65, 'q') + "\n")), kIncomplete},
      {"tab in the notes", FakeSigned(FeedBody("notes a\tb\n")), kIncomplete},
      {"notes of 1001 bytes", FakeSigned(FeedBody("notes " + std::string(1001, 'n') + "\n")), kIncomplete},
      {"version of 65 bytes", FakeSigned(FeedBody("", std::string(65, 'v'))), kIncomplete},
      {"empty version", FakeSigned(FeedBody("version \n")), kIncomplete},
      {"published of 65 bytes", FakeSigned(FeedBody("published " + std::string(65, 'p') + "\n")), kIncomplete},
      {"no files", FakeSigned("quorvel-update-feed 1\nproduct q\nchannel c\nversion 1\nserial 1\n"), kIncomplete},
      {"no channel",
       FakeSigned("quorvel-update-feed 1\nproduct q\nversion 1\nserial 1\nfile replace " + kHashA + " 1 a\n"),
       kIncomplete},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseError(c.text), c.message);
  }
}

// The limit on notes counts bytes, not characters: 500 two-byte characters make 1000 bytes and
// pass, while the failure table refuses 1001.
TEST(FeedParser, NotesOf1000BytesWithUtf8Pass) {
  std::string notes;
  while (notes.size() < 1000) notes += "\xc3\xa9";
  // Confirms the loop stopped exactly on the limit. It adds two bytes at a time; a three-byte
  // character would have overshot to 1002.
  ASSERT_EQ(notes.size(), 1000u);
  EXPECT_EQ(Parse(FakeSigned(FeedBody("notes " + notes + "\n"))).notes, notes);
}

// A key must be 128 lower-case hex digits, so an empty one, one in capitals and one of 126 digits
// give the same error.
TEST(FeedParser, KeyIsCheckedFirst) {
  const std::wstring no_key = L"This build has no valid update signing key.";
  EXPECT_EQ(ParseError(FakeSigned(FeedBody()), ""), no_key);
  EXPECT_EQ(ParseError(FakeSigned(FeedBody()), std::string(128, 'A')), no_key);
  // Empty text would give kNotSupported by itself, so getting the key error proves the order of
  // the two checks.
  EXPECT_EQ(ParseError("", std::string(126, 'a')), no_key) << "before the text is looked at";
}

// The body holds a file line the parser would refuse, and the verifier refuses the signature.
// Which of the two errors comes out shows which check ran first.
TEST(FeedParser, NothingIsReadBeforeTheSignature) {
  bool verified = false;
  const auto refuse = [&](std::string_view signed_text, const std::vector<std::uint8_t>&,
                          const std::vector<std::uint8_t>&) {
    verified = true;
    // The verifier must get the body exactly as signed, without the signature line in front.
    EXPECT_EQ(signed_text, FeedBody("file replace x\n"));
    return false;
  };
  const std::wstring error =
      UpdateError([&] { ParseFeed(FakeSigned(FeedBody("file replace x\n")), kFakeKeyHex, refuse); });
  // Without this, a parser that failed before calling the verifier could go unnoticed.
  EXPECT_TRUE(verified);
  EXPECT_EQ(error, kNotValid) << "a bad file line behind a bad signature is never reported";
}

}  // namespace
}  // namespace osk::update
