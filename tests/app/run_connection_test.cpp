// The run's connection against the scripted server: a reconnect logs in with
// the run's credentials again, and the failures the run shows and goes on
// past are counted in the session report.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/run_game.h"
#include "tests/app/run_game_fixture.h"

namespace quorvel::client {
namespace {

using namespace run_testing;
using osk::testing::JsonValue;
using RunConnectionTest = RunStepsTest;

// A scripted "reconnect" logs in again with the handle and password the run
// was given, after a refused login as well as from a running session.
TEST_F(RunConnectionTest, AScriptedReconnectLogsInWithTheSameCredentials) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> login_statuses;
  };
  const Case cases[] = {
      {"after a refused login", {6, 8}},
      {"while connected", {8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform = std::make_unique<FakePlatform>(folder);
    platform->link = std::make_shared<net::testing::InMemoryLink>();
    port = std::make_unique<net::testing::InMemoryServerPort>(platform->link);
    tools::fake_server::ScenarioOptions scenario;
    ASSERT_TRUE(tools::fake_server::ParseScenario("play", scenario));
    scenario.map_name = tools::kSampleMapName;
    scenario.login_statuses = c.login_statuses;
    server = std::make_unique<tools::fake_server::ScriptedServer>(*port, scenario);
    platform->on_window = [this](FakeWindow& window) {
      window.present_cost = std::chrono::milliseconds(20);
      window.on_pump = [this](int pump) { server->Poll(static_cast<std::uint64_t>(pump) * 20); };
    };
    options.connection_settings.password = "hunter2";
    options.session_script_file = folder / "reconnect.txt";
    std::ofstream(options.session_script_file, std::ios::binary | std::ios::trunc) << "600 reconnect\n"
                                                                                      "1400 quit\n";
    EXPECT_EQ(RunGame(options, *platform), 0) << "not failed at the end";
    ASSERT_EQ(server->Logins().size(), 2u);
    for (const tools::fake_server::ClientLogin& login : server->Logins()) {
      EXPECT_EQ(login.handle, "Pilot");
      EXPECT_EQ(login.password, "hunter2");
    }
    EXPECT_TRUE(options.connection_settings.password.empty()) << "the options' copy went at the start";
  }
}

// A run that went on past a failure says so in its report: the menu's
// preferences could not be saved (a folder stands where the file goes).
TEST_F(RunGameTest, TheReportCountsTheFailuresTheRunWentOnPast) {
  struct Case {
    const char* name;
    bool blocked;
    const char* failures;
  };
  for (const Case c : {Case{"a clean run", false, "0"}, Case{"a save that failed", true, "1"}}) {
    SCOPED_TRACE(c.name);
    platform = std::make_unique<FakePlatform>(folder);
    options.player_folder = folder / c.name;
    fs::create_directories(options.player_folder);
    if (c.blocked) fs::create_directories(options.player_folder / "client-preferences.txt");
    options.report_file = folder / (std::string(c.name) + ".json");
    platform->on_window = [](FakeWindow& window) {
      window.on_pump = [&window](int pump) {
        if (pump == 2 || pump == 3) window.events = {KeyEvent("escape", true), KeyEvent("escape", false)};
      };
    };
    options.frame_limit = 4;
    ASSERT_EQ(RunGame(options, *platform), 0);
    const JsonValue report = ParsedJson(ReadBytes(options.report_file));
    ASSERT_NE(report.Find("failed_requests"), nullptr);
    EXPECT_EQ(report.Find("failed_requests")->text, c.failures);
  }
}

// The key maps of the new vehicle cannot be read (the file went during the
// run): each reload that failed is shown and counted, and the run goes on.
TEST_F(RunConnectionTest, KeyMapsThatCannotBeReloadedAreShownCountedAndTheRunGoesOn) {
  const fs::path keys = folder / "keys";
  fs::create_directories(keys);
  for (const char* name : {"keymap", "keymap_tank", "keymap_scout"}) fs::copy_file(SampleData() / name, keys / name);
  options.keymaps_folder = keys;
  std::uint64_t failures = 0;
  std::vector<std::string> notices;
  Drive({
      {"the run started", [](RunState&) { return true; },
       [&keys](RunState&, FakeWindow&) { fs::remove(keys / "keymap_tank"); }},
      {"the own vehicle", [](RunState& s) { return s.session->own_vehicle_id != 0; },
       [&](RunState& s, FakeWindow&) {
         failures = s.failed_requests;
         notices.assign(s.session->text_log.begin(), s.session->text_log.end());
       }},
      {"a frame more", [](RunState& s) { return s.screen_mode == 0; }, [](RunState&, FakeWindow&) {}},
  });
  EXPECT_EQ(failures, 3u) << "the game controls, the list bindings and the console";
  EXPECT_EQ(std::count_if(notices.begin(), notices.end(),
                          [](const std::string& n) { return n.starts_with("Missing original key bindings: "); }),
            3);
}

}  // namespace
}  // namespace quorvel::client
