/*
 * Starts the launcher or another program as a separate Windows process. Redirect, restart and
 * taskbar identity depend on LauncherRoot, where an empty path means there is no launcher to use
 * and the caller gives up. Both launcher starts strip the password before StartProcess builds the
 * command line.
 */
#include <windows.h>

#include <exception>

#include "app/launcher.h"
#include "app/run_modes.h"
#include "renderer/platform_services.h"
#include "renderer/window/client_window.h"

namespace quorvel::client {
namespace {

bool EnvironmentVariableExists(const wchar_t* name) {
  // With no buffer the call returns the needed size, non-zero when the
  // variable exists (even with an empty value).
  return GetEnvironmentVariableW(name, nullptr, 0) != 0;
}

std::filesystem::path LauncherProgram(const std::filesystem::path& root) { return root / L"Quorvel.exe"; }

}  // namespace

bool LaunchedByLauncher() {
  return EnvironmentVariableExists(L"QUORVEL_LAUNCHER") || EnvironmentVariableExists(L"QUORVEL3_LAUNCHER");
}

std::filesystem::path LauncherRoot() {
  if (EnvironmentVariableExists(L"QUORVEL3_LAUNCHER")) return {};
  try {
    return FindLauncherRoot(osk::renderer::ExecutableDirectory());
  } catch (const std::exception&) {
    return {};
  }
}

bool RedirectToLauncher(const std::vector<std::wstring>& arguments) {
  // A client the launcher started must not start it again, or the two would go on launching each
  // other.
  if (LaunchedByLauncher()) return false;
  const std::filesystem::path root = LauncherRoot();
  if (root.empty()) return false;
  return StartProcess(LauncherProgram(root), WithoutPassword(arguments), 0);
}

void SetTaskbarIdentity(osk::renderer::ClientWindow& window) {
  const std::filesystem::path root = LauncherRoot();
  if (root.empty()) return;
  window.SetTaskbarIdentity(L"Quorvel.Standalone", LauncherProgram(root).wstring(), L"Quorvel");
}

// Does not ask LaunchedByLauncher, so a client started with QUORVEL_LAUNCHER set can still
// restart; with QUORVEL3_LAUNCHER set the root is empty and this returns false.
bool StartLauncher(const std::vector<std::wstring>& arguments) {
  const std::filesystem::path root = LauncherRoot();
  if (root.empty()) return false;
  return StartProcess(LauncherProgram(root), WithoutPassword(arguments), 0);
}

int RestartThroughLauncher(std::vector<std::wstring> arguments) {
  return StartLauncher(RestartArguments(std::move(arguments))) ? 0 : 1;
}

bool StartProcess(const std::filesystem::path& program, const std::vector<std::wstring>& arguments,
                  std::uint32_t creation_flags) {
  // Not const, because CreateProcessW may write into the command line it is given.
  std::wstring command_line = BuildCommandLine(program.wstring(), arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, creation_flags, nullptr, nullptr,
                      &startup, &process)) {
    return false;
  }
  // Closing the handles does not end the new process; keeping them would leak two per start.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

}  // namespace quorvel::client
