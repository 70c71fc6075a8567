/*
 * Checks how a launcher command line is quoted, how the launcher's folder is found from an
 * executable's folder, and which arguments are passed on. The quoting tests go from a single
 * argument to a whole line joined from such arguments. The folder tests build real directories in
 * a TempFolder, while the quoting and argument tests work on strings alone. Passing arguments on
 * has two steps, RestartArguments and then WithoutPassword, and the second is also checked by
 * itself.
 */
#include "app/launcher.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/run_modes.h"
#include "tests/app/test_helpers.h"

namespace quorvel::client {
namespace {

using testing::TempFolder;

TEST(QuoteCommandLineArgument, FollowsTheWindowsSplitterRules) {
  struct Case {
    const char* name;
    std::wstring argument;
    std::wstring quoted;
  };
  const Case cases[] = {
      {"plain", L"a", L"a"},
      {"empty", L"", L"\"\""},
      {"blank", L"x y", L"\"x y\""},
      {"tab", L"x\ty", L"\"x\ty\""},
      {"line feed", L"x\ny", L"\"x\ny\""},
      {"vertical tab", L"x\vy", L"\"x\vy\""},
      {"quote", L"a\"b", L"\"a\\\"b\""},
      {"backslashes without blank stay", L"C:\\dir\\", L"C:\\dir\\"},
      {"trailing backslash with blank doubled", L"c d\\", L"\"c d\\\\\""},
      {"two trailing backslashes", L"c d\\\\", L"\"c d\\\\\\\\\""},
      {"backslash before quote", L"a\\\"b", L"\"a\\\\\\\"b\""},
      {"inner backslashes kept", L"\\\\server\\share dir", L"\"\\\\server\\share dir\""},
      {"only a quote", L"\"", L"\"\\\"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QuoteCommandLineArgument(c.argument), c.quoted);
  }
}

TEST(BuildCommandLine, QuotesTheProgramAndEachArgument) {
  const std::vector<std::wstring> arguments = {L"a", L"b", L"", L"x y", L"a\"b", L"c d\\"};
  EXPECT_EQ(BuildCommandLine(L"C:\\Games\\Launcher\\Quorvel.exe", arguments),
            L"\"C:\\Games\\Launcher\\Quorvel.exe\" a b \"\" \"x y\" \"a\\\"b\" \"c d\\\\\"");
  // The program is quoted even without a blank in it, unlike the plain arguments a and b above,
  // and an empty list adds no trailing space.
  EXPECT_EQ(BuildCommandLine(L"P", {}), L"\"P\"");
}

TEST(FindLauncherRoot, NeedsAVersionsFolderAndTheLauncher) {
  struct Case {
    const char* name;
    const char* versions;  // name of the versions folder
    bool launcher_file;    // Quorvel.exe present as a file
    bool launcher_folder;  // Quorvel.exe present as a folder
    bool expect_root;
  };
  // The parent folder's name matches in any letter case but must be the whole word, so "version"
  // is refused.
  const Case cases[] = {
      {"installed", "versions", true, false, true},
      {"capitalised versions folder", "Versions", true, false, true},
      {"upper-case versions folder", "VERSIONS", true, false, true},
      {"no launcher", "versions", false, false, false},
      {"launcher is a folder", "versions", false, true, false},
      {"other parent folder", "version", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so a launcher made for one case cannot be found by the next.
    TempFolder temp;
    const std::filesystem::path root = temp.path() / "Launcher";
    const std::filesystem::path exe_folder = root / c.versions / "2026.10.15";
    std::filesystem::create_directories(exe_folder);
    // The stream is a temporary that closes at the end of the statement, so the file is on disk
    // before the search.
    if (c.launcher_file) std::ofstream(root / "Quorvel.exe") << "MZ";
    // Something of the right name exists here, but a folder does not count as the launcher.
    if (c.launcher_folder) std::filesystem::create_directories(root / "Quorvel.exe");
    const std::filesystem::path found = FindLauncherRoot(exe_folder);
    if (c.expect_root) {
      EXPECT_EQ(found, root.lexically_normal());
    } else {
      EXPECT_TRUE(found.empty()) << found;
    }
  }
}

TEST(FindLauncherRoot, ExecutableBesideTheLauncherIsNotInstalled) {
  TempFolder temp;
  const std::filesystem::path root = temp.path() / "Launcher";
  // Only v1 is created. The folder "other" in the last check never exists, so the dots have to
  // resolve without it.
  std::filesystem::create_directories(root / "versions" / "v1");
  std::ofstream(root / "Quorvel.exe") << "MZ";
  // The versions folder lies below the path given here, not above it, so the launcher file beside
  // it is not enough.
  EXPECT_TRUE(FindLauncherRoot(root).empty());
  // A trailing separator leaves an empty last component: no version folder.
  EXPECT_TRUE(FindLauncherRoot(root / "versions" / "").empty());
  // Dots are resolved before the folders are looked at.
  EXPECT_EQ(FindLauncherRoot(root / "versions" / "other" / ".." / "v1"), root.lexically_normal());
}

TEST(LauncherArguments, PasswordNeverPassedOnAndUserDirDroppedOnRestart) {
  struct Case {
    const char* name;
    std::vector<std::wstring> arguments;
    std::vector<std::wstring> without_password;
    std::vector<std::wstring> restart;  // RestartArguments, then WithoutPassword
  };
  // RestartArguments drops --user-dir only as the first argument and with a value after it; alone
  // or later in the list it stays. Options are walked together with their values: --center takes
  // two, so in "--center --password 1 --password s" the first --password is a value and only the
  // second is removed, along with s.
  const Case cases[] = {
      {"nothing", {}, {}, {}},
      {"user dir first",
       {L"--user-dir", L"D:\\p", L"--connect", L"host"},
       {L"--user-dir", L"D:\\p", L"--connect", L"host"},
       {L"--connect", L"host"}},
      {"user dir second",
       {L"--connect", L"host", L"--user-dir", L"D:\\p"},
       {L"--connect", L"host", L"--user-dir", L"D:\\p"},
       {L"--connect", L"host", L"--user-dir", L"D:\\p"}},
      {"user dir alone", {L"--user-dir"}, {L"--user-dir"}, {L"--user-dir"}},
      {"user dir is case-sensitive", {L"--User-Dir", L"x"}, {L"--User-Dir", L"x"}, {L"--User-Dir", L"x"}},
      {"password and value removed",
       {L"--user-dir", L"p", L"--password", L"s3cret", L"--name", L"n"},
       {L"--user-dir", L"p", L"--name", L"n"},
       {L"--name", L"n"}},
      {"every password removed", {L"--password", L"a", L"--password", L"b"}, {}, {}},
      {"password as last argument", {L"--hidden", L"--password"}, {L"--hidden"}, {L"--hidden"}},
      {"an option's value that reads --password is a value",
       {L"--name", L"--password", L"--connect", L"host"},
       {L"--name", L"--password", L"--connect", L"host"},
       {L"--name", L"--password", L"--connect", L"host"}},
      {"values are skipped by the option's count",
       {L"--center", L"--password", L"1", L"--password", L"s", L"--hidden"},
       {L"--center", L"--password", L"1", L"--hidden"},
       {L"--center", L"--password", L"1", L"--hidden"}},
      {"other spellings are other arguments",
       {L"--password=x", L"-password", L"y"},
       {L"--password=x", L"-password", L"y"},
       {L"--password=x", L"-password", L"y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WithoutPassword(c.arguments), c.without_password);
    // The user folder goes first, then the password: "--user-dir p --password s3cret --name n"
    // becomes "--password s3cret --name n" and then "--name n".
    EXPECT_EQ(WithoutPassword(RestartArguments(c.arguments)), c.restart);
  }
}

}  // namespace
}  // namespace quorvel::client
