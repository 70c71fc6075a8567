/*
 * Starts a child suspended with its standard streams on temporary files, puts it in one
 * kill-on-close job and only then lets it run. Child's constructor does this through StartProcess
 * and ResumeInTestJob, trying a start once more after one particular error; Finish waits through
 * AwaitChild and reads the files back. Impl owns the files and the process handle until the Child
 * is destroyed. The job, the retry count and the queue of forced refusals are shared by the whole
 * program.
 */
#include "tests/support/child_process_win32.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "tests/support/unique_temp_path.h"

namespace quorvel::test_support {
namespace {

// Adds the system's text to the number when there is one, as in "error 5 (Access is denied.)", and
// gives the number alone otherwise. FormatMessageA allocates the buffer, so LocalFree releases it;
// that call accepts null too.
std::string SystemErrorText(DWORD error) {
  char* text = nullptr;
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = "error " + std::to_string(error);
  if (length != 0 && text != nullptr) {
    std::string said(text, length);
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == ' ')) said.pop_back();
    message += " (" + said + ")";
  }
  LocalFree(text);
  return message;
}

// Never closed: the system closes it when this program ends, however it ends,
// and its processes end with it. Not inheritable, so no child holds it open.
HANDLE TestJob() {
  // Made at the first call, and only once even when threads race; if the lambda throws, the static
  // stays unset and the next call tries again.
  static const HANDLE job = [] {
    HANDLE made = CreateJobObjectW(nullptr, nullptr);
    if (made == nullptr) {
      throw std::runtime_error("Cannot make the test program's job: " + SystemErrorText(GetLastError()));
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
      // Saved first, since CloseHandle may overwrite the last error.
      const DWORD error = GetLastError();
      CloseHandle(made);
      throw std::runtime_error("Cannot make the test program's job end its processes: " + SystemErrorText(error));
    }
    return made;
  }();
  return job;
}

// The retry message prints this value as a literal 1359, so the two must change together.
constexpr DWORD kWineRefusedStart = ERROR_INTERNAL_ERROR;

std::atomic<std::uint32_t> g_retried_starts{0};
std::mutex g_refusals_mutex;
std::deque<std::uint32_t> g_refusals;

// Takes the command line by value because CreateProcessW may write into the buffer, so a second
// attempt gets a clean copy. A queued refusal sets the last error and returns FALSE like a real
// one; asked tells the caller which it was.
BOOL StartProcess(const std::filesystem::path& program, std::wstring command_line, DWORD flags,
                  std::wstring& environment, STARTUPINFOW& startup, PROCESS_INFORMATION& process, bool& asked) {
  {
    const std::lock_guard<std::mutex> lock(g_refusals_mutex);
    asked = !g_refusals.empty();
    if (asked) {
      SetLastError(g_refusals.front());
      g_refusals.pop_front();
      return FALSE;
    }
  }
  return CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags,
                        environment.empty() ? nullptr : environment.data(), nullptr, &startup, &process);
}

}  // namespace

std::uint32_t RetriedStarts() { return g_retried_starts.load(); }

void RefuseNextStarts(std::vector<std::uint32_t> errors) {
  const std::lock_guard<std::mutex> lock(g_refusals_mutex);
  // Replaces what was still queued. With {1359} the first attempt is refused and the second
  // reaches the system; with {1359, 1359} the start fails.
  g_refusals.assign(errors.begin(), errors.end());
}

