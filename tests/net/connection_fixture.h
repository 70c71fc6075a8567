#pragma once

// A connection over the in-memory transport, with the server's side written
// by hand as bytes.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net/framing.h"
#include "net/send_thread_transport.h"
#include "net/server_connection.h"
#include "tests/support/in_memory_transport.h"
#include "tools/fake_game_server/server_wire.h"

namespace quorvel::client::net::testing {

using Bytes = std::vector<std::uint8_t>;

using tools::fake_server::HelloToken;
using tools::fake_server::HelloUdpPort;
using tools::fake_server::LoginStatus;
using tools::fake_server::PutString;
using tools::fake_server::PutU16;
using tools::fake_server::PutU32;

inline Bytes LinkHello(const std::string& token) {
  Bytes m{19, 1};
  PutString(m, token);
  return m;
}
inline Bytes Login(std::uint8_t kind, const std::string& handle, const std::string& password) {
  Bytes m{33, kind};
  PutString(m, handle);
  PutString(m, password);
  return m;
}

class ConnectionTest : public ::testing::Test {
 protected:
  ConnectionTest() : ConnectionTest(false) {}
  /// With `send_thread`, datagrams go out on the client's send thread (with
  /// a queue of `capacity`), as the client's own transport sends them.
  explicit ConnectionTest(bool send_thread, std::size_t capacity = SendThreadTransport::kMaxWaitingDatagrams)
      : send_thread_(send_thread),
        connection(send_thread ? SendThreadFactory(capacity) : InMemoryTransportFactory(link)) {}

  /// Keeps the latest send-thread transport where a test can reach it.
  TransportFactory SendThreadFactory(std::size_t capacity) {
    return [this, inner = InMemoryTransportFactory(link), capacity]() -> std::unique_ptr<Transport> {
      auto transport = std::make_unique<SendThreadTransport>(inner(), capacity);
      send_transport = transport.get();
      return transport;
    };
  }

  ServerConnectionSettings Settings() const {
    ServerConnectionSettings settings;
    settings.handle = "Pilot";
    settings.password = "secret";
    return settings;
  }

  void Connect(const ServerConnectionSettings& settings) { connection.Connect(settings, now); }

  std::vector<Packet> Poll(std::uint64_t advance_ms = 10) {
    now += advance_ms;
    auto packets = connection.Poll(now);
    for (auto& packet : packets) seen.push_back(packet.opcode);
    return packets;
  }

  void ServerTcp(const Bytes& message) {
    const Bytes frame = FrameTcpPayload(message);
    link->to_client_stream.insert(link->to_client_stream.end(), frame.begin(), frame.end());
  }
  void ServerDatagram(const Bytes& datagram) { link->to_client_datagrams.push_back(datagram); }

  /// Every whole message the client sent over TCP since the last call.
  std::vector<Bytes> ClientTcp() {
    std::vector<Bytes> messages;
    Bytes payload;
    while (ExtractTcpFrame(link->to_server_stream, payload)) messages.push_back(payload);
    return messages;
  }
  /// With the send thread, once every datagram it took has gone out.
  std::vector<Bytes> ClientDatagrams() {
    if (send_thread_) {
      EXPECT_TRUE(link->WaitForDatagrams(connection.Statistics().datagrams_sent)) << "the send thread stopped";
    }
    return link->TakeServerDatagrams();
  }

  /// Connect, greet, link UDP with token "tok" on port 5000 and confirm it.
  void LinkUdp(const ServerConnectionSettings& settings) {
    Connect(settings);
    Poll();
    ClientTcp();
    ServerTcp(HelloUdpPort(5000));
    ServerTcp(HelloToken("tok"));
    Poll();
    ServerDatagram(Bytes{77});
    Poll();
  }

  bool send_thread_ = false;
  std::shared_ptr<InMemoryLink> link = std::make_shared<InMemoryLink>();
  SendThreadTransport* send_transport = nullptr;  // owned by `connection`
  ServerConnection connection;
  std::uint64_t now = 1000;
  std::vector<std::uint8_t> seen;
};

/// A connection taken through login, streams and the world to Ready.
class ReadyTest : public ConnectionTest {
 protected:
  ServerConnectionSettings ReadySettings() {
    ServerConnectionSettings settings = Settings();
    settings.datagram_budget = 1000;
    return settings;
  }

  /// Login, session start, streams and the world up to the readiness request.
  void LoadWorld(const ServerConnectionSettings& settings, bool provider = false,
                 const std::string& physics = "0.7.0-dev") {
    namespace wire = tools::fake_server;
    LinkUdp(settings);
    ServerTcp(LoginStatus(8));
    ServerTcp(wire::Behavior());
    ServerDatagram(wire::HelloSessionStart());
    Poll();
    ServerDatagram(wire::StreamGroups({{50, 86, 23, 22}}, {{50, 3}}));
    Poll();
    Bytes records = wire::Record(wire::Translation(), 1);
    const Bytes rest[] = {provider ? Bytes{} : wire::Record(wire::PhysicsSession(physics), 2),
                          wire::Record(wire::Player(7), provider ? 2 : 3),
                          wire::Record(wire::WorldStats("map", 6, 6), provider ? 3 : 4)};
    for (const Bytes& r : rest) records.insert(records.end(), r.begin(), r.end());
    ServerDatagram(records);
    Poll();
    next_sequence = provider ? 4 : 5;
  }

  void ReachReady(const ServerConnectionSettings& settings) {
    LoadWorld(settings);
    ASSERT_EQ(connection.State(), kStateLoadingWorld);
    connection.WorldLoaded(connection.WorldGeneration());
    Poll();
    ServerDatagram(tools::fake_server::RecordAck(51, 1));
    Poll();
    ASSERT_EQ(connection.State(), kStateReady);
    ClientTcp();
    ClientDatagrams();
  }
  void ReachReady() { ReachReady(ReadySettings()); }

  std::vector<Bytes> Inputs() {
    std::vector<Bytes> inputs;
    for (Bytes& d : ClientDatagrams()) {
      if (d[0] == 9 || d[0] == 10) inputs.push_back(std::move(d));
    }
    return inputs;
  }

  std::uint16_t next_sequence = 0;
};

}  // namespace quorvel::client::net::testing
