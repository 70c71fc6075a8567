#include "tests/app/child_process_win32.h"

#include <windows.h>

#include <thread>

#include "app/launcher.h"

namespace quorvel::client::testing {
namespace {

// The environment block: this process's variables with the given ones set.
std::wstring EnvironmentBlock(const std::vector<std::pair<std::wstring, std::wstring>>& added) {
  std::wstring block;
  wchar_t* current = GetEnvironmentStringsW();
  for (const wchar_t* entry = current; *entry != L'\0'; entry += wcslen(entry) + 1) {
    const std::wstring text = entry;
    bool replaced = false;
    for (const auto& [name, value] : added) {
      replaced = replaced || _wcsnicmp(text.c_str(), (name + L"=").c_str(), name.size() + 1) == 0;
    }
    if (!replaced) block += text + L'\0';
  }
  FreeEnvironmentStringsW(current);
  for (const auto& [name, value] : added) block += name + L"=" + value + L'\0';
  block += L'\0';
  return block;
}

}  // namespace

ChildResult RunChild(const std::filesystem::path& program, const std::vector<std::wstring>& arguments,
                     const std::vector<std::pair<std::wstring, std::wstring>>& environment, std::uint32_t limit_ms) {
  ChildResult result;
  SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inheritable, 0)) return result;
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  HANDLE null_input =
      CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr);

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_input;
  startup.hStdOutput = write_end;
  startup.hStdError = write_end;
  std::wstring command_line = BuildCommandLine(program.wstring(), arguments);
  std::wstring block = EnvironmentBlock(environment);
  PROCESS_INFORMATION process{};
  const BOOL created =
      CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                     CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, block.data(), nullptr, &startup, &process);
  CloseHandle(write_end);
  CloseHandle(null_input);
  if (!created) {
    CloseHandle(read_end);
    return result;
  }
  std::thread reader([&] {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(read_end, buffer, sizeof(buffer), &got, nullptr) && got > 0) {
      result.output.append(buffer, got);
    }
  });
  if (WaitForSingleObject(process.hProcess, limit_ms) == WAIT_OBJECT_0) {
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    result.finished = true;
    result.exit_code = code;
  } else {
    TerminateProcess(process.hProcess, 99);
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // The launcher the child may start inherits no handle, so the pipe ends here.
  reader.join();
  CloseHandle(read_end);
  return result;
}

}  // namespace quorvel::client::testing
