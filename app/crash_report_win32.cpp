/*
 * Turns an unhandled exception, a terminate or an abort into a minidump and a log line. The three
 * handlers meet in WriteCrashReport, where an atomic flag lets one caller through and makes other
 * threads wait for it. InstallCrashHandlers has to run first, because it stores the folder that
 * the dump is written to.
 */
#include <windows.h>
#include <dbghelp.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <exception>

#include "app/build_identity.h"
#include "app/client_log.h"
#include "app/client_log_state.h"
#include "app/crash_report.h"
#include "app/launcher.h"
#include "data/file_paths.h"

namespace quorvel::client {
namespace {

constexpr MINIDUMP_TYPE kDumpType = static_cast<MINIDUMP_TYPE>(
    MiniDumpWithThreadInfo | MiniDumpWithIndirectlyReferencedMemory | MiniDumpWithUnloadedModules | MiniDumpScanMemory);

std::atomic<bool> crash_reported{false};
// The thread writing the report, and whether it has finished: another thread
// that crashes meanwhile waits, so its own end of the process does not cut
// the report short.
std::atomic<DWORD> reporting_thread{0};
std::atomic<bool> report_finished{false};
constexpr DWORD kReportWaitLimitMs = 60000;

void WaitForOtherThreadsReport() {
  // An abort during the report brings the reporting thread back here; waiting for itself would use
  // up the whole limit.
  if (reporting_thread.load() == GetCurrentThreadId()) return;
  for (DWORD waited = 0; !report_finished.load() && waited < kReportWaitLimitMs; waited += 10) {
    Sleep(10);
  }
}

// Set once at start-up, before any handler can run; never destroyed.
std::filesystem::path& CrashFolder() {
  static auto* const folder = new std::filesystem::path;
  return *folder;
}

bool WriteDump(const std::filesystem::path& dump_path, EXCEPTION_POINTERS* exception) {
  HANDLE file =
      CreateFileW(dump_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  MINIDUMP_EXCEPTION_INFORMATION info{};
  info.ThreadId = GetCurrentThreadId();
  info.ExceptionPointers = exception;
  info.ClientPointers = FALSE;
  // A terminate or an abort comes without an exception record, so the dump is then written with no
  // exception information.
  const BOOL written = MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file, kDumpType,
                                         exception != nullptr ? &info : nullptr, nullptr, nullptr);
  CloseHandle(file);
  // The file was opened without sharing, so it can be deleted only after its handle is closed. A
  // failed dump leaves no partial file under a valid name.
  if (!written) DeleteFileW(dump_path.c_str());
  return written != FALSE;
}

std::string ExceptionReason(const EXCEPTION_POINTERS& exception) {
  const EXCEPTION_RECORD& record = *exception.ExceptionRecord;
  std::optional<std::string> module_name;
  std::uint64_t offset = 0;
  HMODULE module = nullptr;
  // Finds the module that holds the faulting address without taking a reference that would need
  // releasing. For an address outside every module the call fails, and the reason is the exception
  // code alone.
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         static_cast<LPCWSTR>(record.ExceptionAddress), &module)) {
    wchar_t name[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameW(module, name, MAX_PATH);
    module_name = PathToUtf8(std::filesystem::path(std::wstring(name, length)).filename());
    // A module handle is its load address, so the offset does not depend on where the module was
    // loaded: 0x7FF612341234 in a module at 0x7FF612340000 gives 0x1234.
    offset = reinterpret_cast<std::uintptr_t>(record.ExceptionAddress) - reinterpret_cast<std::uintptr_t>(module);
  }
  return CrashReasonText(static_cast<std::uint32_t>(record.ExceptionCode), module_name, offset);
}

LONG WINAPI CrashExceptionFilter(EXCEPTION_POINTERS* exception) {
  WriteCrashReport(exception, "crash");
  return EXCEPTION_EXECUTE_HANDLER;
}

void ReportTerminate() { WriteCrashReport(nullptr, "unhandled C++ exception"); }

[[noreturn]] void OnTerminate() {
  ReportTerminate();
  // abort raises SIGABRT and so enters OnAbortSignal on this same thread; the flag is already set,
  // and no second report is written.
  std::abort();
}

void OnAbortSignal(int) { WriteCrashReport(nullptr, "abort"); }

}  // namespace

void InstallCrashHandlers(const std::filesystem::path& crash_folder) {
  CrashFolder() = crash_folder;
  SetUnhandledExceptionFilter(CrashExceptionFilter);
  std::set_terminate(OnTerminate);
  std::signal(SIGABRT, OnAbortSignal);
}

void WriteCrashReport(void* exception_pointers, const char* reason) {
  // The exchange reads and sets in one step, so of two threads crashing together just one goes on.
  if (crash_reported.exchange(true)) {
    WaitForOtherThreadsReport();
    return;
  }
  reporting_thread.store(GetCurrentThreadId());
  auto* exception = static_cast<EXCEPTION_POINTERS*>(exception_pointers);
  const std::filesystem::path& folder = CrashFolder();
  std::error_code ignored;
  quorvel::client::data::CreateFolders(folder, ignored);
  const std::filesystem::path dump_path = folder / CrashDumpFileName(GetBuildVersion(), FormatUtcTime("%Y%m%d-%H%M%S"));
  const bool dumped = WriteDump(dump_path, exception);

  std::string reason_text = reason;
  if (exception != nullptr && exception->ExceptionRecord != nullptr) {
    reason_text = ExceptionReason(*exception);
  }
  // Logged before the message box, which blocks until the player closes it.
  log_state::WriteLineWithoutWaiting(
      CrashLogText(reason_text, dumped ? std::optional<std::string>(PathToUtf8(dump_path)) : std::nullopt));

  if (LaunchedByLauncher()) {
    MessageBoxW(nullptr, CrashMessageText(folder).c_str(), L"Quorvel", MB_ICONERROR | MB_TOPMOST);
  }
  // Set after the message box closes, so another crashing thread waits while it is open, up to the
  // limit.
  report_finished.store(true);
}

}  // namespace quorvel::client
