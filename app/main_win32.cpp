#include <fcntl.h>
#include <io.h>
#include <objbase.h>
#include <windows.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/options.h"
#include "app/run_modes.h"
#include "app/wide_text.h"
#include "renderer/platform_services.h"

namespace {

using quorvel::client::GameOptions;
using quorvel::client::LaunchOptions;

// The launcher hand-off, the launcher check, the client log, the multiplayer
// run and the local inspection are not part of this build yet; a mode that
// needs one of them fails with a clear message instead.
bool RedirectToLauncher(const std::vector<std::wstring>&) { return false; }
bool LaunchedByLauncher() { return false; }
std::filesystem::path LogFilePath() { return {}; }
bool StartLauncher(const std::vector<std::wstring>&) { return false; }

int RunGame(const GameOptions&) {
  throw std::runtime_error("Multiplayer client is not available in this build");
}

void RunLocalInspection(const LaunchOptions&) {
  throw std::runtime_error("Local inspection is not available in this build");
}

// Writes the bytes unchanged: the C runtime's text mode would turn each line
// feed into CR LF.
void WriteExactly(std::FILE* stream, std::string_view text) {
  // A GUI process started without redirected streams has no descriptor here.
  const int descriptor = _fileno(stream);
  if (descriptor < 0) return;
  std::fflush(stream);
  const int previous = _setmode(descriptor, _O_BINARY);
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
  if (previous != -1) _setmode(descriptor, previous);
}

void ShowErrorBox(const std::string& text) {
  std::wstring message = quorvel::client::Utf8ToWide(text);
  const std::filesystem::path log_path = LogFilePath();
  if (!log_path.empty()) message += L"\n\nDetails are in " + log_path.wstring();
  MessageBoxW(nullptr, message.c_str(), L"Quorvel", MB_ICONERROR);
}

int RunMultiplayer(const LaunchOptions& options, const std::vector<std::wstring>& arguments) {
  const GameOptions game =
      quorvel::client::PrepareMultiplayerOptions(options, osk::renderer::ExecutableDirectory);
  const int result = RunGame(game);
  if (result != 3) return result;
  // The player chose to restart for an update.
  return StartLauncher(quorvel::client::RestartArguments(arguments)) ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::wstring> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);

  if (RedirectToLauncher(arguments)) return 0;

  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 2;

  int exit_code = 0;
  try {
    LaunchOptions options;
    quorvel::client::ParseOptions(options, quorvel::client::ArgumentsToUtf8(arguments));
    // A client the launcher started with a player folder sets up its log here,
    // before anything is written, so the usage text and errors land in it.
    if (options.help) {
      WriteExactly(stdout, quorvel::client::UsageText());
    } else if (options.multiplayer) {
      exit_code = RunMultiplayer(options, arguments);
    } else {
      quorvel::client::CheckLocalModeOptions(options);
      RunLocalInspection(options);
    }
  } catch (const std::exception& error) {
    WriteExactly(stderr, std::string("QuorvelClient: ") + error.what() + "\n");
    exit_code = 1;
    if (LaunchedByLauncher()) ShowErrorBox(error.what());
  }

  CoUninitialize();
  return exit_code;
}
