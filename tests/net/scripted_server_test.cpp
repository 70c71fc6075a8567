// The real connection against the scripted game server, over the in-memory
// transport and over sockets on 127.0.0.1.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <variant>

#include "net/server_connection.h"
#include "tests/support/in_memory_server_port.h"
#include "tests/support/in_memory_transport.h"
#include "tools/fake_game_server/loopback_server_sockets.h"
#include "tools/fake_game_server/scripted_server.h"

namespace quorvel::client::net {
namespace {

using tools::fake_server::LoopbackServerSockets;
using tools::fake_server::ScenarioOptions;
using tools::fake_server::ScriptedServer;
using tools::fake_server::ServerPort;

struct ScenarioCase {
  const char* name;
  const char* scenario;
  bool interactive;
  std::vector<ConnectionState> states;  // every state the connection passes through
  std::string failure;
  bool update_required;
};

const char kUpdateAdvice[] = ". Restart Quorvel to check for updates.";

// Expected paths follow the connection's state table by hand: 1 Connecting,
// 2 Linking UDP, 3 Enter handle, 4 Enter password, 6 Logging in,
// 7 Loading world, 8 Ready, 9 Connection failed.
const ScenarioCase kScenarios[] = {
    {"HappyPath", "ready", false, {1, 2, 6, 7, 8}, "", false},
    {"WrongPassword", "login-6", false, {1, 2, 6, 9}, "Invalid username or password", false},
    {"PasswordAskedTwice", "login-1,8", false, {1, 2, 6, 7, 8}, "", false},
    {"UnsupportedStatus", "login-9", false, {1, 2, 6, 9}, "Login rejected (code 9)", false},
    {"StatusFive", "login-5", false, {1, 2, 6, 9}, "Login rejected (code 5)", false},
    {"VersionError",
     "version-error",
     false,
     {1, 9},
     std::string("Server rejected this client version (20106, 20105)") + kUpdateAdvice,
     true},
    {"PhysicsMismatch",
     "physics-mismatch",
     false,
     {1, 2, 6, 7, 9},
     std::string("This server runs physics 0.6.9; this client has 0.7.0-dev") + kUpdateAdvice,
     true},
    {"NewWorld", "new-world", false, {1, 2, 6, 7, 8, 7, 8}, "", false},
    {"Silence", "silence", false, {1, 2, 6, 7, 9}, "Connection timed out", false},
    {"ServerCloses", "server-closes", false, {1, 2, 6, 7, 8, 9}, "Server closed the connection", false},
    {"InteractiveLogin", "login-1,8", true, {1, 2, 3, 6, 4, 6, 7, 8}, "", false},
};

struct Outcome {
  std::vector<ConnectionState> states;
  std::string failure;
  bool update_required = false;
};

constexpr std::uint64_t kSocketSilenceMs = 5000;

class ScriptedServerTest : public ::testing::TestWithParam<std::tuple<ScenarioCase, bool /*sockets*/>> {
 protected:
  Outcome Drive(ServerPort& port, TransportFactory factory, std::uint16_t tcp_port, bool sockets) {
    const ScenarioCase& c = std::get<0>(GetParam());
    ScenarioOptions options;
    EXPECT_TRUE(tools::fake_server::ParseScenario(c.scenario, options));
    server = std::make_unique<ScriptedServer>(port, options);
    ServerConnection connection(std::move(factory));
    ServerConnectionSettings settings;
    settings.port = tcp_port;
    settings.handle = "Pilot";
    settings.password = "secret";
    // Over sockets the connection runs on the real clock, and its silence bound
    // is one that no stall of a loaded machine's loopback reaches: a step of a
    // test clock would pass while a datagram still waits to be delivered.
    settings.timeout_ms = sockets ? kSocketSilenceMs : 2000;
    settings.interactive_login = c.interactive;
    const auto started = std::chrono::steady_clock::now();
    std::uint64_t now = 1;
    connection.Connect(settings, now);
    Outcome outcome;
    outcome.states.push_back(connection.State());
    std::uint64_t settled_at = 0;  // 0: the expected path is not complete yet
    ActionArray actions{};
    for (int step = 0; (sockets ? now < 3 * kSocketSilenceMs : step < 3000) && (settled_at == 0 || now < settled_at);
         ++step) {
      server->Poll(now);
      for (const Packet& packet : connection.Poll(now)) {
        // The session loads each new world at once.
        if (std::holds_alternative<server::protocol::WorldStatsMessage>(packet.message)) {
          connection.WorldLoaded(connection.WorldGeneration());
        }
      }
      const ConnectionState state = connection.State();
      if (state != outcome.states.back()) outcome.states.push_back(state);
      if (state == kStateEnterHandle) connection.SubmitHandle("Pilot");
      if (state == kStateEnterPassword) connection.SubmitPassword("typed");
      if (state == kStateReady) {
        actions[2] = static_cast<float>(step % 2);
        connection.SendInput(actions, false);
      }
      if (state == kStateFailed) break;
      // Once the expected path is complete, run a little longer to see it hold.
      if (settled_at == 0 && outcome.states == c.states) settled_at = now + 800;
      if (sockets) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        now = std::max(now + 1, 1 + static_cast<std::uint64_t>(elapsed.count()));
      } else {
        now += 20;
      }
    }
    outcome.failure = connection.FailureText();
    outcome.update_required = connection.UpdateRequired();
    return outcome;
  }

