#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace osk::renderer {
class ClientWindow;
}

// The launcher program "Quorvel.exe" sits in the root of an installation;
// each client version lives in ROOT\versions\VERSION\. The launcher starts the
// client with a player folder; a client started directly hands itself over.
namespace quorvel::client {

// Portable rules.

/// One argument quoted so that the Windows command-line splitter gives it back.
std::wstring QuoteCommandLineArgument(const std::wstring& argument);

/// The program path in double quotes, then each argument quoted after a blank.
std::wstring BuildCommandLine(const std::wstring& program, const std::vector<std::wstring>& arguments);

/// The launcher root for an executable in ROOT\versions\VERSION\, or empty.
std::filesystem::path FindLauncherRoot(const std::filesystem::path& executable_folder);

/// The arguments without any "--password" and the value after it: the login
/// secret never goes onto another process's command line.
std::vector<std::wstring> WithoutPassword(std::vector<std::wstring> arguments);

// Windows services (present in the Windows build only).

/// True when QUORVEL_LAUNCHER or QUORVEL3_LAUNCHER exists, whatever its value.
bool LaunchedByLauncher();

/// The launcher root of this executable; empty under the newer launcher.
std::filesystem::path LauncherRoot();

/// Starts the launcher with the client's arguments when the client was
/// started directly from an installation; true when the process was created.
bool RedirectToLauncher(const std::vector<std::wstring>& arguments);

/// Gives the window the launcher's taskbar identity and relaunch command
/// when the client sits in an installation; failures are ignored.
void SetTaskbarIdentity(osk::renderer::ClientWindow& window);

/// Starts the launcher (restart after an update); true when it was created.
bool StartLauncher(const std::vector<std::wstring>& arguments);

/// The restart after an update: the launcher with `RestartArguments`; the
/// process exit code, 0 when the launcher was started, else 1.
int RestartThroughLauncher(std::vector<std::wstring> arguments);

/// Creates a process without waiting for it; true when it was created.
bool StartProcess(const std::filesystem::path& program, const std::vector<std::wstring>& arguments,
                  std::uint32_t creation_flags);

}  // namespace quorvel::client
