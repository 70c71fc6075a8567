/*
 * Starts a program for the app tests through the shared runner, handing it a command line, a time
 * limit and a copy of this process's environment in which the given pairs replace variables of the
 * same name.
 */
#include "tests/app/child_process_win32.h"

#include <windows.h>

#include "app/launcher.h"
#include "tests/support/child_process_win32.h"

namespace quorvel::client::testing {
namespace {

// The environment block: this process's variables with the given ones set.
std::wstring EnvironmentBlock(const std::vector<std::pair<std::wstring, std::wstring>>& added) {
  std::wstring block;
  wchar_t* current = GetEnvironmentStringsW();
  // Entries lie end to end, each with its own zero; an empty one ends the block.
  for (const wchar_t* entry = current; *entry != L'\0'; entry += wcslen(entry) + 1) {
    const std::wstring text = entry;
    bool replaced = false;
    for (const auto& [name, value] : added) {
      // The "=" keeps PATH from matching PATHEXT; case is ignored, so Path replaces PATH.
      replaced = replaced || _wcsnicmp(text.c_str(), (name + L"=").c_str(), name.size() + 1) == 0;
    }
    if (!replaced) block += text + L'\0';
  }
  FreeEnvironmentStringsW(current);
  for (const auto& [name, value] : added) block += name + L"=" + value + L'\0';
  // This second zero after the last entry marks the block's end.
  block += L'\0';
  return block;
}

}  // namespace

ChildResult RunChild(const std::filesystem::path& program, const std::vector<std::wstring>& arguments,
                     const std::vector<std::pair<std::wstring, std::wstring>>& environment, std::uint32_t limit_ms) {
  test_support::ChildStart start;
  start.command_line = BuildCommandLine(program.wstring(), arguments);
  start.environment = EnvironmentBlock(environment);
  start.flags = CREATE_NO_WINDOW;
  start.limit_ms = limit_ms;
  const test_support::ChildRun run = test_support::RunToEnd(program, start);
  return ChildResult{run.finished, run.exit_code, run.out};
}

}  // namespace quorvel::client::testing
