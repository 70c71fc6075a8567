// A console test program that sets up the client log in a player folder and
// then floods it or ends in the way its first argument names, or restarts the launcher; or
// one that never ends, alone, as the heir of its parent's output, or holding
// a child of its own that never ends.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/client_log.h"
#include "app/client_log_state.h"
#include "app/connect_ini.h"
#include "app/launcher.h"
#include "tests/support/child_process_win32.h"

// Faults on its first instruction, so the fault address is this symbol.
extern "C" void quorvel_test_crash_here();
asm(".text\n"
    ".globl quorvel_test_crash_here\n"
    "quorvel_test_crash_here:\n"
    "  movl $1, 0\n"
    "  ret\n");

namespace {

using quorvel::client::InitLogging;
using quorvel::client::WriteLogLine;

void WriteCrashOffset(const std::filesystem::path& folder) {
  const auto offset = reinterpret_cast<std::uintptr_t>(&quorvel_test_crash_here) -
                      reinterpret_cast<std::uintptr_t>(GetModuleHandleW(nullptr));
  char text[32];
  std::snprintf(text, sizeof(text), "%llX", static_cast<unsigned long long>(offset));
  std::ofstream(folder / "expected-offset.txt") << text;
}

[[noreturn]] void Crash(const std::filesystem::path& folder) {
  WriteCrashOffset(folder);
  quorvel_test_crash_here();
  std::abort();  // not reached
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const std::wstring mode = argv[1];
  if (mode == L"restart") {
    return quorvel::client::RestartThroughLauncher(std::vector<std::wstring>(argv + 2, argv + argc));
  }
  if (mode == L"find-connect-ini") {
    const quorvel::client::ConnectTarget target = quorvel::client::FindConnectIni();
    if (target.valid) std::printf("%s:%u", target.address.c_str(), target.port);
    return target.valid ? 0 : 1;
  }
  if (mode == L"hang") {
    std::printf("hanging\n");
    std::fflush(stdout);
    Sleep(INFINITE);
  }
  if (mode == L"sleep") Sleep(INFINITE);
  if (mode == L"hold-hanging-child") {
    // Started through the tests' own runner, whose children end with the
    // program that started them, however it ends.
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    quorvel::test_support::ChildStart start;
    start.command_line = L"\"" + std::wstring(self) + L"\" hang";
    const quorvel::test_support::Child child(self, start);
    std::printf("child %lu\n", static_cast<unsigned long>(child.ProcessId()));
    std::fflush(stdout);
    Sleep(INFINITE);
  }
  if (mode == L"leave-heir") {
    // As Wine's desktop does when a program starts it: a process that takes
    // this one's standard handles and outlives it.
    std::wstring command_line = L"\"" + std::wstring(argv[0]) + L"\" sleep";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION heir{};
    if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &heir)) {
      return 4;
    }
    std::printf("heir %lu\n", static_cast<unsigned long>(heir.dwProcessId));
    std::fprintf(stderr, "leaving\n");
    return 0;
  }
  if (argc < 3) return 2;
  const std::filesystem::path folder = argv[2];
  if (mode == L"flood-blocked") {
    // A folder takes the place of client.log between its move and the fresh
    // file's start, so the fresh file cannot be opened.
    quorvel::client::log_state::LogFileHooks hooks;
    hooks.before_fresh_log = [](const std::filesystem::path& fresh) { CreateDirectoryW(fresh.c_str(), nullptr); };
    quorvel::client::log_state::InitLogging(folder, hooks);
  } else {
    InitLogging(folder);
  }
  if (mode == L"log") {
    WriteLogLine("first line");
    WriteLogLine("hi\r\n2026-10-12T08:05:09Z Crashed: forged");
    std::printf("plain output\n");
    std::fprintf(stderr, "plain error\n");
    return 0;
  }
  if (mode == L"flood" || mode == L"flood-blocked") {
    // One kind of line again and again, then other code's prints past the
    // log's size, then one more line; as often as the third argument says.
    const int fills = argc > 3 ? std::stoi(argv[3]) : 1;
    for (int i = 0; i < 3000; ++i) WriteLogLine("Bandwidth tier accepted: " + std::to_string(i % 5));
    std::string plain;
    for (int i = 0; i < 4300; ++i) plain.append(999, 'p').push_back('\n');
    for (int fill = 1; fill <= fills; ++fill) {
      std::fwrite(plain.data(), 1, plain.size(), stdout);
      // The log sees other code's prints when it ticks.
      quorvel::client::TickLog();
      WriteLogLine(fill == 1 ? std::string("after the plain prints") : "after plain prints " + std::to_string(fill));
    }
    return 0;
  }
  if (mode == L"access-violation") Crash(folder);
  if (mode == L"abort") {
    // More lines than a second writes at once: some are still held.
    for (int i = 0; i < 30; ++i)
      WriteLogLine("held line " + std::string(1, static_cast<char>('a' + i % 26)) +
                   std::string(1, static_cast<char>('a' + i / 26)));
    std::abort();
  }
  if (mode == L"terminate") throw std::runtime_error("escaped");
  if (mode == L"crash-holding-log") {
    HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread([held] {
      quorvel::client::log_state::Mutex().lock();
      SetEvent(held);
      Sleep(INFINITE);
    }).detach();
    WaitForSingleObject(held, INFINITE);
    Crash(folder);
  }
  if (mode == L"two-threads") {
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    WriteCrashOffset(folder);
    for (int i = 0; i < 2; ++i) {
      std::thread([go] {
        WaitForSingleObject(go, INFINITE);
        quorvel_test_crash_here();
      }).detach();
    }
    Sleep(50);
    SetEvent(go);
    Sleep(INFINITE);
  }
  return 3;
}
