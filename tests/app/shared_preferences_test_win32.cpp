/*
 * Checks on Windows that saving preferences to a shared file loses nothing when another process or
 * handle is in the way. The tests work on real files through DefaultTextStorage, each in its own
 * folder, with a .lock and a .tmp file beside the target. The cases are two helper processes
 * saving at once, a lock file held open, and a target that cannot be replaced; a refused save must
 * leave the old file whole and succeed on a retry.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/client_preferences.h"
#include "app/text_storage.h"
#include "tests/app/test_helpers.h"
#include "tests/support/child_process_win32.h"

namespace quorvel::client {
namespace {

namespace fs = std::filesystem;

using testing::ErrorText;
using testing::ReadBytes;
using testing::WriteBytes;

class SharedPreferencesTest : public ::testing::Test {
 protected:
  // Declared before path_, whose initialiser reads it.
  testing::TempFolder folder_;
  fs::path path_ = folder_.path() / "client-preferences.txt";
};

// Two client processes save different keys to one player folder at once.
TEST_F(SharedPreferencesTest, TwoProcessesSavingAtOnceLoseNoChange) {
  WriteBytes(path_, "future_key 7\r\nbrightness 1.5\r\n");
  const int kRounds = 60;
  std::vector<PROCESS_INFORMATION> processes;
  for (const char* key : {"mouse_x", "mouse_y"}) {
    std::wstring command = L"\"" QUORVEL_SAVE_HELPER L"\" \"" + folder_.path().wstring() + L"\" " +
                           std::wstring(key, key + std::char_traits<char>::length(key)) + L" " +
                           std::to_wstring(kRounds);
    // The helpers share our output, so a failed save shows its reason in the test log.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    // CreateProcessW may write to the command line, hence the mutable buffer. TRUE lets the child
    // inherit the standard handles set above, and the child runs nothing until it is resumed.
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr,
                               &startup, &process))
        << GetLastError();
    test_support::ResumeInTestJob(process.hProcess, process.hThread);
    processes.push_back(process);
  }
  // Waiting starts after both have been launched, so their saves can overlap.
  for (PROCESS_INFORMATION& process : processes) {
    test_support::AwaitChild(process.hProcess, QUORVEL_SAVE_HELPER, 120000);
    // If the exit code cannot be read, 99 stays and the check fails.
    DWORD code = 99;
    GetExitCodeProcess(process.hProcess, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }

  testing::FakeVolume sound;
  ClientPreferences reader(&sound, path_, true, &DefaultTextStorage());
  EXPECT_EQ(reader.mouse_x, 0.6f);
  EXPECT_EQ(reader.mouse_y, 0.6f);
  EXPECT_EQ(reader.brightness, 1.5f);
  const std::string text = ReadBytes(path_);
  EXPECT_EQ(text.rfind("future_key 7\nbrightness 1.5\n", 0), 0u) << text;
  // A lost or doubled line would change the count even where the values above still read back
  // right.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 36) << text;
  EXPECT_FALSE(fs::exists(WithSuffix(path_, ".tmp")));
}

TEST_F(SharedPreferencesTest, LockOpenInAnotherHandleRefusesAndChangesNothing) {
  WriteBytes(path_, "brightness 1.5\n");
  // Share mode 0 makes other opens of the lock file fail while this handle is open, even from the
  // same process.
  HANDLE other = CreateFileW(WithSuffix(path_, ".lock").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  testing::FakeVolume sound;
  ClientPreferences prefs(&sound, path_, true, &DefaultTextStorage());
  prefs.brightness = 0.5f;
  EXPECT_EQ(ErrorText([&] { prefs.Save(); }), kLockHeldElsewhereText);
  EXPECT_EQ(ReadBytes(path_), "brightness 1.5\n");
  EXPECT_FALSE(fs::exists(WithSuffix(path_, ".tmp")));
  CloseHandle(other);
  // The lock file is still on disk, so it is the open handle and not the file's presence that
  // blocks. prefs also kept 0.5 through the failed save.
  prefs.Save();
  EXPECT_EQ(ClientPreferences(&sound, path_, true, &DefaultTextStorage()).brightness, 0.5f);
}

TEST_F(SharedPreferencesTest, RenameBlockedByAnOpenTargetKeepsTheOldFile) {
  WriteBytes(path_, "brightness 1.5\n");
  // Open without delete sharing: the file cannot be replaced meanwhile.
  HANDLE reader = CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  testing::FakeVolume sound;
  ClientPreferences prefs(&sound, path_, true, &DefaultTextStorage());
  prefs.brightness = 0.5f;
  EXPECT_EQ(ErrorText([&] { prefs.Save(); }), kCannotReplaceText);
  CloseHandle(reader);
  EXPECT_EQ(ReadBytes(path_), "brightness 1.5\n");
  prefs.Save();
  EXPECT_EQ(ClientPreferences(&sound, path_, true, &DefaultTextStorage()).brightness, 0.5f);
  // Checked after a failed and a successful save: neither may leave a temporary file.
  EXPECT_FALSE(fs::exists(WithSuffix(path_, ".tmp")));
}

}  // namespace
}  // namespace quorvel::client
