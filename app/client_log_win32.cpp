#include <windows.h>

#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>

#include "app/build_identity.h"
#include "app/client_log.h"
#include "app/client_log_state.h"
#include "app/crash_report.h"
#include "app/launcher.h"
#include "data/file_paths.h"

namespace quorvel::client {
namespace {

// Points standard output at the file (text mode; "w" empties it, "a" goes on
// at its end) and standard error at the same descriptor, both unbuffered: the
// log holds its own lines.
bool RedirectStandardStreams(const std::filesystem::path& path, const wchar_t* mode) {
  FILE* reopened = nullptr;
  if (_wfreopen_s(&reopened, path.c_str(), mode, stdout) != 0 || reopened == nullptr) return false;
  _dup2(_fileno(stdout), _fileno(stderr));
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  return true;
}

std::uint64_t StandardOutputLength() {
  const int descriptor = _fileno(stdout);
  const __int64 size = descriptor < 0 ? -1 : _filelengthi64(descriptor);
  return size < 0 ? 0 : static_cast<std::uint64_t>(size);
}

// client.log through standard output, where other code's prints go too.
class StandardOutputLog final : public log_state::LogOutput {
 public:
  StandardOutputLog(std::filesystem::path path, std::filesystem::path earlier_path, log_state::LogFileHooks hooks)
      : path_(std::move(path)), earlier_path_(std::move(earlier_path)), hooks_(hooks) {}

  void Write(std::string_view bytes) override { std::fwrite(bytes.data(), 1, bytes.size(), stdout); }

  std::uint64_t Size() override {
    const std::uint64_t size = StandardOutputLength();
    return size > start_ ? size - start_ : 0;
  }

  log_state::Rotation Rotate() override {
    using log_state::Rotation;
    // Windows refuses to rename a file that is open without FILE_SHARE_DELETE,
    // as the C runtime opens it: both descriptors let go of it first.
    FILE* reopened = nullptr;
    if (_wfreopen_s(&reopened, L"NUL", L"w", stdout) == 0 && reopened != nullptr) {
      _dup2(_fileno(stdout), _fileno(stderr));
    }
    start_ = 0;
    // A log that goes on in the earlier file has its full part there already.
    const bool in_earlier = in_earlier_;
    const bool moved = in_earlier || MoveFileExW(path_.c_str(), earlier_path_.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    if (hooks_.before_fresh_log != nullptr) hooks_.before_fresh_log(path_);
    if (RedirectStandardStreams(path_, L"w")) {
      in_earlier_ = false;
      return moved ? Rotation::kMoved : Rotation::kEmptied;
    }
    // No fresh file: the moved one takes the lines on, at its end the first
    // time and emptied once that part is as full, so the disk stays bounded.
    if (!moved || !RedirectStandardStreams(earlier_path_, in_earlier ? L"w" : L"a")) return Rotation::kLost;
    in_earlier_ = true;
    if (in_earlier) return Rotation::kEmptied;
    start_ = StandardOutputLength();
    return Rotation::kKept;
  }

 private:
  std::filesystem::path path_;
  std::filesystem::path earlier_path_;
  log_state::LogFileHooks hooks_;
  bool in_earlier_ = false;
  std::uint64_t start_ = 0;  // where the part being written began
};

}  // namespace

void InitLogging(const std::filesystem::path& player_folder) { log_state::InitLogging(player_folder, {}); }

void log_state::InitLogging(const std::filesystem::path& player_folder, LogFileHooks hooks) {
  std::error_code ignored;
  data::CreateFolders(player_folder, ignored);
  const std::filesystem::path log_path = player_folder / L"client.log";
  const std::filesystem::path previous_path = player_folder / L"client.previous.log";
  MoveFileExW(log_path.c_str(), previous_path.c_str(), MOVEFILE_REPLACE_EXISTING);
  // The earlier part of the previous run's log goes with it.
  const std::filesystem::path earlier_path = player_folder / log_state::kEarlierLogName;
  const std::filesystem::path previous_earlier_path = player_folder / L"client.previous.earlier.log";
  DeleteFileW(previous_earlier_path.c_str());
  MoveFileExW(earlier_path.c_str(), previous_earlier_path.c_str(), MOVEFILE_REPLACE_EXISTING);

  if (!RedirectStandardStreams(log_path, L"w")) return;
  log_state::TurnOn(log_path.wstring(), std::make_unique<StandardOutputLog>(log_path, earlier_path, hooks));
  std::atexit([] { log_state::Finish(); });

  const std::filesystem::path crash_folder = player_folder / L"crashes";
  PruneCrashDumps(crash_folder, 4);
  InstallCrashHandlers(crash_folder);

  WriteLogLine(StartLineText(GetBuildVersion(), PathToUtf8(LauncherRoot()), PathToUtf8(player_folder)));
}

}  // namespace quorvel::client
