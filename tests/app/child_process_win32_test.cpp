#include "tests/support/child_process_win32.h"

#include <windows.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/app/child_process_win32.h"
#include "tests/app/client_child_process_win32.h"

namespace quorvel::client {
namespace {

const std::filesystem::path kHangingChild = QUORVEL_TEST_LOG_CRASH_CHILD;

TEST(ChildProcess, AChildStillRunningAtItsBoundIsEndedAndNamed) {
  testing::ChildResult result;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_NONFATAL_FAILURE(result = testing::RunChild(kHangingChild, {L"hang"}, {}, 1500),
                          "app_log_crash_child.exe did not end within 1500 ms; it was ended");
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));
  EXPECT_FALSE(result.finished);
  EXPECT_EQ(result.exit_code, 99u);
  EXPECT_EQ(result.output, "hanging\r\n") << "what it wrote before it was ended";

  // The client's runner, with its own bound, keeps the same promise.
  ProcessResult client_result;
  EXPECT_NONFATAL_FAILURE(client_result = RunClient({L"hang"}, {}, kHangingChild, 1500),
                          "app_log_crash_child.exe did not end within 1500 ms; it was ended");
  EXPECT_EQ(client_result.exit_code, 99u);
  EXPECT_EQ(client_result.out, "hanging\r\n");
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
