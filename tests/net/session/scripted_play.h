#pragma once

// A session against the scripted game server over the in-memory link, on the
// sample map, run frame by frame in the order the frame driver uses.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "net/send_thread_transport.h"
#include "net/session/game_session.h"
#include "tests/net/session/session_test_support.h"
#include "tests/support/in_memory_server_port.h"
#include "tests/support/in_memory_transport.h"
#include "tools/fake_game_server/scripted_server.h"

namespace quorvel::client::testing {

/// A scenario of the scripted server on the sample map "melee".
inline tools::fake_server::ScenarioOptions PlayOptions(const char* scenario = "play") {
  tools::fake_server::ScenarioOptions options;
  EXPECT_TRUE(tools::fake_server::ParseScenario(scenario, options));
  options.map_name = "melee";
  options.data_folder = SampleDataFolder();
  return options;
}

/// The client reads the data folder the server plays on.
struct ScriptedPlay {
  explicit ScriptedPlay(const tools::fake_server::ScenarioOptions& options = PlayOptions())
      : port(link), server(port, options), session(options.data_folder, net::testing::InMemoryTransportFactory(link)) {
    session.session_event_hook = [this](unsigned event, std::uint64_t) { events.push_back(event); };
  }
  /// The client's datagrams go out on its send thread, with a queue of `send_queue`.
  ScriptedPlay(const tools::fake_server::ScenarioOptions& options, std::size_t send_queue)
      : port(link),
        server(port, options),
        session(options.data_folder, net::WithSendThread(net::testing::InMemoryTransportFactory(link), send_queue)),
        send_thread(true) {
    session.session_event_hook = [this](unsigned event, std::uint64_t) { events.push_back(event); };
  }

  void Frame() {
    // Between two frames the send thread sends what the last handed it,
    // unless the test holds the sends.
    if (send_thread && !link->datagram_sends_held) {
      EXPECT_TRUE(link->WaitForDatagrams(session.Connection().Statistics().datagrams_sent));
    }
    server.Poll(now);
    session.Tick(now);
    session.ProcessInput(actions, now);
    session.Update(now);
    session.TakePendingPackets();
    now += 20;
  }

  template <typename Done>
  bool RunUntil(Done done, int frames = 500) {
    for (int i = 0; i < frames; ++i) {
      if (done()) return true;
      Frame();
    }
    return done();
  }

  /// Connects as the player the scripted server expects.
  void Connect() {
    net::ServerConnectionSettings settings;
    settings.handle = "Pilot";
    settings.password = "secret";
    settings.timeout_ms = 5000;
    session.Connect(settings, now);
  }

  /// Connects and plays until the connection is ready with its prediction world.
  bool LogIn() {
    Connect();
    return RunUntil([this] { return session.network_world && session.Connection().State() == net::kStateReady; });
  }

  std::shared_ptr<net::testing::InMemoryLink> link = std::make_shared<net::testing::InMemoryLink>();
  net::testing::InMemoryServerPort port;
  tools::fake_server::ScriptedServer server;
  GameSession session;
  std::vector<unsigned> events;
  ActionArray actions{};
  std::uint64_t now = 1;
  bool send_thread = false;
};

}  // namespace quorvel::client::testing
