#pragma once

// Runs the real client (built beside the test) as a child process, its
// standard streams in files.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "data/file_paths.h"
#include "renderer/platform_services.h"
#include "tests/support/child_process_win32.h"
#include "tests/support/unique_temp_path.h"
#include "tools/sample_data/sample_data_set.h"

namespace quorvel::client {

struct ProcessResult {
  DWORD exit_code = 0;
  std::string out;
  std::string err;
};

// Quotes one argument for the child's command-line parser: backslashes are
// literal unless they precede a double quote.
inline std::wstring Quote(const std::wstring& argument) {
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') backslashes = backslashes * 2 + 1;
    quoted.append(backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(backslashes * 2, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

/// The client beside the test: QuorvelClient, linked so that its C runtime
/// refuses "\\?\" names as Windows' own does.
inline std::filesystem::path ClientProgram() {
  return osk::renderer::ExecutableDirectory() / L"QuorvelClientUnderTest.exe";
}

/// Gives a client started with a player folder Classic texture filtering,
/// unless the folder already holds preferences. Wine's Direct3D 11 is a
/// software rasteriser whose anisotropic filter has no cap: one frame with a
/// triangle seen almost edge-on can take minutes there.
inline void PreferClassicFiltering(const std::vector<std::wstring>& arguments) {
  const auto named = std::find(arguments.begin(), arguments.end(), L"--user-dir");
  if (named == arguments.end() || named + 1 == arguments.end()) return;
  // Asked of the system: the test's C runtime refuses "\\?\" names.
  const std::filesystem::path folder = *(named + 1);
  const std::filesystem::path file = folder / L"client-preferences.txt";
  std::error_code ignored;
  if (!data::CreateFolders(folder, ignored) || data::KindOfPath(file, ignored) != data::PathKind::kMissing) return;
  std::ofstream(file, std::ios::binary) << "texture_filtering 1\n";
}

inline test_support::ChildStart ClientStart(const std::vector<std::wstring>& arguments, const std::string& input,
                                            const std::filesystem::path& program, std::uint32_t limit_ms) {
  PreferClassicFiltering(arguments);
  test_support::ChildStart start;
  start.command_line = Quote(program.wstring());
  for (const std::wstring& argument : arguments) start.command_line += L" " + Quote(argument);
  start.input = input;
  start.errors_apart = true;
  start.limit_ms = limit_ms;
  return start;
}

/// Runs the client (or `program`) to its end with `input` on its standard
/// input. Each run ends itself (a script's quit, --duration-ms); one still
/// running at `limit_ms` is ended and fails the test.
inline ProcessResult RunClient(const std::vector<std::wstring>& arguments, const std::string& input = {},
                               const std::filesystem::path& program = ClientProgram(),
                               std::uint32_t limit_ms = 180000) {
  const test_support::ChildRun run = test_support::RunToEnd(program, ClientStart(arguments, input, program, limit_ms));
  return ProcessResult{run.exit_code, run.out, run.err};
}

/// A client's --duration-ms where the test ends the session on an event: the
/// client ends by itself (with its summary) only if that event never comes.
inline constexpr std::uint32_t kHangBoundMs = 150000;

/// True once the file (a log the client writes as it goes) holds every one of `texts`.
inline bool FileHoldsAll(const std::filesystem::path& path, const std::vector<std::string>& texts) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return std::all_of(texts.begin(), texts.end(),
                     [&](const std::string& text) { return bytes.find(text) != std::string::npos; });
}

/// Asks the client's main thread to quit, as closing its window does (a
/// hidden client has none); false while the thread has no message queue yet.
inline bool AskClientToQuit(const test_support::Child& client) {
  return PostThreadMessageW(client.MainThreadId(), WM_QUIT, 0, 0) != FALSE;
}

/// Runs the client as RunClient does, and once `done` holds (what the test
/// checks has happened) asks it to quit, as closing its window does. A slow
/// machine only makes that later: the client's own ends (a far --duration-ms)
/// and `limit_ms` are for a hang.
inline ProcessResult RunClientUntil(const std::vector<std::wstring>& arguments, const std::function<bool()>& done,
                                    const std::filesystem::path& program = ClientProgram(),
                                    std::uint32_t limit_ms = 180000) {
  test_support::Child client(program, ClientStart(arguments, {}, program, limit_ms));
  const auto started = std::chrono::steady_clock::now();
  const auto bound = started + std::chrono::milliseconds(limit_ms);
  bool asked = false;
  while (client.Running() && std::chrono::steady_clock::now() < bound) {
    if (!asked && done()) asked = AskClientToQuit(client);
    Sleep(20);
  }
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  const test_support::ChildRun run =
      client.Finish(limit_ms - static_cast<std::uint32_t>(std::min<std::int64_t>(spent.count(), limit_ms)));
  return ProcessResult{run.exit_code, run.out, run.err};
}

/// A folder of its own per test with the sample data in "data"; the client
/// runs as if the launcher started it, so its log lands in the player folder.
class ClientFolderTest : public ::testing::Test {
 protected:
  explicit ClientFolderTest(const char* name) : name_(name) {}
  void SetUp() override {
    root_ = test_support::UniqueTempPath(name_);
    tools::WriteSampleDataFolder(root_ / "data");
    SetEnvironmentVariableW(L"QUORVEL3_LAUNCHER", L"1");
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"QUORVEL3_LAUNCHER", nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  std::filesystem::path root_;

 private:
  const char* name_;
};

}  // namespace quorvel::client
