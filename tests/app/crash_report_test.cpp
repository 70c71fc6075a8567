/*
 * Checks how old crash dumps are pruned and how the texts around a crash are worded. The pruning
 * tests write small files into a temporary folder, call PruneCrashDumps with a limit and compare
 * the names left on disk. The text tests compare whole returned strings, so a changed space or
 * full stop fails them.
 */
#include "app/crash_report.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "app/build_identity.h"
#include "tests/app/test_helpers.h"

namespace quorvel::client {
namespace {

using testing::TempFolder;

// Returns bare names in a set, because directory_iterator gives entries in no fixed order.
// Comparing sets then shows both a file wrongly kept and one wrongly deleted.
std::set<std::string> FileNames(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

TEST(PruneCrashDumps, KeepsTheDumpsThatSortLast) {
  TempFolder temp;
  const std::filesystem::path folder = temp.path() / "crashes";
  std::filesystem::create_directories(folder);
  // Listed out of order so that creation order cannot pass for sorting. With a limit of 4 out of
  // six dumps, 20261011-230000 and 20261012-080508 go. The "dev" dump sorts last because 'd' comes
  // after '2', whatever its date.
  const char* files[] = {
      "QuorvelClient-2026.10.15-dx12-present.1-20261012-080509.dmp",
      "QuorvelClient-2026.10.15-dx12-present.1-20261011-230000.dmp",
      "QuorvelClient-2026.10.15-dx12-present.1-20261013-000000.dmp",
      "QuorvelClient-2026.10.15-dx12-present.1-20261012-080508.dmp",
      "QuorvelClient-dev-20270101-000000.dmp",
      "QuorvelClient-2026.10.15-dx12-present.1-20261014-120000.dmp",
      // Not dumps: another extension, another case, a longer extension.
      "AAA.txt",
      "AAA.DMP",
      "AAA.dmp.txt",
  };
  // Each stream is a temporary that closes at the end of its statement, so no file is still open
  // when the prune deletes.
  for (const char* name : files) std::ofstream(folder / name) << "x";

  PruneCrashDumps(folder, 4);

  EXPECT_EQ(FileNames(folder), (std::set<std::string>{
                                   "QuorvelClient-2026.10.15-dx12-present.1-20261012-080509.dmp",
                                   "QuorvelClient-2026.10.15-dx12-present.1-20261013-000000.dmp",
                                   "QuorvelClient-2026.10.15-dx12-present.1-20261014-120000.dmp",
                                   "QuorvelClient-dev-20270101-000000.dmp",
                                   "AAA.txt",
                                   "AAA.DMP",
                                   "AAA.dmp.txt",
                               }));
}

TEST(PruneCrashDumps, FewDumpsOrNoFolderChangeNothing) {
  TempFolder temp;
  // A missing folder is neither an error nor created by the call.
  EXPECT_NO_THROW(PruneCrashDumps(temp.path() / "missing", 4));
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "missing"));

  for (const char* name : {"a.dmp", "b.dmp", "c.dmp", "d.dmp"}) {
    std::ofstream(temp.path() / name) << "x";
  }
  // Four dumps at a limit of four is the boundary: nothing may go. The limit of 1 below then
  // leaves the name that sorts last.
  PruneCrashDumps(temp.path(), 4);
  EXPECT_EQ(FileNames(temp.path()).size(), 4u);
  PruneCrashDumps(temp.path(), 1);
  EXPECT_EQ(FileNames(temp.path()), (std::set<std::string>{"d.dmp"}));
}

TEST(CrashDumpFileName, HoldsVersionAndTime) {
  EXPECT_EQ(CrashDumpFileName("2026.10.15-dx12-present.1", "20261012-080509"),
            L"QuorvelClient-2026.10.15-dx12-present.1-20261012-080509.dmp");
  // An empty version is replaced by "dev", so the name keeps its three-part form.
  EXPECT_EQ(CrashDumpFileName("", "20261012-080509"), L"QuorvelClient-dev-20261012-080509.dmp");
}

TEST(CrashReasonText, CodeModuleAndOffset) {
  // The code is padded to eight hex digits, while the offset is not padded and may exceed 32 bits,
  // as 0xABCDEF0123 does below. Without a module the offset is dropped too.
  EXPECT_EQ(CrashReasonText(0xC0000005u, std::string("QuorvelClient.exe"), 0x1234),
            "exception 0xC0000005 at QuorvelClient.exe+0x1234");
  EXPECT_EQ(CrashReasonText(0x80000003u, std::nullopt, 0), "exception 0x80000003");
  EXPECT_EQ(CrashReasonText(0x5u, std::string("m.dll"), 0xABCDEF0123ull), "exception 0x00000005 at m.dll+0xABCDEF0123");
  // The text is cut to 159 bytes like a 160-byte buffer.
  const std::string reason = CrashReasonText(0xC0000005u, std::string(300, 'm'), 0x10);
  // The fixed start takes 24 characters, so 135 of the 300 'm' characters fit and the "+0x10" at
  // the end is lost.
  EXPECT_EQ(reason.size(), 159u);
  EXPECT_EQ(reason.substr(0, 24), "exception 0xC0000005 at ");
}

TEST(CrashLogText, NamesTheDumpOrItsFailure) {
  EXPECT_EQ(CrashLogText("abort", std::string("D:\\p\\crashes\\x.dmp")),
            "Crashed: abort. Crash dump: D:\\p\\crashes\\x.dmp");
  EXPECT_EQ(CrashLogText("unhandled C++ exception", std::nullopt),
            "Crashed: unhandled C++ exception. The crash dump could not be written.");
}

TEST(CrashMessageText, NamesTheFolder) {
  // The folder is built with operator/ on both sides, so the expected text gets the platform's own
  // separator.
  EXPECT_EQ(CrashMessageText(std::filesystem::path(L"P") / L"crashes"),
            L"Quorvel stopped unexpectedly.\n\nA crash report was saved in " +
                (std::filesystem::path(L"P") / L"crashes").wstring() +
                L". Please send it to the developers with client.log from the folder above it.");
}

TEST(BuildIdentity, VersionAndLabel) {
  // The version is spelled out here, so a new build version has to be entered in both
  // expectations.
  EXPECT_EQ(GetBuildVersion(), "2026.10.15-dx12-present.1");
  EXPECT_EQ(BuildVersionLabel(), "C++ 2026.10.15-dx12-present.1");
}

}  // namespace
}  // namespace quorvel::client
