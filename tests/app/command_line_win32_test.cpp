/*
 * Checks BuildCommandLine by a round trip: the program and arguments are joined into one string,
 * Windows splits it again, and the list must come back unchanged.
 */
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/launcher.h"

namespace quorvel::client {
namespace {

// What the platform's own splitter makes of a command line.
std::vector<std::wstring> Split(const std::wstring& command_line) {
  int count = 0;
  wchar_t** parts = CommandLineToArgvW(command_line.c_str(), &count);
  std::vector<std::wstring> result;
  // A failed split gives an empty list, which cannot equal an expectation that starts with the
  // program.
  if (parts == nullptr) return result;
  for (int i = 0; i < count; ++i) result.emplace_back(parts[i]);
  // One call frees the array and its strings together, so the copies must be made first.
  LocalFree(parts);
  return result;
}

TEST(BuildCommandLine, PlatformSplitterGivesTheArgumentsBack) {
  struct Case {
    const char* name;
    std::vector<std::wstring> arguments;
  };
  const Case cases[] = {
      {"plain", {L"--connect", L"127.0.0.1", L"--port", L"2627"}},
      {"empty arguments", {L"", L"a", L""}},
      {"blanks and tabs", {L"x y", L"\tlead", L"trail ", L"  "}},
      {"quotes", {L"a\"b", L"\"", L"\"\"", L"\"quoted\""}},
      {"backslashes", {L"C:\\dir\\", L"c d\\", L"c d\\\\", L"\\\\server\\share dir\\"}},
      {"backslashes before quotes", {L"a\\\"b", L"a\\\\\"b", L"\\\"", L"x \\\\\\\" y"}},
      {"line feed and vertical tab", {L"a\nb", L"a\vb"}},
      {"non-ASCII", {L"Spieler \u00fc", L"\u73a9\u5bb6"}},
      {"looks like options", {L"--user-dir", L"D:\\Players\\One Two\\", L"--help"}},
  };
  const std::wstring program = L"C:\\Games\\Launcher Root\\Quorvel.exe";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::wstring> expected = {program};
    expected.insert(expected.end(), c.arguments.begin(), c.arguments.end());
    EXPECT_EQ(Split(BuildCommandLine(program, c.arguments)), expected);
  }
}

}  // namespace
}  // namespace quorvel::client
