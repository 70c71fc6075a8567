// The run's connection against the scripted server: a reconnect logs in with
// the run's credentials again.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/run_game.h"
#include "tests/app/run_game_fixture.h"

namespace quorvel::client {
namespace {

using namespace run_testing;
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

}  // namespace
}  // namespace quorvel::client
