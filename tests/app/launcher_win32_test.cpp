#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "app/client_log.h"
#include "tests/app/child_process_win32.h"
#include "tests/app/test_helpers.h"
#include "tests/support/network_share_win32.h"

namespace quorvel::client {
namespace {

using testing::TempFolder;

using testing::ReadBytes;
using testing::RunChild;

const std::filesystem::path kLogChild = QUORVEL_TEST_LOG_CRASH_CHILD;
const std::filesystem::path kStandin = QUORVEL_TEST_LAUNCHER_STANDIN;
const std::filesystem::path kClient = QUORVEL_TEST_CLIENT;

// The first words of the client's usage text.
const std::string kUsageStart = "Quorvel standalone client";

enum class Launcher { kStandin, kNotAProgram, kMissing };

// ROOT\Quorvel.exe and ROOT\versions\2026.10.15\<client> in a temporary
// folder, or in the folder given.
class InstalledLayout {
 public:
  // The root's name holds a space, so a command line built without quotes around the program would
  // not match. A given folder replaces the temporary one and is not removed by this class.
  InstalledLayout(const std::filesystem::path& client, Launcher launcher, const std::filesystem::path& folder = {})
      : root_((folder.empty() ? temp_.path() : folder) / "Launcher Root"),
        client_(root_ / "versions" / "2026.10.15" / client.filename()) {
    std::filesystem::create_directories(client_.parent_path());
    std::filesystem::copy_file(client, client_);
    if (launcher == Launcher::kStandin) {
      std::filesystem::copy_file(kStandin, root_ / "Quorvel.exe");
    } else if (launcher == Launcher::kNotAProgram) {
      // The temporary stream closes at the end of this statement, so the file is complete before a
      // child looks at it.
      std::ofstream(root_ / "Quorvel.exe") << "not a program";
    }
  }

  const std::filesystem::path& Root() const { return root_; }
  const std::filesystem::path& Client() const { return client_; }

  // The arguments are appended as they are, so a non-empty text has to bring its own leading
  // space, as in " --connect host"; an empty text means the quoted program alone.
  std::wstring LauncherCommandLine(const std::wstring& arguments) const {
    return L"\"" + (root_ / "Quorvel.exe").wstring() + L"\"" + arguments;
  }

  /// Checks the stand-in's command line: the launcher program and `arguments`
  /// (as one text), or no start at all when `arguments` is null.
  void ExpectLauncherStartedWith(const wchar_t* arguments) const {
    // Whether a start is expected also sets how long to wait for the record.
    const auto recorded = Recorded(arguments != nullptr);
    if (arguments == nullptr) {
      EXPECT_FALSE(recorded.has_value());
      return;
    }
    ASSERT_TRUE(recorded.has_value());
    EXPECT_EQ(*recorded, LauncherCommandLine(arguments));
  }

