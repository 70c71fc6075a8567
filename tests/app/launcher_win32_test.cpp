#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <thread>

#include "tests/app/child_process_win32.h"
#include "tests/app/temp_folder.h"

namespace quorvel::client {
namespace {

using testing::ReadWholeFile;
using testing::RunChild;

const std::filesystem::path kChild = QUORVEL_TEST_LOG_CRASH_CHILD;
const std::filesystem::path kStandin = QUORVEL_TEST_LAUNCHER_STANDIN;
const std::filesystem::path kClient = QUORVEL_TEST_CLIENT;

enum class Launcher { kStandin, kNotAProgram, kMissing };

// ROOT\Quorvel.exe and ROOT\versions\2026.10.15\<client> in a temporary folder.
class InstalledLayout {
 public:
  InstalledLayout(const std::filesystem::path& client, Launcher launcher)
      : root_(temp_.Path() / "Launcher Root"),
        client_(root_ / "versions" / "2026.10.15" / client.filename()) {
    std::filesystem::create_directories(client_.parent_path());
    std::filesystem::copy_file(client, client_);
    if (launcher == Launcher::kStandin) {
      std::filesystem::copy_file(kStandin, root_ / "Quorvel.exe");
    } else if (launcher == Launcher::kNotAProgram) {
      std::ofstream(root_ / "Quorvel.exe") << "not a program";
    }
  }

  const std::filesystem::path& Client() const { return client_; }

  std::wstring LauncherCommandLine(const std::wstring& arguments) const {
    return L"\"" + (root_ / "Quorvel.exe").wstring() + L"\"" + arguments;
  }

  /// The stand-in's command line; waits a while for it when `expected`.
  std::optional<std::wstring> Recorded(bool expected) const {
    const std::filesystem::path record = root_ / "recorded-command-line.bin";
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(expected ? 20 : 1);
    while (!std::filesystem::exists(record) && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!std::filesystem::exists(record)) return std::nullopt;
    const std::string bytes = ReadWholeFile(record);
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()),
                        bytes.size() / sizeof(wchar_t));
  }

 private:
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
  const Case cases[] = {
      {"user dir first", Launcher::kStandin,
       {L"--user-dir", L"D:\\P 1", L"--connect", L"host", L"--password", L"pw"}, {}, 0,
       L" --connect host"},
      {"user dir second", Launcher::kStandin,
       {L"--connect", L"host", L"--user-dir", L"D:\\P 1"}, {}, 0,
       L" --connect host --user-dir \"D:\\P 1\""},
      {"older launcher", Launcher::kStandin, {L"--user-dir", L"D:\\P"},
       {{L"QUORVEL_LAUNCHER", L"1"}}, 0, L""},
      {"newer launcher, even empty", Launcher::kStandin, {L"--user-dir", L"D:\\P"},
       {{L"QUORVEL3_LAUNCHER", L""}}, 1, nullptr},
      {"no launcher", Launcher::kMissing, {L"--hidden"}, {}, 1, nullptr},
      {"launcher cannot start", Launcher::kNotAProgram, {L"--hidden"}, {}, 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstalledLayout layout(kChild, c.launcher);
    std::vector<std::wstring> arguments = {L"restart"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const auto result = RunChild(layout.Client(), arguments, c.environment);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exit_code, c.exit_code);
    const auto recorded = layout.Recorded(c.recorded != nullptr);
    if (c.recorded != nullptr) {
      ASSERT_TRUE(recorded.has_value());
      EXPECT_EQ(*recorded, layout.LauncherCommandLine(c.recorded));
    } else {
      EXPECT_FALSE(recorded.has_value());
    }
  }
}

}  // namespace
}  // namespace quorvel::client
