#pragma once

#include <cstdint>
#include <string>

#include "net/protocol/secure_wipe.h"

namespace quorvel::client::net {

/// What one connect needs; copied into the connection at Connect.
struct ServerConnectionSettings {
  std::string host = "127.0.0.1";
  std::string handle = "Player";  // at most 64 bytes; empty only with interactive login
  std::string password;
  std::uint32_t port = 2627;             // server TCP port, 1..65535
  std::uint32_t timeout_ms = 15000;      // at least 1000
  std::uint32_t udp_port = 0;            // 0: use the port the server advertises
  bool interactive_login = false;        // ask for the handle in the interface
  std::uint64_t datagram_budget = 3072;  // bytes, 256..3072

  // Every copy (the options', the session's, the connection's) wipes its
  // password when it goes.
  ~ServerConnectionSettings() { server::protocol::WipeString(password); }
};

}  // namespace quorvel::client::net