  std::unique_ptr<ScriptedServer> server;
};

TEST_P(ScriptedServerTest, FollowsTheScenario) {
  const ScenarioCase& c = std::get<0>(GetParam());
  const bool sockets = std::get<1>(GetParam());
  Outcome outcome;
  if (sockets) {
    LoopbackServerSockets port;
    outcome = Drive(port, CreateNativeTransport, port.TcpPort(), true);
  } else {
    auto link = std::make_shared<testing::InMemoryLink>();
    testing::InMemoryServerPort port(link);
    outcome = Drive(port, testing::InMemoryTransportFactory(link), 2627, false);
  }
  EXPECT_EQ(outcome.states, c.states);
  EXPECT_EQ(outcome.failure, c.failure);
  EXPECT_EQ(outcome.update_required, c.update_required);

  const std::string scenario = c.scenario;
  if (c.states.back() == kStateReady) {
    EXPECT_GE(server->InputCount(), 1);
    const std::vector<std::string> options{"want_voice_data", "portable_physics_v2", "portable_physics_v1"};
    EXPECT_EQ(server->ClientOptions(), options);
    const int worlds = scenario == "new-world" ? 2 : 1;
    EXPECT_EQ(server->WorldReadyCount(), worlds);
    EXPECT_EQ(server->WantUpdatesCount(), worlds);
  }
  if (c.interactive) {
    ASSERT_EQ(server->Logins().size(), 2u);
    EXPECT_EQ(server->Logins()[0].kind, 1u);
    EXPECT_EQ(server->Logins()[0].password, "");
    EXPECT_EQ(server->Logins()[1].kind, 3u);
    EXPECT_EQ(server->Logins()[1].password, "typed");
  } else if (scenario == "ready") {
    ASSERT_EQ(server->Logins().size(), 1u);
    EXPECT_EQ(server->Logins()[0].kind, 3u);
    EXPECT_EQ(server->Logins()[0].handle, "Pilot");
    EXPECT_EQ(server->Logins()[0].password, "secret");
  }
}

// One long frame of the client (a world loaded on a starved machine), longer
// than its own timeout: the server pings a client it has not heard from, so
// the connection finds traffic when it polls again, not a silence it would
// take for a lost connection.
TEST(ScriptedServerQuietClient, AClientThatStallsPastItsTimeoutFindsTrafficWaiting) {
  auto link = std::make_shared<testing::InMemoryLink>();
  testing::InMemoryServerPort port(link);
  ScenarioOptions options;
  ASSERT_TRUE(tools::fake_server::ParseScenario("play", options));
  ScriptedServer server(port, options);
  ServerConnection connection(testing::InMemoryTransportFactory(link));
  ServerConnectionSettings settings;
  settings.handle = "Pilot";
  settings.password = "secret";
  std::uint64_t now = 1;
  connection.Connect(settings, now);
  for (int step = 0; step < 3000 && connection.State() != kStateReady && connection.State() != kStateFailed; ++step) {
    server.Poll(now);
    for (const Packet& packet : connection.Poll(now)) {
      if (std::holds_alternative<server::protocol::WorldStatsMessage>(packet.message)) {
        connection.WorldLoaded(connection.WorldGeneration());
      }
    }
    now += 20;
  }
  ASSERT_EQ(connection.State(), kStateReady) << connection.FailureText();
  // Settled: everything the set-up asked of the server has been answered.
  for (const std::uint64_t settled = now + 3000; now < settled; now += 20) {
    server.Poll(now);
    connection.Poll(now);
  }

  for (const std::uint64_t stalled_until = now + settings.timeout_ms + 5000; now < stalled_until; now += 20) {
    server.Poll(now);
  }
  connection.Poll(now);
  EXPECT_EQ(connection.State(), kStateReady) << connection.FailureText();
}

std::string CaseName(const ::testing::TestParamInfo<ScriptedServerTest::ParamType>& info) {
  return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "OverSockets" : "InMemory");
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ScriptedServerTest,
                         ::testing::Combine(::testing::ValuesIn(kScenarios), ::testing::Bool()), CaseName);

}  // namespace
}  // namespace quorvel::client::net
