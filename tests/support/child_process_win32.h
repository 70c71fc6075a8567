#pragma once

// Runs a test's child program to its end or to a bound. What it writes goes
// to files, never pipes: Wine's desktop process, when a child starts it again,
// inherits the child's handles and outlives it, so a pipe would not reach its
// end until every window program beside it had ended.
//
// Every child runs in this test program's job, which ends it and whatever it
// starts when the test program ends, however that ends: Wine gives each
// Windows process a session of its own, so no signal on the Unix side reaches
// a test's children.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quorvel::test_support {

struct ChildStart {
  std::wstring command_line;  // the program's name first, quoted for its parser
  std::wstring environment;   // a Unicode environment block; empty: this process's
  std::string input;          // what its standard input holds
  bool errors_apart = false;  // standard error into ChildRun::err instead of out
  std::uint32_t flags = 0;    // more process-creation flags
  std::uint32_t limit_ms = 60000;
};

struct ChildRun {
  bool finished = false;  // false: still running at the bound, and ended there
  std::uint32_t exit_code = 0;
  std::string out;
  std::string err;
};

/// Places a child created with CREATE_SUSPENDED in this test program's job
/// and lets it run. One that cannot join the job is ended, and this throws
/// std::runtime_error.
void ResumeInTestJob(void* process, void* thread);

/// Waits for a started child at most `limit_ms`; one still running then is
/// ended and the test fails naming `program` and the bound. True: it ended
/// by itself.
bool AwaitChild(void* process, const std::filesystem::path& program, std::uint32_t limit_ms);

/// A started child with its standard streams in files. A child still running
/// when this is destroyed is ended.
class Child {
 public:
  /// Throws std::runtime_error naming the program and the system's error when
  /// it cannot be started; its stream files are kept then, and named.
  Child(const std::filesystem::path& program, const ChildStart& start);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  std::uint32_t ProcessId() const;
  /// Its first thread, the one that runs its main function.
  std::uint32_t MainThreadId() const;
  bool Running() const;
  /// What it has written to its standard output so far.
  std::string OutSoFar() const;
  /// Waits for its end at most `limit_ms` from now; one still running then is
  /// ended, the test fails naming it and the bound, and what it wrote is
  /// returned all the same.
  ChildRun Finish(std::uint32_t limit_ms);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// Wine sometimes refuses a start with ERROR_INTERNAL_ERROR (1359) when the new
/// process ends during its start-up without a status: such a start is tried
/// once more, printed and counted here; a second refusal fails the start.
std::uint32_t RetriedStarts();

/// For the support's own tests: the errors that the next starts report instead
/// of asking the system, one a start.
void RefuseNextStarts(std::vector<std::uint32_t> errors);

/// A Child waited for `start.limit_ms` from its start.
ChildRun RunToEnd(const std::filesystem::path& program, const ChildStart& start);

}  // namespace quorvel::test_support
