#include <windows.h>

#include <io.h>

#include <cstdio>
#include <system_error>

#include "app/build_identity.h"
#include "app/client_log.h"
#include "app/client_log_state.h"
#include "app/crash_report.h"
#include "app/launcher.h"
#include "data/file_paths.h"

namespace quorvel::client {

void InitLogging(const std::filesystem::path& player_folder) {
  std::error_code ignored;
  data::CreateFolders(player_folder, ignored);
  const std::filesystem::path log_path = player_folder / L"client.log";
  const std::filesystem::path previous_path = player_folder / L"client.previous.log";
  MoveFileExW(log_path.c_str(), previous_path.c_str(), MOVEFILE_REPLACE_EXISTING);

  FILE* reopened = nullptr;
  if (_wfreopen_s(&reopened, log_path.c_str(), L"w", stdout) != 0 || reopened == nullptr) {
    return;
  }
  _dup2(_fileno(stdout), _fileno(stderr));
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  log_state::TurnOn(log_path.wstring());

  const std::filesystem::path crash_folder = player_folder / L"crashes";
  PruneCrashDumps(crash_folder, 4);
  InstallCrashHandlers(crash_folder);

  WriteLogLine(StartLineText(GetBuildVersion(), PathToUtf8(LauncherRoot()), PathToUtf8(player_folder)));
}

}  // namespace quorvel::client
