// The real client against the scripted server's extreme-health variant: the own
// vehicle's health drops from 3.4e38 to 2.7e36 and back several times a second,
// and the client plays on, until it has taken a run of them, to its session's
// end with the summary.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>

#include "tests/app/client_child_process_win32.h"
#include "tests/app/served_scenario_win32.h"
#include "tests/app/test_helpers.h"
#include "tests/support/json_checker.h"
#include "tests/support/unique_temp_path.h"
#include "tools/fake_game_server/scripted_server.h"
#include "tools/sample_data/sample_data_set.h"

namespace quorvel::client {
namespace {

namespace fs = std::filesystem;
namespace fake = tools::fake_server;

TEST(ClientSession, HealthsAtTheTopOfTheFloatRangePlayToTheSessionsEnd) {
  const fs::path root = test_support::UniqueTempPath("client_fade_session");
  tools::WriteSampleDataFolder(root / "data");
  fake::ScenarioOptions scenario = PlayScenario(root / "data");
  scenario.extreme_health = true;
  ServedScenario served(scenario);
  PlayedFramesAfterSpawn played(kFramesToPlay);
  const auto healths_sent = [](const fake::ScriptedServer& server) { return server.HealthChanges() >= 14; };
  const ProcessResult r = RunClientUntil({L"--data",        (root / "data").wstring(),
                                          L"--user-dir",    (root / "player").wstring(),
                                          L"--connect",     L"127.0.0.1",
                                          L"--port",        std::to_wstring(served.Port()),
                                          L"--name",        L"Tester",
                                          L"--password",    L"secret-word",
                                          L"--team",        L"1",
                                          L"--spawn",       L"0",
                                          L"--trace",       (root / "trace.jsonl").wstring(),
                                          L"--duration-ms", std::to_wstring(kHangBoundMs)},
                                         [&] { return served.Holds(played) && served.Holds(healths_sent); });
  served.Stop();

  EXPECT_EQ(r.exit_code, 0u) << r.out << r.err;
  EXPECT_TRUE(
      std::regex_match(r.out, std::regex("Session: [1-9][0-9]* frames, 1 spawns, 0 deaths, 4 live entities\\.\n")))
      << r.out << r.err;
  EXPECT_EQ(r.err.find("invalid frame color scale"), std::string::npos) << r.err;

  // The client took the server's health changes, a drop in every second one;
  // the last few sent before it was asked to quit may not have been read.
  std::istringstream trace(testing::ReadBytes(root / "trace.jsonl"));
  int health_batches = 0;
  for (std::string line; std::getline(trace, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string error;
    const auto value = osk::testing::ParseJson(line, &error);
    ASSERT_TRUE(value.has_value()) << error << line;
    const auto* opcode = value->Find("opcode");
    const auto* sequence = value->Find("sequence");
    if (opcode == nullptr || opcode->text != "14" || sequence == nullptr) continue;
    if (std::stoul(sequence->text) > fake::kPlaySpawnBatch + 40) ++health_batches;
  }
  EXPECT_GE(health_batches, 10);

  std::error_code ignored;
  fs::remove_all(root, ignored);
}

}  // namespace
}  // namespace quorvel::client
