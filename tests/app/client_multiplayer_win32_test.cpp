// The real client started with --multiplayer and a hidden window (a hidden
// client plays as a shown one), against the scripted game server over
// loopback sockets: a session script types the server's address,
// the handle and the password into the front end's prompts, clicks a team,
// the entry page's button, the vehicle and the team's flag and reaches the
// game; once it has played there it is asked to quit. The password reaches
// the server and nothing else.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/client_child_process_win32.h"
#include "tests/app/served_scenario_win32.h"
#include "tests/app/test_helpers.h"
#include "tests/support/json_checker.h"
#include "tests/support/unique_temp_path.h"
#include "tools/sample_data/sample_data_set.h"

namespace quorvel::client {
namespace {

namespace fs = std::filesystem;

class ClientMultiplayer : public ClientFolderTest {
 protected:
  ClientMultiplayer() : ClientFolderTest("client_multiplayer") {}
  void SetUp() override {
    ClientFolderTest::SetUp();
    fs::create_directories(root_ / "run");
  }
};

TEST_F(ClientMultiplayer, AScriptedPlayerLogsInThroughTheFrontEndAndReachesTheGame) {
  // The server asks for the password after the handle.
  tools::fake_server::ScenarioOptions scenario = PlayScenario(root_ / "data");
  scenario.login_statuses = {1, 8};
  scenario.lobby = true;
  ServedScenario served(scenario);

  // Rows far enough apart for each server answer to have arrived under a slow Wine
  // on a busy machine (the first frames alone can take seconds each there, and
  // loading the world some seconds more).
  const std::string password = "secret-word";
  // The address prompt opens with the default server's label, "127.0.0.1": erased first.
  std::string erase;
  for (int i = 0; i < 12; ++i) erase += "1500 key backspace 1\n1500 key backspace 0\n";
  // The handle prompt opens with the default handle.
  std::string erase_handle;
  for (int i = 0; i < 12; ++i) erase_handle += "7000 key backspace 1\n7000 key backspace 0\n";
  std::ofstream(root_ / "run" / "player.txt", std::ios::binary)
      << "# typed and clicked as a player would\n"
      << erase << "1500 text 127.0.0.1:" << served.Port()
      << "\n"
         "1500 key enter 1\n"
         "1500 key enter 0\n"
      << erase_handle
      << "7000 text Tester\n"
         "7000 key enter 1\n"
         "7000 key enter 0\n"
         "12000 text "
      << password
      << "\n"
         "12000 key enter 1\n"
         "12000 key enter 0\n"
         "# the left team, the entry page's button, the Scout, the team's flag (its pad drawn at 440 194)\n"
         "22000 pointer 150 200\n"
         "22000 key mouse1 1\n"
         "22000 key mouse1 0\n"
         "25000 pointer 50 470\n"
         "25000 key mouse1 1\n"
         "25000 key mouse1 0\n"
         "26500 pointer 250 185\n"
         "26500 key mouse1 1\n"
         "26500 key mouse1 0\n"
         "28000 pointer 442 192\n"
         "28000 key mouse1 1\n"
         "28000 key mouse1 0\n";
  const fs::path report_path = root_ / "run" / "out" / "report.json";
  const fs::path trace_path = root_ / "run" / "out" / "trace.jsonl";
  // The session ends once the client has played, spawned from the flag's click.
  PlayedFramesAfterSpawn played(kFramesToPlay);
  const ProcessResult r = RunClientUntil(
      {L"--multiplayer", L"--hidden", L"--data", (root_ / "data").wstring(), L"--user-dir",
       (root_ / "player").wstring(), L"--session-script", (root_ / "run" / "player.txt").wstring(), L"--report",
       report_path.wstring(), L"--trace", trace_path.wstring(), L"--duration-ms", std::to_wstring(kHangBoundMs)},
      [&] { return served.Holds(played); });
  served.Stop();
  const std::string log = testing::ReadBytes(root_ / "player" / "client.log");

  EXPECT_EQ(r.exit_code, 0u) << r.err << log;
  ASSERT_EQ(served.Server().Logins().size(), 2u) << log;
  EXPECT_EQ(served.Server().Logins().back().handle, "Tester");
  EXPECT_EQ(served.Server().Logins().back().password, password);
  // The team request for the left column, then the spawn at the team's pad as a Scout.
  const auto& requests = served.Server().OrderedRequests();
  ASSERT_GE(requests.size(), 2u) << log;
  EXPECT_EQ(requests[0], (std::vector<std::uint8_t>{37, 1, 0, 0, 0, 1, 0, 0, 0, 0}));
  ASSERT_GE(requests[1].size(), 10u);
  EXPECT_EQ(std::vector<std::uint8_t>(requests[1].begin(), requests[1].begin() + 10),
            (std::vector<std::uint8_t>{37, 0, 0, 0, 0, 33, 0, 0, 0, 1}));

  std::string error;
  const std::string report = testing::ReadBytes(report_path);
  const auto parsed = osk::testing::ParseJson(report, &error);
  ASSERT_TRUE(parsed.has_value()) << error << report;
  EXPECT_EQ(parsed->Find("ui_state")->text, "game");
  EXPECT_EQ(parsed->Find("team")->text, "1");
  EXPECT_EQ(parsed->Find("spawns")->text, "1");
  EXPECT_LT(std::stoull(parsed->Find("elapsed_ms")->text), kHangBoundMs) << "ended once the client had played";

  // Typed text is redacted in the trace, the password appears nowhere but at the server.
  const std::string trace = testing::ReadBytes(trace_path);
  std::istringstream lines(trace);
  std::size_t redacted = 0;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto value = osk::testing::ParseJson(line, &error);
    ASSERT_TRUE(value.has_value()) << error << line;
    if (const auto* command = value->Find("command"); command != nullptr && command->text == "text [redacted]") {
      ++redacted;
    }
  }
  EXPECT_EQ(redacted, 3u) << trace.substr(0, 4000);
  for (const std::string* text : {&trace, &log, &r.out, &r.err, &report}) {
    EXPECT_EQ(text->find(password), std::string::npos) << *text;
  }
}

}  // namespace
}  // namespace quorvel::client
