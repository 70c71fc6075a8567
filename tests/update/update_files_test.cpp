// update.ini and the installed-state file, read through the platform's
// readers (the system's INI reader under Windows).
#include <gtest/gtest.h>

#include <string>

#include "tests/update/update_test_support.h"
#include "update/update_files.h"

namespace osk::update {
namespace {

using namespace testing;

// Has to be the first line of a state file; with any other header the reader returns an empty
// state.
const std::string kStateHeader = "quorvel-update-state 1\n";

// Builds one file line: hash, two numbers, an optional second hash and the path. A dash stands for
// no second hash, and the path comes last so that it may contain blanks.
std::string StateLine(const std::string& path, const std::string& second = "-") {
  return "file " + kHashA + " 10 20 " + second + " " + path + "\n";
}

TEST(InstalledState, ReadsEveryField) {
  TempRoot root;
  root.Write(".quorvel-update/state", kStateHeader + "product quorvel\nchannel stable\nversion 2.0\nserial 10\n" +
                                          "# any other line\nnoblank\n" + StateLine("bin/Client.exe", kHashB) +
                                          StateLine("Bin/a b.dll") + StateLine("BIN/A B.DLL"));
  const InstalledState state = ReadInstalledState(root.path());
  EXPECT_EQ(state.product, "quorvel");
  EXPECT_EQ(state.channel, "stable");
  EXPECT_EQ(state.version, "2.0");
  EXPECT_EQ(state.serial, 10u);
  ASSERT_EQ(state.files.size(), 2u);
  // A reference into the map, valid as long as state lives; at() would throw if the key were
  // missing.
  const InstalledFile& client = state.files.at("bin/client.exe");
  EXPECT_EQ(client.path, "bin/Client.exe");
  EXPECT_EQ(client.sha256, kHashA);
  EXPECT_EQ(client.second_sha256, kHashB);
  EXPECT_EQ(client.first_number, 10u);
  EXPECT_EQ(client.second_number, 20u);
  EXPECT_EQ(state.files.at("bin/a b.dll").path, "BIN/A B.DLL") << "a later line for the same path wins";
  // The dash in the file is read as an empty string, not kept as text.
  EXPECT_EQ(state.files.at("bin/a b.dll").second_sha256, "");
}

// A state is taken whole or not at all. In the first case the product, serial 10 and bin/a are all
// fine, but the bad bin//b line discards them too. This is stricter than the feed, where a
// 20-digit serial drops just that field. No error is thrown, so callers see the same as with no
// state file.
TEST(InstalledState, AnyDefectGivesAnEmptyState) {
  struct Case {
    const char* name;
    std::string text;
  } const cases[] = {
      {"one bad file line", kStateHeader + "product quorvel\nserial 10\n" + StateLine("bin/a") + StateLine("bin//b")},
      {"bad second hash", kStateHeader + "product quorvel\n" + StateLine("bin/a", "x")},
      {"20-digit number", kStateHeader + "product quorvel\nfile " + kHashA + " 10000000000000000000 1 - a\n"},
      {"serial not a number", kStateHeader + "product quorvel\nserial ten\n"},
      {"serial of 20 digits", kStateHeader + "product quorvel\nserial 12345678901234567890\n"},
      {"other header", "quorvel-update-state 2\nproduct quorvel\n"},
      {"empty file", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempRoot root;
    root.Write(".quorvel-update/state", c.text);
    const InstalledState state = ReadInstalledState(root.path());
    EXPECT_EQ(state.product, "");
    EXPECT_EQ(state.serial, 0u);
    EXPECT_TRUE(state.files.empty());
  }
}

// A missing line is not a defect, unlike a malformed one: the field keeps its empty or zero value
// and the rest is still used.
TEST(InstalledState, MissingPiecesAreAllowed) {
  TempRoot root;
  EXPECT_EQ(ReadInstalledState(root.path()).product, "") << "no state file";
  root.Write(".quorvel-update/state", kStateHeader + "product quorvel\r\n");
  const InstalledState state = ReadInstalledState(root.path());
  EXPECT_EQ(state.product, "quorvel");
  EXPECT_EQ(state.serial, 0u) << "no serial line";
  // The header alone is a complete state, though its empty product looks the same to callers as a
  // missing file.
  EXPECT_EQ(ParseInstalledState(kStateHeader).product, "");
}

TEST(InstalledState, AFolderNamedStateIsNoState) {
  TempRoot root;
  std::filesystem::create_directories(root.path() / ".quorvel-update" / "state");
  EXPECT_EQ(ReadInstalledState(root.path()).product, "");
}

// Too large a file is the exception to the quiet empty state: it raises an error instead.
TEST(InstalledState, SizeLimit) {
  TempRoot root;
  std::string text = kStateHeader + "product quorvel\n";
  // Pads with # up to the limit, which makes one long comment line after the product, so the
  // content stays valid and its size is what is tested.
  text.resize(kMaxStateFileBytes, '#');
  text.back() = '\n';
  root.Write(".quorvel-update/state", text);
  EXPECT_EQ(ReadInstalledState(root.path()).product, "quorvel") << "exactly 16 MiB is read";
  root.Write(".quorvel-update/state", text + "#");
  const std::filesystem::path path = root.path() / ".quorvel-update" / "state";
  EXPECT_EQ(UpdateError([&] { ReadInstalledState(root.path()); }),
            L"This file is larger than expected: " + path.wstring());
}

TEST(ReadSmallFile, ReadsNoMoreThanOneBytePastTheLimit) {
  // A source that never ends: the reader must stop after limit + 1 bytes.
  std::uint64_t asked = 0;
  std::string out;
  const std::wstring error = UpdateError([&] {
    ReadBounded(
        [&](char* buffer, std::size_t size) {
          // Adds up what the reader asks for, so a last request going past the limit would show in
          // the total.
          asked += size;
          std::fill(buffer, buffer + size, 'x');
          return size;
        },
        100000, "endless", out);
  });
  EXPECT_EQ(error, L"This file is larger than expected: endless");
  // The limit is 100000, and the one extra byte is what tells a source that is too long from one
  // that ends exactly there.
  EXPECT_EQ(asked, 100001u);
}

// The limit is inclusive: five bytes pass with a limit of 5 and fail with 4. A missing file is an
// error here, whereas ReadInstalledState treats it as no state.
TEST(ReadSmallFile, LimitAndMissingFile) {
  TempRoot root;
  root.Write("f", "12345");
  EXPECT_EQ(ReadSmallFile(root.path() / "f", 5), "12345");
  EXPECT_EQ(UpdateError([&] { ReadSmallFile(root.path() / "f", 4); }),
            L"This file is larger than expected: " + (root.path() / "f").wstring());
  EXPECT_EQ(UpdateError([&] { ReadSmallFile(root.path() / "missing", 4); }),
            L"Could not read " + (root.path() / "missing").wstring());
}

// True requires an existing plain file. A folder or a missing path also gives false, so false does
// not by itself mean that a link was found.
TEST(ReparsePoints, PlainPaths) {
  TempRoot root;
  root.Write("a/b.txt", "x");
  EXPECT_TRUE(HasNoReparsePoints(root.path() / "a" / "b.txt"));
  EXPECT_FALSE(HasNoReparsePoints(root.path() / "a")) << "a folder";
  EXPECT_FALSE(HasNoReparsePoints(root.path() / "a" / "missing"));
}

// The longest usable value has 1022 characters; from 1023 on, the marker !TRUNCATED! takes its
// place. A feed that literally reads !TRUNCATED! is refused as well, since it cannot be told from
// a cut one. The feed member is filled in even when the result is false, so callers have to look
// at the result.
TEST(UpdateSettings, FeedValues) {
  struct Case {
    const char* name;
    std::string ini;
    bool usable;
    std::wstring feed;
  } const cases[] = {
      {"plain", "[update]\nfeed=https://example.invalid/feed.txt\n", true, L"https://example.invalid/feed.txt"},
      {"blanks around", "[update]\nfeed =  https://h/f  \n", true, L"https://h/f"},
      {"1022 characters", "[update]\nfeed=" + std::string(1022, 'f') + "\n", true, std::wstring(1022, L'f')},
      {"1023 characters", "[update]\nfeed=" + std::string(1023, 'f') + "\n", false, L"!TRUNCATED!"},
      {"2000 characters", "[update]\nfeed=" + std::string(2000, 'f') + "\n", false, L"!TRUNCATED!"},
      {"written as the marker", "[update]\nfeed=!TRUNCATED!\n", false, L"!TRUNCATED!"},
      {"empty", "[update]\nfeed=\n", false, L""},
      {"other section", "[other]\nfeed=https://h/f\n", false, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempRoot root;
    root.Write("update.ini", c.ini);
    Settings settings;
    EXPECT_EQ(ReadUpdateSettings(root.path(), settings), c.usable);
    EXPECT_EQ(settings.feed, c.feed);
  }
}

// Just 0 and false turn the check off, false in any of the tested spellings and with blanks around
// it. Other values leave it on, including no, off, 00 and an empty one.
TEST(UpdateSettings, CheckOnStart) {
  struct Case {
    const char* value;
    bool check;
  } const cases[] = {
      {"0", false},  {" false ", false}, {"FALSE", false}, {"False", false}, {"no", true},
      {"off", true}, {"", true},         {"1", true},      {"00", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    TempRoot root;
    root.Write("update.ini", std::string("[update]\nfeed=https://h/f\ncheck_on_start=") + c.value + "\n");
    Settings settings;
    EXPECT_TRUE(ReadUpdateSettings(root.path(), settings));
    EXPECT_EQ(settings.checkOnStart, c.check);
  }
  TempRoot root;
  root.Write("update.ini", "[update]\nfeed=https://h/f\n");
  Settings settings;
  // Set to false first, so the test can tell a reader that writes the default from one that leaves
  // the member alone.
  settings.checkOnStart = false;
  EXPECT_TRUE(ReadUpdateSettings(root.path(), settings));
  EXPECT_TRUE(settings.checkOnStart) << "a missing key gives true";
}

// With no plain update.ini the settings are not touched at all. This differs from a file with an
// unusable feed, which does overwrite the feed member.
TEST(UpdateSettings, NoPlainFileLeavesSettingsAlone) {
  TempRoot root;
  Settings settings;
  settings.feed = L"kept";
  EXPECT_FALSE(ReadUpdateSettings(root.path(), settings));
  std::filesystem::create_directories(root.path() / "update.ini");
  EXPECT_FALSE(ReadUpdateSettings(root.path(), settings)) << "a folder of that name";
  EXPECT_EQ(settings.feed, L"kept");
}

}  // namespace
}  // namespace osk::update
