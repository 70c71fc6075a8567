#include "tests/support/child_process_win32.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

#include "tests/support/unique_temp_path.h"

namespace quorvel::test_support {
namespace {

// A file for one standard stream, deleted with the object: the child gets an
// inheritable handle, and the file is read back through a handle of our own.
class StreamFile {
 public:
  explicit StreamFile(const std::string& input = {}) : path_(UniqueTempPath("child_stream")) {
    SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
    const DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    child_end_ = CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, sharing, &inheritable, CREATE_NEW,
                             FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (child_end_ == INVALID_HANDLE_VALUE) {
      throw std::runtime_error("Cannot make a file for a child's stream: error " + std::to_string(GetLastError()));
    }
    if (!input.empty()) {
      DWORD written = 0;
      WriteFile(child_end_, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
      SetFilePointer(child_end_, 0, nullptr, FILE_BEGIN);
    }
  }
  ~StreamFile() {
    CloseHandle(child_end_);
    DeleteFileW(path_.c_str());
  }
  StreamFile(const StreamFile&) = delete;
  StreamFile& operator=(const StreamFile&) = delete;

  HANDLE ChildEnd() const { return child_end_; }

  // Read through a handle of its own: the child's shares its file position.
  std::string Contents() const {
    HANDLE own = CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
    std::string bytes;
    if (own == INVALID_HANDLE_VALUE) return bytes;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(own, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    CloseHandle(own);
    return bytes;
  }

 private:
  std::filesystem::path path_;
  HANDLE child_end_;
};

}  // namespace

bool AwaitChild(void* process, const std::filesystem::path& program, std::uint32_t limit_ms) {
  if (WaitForSingleObject(process, limit_ms) == WAIT_OBJECT_0) return true;
  TerminateProcess(process, 99);
  WaitForSingleObject(process, INFINITE);
  ADD_FAILURE() << program.filename().string() << " did not end within " << limit_ms << " ms; it was ended";
  return false;
}

ChildRun RunToEnd(const std::filesystem::path& program, const ChildStart& start) {
  const StreamFile input(start.input);
  const StreamFile out;
  std::optional<StreamFile> err;
  if (start.errors_apart) err.emplace();

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.ChildEnd();
  startup.hStdOutput = out.ChildEnd();
  startup.hStdError = err ? err->ChildEnd() : out.ChildEnd();
  std::wstring command_line = start.command_line;
  std::wstring environment = start.environment;
  const DWORD flags = start.flags | (environment.empty() ? 0 : CREATE_UNICODE_ENVIRONMENT);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags,
                      environment.empty() ? nullptr : environment.data(), nullptr, &startup, &process)) {
    throw std::runtime_error("Cannot start " + program.filename().string() + ": error " +
                             std::to_string(GetLastError()));
  }
  CloseHandle(process.hThread);

  ChildRun run;
  run.finished = AwaitChild(process.hProcess, program, start.limit_ms);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  run.exit_code = code;
  CloseHandle(process.hProcess);
  run.out = out.Contents();
  if (err) run.err = err->Contents();
  return run;
}

}  // namespace quorvel::test_support
