#pragma once

// Runs the real client (built beside the test) as a child process with its
// standard streams on pipes.

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "renderer/platform_services.h"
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

inline std::string ReadAll(HANDLE pipe) {
  std::string bytes;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &read, nullptr) && read > 0) {
    bytes.append(buffer, read);
  }
  return bytes;
}

/// The client beside the test: QuorvelClient, linked so that its C runtime
/// refuses "\\?\" names as Windows' own does.
inline std::filesystem::path ClientProgram() {
  return osk::renderer::ExecutableDirectory() / L"QuorvelClientUnderTest.exe";
}

inline ProcessResult RunClient(const std::vector<std::wstring>& arguments, const std::string& input = {},
                               const std::filesystem::path& program = ClientProgram()) {
  // Wine starts its desktop process on first use of the window station; when
  // a child starts it, the desktop inherits the child's pipes and outlives
  // it, so they never reach end of file. Started here, it holds only ours.
  static const bool desktop_ready = GetDesktopWindow() != nullptr;
  (void)desktop_ready;
  std::wstring command_line = Quote(program.wstring());
  for (const std::wstring& argument : arguments) command_line += L" " + Quote(argument);

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE in_read, in_write, out_read, out_write, err_read, err_write;
  if (!CreatePipe(&in_read, &in_write, &inherit, 0) || !CreatePipe(&out_read, &out_write, &inherit, 0) ||
      !CreatePipe(&err_read, &err_write, &inherit, 0)) {
    throw std::runtime_error("CreatePipe failed");
  }
  // The parent's ends must not leak into the child, or the pipes never close.
  for (HANDLE own : {in_write, out_read, err_read}) SetHandleInformation(own, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in_read;
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    throw std::runtime_error("CreateProcessW failed");
  }
  CloseHandle(in_read);
  CloseHandle(out_write);
  CloseHandle(err_write);

  ProcessResult result;
  std::thread out_reader([&] { result.out = ReadAll(out_read); });
  std::thread err_reader([&] { result.err = ReadAll(err_read); });
  DWORD written = 0;
  if (!input.empty()) {
    WriteFile(in_write, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
  }
  CloseHandle(in_write);
  out_reader.join();
  err_reader.join();
  // Each run ends itself (a script's quit, --duration-ms); this bounds a hung one.
  WaitForSingleObject(process.hProcess, 180000);
  GetExitCodeProcess(process.hProcess, &result.exit_code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  CloseHandle(out_read);
  CloseHandle(err_read);
  return result;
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
