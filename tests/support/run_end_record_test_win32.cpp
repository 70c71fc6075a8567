#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/child_process_win32.h"
#include "tests/support/unique_temp_path.h"

namespace quorvel::test_support {
namespace {

const std::filesystem::path kProbe = QUORVEL_TEST_RUN_END_PROBE;

struct RepeatCase {
  const wchar_t* failing_repeat;  // nullptr: no repeat fails
  const char* record;
  std::uint32_t exit_code;
};

class RunEndRecordRepeats : public ::testing::TestWithParam<RepeatCase> {};

// The record is what the runner trusts when Wine's server kills a program
// after it recorded its end: it must say failed when any repeat failed, not
// only the last, as GoogleTest's own results (cleared at each repeat) would.
TEST_P(RunEndRecordRepeats, TheRecordSaysFailedWhenAnyRepeatFailed) {
  const RepeatCase& row = GetParam();
  const std::filesystem::path record = UniqueTempPath("run_end_record");
  // This program took its own record's name out of the environment when it
  // started: setting the name now reaches only the probe.
  ASSERT_TRUE(SetEnvironmentVariableW(L"QUORVEL_RUN_END_RECORD", record.c_str()));
  ASSERT_TRUE(SetEnvironmentVariableW(L"QUORVEL_PROBE_FAILING_REPEAT", row.failing_repeat));
  ChildStart start;
  start.command_line = L"\"" + kProbe.wstring() + L"\" --gtest_repeat=2";
  const ChildRun run = RunToEnd(kProbe, start);
  SetEnvironmentVariableW(L"QUORVEL_RUN_END_RECORD", nullptr);
  SetEnvironmentVariableW(L"QUORVEL_PROBE_FAILING_REPEAT", nullptr);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exit_code, row.exit_code) << run.out;
  std::ifstream in(record, std::ios::binary);
  ASSERT_TRUE(in) << "the probe recorded no end: " << run.out;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  std::filesystem::remove(record);
  EXPECT_EQ(text, row.record) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Repeats, RunEndRecordRepeats,
                         ::testing::Values(RepeatCase{nullptr, "passed\n", 0}, RepeatCase{L"1", "failed\n", 1},
                                           RepeatCase{L"2", "failed\n", 1}));

}  // namespace
}  // namespace quorvel::test_support