// A file for one standard stream, deleted with the object unless kept: the
// child gets an inheritable handle, and the file is read back through a
// handle of our own.
class ChildStreamFile {
 public:
  explicit ChildStreamFile(const std::string& input = {}) : path_(UniqueTempPath("child_stream")) {
    SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
    const DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    child_end_ = CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, sharing, &inheritable, CREATE_NEW,
                             FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (child_end_ == INVALID_HANDLE_VALUE) {
      throw std::runtime_error("Cannot make a file for a child's stream: " + SystemErrorText(GetLastError()));
    }
    if (!input.empty()) {
      DWORD written = 0;
      WriteFile(child_end_, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
      // The child's inherited handle shares this file position; left at the end, the child would
      // read nothing.
      SetFilePointer(child_end_, 0, nullptr, FILE_BEGIN);
    }
  }
  ~ChildStreamFile() {
    CloseHandle(child_end_);
    if (!kept_) DeleteFileW(path_.c_str());
  }
  ChildStreamFile(const ChildStreamFile&) = delete;
  ChildStreamFile& operator=(const ChildStreamFile&) = delete;

  HANDLE ChildEnd() const { return child_end_; }
  /// Back to its state before a start: an input file to its start, an output file emptied.
  void Rewind(bool empty) {
    SetFilePointer(child_end_, 0, nullptr, FILE_BEGIN);
    // Cuts the file at the current position, so the move to the start must come first.
    if (empty) SetEndOfFile(child_end_);
  }
  const std::filesystem::path& Path() const { return path_; }
  void Keep() { kept_ = true; }

  // Read through a handle of its own: the child's shares its file position.
  std::string Contents() const {
    // Write sharing is needed because child_end_ is still open for writing; without it this open
    // would fail and the result would be empty.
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
  bool kept_ = false;
};

// The child must still be suspended here: one already running could start processes outside the
// job. On failure the caller still owns both handles.
void ResumeInTestJob(void* process, void* thread) {
  if (!AssignProcessToJobObject(TestJob(), process)) {
    const DWORD error = GetLastError();
    TerminateProcess(process, 99);
    WaitForSingleObject(process, INFINITE);
    throw std::runtime_error("Cannot place a child in the test program's job: " + SystemErrorText(error));
  }
  ResumeThread(thread);
}

bool AwaitChild(void* process, const std::filesystem::path& program, std::uint32_t limit_ms) {
  if (WaitForSingleObject(process, limit_ms) == WAIT_OBJECT_0) return true;
  TerminateProcess(process, 99);
  WaitForSingleObject(process, INFINITE);
  // Not a fatal failure: the caller goes on and can still collect the output.
  ADD_FAILURE() << program.filename().string() << " did not end within " << limit_ms << " ms; it was ended";
  return false;
}

struct Child::Impl {
  Impl(const std::filesystem::path& started, const ChildStart& start) : program(started), input(start.input) {
    if (start.errors_apart) err.emplace();
  }

  std::filesystem::path program;
  ChildStreamFile input;
  ChildStreamFile out;
  // When empty, standard error uses out's handle, and the shared position keeps the two streams
  // from overwriting each other.
  std::optional<ChildStreamFile> err;
  HANDLE process = nullptr;
  DWORD id = 0;
  DWORD thread_id = 0;
};

Child::Child(const std::filesystem::path& program, const ChildStart& start)
    : impl_(std::make_unique<Impl>(program, start)) {
  Impl& impl = *impl_;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = impl.input.ChildEnd();
  startup.hStdOutput = impl.out.ChildEnd();
  startup.hStdError = impl.err ? impl.err->ChildEnd() : impl.out.ChildEnd();
  std::wstring environment = start.environment;
  const DWORD flags =
      start.flags | CREATE_SUSPENDED | (environment.empty() ? 0 : static_cast<DWORD>(CREATE_UNICODE_ENVIRONMENT));
  PROCESS_INFORMATION process{};
  bool asked = false;
  BOOL started = StartProcess(program, start.command_line, flags, environment, startup, process, asked);
  if (!started && GetLastError() == kWineRefusedStart) {
    const std::uint32_t retried = ++g_retried_starts;
    std::printf("Start of %s refused %s with error 1359; tried once more (%u in this program)\n",
                program.filename().string().c_str(), asked ? "as the test asked" : "by Wine",
                static_cast<unsigned>(retried));
    std::fflush(stdout);
    impl.input.Rewind(false);
    impl.out.Rewind(true);
    if (impl.err) impl.err->Rewind(true);
    started = StartProcess(program, start.command_line, flags, environment, startup, process, asked);
  }
  if (!started) {
    // What Wine wrote of the failed start is in the child's files: kept for the reader.
    const std::string error = SystemErrorText(GetLastError());
    // The error text was taken before this, as Contents makes system calls that can change the
    // last error. Only the output files are kept; the input file goes with impl_.
    std::string message = "Cannot start " + program.filename().string() + ": " + error +
                          "; its output, kept: " + impl.out.Path().string() + " \"" + impl.out.Contents() + "\"";
    impl.out.Keep();
    if (impl.err) {
      message += ", " + impl.err->Path().string() + " \"" + impl.err->Contents() + "\"";
      impl.err->Keep();
    }
    throw std::runtime_error(message);
  }
  try {
    ResumeInTestJob(process.hProcess, process.hThread);
  } catch (...) {
    // A throwing constructor runs no ~Child, and impl does not hold the handles yet, so they are
    // closed here.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    throw;
  }
  CloseHandle(process.hThread);
  impl.process = process.hProcess;
  impl.id = process.dwProcessId;
  impl.thread_id = process.dwThreadId;
}

Child::~Child() {
  if (impl_->process == nullptr) return;
  // Ended and waited for before impl_ goes, so the child no longer holds its stream files when
  // they are deleted.
  if (WaitForSingleObject(impl_->process, 0) == WAIT_TIMEOUT) {
    TerminateProcess(impl_->process, 99);
    WaitForSingleObject(impl_->process, INFINITE);
  }
  CloseHandle(impl_->process);
}

std::uint32_t Child::ProcessId() const { return impl_->id; }

std::uint32_t Child::MainThreadId() const { return impl_->thread_id; }

// Asks the handle, not the exit code: a program may itself exit with 259, the value of
// STILL_ACTIVE.
bool Child::Running() const { return WaitForSingleObject(impl_->process, 0) == WAIT_TIMEOUT; }

std::string Child::OutSoFar() const { return impl_->out.Contents(); }

// The child has ended once AwaitChild returns, so the exit code is final. One ended at the bound
// gives finished false, normally with exit_code 99. The process handle stays open for the
// destructor.
ChildRun Child::Finish(std::uint32_t limit_ms) {
  ChildRun run;
  run.finished = AwaitChild(impl_->process, impl_->program, limit_ms);
  DWORD code = 0;
  GetExitCodeProcess(impl_->process, &code);
  run.exit_code = code;
  run.out = impl_->out.Contents();
  if (impl_->err) run.err = impl_->err->Contents();
  return run;
}

ChildRun RunToEnd(const std::filesystem::path& program, const ChildStart& start) {
  return Child(program, start).Finish(start.limit_ms);
}

}  // namespace quorvel::test_support
