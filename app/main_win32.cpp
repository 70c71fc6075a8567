#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <objbase.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/client_log.h"
#include "app/connect_ini.h"
#include "app/launcher.h"
#include "app/local_inspection.h"
#include "app/options.h"
#include "app/run_game.h"
#include "app/run_modes.h"
#include "app/wide_text.h"
#include "net/protocol/secure_wipe.h"
#include "renderer/platform_services.h"

namespace {

using quorvel::client::GameOptions;
using quorvel::client::LaunchOptions;

using quorvel::client::LaunchedByLauncher;
using quorvel::client::LogFilePath;

// Writes the bytes unchanged: the C runtime's text mode would turn each line
// feed into CR LF.
void WriteExactly(std::FILE* stream, std::string_view text) {
  // A GUI process started without redirected streams has no descriptor here.
  const int descriptor = _fileno(stream);
  if (descriptor < 0) return;
  quorvel::client::FlushLog();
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

int RunMultiplayer(LaunchOptions& options, const std::vector<std::wstring>& arguments) {
  GameOptions game = quorvel::client::PrepareMultiplayerOptions(options, osk::renderer::ExecutableDirectory);
  // The run keeps its own copy until it ends; the parse result's goes now.
  quorvel::server::protocol::WipeString(options.game.connection_settings.password);
  if (!game.connect_given) {
    const quorvel::client::ConnectTarget target = quorvel::client::FindConnectIni();
    if (target.valid) {
      game.connection_settings.host = target.address;
      game.connection_settings.port = target.port;
      game.auto_connect = true;
    }
  }
  const int result = quorvel::client::RunGame(game);
  if (result != 3) return result;
  // The player chose to restart for an update.
  return quorvel::client::RestartThroughLauncher(arguments);
}

// The command line's copies may hold the password: wiped on every way out.
struct WipedArguments {
  std::vector<std::wstring> wide;
  std::vector<std::string> utf8;
  WipedArguments() = default;
  WipedArguments(const WipedArguments&) = delete;
  WipedArguments& operator=(const WipedArguments&) = delete;
  ~WipedArguments() {
    for (std::wstring& argument : wide) quorvel::client::WipeWide(argument);
    for (std::string& argument : utf8) quorvel::server::protocol::WipeString(argument);
  }
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  WipedArguments copies;
  std::vector<std::wstring>& arguments = copies.wide;
  arguments.reserve(argc > 1 ? static_cast<std::size_t>(argc - 1) : 0);
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);

  if (quorvel::client::RedirectToLauncher(arguments)) return 0;

  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 2;

  int exit_code = 0;
  try {
    LaunchOptions options;
    copies.utf8 = quorvel::client::ArgumentsToUtf8(arguments);
    quorvel::client::ParseOptions(options, copies.utf8);
    for (std::string& argument : copies.utf8) quorvel::server::protocol::WipeString(argument);
    // A client the launcher started with a player folder sets up its log here,
    // before anything is written, so the usage text and errors land in it.
    if (LaunchedByLauncher() && !options.game.player_folder.empty()) {
      quorvel::client::InitLogging(options.game.player_folder);
    }
    if (options.help) {
      WriteExactly(stdout, quorvel::client::UsageText());
    } else if (options.multiplayer) {
      exit_code = RunMultiplayer(options, arguments);
    } else {
      quorvel::client::CheckLocalModeOptions(options);
      WriteExactly(stdout, quorvel::client::RunLocalInspection(options));
    }
  } catch (const std::exception& error) {
    WriteExactly(stderr, std::string("QuorvelClient: ") + error.what() + "\n");
    exit_code = 1;
    if (LaunchedByLauncher()) ShowErrorBox(error.what());
  }

  CoUninitialize();
  return exit_code;
}
