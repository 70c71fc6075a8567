/*
 * Runs a separate child program in one of its modes, waits for it to end and then judges the log,
 * the rotated parts and the crash dumps it left in a player folder. The crash modes end the
 * process they run in, so the checks have to be made from outside it. A test hands over the mode
 * and the folder as arguments, reads the files back, splits them with CrLfLines and matches whole
 * lines against patterns built from kStamp. Where a second child is started in the same folder, it
 * shows what becomes of the previous run's files.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "app/client_log.h"
#include "tests/app/child_process_win32.h"
#include "tests/app/test_helpers.h"

namespace quorvel::client {
namespace {

using testing::TempFolder;

using testing::ReadBytes;
using testing::RunChild;

const std::filesystem::path kChild = QUORVEL_TEST_LOG_CRASH_CHILD;
const char kStamp[] = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)";
// Has to equal the version the child reports, which appears in the log's first line and in the
// dump names. Patterns take it through RegexEscape, because its dots would otherwise match any
// character.
const char kVersion[] = "2026.10.15-dx12-present.1";

// Lines of a text-mode file: every line feed must come as CR LF.
std::vector<std::string> CrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') continue;
    EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "bare line feed at " << i;
    // The length leaves out the carriage return: in "ab\r\n" the line feed is at 3, so two
    // characters are kept and the next line starts at 4.
    lines.push_back(text.substr(start, i - 1 - start));
    start = i + 1;
  }
  // Text after the last line feed is not in the returned list, so it is reported here. An empty
  // text passes and gives no lines.
  EXPECT_EQ(start, text.size()) << "unterminated last line";
  return lines;
}

// Puts a backslash before each character that has a meaning in a pattern, so "a.b" becomes "a\.b";
// $& in the replacement stands for the matched character. Paths need this for their backslashes
// and dots.
std::string RegexEscape(const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, special, R"(\$&)");
}

TEST(ClientLog, WritesStampedLinesAndRotatesThePreviousRun) {
  TempFolder temp;
  struct Case {
    const char* name;
    std::filesystem::path player;  // as the test reads it
    std::filesystem::path named;   // as the child is given it
  } const cases[] = {
      {"a drive name", temp.path() / "new" / "player", temp.path() / "new" / "player"},
      {"a long name", temp.path() / "long" / "player", LR"(\\?\)" + (temp.path() / "long" / "player").wstring()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path& player = c.player;
    const auto first = RunChild(kChild, {L"log", c.named.wstring()});
    ASSERT_TRUE(first.finished);
    EXPECT_EQ(first.exit_code, 0u);
    EXPECT_EQ(first.output, "") << "standard output and error belong in the log";

    const std::string first_log = ReadBytes(player / "client.log");
    const std::vector<std::string> lines = CrLfLines(first_log);
    // Three stamped lines, then the two plain prints, which reach the log without a stamp.
    ASSERT_EQ(lines.size(), 5u) << first_log;
    const std::string stamp = kStamp;
    EXPECT_TRUE(std::regex_match(
        lines[0], std::regex(stamp + " Quorvel " + RegexEscape(kVersion) +
                             " started\\. Installation: \\. Player folder: " + RegexEscape(PathToUtf8(c.named)))))
        << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(stamp + " first line"))) << lines[1];
    // The forged time stamp stays inside the line that carried it.
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(stamp + R"( hi\\r\\n2026-10-12T08:05:09Z Crashed: forged)")))
        << lines[2];
    EXPECT_EQ(lines[3], "plain output");
    EXPECT_EQ(lines[4], "plain error");
    EXPECT_FALSE(std::filesystem::exists(player / "client.previous.log"));
    EXPECT_FALSE(std::filesystem::exists(player / "crashes"));

    // The same folder again: the first log must move aside byte for byte, and five lines rather
    // than ten show that the new log started empty.
    const auto second = RunChild(kChild, {L"log", c.named.wstring()});
    ASSERT_TRUE(second.finished);
    EXPECT_EQ(ReadBytes(player / "client.previous.log"), first_log);
    EXPECT_EQ(CrLfLines(ReadBytes(player / "client.log")).size(), 5u);
  }
}

// The flood's lines: the ones written and the counts of their "... more" lines.
struct FloodLines {
  int written = 0;
  long long summed = 0;
};

FloodLines CountFlood(const std::vector<std::string>& lines) {
  static const std::regex written(std::string(kStamp) + " Bandwidth tier accepted: \\d");
  static const std::regex summed(std::string(kStamp) +
                                 R"( \.\.\. (\d+) more lines like "Bandwidth tier accepted: \d")");
  FloodLines flood;
  for (const std::string& line : lines) {
    std::smatch match;
    // The two patterns exclude each other, so no line is counted twice. A line with "... 12 more
    // lines like" adds 12 to summed.
    if (std::regex_match(line, written)) ++flood.written;
    if (std::regex_match(line, match, summed)) flood.summed += std::stoll(match[1]);
  }
  return flood;
}

TEST(ClientLog, SumsAFloodAndMovesAFullLogAside) {
  TempFolder temp;
  const std::filesystem::path player = temp.path() / "player";
  const auto flood = RunChild(kChild, {L"flood", player.wstring()});
  ASSERT_TRUE(flood.finished);
  EXPECT_EQ(flood.exit_code, 0u);

  const std::string earlier_log = ReadBytes(player / "client.earlier.log");
  const std::string fresh_log = ReadBytes(player / "client.log");
  const std::vector<std::string> earlier = CrLfLines(earlier_log);
  const std::vector<std::string> fresh = CrLfLines(fresh_log);
  ASSERT_FALSE(earlier.empty());
  // The rotation notice and the closing summary are read by position below, as the first and the
  // last line.
  ASSERT_GE(fresh.size(), 2u) << fresh_log;
  EXPECT_NE(earlier[0].find(" started. Installation: "), std::string::npos) << earlier[0];
  EXPECT_GT(earlier_log.size(), 4u * 1024 * 1024);
  EXPECT_LT(fresh_log.size(), 4096u);
  // The fresh file says why it is fresh; the last line counts what was summed.
  EXPECT_TRUE(std::regex_match(
      fresh[0], std::regex(std::string(kStamp) + R"( client\.log reached \d+ bytes and was moved to )"
                                                 R"(client\.earlier\.log; the log goes on here \(rotation 1\))")))
      << fresh[0];
  // The older part goes first, which keeps the order of writing. Both parts are needed, as lines
  // of the flood may stand on either side of the rotation.
  std::vector<std::string> all = earlier;
  all.insert(all.end(), fresh.begin(), fresh.end());
  const FloodLines lines = CountFlood(all);
  EXPECT_LE(lines.written, 30) << "a few a second";
  // Each message of the flood must be accounted for, as a line or within a sum: 20 written lines
  // would need sums of 2980. The same sum must then appear in the run's closing line.
  EXPECT_EQ(lines.written + lines.summed, 3000);
  EXPECT_TRUE(std::regex_match(
      fresh.back(), std::regex(std::string(kStamp) + " This run's log summed " + std::to_string(lines.summed) +
                               R"( lines into "\.\.\. more" lines and was rotated 1 times)")))
      << fresh.back();
  EXPECT_NE((earlier_log + fresh_log).find(" after the plain prints\r\n"), std::string::npos);

  // The next run keeps both parts as the previous run's.
  const auto next = RunChild(kChild, {L"log", player.wstring()});
  ASSERT_TRUE(next.finished);
  // Both parts must be renamed, or the old client.earlier.log would pass for a part of the new
  // run.
  EXPECT_EQ(ReadBytes(player / "client.previous.log"), fresh_log);
  EXPECT_EQ(ReadBytes(player / "client.previous.earlier.log"), earlier_log);
  EXPECT_FALSE(std::filesystem::exists(player / "client.earlier.log"));
}

// A folder takes client.log's place once the full log was moved, so no fresh
// file opens: the log goes on at the end of the moved one and says so once;
// when that part is full too, it is emptied rather than left to grow.
TEST(ClientLog, GoesOnInTheMovedFileWhenNoFreshOneOpens) {
  struct Case {
    const char* name;
    const wchar_t* fills;
    const char* said;  // the rotation's line
    const char* last_line;
    bool emptied;
  };
  const Case cases[] = {
      {"one full log", L"1",
       R"( client\.log reached \d+ bytes and was moved to client\.earlier\.log, but no fresh client\.log can be )"
       R"(opened; the log goes on at the end of client\.earlier\.log \(rotation 1\))",
       "after the plain prints", false},
      {"the part it went on in full too", L"2",
       R"( The log reached \d+ bytes and still no fresh client\.log can be opened; client\.earlier\.log, where )"
       R"(the log goes on, was emptied and its lines dropped \(rotation 2\))",
       "after plain prints 2", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    const std::filesystem::path player = temp.path() / "player";
    const auto flood = RunChild(kChild, {L"flood-blocked", player.wstring(), c.fills});
    ASSERT_TRUE(flood.finished);
    EXPECT_EQ(flood.exit_code, 0u);
    EXPECT_TRUE(std::filesystem::is_directory(player / "client.log"));

    const std::string log = ReadBytes(player / "client.earlier.log");
    const std::vector<std::string> lines = CrLfLines(log);
    ASSERT_GE(lines.size(), 3u) << log.substr(0, 2000);
    // The text in said opens with its own space and is already a pattern, so it joins the stamp
    // unescaped.
    const std::regex said(std::string(kStamp) + c.said);
    const auto rotation =
        std::find_if(lines.begin(), lines.end(), [&](const std::string& line) { return std::regex_match(line, said); });
    ASSERT_NE(rotation, lines.end()) << "said where the log goes on";
    // One notice is expected even after two rotations, because the first notice stood in the part
    // that the second rotation emptied.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("(rotation ") != std::string::npos; }),
              1)
        << "once a rotation";
    // The lines after it still reach the file, the run's last one last.
    const auto after = std::find_if(rotation, lines.end(), [&](const std::string& line) {
      return std::regex_match(line, std::regex(std::string(kStamp) + " " + c.last_line));
    });
    EXPECT_NE(after, lines.end()) << c.last_line;
    EXPECT_NE(lines.back().find(" This run's log summed "), std::string::npos) << lines.back();
    // An emptied part begins with the notice and stays small. Otherwise the run's starting line is
    // still on top and the size is beyond 4 MiB, so the log was continued and not replaced.
    if (c.emptied) {
      EXPECT_EQ(rotation, lines.begin());
      EXPECT_LT(log.size(), 4096u) << "the full part was emptied";
    } else {
      EXPECT_NE(lines[0].find(" started. Installation: "), std::string::npos) << lines[0];
      EXPECT_GT(log.size(), 4u * 1024 * 1024);
    }
  }
}

struct CrashCase {
  const char* name;
  const wchar_t* mode;
  bool at_offset;      // an access violation at the known offset of the child
  const char* reason;  // otherwise the reason text
  bool long_name;      // the player folder given by its "\\?\" name
};

// GoogleTest finds this through the namespace of its argument and prints the name in place of the
// struct's bytes, so it has to stay in the namespace of CrashCase.
void PrintTo(const CrashCase& c, std::ostream* out) { *out << c.name; }

// A dump takes seconds under Wine, so each case is a test of its own.
class CrashReport : public ::testing::TestWithParam<CrashCase> {};

// The case names become part of the test names, where GoogleTest takes letters, digits and
// underscores but no spaces and no duplicates.
INSTANTIATE_TEST_SUITE_P(
    Crashes, CrashReport,
    ::testing::Values(CrashCase{"AccessViolation", L"access-violation", true, nullptr, false},
                      CrashCase{"Abort", L"abort", false, "abort", false},
                      CrashCase{"ExceptionReachingTerminate", L"terminate", false, "unhandled C++ exception", false},
                      CrashCase{"AnotherThreadHoldsTheLogMutex", L"crash-holding-log", true, nullptr, false},
                      CrashCase{"TwoThreadsCrashAtOnce", L"two-threads", true, nullptr, false},
                      CrashCase{"PlayerFolderByALongName", L"abort", false, "abort", true}),
    [](const ::testing::TestParamInfo<CrashCase>& info) { return std::string(info.param.name); });

TEST_P(CrashReport, OneLineAndOneDumpPerCrash) {
  const CrashCase& c = GetParam();
  {
    TempFolder temp;
    const std::filesystem::path player = temp.path() / "player";
    const std::filesystem::path crashes = player / "crashes";
    std::filesystem::create_directories(crashes);
    // Six dumps of earlier crashes, all older than the new one.
    std::set<std::string> dumps;
    // The digit i ends the day field of the name, so the names sort in the order of i, which must
    // stay below 10. The two lowest are expected to go: four old dumps and the new one remain,
    // five in all.
    for (int i = 0; i < 6; ++i) {
      const std::string name =
          "QuorvelClient-" + std::string(kVersion) + "-2000010" + std::to_string(i) + "-000000.dmp";
      std::ofstream(crashes / name) << "old";
      if (i >= 2) dumps.insert(name);
    }

    const std::filesystem::path named = c.long_name ? std::filesystem::path(LR"(\\?\)" + player.wstring()) : player;
    const auto result = RunChild(kChild, {c.mode, named.wstring()}, {}, 110000);
    ASSERT_TRUE(result.finished) << "the crashing child did not end";
    EXPECT_NE(result.exit_code, 0u);

    std::string new_dump;
    for (const auto& entry : std::filesystem::directory_iterator(crashes)) {
      const std::string name = entry.path().filename().string();
      // erase returns 0 for a name that is not among the expected survivors. That is the new dump,
      // or one of the two oldest if it was left in place, and then the second such name trips the
      // check.
      if (dumps.erase(name) == 0) {
        EXPECT_EQ(new_dump, "") << "a second new dump: " << name;
        new_dump = name;
      }
    }
    EXPECT_TRUE(dumps.empty()) << "an old dump that should remain was removed";
    ASSERT_TRUE(
        std::regex_match(new_dump, std::regex("QuorvelClient-" + RegexEscape(kVersion) + R"(-\d{8}-\d{6}\.dmp)")))
        << new_dump;
    // A Windows minidump starts with the signature MDMP, so an empty file under the right name
    // still fails.
    EXPECT_EQ(ReadBytes(crashes / new_dump).substr(0, 4), "MDMP");

    std::string reason = c.reason != nullptr ? c.reason : "";
    // The offset of the faulting code can change with each build, so it is read from a file in the
    // player folder instead of being fixed here. 0xC0000005 is the Windows code for an access
    // violation.
    if (c.at_offset) {
      reason =
          "exception 0xC0000005 at " + kChild.filename().string() + "+0x" + ReadBytes(player / "expected-offset.txt");
    }
    const std::string log = ReadBytes(player / "client.log");
    int crash_lines = 0;
    int held_lines = 0;
    for (const std::string& line : CrLfLines(log)) {
      // An aborting child first logs more lines than are written at once;
      // all of them come before the crash line.
      if (line.find(" held line ") != std::string::npos) {
        EXPECT_EQ(crash_lines, 0) << log;
        ++held_lines;
      }
      if (line.find("Crashed: ") == std::string::npos) continue;
      ++crash_lines;
      // The path is built from named, since the log shows the folder as the child was given it.
      // The reason is escaped for the pluses in "C++" and the dot in the child's file name.
      EXPECT_TRUE(std::regex_match(
          line, std::regex(std::string(kStamp) + " Crashed: " + RegexEscape(reason) +
                           "\\. Crash dump: " + RegexEscape(PathToUtf8(named / "crashes" / new_dump)))))
          << line;
    }
    // Holds for two threads crashing at once as well: one crash line, just as the loop over the
    // folder allowed one new dump.
    EXPECT_EQ(crash_lines, 1) << log;
    // The conversion to wstring makes this compare the text and not the pointers. Both cases that
    // run the abort mode expect the 30 lines, the long folder name included; the others expect
    // none.
    EXPECT_EQ(held_lines, std::wstring(c.mode) == L"abort" ? 30 : 0) << log;
  }
}

}  // namespace
}  // namespace quorvel::client
