// The real client against the scripted game server over loopback sockets:
// it logs in, loads the sample map, joins its team, spawns at the team's pad,
// draws the world, effects and HUD, and once it has played is asked to quit
// and ends with the summary line and a screenshot.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/client_child_process_win32.h"
#include "tests/app/served_scenario_win32.h"
#include "tests/app/test_helpers.h"
#include "tests/support/json_checker.h"
#include "tests/support/png_decode_win32.h"
#include "tests/support/unique_temp_path.h"
#include "tools/fake_game_server/loopback_server_sockets.h"
#include "tools/fake_game_server/scripted_server.h"
#include "tools/sample_data/sample_data_set.h"

namespace quorvel::client {
namespace {

namespace fs = std::filesystem;
namespace fake = tools::fake_server;

using testing::ReadBytes;

// The rows run on the session clock, in real time, and a chat before the
// connection is ready is dropped: the chat is said again every two seconds,
// and the session ends once the server has it and the client has played.
TEST(ClientSession, ASessionScriptPlaysWritesItsTraceAndReport) {
  const fs::path root = test_support::UniqueTempPath("client_script");
  tools::WriteSampleDataFolder(root / "data");
  fs::create_directories(root / "run");
  const std::string chat = "chat hello from the script";
  std::ostringstream script;
  script << "# played by the script alone\n"
            "1 team 1\n"
            "1 spawn auto 0\n"
            "9000 controls 0 1 0 0.5 0 0 0\n"
            "9000 fire 8 1\n";
  for (std::uint32_t time = 9500; time < kHangBoundMs; time += 2000) script << time << ' ' << chat << '\n';
  std::ofstream(root / "run" / "session.txt", std::ios::binary) << script.str();
  ServedScenario served(PlayScenario(root / "data"));
  const auto chat_arrived = [](const fake::ScriptedServer& server) {
    const auto& requests = server.OrderedRequests();
    return std::any_of(requests.begin(), requests.end(), [](const auto& request) {
      return std::string(request.begin(), request.end()).find("hello from the script") != std::string::npos;
    });
  };
  PlayedFramesAfterSpawn played(kFramesToPlay);
  // The client is given every name in its long form, which Windows' C runtime
  // refuses in its status queries; the folders of the outputs are its to make,
  // the player folder holds the preferences it reads by that name.
  const auto named = [](const fs::path& path) { return LR"(\\?\)" + path.wstring(); };
  const ProcessResult r = RunClientUntil({L"--data",           named(root / "data"),
                                          L"--user-dir",       named(root / "player"),
                                          L"--connect",        L"127.0.0.1",
                                          L"--port",           std::to_wstring(served.Port()),
                                          L"--name",           L"Tester",
                                          L"--password",       L"secret-word",
                                          L"--session-script", named(root / "run" / "session.txt"),
                                          L"--report",         named(root / "run" / "out" / "report.json"),
                                          L"--trace",          named(root / "run" / "out" / "trace.jsonl"),
                                          L"--duration-ms",    std::to_wstring(kHangBoundMs)},
                                         [&] { return served.Holds(played) && served.Holds(chat_arrived); });
  served.Stop();

  EXPECT_EQ(r.exit_code, 0u) << r.err;
  EXPECT_TRUE(
      std::regex_match(r.out, std::regex("Session: [1-9][0-9]* frames, 1 spawns, 0 deaths, 4 live entities\\.\n")))
      << r.out << r.err;

  const std::string report = ReadBytes(root / "run" / "out" / "report.json");
  EXPECT_NE(report.find("}\r\n"), std::string::npos) << "written in text mode";
  std::string error;
  const auto parsed = osk::testing::ParseJson(report, &error);
  ASSERT_TRUE(parsed.has_value()) << error << report;
  EXPECT_EQ(parsed->Find("team")->text, "1");
  EXPECT_EQ(parsed->Find("spawns")->text, "1");
  EXPECT_EQ(parsed->Find("state")->text, "Ready");
  EXPECT_EQ(parsed->Find("graphics")->Find("filter")->text, "Classic");
  const auto elapsed = std::stoull(parsed->Find("elapsed_ms")->text);
  EXPECT_GE(elapsed, 9500u) << "ended after the chat's first row";
  EXPECT_LT(elapsed, kHangBoundMs) << "ended once the chat had arrived";

  const std::string trace = ReadBytes(root / "run" / "out" / "trace.jsonl");
  std::istringstream lines(trace);
  std::vector<std::string> commands;
  std::size_t packets = 0;
  for (std::string line; std::getline(lines, line);) {
    ASSERT_FALSE(line.empty());
    ASSERT_EQ(line.back(), '\r') << "CR LF line ends";
    line.pop_back();
    const auto value = osk::testing::ParseJson(line, &error);
    ASSERT_TRUE(value.has_value()) << error << line;
    if (const auto* command = value->Find("command")) commands.push_back(command->text);
    if (value->Find("opcode") != nullptr) ++packets;
  }
  ASSERT_GE(commands.size(), 5u) << trace.substr(0, 4000);
  EXPECT_EQ(std::vector<std::string>(commands.begin(), commands.begin() + 4),
            (std::vector<std::string>{"team 1", "spawn auto 0", "controls 0 1 0 0.5 0 0 0", "fire 8 1"}));
  for (auto command = commands.begin() + 4; command != commands.end(); ++command) EXPECT_EQ(*command, chat);
  EXPECT_GT(packets, 0u);
  bool chat_sent = false;
  for (const auto& request : served.Server().OrderedRequests()) {
    chat_sent =
        chat_sent || std::string(request.begin(), request.end()).find("hello from the script") != std::string::npos;
  }
  EXPECT_TRUE(chat_sent) << report << trace.substr(0, 4000);

  std::error_code ignored;
  fs::remove_all(root, ignored);
}

TEST(ClientSession, PlaysAgainstTheScriptedServerAndEndsWithTheSummary) {
  const fs::path root = test_support::UniqueTempPath("client_session");
  tools::WriteSampleDataFolder(root / "data");

  ServedScenario served(PlayScenario(root / "data"));
  PlayedFramesAfterSpawn played(kFramesToPlay);
  const ProcessResult r = RunClientUntil({L"--data",
                                          (root / "data").wstring(),
                                          L"--user-dir",
                                          (root / "player").wstring(),
                                          L"--connect",
                                          L"127.0.0.1",
                                          L"--port",
                                          std::to_wstring(served.Port()),
                                          L"--name",
                                          L"Tester",
                                          L"--password",
                                          L"secret-word",
                                          L"--team",
                                          L"1",
                                          L"--spawn",
                                          L"0",
                                          L"--duration-ms",
                                          std::to_wstring(kHangBoundMs),
                                          L"--screenshot",
                                          (root / "shot.png").wstring(),
                                          L"--profile",
                                          (root / "profile.jsonl").wstring(),
                                          L"--profile-delay-ms",
                                          L"0",
                                          L"--profile-seconds",
                                          L"300"},
                                         [&] { return served.Holds(played); });
  served.Stop();

  EXPECT_EQ(r.exit_code, 0u) << r.err;
  // Own vehicle, the team's pad, the Hunter and the hostile Tank.
  EXPECT_TRUE(
      std::regex_match(r.out, std::regex("Session: [1-9][0-9]* frames, 1 spawns, 0 deaths, 4 live entities\\.\n")))
      << r.out << r.err;
  ASSERT_FALSE(served.Server().Logins().empty());
  EXPECT_EQ(served.Server().Logins().front().handle, "Tester");

  // The last frame: the world above the cockpit panel of the HUD.
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  UINT width = 0;
  UINT height = 0;
  const std::vector<std::uint32_t> pixels = test_support::DecodePng(root / "shot.png", width, height);
  CoUninitialize();
  ASSERT_EQ(pixels.size(), std::size_t{width} * height);
  ASSERT_GT(height, 8u);
  std::set<std::uint32_t> colours(pixels.begin(), pixels.end());
  EXPECT_GT(colours.size(), 64u) << "a flat screenshot";
  // The world view ends three quarters down; below it only the cockpit panel draws.
  std::size_t panel = 0;
  std::set<std::uint32_t> panel_colours;
  for (std::size_t y = height * 7 / 8; y < height; ++y) {
    for (std::size_t x = 0; x < width; ++x) {
      const std::uint32_t p = pixels[y * width + x] & 0xFFFFFFu;
      if (p != 0) ++panel;
      panel_colours.insert(p);
    }
  }
  EXPECT_GT(panel, std::size_t{width} * (height - height * 7 / 8) / 4) << "no cockpit panel";
  EXPECT_GT(panel_colours.size(), 4u);

  // The profile of the game view's frames: the world, effects and composition
  // each timed on the GPU, and the CPU timers of the game view's phases and
  // the present measured.
  std::size_t playing = 0;
  std::set<std::string> gpu_timed;
  std::set<std::string> cpu_timed;
  std::istringstream profile(ReadBytes(root / "profile.jsonl"));
  for (std::string line; std::getline(profile, line);) {
    std::string error;
    const auto value = osk::testing::ParseJson(line, &error);
    ASSERT_TRUE(value.has_value()) << error << line;
    if (value->Find("event")->text != "frame" || !value->Find("scene")->Find("playing")->boolean) continue;
    ++playing;
    EXPECT_GT(value->Find("scene")->Find("far_plane")->number, 100.0);
    for (const char* marker : {"world", "effects", "composition"}) {
      if (!value->Find("gpu_ms")->Find(marker)->IsNull()) gpu_timed.insert(marker);
    }
    for (const char* timer : {"models", "texture_scan", "world", "effects", "present"}) {
      if (value->Find("cpu_ms")->Find(timer)->number > 0.0) cpu_timed.insert(timer);
    }
  }
  EXPECT_GT(playing, 0u);
  EXPECT_EQ(gpu_timed, (std::set<std::string>{"composition", "effects", "world"}));
  EXPECT_EQ(cpu_timed, (std::set<std::string>{"effects", "models", "present", "texture_scan", "world"}));

  // Nothing of the frame failed: not started by the launcher, the client logs
  // to its standard error.
  EXPECT_NE(r.err.find("renderer: program world mesh"), std::string::npos) << "no log in\n" << r.err;
  for (const char* failure : {"xception", "rror", "failed", "cannot be drawn"}) {
    EXPECT_EQ(r.err.find(failure), std::string::npos) << failure << " in\n" << r.err;
  }

  std::error_code ignored;
  fs::remove_all(root, ignored);
}

}  // namespace
}  // namespace quorvel::client