  /// The stand-in's command line; waits a while for it when `expected`.
  std::optional<std::wstring> Recorded(bool expected) const {
    const std::filesystem::path record = root_ / "recorded-command-line.bin";
    // A missing record can only be shown by waiting, so an unexpected start gets one second, while
    // an expected one gets up to 120 because the loop returns as soon as the record opens.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(expected ? 120 : 1);
    // The rename that publishes the record holds it open for a moment, and
    // an open in that moment fails: the record is read once it opens.
    for (;;) {
      if (std::ifstream in(record, std::ios::binary); in) {
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The record holds raw UTF-16 without a header, two bytes to a unit on Windows, so the
        // byte count is halved to get the length.
        return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
      }
      // The time is checked after the attempt to open, so the file is tried at least once.
      if (std::chrono::steady_clock::now() >= limit) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

 private:
  // Members are initialised in this order: root_ takes its path from temp_, and client_ is built
  // from root_. Moving one of them would read a path that does not exist yet.
  TempFolder temp_;
  std::filesystem::path root_;
  std::filesystem::path client_;
};

TEST(StartLauncher, RestartPassesArgumentsWithoutUserDirOrPassword) {
  struct Case {
    const char* name;
    Launcher launcher;
    std::vector<std::wstring> arguments;
    std::vector<std::pair<std::wstring, std::wstring>> environment;
    std::uint32_t exit_code;
    const wchar_t* recorded;  // the launcher's arguments; null: not started
  };
  // A leading --user-dir pair is dropped, but one after other arguments is passed on and quoted
  // for its space: "D:\P 1". The password pair is dropped with its value. With QUORVEL3_LAUNCHER
  // set, even to nothing, no launcher is started and the child returns 1.
  const Case cases[] = {
      {"user dir first",
       Launcher::kStandin,
       {L"--user-dir", L"D:\\P 1", L"--connect", L"host", L"--password", L"pw"},
       {},
       0,
       L" --connect host"},
      {"user dir second",
       Launcher::kStandin,
       {L"--connect", L"host", L"--user-dir", L"D:\\P 1"},
       {},
       0,
       L" --connect host --user-dir \"D:\\P 1\""},
      {"older launcher", Launcher::kStandin, {L"--user-dir", L"D:\\P"}, {{L"QUORVEL_LAUNCHER", L"1"}}, 0, L""},
      {"newer launcher, even empty",
       Launcher::kStandin,
       {L"--user-dir", L"D:\\P"},
       {{L"QUORVEL3_LAUNCHER", L""}},
       1,
       nullptr},
      {"no launcher", Launcher::kMissing, {L"--hidden"}, {}, 1, nullptr},
      {"launcher cannot start", Launcher::kNotAProgram, {L"--hidden"}, {}, 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstalledLayout layout(kLogChild, c.launcher);
    // The log child takes the name of the function to run first; the case's arguments follow it as
    // the client's own.
    std::vector<std::wstring> arguments = {L"restart"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const auto result = RunChild(layout.Client(), arguments, c.environment);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exit_code, c.exit_code);
    layout.ExpectLauncherStartedWith(c.recorded);
  }
}

TEST(RedirectToLauncher, DirectlyStartedClientHandsOverOrGoesOn) {
  struct Case {
    const char* name;
    Launcher launcher;
    std::vector<std::wstring> arguments;
    std::vector<std::pair<std::wstring, std::wstring>> environment;
    std::uint32_t exit_code;
    const wchar_t* recorded;  // the launcher's arguments; null: not started
    std::string output;       // the start of the client's own output
  };
  // An empty argument has to arrive as "" or the launcher would lose it, and the password goes
  // with its value. If the launcher cannot start, the client carries on with its own parsing,
  // which then stops at --bogus with code 1.
  const Case cases[] = {
      // Handed over before any option is parsed, so even a bad one goes on.
      {"hand-off",
       Launcher::kStandin,
       {L"--password", L"s3cret", L"--bogus", L"x y", L"", L"--name", L"n"},
       {},
       0,
       L" --bogus \"x y\" \"\" --name n",
       ""},
      {"launcher started the client",
       Launcher::kStandin,
       {L"--help"},
       {{L"QUORVEL_LAUNCHER", L""}},
       0,
       nullptr,
       kUsageStart},
      {"newer launcher started the client",
       Launcher::kStandin,
       {L"--help"},
       {{L"QUORVEL3_LAUNCHER", L"x"}},
       0,
       nullptr,
       kUsageStart},
      {"launcher fails to start",
       Launcher::kNotAProgram,
       {L"--bogus"},
       {},
       1,
       nullptr,
       "QuorvelClient: Unknown option: --bogus"},
      {"no launcher", Launcher::kMissing, {L"--help"}, {}, 0, nullptr, kUsageStart},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstalledLayout layout(kClient, c.launcher);
    const auto result = RunChild(layout.Client(), c.arguments, c.environment);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exit_code, c.exit_code);
    // Only the length of the expected text is compared, so an empty expectation accepts whatever
    // was printed; a mismatch shows the whole output.
    EXPECT_EQ(result.output.substr(0, c.output.size()), c.output) << result.output;
    layout.ExpectLauncherStartedWith(c.recorded);
  }
}

// A client installed on a network share finds the launcher beside its
// versions folder there, however the share is named.
TEST(RedirectToLauncher, InstalledOnAShare) {
  const test_support::TestShare share;
  ASSERT_TRUE(share.IsReady()) << "no network share could be made";
  struct Case {
    const char* name;
    std::filesystem::path folder;  // laid out by the share's plain name
    std::filesystem::path named;   // the same folder as the client is started
  } const cases[] = {
      {"the share", share.Unc() / "plain", share.Unc() / "plain"},
      {"the share's long name", share.Unc() / "long", share.LongUnc() / "long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstalledLayout layout(kClient, Launcher::kStandin, c.folder);
    // The path is rebuilt from the name under test, since layout.Client() would give the share's
    // plain name in both cases.
    const std::filesystem::path client = c.named / "Launcher Root" / "versions" / "2026.10.15" / kClient.filename();
    const auto result = RunChild(client, {L"--name", L"n"});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exit_code, 0u) << result.output;
    const auto recorded = layout.Recorded(true);
    ASSERT_TRUE(recorded.has_value());
    // Only the end of the command line is compared, because the root before it may be spelled by
    // either name of the share.
    EXPECT_NE(recorded->find(L"Quorvel.exe\" --name n"), std::wstring::npos) << *recorded;

    // Started by the launcher, it logs the share's install as its own, in a
    // player folder it makes by the same name.
    const auto logged =
        RunChild(client, {L"--user-dir", (c.named / "player").wstring(), L"--help"}, {{L"QUORVEL_LAUNCHER", L""}});
    ASSERT_TRUE(logged.finished);
    EXPECT_EQ(logged.exit_code, 0u);
    const std::string log = ReadBytes(c.folder / "player" / "client.log");
    const std::size_t installation = log.find(" started. Installation: ");
    // The search starts at the position of the first match, so the root's name must come after the
    // installation label and not merely somewhere in the log.
    ASSERT_NE(installation, std::string::npos) << log;
    EXPECT_NE(log.find("Launcher Root. Player folder: ", installation), std::string::npos) << log;
  }
}

TEST(FindConnectIni, ReadsTheLauncherRootOrTheExecutableFolder) {
  const std::string ini = "[connect]\r\naddress=root.example\r\nport=2700\r\n";
  {
    SCOPED_TRACE("installed: the root's file");
    InstalledLayout layout(kLogChild, Launcher::kStandin);
    std::ofstream(layout.Root() / "connect.ini") << ini;
    // Both places hold a file with a different address, so the output tells which one was read.
    std::ofstream(layout.Client().parent_path() / "connect.ini") << "[connect]\r\naddress=beside\r\n";
    const auto result = RunChild(layout.Client(), {L"find-connect-ini"});
    EXPECT_EQ(result.exit_code, 0u);
    EXPECT_EQ(result.output, "root.example:2700");
  }
  {
    SCOPED_TRACE("not installed: the file beside the program");
    InstalledLayout layout(kLogChild, Launcher::kMissing);
    std::ofstream(layout.Root() / "connect.ini") << ini;
    std::ofstream(layout.Client().parent_path() / "connect.ini") << "[connect]\r\naddress=beside\r\n";
    const auto result = RunChild(layout.Client(), {L"find-connect-ini"});
    EXPECT_EQ(result.exit_code, 0u);
    // This file gives no port, so 2627 is filled in; the root's file would have given 2700.
    EXPECT_EQ(result.output, "beside:2627");
  }
  {
    SCOPED_TRACE("installed without a file");
    InstalledLayout layout(kLogChild, Launcher::kStandin);
    const auto result = RunChild(layout.Client(), {L"find-connect-ini"});
    EXPECT_EQ(result.exit_code, 1u);
  }
}

TEST(ClientLogOfTheClient, LauncherStartedClientWithPlayerFolderLogs) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::wstring, std::wstring>> environment;
    bool logs;
    bool names_root;
  };
  // The launcher's variable counts as set even when it is empty. Under the newer launcher the
  // installation is logged as an empty text, so the line reads "Installation: . Player folder: ".
  const Case cases[] = {
      {"older launcher", {{L"QUORVEL_LAUNCHER", L""}}, true, true},
      {"newer launcher", {{L"QUORVEL3_LAUNCHER", L"1"}}, true, false},
      {"started directly", {}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder named like a launcher root, but with no launcher in it, so a
    // directly started client does not hand over.
    InstalledLayout layout(kClient, c.logs ? Launcher::kStandin : Launcher::kMissing);
    TempFolder players;
    const std::filesystem::path player = players.path() / "player";
    const auto result = RunChild(layout.Client(), {L"--user-dir", player.wstring(), L"--help"}, c.environment);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exit_code, 0u);
    const std::string log = ReadBytes(player / "client.log");
    if (!c.logs) {
      // Without a launcher's variable the client does not even make the player folder, and its
      // usage text goes to the output instead of the log.
      EXPECT_FALSE(std::filesystem::exists(player));
      EXPECT_EQ(result.output.substr(0, kUsageStart.size()), kUsageStart);
      continue;
    }
    EXPECT_EQ(result.output, "");
    const std::string start = "Quorvel 2026.10.15-dx12-present.1 started. Installation: " +
                              (c.names_root ? PathToUtf8(layout.Root()) : std::string()) +
                              ". Player folder: " + PathToUtf8(player) + "\r\n";
    // "YYYY-MM-DDTHH:MM:SSZ " is 21 bytes.
    ASSERT_GT(log.size(), 21 + start.size()) << log;
    EXPECT_EQ(log.substr(21, start.size()), start);
    EXPECT_EQ(log.substr(21 + start.size(), kUsageStart.size()), kUsageStart);
    // The launcher is present in both logging cases, so a missing record shows that the variable
    // alone kept the client from handing over.
    EXPECT_FALSE(layout.Recorded(false).has_value());
  }
}

}  // namespace
}  // namespace quorvel::client
