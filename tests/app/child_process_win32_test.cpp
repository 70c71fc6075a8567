#include "tests/support/child_process_win32.h"

#include <windows.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/app/child_process_win32.h"
#include "tests/app/client_child_process_win32.h"

namespace quorvel::client {
namespace {

const std::filesystem::path kHangingChild = QUORVEL_TEST_LOG_CRASH_CHILD;
// Reached only by a hang: the waits below are for events, not for a time.
constexpr DWORD kHangBoundMs = 120000;

// What the child has written once it holds `text`; the test fails at the bound.
std::string AwaitOutput(const test_support::Child& child, const std::string& text) {
  const auto bound = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangBoundMs);
  std::string said = child.OutSoFar();
  while (said.find(text) == std::string::npos && std::chrono::steady_clock::now() < bound) {
    Sleep(20);
    said = child.OutSoFar();
  }
  EXPECT_NE(said.find(text), std::string::npos) << "no \"" << text << "\" within " << kHangBoundMs << " ms";
  return said;
}

test_support::ChildStart HangingChildStart(const std::wstring& mode) {
  test_support::ChildStart start;
  start.command_line = Quote(kHangingChild.wstring()) + L" " + mode;
  return start;
}

// The bound counts from when the runner starts to wait: the child is seen
// running (it has written its line) first, so how long Wine takes to start it
// is no part of what is checked.
TEST(ChildProcess, AChildStillRunningAtItsBoundIsEndedAndNamed) {
  test_support::Child child(kHangingChild, HangingChildStart(L"hang"));
  AwaitOutput(child, "hanging\r\n");
  test_support::ChildRun run;
  const auto waiting = std::chrono::steady_clock::now();
  EXPECT_NONFATAL_FAILURE(run = child.Finish(1500), "app_log_crash_child.exe did not end within 1500 ms; it was ended");
  EXPECT_GE(std::chrono::steady_clock::now() - waiting, std::chrono::milliseconds(1500));
  EXPECT_FALSE(run.finished);
  EXPECT_EQ(run.exit_code, 99u);
  EXPECT_EQ(run.out, "hanging\r\n") << "what it wrote before it was ended";
}

// Both runners of the app tests hand their bound on; their bound counts from
// before Wine starts the child, so what it wrote by then is not checked here.
TEST(ChildProcess, TheRunnersEndAChildAtTheirOwnBound) {
  testing::ChildResult result;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_NONFATAL_FAILURE(result = testing::RunChild(kHangingChild, {L"hang"}, {}, 1500),
                          "app_log_crash_child.exe did not end within 1500 ms; it was ended");
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));
  EXPECT_FALSE(result.finished);
  EXPECT_EQ(result.exit_code, 99u);

  ProcessResult client_result;
  EXPECT_NONFATAL_FAILURE(client_result = RunClient({L"hang"}, {}, kHangingChild, 1500),
                          "app_log_crash_child.exe did not end within 1500 ms; it was ended");
  EXPECT_EQ(client_result.exit_code, 99u);
}

// A test program's children end with it however it ends; here a program that
// started a child through the same runner is ended from outside.
TEST(ChildProcess, AChildEndsWithTheProgramThatStartedIt) {
  test_support::Child holder(kHangingChild, HangingChildStart(L"hold-hanging-child"));
  const std::string said = AwaitOutput(holder, "\n");
  ASSERT_EQ(said.rfind("child ", 0), 0u) << said;
  HANDLE child = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, std::stoul(said.substr(6)));
  ASSERT_NE(child, nullptr) << said;
  EXPECT_EQ(WaitForSingleObject(child, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "running while its holder runs";

  HANDLE holder_process = OpenProcess(PROCESS_TERMINATE, FALSE, holder.ProcessId());
  ASSERT_NE(holder_process, nullptr);
  TerminateProcess(holder_process, 7);
  CloseHandle(holder_process);
  EXPECT_EQ(holder.Finish(kHangBoundMs).exit_code, 7u);
  EXPECT_EQ(WaitForSingleObject(child, kHangBoundMs), static_cast<DWORD>(WAIT_OBJECT_0))
      << "the child outlived the program that started it";
  TerminateProcess(child, 0);
  CloseHandle(child);
}

// A program that cannot be started is named with the system's error, and the
// files its output would have gone to stay for the reader.
TEST(ChildProcess, AFailedStartNamesTheProgramAndErrorAndKeepsTheOutputFiles) {
  const std::filesystem::path missing = kHangingChild.parent_path() / L"no_such_child.exe";
  test_support::ChildStart start;
  start.command_line = Quote(missing.wstring());
  start.errors_apart = true;
  std::string message;
  try {
    test_support::Child child(missing, start);
  } catch (const std::runtime_error& error) {
    message = error.what();
  }
  EXPECT_EQ(message.rfind("Cannot start no_such_child.exe: error 2 (", 0), 0u) << message;
  const std::regex kept(R"(its output, kept: (.+?) "", (.+?) ""$)");
  std::smatch files;
  ASSERT_TRUE(std::regex_search(message, files, kept)) << message;
  for (std::size_t i = 1; i <= 2; ++i) {
    SCOPED_TRACE(files[i].str());
    EXPECT_TRUE(std::filesystem::is_regular_file(files[i].str()));
    std::filesystem::remove(files[i].str());
  }
}

// Wine refuses a start now and then with ERROR_INTERNAL_ERROR: that one alone
// is tried once more, and counted; a second refusal, or any other error, fails.
TEST(ChildProcess, OnlyWinesRefusedStartIsTriedOnceMore) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> refusals;
    const char* failure;  // null: it starts
    std::uint32_t retried;
  };
  const Case cases[] = {
      {"refused once", {ERROR_INTERNAL_ERROR}, nullptr, 1},
      {"refused twice", {ERROR_INTERNAL_ERROR, ERROR_INTERNAL_ERROR}, "error 1359 (", 1},
      {"another error", {ERROR_ACCESS_DENIED, ERROR_INTERNAL_ERROR}, "error 5 (", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t before = test_support::RetriedStarts();
    test_support::RefuseNextStarts(c.refusals);
    std::string message;
    try {
      test_support::Child child(kHangingChild, HangingChildStart(L"hang"));
      AwaitOutput(child, "hanging\r\n");
    } catch (const std::runtime_error& error) {
      message = error.what();
    }
    test_support::RefuseNextStarts({});
    EXPECT_EQ(test_support::RetriedStarts() - before, c.retried);
    if (c.failure == nullptr) {
      EXPECT_EQ(message, "");
    } else {
      EXPECT_EQ(message.rfind(std::string("Cannot start app_log_crash_child.exe: ") + c.failure, 0), 0u) << message;
    }
  }
}

// A process the child leaves behind holding its output (as Wine's desktop
// does when the child starts it) must not hold back the child's own result.
TEST(ChildProcess, TheResultComesWhenTheChildEndsNotItsHeir) {
  const ProcessResult r = RunClient({L"leave-heir"}, {}, kHangingChild, 60000);
  EXPECT_EQ(r.exit_code, 0u);
  EXPECT_EQ(r.err, "leaving\r\n");
  ASSERT_EQ(r.out.rfind("heir ", 0), 0u) << r.out;
  const DWORD heir_id = static_cast<DWORD>(std::stoul(r.out.substr(5)));
  HANDLE heir = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, heir_id);
  ASSERT_NE(heir, nullptr) << "the heir should still be running";
  EXPECT_EQ(WaitForSingleObject(heir, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  TerminateProcess(heir, 0);
  WaitForSingleObject(heir, 10000);
  CloseHandle(heir);
}

}  // namespace
}  // namespace quorvel::client
