// The real client against the scripted game server over loopback sockets:
// it logs in, loads the sample map, joins its team, spawns at the team's pad,
// draws and ends on its duration limit with the summary line.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/client_child_process_win32.h"
#include "tests/support/unique_temp_path.h"
#include "tools/fake_game_server/loopback_server_sockets.h"
#include "tools/fake_game_server/scripted_server.h"
#include "tools/sample_data/sample_data_set.h"

namespace quorvel::client {
namespace {

namespace fs = std::filesystem;
namespace fake = tools::fake_server;

TEST(ClientSession, PlaysAgainstTheScriptedServerAndEndsWithTheSummary) {
  const fs::path root = test_support::UniqueTempPath("client_session");
  tools::WriteSampleDataFolder(root / "data");

  fake::ScenarioOptions scenario;
  ASSERT_TRUE(fake::ParseScenario("play", scenario));
  scenario.map_name = tools::kSampleMapName;
  fake::LoopbackServerSockets sockets;
  fake::ScriptedServer server(sockets, scenario);
  std::atomic<bool> stop{false};
  std::thread serving([&] {
    const auto start = std::chrono::steady_clock::now();
    while (!stop) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      server.Poll(static_cast<std::uint64_t>(ms.count()));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });

  const ProcessResult r =
      RunClient({L"--data", (root / "data").wstring(), L"--user-dir", (root / "player").wstring(), L"--connect",
                 L"127.0.0.1", L"--port", std::to_wstring(sockets.TcpPort()), L"--name", L"Tester", L"--password",
                 L"secret-word", L"--team", L"1", L"--spawn", L"0", L"--duration-ms", L"15000"});
  stop = true;
  serving.join();

  EXPECT_EQ(r.exit_code, 0u) << r.err;
  // Own vehicle, the team's pad, the Hunter and the hostile Tank.
  EXPECT_TRUE(
      std::regex_match(r.out, std::regex("Session: [1-9][0-9]* frames, 1 spawns, 0 deaths, 4 live entities\\.\n")))
      << r.out << r.err;
  ASSERT_FALSE(server.Logins().empty());
  EXPECT_EQ(server.Logins().front().handle, "Tester");

  std::error_code ignored;
  fs::remove_all(root, ignored);
}

}  // namespace
}  // namespace quorvel::client
