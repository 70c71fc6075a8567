// Linked into every Windows test program. Wine reports exit 0 for a program
// that was ended from outside (its server ended, a signal), so the runner
// (cmake/wine_run.sh) counts a run as passed only once the program has
// written the file it names in QUORVEL_RUN_END_RECORD, at GoogleTest's end of
// the whole program: after every repeat, never inside a test. GoogleTest
// clears its results at each repeat, so a failure of any repeat is kept here.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

class RunEndRecord : public ::testing::EmptyTestEventListener {
 public:
  explicit RunEndRecord(std::wstring path) : path_(std::move(path)) {}

  void OnTestIterationEnd(const ::testing::UnitTest& unit_test, int /*iteration*/) override {
    if (!unit_test.Passed()) a_repeat_failed_ = true;
  }

  void OnTestProgramEnd(const ::testing::UnitTest& unit_test) override {
    HANDLE file = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      std::fprintf(stderr, "Cannot write the run's end record: error %lu\n", GetLastError());
      return;
    }
    const std::string text = unit_test.Passed() && !a_repeat_failed_ ? "passed\n" : "failed\n";
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
  }

 private:
  std::wstring path_;
  bool a_repeat_failed_ = false;
};

// Taken out of the environment at once: a child this program starts (another
// test program among them) must not record this program's end.
const bool kRunEndRecordListening = [] {
  const wchar_t* const name = L"QUORVEL_RUN_END_RECORD";
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return false;
  std::wstring path(size, L'\0');
  path.resize(GetEnvironmentVariableW(name, path.data(), size));
  SetEnvironmentVariableW(name, nullptr);
  ::testing::UnitTest::GetInstance()->listeners().Append(new RunEndRecord(path));
  return true;
}();

}  // namespace
