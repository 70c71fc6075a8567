#pragma once

// Runs a test's child program to its end or to a bound. What it writes goes
// to files, never pipes: Wine's desktop process, when a child starts it again,
// inherits the child's handles and outlives it, so a pipe would not reach its
// end until every window program beside it had ended.

#include <cstdint>
#include <filesystem>
#include <string>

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

/// Waits for a started child at most `limit_ms`; one still running then is
/// ended and the test fails naming `program` and the bound. True: it ended
/// by itself.
bool AwaitChild(void* process, const std::filesystem::path& program, std::uint32_t limit_ms);

/// Waits for the child at most `limit_ms`; one still running then is ended,
/// the test fails naming it and the bound, and what it wrote is returned all
/// the same. Throws std::runtime_error when the child cannot be started.
ChildRun RunToEnd(const std::filesystem::path& program, const ChildStart& start);

}  // namespace quorvel::test_support
